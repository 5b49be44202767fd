// The user's exit asks about what was typed in the contact and the message
// editors while the modem goes on: a call rings or ends, the message
// service comes back with the modem, a download ends, a write the exit
// waits for is answered late or not before a signal. After a restart every
// record is where it belongs, once, and nothing else changed.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/core/folder_store.h"
#include "app/exit_signals.h"
#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/tests/ui/exit_prompter.h"
#include "app/ui/skin_list.h"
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
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/save_to_dialog.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "pages/phonebook/pbk_texts.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "program/register_pages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace exit_meets_reports {

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

const QString kMessageQuestion = QStringLiteral("Do you want to save the message?");
const QString kCaller = QStringLiteral("5550123");

// Where the editors' Yes stores: a new contact into the SIM or the PC
// Folder, a new message into the SIM's outbox or the PC "Draft".
enum class Into { kSim, kPc };

// Answers the editors' save questions (the first asked runs the test's step
// while it is open), runs the exit's wait, picks the place in the editors'
// folder dialogs, and keeps every box's text; any other box gets the
// cautious answer.
class Answers : public twl::Prompter {
public:
    Answers(msg::SmsPage* messages, pbk::PhonebookPage* contacts)
        : messages_(messages), contacts_(contacts), previous_(twl::InstallPrompter(this)) {}
    ~Answers() override { twl::InstallPrompter(previous_); }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    int MessageBox(QWidget*, const QString& text, const QString&, unsigned type) override {
        texts.push_back(text);
        const bool question = text == kMessageQuestion || text == pbk::PbkText(pbk::kStrSaveContact);
        if (!question) {
            switch (type & 0xF) {
            case twl::kMbYesNo: return twl::kIdNo;
            case twl::kMbYesNoCancel: return twl::kIdCancel;
            default: return twl::kIdOk;
            }
        }
        ++asked;
        if (std::function<void()> step = std::exchange(during, nullptr))
            step();
        return answer;
    }
    int RunModal(QDialog& dialog) override {
        if (dynamic_cast<WaitDialog*>(&dialog))
            return dialog.exec();
        if (auto* save = qobject_cast<msg::SmsSaveToDlg*>(&dialog)) {
            const bool sim = into == Into::kSim && save->Memory()->findText(QStringLiteral("SIM")) >= 0;
            save->ChooseMemory(save->Memory()->findText(sim ? QStringLiteral("SIM") : QStringLiteral("PC")));
            save->SelectFolder(messages_->Tree()->BuiltIn()[sim ? msg::kHandsetOutbox : msg::kDraftFolder]);
            save->accept();
            return save->result();
        }
        if (auto* folder = dynamic_cast<pbk::SaveToFolderDlg*>(&dialog)) {
            folder->Tree()->setCurrentItem(pbk::ItemOfFolder(folder->Tree(), contacts_->Core().PcFolder()));
            folder->accept();
            return folder->result();
        }
        return QDialog::Rejected;
    }

    int answer = twl::kIdYes;
    Into into = Into::kSim;
    std::function<void()> during;
    int asked = 0;
    std::vector<QString> texts;

private:
    msg::SmsPage* messages_;
    pbk::PhonebookPage* contacts_;
    twl::Prompter* previous_;
};

// What a restart shows of the stored records.
struct Records {
    std::map<int, std::string> sim;        // the SIM's contacts: location -> name
    std::map<std::string, int> pc;         // the PC Folder: name -> count
    std::vector<int> messageFolders;       // each built-in message folder's count
    std::map<std::string, int> messages;   // text -> count, every folder
    std::vector<int> history;              // missed, received, dialled
    bool operator==(const Records&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Records& r) {
    os << "sim{";
    for (const auto& [k, v] : r.sim)
        os << k << ":" << v << " ";
    os << "} pc{";
    for (const auto& [k, v] : r.pc)
        os << k << ":" << v << " ";
    os << "} folders{";
    for (int n : r.messageFolders)
        os << n << " ";
    os << "} messages{";
    for (const auto& [k, v] : r.messages)
        os << k << ":" << v << " ";
    os << "} history{";
    for (int n : r.history)
        os << n << " ";
    return os << "}";
}

class ExitMeetsReportsTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    ExitMeetsReportsTest() : ProgramOnSimulator("TWL_EXIT_MEETS_REPORTS_TEST_DEVICE") {}
    void SetUp() override {
        EmsLibInit();
        modemsim::Options options;
        options.modem.pbSimCapacity = 10;
        // The host keeps the call lists: a call the program files is written.
        options.modem.callListsByHost = true;
        ASSERT_TRUE(StartSimulator(std::move(options)));
        sim->withState([](modemsim::ModemState& st) {
            auto& sm = st.phonebooks["SM"];
            sm.capacity = 10;
            sm.entries[1] = modemsim::PbEntry{"0301", 129, u"Anna", {}};
            sm.entries[2] = modemsim::PbEntry{"0302", 129, u"Bert", {}};
            return 0;
        });
        ASSERT_GT(sim->receiveText("+4915550199", "stored before"), 0);
        ClearPageFactories();
        RegisterProgramPages();
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override {
        Forget();
        Stop();
        ClearPageFactories();
    }
    void Forget() {
        contacts = nullptr;
        messages = nullptr;
        panel = nullptr;
        history = nullptr;
    }
    void Start() {
        StartProgram();
        contacts = dynamic_cast<pbk::PhonebookPage*>(frame->View().GetPageByDialogId(twl::kDlgPhonebookPage));
        messages = dynamic_cast<msg::SmsPage*>(frame->View().GetPageByDialogId(twl::kDlgMessagePage));
        panel = dynamic_cast<PhonePanel*>(frame->View().GetPageByDialogId(twl::kDlgPhonePanel));
        history = dynamic_cast<CHFormView*>(frame->View().GetPageByDialogId(twl::kDlgCallHistoryPage));
        ASSERT_TRUE(contacts && messages && panel && history);
        ASSERT_TRUE(Pump([&] { return Idle(); })) << "state " << doc->GetAgent().State();
    }
    bool Idle() {
        const CallHistoryCore& calls = history->Core();
        return contacts->Core().Sync().downloadComplete && contacts->Core().IsReady() &&
               !contacts->Core().Downloading() && contacts->Core().BusyCount() == 0 &&
               contacts->Contacts().CanStartJob() && messages->SmsServiceReady() && !messages->Downloading() &&
               messages->BusyCount() == 0 && calls.HistoryLoaded() && !calls.Downloading() &&
               calls.BusyCount() == 0 && calls.PendingWrites() == 0;
    }
    // The closed program starts again on the data file its exit wrote and
    // reads the modem again.
    void Restart() {
        Forget();
        frame.reset();
        doc.reset();
        loop.reset();
        Start();
    }
    void TypeContact(const QString& name, Into into) {
        contacts->RunCommand(pbk::kCmdNew);
        pbk::PhonebookEditorDlg* editor = contacts->Editor();
        ASSERT_NE(editor, nullptr);
        editor->StorageButton(into == Into::kSim ? 0 : 2)->click();
        QTest::keyClicks(editor->Field(0), name);
        QTest::keyClicks(editor->Field(1), QStringLiteral("0304"));
    }
    void TypeMessage(const QString& text) {
        ASSERT_TRUE(messages->SendMessageTo(QStringLiteral("+4915550177")));
        ASSERT_NE(messages->Editor(), nullptr);
        QTest::keyClicks(messages->Editor()->Body(), text);
    }
public:
    // The modem is unplugged (its message service is no longer ready), or
    // plugged in again: a new session, whose reports say that the message
    // service and the phonebook are ready.
    void ModemGoes() {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        ASSERT_TRUE(Pump([&] { return !messages->SmsReady(); }));
    }
    void ModemComes() {
        std::string error;
        ASSERT_TRUE(sim->plugIn(&error)) << error;
        frame->OnDeviceChange(0x8000);
    }
    // Both editors hold typed text: a new contact for contactInto, a new
    // message.
    void TypeBoth(const std::string& name, Into contactInto, const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(TypeContact(QString::fromStdString(name), contactInto));
        ASSERT_NO_FATAL_FAILURE(TypeMessage(QString::fromStdString(text)));
    }
    Records Now() {
        Records r;
        r.sim = sim->withState([](modemsim::ModemState& st) {
            std::map<int, std::string> out;
            for (const auto& [index, e] : st.phonebooks["SM"].entries)
                out[index] = QString::fromStdU16String(e.name).toStdString();
            return out;
        });
        contacts->Core().PcFolder()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString name, number;
            p->GetNameNumber(name, number);
            ++r.pc[name.toStdString()];
        });
        for (int k = msg::kHandsetInbox; k <= msg::kTrashFolder; ++k) {
            FolderStore* folder = messages->Tree()->BuiltIn()[k];
            r.messageFolders.push_back(folder ? folder->GetItemCount() : -1);
            if (!folder)
                continue;
            folder->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
                QString t;
                m->GetTextW(t);
                ++r.messages[t.toStdString()];
            });
        }
        for (int kind : {kHistoryMissed, kHistoryReceived, kHistoryDialled})
            r.history.push_back(history->Core().Folder(kind)->GetItemCount());
        return r;
    }
    // What Now() shows once the contact and the message are stored where the
    // editors' Yes put them, and the calls filed.
    static Records Expect(Records r, const std::string& name, Into contactInto, const std::string& text,
                          Into messageInto, int missed = 0, int dialled = 0) {
        if (!name.empty()) {
            if (contactInto == Into::kSim) {
                int free = 1;
                while (r.sim.count(free))
                    ++free;
                r.sim[free] = name;
            } else {
                ++r.pc[name];
            }
        }
        if (!text.empty()) {
            ++r.messageFolders[(messageInto == Into::kSim ? msg::kHandsetOutbox : msg::kDraftFolder) -
                               msg::kHandsetInbox];
            ++r.messages[text];
        }
        r.history[0] += missed;
        r.history[2] += dialled;
        return r;
    }

