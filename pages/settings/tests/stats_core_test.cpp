/*
 * Exercises the speed graph and the text formatting of traffic statistics without any window. The
 * graph keeps its scale and samples between calls, so its tests depend on call order; the text
 * tests compare strings built from the values passed in.
 */
#include "pages/settings/stats_core.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace twl::conn {
namespace {

TEST(SpeedGraphTest, ScaleRisesWithThePeakAndNeverFalls) {
    SpeedGraph g;
    g.UpdateScale(0);
    EXPECT_EQ(g.Scale(), 5000);
    EXPECT_EQ(g.Labels().back(), 50);
    EXPECT_EQ(g.Labels().front(), 0);
    g.UpdateScale(50000);
    EXPECT_EQ(g.Scale(), 5000) << "ten steps hold exactly the peak";
    // Ten steps for 120000 need 12000 each, raised to the next multiple of 5000: 15000. The labels
    // count thousands, hence 15 to 150.
    g.UpdateScale(120000);
    EXPECT_EQ(g.Scale(), 15000);
    const std::array<int, 11> want{0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150};
    EXPECT_EQ(g.Labels(), want);
    g.UpdateScale(1000);
    EXPECT_EQ(g.Scale(), 15000);
}

TEST(SpeedGraphTest, NarrowerPlotDropsTheOldestSamples) {
    SpeedGraph g;
    TrafficStatistics s;
    for (uint32_t i = 1; i <= 10; ++i) {
        s.sendRate = i;
        s.receiveRate = 100 + i;
        g.Refresh(s, 100);
    }
    ASSERT_EQ(g.Upload().size(), 10u);
    EXPECT_EQ(g.Upload().front(), 10u);
    s.sendRate = 11;
    s.receiveRate = 111;
    // The newest sample sits at the front, so the cut takes 7 down to 1 off the back of both
    // queues.
    g.Refresh(s, 9);  // room for four samples
    EXPECT_EQ(g.Upload(), (std::deque<uint32_t>{11, 10, 9, 8}));
    EXPECT_EQ(g.Download(), (std::deque<uint32_t>{111, 110, 109, 108}));
}

TEST(StatsTextsTest, FieldsAndSessionRows) {
    setenv("TZ", "UTC", 1);
    tzset();
    TrafficStatistics s;
    s.bytesSent = 1234567;
    s.bytesReceived = 999;
    s.sendRate = 2048;
    s.receiveRate = 0;
    // In milliseconds; the hours run past 24 instead of turning into a day.
    s.duration = 90061000;  // 25:01:01
    s.lastSessionEnd = 1772600767;
    const StatsTexts t = MakeStatsTexts(s);
    EXPECT_EQ(t.duration, "25:01:01");
    EXPECT_EQ(t.sent, "1.23MB");
    EXPECT_EQ(t.received, "999B");
    // Units are decimal and extra digits are cut, not rounded: 2048 / 1000 = 2.048 gives 2.04.
    EXPECT_EQ(t.sendRate, "2.04KB/s");
    EXPECT_EQ(t.receiveRate, "0B/s");
    EXPECT_EQ(t.lastReset, "05:06:07 03/04/2026");

    const SessionRecord r{1772600767, 1772604367, 5000, 2000000};
    EXPECT_EQ(SessionRowTexts(r),
              (QStringList{"05:06:07 03/04/2026", "06:06:07 03/04/2026", "5.00KB", "2.00MB"}));

    TrafficTotals totals;
    totals.WeeklyRx = 1001;
    const auto texts = TotalsTexts(totals);
    EXPECT_EQ(texts[0], "0B");
    EXPECT_EQ(texts[3], "1.00KB");
}

TEST(StatsTextsTest, OnlyRecordsBeyondTheShownRowsAreNew) {
    const std::vector<SessionRecord> records{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    EXPECT_EQ(NewSessionRows(records, 3).size(), 1u);
    EXPECT_EQ(NewSessionRows(records, 3).front().startTime, 13u);
    EXPECT_EQ(NewSessionRows(records, 0).size(), 4u);
    EXPECT_TRUE(NewSessionRows(records, 4).empty());
    // A shown count beyond the four records must give nothing rather than reach past the end.
    EXPECT_TRUE(NewSessionRows(records, 7).empty());
}

}  // namespace
}  // namespace twl::conn
