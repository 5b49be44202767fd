#include "pages/call/lcd_window_core.h"

#include "pages/call/call_history.h"
#include "pages/call/tests/call_fixtures.h"
#include "pages/call/tests/recording_screen.h"
#include "pages/call/tests/scripted_panel_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using call_test::CallListReport;
using call_test::MakeCall;
using call_test::MakeList;
using call_test::Reply;
using call_test::RecordingScreen;
using call_test::ScriptedPanelAgent;
using Log = std::vector<std::string>;

class LcdWindowTest : public ::testing::Test {
protected:
    // Types text into the input box, the final "#" included, then OK.
    void Type(const char* text) { panel.OnSubPanelInput(6, QString::fromLatin1(text)); }
    void Confirm(const char* text) { panel.OnSubPanelInput(3, QString::fromLatin1(text)); }
    bool Shown(const std::string& line) const {
        return std::find(screen.log.begin(), screen.log.end(), line) != screen.log.end();
    }

    ScriptedPanelAgent agent;
    RecordingScreen screen;
    LcdWindowCore panel{&agent, screen};
};

TEST_F(LcdWindowTest, PasswordCodesTypedWithTheirHash) {
    struct Row {
        const char* text;
        bool simLock;
        const char* request;  // "" when nothing is sent
        const char* notice;
    } rows[] = {
        {"**04*1234*5678*5678#", true, "cpwd 0,1234,5678", "progress Please wait..."},
        {"**04*1234*5678*5678#", false, "", "notice3 SIM lock must be enabled."},
        {"**042*1234*5678*5678#", false, "cpwd 1,1234,5678", "progress Please wait..."},
        {"**05*1234567*1111*1111#", true, "", "notice3 Invalid password"},
        {"**05*12345678*1111*2222#", true, "", "notice3 Passwords do not match!"},
        {"**052*12345678*1111*1111#", true, "puk 1,12345678,1111", "progress Please wait..."},
        {"**04*123*5678*5678#", true, "", "notice3 Invalid password"},
    };
    for (const Row& r : rows) {
        agent.sent.clear();
        screen.log.clear();
        screen.simLock = r.simLock;
        Type(r.text);
        EXPECT_EQ(agent.Last().what, r.request) << r.text;
        EXPECT_TRUE(Shown(r.notice)) << r.text;
        EXPECT_TRUE(Shown("hide input")) << r.text;
    }
}

TEST_F(LcdWindowTest, ServiceCodesConfirmedWithOk) {
    struct Row {
        const char* text;
        const char* request;
        const char* notice;
    } rows[] = {
        {"*#31#", "clir?", "progress Please wait..."},
        {"*43*11#", "ccwa 1,11", "progress Please wait..."},
        {"*33*4711#", "clck 2,1,4711,0", "progress Please wait..."},
        {"*33*12345#", "", "notice3 Invalid password"},
        {"*#331*4711#", "clck? 3,0,4711", "progress Please wait..."},  // the typed password
        {"*#35#", "clck? 5,0,", "progress Please wait..."},
        {"*#35*99#", "", "notice3 Invalid password"},
        {"**61*555**25#", "ccfc 2,3,555,0,25", "progress Please wait..."},
        {"**03*330*1111*2222*2222#", "cpwd 7,1111,2222", "progress Please wait..."},
        {"**03*330*1111*22222*22222#", "", "notice3 Invalid password"},
        {"*21*12a#", "", "notice3 Invalid dialling string"},
    };
    for (const Row& r : rows) {
        agent.sent.clear();
        screen.log.clear();
        Type(r.text);  // nothing happens at the hash for these
        EXPECT_TRUE(agent.sent.empty()) << r.text;
        Confirm(r.text);
        EXPECT_EQ(agent.Last().what, r.request) << r.text;
        EXPECT_TRUE(Shown(r.notice)) << r.text;
    }
    // A refused request says so instead of waiting.
    agent.refuse[kReqClir] = 1024;
    screen.log.clear();
    Confirm("*#31#");
    EXPECT_EQ(screen.log, (Log{"hide input", "notice3 Unsuccessful"}));
}

