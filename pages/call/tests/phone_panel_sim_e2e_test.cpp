// The phone panel's core with the real agent against the modem simulator:
// calls, DTMF, USSD and the missed-call record.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "modem/agent/session/brenvik.h"
#include "modem/link/connection.h"
#include "pages/call/lcd_window_core.h"
#include "pages/call/panel_link.h"
#include "pages/call/tests/recording_screen.h"
#include "platform/msg_loop_qt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

using call_test::RecordingScreen;

const QString kPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port

class PanelSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<modemsim::Simulator>(modemsim::Options{});
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        link = std::make_unique<PanelLink>(loop, agent.get());
        panel = std::make_unique<LcdWindowCore>(link.get(), screen);
        link->Attach(panel.get());
        agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
        ASSERT_TRUE(Pump([&] { return agent->State() > SYS_NETREADY && panel->ShownState() > SYS_NETREADY; }))
            << "state " << agent->State();
    }

    void TearDown() override {
        panel.reset();
        link.reset();
        agent.reset();
        loop.RunPending();
        if (sim) {
            sim->stop();
        }
        unsetenv("TWL_DEV_ROOT");
    }

    template <class Pred>
    bool Pump(Pred pred, int realMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (std::chrono::steady_clock::now() < end) {
            loop.RunPending();
            if (pred()) {
                return true;
            }
            if (!loop.WaitForPosted(1, 40)) {
                loop.Advance(500);
            }
        }
        return pred();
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

    twl::ManualLoop loop;
    Connection conn;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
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
