// The phone panel's widgets forward the user's keys and buttons to the LCD
// window core through the sub-panel on top of its screen, and show what the
// core reports.

#include "app/page_api.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "modem/agent/agent_types.h"
#include "pages/call/phone_panel.h"
#include "pages/call/sub_panels.h"
#include "pages/call/tests/call_fixtures.h"
#include "pages/call/tests/scripted_panel_agent.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace {

using call_test::CallListReport;
using call_test::MakeCall;
using call_test::MakeList;
using call_test::Reply;

// A USSD request whose answer is a menu waiting for the user's choice.
void ReachUssdMenu(LcdWindowCore& core) {
    core.UssdSend(QStringLiteral("*100#"));
    PanelReport cusd;
    cusd.id = URC_CUSD;
    cusd.ussd.first = 1;  // the network waits for an answer
    cusd.ussd.text = QStringLiteral("1 Balance");
    core.OnReport(cusd);
    core.OnReply(Reply(kReqUssd, 0, 0));
}

class PhonePanelUiTest : public ::testing::Test {
protected:
    // The buttons and keys work once the modem is usable.
    void SetUp() override { panel.UpdateState(SYS_NETHOME); }

    call_test::ScriptedPanelAgent agent;
    PhonePanel panel{&agent, nullptr};
    LcdWindowCore& core = panel.Core();
};

TEST_F(PhonePanelUiTest, TypedNumberIsDialledByTheCallButton) {
    for (QChar k : QStringLiteral("5551234")) {
        panel.PressKey(k);
    }
    EXPECT_TRUE(panel.InputShown());
    EXPECT_EQ(panel.InputText(), QStringLiteral("5551234"));
    ASSERT_TRUE(panel.CallButton()->isEnabled());
    QTest::mouseClick(panel.CallButton(), Qt::LeftButton);
    EXPECT_EQ(agent.Last().what, "dial 5551234");
    EXPECT_FALSE(panel.InputShown());
    EXPECT_TRUE(panel.ViewText().contains(QStringLiteral("Calling")));
}

TEST_F(PhonePanelUiTest, KeyboardKeysReachTheInputBoxAndAnInvalidStringIsRefused) {
    QTest::keyClicks(&panel, QStringLiteral("12a3"));
    EXPECT_EQ(panel.InputText(), QStringLiteral("123"));  // letters are not keypad keys
    panel.SetInputNumber(QStringLiteral("12-3"));
    EXPECT_EQ(panel.InputText(), QStringLiteral("123"));  // pasted characters that are not allowed go
    panel.SetInputNumber(QStringLiteral("*43*99#"));  // an unknown service class
    QTest::keyClick(panel.InputBox(), Qt::Key_Return);
    EXPECT_TRUE(agent.sent.empty());
    EXPECT_EQ(panel.NoticeText(), QStringLiteral("Invalid dialling string"));
}

TEST_F(PhonePanelUiTest, KeysDuringACallGoOutAsDtmf) {
    core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active, "12345")})));
    EXPECT_TRUE(panel.ViewText().contains(QStringLiteral("12345")));
    // Over the calls view a key opens the in-call input box and goes out
    // as DTMF; "p" is typed but not sent.
    panel.PressKey(u'7');
    EXPECT_EQ(agent.Last().what, "dtmf 7");
    panel.PressKey(u'p');
    EXPECT_EQ(agent.Last().what, "dtmf 7");
    EXPECT_TRUE(panel.InputShown());
    EXPECT_EQ(panel.InputMode(), kInputInCall);
    EXPECT_EQ(panel.InputText(), QStringLiteral("7p"));
    // One press of End closes the digit box and releases the active call.
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.InputShown());
    EXPECT_EQ(agent.Last().what, "chld 1/0");
    EXPECT_EQ(agent.sent.size(), 2u);
}

