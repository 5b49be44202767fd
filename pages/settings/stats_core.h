#pragma once
// The figures of the Statistics and History tabs without widgets: the speed
// histories and graph scale of the statistics tab, the texts of its fields,
// and the rows and totals of the session records tab.

#include "managers/dialup_conn_mgr.h"

#include <QString>
#include <QStringList>

#include <array>
#include <deque>

namespace twl::conn {

struct StatsTexts {
    QString duration, sent, received, sendRate, receiveRate, lastReset;
};

StatsTexts MakeStatsTexts(const TrafficStatistics& stats);

class SpeedGraph {
public:
    static constexpr int kInitialScale = 5000;

    // Takes a new block: the speeds go to the front of the histories, and
    // the oldest samples go while the plot (plotWidth pixels, two per sample)
    // cannot hold them all.
    void Refresh(const TrafficStatistics& stats, int plotWidth);
    // Raises the scale (bytes per second per grid step) so that ten steps
    // hold the highest speed; never lowers it.
    void UpdateScale(uint32_t highestSpeed);
    int Scale() const { return scale_; }
    // The eleven grid labels in kilobytes per second, bottom first.
    std::array<int, 11> Labels() const;
    const std::deque<uint32_t>& Upload() const { return upload_; }
    const std::deque<uint32_t>& Download() const { return download_; }

private:
    int scale_ = kInitialScale;
    std::deque<uint32_t> upload_, download_;  // newest first
};

// The eight totals in the order daily sent, daily received, weekly ...
std::array<QString, 8> TotalsTexts(const TrafficTotals& totals);

// Start Time, End Time, Upload, Download.
QStringList SessionRowTexts(const SessionRecord& record);

// The records that are not yet rows: those after the first shownRows.
std::vector<SessionRecord> NewSessionRows(const std::vector<SessionRecord>& records, int shownRows);

}  // namespace twl::conn
