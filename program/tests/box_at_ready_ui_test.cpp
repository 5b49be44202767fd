// The modem becomes ready while a box is open (a notice at start, a
// question): the phonebook, the message and the call history pages leave
// the modem's records alone while it is open, and read them once it has
// closed, as a start without a box does. An unplug or the exit while it is
// open leaves nothing to read.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/core/folder_store.h"
#include "app/page_registry.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "app/wait_dialog.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "pages/call/call_history.h"
#include "pages/call/call_history_page.h"
#include "pages/call/phone_panel.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "program/register_pages.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace box_at_ready {

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

const QString kNotice = QStringLiteral("A notice the user has not read yet.");

// Runs the events queued so far, and those they queue in turn, twice over:
// what a closed box set going has then happened.
void RunQueued() {
    for (int round = 0; round < 2; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(Pump([&] { return reached; }));
    }
}

// The notice runs the test's step while it is open; the exit's wait runs;
// every other box is kept and gets the cautious answer.
class HeldNotice : public twl::Prompter {
public:
    HeldNotice() : previous_(twl::InstallPrompter(this)) {}
    ~HeldNotice() override { twl::InstallPrompter(previous_); }
    HeldNotice(const HeldNotice&) = delete;
    HeldNotice& operator=(const HeldNotice&) = delete;

    int MessageBox(QWidget*, const QString& text, const QString&, unsigned type) override {
        if (text == kNotice) {
            if (std::function<void()> step = std::exchange(during, nullptr))
                step();
            return twl::kIdOk;
        }
        others.push_back(text);
        switch (type & 0xF) {
        case twl::kMbYesNo: return twl::kIdNo;
        case twl::kMbYesNoCancel: return twl::kIdCancel;
        default: return twl::kIdOk;
        }
    }
    int RunModal(QDialog& dialog) override {
        return dynamic_cast<WaitDialog*>(&dialog) ? dialog.exec() : QDialog::Rejected;
    }

    std::function<void()> during;
    std::vector<QString> others;

private:
    twl::Prompter* previous_;
};

