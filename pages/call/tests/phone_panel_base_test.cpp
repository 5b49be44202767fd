/*
 * Checks the call logic of PhonePanelBase without a modem, widgets or an event loop. A test calls
 * a request method on the panel, looks at what the scripted agent recorded, then hands the panel
 * replies and reports itself, so it decides the order in which they arrive. The panel's
 * notifications become text lines in one log, and comparing the whole log also proves that nothing
 * else was notified and in which order. Where a reply has to be matched to its request, the test
 * passes back the cookie the agent recorded for it.
 */
#include "pages/call/phone_panel_base.h"

#include "pages/call/tests/call_fixtures.h"
#include "pages/call/tests/scripted_panel_agent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using call_test::CallListReport;
using call_test::MakeCall;
using call_test::MakeList;
using call_test::Reply;
using call_test::ScriptedPanelAgent;
using Log = std::vector<std::string>;

// Records every notification as a line.
class RecordingPanel : public PhonePanelBase {
public:
    explicit RecordingPanel(PanelAgent* a) : PhonePanelBase(a) {}
    Log log;
    QString giveAlpha;

protected:
    // The name is written into the call the base passes in, not into a copy, so it must still be
    // there when the test later reads the call from Calls().
    void OnIncomingCall(CCall* c) override {
        log.push_back("incoming " + c->m_strNumber.toStdString());
        c->m_strAlpha = giveAlpha;
    }
    void OnOutgoingCall(CCall* c) override { log.push_back("outgoing " + c->m_strNumber.toStdString()); }
    void OnCallEnded(CCall* c, int cause, const QString& text) override {
        log.push_back("ended " + c->m_strNumber.toStdString() + " " + std::to_string(cause) + " " +
                      text.toStdString());
    }
    // An empty name or missing DTMF still leaves its separator, so a failed dial logs "dial -1 #0"
    // followed by two spaces. The expected strings depend on those trailing spaces.
    void OnDialResult(CCall* c, int result, int) override {
        log.push_back("dial " + std::to_string(result) + " #" + std::to_string(c->m_nIndex) + " " +
                      c->m_strAlpha.toStdString() + " " + c->m_pDtmf.value_or(QString()).toStdString());
    }
    // The base handler runs first, so whatever it logs through the other overrides comes before
    // the "answer" line. The call is dereferenced without a check, so the base has to pass one
    // even when nothing was ringing.
    void OnAnswerResult(CCall* c, int code) override {
        PhonePanelBase::OnAnswerResult(c, code);
        log.push_back("answer " + std::to_string(code) + " #" + std::to_string(c->m_nIndex));
    }
    // As with the answer, the base goes first. The count is that of the calls released, not of
    // those still listed.
    void OnReleaseResult(const CCallList& released, int code) override {
        PhonePanelBase::OnReleaseResult(released, code);
        log.push_back("release " + std::to_string(code) + " n" + std::to_string(released.Count()));
    }
    void OnBusyChanged(bool busy) override { log.push_back(busy ? "busy" : "idle"); }
    void OnOperator(int state, const QString& name) override {
        log.push_back("operator " + std::to_string(state) + " " + name.toStdString());
    }
    void OnPinState(int code, int state, int remaining) override {
        log.push_back("pin " + std::to_string(code) + " " + std::to_string(state) + " " + std::to_string(remaining));
    }
    void OnBarringSetResult(int code, int f, int mode, int cls) override {
        log.push_back("barring " + std::to_string(code) + " " + std::to_string(f) + " " + std::to_string(mode) + " " +
                      std::to_string(cls));
    }
    void OnCallWaitingSetResult(int code, int mode, int cls) override {
        log.push_back("waiting " + std::to_string(code) + " " + std::to_string(mode) + " " + std::to_string(cls));
    }
    void OnForwardSetResult(int code, const ForwardSetting& s) override {
        log.push_back("forward " + std::to_string(code) + " " + s.number.toStdString() + " " +
                      std::to_string(s.seconds));
    }
    // No clock runs in these tests; the two timer lines only show when the base asks for one to
    // start or stop.
    void StartDurationTimer() override { log.push_back("timer on"); }
    void StopDurationTimer() override { log.push_back("timer off"); }
};