// A notice or the DTMF tail's progress shown over a call is part of the
// call's screen: one press of End closes it and ends the call.
TEST_F(PhonePanelUiTest, EndOverANoticeOnTheCallEndsTheCall) {
    const struct {
        const char* name;
        std::function<void()> show;
    } rows[] = {
        {"a notice", [&] {
             core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active, "12345")})));
             PanelReport ssi;
             ssi.id = URC_CSSI;
             ssi.ssn.code = 3;  // the call is waiting at the other side
             core.OnReport(ssi);
         }},
        {"the DTMF tail's progress", [&] {
             ASSERT_EQ(panel.DialNumber(QStringLiteral("12345p678"), QString()), 0);
             core.OnReply(Reply(kReqDial, 0, agent.Last().cookie, MakeList({MakeCall(1, CCall::Dialing, "12345")})));
             core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active, "12345")})));
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        core.OnReport(CallListReport(CCallList()));
        panel.HideAllSubPanels();
        agent.sent.clear();
        r.show();
        const QString shown = panel.ViewText();
        ASSERT_FALSE(shown.isEmpty() || shown.contains(QStringLiteral("12345"))) << "over the call: " << shown.toStdString();
        const size_t sent = agent.sent.size();
        QTest::mouseClick(panel.EndButton(), Qt::LeftButton);
        ASSERT_EQ(agent.sent.size(), sent + 1);
        EXPECT_EQ(agent.Last().what.rfind("chld 1", 0), 0u) << agent.Last().what;
        core.OnReply(Reply(kReqRelease, 0, agent.Last().cookie, CCallList()));
    }
}

TEST_F(PhonePanelUiTest, EndWithTheDialBoxOpenOnlyClosesIt) {
    // The number box of a new dial is not a call's: End closes it alone,
    // also while a call is on the panel.
    core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active, "12345")})));
    panel.HideAllSubPanels();
    panel.ShowInputNumber(kInputDial, true);
    panel.PressKey(u'5');
    const size_t sent = agent.sent.size();
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.InputShown());
    EXPECT_EQ(agent.sent.size(), sent) << agent.Last().what;
}

// The history page as the call button asks it for the last dialled number.
class LastDialled final : public twl::SkinDialog, public CHFormViewApi {
public:
    LastDialled() : twl::SkinDialog(twl::kDlgCallHistoryPage, nullptr) {}
    void AddCallRecord(const CCall&) override {}
    void SetCallIndication(int) override {}
    bool GetLastDialledNumber(QString& number) override {
        number = QStringLiteral("5550100");
        return true;
    }
    void ClearCallInd() override {}
};

class HistoryHost final : public twl::UiHost {
public:
    HistoryHost() : previous_(twl::InstallUiHost(this)) {}
    ~HistoryHost() override { twl::InstallUiHost(previous_); }
    twl::CTwlDoc* ActiveDoc() override { return nullptr; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    twl::SkinDialog* PageForDialogId(int id) override { return id == twl::kDlgCallHistoryPage ? &history : nullptr; }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString&) override {}
    LastDialled history;

private:
    twl::UiHost* previous_;
};