// What the pages list of the modem's records.
struct Listing {
    std::vector<std::string> contacts;  // the handset folder's names
    std::vector<std::string> messages;  // the handset "Inbox" and "Outbox" texts
    std::vector<std::vector<std::string>> history;  // missed, received, dialled numbers
    bool operator==(const Listing&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listing& l) {
    const auto list = [&os](const std::vector<std::string>& v) {
        os << "{";
        for (const std::string& s : v)
            os << s << ";";
        os << "} ";
    };
    list(l.contacts);
    list(l.messages);
    for (const auto& h : l.history)
        list(h);
    return os;
}

class BoxAtReadyTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    BoxAtReadyTest() : ProgramOnSimulator("TWL_BOX_AT_READY_TEST_DEVICE") {}
    void SetUp() override {
        EmsLibInit();
        modemsim::Options options;
        options.modem.pbSimCapacity = 10;
        options.modem.callListsByHost = hostCallLists;
        ASSERT_TRUE(StartSimulator(std::move(options)));
        sim->withState([](modemsim::ModemState& st) {
            auto& sm = st.phonebooks["SM"];
            sm.capacity = 10;
            sm.entries[1] = modemsim::PbEntry{"0301", 129, u"Anna", {}};
            sm.entries[4] = modemsim::PbEntry{"0304", 129, u"Dora", {}};
            auto& ld = st.phonebooks["LD"];
            ld.entries[1] = modemsim::PbEntry{"5550002", 129, u"", "26/12/14,10:00:00"};
            ld.entries[2] = modemsim::PbEntry{"5550001", 129, u"", "26/12/14,09:00:00"};
            return 0;
        });
        ASSERT_GT(sim->receiveText("+4915550199", "kept on the SIM"), 0);
        ClearPageFactories();
        RegisterPageFactories();
    }
    void TearDown() override {
        Forget();
        Stop();
        ClearPageFactories();
    }
    static void RegisterPageFactories() { RegisterProgramPages(); }
    void Forget() {
        contacts = nullptr;
        messages = nullptr;
        history = nullptr;
    }
    void Start() {
        StartProgram();
        contacts = dynamic_cast<pbk::PhonebookPage*>(frame->View().GetPageByDialogId(twl::kDlgPhonebookPage));
        messages = dynamic_cast<msg::SmsPage*>(frame->View().GetPageByDialogId(twl::kDlgMessagePage));
        history = dynamic_cast<CHFormView*>(frame->View().GetPageByDialogId(twl::kDlgCallHistoryPage));
        ASSERT_TRUE(contacts && messages && history);
        // This start's reply to the SIM's identity shows (it names the
        // read-mark table), whatever the last start left there.
        doc->IntTable().name.clear();
    }
    // The program goes without its exit (as a crash would), and its data
    // file with it: the next start begins as the first did.
    void Drop() {
        Forget();
        frame.reset();
        doc.reset();
        loop.reset();
        QFile::remove(home.dir() + "TWL.bin");
    }
    // Every page has read the modem and rests.
    bool Loaded() { return ReadsEnded() && contacts->Core().BusyCount() == 0; }
    // Every page has read the modem. A read a page put off under a box is
    // still to come: the history's loaded mark and the message folders stay
    // from an earlier read, and the history's read waits for the contacts'.
    bool ReadsEnded() {
        const CallHistoryCore& calls = history->Core();
        return !AReadPutOff() && contacts->Core().Sync().downloadComplete && contacts->Core().IsReady() &&
               !contacts->Core().Downloading() && messages->SmsServiceReady() && !messages->Downloading() &&
               messages->BusyCount() == 0 && messages->Tree()->BuiltIn()[msg::kHandsetInbox]->GetItemCount() > 0 &&
               calls.HistoryLoaded() && !calls.Downloading() && calls.BusyCount() == 0;
    }
    // The modem's ready reports have reached the three pages: the
    // phonebook's value, passed on to the call history, and the reply to
    // the SIM's identity that the message service's readiness asks for.
    bool ReadyReported() {
        return contacts->Core().ReadyValue() != 0 && history->Core().PhonebookReady() &&
               messages->SmsServiceReady() && !doc->IntTable().name.isEmpty();
    }
    // Each page has put its read of the modem off until the box closes.
    bool ReadsPutOff() {
        return contacts->Core().CatchUpRemembered() && messages->DownloadPutOff() && history->Core().ReloadRemembered();
    }
    bool AReadPutOff() {
        return contacts->Core().CatchUpRemembered() || messages->DownloadPutOff() || history->Core().ReloadRemembered();
    }
    bool Reading() {
        return contacts->Core().Downloading() || messages->Downloading() || history->Core().Downloading();
    }
    Listing Now() {
        Listing l;
        contacts->Core().Handset()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString name, number;
            p->GetNameNumber(name, number);
            l.contacts.push_back(name.toStdString());
        });
        for (int k : {msg::kHandsetInbox, msg::kHandsetOutbox}) {
            messages->Tree()->BuiltIn()[k]->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
                QString t;
                m->GetTextW(t);
                l.messages.push_back(t.toStdString());
            });
        }
        for (int kind : {kHistoryMissed, kHistoryReceived, kHistoryDialled}) {
            std::vector<std::string> numbers;
            history->Core().Folder(kind)->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
                QString name, number;
                p->GetNameNumber(name, number);
                numbers.push_back(number.toStdString());
            });
            l.history.push_back(numbers);
        }
        for (auto* v : {&l.contacts, &l.messages})
            std::sort(v->begin(), v->end());
        return l;
    }
    // What a start with no box lists.
    Listing StartWithoutABox() {
        Listing l;
        Start();
        if (!Pump([&] { return Loaded(); }))
            ADD_FAILURE() << "the start without a box did not read the modem";
        l = Now();
        Drop();
        return l;
    }
    // Waits, with the box open, until the modem's ready reports have come
    // and each page has put its read off (or, wrongly, read).
    void AwaitReadsPutOff() {
        ASSERT_TRUE(Pump([&] { return ReadyReported() && (ReadsPutOff() || Reading()); }))
            << "state " << doc->GetAgent().State() << " put off: contacts " << contacts->Core().CatchUpRemembered()
            << " messages " << messages->DownloadPutOff() << " history " << history->Core().ReloadRemembered();
        RunQueued();
        EXPECT_FALSE(Reading()) << "read with the box open";
        EXPECT_TRUE(ReadsPutOff());
    }
    // Shows the notice as soon as the program has started; step runs while
    // it is open, once the modem's ready reports have come and each page has
    // put its read off.
    void StartUnderTheNotice(HeldNotice& boxes, std::function<void()> step) {
        Start();
        boxes.during = [this, step = std::move(step)] {
            ASSERT_NO_FATAL_FAILURE(AwaitReadsPutOff());
            if (step)
                step();
        };
        twl::AppMessageBox(frame.get(), kNotice, QString(), twl::kMbOk | twl::kMbIconInformation);
    }

    pbk::PhonebookPage* contacts = nullptr;
    msg::SmsPage* messages = nullptr;
    CHFormView* history = nullptr;
    // The modem takes the host's writes to its call lists.
    bool hostCallLists = false;
};

