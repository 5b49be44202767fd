// Voice calls through the control port: states as +CLCC lists them while the
// network side alerts, answers, rings and hangs up, and the +CHLD operations.

#include <gtest/gtest.h>

#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

// Each test gets a fresh simulator and client in f. The script plays the network side through
// f.sim and the phone side through ask(), and calls() reads the result back from the modem's own
// list. In the third field of that list 0 is active, 1 held, 2 dialing, 3 alerting, 4 incoming and
// 5 waiting.
class Calls : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use f.at unchecked.
    // +CMEE=1 gives refusals a number that tells their causes apart.
    void SetUp() override {
        ASSERT_TRUE(f.at && f.at->isOpen());
        ASSERT_TRUE(f.waitRegistered());
        ASSERT_EQ(ask("AT+CMEE=1"), "\r\nOK\r\n");
    }
    std::string ask(std::string_view line) { return f.at->command(line); }
    // The +CLCC lines, each cut to "id,dir,stat,mode,mpty".
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const std::string& l : lines(ask("AT+CLCC"))) {
            // The prefix "+CLCC: " is 7 characters long, and the first comma followed by a quote
            // opens the number. From +CLCC: 1,0,2,0,0,"+4912345",145 the cut starts at 7 and ends
            // at 16, leaving 1,0,2,0,0. A line without a number would be kept to its end.
            if (l.rfind("+CLCC: ", 0) == 0) out.push_back(l.substr(7, l.find(",\"") - 7));
        }
        return out;
    }
    // Consumes the reports that an event of the network side caused.
    void expectReports(const std::vector<std::string>& want) {
        // want must not be empty, as its last entry is the needle; the CR LF makes sure that line
        // has been read whole. Reports have to be consumed before the next ask(), or they would
        // stand at the front of its answer. An unexpected extra line fails the comparison too.
        EXPECT_EQ(lines(f.at->readUntil(want.back() + "\r\n")), want);
    }
    SimFixture f;
};