TEST_F(LcdWindowTest, ServiceCodesWaitForAnIdleUssdSession) {
    Confirm("*100#");
    EXPECT_EQ(agent.Last().what, "cusd 1,*100#");
    agent.sent.clear();
    screen.log.clear();
    Confirm("*#31#");
    EXPECT_TRUE(agent.sent.empty());
    EXPECT_TRUE(Shown("notice3 Not allowed now!"));
}

TEST_F(LcdWindowTest, ImeiStartsAtTheHash) {
    Type("*#06#");
    EXPECT_EQ(agent.Last().what, "imei");
    PanelReply r = Reply(kReqImei, 0, 0);
    r.text = QStringLiteral("356938035643809");
    panel.OnSsReply(r);
    EXPECT_TRUE(Shown("notice1 IMEI: 356938035643809"));
}

TEST_F(LcdWindowTest, SpeedDialOnlyWithoutCalls) {
    Type("5#");
    EXPECT_EQ(screen.log, (Log{"set input 5550005"}));
    screen.log.clear();
    Type("7#");
    EXPECT_EQ(screen.log, (Log{"notice3 Contact not found!", "hide input"}));
    // In a call the hash does nothing and OK is no dial string.
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active)})));
    screen.log.clear();
    Type("5#");
    EXPECT_TRUE(screen.log.empty());
    Confirm("5#");
    EXPECT_TRUE(Shown("notice3 Invalid dialling string"));
}

TEST_F(LcdWindowTest, PinBoxEmergencyNumberIsDialled) {
    agent.state = SYS_PINREQ;
    panel.OnSubPanelInput(1, QStringLiteral("112"), QString());
    EXPECT_EQ(agent.Last().what, "dial 112");
    EXPECT_EQ(agent.Last().id, kReqEmergencyDial);
    panel.OnSubPanelInput(1, QStringLiteral("1234"), QString());
    EXPECT_EQ(agent.Last().what, "pin 1234,");
    EXPECT_TRUE(Shown("pin off"));
}

TEST_F(LcdWindowTest, PukRequiredAfterAWrongPin) {
    PanelReply r = Reply(kReqPin, 12, 0);
    r.pair.first = SYS_PUKREQ;
    r.pair.second = 10;
    panel.OnReply(r);
    EXPECT_EQ(screen.log, (Log{"notice3 Password wrong!", "puk box 10"}));
}

TEST_F(LcdWindowTest, DialNumberLooksTheNameUpWithAndWithoutTheTail) {
    screen.contacts["555"] = "Ann";
    EXPECT_EQ(panel.DialNumber(QStringLiteral("555p12"), kFindNameMarker), 0);
    EXPECT_EQ(screen.lookups, (std::vector<std::string>{"555p12", "555"}));
    EXPECT_EQ(agent.Last().what, "dial 555");
    EXPECT_TRUE(Shown("calling Ann"));
    // Busy with an outgoing call now: not allowed.
    EXPECT_EQ(panel.DialNumber(QStringLiteral("666"), QString()), kResultNotAllowed);
    EXPECT_TRUE(Shown("notice3 Not allowed now!"));
    // Not a plain number, or too long.
    EXPECT_EQ(panel.DialNumber(QStringLiteral("*100#"), QString()), kResultNotAllowed);
    EXPECT_EQ(panel.DialNumber(QString(41, u'5'), QString()), kResultNotAllowed);
    EXPECT_TRUE(Shown("notice3 Invalid dialling string"));
}