// The second value is the number of PIN attempts left in a SYS_PINREQ report; the other states
// used here leave it at 0.
PanelReport StateReport(int state, int second = 0) {
    PanelReport r;
    r.id = URC_SYSSTATE;
    r.state.first = static_cast<uint16_t>(state);
    r.state.second = static_cast<uint16_t>(second);
    return r;
}

class PhonePanelTest : public ::testing::Test {
protected:
    ScriptedPanelAgent agent;
    // Declared after the agent because it keeps a pointer to it: members are built in this order
    // and destroyed in reverse.
    RecordingPanel panel{&agent};
};

// The dial string is split at the "p": "*31#555" goes to the modem and "p12" stays behind as DTMF.
// The modem then lists the call as plain "555", without the prefix, and the name and the DTMF must
// still end up on that call.
TEST_F(PhonePanelTest, DialTakesNameAndDtmfIntoTheListedCall) {
    ASSERT_EQ(panel.ParseDialString(QStringLiteral("*31#555p12")), kDialNumber);
    ASSERT_EQ(panel.Dial(QStringLiteral("Ann")), 0);
    const auto dial = agent.Last();
    EXPECT_EQ(dial.id, kReqDial);
    EXPECT_EQ(dial.what, "dial *31#555");
    EXPECT_TRUE(panel.Calls().IsOutgoing(0));  // seen as dialing before any reply
    panel.OnReply(Reply(kReqDial, 0, dial.cookie, MakeList({MakeCall(1, CCall::Dialing, "555")})));
    EXPECT_EQ(panel.log, (Log{"outgoing 555", "dial 0 #1 Ann p12"}));
    ASSERT_NE(panel.Calls().Get(1), nullptr);
    EXPECT_EQ(panel.Calls().Get(1)->m_strAlpha, QStringLiteral("Ann"));
}

// The handler sees -1 and not the modem's code 3, together with a call that has index 0 and no
// name.
TEST_F(PhonePanelTest, FailedDialDropsTheDialingMark) {
    panel.ParseDialString(QStringLiteral("555"));
    panel.Dial(QString());
    panel.OnReply(Reply(kReqDial, 3, agent.Last().cookie));
    EXPECT_EQ(panel.log, (Log{"dial -1 #0  "}));
    EXPECT_TRUE(panel.Calls().IsIdle());
    // A refused dial leaves nothing pending.
    agent.refuse[kReqDial] = 1030;
    // A refusal comes back as Dial's own return value, since no reply will follow it.
    EXPECT_EQ(panel.Dial(QString()), 1030);
    EXPECT_TRUE(panel.Calls().IsIdle());
}

// The reply to an emergency dial brings no call list here, so the panel has to create call 1
// itself, already alerting and with the duration timer on.
TEST_F(PhonePanelTest, EmergencyDialBeforeNetworkReadyIsMadeUp) {
    agent.state = SYS_NOSIM;
    panel.ParseDialString(QStringLiteral("112"));
    panel.Dial(QString());
    ASSERT_EQ(agent.Last().id, kReqEmergencyDial);
    panel.OnReply(Reply(kReqEmergencyDial, 0, agent.Last().cookie));
    EXPECT_EQ(panel.log, (Log{"timer on", "dial 0 #1  "}));
    EXPECT_TRUE(panel.Calls().IsAlerting(1));
    // NO CARRIER with only the emergency call listed ends it.
    PanelReport nc;
    nc.id = URC_NOCARRIER;
    panel.OnReport(nc);
    EXPECT_EQ(panel.Calls().Count(), 0);
    // The call leaves the list at once, but its "ended" line waits for the extended error reply,
    // which supplies cause 16 and the text.
    EXPECT_EQ(agent.Last().what, "ceer");
    PanelReply ceer = Reply(kReqExtendedError, 0, agent.Last().cookie);
    ceer.error.cause = 16;
    ceer.error.report = QStringLiteral("Normal");
    panel.OnReply(ceer);
    EXPECT_EQ(panel.log.back(), "ended 112 16 Normal");
}

// The call is already over when the dial's success arrives. The code 0 must then be turned into
// -1, with no call made up and no timer started.
TEST_F(PhonePanelTest, EmergencyDialAfterTheCallDroppedFails) {
    agent.state = SYS_SIMOK;
    panel.ParseDialString(QStringLiteral("112"));
    panel.Dial(QString());
    PanelReport nc;
    nc.id = URC_NOCARRIER;
    panel.OnReport(nc);
    panel.OnReply(Reply(kReqEmergencyDial, 0, agent.Last().cookie));
    EXPECT_EQ(panel.log, (Log{"dial -1 #0  "}));
}

