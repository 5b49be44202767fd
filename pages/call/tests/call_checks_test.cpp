/*
 * Pins down the result code of each CallChecks query for set call situations: 0 where the command
 * may go ahead, a kResult code where it may not. A CallChecks is built from a call list, a busy
 * value and a USSD state. A table covers the twelve plain queries; later tests cover being busy,
 * conference size, queries by call index and DTMF keys.
 */
#include "pages/call/call_checks.h"

#include "pages/call/tests/call_fixtures.h"
#include "pages/call/ussd_session.h"

#include <gtest/gtest.h>

namespace {

using call_test::MakeCall;
using call_test::MakeList;

// The values run from 0 to 11 and index both Situation::expect and the names array, so a new check
// needs its place in all three and in the loops that stop at 12.
enum Check { Dial, HangUp, Swap, HoldResume, Deflect, Transfer, RelHeld, RelActive, Join, Reject, Answer, Replace };

int RunCheck(const CallChecks& c, Check which) {
    switch (which) {
    case Dial: return c.CanDial();
    case HangUp: return c.CanHangUp();
    case Swap: return c.CanSwap();
    case HoldResume: return c.CanHoldOrResume();
    case Deflect: return c.CanDeflect();
    case Transfer: return c.CanTransfer();
    case RelHeld: return c.CanReleaseHeld();
    case RelActive: return c.CanReleaseActive();
    case Join: return c.CanJoin();
    case Reject: return c.CanReject();
    case Answer: return c.CanAnswer();
    case Replace: return c.CanReplace();
    }
    return -1;
}

// Expected results of every check for one call situation, in Check order.
struct Situation {
    const char* name;
    CCallList calls;
    // A row with fewer than twelve values still compiles: the rest become 0, which reads as
    // allowed.
    int expect[12];
};

TEST(CallChecks, EveryCheckInEverySituation) {
    constexpr int N = kResultNotAllowed, D = kResultNothingToDo, M = kResultTooManyCalls;
    // In the active+held row Dial and Answer give kResultTooManyCalls, while Swap, Transfer and
    // Join, which give kResultNotAllowed for a single active call, give 0.
    const Situation rows[] = {
        //                                                      Dial HUp Swap Hold Defl Tran RelH RelA Join Rej  Ans  Repl
        {"idle", MakeList({}), {0, D, N, N, N, N, D, N, N, D, D, N}},
        {"dialing", MakeList({MakeCall(1, CCall::Dialing)}), {N, 0, N, N, N, N, N, N, N, N, N, N}},
        {"incoming", MakeList({MakeCall(1, CCall::Incoming, "1", 0, 1)}), {N, 0, N, N, 0, N, D, N, N, 0, 0, N}},
        {"active", MakeList({MakeCall(1, CCall::Active)}), {0, 0, N, 0, N, N, D, 0, N, D, D, N}},
        {"active+waiting",
         MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Waiting, "2", 0, 1)}),
         {0, 0, N, 0, 0, N, D, N, N, 0, 0, 0}},
        {"active+held",
         MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Held, "2")}),
         {M, 0, 0, N, N, 0, 0, 0, 0, D, M, N}},
        {"held", MakeList({MakeCall(1, CCall::Held)}), {0, 0, N, 0, N, N, 0, N, N, D, D, N}},
    };
    const char* names[] = {"Dial", "HangUp", "Swap", "HoldResume", "Deflect", "Transfer",
                           "ReleaseHeld", "ReleaseActive", "Join", "Reject", "Answer", "Replace"};
    for (const Situation& s : rows) {
        const CallChecks checks(s.calls, 0, kUssdIdle);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(RunCheck(checks, static_cast<Check>(i)), s.expect[i]) << s.name << ": Can" << names[i];
        }
    }
}

