// The status-bar, signal and tray rules as tables.

#include "app/status_rules.h"

#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

namespace {

// One row of the rules that map a single integer to a single integer; the volume, bearer and page
// command tables share it. The loops check rows with EXPECT, so one wrong row doesn't hide the
// rest, and the failure message names the input.
struct IntCase {
    int in;
    int want;
};

// The two outer rows show why the index needs an upper limit: 250 gives (1250 + 85) / 90 = 14,
// past the last index, 6, so it must stay at 453. -10 gives 35 / 90 = 0, the same icon as silence.
TEST(StatusRules, SpeechVolumeIconFollowsTheFormula) {
    // index = (volume * 5 + 85) / 90 into 155, 448-453; the index changes at
    // 1, 19, 37, 55, 73 and 91. 50 gives index 3 (450): (250 + 85) / 90 = 3.
    const IntCase cases[] = {{-10, 155}, {0, 155},  {1, 448},  {18, 448}, {19, 449}, {36, 449},
                             {37, 450},  {50, 450}, {54, 450}, {55, 451}, {72, 451}, {73, 452},
                             {90, 452},  {91, 453}, {100, 453}, {250, 453}};
    for (const IntCase& c : cases) {
        EXPECT_EQ(SpeechVolumeIcon(c.in), c.want) << "volume " << c.in;
    }
}

// 7, 17 and 19 stand around 18 to show that 18 alone leaves the fallback icon 569, which -1 and
// 65535 get too.
TEST(StatusRules, NetTypeIcons) {
    const IntCase cases[] = {{0, 152}, {1, 546}, {2, 545}, {3, 548}, {4, 549}, {5, 549}, {6, 549},
                             {7, 569}, {17, 569}, {18, 596}, {19, 569}, {-1, 569}, {65535, 569}};
    for (const IntCase& c : cases) {
        EXPECT_EQ(NetTypeIcon(c.in), c.want) << "bearer " << c.in;
    }
}

// The icon is 406 plus the level held to 0-5, while the connection manager's level stops at 4:
// level 5 gives icon 411 but 4.
TEST(StatusRules, SignalLevelIconAndTheLevelForTheConnectionManager) {
    struct Case {
        int level, icon, conn;
    };
    const Case cases[] = {{-3, 406, 0}, {0, 406, 0}, {3, 409, 3}, {4, 410, 4}, {5, 411, 4}, {9, 411, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(SignalLevelIcon(c.level), c.icon) << "level " << c.level;
        EXPECT_EQ(SignalLevelForConnMgr(c.level), c.conn) << "level " << c.level;
    }
}

TEST(StatusRules, SignalBarsByAccessTechnology) {
    struct Case {
        // Which of a and b counts depends on act, so rows set the unused one to 0 or to a value
        // that must not matter.
        int act, a, b, bars;
    };
    // Bands round up: A = 12 is still one bar and 13 is two; B = 19 is one and 20 is two. The
    // values on both sides of each upper limit are here, since a reading past it means no signal,
    // not full bars: 63 gives 5 and 64 gives 0.
    const Case cases[] = {
        // GSM-like: A in bands of twelve.
        {0, 0, 0, 0}, {0, 1, 0, 1}, {1, 12, 0, 1}, {3, 13, 0, 2}, {0, 36, 0, 3},
        {0, 48, 0, 4}, {0, 49, 0, 5}, {0, 63, 0, 5}, {0, 64, 0, 0}, {1, -1, 0, 0},
        // UMTS-like: A must be in 1-96; B in bands of nineteen, else A 77-96 is 5.
        {2, 80, 0, 5}, {2, 50, 0, 0}, {2, 97, 10, 0}, {2, 0, 10, 0}, {4, 50, 1, 1},
        {5, 50, 38, 2}, {6, 50, 39, 3}, {2, 50, 76, 4}, {2, 96, 77, 5}, {2, 60, 77, 0},
        // LTE: B alone.
        {7, 0, 19, 1}, {7, 0, 20, 2}, {7, 0, 57, 3}, {7, 0, 58, 4}, {7, 0, 77, 5},
        {7, 0, 97, 5}, {7, 0, 98, 0}, {7, 50, 0, 0},
        // Unknown technologies.
        {8, 50, 50, 0}, {-1, 50, 50, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SignalBars(c.act, c.a, c.b), c.bars) << "act " << c.act << " A " << c.a << " B " << c.b;
    }
}

TEST(StatusRules, BarsForReport) {
    // Records are filled by position, so reordering the fields of SignalRecord changes these
    // cases. A type 0 report takes its bars straight from the first field, here 3.
    const SignalRecord type0{3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(BarsForReport(0, type0, false), 3);
    // The last field, 7, selects the LTE rule, and 77 falls in its top band, hence five bars.
    const SignalRecord lte{0, 77, 0, 0, 0, 0, 0, 7};
    EXPECT_EQ(BarsForReport(1, lte, false), 5);
    // An empty value (the agent reset it after a close or suspend) is no
    // signal, whatever its payload holds.
    EXPECT_EQ(BarsForReport(0, type0, true), 0);
    EXPECT_EQ(BarsForReport(1, lte, true), 0);
}

TEST(StatusRules, MessagePaneTakesTheRest) {
    // 10 + (8 + 85) + (8 + 35) * 3 + (8 + 55) * 2 = 358.
    EXPECT_EQ(MessagePaneWidth(830), 830 - 358);
    EXPECT_EQ(MessagePaneWidth(358), 0);
    // 100 - 358 would be negative; the width stops at 0.
    EXPECT_EQ(MessagePaneWidth(100), 0);
}

TEST(StatusRules, ImeiAndModemState) {
    EXPECT_EQ(ImeiStateText(false), QStringLiteral("*Invalid IMEI*"));
    EXPECT_TRUE(ImeiStateText(true).isEmpty());
    EXPECT_EQ(ModemStateIcon(true), 150);
    EXPECT_EQ(ModemStateIcon(false), 412);
}

TEST(StatusRules, TrayIconRule) {
    // Requesting 1 lets the counts choose the icon; other values are shown as given while ready,
    // and 533 and 0 leave lastAlertIcon alone.
    struct Case {
        const char* name;
        TrayState before;
        int requested;
        int icon;
        TrayState after;
    };
    const Case cases[] = {
        {"not ready shows 532 and clears the counts", {false, 2, 3, 0}, 535, 532, {false, 0, 0, 535}},
        {"ready, nothing waiting", {true, 0, 0, 0}, 1, 128, {true, 0, 0, 128}},
        {"ready, unread messages", {true, 2, 0, 0}, 1, 535, {true, 2, 0, 535}},
        {"ready, missed calls only", {true, 0, 1, 0}, 1, 536, {true, 0, 1, 536}},
        {"both wait: the last alert icon stays", {true, 1, 1, 536}, 1, 536, {true, 1, 1, 536}},
        {"both wait, 535 last", {true, 1, 1, 535}, 1, 535, {true, 1, 1, 535}},
        {"both wait before any alert icon: unread, never 0", {true, 1, 1, 0}, 1, 535, {true, 1, 1, 535}},
        {"a given icon is shown as it is", {true, 1, 0, 535}, 533, 533, {true, 1, 0, 535}},
        {"0 removes the icon while ready", {true, 0, 0, 128}, 0, 0, {true, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        // ChooseTrayIcon updates the state it is given, so each row works on a copy and the counts
        // and last icon are compared afterwards.
        TrayState state = c.before;
        EXPECT_EQ(ChooseTrayIcon(state, c.requested), c.icon) << c.name;
        EXPECT_EQ(state.unreadMsgs, c.after.unreadMsgs) << c.name;
        EXPECT_EQ(state.missedCalls, c.after.missedCalls) << c.name;
        EXPECT_EQ(state.lastAlertIcon, c.after.lastAlertIcon) << c.name;
    }
}

TEST(StatusRules, TrayTip) {
    const QString title = QStringLiteral("Korvanta - Tarnwell");
    EXPECT_EQ(BuildTrayTip({true, 2, 0, 0}, title), QStringLiteral("Unread msg: 2\nKorvanta - Tarnwell"));
    EXPECT_EQ(BuildTrayTip({true, 2, 5, 0}, title),
              QStringLiteral("Unread msg: 2\nMissed call: 5\nKorvanta - Tarnwell"));
    // While not ready the counts are left out even when they aren't zero.
    EXPECT_EQ(BuildTrayTip({false, 2, 5, 0}, title), title);
    EXPECT_EQ(BuildTrayTip({true, 0, 0, 0}, title), title);
}

TEST(StatusRules, PageCommandsClamp) {
    // Commands are held to 32771-32776, so 0 becomes the first page and 32780 the last.
    const IntCase cases[] = {{0, 32771}, {32770, 32771}, {32771, 32771}, {32774, 32774}, {32776, 32776},
                             {32780, 32776}};
    for (const IntCase& c : cases) {
        EXPECT_EQ(ClampPageCommand(c.in), c.want) << c.in;
    }
}

}  // namespace