// A number another page hands over (a contact, a message) is dialled as the
// modem takes it: the spaces, brackets and dashes people write go. Text that
// is no number is refused with a message before anything is dialled, shown
// as calling or filed.
TEST(LcdWindowDial, NumbersFromOtherPages) {
    const struct {
        const char* given;
        const char* dialled;  // nullptr: refused
        const char* tail = "";
    } cases[] = {
        {"+49 30 1234567", "+49301234567"},
        {"(030) 123-456", "030123456"},
        {"+49 (0)30 123 45-67", "+490301234567"},
        {"\t0301234\u00a0567 ", "0301234567"},
        {"030 1234 p 12", "0301234", "p12"},
        {"5551234", "5551234"},
        {"*31#030 1234", "*31#0301234"},
        {"Anna", nullptr},
        {"Bad", nullptr},
        {"Anna 030 1234", nullptr},
        {"555 ext 12", nullptr},
        {"1st floor", nullptr},
        {"030/1234", nullptr},
        {"555p1x", nullptr},
        {"( - )", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        ScriptedPanelAgent agent;
        RecordingScreen screen;
        LcdWindowCore panel{&agent, screen};
        const int r = panel.DialNumber(QString::fromUtf8(c.given), kFindNameMarker);
        const bool calling = std::any_of(screen.log.begin(), screen.log.end(),
                                         [](const std::string& l) { return l.rfind("calling", 0) == 0; });
        const bool filed = std::any_of(screen.log.begin(), screen.log.end(),
                                       [](const std::string& l) { return l.rfind("history", 0) == 0; });
        if (c.dialled != nullptr) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(agent.Last().what, std::string("dial ") + c.dialled);
            EXPECT_EQ(panel.Parser().GetString(1).toStdString(), c.tail);
            EXPECT_TRUE(calling);
        } else {
            EXPECT_EQ(r, kResultNotAllowed);
            EXPECT_TRUE(agent.sent.empty()) << agent.Last().what;
            EXPECT_NE(std::find(screen.log.begin(), screen.log.end(), "notice3 Invalid dialling string"),
                      screen.log.end());
            EXPECT_FALSE(calling);
        }
        EXPECT_FALSE(filed);
    }
}

TEST_F(LcdWindowTest, EveryDialParsesItsOwnText) {
    // Dials from two pages in a row (the phonebook, then the history): the
    // second dials its own text, never the first one's tail or code.
    struct Row {
        const char* first;
        const char* second;
        const char* sent;
    } rows[] = {
        {"555p12", "555", "dial 555"},
        {"555w12", "555", "dial 555"},
        {"*31#4711", "4711", "dial 4711"},
        {"#31#4711", "4711", "dial 4711"},
        {"4711", "4711p9", "dial 4711"},
    };
    for (const Row& r : rows) {
        ScriptedPanelAgent a;
        RecordingScreen s;
        LcdWindowCore p{&a, s};
        ASSERT_EQ(p.DialNumber(QString::fromLatin1(r.first), kFindNameMarker), 0) << r.first;
        p.OnReply(Reply(kReqDial, 1, a.Last().cookie));  // the first call fails
        ASSERT_EQ(p.DialNumber(QString::fromLatin1(r.second), kFindNameMarker), 0) << r.second;
        EXPECT_EQ(a.Last().what, r.sent) << r.first << " then " << r.second;
        p.OnReply(Reply(kReqDial, 0, a.Last().cookie, MakeList({MakeCall(1, CCall::Dialing, "555")})));
        s.log.clear();
        p.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active, "555")})));
        const bool tail = QString::fromLatin1(r.second).contains(u'p');
        const bool dtmf = std::any_of(s.log.begin(), s.log.end(),
                                      [](const std::string& l) { return l.rfind("progress Sending DTMF", 0) == 0; });
        EXPECT_EQ(dtmf, tail) << r.first << " then " << r.second;
    }
}

