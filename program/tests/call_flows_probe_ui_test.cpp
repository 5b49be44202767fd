// The whole program on the simulator, the phone panel and the call history
// used as a person uses them. The modem unplugged in the middle of something
// (a call under way, a call ringing, a USSD request waiting for the network):
// each ends by saying what happened, nothing stays "under way", and once the
// modem is back the panel works again and the history lists the calls. Each
// call listed once, also after a restart. A missed call's number taken from
// the history to a call back, a message and a new contact.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/status_rules.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/call/phone_panel.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/sms_page.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "program/register_pages.h"
#include "program/tests/ok_boxes.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <string>

// A named namespace: the unity build puts this file beside others that
// define the same helper names.
namespace call_flows_probe {

bool Pump(const std::function<bool()>& pred, int ms = 30000) { return twl_test::PumpEvents(pred, ms); }

class CallFlowsTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    CallFlowsTest() : ProgramOnSimulator("TWL_CALL_FLOWS_PROBE_DEVICE") {}
    void SetUp() override {
        EmsLibInit();
        ASSERT_TRUE(StartSimulator(options));
        if (noCallLists) {
            // A modem that keeps no call lists: it refuses to select them.
            for (const char* book : {"MC", "RC", "LD"}) {
                modemsim::Rule refuse;
                refuse.match = std::string("AT+CPBS=\"") + book + '"';
                refuse.exact = true;
                refuse.times = -1;
                refuse.replace = "\r\n+CME ERROR: 4\r\n";
                sim->addRule(refuse);
            }
        }
        ClearPageFactories();
        RegisterProgramPages();
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    // The program started, the modem ready and its call lists read.
    void Start() {
        StartProgram();
        panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        history = dynamic_cast<CHFormView*>(frame->View().GetPageByDialogId(twl::kDlgCallHistoryPage));
        ASSERT_TRUE(panel && history);
        ASSERT_TRUE(Ready());
        ASSERT_TRUE(Pump([&] { return history->Core().HistoryLoaded() && history->Core().BusyCount() == 0; }));
    }
    void TearDown() override {
        panel = nullptr;
        history = nullptr;
        Stop();
        ClearPageFactories();
    }
    bool Ready() {
        return Pump(
            [&] { return doc->GetAgent().State() > SYS_NETREADY && Pane(PANE_MODEM) == BMP_MODEM_READY; }, 60000);
    }
    int Pane(int pane) const { return frame->Core().Pane(pane).icon; }
    void Type(const QString& keys) {
        for (QChar k : keys)
            panel->PressKey(k);
    }
    void Unplug() {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
    }
    bool Replug() {
        std::string error;
        if (!sim->plugIn(&error))
            return false;
        frame->OnDeviceChange(0x8000);
        return Ready();
    }
    // The history has read the modem's lists again since the modem went:
    // the phonebook page passed the phonebook ready (the history starts its
    // download then, or once the last box has closed), and that download
    // and the calls' filings have ended.
    bool HistoryReadAgain() {
        return Pump([&] {
            const CallHistoryCore& h = history->Core();
            return h.PhonebookReady() && !h.ReloadRemembered() && !h.Downloading() && h.BusyCount() == 0 &&
                   h.PendingWrites() == 0;
        });
    }
    std::string Shown(int kind) {
        std::string out;
        for (const QString& n : Numbers(kind))
            out += " " + n.toStdString();
        return out;
    }
    std::vector<QString> Numbers(int kind) {
        std::vector<QString> out;
        history->Core().Folder(kind)->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString name, number;
            p->GetNameNumber(name, number);
            out.push_back(number);
        });
        return out;
    }
    int Holds(int kind, const QString& number) {
        const std::vector<QString> n = Numbers(kind);
        return static_cast<int>(std::count(n.begin(), n.end(), number));
    }

    // A call rings alone and the user presses the red button: the modem is
    // asked to reject it (AT+CHLD=0), and one that refuses has it hung up.
    // The call ends at once and is filed once as a missed call.
    void RejectARingingCall(const QString& number, const char* hangUp) {
        const size_t from = sim->commandCount();
        ASSERT_TRUE(sim->incomingCall(number.toStdString()));
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().IsIncoming(1); }));
        panel->OnEndButton();
        EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+CHLD=0", 0, from); }));
        EXPECT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0 && panel->Core().Busy() == 0; }))
            << panel->NoticeText().toStdString() << " / " << panel->ViewText().toStdString();
        EXPECT_FALSE(panel->NoticeText().contains(QStringLiteral("Unsuccessful"))) << panel->NoticeText().toStdString();
        if (hangUp != nullptr) {
            EXPECT_TRUE(sim->waitForCommand(hangUp, 0, from)) << hangUp;
        } else {
            EXPECT_FALSE(sim->waitForCommand("AT+CHUP", 0, from));
            EXPECT_FALSE(sim->waitForCommand("ATH", 0, from));
        }
        EXPECT_TRUE(Pump([&] { return Holds(kHistoryMissed, number) == 1 && history->Core().BusyCount() == 0; }))
            << Holds(kHistoryMissed, number);
        // The modem lists no call either: a new call can be dialled.
        const size_t dial = sim->commandCount();
        panel->OnEndButton();  // the released call's view
        Type(QStringLiteral("5550000"));
        panel->OnCallButton();
        EXPECT_TRUE(Pump([&] { return sim->waitForCommand("ATD5550000", 0, dial); }));
        EXPECT_TRUE(Pump([&] { return panel->Core().Calls().IsOutgoing(1); }));
        panel->OnEndButton();
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0 && panel->Core().Busy() == 0; }));
        ASSERT_TRUE(Pump([&] { return history->Core().BusyCount() == 0; }));
    }

    void CallsEndAsTheModemGoes();

    // 5551111 dialled and answered, 5552222 rings and is answered, 5553333
    // rings and is given up; each ends.
    void DialAnswerAndMiss() {
    Type(QStringLiteral("5551111"));
    panel->OnCallButton();
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().IsOutgoing(1); }));
    ASSERT_TRUE(sim->remoteAlert(1) && sim->remoteAnswer(1));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().IsActive(1); }));
    panel->OnEndButton();
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));

    ASSERT_TRUE(sim->incomingCall("5552222"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    panel->OnCallButton();
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().IsActive(1); }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));

    ASSERT_TRUE(sim->incomingCall("5553333"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));
    }
    // The program closes and starts again on the same modem.
    void Restart() {
    panel = nullptr;
    history = nullptr;
    doc->OnCloseDocument();
    frame.reset();
    doc.reset();
    loop.reset();
    ASSERT_NO_FATAL_FAILURE(Start());
    }

    modemsim::Options options;
    bool noCallLists = false;
    program_test::OkBoxes boxes;
    PhonePanel* panel = nullptr;
    CHFormView* history = nullptr;
};

