/*
 * Checks what the call views show for call lists built in memory: the text left by ended calls,
 * the lines for calls still up, and the rows and commands of the call list. Ended calls keep
 * state: groups go in with a cause, the heading, text and cost describe the current group, and
 * Next steps on. The other helpers compute their result from the arguments alone.
 */
#include "pages/call/call_views.h"

#include "pages/call/call_checks.h"
#include "pages/call/tests/call_fixtures.h"

#include <gtest/gtest.h>

namespace {

using call_test::MakeCall;
using call_test::MakeList;

CCall Timed(CCall c, int seconds, const char* alpha = "") {
    c.m_nDuration = seconds;
    c.m_strAlpha = QString::fromLatin1(alpha);
    return c;
}

TEST(EndedCalls, LowerCausesComeFirstWithTheirHeadings) {
    EndedCalls ended;
    ended.AddCalls(MakeList({Timed(MakeCall(1, CCall::Active, "111"), 65, "Ann"),
                             Timed(MakeCall(2, CCall::Held, "222"), 0, "Bob")}),
                   512, 0);
    // Added second but shown first, since its cause 17 is below 512; the last argument is the cost
    // that CostText reports.
    ended.AddCall(MakeCall(3, CCall::Alerting, "333"), 17, 3);
    EXPECT_EQ(ended.Heading(), QStringLiteral("User busy:"));
    EXPECT_EQ(ended.Text(), QStringLiteral("333\r\n"));  // never connected: no duration
    EXPECT_EQ(ended.CostText(), QStringLiteral("AOC cost: 3"));
    // Next leaves the busy group for the released one, and returns false once no group follows.
    ASSERT_TRUE(ended.Next());
    EXPECT_EQ(ended.Heading(), QStringLiteral("Call(s) released:"));
    // A connected call shows at least one second.
    EXPECT_EQ(ended.Text(), QStringLiteral("Ann\r\n0:01:05\r\n\r\nBob\r\n0:00:01\r\n"));
    EXPECT_FALSE(ended.Next());
    EXPECT_FALSE(ended.AddCalls(MakeList({}), 0, 0));
}

TEST(EndedCalls, HeadingTable) {
    // 99 has no heading of its own here and gets the one for lost calls, like -1.
    const std::pair<int, const char*> rows[] = {
        {-1, "Call(s) lost:"},    {0, "Call(s) ended:"},        {16, "Call(s) ended:"},
        {21, "Call rejected:"},   {68, "ACM Max has reached"},   {513, "Call(s) transferred:"},
        {514, "Call deflected:"}, {515, "Call(s) released:"},    {516, "Unsuccessful"},
        {99, "Call(s) lost:"},
    };
    for (const auto& [cause, text] : rows) {
        EXPECT_EQ(CauseHeading(cause).toStdString(), text) << cause;
    }
    EndedCalls unnamed;
    unnamed.AddCall(MakeCall(1, CCall::Dialing, ""), -1, 0);
    EXPECT_EQ(unnamed.Text(), QStringLiteral("Unknown number\r\n"));
    EXPECT_TRUE(unnamed.CostText().isEmpty());
}

TEST(OngoingLines, ConferenceAndHeldCall) {
    // Three active calls carry the conference mark, so one line stands for them with the longest
    // time: of 30, 90 and 10 seconds, 90 gives 0:01:30.
    const CCallList calls = MakeList({Timed(MakeCall(1, CCall::Active, "1", 1), 30),
                                      Timed(MakeCall(2, CCall::Active, "2", 1), 90),
                                      Timed(MakeCall(3, CCall::Active, "3", 1), 10),
                                      Timed(MakeCall(4, CCall::Held, "4"), 5, "Dora")});
    const OngoingLines l = FillOngoingLines(calls);
    EXPECT_EQ(l.activeName, QStringLiteral("Conference call"));
    EXPECT_EQ(l.activeDuration, QStringLiteral("0:01:30"));
    EXPECT_EQ(l.activeIcon, 4);
    EXPECT_EQ(l.heldName, QStringLiteral("Dora"));
    EXPECT_EQ(l.heldIcon, 5);
    EXPECT_TRUE(FillOngoingLines(MakeList({MakeCall(1, CCall::Incoming, "1", 0, 1)})).Empty());
    EXPECT_EQ(FillOngoingLines(MakeList({MakeCall(1, CCall::Dialing, "112")})).activeIcon, 7);
}

TEST(CallListPage, RowOrderAndIcons) {
    const CCallList calls = MakeList({MakeCall(1, CCall::Held, "1"), MakeCall(2, CCall::Active, "2"),
                                      MakeCall(3, CCall::Waiting, "3", 0, 1), MakeCall(4, CCall::Active, "4")});
    // Waiting calls come first, then active, then held; calls 2 and 4 keep their list order among
    // the active ones.
    EXPECT_EQ(CallRowOrder(calls), (std::vector<int>{3, 2, 4, 1}));
    EXPECT_EQ(CallRowIcon(calls, *calls.Get(1)), 5);
    EXPECT_EQ(CallRowIcon(calls, *calls.Get(2)), 3);
    EXPECT_EQ(CallRowIcon(calls, *calls.Get(3)), 1);
}

TEST(CallListPage, CommandStates) {
    auto states = [](const CCallList& calls, std::vector<int> selected) {
        return CallCommandStates(CallChecks(calls, 0, 0), selected);
    };
    // Positions in the returned states, in command id order from 34584 up; a shifted name would
    // check the wrong command.
    enum { Swap, Hold, Answer, Join, Extract, Replace, Reject, Deflect, Transfer, RelSel, RelActive, RelHeld };
    const CCallList activeHeld = MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Held, "2")});
    auto s = states(activeHeld, {});
    EXPECT_TRUE(s[Swap] && s[Join] && s[Transfer]);
    EXPECT_FALSE(s[Answer]);
    EXPECT_FALSE(s[RelSel]);  // nothing selected
    EXPECT_TRUE(states(activeHeld, {1})[RelSel]);
    EXPECT_FALSE(states(activeHeld, {2})[RelSel]);  // a held call is not released this way
    const CCallList waiting = MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Waiting, "2", 0, 1)});
    s = states(waiting, {});
    EXPECT_TRUE(s[Answer] && s[Replace] && s[Reject] && s[Deflect]);
    // With call 2 waiting, Replace is offered but releasing the active call is not, although call
    // 1 is active.
    EXPECT_FALSE(s[RelActive]);
}

TEST(CallListPage, DisabledCommandsGiveWayWhenTheBarIsShort) {
    std::array<bool, kCallCommandCount> enabled{};
    enabled[0] = enabled[5] = enabled[11] = true;
    EXPECT_EQ(CallBarCommands(enabled, 12).size(), 12u);  // room for all: disabled ones stay
    EXPECT_EQ(CallBarCommands(enabled, 3), (std::vector<int>{34584, 34589, 34595}));
    // Three enabled commands leave two of the five places. The last disabled ones before 11 get
    // them, 9 and 10 (34584 + 9 and + 10), and id order is kept.
    EXPECT_EQ(CallBarCommands(enabled, 5), (std::vector<int>{34584, 34589, 34593, 34594, 34595}));
}

}  // namespace