public:
    // The cases' steps reach the pages through the fixture.
    pbk::PhonebookPage* contacts = nullptr;
    msg::SmsPage* messages = nullptr;
    PhonePanel* panel = nullptr;
    CHFormView* history = nullptr;
};

// A call comes while the user's exit asks about both editors' text: it
// rings through the exit, or its caller gives up while the question is
// open, or a call the user dialled before is answered and ended by the
// other side meanwhile. Yes stores the contact and the message into the
// SIM, each once; the calls are filed as the modem ended them, once.
TEST_F(ExitMeetsReportsTest, ACallWhileTheExitAsks) {
    const struct {
        const char* label;
        bool dialFirst;
        std::function<void(ExitMeetsReportsTest&)> meanwhile;
        int missed, dialled;
    } cases[] = {
        {"a call rings through the exit", false,
         [](ExitMeetsReportsTest& t) {
             ASSERT_TRUE(t.sim->incomingCall(kCaller.toStdString()));
             ASSERT_TRUE(Pump([&] { return t.panel->Core().Calls().Count() == 1; }));
         },
         1, 0},
        {"the caller gives up while asked", false,
         [](ExitMeetsReportsTest& t) {
             ASSERT_TRUE(t.sim->incomingCall(kCaller.toStdString()));
             ASSERT_TRUE(Pump([&] { return t.panel->Core().Calls().Count() == 1; }));
             ASSERT_TRUE(t.sim->remoteHangUp(1));
             ASSERT_TRUE(Pump([&] {
                 return t.panel->Core().Calls().Count() == 0 &&
                        t.history->Core().Folder(kHistoryMissed)->GetItemCount() > 0;
             }));
         },
         1, 0},
        {"a dialled call is answered and ended by the other side", true,
         [](ExitMeetsReportsTest& t) {
             auto pos = t.panel->Core().Calls().GetFirstPos();
             const int id = t.panel->Core().Calls().GetNext(pos)->m_nIndex;
             ASSERT_TRUE(t.sim->remoteAnswer(id));
             ASSERT_TRUE(Pump([&] {
                 auto at = t.panel->Core().Calls().GetFirstPos();
                 return t.panel->Core().Calls().Count() == 1 && t.panel->Core().Calls().GetNext(at)->IsActive();
             }));
             ASSERT_TRUE(t.sim->remoteHangUp(id));
             ASSERT_TRUE(Pump([&] { return t.panel->Core().Calls().Count() == 0; }));
         },
         0, 1},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++round;
        const std::string name = "Dora" + std::to_string(round);
        const std::string text = "typed as a call came " + std::to_string(round);
        const Records before = Now();
        if (c.dialFirst) {
            ASSERT_EQ(panel->DialNumber(QStringLiteral("5550777"), QString()), 0);
            ASSERT_TRUE(Pump([&] { return panel->Core().Calls().Count() == 1; }));
        }
        ASSERT_NO_FATAL_FAILURE(TypeBoth(name, Into::kSim, text));
        {
            Answers answers(messages, contacts);
            answers.during = [&] { c.meanwhile(*this); };
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
            EXPECT_EQ(answers.texts, (std::vector<QString>{pbk::PbkText(pbk::kStrSaveContact), kMessageQuestion}));
        }
        // A call still ringing ends once the program is gone: its caller
        // gives up, and the modem lists it as missed.
        const std::vector<int> left = sim->withState([](modemsim::ModemState& st) {
            std::vector<int> ids;
            for (const modemsim::Call& call : st.calls)
                ids.push_back(call.id);
            return ids;
        });
        for (int id : left)
            ASSERT_TRUE(sim->remoteHangUp(id));
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Now(), Expect(before, name, Into::kSim, text, Into::kSim, c.missed, c.dialled));
    }
}

