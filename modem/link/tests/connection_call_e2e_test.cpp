// Call control, audio and debug settings against the modem simulator, with
// the network's side of each call played by the simulator's script.

#include "modem/link/connection.h"

#include "modem/link/connection_records_call.h"

#include "engine_harness.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// The network's side of each call moves only when a test plays it.
modemsim::Options ManualCalls() {
    // With manual progress a dialled call stays in the dialling state until the test calls
    // remoteAnswer().
    modemsim::Options o = FastModem();
    o.modem.callProgress = modemsim::CallProgress::Manual;
    return o;
}

class CallE2e : public SimSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartModem(ManualCalls()));
        PresetQuietModem();
        // Registration is awaited before the session opens, so a test can place calls from its
        // first line.
        ASSERT_NO_FATAL_FAILURE(WaitRegistered());
        ASSERT_NO_FATAL_FAILURE(Open(0));
    }

    // The call list as "id dir stat mpty number type" per call.
    std::vector<std::string> Calls() {
        // ListCurrentCall appends to its vector, so each reading starts with a new one.
        std::vector<CALL> calls;
        EXPECT_EQ(conn.ListCurrentCall(calls), 0);
        std::vector<std::string> out;
        for (const CALL& c : calls) {
            out.push_back(std::to_string(c.index) + " " + std::to_string(c.direction) + " " +
                          std::to_string(c.state) + " " + std::to_string(c.mpty) + " " + c.number.toStdString() +
                          " " + std::to_string(c.type));
        }
        return out;
    }
};

using Lines = std::vector<std::string>;

// The third field of the list is the call state: 2 while dialling, 0 once the other side has
// answered. The last is the number type, 129 for a number without a plus sign.
TEST_F(CallE2e, DialDtmfAndHangUp) {
    EXPECT_EQ(Calls(), Lines{});
    EXPECT_EQ(conn.MakeMOCall(QStringLiteral("0301234")), 0);
    EXPECT_EQ(Calls(), Lines{"1 0 2 0 0301234 129"});
    // The 3 is the modem's own refusal, passed on by the method.
    EXPECT_EQ(conn.TransferDTMFTone('5'), 3) << "no active call yet";
    ASSERT_TRUE(sim->remoteAnswer(1));
    EXPECT_EQ(Calls(), Lines{"1 0 0 0 0301234 129"});
    EXPECT_EQ(conn.TransferDTMFTone('5'), 0);
    EXPECT_EQ(conn.TransferDTMFTone('#'), 0);
    // The simulator's record holds just the two accepted tones, so the refused one left no trace.
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.dtmfSent; }), "5#");
    EXPECT_EQ(conn.TerminateCall(), 0);
    EXPECT_EQ(Calls(), Lines{});
    int cause = -1;
    QString report;
    EXPECT_EQ(conn.ExtendErrReport(cause, report), 0);
    EXPECT_EQ(cause, 16);
    EXPECT_EQ(report, QStringLiteral("Normal call clearing"));
}

// Follows two calls through each change, so every step depends on the states before it. State 0 is
// active, 1 held and 5 waiting; the fourth field is 1 while the calls are joined. The leading plus
// gives the first number type 145.
TEST_F(CallE2e, HoldJoinSplitAndReleaseWithCallHoldLines) {
    EXPECT_EQ(conn.MakeMOCall(QStringLiteral("+4930111")), 0);
    ASSERT_TRUE(sim->remoteAnswer(1));
    ASSERT_TRUE(sim->incomingCall("0302222", 129));
    EXPECT_EQ(Calls(), (Lines{"1 0 0 0 +4930111 145", "2 1 5 0 0302222 129"}));
    EXPECT_EQ(conn.ChangeCallLine(2, 0), 0) << "hold the active call, take the waiting one";
    EXPECT_EQ(Calls(), (Lines{"1 0 1 0 +4930111 145", "2 1 0 0 0302222 129"}));
    EXPECT_EQ(conn.ChangeCallLine(3, 0), 0) << "join";
    EXPECT_EQ(Calls(), (Lines{"1 0 0 1 +4930111 145", "2 1 0 1 0302222 129"}));
    // Two steps in one line: private talk with call 1, then swap.
    EXPECT_EQ(conn.ChangeCallLine(0x0202, 0x0001), 0);
    // Each byte holds one step, lowest first: operation 2 with call 1 gives "21", then operation 2
    // with call 0 gives a plain "2". The first makes call 1 active and holds call 2, the second
    // swaps them, so call 1 ends up held.
    EXPECT_EQ(sim->commandLog().back(), "AT+CHLD=21;+CHLD=2");
    EXPECT_EQ(Calls(), (Lines{"1 0 1 0 +4930111 145", "2 1 0 0 0302222 129"}));
    // Operation 1 with call 2 releases that call alone; the held call 1 stays held and isn't
    // resumed.
    EXPECT_EQ(conn.ChangeCallLine(1, 2), 0) << "release call 2";
    EXPECT_EQ(Calls(), Lines{"1 0 1 0 +4930111 145"});
    EXPECT_EQ(conn.ChangeCallLine(1, 7), 3) << "no call 7";
    EXPECT_EQ(conn.TerminateCall(), 0);
    EXPECT_EQ(Calls(), Lines{});
}

