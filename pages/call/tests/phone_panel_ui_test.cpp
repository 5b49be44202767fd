// The phone panel's widgets forward the user's keys and buttons to the LCD
// window core through the sub-panel on top of its screen, and show what the
// core reports.

#include "app/ui/bitmap_button.h"
#include "modem/agent/agent_types.h"
#include "pages/call/phone_panel.h"
#include "pages/call/sub_panels.h"
#include "pages/call/tests/call_fixtures.h"
#include "pages/call/tests/scripted_panel_agent.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using call_test::CallListReport;
using call_test::MakeCall;
using call_test::MakeList;
using call_test::Reply;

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
    // End closes the input box, then releases the active call.
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.InputShown());
    EXPECT_EQ(agent.Last().what, "dtmf 7");
    QTest::mouseClick(panel.EndButton(), Qt::LeftButton);
    EXPECT_EQ(agent.Last().what, "chld 1/0");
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
    core.UssdSend(QStringLiteral("*100#"));
    PanelReport cusd;
    cusd.id = URC_CUSD;
    cusd.ussd.first = 1;  // the network waits for an answer
    cusd.ussd.text = QStringLiteral("1 Balance");
    core.OnReport(cusd);
    core.OnReply(Reply(kReqUssd, 0, 0));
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