// The message service comes back with the modem (gone before the exit, or
// while asked) while the user's exit asks about the typed message; the
// contact editor's PC contact is asked first. Yes stores the contact in the
// PC Folder and the message in the SIM, which "Save to..." offers again;
// each once.
TEST_F(ExitMeetsReportsTest, TheMessageServiceWhileTheExitAsks) {
    // The new session configures the message service once it is ready,
    // and asks for the SIM's identity last.
    const auto ready = [](ExitMeetsReportsTest& t) {
        const size_t from = t.sim->commandCount();
        ASSERT_NO_FATAL_FAILURE(t.ModemComes());
        ASSERT_TRUE(Pump([&] { return t.messages->SmsServiceReady() && t.sim->waitForCommand("AT+CIMI", 0, from); }));
    };
    const struct {
        const char* label;
        bool goneFirst;
        std::function<void(ExitMeetsReportsTest&)> meanwhile;
    } cases[] = {
        {"ready while asked", true, ready},
        {"gone and back while asked", false,
         [&](ExitMeetsReportsTest& t) {
             ASSERT_NO_FATAL_FAILURE(t.ModemGoes());
             ready(t);
         }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++round;
        const std::string name = "Emil" + std::to_string(round);
        const std::string text = "typed as the service changed " + std::to_string(round);
        const Records before = Now();
        ASSERT_NO_FATAL_FAILURE(TypeBoth(name, Into::kPc, text));
        if (c.goneFirst) {
            ASSERT_NO_FATAL_FAILURE(ModemGoes());
        }
        {
            Answers answers(messages, contacts);
            // The contact's question comes first; the service changes while
            // the message's is open.
            answers.during = [&] {
                answers.during = [&] { c.meanwhile(*this); };
            };
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
            EXPECT_EQ(answers.texts, (std::vector<QString>{pbk::PbkText(pbk::kStrSaveContact), kMessageQuestion}));
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Now(), Expect(before, name, Into::kPc, text, Into::kSim));
    }
}

// A download of the modem's messages or contacts that began before the
// user's exit ends while its question is open. Yes stores the typed contact
// and message into the SIM, each once, beside what the download read. A
// contact download whose count ends while asked does not go on to read
// (no reading starts under an open question): the Yes says so, reads the
// handset contacts and then stores the contact.
TEST_F(ExitMeetsReportsTest, ADownloadEndsWhileTheExitAsks) {
    const QString downloadFirst = pbk::PbkText(pbk::kStrStale);
    const struct {
        const char* label;
        std::string heldBack;
        std::function<bool(ExitMeetsReportsTest&)> downloading;
        QString notice;
    } cases[] = {
        {"the messages, a read", "AT+CMGR", [](ExitMeetsReportsTest& t) { return t.messages->Downloading(); }, {}},
        {"the contacts, a read", "AT+CPBR=1",
         [](ExitMeetsReportsTest& t) {
             return t.contacts->Core().Downloading() || !t.contacts->Core().Sync().downloadComplete;
         },
         {}},
        {"the contacts, the count", "AT+CPBR=?",
         [](ExitMeetsReportsTest& t) { return t.contacts->Core().Downloading(); }, downloadFirst},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++round;
        const std::string name = "Fritz" + std::to_string(round);
        const std::string text = "typed as a download ran " + std::to_string(round);
        const Records before = Now();
        ASSERT_NO_FATAL_FAILURE(TypeBoth(name, Into::kSim, text));
        // The modem comes back: it reports both services ready, and the
        // program reads its messages and contacts.
        ASSERT_NO_FATAL_FAILURE(ModemGoes());
        const size_t from = sim->commandCount();
        sim->withholdNext(c.heldBack);
        ASSERT_NO_FATAL_FAILURE(ModemComes());
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(c.heldBack, 0, from); }));
        ASSERT_TRUE(Pump([&] { return c.downloading(*this); }));
        {
            Answers answers(messages, contacts);
            answers.during = [&] {
                sim->releaseWithheld();
                ASSERT_TRUE(Pump([&] { return !c.downloading(*this); }));
                // The message service's own set-up waited behind the held
                // read: its download may start between the two questions.
                // The message's Yes comes once that download has ended.
                answers.during = [&] { ASSERT_TRUE(Pump([&] { return !messages->Downloading(); })); };
            };
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
            std::vector<QString> texts{pbk::PbkText(pbk::kStrSaveContact), kMessageQuestion};
            if (!c.notice.isEmpty())
                texts.insert(texts.begin() + 1, c.notice);
            EXPECT_EQ(answers.texts, texts);
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Now(), Expect(before, name, Into::kSim, text, Into::kSim));
    }
}

