// The simulator's commands, as a user types them on twl-modemsim's standard
// input, against the program with all its pages, offscreen: what the user
// sees after each one. Messages of every kind become one row in the Inbox;
// a broadcast on a chosen channel is announced and listed; a call rings on
// the phone panel and, given up, is a missed call; USSD texts, answers and
// questions show on the panel; signal, registration, the SIM and the modem
// itself come and go in the status bar and on the panel.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"
#include "tools/modemsim/console.h"

#include "app/page_registry.h"
#include "app/status_rules.h"
#include "app/tray_icon.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/cb_message.h"
#include "modem/data/ems_lib.h"
#include "modem/data/sms_message.h"
#include "pages/call/phone_panel.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_list.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "program/register_pages.h"
#include "program/tests/ok_boxes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

bool Pump(const std::function<bool()>& pred, int ms = 30000) { return twl_test::PumpEvents(pred, ms); }

class SimulatorCommandsTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    SimulatorCommandsTest() : ProgramOnSimulator("TWL_SIM_COMMANDS_TEST_DEVICE") {}
    void SetUp() override {
        EmsLibInit();  // the message bodies hold EMS objects
        ASSERT_TRUE(StartSimulator());
        console = std::make_unique<modemsim::Console>(*sim);
        ClearPageFactories();
        RegisterProgramPages();
        StartProgram();
        panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        messages = dynamic_cast<msg::SmsPage*>(frame->View().GetPageByDialogId(twl::kDlgMessagePage));
        ASSERT_TRUE(panel && messages) << "the call and message pages are registered";
        ASSERT_TRUE(
            Pump([&] { return doc->GetAgent().State() > SYS_NETREADY && Pane(PANE_MODEM) == BMP_MODEM_READY; }, 60000))
            << "state " << doc->GetAgent().State();
    }
    void TearDown() override {
        // The pages go before the agent's session: no message read may be
        // under way then, as its request holds what the page made for it.
        if (messages) {
            EXPECT_TRUE(Pump([&] { return !messages->Downloading() && messages->BusyCount() == 0; }));
        }
        console.reset();
        Stop();
        ClearPageFactories();
    }

    // A line typed on the simulator's standard input; its reply.
    std::string Type(const std::string& line) {
        const modemsim::ConsoleReply reply = console->run(line);
        EXPECT_TRUE(reply.ok) << line << ": " << reply.text;
        return reply.text;
    }
    int Pane(int pane) const { return frame->Core().Pane(pane).icon; }
    int CompleteBroadcasts() const {
        int n = 0;
        doc->CbStore().ForEachItemLocked<CbMessage>([&](CbMessage* m) { n += m->complete ? 1 : 0; });
        return n;
    }
    FolderStore* Inbox() const { return messages->Tree()->BuiltIn()[msg::kHandsetInbox]; }
    // The message page has configured the modem's message service and its
    // first download has ended.
    bool MessagesReady() {
        return Pump(
            [&] { return messages->SmsServiceReady() && !messages->Downloading() && messages->BusyCount() == 0; });
    }
    // The program asked for the modem's reports (messages, broadcasts, USSD).
    bool ReportsAsked() {
        return Pump([&] { return sim->waitForCommand("AT+CNMI=", 0) && sim->waitForCommand("AT+CUSD=1", 0); });
    }

    std::unique_ptr<modemsim::Console> console;
    PhonePanel* panel = nullptr;
    msg::SmsPage* messages = nullptr;
    program_test::OkBoxes boxes;
};

// The EMS object types a message holds.
std::vector<int> ObjectTypes(const SMSMessage& message) {
    std::vector<int> types;
    if (const EmsData* ems = message.GetEmsData()) {
        for (const EmsObject* o = ems->firstObject; o != nullptr; o = o->next) {
            if (o->type != kEmsTextFormat) types.push_back(o->type);
        }
    }
    return types;
}

TEST_F(SimulatorCommandsTest, EveryKindOfTextMessageBecomesOneRowInTheInbox) {
    ASSERT_TRUE(MessagesReady());
    QString longText;
    for (int i = 0; i < 20; ++i) longText += QStringLiteral("Part of a long text %1. ").arg(i, 2, 10, QLatin1Char('0'));
    const struct Case {
        std::string command;
        QString from;
        QString text;
        std::vector<int> objects;
    } cases[] = {
        {"/sms +4915550100 see you at eight", "+4915550100", "see you at eight", {}},
        {"/sms +4915550101 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80",
         "+4915550101",
         QStringLiteral("Привет, мир"),
         {}},
        {"/sms --ucs2 +4915550102 plain words", "+4915550102", "plain words", {}},
        {"/sms +4915550103 " + longText.toStdString(), "+4915550103", longText, {}},
        {"/sms TWLBank two\\nlines", "TWLBank", "two\nlines", {}},
        {"/picture +4915550104 smile", "+4915550104", "smile", {kEmsPicture}},
        {"/melody +4915550105 listen", "+4915550105", "listen", {kEmsUserMelody}},
    };
    messages->SelectFolder(Inbox());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 40));
        const int before = Inbox()->GetItemCount();
        Type(c.command);
        ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == before + 1 && messages->BusyCount() == 0; }))
            << Inbox()->GetItemCount() << " messages";
        const SMSMessage* found = nullptr;
        Inbox()->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            if (m->GetNumber() == c.from) found = m;
        });
        ASSERT_NE(found, nullptr) << "no message from " << c.from.toStdString();
        QString text;
        found->GetTextW(text);
        EXPECT_EQ(text.toStdString(), c.text.toStdString());
        EXPECT_EQ(ObjectTypes(*found), c.objects);
        int rows = 0;
        for (int i = 0; i < messages->List()->topLevelItemCount(); ++i)
            rows += messages->List()->RecordOfRow(i) == found ? 1 : 0;
        EXPECT_EQ(rows, 1) << "one row in the list";
    }
    EXPECT_EQ(messages->List()->topLevelItemCount(), static_cast<int>(std::size(cases)));
}