// The call moves only when the script says so, because fastOptions() selects manual progress. The
// leading + gives number type 145; a plain number has 129.
TEST_F(Calls, OutgoingCallGoesFromDialingToActive) {
    EXPECT_EQ(ask("ATD+4912345;"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CLCC"), "\r\n+CLCC: 1,0,2,0,0,\"+4912345\",145\r\n\r\nOK\r\n");
    EXPECT_TRUE(f.sim.remoteAlert(1));
    EXPECT_EQ(calls(), std::vector<std::string>{"1,0,3,0,0"});
    EXPECT_TRUE(f.sim.remoteAnswer(1));
    EXPECT_EQ(calls(), std::vector<std::string>{"1,0,0,0,0"});
    EXPECT_FALSE(f.sim.remoteAlert(1)) << "an active call alerts no more";
    EXPECT_EQ(ask("AT+VTS=5;+VTS=#"), "\r\nOK\r\n");
    // Both tones of the line are recorded, in the order sent.
    EXPECT_EQ(f.sim.withState([](ModemState& st) { return st.dtmfSent; }), "5#");
    EXPECT_TRUE(f.sim.remoteHangUp(1));
    expectReports({"NO CARRIER"});
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_EQ(ask("AT+CEER"), "\r\n+CEER: 16,\"Normal call clearing\"\r\n\r\nOK\r\n");
}

// The same remoteHangUp() leaves cause 17 here and 16 in the test above: this call was still being
// dialed, the other had been answered.
TEST_F(Calls, BusyRemoteEndsTheCallWithUserBusy) {
    EXPECT_EQ(ask("ATD123;"), "\r\nOK\r\n");
    EXPECT_TRUE(f.sim.remoteHangUp(1));
    expectReports({"NO CARRIER"});
    EXPECT_EQ(ask("AT+CEER"), "\r\n+CEER: 17,\"User busy\"\r\n\r\nOK\r\n");
}

// A malformed number gives a bare ERROR even with +CMEE=1. The missing semicolon is what makes
// *99# a data call. Dialing 112 succeeds while unregistered, but the call stays in dialing, so the
// next emergency number is refused with 3, not with the 30 for no network.
TEST_F(Calls, DialRefusalsAndEmergencyCalls) {
    EXPECT_EQ(ask("ATD12x45;"), "\r\nERROR\r\n");
    EXPECT_EQ(ask("ATD*99#"), "\r\nNO CARRIER\r\n") << "no data calls on the control port";
    EXPECT_EQ(ask("AT+VTS=1"), "\r\n+CME ERROR: 3\r\n") << "tones need an active call";
    f.sim.setRegistration(0);
    EXPECT_EQ(ask("ATD123;"), "\r\n+CME ERROR: 30\r\n");
    EXPECT_EQ(ask("ATD112;"), "\r\nOK\r\n") << "emergency calls need no network";
    EXPECT_EQ(ask("ATD911;"), "\r\n+CME ERROR: 3\r\n") << "one call is being set up already";
}

TEST_F(Calls, IncomingCallRingsUntilAnswered) {
    ASSERT_TRUE(f.sim.incomingCall("+4930123", 145));
    expectReports({"RING"});
    EXPECT_EQ(ask("AT+CLCC"), "\r\n+CLCC: 1,1,4,0,0,\"+4930123\",145\r\n\r\nOK\r\n");
    EXPECT_FALSE(f.sim.incomingCall("555")) << "a second ringing call is refused";
    EXPECT_EQ(ask("ATA"), "\r\nOK\r\n");
    EXPECT_EQ(calls(), std::vector<std::string>{"1,1,0,0,0"});
    EXPECT_EQ(ask("ATA"), "\r\n+CME ERROR: 3\r\n") << "nothing rings any more";
}

// Not a Calls test, because the ring interval must be set before the simulator is built and that
// fixture uses the default options.
TEST(CallsRing, RepeatsAndCarriesTheNumberWithClip) {
    Options o = fastOptions();
    o.modem.ringIntervalMs = 20;
    SimFixture fast(o);
    ASSERT_TRUE(fast.at);
    ASSERT_TRUE(fast.waitRegistered());
    EXPECT_EQ(fast.at->command("AT+CLIP=1"), "\r\nOK\r\n");
    ASSERT_TRUE(fast.sim.incomingCall("777"));
    // The needle spans a full ring with its +CLIP line and the RING after it. Four lines in all
    // means RING and +CLIP twice, so the second +CLIP has to arrive together with its RING.
    std::string text = fast.at->readUntil("RING\r\n\r\n+CLIP: \"777\",129\r\n\r\nRING\r\n");
    EXPECT_EQ(lines(text).size(), 4u) << text;
}

TEST_F(Calls, HoldSwapJoinAndRelease) {
    EXPECT_EQ(ask("AT+CCWA=1"), "\r\nOK\r\n");
    EXPECT_EQ(ask("ATD111;"), "\r\nOK\r\n");
    ASSERT_TRUE(f.sim.remoteAnswer(1));
    ASSERT_TRUE(f.sim.incomingCall("222"));
    // With +CCWA=1 a call that arrives during another one is announced by +CCWA instead of RING.
    expectReports({"+CCWA: \"222\",129,1"});
    EXPECT_EQ(calls(), (std::vector<std::string>{"1,0,0,0,0", "2,1,5,0,0"}));

    struct Step {
        const char* line;
        std::vector<std::string> after;
    } steps[] = {
        {"AT+CHLD=2", {"1,0,1,0,0", "2,1,0,0,0"}},   // hold the active call, take the waiting one
        {"AT+CHLD=2", {"1,0,0,0,0", "2,1,1,0,0"}},   // swap
        {"AT+CHLD=3", {"1,0,0,0,1", "2,1,0,0,1"}},   // join: one multiparty call
        {"AT+CHLD=22", {"1,0,1,0,0", "2,1,0,0,0"}},  // split call 2 off, the rest held
        {"AT+CHLD=11", {"2,1,0,0,0"}},               // release call 1
        {"AT+CHLD=2", {"2,1,1,0,0"}},                // hold the only call
        {"AT+CHLD=0", {}},                           // release the held call
    };
    // Each row starts from the state the previous one left. In two-digit values the first digit is
    // the operation and the second the call: 22 keeps call 2 active and holds the others, 11
    // releases call 1. Call 2 keeps its id after call 1 has gone.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(ask(s.line), "\r\nOK\r\n");
        EXPECT_EQ(calls(), s.after);
    }
    // 3 means the operation is known but has no call to act on; 4 means there is no such
    // operation.
    EXPECT_EQ(ask("AT+CHLD=0"), "\r\n+CME ERROR: 3\r\n");
    EXPECT_EQ(ask("AT+CHLD=9"), "\r\n+CME ERROR: 4\r\n");
}