TEST_F(PhonePanelUiTest, TheLastDialledNumberIsOfferedSelectedSoTypingReplacesIt) {
    HistoryHost host;
    struct Row {
        const char* name;
        std::function<void()> type;
        const char* request;
    } rows[] = {
        {"the call button again dials it", [] {}, "dial 5550100"},
        {"keys on the panel replace it", [&] { panel.PressKey(u'7'); panel.PressKey(u'7'); }, "dial 77"},
        {"keys typed into the box replace it", [&] { QTest::keyClicks(panel.InputBox(), QStringLiteral("*100#")); },
         "cusd 1,*100#"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        panel.HideAllSubPanels();
        agent.sent.clear();
        QTest::mouseClick(panel.CallButton(), Qt::LeftButton);
        ASSERT_TRUE(panel.InputShown());
        EXPECT_EQ(panel.InputText(), QStringLiteral("5550100"));
        EXPECT_EQ(panel.InputBox()->selectedText(), QStringLiteral("5550100"));
        if (const char* dir = std::getenv("TWL_SCREENSHOT_DIR"); dir && *dir && agent.sent.empty()) {
            EXPECT_TRUE(panel.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/phone_panel_prefilled.png")));
        }
        r.type();
        QTest::mouseClick(panel.CallButton(), Qt::LeftButton);
        EXPECT_EQ(agent.Last().what, r.request);
        if (agent.Last().id == kReqDial) {
            core.OnReply(Reply(kReqDial, 100, agent.Last().cookie));  // no call is left dialling
        }
    }
}

// End on the calling popup while the dial is still out, with a call on
// hold: the held call is left alone, and the new call goes once the
// modem's answer to the dial shows it.
TEST_F(PhonePanelUiTest, EndBeforeTheDialsAnswerEndsTheNewCallNotTheHeldOne) {
    core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active, "5551111")})));
    ASSERT_EQ(panel.DialNumber(QStringLiteral("5552222"), QString()), 0);
    const PanelAgent::Cookie dial = agent.Last().cookie;
    ASSERT_TRUE(panel.ViewText().contains(QStringLiteral("Calling")));
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);
    EXPECT_EQ(agent.Last().what, "dial 5552222") << "nothing is sent before the dial's answer";
    // The dial's answer lists the held call and the new one.
    core.OnReply(Reply(kReqDial, 0, dial,
                       MakeList({MakeCall(1, CCall::Held, "5551111"), MakeCall(2, CCall::Dialing, "5552222")})));
    EXPECT_EQ(agent.Last().what, "chld 1/2");
    core.OnReply(Reply(kReqRelease, 0, agent.Last().cookie, MakeList({MakeCall(1, CCall::Held, "5551111")})));
    // A dial that failed has nothing to end.
    agent.sent.clear();
    ASSERT_EQ(panel.DialNumber(QStringLiteral("5553333"), QString()), 0);
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);
    core.OnReply(Reply(kReqDial, 100, agent.Last().cookie, MakeList({MakeCall(1, CCall::Held, "5551111")})));
    EXPECT_EQ(agent.Whats(), (std::vector<std::string>{"dial 5553333"}));
}

TEST_F(PhonePanelUiTest, IncomingCallIsAnsweredOrRejectedByTheButtons) {
    core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Incoming, "777", 0, 1)})));
    EXPECT_EQ(panel.ViewText(), QStringLiteral("Incoming call:\n<777>"));
    EXPECT_TRUE(panel.CallButton()->isEnabled());
    EXPECT_TRUE(panel.EndButton()->isEnabled());
    QTest::mouseClick(panel.CallButton(), Qt::LeftButton);
    EXPECT_EQ(agent.Last().what, "answer");
    core.OnReply(Reply(kReqAnswer, 0, 0));

    core.OnReport(CallListReport(MakeList({MakeCall(2, CCall::Incoming, "888", 0, 1)})));
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);
    EXPECT_EQ(agent.Last().what, "chld 0/0");
}

TEST_F(PhonePanelUiTest, DtmfQuestionAndPauseTimerDriveTheSequence) {
    panel.DialNumber(QStringLiteral("12345p678w9"), QString());
    core.OnReply(Reply(kReqDial, 0, agent.Last().cookie, MakeList({MakeCall(1, CCall::Dialing, "12345")})));
    core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Active, "12345")})));
    // The pause timer's elapse sends the digits before the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return agent.Last().what == "dtmf 678"; }, 60000));
    EXPECT_EQ(agent.Last().what, "dtmf 678");
    core.OnReply(Reply(kReqDtmf, 0, 0));
    ASSERT_TRUE(panel.DtmfQuestionShown());
    EXPECT_EQ(panel.ViewText(), QStringLiteral("Send DTMF: <9>?"));
    // The question box is on top: the call button answers yes.
    QTest::mouseClick(panel.CallButton(), Qt::LeftButton);
    EXPECT_EQ(agent.Last().what, "dtmf 9");
    EXPECT_FALSE(panel.DtmfQuestionShown());
}