TEST(CallChecks, BusyGivesNothingToDoExceptForUssd) {
    const CCallList calls = MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Held, "2")});
    // The same two calls allow six checks in the table above; the 1 here overrides that, and even
    // Dial changes from kResultTooManyCalls to kResultNothingToDo.
    const CallChecks checks(calls, 1, kUssdWaitUser);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(RunCheck(checks, static_cast<Check>(i)), kResultNothingToDo) << i;
    }
    EXPECT_EQ(checks.CanReleaseCall(1), kResultNothingToDo);
    EXPECT_EQ(checks.CanExtract(1), kResultNothingToDo);
    EXPECT_EQ(checks.CanAnswerUssd(), 0);
    EXPECT_EQ(CallChecks(calls, 0, kUssdWaitNetwork).CanAnswerUssd(), kResultNotAllowed);
}

TEST(CallChecks, ConferenceTakesAtMostFiveParties) {
    // conference(4) has calls 1 to 4 as held members and call 5 as the active one, so joining
    // makes five parties and passes; conference(5) would make six.
    auto conference = [](int parties) {
        CCallList list;
        for (int i = 1; i <= parties; ++i) {
            list.Append(MakeCall(i, CCall::Held, "5", 1));
        }
        list.Append(MakeCall(parties + 1, CCall::Active, "6"));
        // Appending by hand skips what MakeList does at its end, so the status is recalculated
        // here.
        list.ReCalcGlobalStatus();
        return list;
    };
    const CCallList four = conference(4);
    EXPECT_EQ(CallChecks(four, 0, 0).CanJoin(), 0);
    const CCallList five = conference(5);
    EXPECT_EQ(CallChecks(five, 0, 0).CanJoin(), kResultTooManyCalls);
}

TEST(CallChecks, ReleaseAndExtractByIndex) {
    const CCallList mpty = MakeList({MakeCall(1, CCall::Active, "1", 1), MakeCall(2, CCall::Active, "2", 1)});
    const CallChecks c(mpty, 0, 0);
    EXPECT_EQ(c.CanExtract(2), 0);
    // Call 3 is not in the list, so it cannot be extracted; index 0 is no call's either, yet
    // CanReleaseCall takes it.
    EXPECT_EQ(c.CanExtract(3), kResultNotAllowed);
    EXPECT_EQ(c.CanReleaseCall(1), 0);
    EXPECT_EQ(c.CanReleaseCall(0), 0);
    // The added held call blocks extraction from the active conference, and cannot itself be
    // released by its index.
    const CCallList mptyAndHeld =
        MakeList({MakeCall(1, CCall::Active, "1", 1), MakeCall(2, CCall::Active, "2", 1), MakeCall(3, CCall::Held)});
    EXPECT_EQ(CallChecks(mptyAndHeld, 0, 0).CanExtract(1), kResultNotAllowed);
    EXPECT_EQ(CallChecks(mptyAndHeld, 0, 0).CanReleaseCall(3), kResultNotAllowed);
}

TEST(CallChecks, DtmfKeys) {
    const CCallList active = MakeList({MakeCall(1, CCall::Active)});
    const CallChecks c(active, 0, 0);
    for (QChar k : QStringLiteral("0123456789*#")) {
        EXPECT_TRUE(c.DtmfKeyAllowed(k)) << k.toLatin1();
    }
    for (QChar k : QStringLiteral("pPwW+A")) {
        EXPECT_FALSE(c.DtmfKeyAllowed(k)) << k.toLatin1();
    }
    const CCallList ringing = MakeList({MakeCall(1, CCall::Incoming, "1", 0, 1)});
    // The key 5 is accepted during an active call, so the refusal comes from the call still
    // ringing.
    EXPECT_FALSE(CallChecks(ringing, 0, 0).DtmfKeyAllowed(u'5'));
    // An outgoing emergency call takes DTMF before it is answered.
    const CCallList emergency = MakeList({MakeCall(1, CCall::Dialing, "112")});
    EXPECT_TRUE(CallChecks(emergency, 0, 0).DtmfKeyAllowed(u'5'));
}

}  // namespace
