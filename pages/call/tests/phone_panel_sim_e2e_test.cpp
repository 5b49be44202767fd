// The phone panel's core with the real agent against the modem simulator:
// calls, DTMF, USSD and the missed-call record.

#include "pages/call/tests/panel_sim_fixture.h"

#include "pages/call/lcd_window_core.h"
#include "pages/call/panel_link.h"
#include "pages/call/tests/recording_screen.h"

#include <algorithm>

namespace {

using call_test::RecordingScreen;

class PanelSimTest : public call_test::PanelSimFixture {
protected:
    void SetUp() override {
        StartSimulator();
        ASSERT_FALSE(HasFatalFailure());
        link = std::make_unique<PanelLink>(loop, agent.get());
        panel = std::make_unique<LcdWindowCore>(link.get(), screen);
        link->Attach(panel.get());
        ConnectAgent();
        ASSERT_TRUE(Pump([&] { return agent->State() > SYS_NETREADY && panel->ShownState() > SYS_NETREADY; }))
            << "state " << agent->State();
    }

    void TearDown() override {
        panel.reset();
        link.reset();
        StopSimulator();
    }

    template <class Pred>
    bool CallsBecome(Pred pred) {
        return Pump([&] { return pred(panel->Calls()); });
    }
    bool Shown(const std::string& line) {
        return Pump([&] {
            return std::find(screen.log.begin(), screen.log.end(), line) != screen.log.end();
        });
    }

    std::unique_ptr<PanelLink> link;
    RecordingScreen screen;
    std::unique_ptr<LcdWindowCore> panel;
};

TEST_F(PanelSimTest, DialHoldSwapDtmfAndEnd) {
    ASSERT_EQ(panel->OnSubPanelInput(3, QStringLiteral("5551234")), 0);
    ASSERT_TRUE(sim->waitForCommand("ATD5551234", 5000));
    EXPECT_TRUE(Shown("calling 5551234"));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsOutgoing(1); }));
    ASSERT_TRUE(sim->remoteAlert(1));
    ASSERT_TRUE(sim->remoteAnswer(1));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsActive(1); }));
    // DTMF reaches the modem.
    sim->clearCommandLog();
    ASSERT_EQ(panel->SendDtmfKey(u'7'), 0);
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+VTS", 0); }));
    // Hold, a second call waits and is answered, then swap.
    ASSERT_TRUE(sim->incomingCall("5559876"));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsWaiting(2); }));
    panel->AnswerCall();  // holds the active call, takes the waiting one
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsHeld(1) && l.IsActive(2); }));
    ASSERT_TRUE(Pump([&] { return panel->Busy() == 0; }));
    ASSERT_EQ(panel->Checks().CanSwap(), 0);
    ASSERT_EQ(panel->Swap(), 0);
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsActive(1) && l.IsHeld(2); }));
    ASSERT_TRUE(Pump([&] { return panel->Busy() == 0; }));
    // End every call; both land in the history.
    ASSERT_EQ(panel->HangUp(), 0);
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.Count() == 0; }));
    EXPECT_TRUE(Shown("history LD 5551234 512"));
    EXPECT_TRUE(Shown("history RC 5559876 512"));
}

// End on the calling popup before the modem answered the dial, with a call
// on hold: the held call stays, the new one is released once the dial's
// answer shows it.
TEST_F(PanelSimTest, EndBeforeTheDialsAnswerReleasesTheNewCall) {
    ASSERT_EQ(panel->OnSubPanelInput(3, QStringLiteral("5551111")), 0);
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsOutgoing(1); }));
    ASSERT_TRUE(sim->remoteAlert(1));
    ASSERT_TRUE(sim->remoteAnswer(1));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsActive(1); }));
    ASSERT_TRUE(Pump([&] { return panel->Busy() == 0 && !panel->DialPending(); }));

    const size_t from = sim->commandCount();
    sim->withholdNext("ATD5552222");
    ASSERT_EQ(panel->OnSubPanelInput(3, QStringLiteral("5552222")), 0);
    ASSERT_TRUE(sim->waitForCommand("ATD5552222", 10000, from));
    ASSERT_TRUE(panel->DialPending());
    panel->EndFromCallingPopup();
    EXPECT_EQ(1u, sim->releaseWithheld());
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.Count() == 1 && l.IsHeld(1); }))
        << "calls " << panel->Calls().Count();
    ASSERT_TRUE(Pump([&] { return panel->Busy() == 0; }));
    // The held call is still there on the modem, and the end named the new
    // call: no release of "the active call" went out.
    std::vector<std::string> chld;
    const std::vector<std::string> log = sim->commandLog();
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].rfind("AT+CHLD", 0) == 0) {
            chld.push_back(log[i]);
        }
    }
    EXPECT_EQ(chld, (std::vector<std::string>{"AT+CHLD=12"}));
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.calls.size(); }), 1u);
}

TEST_F(PanelSimTest, IncomingCallRingsWithTheContactsName) {
    screen.contacts["+4930123"] = "Carla";
    ASSERT_TRUE(sim->incomingCall("+4930123", 145));
    EXPECT_TRUE(Shown("incoming Carla"));
    EXPECT_TRUE(Shown("alert 0"));
    panel->AnswerCall();
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsActive(0); }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsIdle(); }));
    EXPECT_TRUE(Shown("history RC +4930123 0"));
}

TEST_F(PanelSimTest, MissedCallIsRecordedAsMissed) {
    ASSERT_TRUE(sim->incomingCall("5550001"));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsIncoming(0); }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    EXPECT_TRUE(Shown("history MC 5550001 0"));
}

TEST_F(PanelSimTest, UssdRequestAndItsAnswer) {
    ASSERT_EQ(panel->OnSubPanelInput(3, QStringLiteral("*100#")), 0);
    ASSERT_TRUE(sim->waitForCommand("AT+CUSD=1", 5000));
    EXPECT_TRUE(Shown("progress Requesting <*100#>..."));
    sim->networkUssd(0, "Balance 5.00");
    EXPECT_TRUE(Shown("ussd Balance 5.00"));
    EXPECT_EQ(panel->UssdState(), kUssdIdle);
}

}  // namespace