// The user's Yes writes the typed contact or message into the SIM and the
// exit waits for the modem, which holds its answer back. The modem answers
// late, or the user exits again first, or a signal (one, or two) ends the
// program before the modem answers, whose answer then comes to nobody. What
// the modem took is in the SIM once (a message's write waits for the
// modem's prompt before its text goes out; a contact's goes out whole); a
// write nobody confirmed, or a contact whose check had no answer, is kept
// once on the PC side (the PC Folder, "Draft").
TEST_F(ExitMeetsReportsTest, AWriteTheExitWaitsFor) {
    const struct {
        const char* label;
        bool contact;
        int signalCount;
        bool exitAgain;
        int onSim, onPc;
    } cases[] = {
        {"a message, the modem answers late", false, 0, false, 1, 0},
        {"a message, the user exits again first", false, 0, true, 1, 0},
        {"a message, a signal first", false, 1, false, 0, 1},
        {"a message, two signals first", false, 2, false, 0, 1},
        {"a contact, the modem answers late", true, 0, false, 1, 0},
        {"a contact, the user exits again first", true, 0, true, 1, 0},
        {"a contact, a signal first", true, 1, false, 1, 1},
        {"a contact, two signals first", true, 2, false, 1, 1},
        {"a contact's check, a signal first", true, 1, false, 0, 1},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++round;
        const std::string typed = (c.contact ? "Hans" : "written as the exit waited ") + std::to_string(round);
        Records expected = Now();
        if (c.onSim)
            expected = c.contact ? Expect(expected, typed, Into::kSim, "", Into::kSim)
                                 : Expect(expected, "", Into::kSim, typed, Into::kSim);
        if (c.onPc)
            expected = c.contact ? Expect(expected, typed, Into::kPc, "", Into::kPc)
                                 : Expect(expected, "", Into::kPc, typed, Into::kPc);
        // The contact's check asks the SIM's limits before the write.
        const std::string write = !c.contact ? "AT+CMGW" : c.onSim ? "AT+CPBW=" : "AT+CPBR=?";
        if (c.contact) {
            ASSERT_NO_FATAL_FAILURE(TypeContact(QString::fromStdString(typed), Into::kSim));
        } else {
            ASSERT_NO_FATAL_FAILURE(TypeMessage(QString::fromStdString(typed)));
        }
        const size_t from = sim->commandCount();
        sim->withholdNext(write);
        {
            Answers answers(messages, contacts);
            frame->close();
            ASSERT_TRUE(Pump([&] { return sim->waitForCommand(write, 0, from); }));
            ASSERT_FALSE(frame->Closed()) << "the exit waits for the modem";
            if (c.exitAgain) {
                frame->OnCommand(ID_TRAY_EXIT);
                EXPECT_FALSE(frame->Closed());
            }
            if (c.signalCount > 0) {
                ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
                ASSERT_TRUE(watch.Installed());
                ::testing::internal::CaptureStderr();
                for (int k = 0; k < c.signalCount; ++k)
                    ::raise(SIGTERM);
                const bool closed = Pump([&] { return frame->Closed(); });
                ::testing::internal::GetCapturedStderr();
                ASSERT_TRUE(closed);
                sim->releaseWithheld();
            } else {
                sim->releaseWithheld();
                ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
            }
            EXPECT_EQ(answers.asked, 1);
            EXPECT_EQ(answers.texts.size(), 1u) << "no other box";
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Now(), expected);
    }
}