TEST_F(BoxAtReadyTest, WhatTheModemHoldsIsListedOnceTheBoxHasClosed) {
    const Listing expected = StartWithoutABox();
    ASSERT_EQ(expected.contacts, (std::vector<std::string>{"Anna", "Dora"}));
    ASSERT_EQ(expected.messages, std::vector<std::string>{"kept on the SIM"});
    ASSERT_EQ(expected.history[kHistoryDialled].size(), 2u);

    HeldNotice boxes;
    ASSERT_NO_FATAL_FAILURE(StartUnderTheNotice(boxes, {}));
    ASSERT_TRUE(Pump([&] { return Loaded(); })) << "the modem was not read after the box";
    EXPECT_EQ(Now(), expected);
    EXPECT_TRUE(boxes.others.empty()) << boxes.others.front().toStdString();
    RunQueued();
    EXPECT_FALSE(Reading()) << "read again";
}

// The modem goes while the box is open: nothing is read when it closes,
// nothing is said; when the modem comes back its reports read it as usual.
TEST_F(BoxAtReadyTest, AnUnplugWhileTheBoxIsOpenLeavesNothingToRead) {
    const Listing expected = StartWithoutABox();
    HeldNotice boxes;
    ASSERT_NO_FATAL_FAILURE(StartUnderTheNotice(boxes, [this] {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        ASSERT_TRUE(Pump([&] {
            return !messages->SmsReady() && !contacts->Core().IsReady() && !history->Core().PhonebookReady();
        }));
    }));
    const size_t from = sim->commandCount();
    RunQueued();
    EXPECT_FALSE(Reading());
    EXPECT_FALSE(AReadPutOff());
    EXPECT_TRUE(boxes.others.empty()) << boxes.others.front().toStdString();
    EXPECT_FALSE(sim->waitForCommand("AT+CPBR", 0, from));
    // The history's and the messages' marks of a finished read stay from the
    // first: the ready reports that start their reads again come first.
    doc->IntTable().name.clear();
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    frame->OnDeviceChange(0x8000);
    ASSERT_TRUE(Pump([&] { return ReadyReported() && Loaded(); })) << "the modem was not read when it came back";
    EXPECT_EQ(Now(), expected);
    EXPECT_TRUE(boxes.others.empty()) << boxes.others.front().toStdString();
}

// The program's exit (a signal, nobody at the screen) runs while the box
// is open: the box's close starts nothing in the closed program, tells
// nothing, and the data file keeps what the exit wrote.
TEST_F(BoxAtReadyTest, TheExitWhileTheBoxIsOpenStartsNothingAfterIt) {
    HeldNotice boxes;
    QByteArray written;
    std::vector<int> kept;
    ASSERT_NO_FATAL_FAILURE(StartUnderTheNotice(boxes, [&] {
        for (int kind : {kHistoryMissed, kHistoryReceived, kHistoryDialled})
            kept.push_back(history->Core().Folder(kind)->GetItemCount());
        frame->RequestExit("SIGTERM");
        ASSERT_TRUE(Pump([&] { return frame->Closed(); })) << "the exit did not end";
        written = home.Read("TWL.bin");
    }));
    ASSERT_TRUE(frame->Closed());
    RunQueued();
    EXPECT_FALSE(Reading());
    EXPECT_TRUE(boxes.others.empty()) << boxes.others.front().toStdString();
    std::vector<int> now;
    for (int kind : {kHistoryMissed, kHistoryReceived, kHistoryDialled})
        now.push_back(history->Core().Folder(kind)->GetItemCount());
    EXPECT_EQ(now, kept);
    Forget();
    frame.reset();
    doc.reset();
    loop.reset();
    EXPECT_EQ(home.Read("TWL.bin"), written);
}