TEST_F(LcdWindowTest, HangUpRightAfterUnHoldEndsTheCall) {
    // The call is held; the user takes it back and clicks End before the
    // modem answered the un-hold: the panel still sees a held call. The end
    // waits for the answer and releases the call that is active then.
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Held, "555")})));
    ASSERT_EQ(panel.Switch(), 0);
    const auto unhold = agent.Last().cookie;
    const size_t before = agent.sent.size();
    panel.EndFromCallsView();
    EXPECT_EQ(agent.sent.size(), before) << "nothing goes out on the stale list";
    panel.OnReply(Reply(kReqSwitch, 0, unhold, MakeList({MakeCall(1, CCall::Active, "555")})));
    ASSERT_EQ(agent.sent.size(), before + 1);
    EXPECT_EQ(agent.Last().id, kReqRelease);
    // With nothing out, End acts at once: held calls alone are released.
    panel.OnReply(Reply(kReqRelease, 0, agent.Last().cookie, MakeList({MakeCall(2, CCall::Held, "666")})));
    panel.EndFromCallsView();
    EXPECT_EQ(agent.Last().id, kReqReleaseHeld);
}

TEST_F(LcdWindowTest, RefusedTypedDeflectShowsOneNotice) {
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Incoming, "777", 0, 1)})));
    agent.refuse[kReqDeflect] = 1024;
    screen.log.clear();
    Confirm("4*555");
    EXPECT_EQ(agent.Last().what, "deflect 555");
    const auto notices = std::count_if(screen.log.begin(), screen.log.end(),
                                       [](const std::string& l) { return l.rfind("notice", 0) == 0; });
    EXPECT_EQ(notices, 1) << ::testing::PrintToString(screen.log);
    EXPECT_TRUE(Shown("notice3 Deflect: Unsuccessful"));
}

TEST_F(LcdWindowTest, DtmfSequenceAfterTheDialledCallConnects) {
    panel.DialNumber(QStringLiteral("12345p678w9"), QString());
    panel.OnReply(Reply(kReqDial, 0, agent.Last().cookie, MakeList({MakeCall(1, CCall::Dialing, "12345")})));
    screen.log.clear();
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active, "12345")})));
    EXPECT_TRUE(Shown("progress Sending DTMF: <678w9>..."));
    panel.OnDtmfPauseElapsed();
    EXPECT_EQ(agent.Last().what, "dtmf 678");
    panel.OnReply(Reply(kReqDtmf, 0, 0));
    EXPECT_TRUE(Shown("ask Send DTMF: <9>?"));
    panel.OnDtmfConfirm(true);
    EXPECT_EQ(agent.Last().what, "dtmf 9");
    // Single keys: DTMF characters only.
    EXPECT_EQ(panel.SendDtmfKey(u'#'), 0);
    EXPECT_EQ(panel.SendDtmfKey(u'p'), kResultNothingToDo);
}

TEST_F(LcdWindowTest, WaitingCallRingsWhenTheActiveCallEnds) {
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Waiting, "222", 0, 1)})));
    EXPECT_TRUE(Shown("alert 1"));
    EXPECT_TRUE(Shown("calls view top"));
    screen.log.clear();
    panel.OnReport(CallListReport(MakeList({MakeCall(2, CCall::Incoming, "222", 0, 1)})));
    EXPECT_TRUE(Shown("alert 0"));
    EXPECT_TRUE(Shown("incoming 222"));
}

TEST_F(LcdWindowTest, RejectedCallIsRecordedAsMissed) {
    screen.contacts["777"] = "Bob";
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Incoming, "777", 0, 1)})));
    EXPECT_TRUE(Shown("incoming Bob"));
    panel.RejectCall();
    EXPECT_EQ(agent.Last().what, "chld 0/0");
    screen.log.clear();
    panel.OnReply(Reply(kReqRejectWaiting, 0, 0));
    EXPECT_EQ(screen.log, (Log{"ended n1 512", "history MC 777 512"}));
}