TEST_F(PhonePanelUiTest, StateReportsShowOnTheLcd) {
    PanelReport state;
    state.id = URC_SYSSTATE;
    state.state.first = SYS_NOSIM;
    core.OnReport(state);
    EXPECT_EQ(panel.OperatorText(), QStringLiteral("No SIM"));
    EXPECT_EQ(panel.GreetingText(), QStringLiteral("Emergency Only"));

    panel.ShowMissedCallCount(3);
    panel.ShowNewMessageCount(0);
    EXPECT_TRUE(panel.MissedBadge().contains(QStringLiteral("3")));
    EXPECT_TRUE(panel.MessageBadge().isEmpty());
}

TEST_F(PhonePanelUiTest, PukBoxSendsThePukAndTheNewPin) {
    panel.ShowPinPuk(false, 10);
    ASSERT_TRUE(panel.PinBoxShown());
    panel.PinBox()->setText(QStringLiteral("12345678"));
    panel.NewPinBox()->setText(QStringLiteral("4321"));
    QTest::keyClick(panel.PinBox(), Qt::Key_Return);
    EXPECT_EQ(agent.Last().what, "pin 12345678,4321");
    EXPECT_TRUE(panel.PinBox()->text().isEmpty());  // nothing typed stays behind
}

TEST_F(PhonePanelUiTest, UssdMenuIsAnsweredFromTheNumberBox) {
    ReachUssdMenu(core);
    EXPECT_TRUE(panel.ViewText().contains(QStringLiteral("1 Balance")));
    panel.PressKey(u'1');
    QTest::mouseClick(panel.CallButton(), Qt::LeftButton);
    EXPECT_EQ(agent.Last().what, "cusd 1,1");
    EXPECT_FALSE(panel.InputShown());
    EXPECT_FALSE(panel.UssdReplyShown());
}

}  // namespace

namespace {

// The question box stays above a popup shown after it; answering it brings
// the popup up.
TEST_F(PhonePanelUiTest, QuestionStaysOnTopOfALaterIncomingCall) {
    panel.AskDtmfQuestion(QStringLiteral("Send DTMF: <9>?"));
    core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Incoming, "777", 0, 1)})));
    EXPECT_EQ(panel.ViewText(), QStringLiteral("Send DTMF: <9>?"));
    EXPECT_EQ(panel.StackCount(), 2);
    const size_t sent = agent.sent.size();
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);  // "no" to the question
    EXPECT_EQ(panel.ViewText(), QStringLiteral("Incoming call:\n<777>"));
    EXPECT_EQ(agent.sent.size(), sent) << "the call was not rejected";
}

// Calls released together show the call meter as their cost; a single call
// that ended shows none; below the SIM state every sub-panel goes.
TEST_F(PhonePanelUiTest, EndedViewCostAndDisconnection) {
    PanelReport meter;
    meter.id = URC_CCCM;
    meter.value = 7;
    core.OnReport(meter);
    panel.ShowCallEnded(MakeCall(1, CCall::Active, "111"), 16);
    EXPECT_FALSE(panel.EndedView()->CostShown());
    panel.ShowCallsEnded(MakeList({MakeCall(2, CCall::Active, "222")}), 512);
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);  // to the next cause
    EXPECT_EQ(panel.EndedView()->Heading(), QStringLiteral("Call(s) released:"));
    EXPECT_EQ(panel.EndedView()->CostText(), QStringLiteral("AOC cost: 7"));
    EXPECT_EQ(core.CallMeter(), 0) << "no call left: the meter starts again";

    panel.ShowNotice(kStatusInfo, QStringLiteral("x"));
    panel.UpdateState(SYS_DISC);
    EXPECT_EQ(panel.StackCount(), 0);
    EXPECT_EQ(panel.GreetingText(), QStringLiteral("Data Card"));
    EXPECT_FALSE(panel.CallButton()->isEnabled());
}

}  // namespace

