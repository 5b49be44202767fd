// The SIM taken out and put back with its PIN lock on, through the whole
// program on the simulator: the phone panel asks for the PIN again, the PIN
// typed there brings the SIM back, and no trace line holds the PIN.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/ui/tests/qt_print.h"
#include "app/ui/tests/qt_pump.h"
#include "app/view.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/session/brenvik.h"
#include "pages/call/phone_panel.h"
#include "pages/call/register.h"
#include "platform/trace.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A PIN no other text of the trace holds by chance.
constexpr char kPin[] = "7391";

class SimPinAgainTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    SimPinAgainTest() : ProgramOnSimulator("TWL_SIM_PIN_AGAIN_TEST_DEVICE") {}
    void SetUp() override {
        setenv(modemsim::kPinPauseVariable, "0", 1);
        modemsim::Options options;
        options.modem.sim = modemsim::SimSetup::Pin;
        Configure(options);
        ASSERT_TRUE(StartSimulator(std::move(options)));
        sim->withState([](modemsim::ModemState& st) {
            st.sim.pin = kPin;
            return 0;
        });
        Started();
        ClearPageFactories();
        RegisterCallPages();
        StartProgram();
        frame->OnCommand(ID_PAGE_MAIN);
        panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        panel = nullptr;
        Stop();
        ClearPageFactories();
        unsetenv(modemsim::kPinPauseVariable);
    }

    // The modem the simulator plays, before and once it runs.
    virtual void Configure(modemsim::Options&) {}
    virtual void Started() {}

    static bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }
    int State() const { return doc->GetAgent().State(); }
    // The PIN typed into the panel's box and sent with Enter.
    void EnterPin() {
        panel->PinBox()->setText(QString::fromLatin1(kPin));
        QTest::keyClick(panel->PinBox(), Qt::Key_Return);
    }

    PhonePanel* panel = nullptr;
};

TEST_F(SimPinAgainTest, ASimPutBackWithItsPinLockAsksForThePinThroughThePanel) {
    twl::TraceCapture trace;
    ASSERT_TRUE(Pump([&] { return panel->PinBoxShown(); })) << "the PIN is asked for at the start";
    EnterPin();
    ASSERT_TRUE(Pump([&] { return State() >= SYS_PINREADY && !panel->PinBoxShown(); }));

    sim->removeSim();
    ASSERT_TRUE(Pump([&] { return State() < SYS_PINREADY; })) << "the SIM went";
    sim->insertSim();
    ASSERT_TRUE(Pump([&] { return panel->PinBoxShown(); })) << "the PIN is not asked for again";
    EXPECT_LT(State(), SYS_PINREADY);
    EnterPin();
    ASSERT_TRUE(Pump([&] { return State() >= SYS_PINREADY && !panel->PinBoxShown(); })) << "the SIM did not come back";
    EXPECT_TRUE(sim->withState([](modemsim::ModemState& st) { return st.sim.lock == modemsim::SimLock::None; }));
    ASSERT_FALSE(trace.text().empty()) << "nothing traced";
    EXPECT_EQ(trace.text().find(kPin), std::string::npos) << "the PIN is in the trace";
    EXPECT_TRUE(panel->PinBox()->text().isEmpty()) << "the PIN stays in the box";
}

// A modem of the standard commands only, which counts no tries of the PIN
// (it refuses the chipset's count and AT+CPINR): the PIN box asks for the
// PIN without a count, a wrong PIN is said, and the right one unlocks.
class UncountedPinTest : public SimPinAgainTest {
protected:
    void Configure(modemsim::Options& options) override {
        options.modem.dialect = modemsim::Dialect::Standard;
        options.modem.chipsetSetUp = false;
    }
    void Started() override { sim->setReply("AT+CPINR", {"ERROR"}); }
};

TEST_F(UncountedPinTest, ThePinBoxAsksWithoutACount) {
    ASSERT_TRUE(Pump([&] { return panel->PinBoxShown(); })) << "state " << State();
    EXPECT_EQ(panel->ViewText(), QStringLiteral("Enter PIN:\n"));
    EXPECT_EQ(State(), SYS_PINREQ);
    panel->PinBox()->setText(QStringLiteral("0000"));
    QTest::keyClick(panel->PinBox(), Qt::Key_Return);
    ASSERT_TRUE(Pump([&] { return panel->NoticeText() == QStringLiteral("Password wrong!"); }))
        << panel->NoticeText().toStdString();
    ASSERT_TRUE(Pump([&] { return panel->PinBoxShown() && panel->ViewText() == QStringLiteral("Enter PIN:\n"); }))
        << panel->ViewText().toStdString();
    EnterPin();
    ASSERT_TRUE(Pump([&] { return State() >= SYS_PINREADY && !panel->PinBoxShown(); })) << "state " << State();
}

}  // namespace