TEST_F(LcdWindowTest, UssdDisplay) {
    panel.UssdSend(QStringLiteral("*100#"));
    EXPECT_TRUE(Shown("progress Requesting <*100#>..."));
    PanelReport cusd;
    cusd.id = URC_CUSD;
    cusd.ussd.first = 0;
    cusd.ussd.text = QStringLiteral("Balance 5");
    panel.OnReport(cusd);
    EXPECT_TRUE(Shown("ussd Balance 5"));
    EXPECT_FALSE(Shown("notice1 USSD disconnected."));
    // A drop of the network while idle changes nothing; during a session it
    // tells the user.
    PanelReport drop;
    drop.id = URC_SYSSTATE;
    drop.state.first = SYS_NETSEARCH;
    panel.OnReport(drop);
    EXPECT_FALSE(Shown("notice1 USSD disconnected."));
    panel.UssdSend(QStringLiteral("*100#"));
    panel.OnReport(drop);
    EXPECT_TRUE(Shown("notice1 USSD disconnected."));
}

TEST_F(LcdWindowTest, UnansweredUssdRequestTimesOutOrIsCancelled) {
    // The network never answers: the wait's time limit runs while the panel
    // waits, and its end (the test plays the clock) or End on the progress
    // popup leaves the panel idle with a message and usable again.
    struct Row {
        const char* name;
        bool timeout;  // else End on the popup
        const char* sent;
        const char* notice;
    } rows[] = {
        {"time limit", true, "cusd 2,", "notice3 USSD time out."},
        {"End", false, "cusd 2,", "notice1 USSD disconnected."},
    };
    for (const Row& r : rows) {
        ScriptedPanelAgent a;
        RecordingScreen s;
        LcdWindowCore p{&a, s};
        ASSERT_EQ(p.UssdSend(QStringLiteral("*100#")), 0);
        p.OnReply(Reply(kReqUssd, 0, 0));  // the modem took the request
        ASSERT_EQ(p.UssdState(), kUssdWaitNetwork) << r.name;
        ASSERT_TRUE(s.ussdTimer) << r.name;
        // Service codes are refused while the session waits.
        p.OnSubPanelInput(3, QStringLiteral("*#31#"));
        EXPECT_EQ(s.log.back(), "notice3 Not allowed now!") << r.name;
        if (r.timeout) {
            p.OnUssdTimeout();
        } else {
            p.OnProgressCancelled();
            EXPECT_EQ(p.UssdState(), kUssdCancelling) << r.name;
            EXPECT_TRUE(s.ussdTimer) << r.name;  // the cancel's reply has its limit too
            p.OnReply(Reply(kReqUssd, 0, 0));
        }
        EXPECT_EQ(a.Last().what, r.sent) << r.name;
        EXPECT_EQ(p.UssdState(), kUssdIdle) << r.name;
        EXPECT_FALSE(s.ussdTimer) << r.name;
        EXPECT_EQ(s.log.back(), r.notice) << r.name;
        // Usable again: the next service code goes out.
        p.OnSubPanelInput(3, QStringLiteral("*#31#"));
        EXPECT_EQ(a.Last().what, "clir?") << r.name;
    }
    // A cancel whose reply never comes ends at the time limit as well.
    panel.UssdSend(QStringLiteral("*100#"));
    panel.OnProgressCancelled();
    ASSERT_EQ(panel.UssdState(), kUssdCancelling);
    panel.OnUssdTimeout();
    EXPECT_EQ(panel.UssdState(), kUssdIdle);
    EXPECT_EQ(screen.log.back(), "notice3 USSD time out.");
    // The answer of the network comes late: it is shown, the panel stays idle.
    PanelReport cusd;
    cusd.id = URC_CUSD;
    cusd.ussd.first = 0;
    cusd.ussd.text = QStringLiteral("Balance 5");
    panel.OnReport(cusd);
    EXPECT_EQ(panel.UssdState(), kUssdIdle);
    EXPECT_FALSE(screen.ussdTimer);
}