TEST_F(SimulatorCommandsTest, ABroadcastOnAChannelTheUserChoseIsAnnouncedAndListed) {
    ASSERT_TRUE(MessagesReady() && ReportsAsked());
    // What the settings page sends when the user takes channel 50.
    const size_t from = sim->commandCount();
    ASSERT_EQ(doc->GetAgent().SetCBMode(nullptr, 0, 0, 1, QString(), QStringLiteral("50"), 1, 0), 0);
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CSCB=0,\"50\"", 0, from); }));
    ASSERT_TRUE(Pump([&] { return sim->withState([](modemsim::ModemState& st) { return !st.cb.mids.empty(); }); }));

    const modemsim::ConsoleReply other = console->run("/cb 51 not for us");
    EXPECT_FALSE(other.ok) << other.text;
    QString twoPages;
    for (int i = 0; i < 11; ++i) twoPages += QStringLiteral("Road %1 closed. ").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(Type("/cb 50 " + twoPages.toStdString()), "a cell broadcast on channel 50: 2 pages passed on (+CBM)");
    ASSERT_TRUE(Pump([&] { return boxes.texts.contains(QStringLiteral("New Broadcast message arrived.")); }))
        << boxes.texts.join(u'|').toStdString();
    // The two pages make one whole message; the other channel's made none.
    // A download of the modem's messages that ends shows the inbox: the
    // user opens the broadcasts once none runs.
    ASSERT_TRUE(Pump([&] {
        return CompleteBroadcasts() == 1 && !messages->Downloading() && messages->BusyCount() == 0;
    })) << CompleteBroadcasts() << " whole broadcasts";
    EXPECT_EQ(doc->CbStore().GetItemCount(), 1);
    messages->SelectFolder(&doc->CbStore());
    ASSERT_EQ(messages->List()->topLevelItemCount(), 1);
    EXPECT_EQ(messages->List()->topLevelItem(0)->text(0), QStringLiteral("(50)"));
    EXPECT_TRUE(messages->List()->topLevelItem(0)->text(3).startsWith(QStringLiteral("Road 00 closed. Road 01")))
        << messages->List()->topLevelItem(0)->text(3).toStdString();
    QString text;
    doc->CbStore().ForEachItemLocked<CbMessage>([&](CbMessage* m) { m->GetTextW(text); });
    EXPECT_EQ(text.trimmed().toStdString(), twoPages.trimmed().toStdString()) << "both pages' text";
}

TEST_F(SimulatorCommandsTest, AnIncomingCallRingsAndACallerWhoGivesUpLeavesAMissedCall) {
    EXPECT_EQ(Type("/call +4930123"), "an incoming call from +4930123 (call 1); /hangup 1 gives it up");
    ASSERT_TRUE(Pump([&] { return panel->ViewText() == QStringLiteral("Incoming call:\n<+4930123>"); }))
        << panel->ViewText().toStdString();
    EXPECT_EQ(panel->Core().Calls().Count(), 1);
    EXPECT_EQ(Type("/hangup"), "the remote party hung up: call 1");
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0 && panel->MissedBadge() == QStringLiteral("1"); }))
        << "missed: " << panel->MissedBadge().toStdString();
    EXPECT_FALSE(panel->ViewText().startsWith(QStringLiteral("Incoming call"))) << panel->ViewText().toStdString();
    EXPECT_TRUE(Pump([&] { return frame->Tray().Shown() == ICON_TRAY_MISSED; }, 5000)) << frame->Tray().Shown();
}