// The modem goes and comes back while the user's exit asks about a
// contact: it reports its phonebook ready again, which would download the
// handset contacts and close an editor of one of them. The answer given
// holds: No lets the exit go on with nothing stored, Yes stores the
// contact once.
TEST_F(ExitMeetsReportsTest, ThePhonebookReadyAgainWhileTheExitAsks) {
    const struct {
        const char* label;
        bool rename;  // Bert renamed; else a new SIM contact
        int answer;
    } cases[] = {
        {"a SIM contact renamed, No", true, twl::kIdNo},
        {"a SIM contact renamed, Yes", true, twl::kIdYes},
        {"a new SIM contact, No", false, twl::kIdNo},
        {"a new SIM contact, Yes", false, twl::kIdYes},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++round;
        const std::string name = (c.rename ? "Bertram" : "Greta") + std::to_string(round);
        Records expected = Now();
        if (c.answer == twl::kIdYes) {
            if (c.rename)
                expected.sim[2] = name;
            else
                expected = Expect(expected, name, Into::kSim, "", Into::kSim);
        }
        if (c.rename) {
            frame->OnCommand(ID_PAGE_PHONEBOOK);
            contacts->Tree()->setCurrentItem(pbk::ItemOfFolder(contacts->Tree(), contacts->Core().Handset()));
            twl::SkinListCtrl* list = contacts->List();
            list->clearSelection();
            for (int row = 0; row < list->topLevelItemCount(); ++row) {
                if (list->topLevelItem(row)->text(1) == QStringLiteral("Bert"))
                    list->setCurrentItem(list->topLevelItem(row));
            }
            contacts->RunCommand(pbk::kCmdOpen);
            ASSERT_NE(contacts->Editor(), nullptr);
            contacts->Editor()->Field(0)->selectAll();
            QTest::keyClicks(contacts->Editor()->Field(0), QString::fromStdString(name));
        } else {
            ASSERT_NO_FATAL_FAILURE(TypeContact(QString::fromStdString(name), Into::kSim));
        }
        {
            Answers answers(messages, contacts);
            answers.answer = c.answer;
            answers.during = [&] {
                ASSERT_NO_FATAL_FAILURE(ModemGoes());
                ASSERT_NO_FATAL_FAILURE(ModemComes());
                ASSERT_TRUE(Pump([&] { return messages->SmsReady() && messages->BusyCount() == 0; }));
            };
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); })) << "the exit went on";
            EXPECT_EQ(answers.texts, std::vector<QString>{pbk::PbkText(pbk::kStrSaveContact)});
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Now(), expected);
    }
}