// Below a ready SIM the screen keeps its lines, but the Main page still hears
// the network state; from then on the state goes through the screen.
TEST_F(LcdWindowTest, NetworkStateReachesTheMainPageWhateverTheScreenShows) {
    PanelReport report;
    report.id = URC_SYSSTATE;
    report.state.first = SYS_NETSEARCH;
    panel.OnReport(report);
    EXPECT_TRUE(screen.states.empty()) << "the screen's lines wait for the SIM";
    EXPECT_EQ(screen.mainStates, std::vector<int>{SYS_NETSEARCH});

    report.state.first = SYS_NOSIM;
    panel.OnReport(report);
    screen.states.clear();
    screen.mainStates.clear();
    report.state.first = SYS_NETSEARCH;
    panel.OnReport(report);
    EXPECT_EQ(screen.states, std::vector<int>{SYS_NETSEARCH});
    EXPECT_TRUE(screen.mainStates.empty()) << "told once, through the screen's state";
}

TEST_F(LcdWindowTest, ServiceReplyTexts) {
    panel.SetBarring(3, 1, QStringLiteral("1234"), 0);
    panel.OnSsReply(Reply(kReqBarringSet, 0, agent.Last().cookie));
    panel.SetBarring(3, 1, QStringLiteral("9999"), 0);
    panel.OnSsReply(Reply(kReqBarringSet, 16, agent.Last().cookie));
    panel.SetForwarding(2, 3, QStringLiteral("555"), 0, 25);
    panel.OnSsReply(Reply(kReqForwardSet, 0, agent.Last().cookie));
    PanelReply clir = Reply(kReqClir, 0, 0);
    clir.value = 1 << 16;
    panel.OnSsReply(clir);
    panel.OnSsReply(Reply(kReqChangePassword, 0, kPwdPin2));
    EXPECT_EQ(screen.log, (Log{"notice2 BOIC: Activated", "notice3 Password wrong!",
                               "notice2 Call forwarding on no reply: Activated, to [555], 25 sec.",
                               "notice1 CLIR: provisioned in permanent mode", "notice1 PIN2 changed."}));
}

}  // namespace

namespace {

// The call list page's commands send their requests on the selected calls
// and show a refusal in the screen.
TEST_F(LcdWindowTest, CallListCommands) {
    const CCallList activeHeld = MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Held, "222")});
    const CCallList activeWaiting =
        MakeList({MakeCall(1, CCall::Active), MakeCall(2, CCall::Waiting, "222", 0, 1)});
    const CCallList ringing = MakeList({MakeCall(1, CCall::Incoming, "777", 0, 1)});
    const CCallList conference =
        MakeList({MakeCall(1, CCall::Active, "111", 1), MakeCall(2, CCall::Active, "222", 1)});
    struct Row {
        const CCallList* calls;
        int command;
        std::vector<int> selected;
        int refuseRelease;  // result of the release requests
        Log requests;
        const char* shown;  // "" for nothing in particular
    } rows[] = {
        {&activeHeld, 34584, {}, 0, {"chld 2/0"}, ""},
        {&activeHeld, 34585, {}, 0, {"chld 2/0"}, ""},
        {&activeHeld, 34587, {}, 0, {"chld 3/0"}, ""},
        {&activeHeld, 34592, {}, 0, {"chld 4/0"}, ""},
        {&activeHeld, 34595, {}, 0, {"chld 0/0"}, ""},
        {&activeHeld, 34594, {}, 0, {"chld 1/0"}, ""},
        {&activeWaiting, 34586, {}, 0, {"chld 2/0"}, ""},  // holds the active call, accepts the other
        {&ringing, 34586, {}, 0, {"answer"}, ""},
        {&activeWaiting, 34589, {}, 0, {"chld 1/0"}, ""},
        {&activeWaiting, 34590, {}, 0, {"chld 0/0"}, ""},
        {&activeWaiting, 34591, {}, 0, {}, "input 1"},
        {&conference, 34588, {1, 2}, 0, {"chld 2/2"}, ""},
        {&conference, 34593, {1, 2}, 0, {"chld 1/1", "chld 1/2"}, ""},
        {&conference, 34593, {1, 2}, 1024, {"chld 1/1"}, "notice3 Not allowed now!"},  // stops at the refusal
        {&activeHeld, 34593, {}, 0, {"chld 1/0"}, ""},
    };
    for (const Row& r : rows) {
        ScriptedPanelAgent a;
        RecordingScreen s;
        LcdWindowCore p{&a, s};
        p.OnReport(CallListReport(*r.calls));
        a.sent.clear();
        s.log.clear();
        if (r.refuseRelease != 0) {
            a.refuse[kReqRelease] = r.refuseRelease;
        }
        p.RunCallCommand(r.command, r.selected);
        EXPECT_EQ(a.Whats(), r.requests) << r.command;
        if (*r.shown != '\0') {
            EXPECT_NE(std::find(s.log.begin(), s.log.end(), r.shown), s.log.end()) << r.command;
        }
    }
}