// The commands from index from on that begin with prefix.
size_t CommandsFrom(const modemsim::Simulator& sim, size_t from, const std::string& prefix) {
    const std::vector<std::string> log = sim.commandLog();
    return static_cast<size_t>(std::count_if(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())),
                                             log.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// The modem goes and comes back while the box is open: what its second
// ready reports skipped is read once the box has closed, once per page.
TEST_F(BoxAtReadyTest, AReplugWhileTheBoxIsOpenIsReadOnceAfterIt) {
    const Listing expected = StartWithoutABox();
    HeldNotice boxes;
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(StartUnderTheNotice(boxes, [&] {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        ASSERT_TRUE(Pump([&] { return !messages->SmsReady() && !contacts->Core().IsReady(); }));
        std::string error;
        ASSERT_TRUE(sim->plugIn(&error)) << error;
        doc->IntTable().name.clear();
        frame->OnDeviceChange(0x8000);
        ASSERT_NO_FATAL_FAILURE(AwaitReadsPutOff());
        from = sim->commandCount();
    }));
    ASSERT_TRUE(Pump([&] { return Loaded(); })) << "the modem was not read after the box";
    RunQueued();
    EXPECT_FALSE(Reading()) << "read again";
    EXPECT_EQ(Now(), expected);
    EXPECT_TRUE(boxes.others.empty()) << boxes.others.front().toStdString();
    // One read of each: the messages (it turns to the modem's memory once),
    // the contacts (the SIM's phonebook chosen once), the call lists (the
    // dialled calls' list chosen to be counted, then read).
    EXPECT_EQ(CommandsFrom(*sim, from, "AT+CPMS=\"ME\",\"ME\""), 1u) << "messages";
    EXPECT_EQ(CommandsFrom(*sim, from, "AT+CPBS=\"SM\""), 1u) << "contacts";
    EXPECT_EQ(CommandsFrom(*sim, from, "AT+CPBS=\"LD\""), 2u) << "call history";
}

// A message arrives while the box is open, after the message service is
// ready: the read after the box lists it once, beside what the SIM held.
TEST_F(BoxAtReadyTest, AMessageThatArrivesWhileTheBoxIsOpenIsListedOnce) {
    HeldNotice boxes;
    ASSERT_NO_FATAL_FAILURE(StartUnderTheNotice(boxes, [this] {
        const size_t from = sim->commandCount();
        ASSERT_GT(sim->receiveText("+4915550188", "came under the box"), 0);
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CMGR", 0, from); })) << "the new message was not read";
        RunQueued();
    }));
    ASSERT_TRUE(Pump([&] { return Loaded(); })) << "the modem was not read after the box";
    RunQueued();
    EXPECT_FALSE(Reading());
    EXPECT_EQ(Now().messages, (std::vector<std::string>{"came under the box", "kept on the SIM"}));
}

class BoxAtReadyHostListsTest : public BoxAtReadyTest {
protected:
    BoxAtReadyHostListsTest() { hostCallLists = true; }
};

// A call rings and is given up while the box is open: the program stores
// it on the modem, and the read after the box lists it once, beside the
// calls the modem held.
TEST_F(BoxAtReadyHostListsTest, ACallMissedWhileTheBoxIsOpenIsListedOnce) {
    HeldNotice boxes;
    ASSERT_NO_FATAL_FAILURE(StartUnderTheNotice(boxes, [this] {
        auto* panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        ASSERT_TRUE(panel);
        ASSERT_TRUE(Pump([&] { return OnTheNetwork(); })) << "a call comes once the modem is on the network";
        ASSERT_TRUE(sim->incomingCall("5550123"));
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
        const size_t from = sim->commandCount();
        ASSERT_TRUE(sim->remoteHangUp(1));
        ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 0; }));
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); })) << "the call was not stored";
        RunQueued();
    }));
    ASSERT_TRUE(Pump([&] { return Loaded(); })) << "the modem was not read after the box";
    RunQueued();
    EXPECT_FALSE(Reading());
    const Listing now = Now();
    EXPECT_EQ(now.history[kHistoryMissed], std::vector<std::string>{"5550123"});
    EXPECT_EQ(now.history[kHistoryDialled], (std::vector<std::string>{"5550002", "5550001"}));
    size_t onModem = 0;
    sim->withState([&](modemsim::ModemState& st) {
        onModem = st.phonebooks["MC"].entries.size();
        return 0;
    });
    EXPECT_EQ(onModem, 1u);
}