// A signal while an editor's own save question (its close button's) is
// open, a real box nobody answers: the program closes the box and ends
// without a click, keeping what was typed once on the PC side (the PC
// Folder, "Draft").
TEST_F(ExitMeetsReportsTest, ASignalWhileAnEditorsOwnQuestionIsOpen) {
    const struct {
        const char* label;
        bool contact;
    } cases[] = {
        {"the contact editor", true},
        {"the message editor", false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++round;
        const std::string typed = (c.contact ? "Ida" : "asked by its own close ") + std::to_string(round);
        const Records expected = c.contact ? Expect(Now(), typed, Into::kPc, "", Into::kPc)
                                           : Expect(Now(), "", Into::kPc, typed, Into::kPc);
        if (c.contact) {
            ASSERT_NO_FATAL_FAILURE(TypeContact(QString::fromStdString(typed), Into::kSim));
        } else {
            ASSERT_NO_FATAL_FAILURE(TypeMessage(QString::fromStdString(typed)));
        }
        {
            ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
            ASSERT_TRUE(watch.Installed());
            twl_test::ExitPrompter boxes(c.contact ? pbk::PbkText(pbk::kStrSaveContact) : kMessageQuestion);
            boxes.realBox = true;
            boxes.during = [] { ::raise(SIGTERM); };
            if (c.contact)
                contacts->Editor()->close();
            else
                messages->Editor()->close();
            const bool closed = Pump([&] { return frame->Closed(); });
            EXPECT_EQ(boxes.asked, 1);
            EXPECT_TRUE(boxes.closedByProgram) << "the question waited for a click";
            ASSERT_TRUE(closed);
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Now(), expected);
    }
}

}  // namespace exit_meets_reports