namespace {

// The sub-panels the panel has made so far.
int MadeSubPanels(const PhonePanel& panel) {
    return static_cast<int>(panel.findChildren<twl::SubPanelBase*>().size());
}

// A built, idle panel has made none of its sub-panels; asking it about them,
// hiding them, refreshing or disabling them makes none either.
TEST(PhonePanelSubPanelsTest, IdlePanelMakesNoSubPanelAndAnswersAsEmpty) {
    call_test::ScriptedPanelAgent agent;
    PhonePanel panel{&agent, nullptr};
    panel.UpdateState(SYS_NETHOME);
    EXPECT_EQ(MadeSubPanels(panel), 0);

    panel.HideProgress();
    panel.HideCalling();
    panel.HideIncoming();
    panel.HideCallsView();
    panel.HideUssdMessage();
    panel.HideUssdReply();
    panel.HideInputNumber();
    panel.HidePinPuk();
    panel.EnablePinPuk(false);
    panel.RemoveDtmfQuestions();
    panel.RefreshDurations();
    panel.HideAllSubPanels();

    EXPECT_EQ(panel.TopSubPanel(), nullptr);
    EXPECT_EQ(panel.StackCount(), 0);
    EXPECT_TRUE(panel.ViewText().isEmpty());
    EXPECT_TRUE(panel.NoticeText().isEmpty());
    EXPECT_TRUE(panel.InputText().isEmpty());
    EXPECT_EQ(panel.InputMode(), kInputDial);
    EXPECT_FALSE(panel.InputShown());
    EXPECT_FALSE(panel.PinBoxShown());
    EXPECT_FALSE(panel.DtmfQuestionShown());
    EXPECT_FALSE(panel.UssdReplyShown());
    EXPECT_EQ(panel.GreetingText(), QStringLiteral("Welcome :)"));
    EXPECT_EQ(MadeSubPanels(panel), 0);
}

// Which sub-panel a case brings up, for the panel's own queries.
enum class Up { Other, Input, PinBox, Question, UssdReply };

struct FirstShowCase {
    const char* name;
    std::function<void(PhonePanel&, LcdWindowCore&)> show;
    QString viewText;
    Up up;
    int made;  // sub-panels made by then
};

void PrintTo(const FirstShowCase& c, std::ostream* os) { *os << c.name; }

class PhonePanelFirstShowTest : public ::testing::TestWithParam<FirstShowCase> {};

// A sub-panel made when first needed shows with its text on top of the
// screen lines and buttons, takes the focus, and the panel's queries answer
// as they did when every sub-panel was made with the panel.
TEST_P(PhonePanelFirstShowTest, ShowsOnTopWithItsText) {
    const FirstShowCase& c = GetParam();
    call_test::ScriptedPanelAgent agent;
    PhonePanel panel{&agent, nullptr};
    panel.UpdateState(SYS_NETHOME);
    panel.show();
    EXPECT_EQ(MadeSubPanels(panel), 0);

    c.show(panel, panel.Core());

    twl::SubPanelBase* top = panel.TopSubPanel();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->geometry(), PhonePanel::kScreenRect);
    const QWidget* focus = panel.focusWidget();
    EXPECT_TRUE(focus == top || top->isAncestorOf(focus));
    const QObjectList& z = panel.children();  // back to front
    for (int id : {1513, 1528, 1529, 1531, 1532, 1000, 1001}) {
        const auto* line = panel.findChild<QWidget*>(twl::ControlName(id), Qt::FindDirectChildrenOnly);
        ASSERT_NE(line, nullptr) << id;
        EXPECT_GT(z.indexOf(top), z.indexOf(line)) << "below control " << id;
    }
    EXPECT_FALSE(panel.GreetingText().isEmpty());
    EXPECT_FALSE(panel.findChild<QWidget*>(twl::ControlName(1529))->isVisible()) << "screen lines stay up";