// The modem leaves its call lists to the host.
class HostListsCallFlowsTest : public CallFlowsTest {
protected:
    HostListsCallFlowsTest() { options.modem.callListsByHost = true; }
};

// A modem that keeps to 27.007: AT+CHLD=0 is for a waiting or held call only.
class StandardCallFlowsTest : public CallFlowsTest {
protected:
    StandardCallFlowsTest() { options.modem.dialect = modemsim::Dialect::Standard; }
};

class StandardHostListsCallFlowsTest : public StandardCallFlowsTest {
protected:
    StandardHostListsCallFlowsTest() { options.modem.callListsByHost = true; }
};

// A modem that keeps no call lists and files no call (it refuses
// AT+CPBS="MC", "RC" and "LD").
class NoListsCallFlowsTest : public StandardCallFlowsTest {
protected:
    NoListsCallFlowsTest() {
        options.modem.callListsByHost = true;
        noCallLists = true;
    }
};

// Numbers another page hands over as people write them are dialled without
// their spaces, brackets and dashes; a name is refused with a message before
// anything is dialled, and nothing is filed.
TEST_F(CallFlowsTest, NumbersFromOtherPagesAreDialledAsTheModemTakesThem) {
    const struct {
        QString given;
        const char* command;  // nullptr: refused
        QString filed;
    } cases[] = {
        {QStringLiteral("+49 30 1234567"), "ATD+49301234567;", QStringLiteral("+49301234567")},
        {QStringLiteral("(030) 123-456"), "ATD030123456;", QStringLiteral("030123456")},
        {QStringLiteral("Anna"), nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const size_t from = sim->commandCount();
        const size_t dialled = Numbers(kHistoryDialled).size();
        const int r = panel->DialNumber(c.given, kFindNameMarker);
        if (c.command != nullptr) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(Pump([&] { return sim->waitForCommand(c.command, 0, from); }));
            EXPECT_TRUE(Pump([&] { return panel->Core().Calls().IsOutgoing(1); }));
            panel->OnEndButton();
            ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0 && panel->Core().Busy() == 0; }));
            EXPECT_TRUE(Pump([&] { return Holds(kHistoryDialled, c.filed) == 1 && history->Core().BusyCount() == 0; }));
        } else {
            EXPECT_NE(r, 0);
            EXPECT_EQ(panel->NoticeText(), QStringLiteral("Invalid dialling string"));
            EXPECT_FALSE(panel->ViewText().startsWith(QStringLiteral("Calling"))) << panel->ViewText().toStdString();
            EXPECT_FALSE(sim->waitForCommand("ATD", 0, from));
            EXPECT_EQ(panel->Core().Calls().Count(), 0);
            EXPECT_EQ(Numbers(kHistoryDialled).size(), dialled);
        }
    }
}

