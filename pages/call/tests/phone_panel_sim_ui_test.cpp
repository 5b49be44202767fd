// The phone panel's widgets on the real agent against the modem simulator:
// the operator shows, a typed number is dialled by the Call button and the
// End button hangs up.

#include "pages/call/tests/panel_sim_fixture.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/sub_panel.h"
#include "pages/call/phone_panel.h"

#include <QTest>

namespace {

class PhonePanelSimUiTest : public call_test::PanelSimFixture {
protected:
    void SetUp() override {
        StartSimulator();
        ASSERT_FALSE(HasFatalFailure());
        panel = std::make_unique<PhonePanel>(loop, agent.get(), nullptr);
        ConnectAgent();
        ASSERT_TRUE(Pump([&] { return panel->Core().ShownState() > SYS_NETREADY; })) << "state " << agent->State();
    }

    void TearDown() override {
        panel.reset();
        StopSimulator();
    }

    std::unique_ptr<PhonePanel> panel;
};

// A start up to the registered network shows the idle screen and makes none
// of the sub-panels.
TEST_F(PhonePanelSimUiTest, StartToTheNetworkMakesNoSubPanel) {
    EXPECT_TRUE(Pump([&] { return !panel->OperatorText().isEmpty(); })) << panel->OperatorText().toStdString();
    EXPECT_EQ(panel->StackCount(), 0);
    EXPECT_TRUE(panel->findChildren<twl::SubPanelBase*>().isEmpty());
}

TEST_F(PhonePanelSimUiTest, OperatorShowsThenTypedNumberIsDialledAndHungUp) {
    EXPECT_TRUE(Pump([&] { return !panel->OperatorText().isEmpty(); })) << panel->OperatorText().toStdString();
    QTest::keyClicks(panel.get(), QStringLiteral("5551234"));
    QTest::mouseClick(panel->CallButton(), Qt::LeftButton);
    ASSERT_TRUE(sim->waitForCommand("ATD5551234", 5000));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().IsOutgoing(1); }));
    ASSERT_TRUE(Pump([&] { return panel->Core().Busy() == 0 && panel->EndButton()->isEnabled(); }));
    QTest::mouseClick(panel->EndButton(), Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));
    EXPECT_TRUE(Pump([&] { return panel->ViewText().contains(QStringLiteral("5551234")); }))
        << panel->ViewText().toStdString();
}

// A modem that announces a call with the extended ring format
// ("+CRING: VOICE", AT+CRC=1) instead of RING: the panel shows the call.
TEST_F(PhonePanelSimUiTest, ExtendedRingShowsTheIncomingCall) {
    ASSERT_TRUE(Pump([&] { return !panel->OperatorText().isEmpty(); }));
    const size_t from = sim->commandCount();
    sim->setReply("AT+CLCC", {"+CLCC: 1,1,4,0,0,\"5557777\",129", "OK"});
    sim->inject("+CRING: VOICE");
    EXPECT_TRUE(Pump([&] { return panel->Core().Calls().IsIncoming(1); }));
    EXPECT_TRUE(sim->waitForCommand("AT+CLCC", 0, from));
    const CCall* call = panel->Core().Calls().GetIncomingCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->m_strNumber, QStringLiteral("5557777"));
}

}  // namespace
