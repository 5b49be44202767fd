// The phone panel's widgets on the real agent against the modem simulator:
// the operator shows, a typed number is dialled by the Call button and the
// End button hangs up.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "modem/agent/session/brenvik.h"
#include "modem/link/connection.h"
#include "pages/call/phone_panel.h"
#include "platform/msg_loop_qt.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

const QString kPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port

class PhonePanelSimUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<modemsim::Simulator>(modemsim::Options{});
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        panel = std::make_unique<PhonePanel>(loop, agent.get(), nullptr);
        agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
        ASSERT_TRUE(Pump([&] { return panel->Core().ShownState() > SYS_NETREADY; })) << "state " << agent->State();
    }

    void TearDown() override {
        panel.reset();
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

    twl::ManualLoop loop;
    Connection conn;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
    std::unique_ptr<PhonePanel> panel;
};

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

}  // namespace