// The chipset takes AT+CHLD=0 for a call that rings alone.
TEST_F(CallFlowsTest, ARingingCallIsRejected) {
    RejectARingingCall(QStringLiteral("+4915550177"), nullptr);
}

TEST_F(HostListsCallFlowsTest, ARingingCallIsRejected) {
    RejectARingingCall(QStringLiteral("+4915550177"), nullptr);
}

// A modem that refuses AT+CHLD=0 has the call hung up with AT+CHUP, and with
// ATH when it refuses that too.
TEST_F(StandardCallFlowsTest, ARingingCallIsRejected) {
    RejectARingingCall(QStringLiteral("+4915550177"), "AT+CHUP");
    sim->replyError("AT+CHUP");
    RejectARingingCall(QStringLiteral("+4915550178"), "ATH");
}

TEST_F(StandardHostListsCallFlowsTest, ARingingCallIsRejected) {
    RejectARingingCall(QStringLiteral("+4915550177"), "AT+CHUP");
}

// A call under way, a call ringing: the modem goes. The panel lists no call
// and says the device is gone; after the replug a new call can be dialled,
// and once the history has read the modem's lists again it lists each call
// once: a call the modem filed itself (a modem that keeps its lists files a
// dialled call as it is dialled) as the modem's, a call it never filed kept
// on the PC side.
void CallFlowsTest::CallsEndAsTheModemGoes() {
    const struct {
        const char* label;
        QString number;
        int kind;
        std::function<bool()> start;
    } cases[] = {
        {"a call under way", QStringLiteral("5551234"), kHistoryDialled,
         [this] {
             Type(QStringLiteral("5551234"));
             panel->OnCallButton();
             return Pump([&] { return panel->Core().Calls().IsOutgoing(1); }) && sim->remoteAlert(1) &&
                    sim->remoteAnswer(1) && Pump([&] { return panel->Core().Calls().IsActive(1); });
         }},
        {"a call ringing", QStringLiteral("5559876"), kHistoryMissed,
         [this] {
             return sim->incomingCall("5559876") && Pump([&] { return panel->Core().Calls().Count() == 1; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.start());
        Unplug();
        EXPECT_TRUE(Pump([&] {
            return panel->Core().Calls().Count() == 0 && panel->OperatorText() == QStringLiteral("Device not found.");
        })) << panel->Core().Calls().Count() << " calls, " << panel->ViewText().toStdString() << " / "
            << panel->OperatorText().toStdString();
        ASSERT_TRUE(Pump([&] { return !history->Core().PhonebookReady(); })) << "the history hears the modem go";
        ASSERT_TRUE(Replug());
        ASSERT_TRUE(HistoryReadAgain());
        EXPECT_EQ(Holds(c.kind, c.number), 1) << "listed once:" << Shown(c.kind);

        // The panel dials again.
        const size_t from = sim->commandCount();
        panel->OnEndButton();
        Type(QStringLiteral("5550000"));
        panel->OnCallButton();
        EXPECT_TRUE(Pump([&] { return sim->waitForCommand("ATD5550000", 0, from); }));
        EXPECT_TRUE(Pump([&] { return panel->Core().Calls().IsOutgoing(1); }));
        panel->OnEndButton();
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));
    }
}

TEST_F(CallFlowsTest, ACallUnderWayOrRingingEndsWhenTheModemGoes) {
    CallsEndAsTheModemGoes();
}

// The modem files no call itself: both calls are kept on the PC side.
TEST_F(HostListsCallFlowsTest, ACallUnderWayOrRingingEndsWhenTheModemGoes) {
    CallsEndAsTheModemGoes();
}

// A USSD request the network has not answered yet: the modem goes. The
// panel no longer says it is requesting; after the replug a request is
// answered again. The network's answer is held back for the first request
// (an answer after its usual 50 ms came before the check on a busy machine).
TEST_F(CallFlowsTest, AUssdRequestWaitingForTheNetworkEndsWhenTheModemGoes) {
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CUSD=1", 0); }));
    const size_t from = sim->commandCount();
    const modemsim::UssdAnswer balance{"*100#", 0, "Balance: 10.00 EUR"};
    modemsim::UssdAnswer late = balance;
    late.delayMs = 3600 * 1000;
    sim->setUssdAnswer(late);
    sim->withholdNext("AT+CUSD=1,");
    Type(QStringLiteral("*100#"));
    panel->OnCallButton();
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CUSD=1,\"*100#\"", 0, from); }));
    EXPECT_EQ(panel->ViewText(), QStringLiteral("Requesting <*100#>..."));
    Unplug();
    EXPECT_TRUE(Pump([&] {
        return !panel->ViewText().startsWith(QStringLiteral("Requesting")) &&
               panel->OperatorText() == QStringLiteral("Device not found.");
    })) << panel->ViewText().toStdString();
    const size_t replugged = sim->commandCount();
    ASSERT_TRUE(Replug());
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CUSD=1", 0, replugged); }));
    sim->setUssdAnswer(balance);
    panel->OnEndButton();
    Type(QStringLiteral("*100#"));
    panel->OnCallButton();
    EXPECT_TRUE(Pump([&] { return panel->ViewText() == QStringLiteral("Balance: 10.00 EUR"); }))
        << panel->ViewText().toStdString();
}