TEST_F(CallE2e, AnswerAndDeflectIncomingCalls) {
    ASSERT_TRUE(sim->incomingCall("0303333", 129));
    // With no other call present the new one is in state 4, incoming, and not 5, waiting.
    EXPECT_EQ(Calls(), Lines{"1 1 4 0 0303333 129"});
    EXPECT_EQ(conn.AnswerMTCall(), 0);
    EXPECT_EQ(Calls(), Lines{"1 1 0 0 0303333 129"});
    EXPECT_EQ(conn.TerminateCall(), 0);

    ASSERT_TRUE(sim->incomingCall("0304444", 129));
    // A type of -1 leaves the type out of the command.
    EXPECT_EQ(conn.DeflectCall(QStringLiteral("0309999"), -1), 0);
    EXPECT_EQ(sim->commandLog().back(), "AT+CTFR=\"0309999\"");
    EXPECT_EQ(Calls(), Lines{});
    EXPECT_EQ(conn.DeflectCall(QStringLiteral("0309999"), 129), 3) << "nothing is ringing";
}

TEST_F(CallE2e, CancelledDialLeavesNoCallBehind) {
    // The dial gets no answer, so MakeMOCall blocks and needs a thread of its own. The test waits
    // until the command has arrived, so that the cancel meets a dial under way.
    sim->withholdNext("ATD");
    auto dial = std::async(std::launch::async, [&] { return conn.MakeMOCall(QStringLiteral("0305555")); });
    ASSERT_TRUE(sim->waitForCommand("ATD0305555;", 10000));
    // Cancel is repeated on each poll until the dial returns. Should an assertion end the test
    // early, the future's destructor still waits for the dial thread.
    ASSERT_TRUE(WaitFor([&] {
        conn.Cancel();
        return dial.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
    }));
    EXPECT_EQ(dial.get(), RESULT_CANCELLED);
    // The hang-up may arrive after the dial has returned, so it is awaited before the call list is
    // read.
    ASSERT_TRUE(sim->waitForCommand("ATH", 10000));
    EXPECT_TRUE(sim->withState([](modemsim::ModemState& st) { return st.calls.empty(); }));
}

TEST_F(CallE2e, AudioVoicePathAndDebugSettings) {
    struct Row {
        const char* name;
        int (Connection::*get)(int&);
        int (Connection::*set)(int);
        int value;
    };
    const Row rows[] = {
        {"mute", &Connection::GetMute, &Connection::SetMute, 1},
        {"vibrate", &Connection::GetVibrate, &Connection::SetVibrate, 1},
        {"ringer", &Connection::GetRingerLevel, &Connection::SetRingerLevel, 5},
        {"speaker", &Connection::GetSpeakerLevel, &Connection::SetSpeakerLevel, 2},
    };
    // Writing before reading means the value must have made the trip through the simulator and
    // back.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ((conn.*r.set)(r.value), 0);
        int read = -1;
        EXPECT_EQ((conn.*r.get)(read), 0);
        EXPECT_EQ(read, r.value);
    }
    EXPECT_EQ(conn.SetVoiceRoute(2), 0);
    EXPECT_EQ(conn.ControlVoiceRecord(1), 0);
    EXPECT_EQ(conn.SetDebugPort(1), 0);
    EXPECT_EQ(conn.SetLoggingMode(1), 0);
    // These settings are checked in the simulator's state instead of through a getter. In the
    // debug map, switch 1 follows SetDebugPort, while switch 2 holds 0 because logging was turned
    // on.
    const auto audio = sim->withState([](modemsim::ModemState& st) { return st.audio; });
    EXPECT_EQ(audio.voiceRoute, 2);
    EXPECT_EQ(audio.voiceRecord, 1);
    EXPECT_EQ(audio.debug, (std::map<int, int>{{1, 1}, {2, 0}}));
}

}  // namespace
