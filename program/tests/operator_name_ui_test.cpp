// The operator name on the phone panel's screen, in the program with all its
// pages against the simulator presenting a network the operator database
// knows: the database's name for the code the modem answers in numeric form,
// and the name itself when the modem answers with the network's name.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/document.h"
#include "app/page_registry.h"
#include "app/ui/tests/qt_print.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_host.h"
#include "app/view.h"
#include "pages/call/phone_panel.h"
#include "program/register_pages.h"

#include <gtest/gtest.h>

namespace {

class OperatorNameTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    OperatorNameTest() : ProgramOnSimulator("TWL_OPERATOR_TEST_DEVICE") {}
    void SetUp() override {
        ClearPageFactories();
        RegisterProgramPages();
    }
    void TearDown() override {
        Stop();
        ClearPageFactories();
    }
};

TEST_F(OperatorNameTest, TheScreenShowsTheDatabasesNameForTheCodeAndTheNetworksOwnNameAsItIs) {
    const QString code = QStringLiteral("26201");
    const QString fromDatabase = ProviderNameForCode(code);
    ASSERT_FALSE(fromDatabase.isEmpty()) << qPrintable(ProviderDatabasePath()) << " has no " << qPrintable(code);
    const struct {
        bool modemAnswersTheName;
        QString shown;
    } cases[] = {
        {false, fromDatabase.left(31)},
        {true, QStringLiteral("TWL Test Network")},  // the simulator's long name for its home network
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modemAnswersTheName ? "the modem answers the name" : "the modem answers the code");
        modemsim::Options options;
        options.modem.presentNetwork(code.toStdString());
        options.modem.copsNameOnly = c.modemAnswersTheName;
        ASSERT_TRUE(StartSimulator(options));
        StartProgram();
        auto* panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        ASSERT_NE(panel, nullptr) << "the call pages are not registered";
        EXPECT_TRUE(twl_test::PumpEvents([&] { return panel->OperatorText() == c.shown; }))
            << "shown: " << qPrintable(panel->OperatorText()) << ", expected: " << qPrintable(c.shown);
        Stop();
    }
}

}  // namespace
