/*
 * Turns the connection manager's raw figures into what the two tabs show: field texts, graph
 * samples with their scale and labels, and session rows. The text functions keep no state and
 * leave the formatting to shared helpers. SpeedGraph carries its histories and scale from one
 * block to the next, and Labels works from the scale UpdateScale last set.
 */
#include "pages/settings/stats_core.h"

#include "pages/settings/conn_texts.h"

namespace twl::conn {

StatsTexts MakeStatsTexts(const TrafficStatistics& s) {
    return {DurationText(s.duration), ByteText(s.bytesSent),     ByteText(s.bytesReceived),
            SpeedText(s.sendRate),    SpeedText(s.receiveRate), LocalTimeText(s.lastSessionEnd)};
}

void SpeedGraph::Refresh(const TrafficStatistics& stats, int plotWidth) {
    upload_.push_front(stats.sendRate);
    download_.push_front(stats.receiveRate);
    // Both histories grow and shrink together, so testing one covers both. A width of 101 keeps 50
    // samples; zero or less empties them.
    while (!upload_.empty() && static_cast<int64_t>(upload_.size()) * 2 > plotWidth) {
        upload_.pop_back();
        download_.pop_back();
    }
}

void SpeedGraph::UpdateScale(uint32_t highestSpeed) {
    // A speed of 60000 exceeds 5000 * 10, so the scale becomes (60000 / 50000 + 1) * 5000 = 10000.
    if (static_cast<int64_t>(scale_) * 10 < highestSpeed)
        scale_ = static_cast<int>((highestSpeed / 50000 + 1) * 5000);
}

std::array<int, 11> SpeedGraph::Labels() const {
    std::array<int, 11> labels{};
    for (int i = 0; i <= 10; ++i)
        labels[i] = static_cast<int>(static_cast<int64_t>(scale_) * i / 1000);
    return labels;
}

std::array<QString, 8> TotalsTexts(const TrafficTotals& t) {
    return {ByteText(static_cast<int64_t>(t.DailyTx)),   ByteText(static_cast<int64_t>(t.DailyRx)),
            ByteText(static_cast<int64_t>(t.WeeklyTx)),  ByteText(static_cast<int64_t>(t.WeeklyRx)),
            ByteText(static_cast<int64_t>(t.MonthlyTx)), ByteText(static_cast<int64_t>(t.MonthlyRx)),
            ByteText(static_cast<int64_t>(t.YearlyTx)),  ByteText(static_cast<int64_t>(t.YearlyRx))};
}

QStringList SessionRowTexts(const SessionRecord& r) {
    return {LocalTimeText(r.startTime), LocalTimeText(r.endTime), ByteText(r.bytesSent),
            ByteText(r.bytesReceived)};
}

std::vector<SessionRecord> NewSessionRows(const std::vector<SessionRecord>& records, int shownRows) {
    if (shownRows < 0)
        shownRows = 0;
    if (static_cast<size_t>(shownRows) >= records.size())
        return {};
    return {records.begin() + shownRows, records.end()};
}

}  // namespace twl::conn