    EXPECT_EQ(panel.ViewText(), c.viewText) << panel.ViewText().toStdString();
    EXPECT_EQ(panel.InputShown(), c.up == Up::Input);
    EXPECT_EQ(panel.InputMode(), c.up == Up::Input ? kInputDeflect : kInputDial);
    EXPECT_EQ(panel.PinBoxShown(), c.up == Up::PinBox);
    EXPECT_EQ(panel.DtmfQuestionShown(), c.up == Up::Question);
    EXPECT_EQ(panel.UssdReplyShown(), c.up == Up::UssdReply);
    EXPECT_EQ(MadeSubPanels(panel), c.made) << "a query made a sub-panel";

    panel.HideAllSubPanels();
    EXPECT_EQ(panel.StackCount(), 0);
    EXPECT_TRUE(panel.findChild<QWidget*>(twl::ControlName(1529))->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, PhonePanelFirstShowTest,
    ::testing::Values(
        FirstShowCase{"Notice",
                      [](PhonePanel& p, LcdWindowCore&) { p.ShowNotice(kStatusInfo, QStringLiteral("Saved")); },
                      QStringLiteral("Saved"), Up::Other, 1},
        FirstShowCase{"Progress", [](PhonePanel& p, LcdWindowCore&) { p.ShowProgress(QStringLiteral("Wait")); },
                      QStringLiteral("Wait"), Up::Other, 1},
        FirstShowCase{"Calling", [](PhonePanel& p, LcdWindowCore&) { p.ShowCalling(QStringLiteral("Ann")); },
                      QStringLiteral("Calling <Ann>..."), Up::Other, 1},
        FirstShowCase{"Incoming",
                      [](PhonePanel&, LcdWindowCore& core) {
                          core.OnReport(CallListReport(MakeList({MakeCall(1, CCall::Incoming, "777", 0, 1)})));
                      },
                      QStringLiteral("Incoming call:\n<777>"), Up::Other, 1},
        FirstShowCase{"CallsView",
                      [](PhonePanel& p, LcdWindowCore&) {
                          p.ShowCallsView(MakeList({MakeCall(1, CCall::Active, "12345")}), true);
                      },
                      QStringLiteral("12345 0:00:00"), Up::Other, 1},
        FirstShowCase{"CallEnded",
                      [](PhonePanel& p, LcdWindowCore&) { p.ShowCallEnded(MakeCall(1, CCall::Active, "111"), 16); },
                      QStringLiteral("Call(s) ended:\n111\r\n0:00:01\r\n"), Up::Other, 1},
        FirstShowCase{"UssdMessage",
                      [](PhonePanel& p, LcdWindowCore&) { p.ShowUssdMessage(QStringLiteral("Balance 5")); },
                      QStringLiteral("Balance 5"), Up::Other, 1},
        FirstShowCase{"UssdReply",
                      [](PhonePanel& p, LcdWindowCore& core) {
                          ReachUssdMenu(core);
                          p.PressKey(u'1');
                      },
                      QStringLiteral("1"), Up::UssdReply, 3},  // with the request's progress and the menu
        FirstShowCase{"InputNumber",
                      [](PhonePanel& p, LcdWindowCore&) {
                          p.ShowInputNumber(kInputDeflect, true);
                          p.SetInputNumber(QStringLiteral("555"));
                      },
                      QStringLiteral("555"), Up::Input, 1},
        FirstShowCase{"PinPuk", [](PhonePanel& p, LcdWindowCore&) { p.ShowPinPuk(true, 3); }, QString(), Up::PinBox,
                      1},
        FirstShowCase{"DtmfQuestion",
                      [](PhonePanel& p, LcdWindowCore&) { p.AskDtmfQuestion(QStringLiteral("Send DTMF: <9>?")); },
                      QStringLiteral("Send DTMF: <9>?"), Up::Question, 1}),
    [](const ::testing::TestParamInfo<FirstShowCase>& info) { return std::string(info.param.name); });

}  // namespace