TEST_F(Calls, SeveralHoldOperationsInOneLine) {
    EXPECT_EQ(ask("ATD111;"), "\r\nOK\r\n");
    ASSERT_TRUE(f.sim.remoteAnswer(1));
    ASSERT_TRUE(f.sim.incomingCall("222"));
    // The program ends this line with CR LF; the LF starts no command.
    EXPECT_EQ(ask("AT+CHLD=2;+CHLD=3\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(calls(), (std::vector<std::string>{"1,0,0,0,1", "2,1,0,0,1"}));
    EXPECT_EQ(ask("AT+CHLD=1"), "\r\nOK\r\n");
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(Calls, WaitingCallCanBeRejectedOrDeflected) {
    EXPECT_EQ(ask("ATD111;"), "\r\nOK\r\n");
    ASSERT_TRUE(f.sim.remoteAnswer(1));
    ASSERT_TRUE(f.sim.incomingCall("222"));
    // With a call waiting, 0 acts on that call alone, and the active call 1 stays as it is.
    EXPECT_EQ(ask("AT+CHLD=0"), "\r\nOK\r\n") << "user busy for the waiting call";
    EXPECT_EQ(calls(), std::vector<std::string>{"1,0,0,0,0"});
    ASSERT_TRUE(f.sim.incomingCall("333"));
    EXPECT_EQ(ask("AT+CTFR=\"+4999\""), "\r\nOK\r\n");
    EXPECT_EQ(calls(), std::vector<std::string>{"1,0,0,0,0"});
    EXPECT_EQ(ask("AT+CTFR=\"+4999\""), "\r\n+CME ERROR: 3\r\n");
    EXPECT_EQ(ask("ATH"), "\r\nOK\r\n");
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// A call that rings alone: the chipset rejects it with AT+CHLD=0, a modem
// that keeps to 27.007 refuses that and hangs it up with AT+CHUP. Either way
// the call is gone and filed as a missed call.
TEST(CallReject, ALoneRingingCall) {
    for (Dialect d : {Dialect::Chipset, Dialect::Standard}) {
        SCOPED_TRACE(d == Dialect::Standard ? "standard" : "chipset");
        Options o = fastOptions();
        o.modem.dialect = d;
        SimFixture f(o);
        ASSERT_TRUE(f.at && f.at->isOpen());
        ASSERT_TRUE(f.waitRegistered());
        ASSERT_EQ(f.at->command("AT+CMEE=1"), "\r\nOK\r\n");
        ASSERT_TRUE(f.sim.incomingCall("+4915550177", 145));
        // The ring reports come between the answers: only the final line counts.
        const auto final = [&](std::string_view line) { return lines(f.at->command(line)).back(); };
        if (d == Dialect::Chipset) {
            EXPECT_EQ(final("AT+CHLD=0"), "OK");
        } else {
            EXPECT_EQ(final("AT+CHLD=0"), "+CME ERROR: 3");
            EXPECT_EQ(final("AT+CHUP"), "OK");
        }
        const std::string list = f.at->command("AT+CLCC");
        EXPECT_EQ(list.find("+CLCC"), std::string::npos) << list;
        // With the call gone no RING can come between any more, so answers can be compared whole
        // again.
        ASSERT_EQ(f.at->command("AT+CPBS=\"MC\""), "\r\nOK\r\n");
        const std::string missed = f.at->command("AT+CPBR=1");
        // The missed call is filed without its leading +; type 145 keeps the information that the
        // number is international.
        EXPECT_NE(missed.find("\"4915550177\",145"), std::string::npos) << missed;
    }
}

// +CSSU 2 reports being put on hold and 3 being taken back. Both events happen before anything is
// read, so the check covers their order as well.
TEST_F(Calls, RemoteHoldIsNotified) {
    EXPECT_EQ(ask("AT+CSSN=1,1"), "\r\nOK\r\n");
    EXPECT_EQ(ask("ATD111;"), "\r\nOK\r\n");
    ASSERT_TRUE(f.sim.remoteAnswer(1));
    EXPECT_TRUE(f.sim.remoteHold(1, true));
    EXPECT_TRUE(f.sim.remoteHold(1, false));
    expectReports({"+CSSU: 2", "+CSSU: 3"});
}

TEST(CallsAuto, OutgoingCallsProgressByThemselves) {
    Options o = fastOptions();
    o.modem.callProgress = CallProgress::Auto;
    o.modem.alertMs = 1;
    o.modem.answerMs = 2;
    SimFixture f(o);
    ASSERT_TRUE(f.at);
    ASSERT_TRUE(f.waitRegistered());
    EXPECT_EQ(f.at->command("ATD123;"), "\r\nOK\r\n");
    bool active = false;
    // Polls until the timers of 1 and 2 ms have taken the call through alerting to active. The 200
    // queries are the bound if it never gets there.
    for (int i = 0; i < 200 && !active; ++i) {
        active = f.at->command("AT+CLCC").find("+CLCC: 1,0,0,0,0") != std::string::npos;
    }
    EXPECT_TRUE(active);
}

}  // namespace
}  // namespace modemsim::test