// The exit (a signal) comes after the box has closed, before the queued
// read has run: nothing is read, and the data file keeps what the exit wrote.
TEST_F(BoxAtReadyTest, TheExitRightAfterTheBoxStartsNothing) {
    HeldNotice boxes;
    ASSERT_NO_FATAL_FAILURE(StartUnderTheNotice(boxes, {}));
    const size_t from = sim->commandCount();
    frame->RequestExit("SIGTERM");
    ASSERT_TRUE(Pump([&] { return frame->Closed(); })) << "the exit did not end";
    const QByteArray written = home.Read("TWL.bin");
    RunQueued();
    EXPECT_FALSE(Reading());
    EXPECT_EQ(CommandsFrom(*sim, from, "AT+CMGR"), 0u);
    EXPECT_EQ(CommandsFrom(*sim, from, "AT+CPBR"), 0u);
    EXPECT_EQ(CommandsFrom(*sim, from, "AT+CPBS"), 0u);
    EXPECT_TRUE(boxes.others.empty()) << boxes.others.front().toStdString();
    Forget();
    frame.reset();
    doc.reset();
    loop.reset();
    EXPECT_EQ(home.Read("TWL.bin"), written);
}

// The contact editor of a SIM contact holds typed text when the modem goes
// and comes back under a box: the editor stays while the box is open; after
// it the contacts are read once, and what was typed comes back in an editor
// for a new contact.
TEST_F(BoxAtReadyTest, WhatWasTypedForASimContactSurvivesTheReadAfterTheBox) {
    Start();
    ASSERT_TRUE(Pump([&] { return Loaded(); }));
    const Listing before = Now();
    contacts->Tree()->setCurrentItem(pbk::ItemOfFolder(contacts->Tree(), contacts->Core().Handset()));
    twl::SkinListCtrl* list = contacts->List();
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->text(1) == QStringLiteral("Anna"))
            list->setCurrentItem(list->topLevelItem(row));
    contacts->RunCommand(pbk::kCmdOpen);
    ASSERT_NE(contacts->Editor(), nullptr);
    contacts->Editor()->Field(0)->selectAll();
    QTest::keyClicks(contacts->Editor()->Field(0), QStringLiteral("Annabel"));
    const auto typed = [&] {
        return contacts->Editor() && contacts->Editor()->modified &&
               contacts->Editor()->Fields().name == QStringLiteral("Annabel");
    };
    ASSERT_TRUE(typed());

    HeldNotice boxes;
    size_t from = 0;
    boxes.during = [&] {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        ASSERT_TRUE(Pump([&] { return !contacts->Core().IsReady(); }));
        std::string error;
        ASSERT_TRUE(sim->plugIn(&error)) << error;
        doc->IntTable().name.clear();
        frame->OnDeviceChange(0x8000);
        ASSERT_NO_FATAL_FAILURE(AwaitReadsPutOff());
        from = sim->commandCount();
        EXPECT_TRUE(typed()) << "the editor went with the box open";
    };
    twl::AppMessageBox(frame.get(), kNotice, QString(), twl::kMbOk | twl::kMbIconInformation);
    // The contact editor stays open: the contacts' page stays busy.
    ASSERT_TRUE(Pump([&] { return ReadsEnded(); })) << "the modem was not read after the box";
    RunQueued();
    EXPECT_FALSE(Reading());
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(CommandsFrom(*sim, from, "AT+CPBS=\"SM\""), 1u) << "contacts read once";
    EXPECT_TRUE(typed()) << "what was typed is gone";
    EXPECT_EQ(contacts->Core().Handset()->GetItemCount(), 2);
    EXPECT_TRUE(boxes.others.empty()) << boxes.others.front().toStdString();
    if (contacts->Editor()) {
        contacts->Editor()->modified = false;
        contacts->Editor()->reject();
    }
}

}  // namespace box_at_ready
