// A modem whose model the program does not serve, in the program with all
// its pages against the simulator: the phone panel's screen says which
// model was found, rather than only that nothing is connected.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/page_registry.h"
#include "app/ui/tests/qt_print.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_host.h"
#include "app/view.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/session/brenvik.h"
#include "pages/call/phone_panel.h"
#include "program/register_pages.h"

#include <gtest/gtest.h>

namespace {

class UnservedModelTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    UnservedModelTest() : ProgramOnSimulator("TWL_UNSERVED_MODEL_TEST_DEVICE") {}
    void SetUp() override {
        ClearPageFactories();
        RegisterProgramPages();
    }
    void TearDown() override {
        Stop();
        ClearPageFactories();
    }
};

TEST_F(UnservedModelTest, TheScreenSaysWhichModelWasFound) {
    modemsim::Options options;
    options.modem.model = "ZX9000  Other\tModem";
    ASSERT_TRUE(StartSimulator(options));
    StartProgram();
    auto* panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
    ASSERT_NE(panel, nullptr) << "the call pages are not registered";
    EXPECT_TRUE(twl_test::PumpEvents([&] {
        return panel->OperatorText() == QStringLiteral("Unsupported modem: ZX9000 Other Modem");
    })) << "shown: " << qPrintable(panel->OperatorText());
    EXPECT_EQ(doc->GetAgent().State(), SYS_DISC);
    EXPECT_EQ(panel->GreetingText(), QStringLiteral("Data Card"));

    // Unplugged, the screen says the device is gone, and not the model.
    sim->hangUp();
    frame->OnDeviceChange(0x8004);
    EXPECT_TRUE(twl_test::PumpEvents([&] { return panel->OperatorText() == QStringLiteral("Device not found."); }))
        << "shown: " << qPrintable(panel->OperatorText());
    EXPECT_TRUE(doc->GetAgent().UnservedModel().isEmpty());
}

}  // namespace
