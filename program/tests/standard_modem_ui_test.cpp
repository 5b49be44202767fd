// A modem that speaks only the standard commands (27.007 and 27.005: none
// of the chipset's set-up, reports or counts, and no AT+CESQ), with its SIM
// locked by a PIN, against the program with all its pages: the user gets
// the PIN box, the messages stored on the SIM and the new ones, the SIM's
// contacts and the signal bars, as with the chipset.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"
#include "tools/modemsim/console.h"

#include "app/core/folder_store.h"
#include "app/page_registry.h"
#include "app/status_rules.h"
#include "app/ui/tests/qt_print.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/ems_lib.h"
#include "pages/call/phone_panel.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "pages/phonebook/phonebook_page.h"
#include "program/register_pages.h"
#include "program/tests/ok_boxes.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class StandardModemTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    StandardModemTest() : ProgramOnSimulator("TWL_STANDARD_MODEM_TEST_DEVICE") {}
    void SetUp() override {
        EmsLibInit();
        setenv(modemsim::kPinPauseVariable, "0", 1);
        ClearPageFactories();
        RegisterProgramPages();
    }
    void TearDown() override {
        if (messages) {
            EXPECT_TRUE(twl_test::PumpEvents([&] { return !messages->Downloading() && messages->BusyCount() == 0; }));
        }
        messages = nullptr;
        console.reset();
        Stop();
        ClearPageFactories();
        unsetenv(modemsim::kPinPauseVariable);
    }
    std::string Type(const std::string& line) {
        const modemsim::ConsoleReply reply = console->run(line);
        EXPECT_TRUE(reply.ok) << line << ": " << reply.text;
        return reply.text;
    }
    int Pane(int pane) const { return frame->Core().Pane(pane).icon; }
    FolderStore* Inbox() const { return messages->Tree()->BuiltIn()[msg::kHandsetInbox]; }

    std::unique_ptr<modemsim::Console> console;
    msg::SmsPage* messages = nullptr;
    program_test::OkBoxes boxes;
};

TEST_F(StandardModemTest, ThePinMessagesContactsAndSignalReachTheUser) {
    modemsim::Options options;
    options.modem.dialect = modemsim::Dialect::Standard;
    options.modem.chipsetSetUp = false;
    options.modem.cesq = false;
    options.modem.sim = modemsim::SimSetup::Pin;
    ASSERT_TRUE(StartSimulator(std::move(options)));
    const std::string pin = sim->withState([](modemsim::ModemState& st) {
        auto& sm = st.phonebooks["SM"];
        sm.entries[1] = modemsim::PbEntry{"0301", 129, u"Anna", {}};
        sm.entries[2] = modemsim::PbEntry{"0302", 129, u"Bert", {}};
        return st.sim.pin;
    });
    console = std::make_unique<modemsim::Console>(*sim);
    // Stored while the SIM was open; locked again before the program starts.
    auto lock = [&](modemsim::SimLock l) {
        return sim->withState([l](modemsim::ModemState& st) {
            st.sim.lock = l;
            return 0;
        });
    };
    lock(modemsim::SimLock::None);
    Type("/sms +4915550100 kept on the SIM before the start");
    lock(modemsim::SimLock::Pin);
    StartProgram();
    auto* panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
    messages = dynamic_cast<msg::SmsPage*>(frame->View().GetPageByDialogId(twl::kDlgMessagePage));
    auto* contacts = dynamic_cast<pbk::PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
    ASSERT_TRUE(panel && messages && contacts) << "the pages are registered";

    // The PIN, asked for with the count AT+CPINR tells.
    ASSERT_TRUE(twl_test::PumpEvents([&] { return panel->PinBoxShown(); })) << "state " << doc->GetAgent().State();
    EXPECT_EQ(panel->ViewText(), QStringLiteral("Enter PIN:\nRemaining trials: 3"));
    panel->PinBox()->setText(QString::fromStdString(pin));
    QTest::keyClick(panel->PinBox(), Qt::Key_Return);
    ASSERT_TRUE(twl_test::PumpEvents([&] { return doc->GetAgent().State() > SYS_NETREADY && !panel->PinBoxShown(); }))
        << "state " << doc->GetAgent().State();

    // The message stored before, and a new one announced.
    ASSERT_TRUE(twl_test::PumpEvents([&] {
        return messages->SmsServiceReady() && !messages->Downloading() && messages->BusyCount() == 0 &&
               Inbox()->GetItemCount() == 1;
    })) << "Inbox " << Inbox()->GetItemCount();
    Type("/sms +4915550101 a new one");
    EXPECT_TRUE(twl_test::PumpEvents([&] { return Inbox()->GetItemCount() == 2; })) << "Inbox " << Inbox()->GetItemCount();

    // The SIM's contacts.
    EXPECT_TRUE(twl_test::PumpEvents([&] {
        return contacts->Core().Sync().downloadComplete && contacts->Core().Handset()->GetItemCount() == 2;
    })) << "contacts " << contacts->Core().Handset()->GetItemCount();

    // The signal, read with AT+CSQ: the simulator's answer (rssi 20, four
    // bars), then the weakest it can tell.
    EXPECT_TRUE(twl_test::PumpEvents([&] { return Pane(PANE_SIGNAL) == BMP_SIGNAL_0 + 4; }, 15000))
        << "signal pane " << Pane(PANE_SIGNAL);
    sim->withState([](modemsim::ModemState& st) {
        st.net.ecsq[0] = 1;  // the rssi AT+CSQ answers
        return 0;
    });
    EXPECT_TRUE(twl_test::PumpEvents([&] { return Pane(PANE_SIGNAL) == BMP_SIGNAL_0; }, 15000)) << "signal pane " << Pane(PANE_SIGNAL);
    EXPECT_TRUE(sim->waitForCommand("AT+CSQ", 0));
}

}  // namespace