// A call dialled, a call answered and a call missed: each is listed once in
// its folder of the call history, and once again after the program starts
// again on the same modem.
TEST_F(CallFlowsTest, EachCallIsListedOnceNowAndAfterARestart) {
    const auto listedOnce = [&] {
        return Holds(kHistoryDialled, QStringLiteral("5551111")) == 1 &&
               Holds(kHistoryReceived, QStringLiteral("5552222")) == 1 &&
               Holds(kHistoryMissed, QStringLiteral("5553333")) == 1;
    };
    const auto shown = [&] {
        std::string out;
        for (int kind : {kHistoryMissed, kHistoryReceived, kHistoryDialled}) {
            out += std::to_string(kind) + ":";
            for (const QString& n : Numbers(kind))
                out += " " + n.toStdString();
            out += "; ";
        }
        return out;
    };
    ASSERT_NO_FATAL_FAILURE(DialAnswerAndMiss());
    EXPECT_TRUE(Pump([&] { return listedOnce() && history->Core().BusyCount() == 0; })) << shown();

    // The program closes and starts again on the same modem.
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(listedOnce()) << shown();
}

// On a modem that keeps no call lists, a dialled, an answered, a missed and
// a rejected call are each listed once in their folder, also after the
// lists are read again and after the program starts again.
TEST_F(NoListsCallFlowsTest, TheProgramKeepsTheCallsAcrossARestart) {
    for (int kind : {kHistoryMissed, kHistoryReceived, kHistoryDialled}) {
        ASSERT_TRUE(history->Core().ListMissing(kind)) << kind;
    }
    const auto listedOnce = [&] {
        return Holds(kHistoryDialled, QStringLiteral("5551111")) == 1 &&
               Holds(kHistoryReceived, QStringLiteral("5552222")) == 1 &&
               Holds(kHistoryMissed, QStringLiteral("5553333")) == 1 &&
               Holds(kHistoryMissed, QStringLiteral("5554444")) == 1;
    };
    const auto shown = [&] { return Shown(kHistoryMissed) + ";" + Shown(kHistoryReceived) + ";" + Shown(kHistoryDialled); };
    ASSERT_NO_FATAL_FAILURE(DialAnswerAndMiss());
    ASSERT_TRUE(sim->incomingCall("5554444"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().IsIncoming(1); }));
    panel->OnEndButton();  // rejected
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0 && panel->Core().Busy() == 0; }));
    EXPECT_TRUE(Pump([&] { return listedOnce() && history->Core().BusyCount() == 0; })) << shown();

    history->ReloadHistory();
    ASSERT_TRUE(Pump([&] { return !history->Core().Downloading() && history->Core().BusyCount() == 0; }));
    EXPECT_TRUE(listedOnce()) << "read again:" << shown();

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(listedOnce()) << "after a restart:" << shown();
}

