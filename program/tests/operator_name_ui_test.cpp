// The operator name on the phone panel's screen, in the program with all its
// pages against the simulator presenting a network the operator database
// knows: the database's name for the code the modem answers in numeric form,
// and the name itself when the modem answers with the network's name; for a
// code the database does not name, the name the modem gives in its long
// form, or the code where it gives none.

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

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class OperatorNameTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    OperatorNameTest() : ProgramOnSimulator("TWL_OPERATOR_TEST_DEVICE") {}
    void SetUp() override {
        setenv(modemsim::kPinPauseVariable, "0", 1);  // the simulator's SIM is ready at once
        ClearPageFactories();
        RegisterProgramPages();
    }
    void TearDown() override {
        Stop();
        ClearPageFactories();
        unsetenv(modemsim::kPinPauseVariable);
    }
};

TEST_F(OperatorNameTest, TheScreenShowsTheDatabasesNameForTheCodeAndTheNetworksOwnNameAsItIs) {
    const QString code = QStringLiteral("26201");
    const QString fromDatabase = ProviderNameForCode(code);
    ASSERT_FALSE(fromDatabase.isEmpty()) << qPrintable(ProviderDatabasePath()) << " has no " << qPrintable(code);
    const QString unlisted = QStringLiteral("00101");  // the simulator's home network: a test network
    ASSERT_TRUE(ProviderNameForCode(unlisted).isEmpty());
    const QString networkName = QStringLiteral("TWL Test Network");  // the simulator's long name for it
    const struct {
        const char* label;
        QString code;
        bool modemAnswersTheName;     // +COPS? answers the name whatever the format
        modemsim::Dialect dialect;
        bool modemKnowsAName;         // the long form answers a name
        const char* refused;          // a command the modem refuses, or null
        QString shown;
    } cases[] = {
        {"the modem answers the code", code, false, modemsim::Dialect::Chipset, true, nullptr, fromDatabase.left(31)},
        {"the modem answers the name", code, true, modemsim::Dialect::Chipset, true, nullptr, networkName},
        {"a code the list does not name", unlisted, false, modemsim::Dialect::Chipset, true, nullptr, networkName},
        {"the same, standard forms", unlisted, false, modemsim::Dialect::Standard, true, nullptr, networkName},
        {"the modem knows no name", unlisted, false, modemsim::Dialect::Standard, false, nullptr, unlisted},
        {"the long form refused", unlisted, false, modemsim::Dialect::Chipset, true, "AT+COPS=3,0", unlisted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        modemsim::Options options;
        options.modem.presentNetwork(c.code.toStdString());
        options.modem.copsNameOnly = c.modemAnswersTheName;
        options.modem.dialect = c.dialect;
        if (!c.modemKnowsAName)
            options.modem.operators.front().longName.clear();
        ASSERT_TRUE(StartSimulator(options));
        if (c.refused != nullptr)
            sim->setReply(c.refused, {"ERROR"});
        StartProgram();
        auto* panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        ASSERT_NE(panel, nullptr) << "the call pages are not registered";
        EXPECT_TRUE(twl_test::PumpEvents([&] { return panel->OperatorText() == c.shown; }))
            << "shown: " << qPrintable(panel->OperatorText()) << ", expected: " << qPrintable(c.shown);
        if (c.shown == unlisted) {
            // The name asked for and not given: a later command of the agent
            // comes after its answer was handed on, which leaves the code.
            ASSERT_TRUE(sim->waitForCommand("AT+COPS=3,0", 30000));
            const std::vector<std::string> log = sim->commandLog();
            const auto asked = std::find(log.rbegin(), log.rend(), std::string("AT+COPS=3,0"));
            const size_t after = static_cast<size_t>(log.rend() - asked) + (c.refused != nullptr ? 0 : 1);
            ASSERT_TRUE(twl_test::PumpEvents([&] { return sim->commandCount() > after; }));
            int rounds = 0;
            twl_test::PumpEvents([&] { return ++rounds > 20; });
            EXPECT_EQ(panel->OperatorText(), c.shown);
        }
        Stop();
    }
}

}  // namespace