TEST_F(PhonePanelTest, EndedCallsGetTheirCauseOrMinusOneWhenRefused) {
    panel.giveAlpha = QStringLiteral("Bob");
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Incoming, "777", 0, 1)})));
    EXPECT_EQ(panel.Calls().Get(1)->m_strAlpha, QStringLiteral("Bob"));
    // With the cause query refused no reply will ever come, so the end has to be notified straight
    // away, with -1 and an empty text.
    agent.refuse[kReqExtendedError] = 1024;
    panel.OnReport(CallListReport(MakeList({})));
    EXPECT_EQ(panel.log, (Log{"incoming 777", "ended 777 -1 "}));
}

TEST_F(PhonePanelTest, ReleaseBelowNetworkReadyClearsEverything) {
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Held, "2")})));
    panel.log.clear();
    EXPECT_EQ(panel.ReleaseCall(1), 0);
    EXPECT_EQ(agent.Last().what, "chld 1/1");
    // Only the agent's state changes and no state report is sent, so the panel must ask the agent
    // when the reply arrives.
    agent.state = SYS_NETSEARCH;
    // Whatever list the reply carries.
    panel.OnReply(Reply(kReqRelease, 0, 1, MakeList({MakeCall(2, CCall::Held, "2")})));
    // Call 2 goes as well, although the reply still lists it as held; "n2" counts both calls as
    // released.
    EXPECT_EQ(panel.Calls().Count(), 0);
    EXPECT_EQ(panel.log, (Log{"busy", "timer off", "idle", "release 0 n2"}));
}

// The request goes out even with no call listed, and the result handler gets a placeholder call
// with index -1 instead of a null pointer.
TEST_F(PhonePanelTest, AnsweringWithNothingRingingPassesAnEmptyCall) {
    EXPECT_EQ(panel.Answer(), 0);
    panel.OnReply(Reply(kReqAnswer, 4, 0));
    EXPECT_EQ(panel.log, (Log{"busy", "idle", "answer 4 #-1"}));
}

// Two requests are queued and the refused transfer is not counted, so Busy() is 2. Only the steps
// from 0 to 1 and from 1 to 0 are notified, and a reply with an error code counts down like a good
// one.
TEST_F(PhonePanelTest, BusyCountsQueuedRequestsOnly) {
    panel.Swap();
    panel.Join();
    agent.refuse[static_cast<uint16_t>(kReqTransfer)] = 1024;
    EXPECT_EQ(panel.Transfer(), 1024);
    EXPECT_EQ(panel.Busy(), 2);
    panel.OnReply(Reply(kReqSwap, 3, 0));
    panel.OnReply(Reply(kReqJoin, 3, 0));
    EXPECT_EQ(panel.log, (Log{"busy", "idle"}));
    // A disconnection resets the count.
    panel.Swap();
    panel.OnReport(StateReport(SYS_DISC));
    EXPECT_EQ(panel.Busy(), 0);
}

// Each entry is the CHLD code and the call index, so Extract(2) gives "2/2" and actions without a
// call of their own give index 0. No reply is fed in between, so a pending request must not hold
// up the next one.
TEST_F(PhonePanelTest, ChldCodesAndIndexes) {
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Held, "1", 1), MakeCall(2, CCall::Held, "2", 1),
                                            MakeCall(3, CCall::Active, "3")})));
    panel.Join();
    panel.Extract(2);
    panel.ReleaseHeld();
    panel.ReplaceActive();
    panel.RejectWaiting();
    panel.Switch();
    panel.Transfer();
    EXPECT_EQ(agent.Whats(), (Log{"chld 770/0", "chld 2/2", "chld 0/0", "chld 1/0", "chld 0/0", "chld 2/0",
                                  "chld 4/0"}));
}

// The state report sends the first query and each of the first three empty names sends another,
// which makes four. The fourth empty name ends the retries, and only then is the operator
// notified, once and without a name. A new state report starts the query afresh.
TEST_F(PhonePanelTest, OperatorQueryGivesUpAfterTheFourthFailure) {
    panel.OnReport(StateReport(SYS_NETHOME));
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(agent.Last().what, "cops");
        panel.OnReply(Reply(kReqOperator, 0, agent.Last().cookie));  // empty name
    }
    EXPECT_EQ(agent.sent.size(), 4u);
    EXPECT_EQ(panel.log, (Log{"operator 18 "}));
    panel.log.clear();
    panel.OnReport(StateReport(SYS_NETROAMING));
    PanelReply named = Reply(kReqOperator, 0, agent.Last().cookie);
    named.text = QStringLiteral("26201");
    panel.OnReply(named);
    EXPECT_EQ(panel.log, (Log{"operator 21 26201"}));
}