// From a missed call in the call history the user calls back, writes a
// message and saves the number as a contact: each command reaches its page
// with the caller's number.
TEST_F(CallFlowsTest, AMissedCallsNumberReachesTheCallTheMessageAndTheContact) {
    ASSERT_TRUE(sim->incomingCall("5553333"));
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(Pump([&] { return Holds(kHistoryMissed, QStringLiteral("5553333")) == 1; }));
    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    history->Tree()->setCurrentItem(history->Tree()->topLevelItem(kHistoryMissed));
    ASSERT_EQ(history->List()->topLevelItemCount(), 1);
    history->List()->setCurrentItem(history->List()->topLevelItem(0));

    history->RunCommand(kCmdHistorySendMessage);
    auto* messages = dynamic_cast<msg::SmsPage*>(frame->View().GetPageByDialogId(twl::kDlgMessagePage));
    ASSERT_NE(messages, nullptr);
    ASSERT_NE(messages->Editor(), nullptr);
    EXPECT_EQ(messages->Editor()->Recipients()->text(), QStringLiteral("5553333"));
    EXPECT_TRUE(messages->isVisible());

    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    history->List()->setCurrentItem(history->List()->topLevelItem(0));
    history->RunCommand(kCmdHistorySave);
    auto* contacts = dynamic_cast<pbk::PhonebookPage*>(frame->View().GetPageByDialogId(twl::kDlgPhonebookPage));
    ASSERT_NE(contacts, nullptr);
    ASSERT_TRUE(Pump([&] { return contacts->Editor() != nullptr; }));
    EXPECT_EQ(contacts->Editor()->Fields().mobile, QStringLiteral("5553333"));

    frame->OnCommand(ID_PAGE_CALL_HISTORY);
    history->List()->setCurrentItem(history->List()->topLevelItem(0));
    const size_t from = sim->commandCount();
    history->RunCommand(kCmdHistoryCall);
    EXPECT_TRUE(Pump([&] { return sim->waitForCommand("ATD5553333", 0, from); }));
    EXPECT_TRUE(Pump([&] { return panel->Core().Calls().IsOutgoing(1); }));
    panel->OnEndButton();
    ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));
}

}  // namespace call_flows_probe