TEST_F(SimulatorCommandsTest, UssdNoticesAnswersAndQuestionsShowOnThePhonePanel) {
    ASSERT_TRUE(ReportsAsked());
    Type("/ussd Welcome to TWL");
    ASSERT_TRUE(Pump([&] { return panel->ViewText() == QStringLiteral("Welcome to TWL"); }))
        << panel->ViewText().toStdString();
    panel->OnEndButton();  // closes the notice

    // The user asks the network; the answer is the one given on the simulator.
    EXPECT_EQ(Type("/ussd-answer *555# Your number is 5550100"), "the network answers *555#: Your number is 5550100");
    for (QChar key : QStringLiteral("*555#")) panel->PressKey(key);
    panel->OnCallButton();
    ASSERT_TRUE(Pump([&] { return panel->ViewText() == QStringLiteral("Your number is 5550100"); }))
        << panel->ViewText().toStdString();
    EXPECT_TRUE(sim->waitForCommand("AT+CUSD=1,\"*555#\"", 0));
    panel->OnEndButton();

    // The network asks; the user's reply goes back to it.
    Type("/ussd-ask Reply 1 or 2");
    ASSERT_TRUE(Pump([&] { return panel->ViewText() == QStringLiteral("Reply 1 or 2"); }))
        << panel->ViewText().toStdString();
    panel->PressKey(QLatin1Char('2'));
    EXPECT_TRUE(panel->UssdReplyShown());
    panel->OnCallButton();
    ASSERT_TRUE(Pump([&] { return panel->ViewText() == QStringLiteral("Selected 2"); }))
        << panel->ViewText().toStdString();
}

TEST_F(SimulatorCommandsTest, SignalAndRegistrationShowInTheStatusBarAndOnThePanel) {
    for (int bars : {1, 3, 5, 0}) {
        Type("/signal " + std::to_string(bars));
        EXPECT_TRUE(Pump([&] { return Pane(PANE_SIGNAL) == BMP_SIGNAL_0 + bars; }, 10000))
            << bars << " bars: signal pane " << Pane(PANE_SIGNAL);
    }
    const struct {
        const char* command;
        const char* greeting;
        const char* operatorLine;  // null: the network's name
        int state;
    } cases[] = {
        {"/reg searching", "Emergency Only", "Searching...", SYS_NETSEARCH},
        {"/reg denied", "Emergency Only", "Limited service", SYS_NONETWORK},
        {"/reg roaming", "Welcome :)", nullptr, SYS_NETROAMING},
        {"/reg home", "Welcome :)", nullptr, SYS_NETHOME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Type(c.command);
        EXPECT_TRUE(Pump(
            [&] {
                return doc->GetAgent().State() == c.state && panel->GreetingText() == QLatin1String(c.greeting) &&
                       (c.operatorLine ? panel->OperatorText() == QLatin1String(c.operatorLine)
                                       : !panel->OperatorText().isEmpty() &&
                                             panel->OperatorText() != QStringLiteral("Limited service"));
            },
            10000))
            << "state " << doc->GetAgent().State() << ", greeting " << panel->GreetingText().toStdString()
            << ", operator " << panel->OperatorText().toStdString();
    }
}

TEST_F(SimulatorCommandsTest, TheSimAndTheModemComeAndGo) {
    ASSERT_TRUE(MessagesReady());
    Type("/sms +4915550100 kept on the SIM");
    ASSERT_TRUE(Pump([&] { return Inbox()->GetItemCount() == 1; }));

    // The modem drops the network with the SIM; its SIM report tells the
    // program the SIM is gone, so the panel says so rather than the network.
    Type("/sim-out");
    EXPECT_TRUE(Pump([&] {
        return doc->GetAgent().State() == SYS_NOSIM && panel->GreetingText() == QStringLiteral("Emergency Only") &&
               panel->OperatorText() == QStringLiteral("No SIM");
    }, 10000)) << "state " << doc->GetAgent().State() << ", greeting " << panel->GreetingText().toStdString()
               << ", operator line " << panel->OperatorText().toStdString();
    Type("/sim-in");
    EXPECT_TRUE(Pump([&] { return doc->GetAgent().State() > SYS_NETREADY && panel->GreetingText() == "Welcome :)"; }))
        << "state " << doc->GetAgent().State();

    // The desktop's device watch reports the change; the test does it here.
    Type("/unplug");
    frame->OnDeviceChange(0x8004);
    EXPECT_TRUE(Pump(
        [&] {
            return Pane(PANE_MODEM) == BMP_MODEM_NOT_READY &&
                   panel->OperatorText() == QStringLiteral("Device not found.");
        },
        10000))
        << "operator line " << panel->OperatorText().toStdString();
    EXPECT_EQ(frame->Tray().Shown(), ICON_TRAY_NOT_READY);
    const size_t plugged = sim->commandCount();
    Type("/plug");
    frame->OnDeviceChange(0x8000);
    EXPECT_TRUE(
        Pump([&] { return doc->GetAgent().State() > SYS_NETREADY && Pane(PANE_MODEM) == BMP_MODEM_READY; }, 60000))
        << "state " << doc->GetAgent().State();
    // The message the modem kept is read again from the fresh modem.
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGR", 0, plugged); }));
    EXPECT_TRUE(MessagesReady());
    EXPECT_EQ(Inbox()->GetItemCount(), 1);
}

}  // namespace