// State and attempts come from the report first (10 and 3), then from the failed reply's pair (10
// and 2). The accepted PIN leaves the pair unset and gives 0 and 0.
TEST_F(PhonePanelTest, PinRepliesAndStates) {
    panel.OnReport(StateReport(SYS_PINREQ, 3));
    PanelReply wrong = Reply(kReqPin, 16, 0);
    wrong.pair.first = SYS_PINREQ;
    wrong.pair.second = 2;
    panel.OnReply(wrong);
    panel.OnReply(Reply(kReqPin, 0, 0));
    EXPECT_EQ(panel.log, (Log{"pin 0 10 3", "pin 16 10 2", "pin 0 0 0"}));
}

// These replies hold just an id, a code and the cookie, so the barring values 3, 1 and 11 have to
// be recovered from the request's side. They also enter through OnSsReply, not OnReply.
TEST_F(PhonePanelTest, SupplementaryServiceCookiesComeBackDecoded) {
    EXPECT_EQ(panel.SetBarring(3, 1, QStringLiteral("4711"), 11), 0);
    EXPECT_EQ(agent.Last().what, "clck 3,1,4711,11");  // the password the user typed
    panel.OnSsReply(Reply(kReqBarringSet, 0, agent.Last().cookie));
    panel.SetCallWaiting(1, 20);
    panel.OnSsReply(Reply(kReqWaitingSet, 0, agent.Last().cookie));
    panel.SetForwarding(2, 3, QStringLiteral("555"), 0, 25);
    EXPECT_EQ(agent.Last().what, "ccfc 2,3,555,0,25");
    panel.OnSsReply(Reply(kReqForwardSet, 0, agent.Last().cookie));
    panel.SetForwarding(0, 0, QStringLiteral("555"), 0, 25);
    EXPECT_EQ(agent.Last().what, "ccfc 0,0,,0,0");  // deactivation carries no number
    // The deactivation gets no reply, so it adds no fourth line.
    EXPECT_EQ(panel.log, (Log{"barring 0 3 1 11", "waiting 0 1 20", "forward 0 555 25"}));
}

// The network's menu may overtake the modem's OK for the request. The late OK must not move the
// session out of waiting for the user.
TEST_F(PhonePanelTest, UssdRepliesAndReportsInEitherOrder) {
    EXPECT_EQ(panel.UssdSend(QStringLiteral("*100#")), 0);
    EXPECT_EQ(agent.Last().what, "cusd 1,*100#");
    PanelReport cusd;
    cusd.id = URC_CUSD;
    cusd.ussd.first = 1;
    cusd.ussd.text = QStringLiteral("1 Balance");
    panel.OnReport(cusd);
    panel.OnReply(Reply(kReqUssd, 0, 0));  // the late OK
    EXPECT_EQ(panel.UssdState(), kUssdWaitUser);
    // A drop below network ready ends the session.
    panel.OnReport(StateReport(SYS_NETSEARCH));
    EXPECT_EQ(panel.UssdState(), kUssdIdle);
    // Failure path: the request's error, then the extended error reply.
    panel.UssdSend(QStringLiteral("*101#"));
    panel.OnReply(Reply(kReqUssd, 100, 0));
    EXPECT_EQ(agent.Last().what, "ceer");
    // The error query has its own id here, unlike the kReqExtendedError used for ended calls, so
    // its reply reaches the USSD session and not a call.
    EXPECT_EQ(agent.Last().id, kReqUssdError);
    panel.OnReport(cusd);  // not the error reply
    EXPECT_EQ(panel.UssdState(), kUssdReadError);
    panel.OnReply(Reply(kReqUssdError, 0, 1));
    EXPECT_EQ(panel.UssdState(), kUssdFailed);
    // Once the error has been read, the panel also sends "cusd 2" with an empty text.
    EXPECT_EQ(agent.Last().what, "cusd 2,");
}

}  // namespace