// The duration tick runs while a call is connected and refreshes what the
// screen shows.
TEST_F(LcdWindowTest, DurationTickFollowsConnectedCalls) {
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Dialing)})));
    EXPECT_FALSE(Shown("duration timer on"));
    panel.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active)})));
    EXPECT_TRUE(Shown("duration timer on"));
    panel.OnDurationTick();
    panel.OnDurationTick();
    EXPECT_EQ(screen.durationRefreshes, 2);
    auto pos = panel.Calls().GetFirstPos();
    EXPECT_EQ(panel.Calls().GetNext(pos)->m_nDuration, 2);
    panel.OnReport(CallListReport(CCallList{}));
    EXPECT_TRUE(Shown("duration timer off"));
}

}  // namespace

namespace {

PanelReply NamedReply(int id, PanelAgent::Cookie cookie, const char* text) {
    PanelReply r = Reply(id, 0, cookie);
    r.text = QString::fromLatin1(text);
    return r;
}

// A network code the operator list does not name: the modem's long name
// replaces it, but only the name of the last ask, only a name, and only
// while the network is there.
TEST_F(LcdWindowTest, AnUnlistedCodeShowsTheNameTheModemGivesForIt) {
    PanelReport registered;
    registered.id = URC_SYSSTATE;
    registered.state.first = SYS_PINREADY;
    panel.OnReport(registered);
    registered.state.first = SYS_NETHOME;
    auto showCode = [&](const char* code) {
        panel.OnReport(registered);
        EXPECT_EQ(agent.Last().what, "cops");
        panel.OnReply(NamedReply(kReqOperator, agent.Last().cookie, code));
        EXPECT_EQ(agent.Last().what, "cops name") << code;
        return agent.Last().cookie;
    };
    const PanelAgent::Cookie first = showCode("00101");
    const PanelAgent::Cookie second = showCode("00102");
    screen.log.clear();
    panel.OnReply(NamedReply(kReqOperatorName, first, "Earlier Network"));
    panel.OnReply(NamedReply(kReqOperatorName, second, "00102"));
    panel.OnReply(NamedReply(kReqOperatorName, second, " "));
    EXPECT_EQ(screen.log, Log{}) << "an earlier ask's name, or no name";
    panel.OnReply(NamedReply(kReqOperatorName, second, "Test Network 2"));
    EXPECT_EQ(screen.log, Log{"operator Test Network 2"});

    const PanelAgent::Cookie third = showCode("00101");
    PanelReport searching = registered;
    searching.state.first = SYS_NETSEARCH;
    panel.OnReport(searching);
    screen.log.clear();
    panel.OnReply(NamedReply(kReqOperatorName, third, "Test Network"));
    EXPECT_EQ(screen.log, Log{}) << "the network went before the name came";
}

}  // namespace
