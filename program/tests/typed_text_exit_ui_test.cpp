// The program with all its pages ends while both editors hold typed text,
// the contact editor and the message editor: what each held is where it
// should be after a restart, once.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/tests/ui/exit_prompter.h"
#include "app/page_registry.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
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

#include <map>
#include <string>

namespace both_editors_exit {

// Every wait in this fixture goes through here, with 60000 as the limit unless a caller gives its
// own; callers assert on the result, so a condition that never comes true fails the test.
bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

const QString kMessageQuestion = QStringLiteral("Do you want to save the message?");

// The simulator is started once in SetUp and stays up over Restart, so what an exit wrote into its
// SIM is there for the next start. The two page pointers are borrowed from the frame's view and
// are valid only while that frame lives.
class BothEditorsExitTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    BothEditorsExitTest() : ProgramOnSimulator("TWL_BOTH_EDITORS_EXIT_TEST_DEVICE") {}
    void SetUp() override {
        EmsLibInit();
        ASSERT_TRUE(StartSimulator());
        sim->withState([](modemsim::ModemState& st) {
            auto& sm = st.phonebooks["SM"];
            sm.capacity = 10;
            sm.entries[1] = modemsim::PbEntry{"0301", 129, u"Anna", {}};
            return 0;
        });
        ClearPageFactories();
        RegisterProgramPages();
        // An ASSERT inside Start only leaves Start itself; the wrapper makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override {
        contacts = nullptr;
        messages = nullptr;
        Stop();
        ClearPageFactories();
    }
    void Start() {
        StartProgram();
        contacts = dynamic_cast<pbk::PhonebookPage*>(frame->View().GetPageByDialogId(twl::kDlgPhonebookPage));
        messages = dynamic_cast<msg::SmsPage*>(frame->View().GetPageByDialogId(twl::kDlgMessagePage));
        ASSERT_TRUE(contacts && messages);
        // The counts taken after a restart read folders that these downloads fill, so going on
        // earlier could miss an item that was in fact kept.
        ASSERT_TRUE(Pump([&] {
            return contacts->Core().Sync().downloadComplete && contacts->Contacts().CanStartJob() &&
                   messages->SmsServiceReady() && !messages->Downloading() && messages->BusyCount() == 0;
        }));
    }
    // Ends the program but not the simulator. The pointers go first because the pages they name
    // die with the frame; Start then looks the new ones up.
    void Restart() {
        contacts = nullptr;
        messages = nullptr;
        frame.reset();
        doc.reset();
        loop.reset();
        Start();
    }
    // Both editors with text typed: a new SIM contact, a new message.
    void TypeBoth(const QString& name, const QString& text) {
        contacts->RunCommand(pbk::kCmdNew);
        pbk::PhonebookEditorDlg* contact = contacts->Editor();
        ASSERT_NE(contact, nullptr);
        // Button 0 makes this a SIM contact, which is why Yes at the exit puts it into the
        // simulator's "SM" phonebook.
        contact->StorageButton(0)->click();
        QTest::keyClicks(contact->Field(0), name);
        QTest::keyClicks(contact->Field(1), QStringLiteral("0304"));
        ASSERT_TRUE(messages->SendMessageTo(QStringLiteral("+4915550177")));
        ASSERT_NE(messages->Editor(), nullptr);
        QTest::keyClicks(messages->Editor()->Body(), text);
    }
    FolderStore* MessageFolder(int k) const { return messages->Tree()->BuiltIn()[k]; }
    // Counts exact matches of the whole text, so an expected 1 fails both for a lost message (0)
    // and for one stored twice (2).
    int MessagesWith(int k, const QString& text) const {
        int n = 0;
        MessageFolder(k)->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
            QString t;
            m->GetTextW(t);
            n += t == text ? 1 : 0;
        });
        return n;
    }
    int ContactsOnPc(const QString& name) const {
        int n = 0;
        contacts->Core().PcFolder()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString got, number;
            p->GetNameNumber(got, number);
            n += got == name ? 1 : 0;
        });
        return n;
    }
    // Asks the simulator's own phonebook and not the program's copy of it, so it proves that the
    // contact really reached the SIM.
    int ContactsOnSim(const std::string& name) {
        return sim->withState([&](modemsim::ModemState& st) {
            int n = 0;
            for (const auto& [index, e] : st.phonebooks["SM"].entries)
                n += QString::fromStdU16String(e.name).toStdString() == name ? 1 : 0;
            return n;
        });
    }

    pbk::PhonebookPage* contacts = nullptr;
    msg::SmsPage* messages = nullptr;
};

// The contact editor and the message editor both hold typed text. The
// user's exit asks each in turn; Yes writes the contact and the message
// into the SIM, each once, the exit going on once the modem has both. A
// signal asks nothing and keeps both on the PC side.
TEST_F(BothEditorsExitTest, EachEditorsTextIsKeptOnce) {
    const struct {
        const char* label;
        bool signal;
        int contactOnSim, contactOnPc, messageInOutbox, messageInDraft;
    } cases[] = {
        {"the user's exit, Yes to both", false, 1, 0, 1, 0},
        {"a signal", true, 0, 1, 0, 1},
    };
    // Both cases run against the same simulator, the second finding what the first left behind.
    // The flag in the texts, "Dora0" and then "Dora1", keeps their counts apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QStringLiteral("Dora%1").arg(c.signal);
        const QString text = QStringLiteral("both open %1").arg(c.signal);
        ASSERT_NO_FATAL_FAILURE(TypeBoth(name, text));
        int asked = 0;
        std::vector<QString> texts;
        {
            // Each editor's question gets Yes; "Save to..." picks the SIM.
            class Answers : public twl::Prompter {
            public:
                // previous_ is declared last and so initialised last: the object is installed only
                // once its references and the page are set.
                Answers(int& asked, std::vector<QString>& texts, msg::SmsPage* page)
                    : asked_(asked), texts_(texts), page_(page), previous_(twl::InstallPrompter(this)) {}
                ~Answers() override { twl::InstallPrompter(previous_); }
                int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
                    texts_.push_back(text);
                    ++asked_;
                    return twl::kIdYes;
                }
                int RunModal(QDialog& dialog) override {
                    // The wait dialog must really run, since it spans the modem's work that the
                    // exit waits for; a canned answer would cut that short.
                    if (dynamic_cast<WaitDialog*>(&dialog))
                        return dialog.exec();
                    auto* save = qobject_cast<msg::SmsSaveToDlg*>(&dialog);
                    if (!save)
                        return QDialog::Rejected;
                    // The message goes to the SIM's Outbox, the folder that the table's
                    // messageInOutbox counts after the restart.
                    save->ChooseMemory(save->Memory()->findText(QStringLiteral("SIM")));
                    save->SelectFolder(page_->Tree()->BuiltIn()[msg::kHandsetOutbox]);
                    save->accept();
                    return save->result();
                }

            private:
                int& asked_;
                std::vector<QString>& texts_;
                msg::SmsPage* page_;
                twl::Prompter* previous_;
            } answers(asked, texts, messages);
            if (c.signal) {
                std::string told;
                ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
            } else {
                frame->close();
                // The close may go on after close() returns, so events are pumped until the frame
                // reports that it has closed. The block then ends and puts the previous prompter
                // back before the restart.
                ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
            }
        }
        if (c.signal) {
            EXPECT_EQ(texts, std::vector<QString>{}) << "nothing asked";
        } else {
            // The order matters too: the contact editor is asked about first, then the message
            // editor, and neither twice.
            EXPECT_EQ(texts, (std::vector<QString>{pbk::PbkText(pbk::kStrSaveContact), kMessageQuestion}));
        }
        // The counts below come from a freshly loaded program, not from what the ended one held in
        // memory. It also gives the next case a running program to type into.
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(ContactsOnSim(name.toStdString()), c.contactOnSim);
        EXPECT_EQ(ContactsOnPc(name), c.contactOnPc);
        EXPECT_EQ(MessagesWith(msg::kHandsetOutbox, text), c.messageInOutbox);
        EXPECT_EQ(MessagesWith(msg::kDraftFolder, text), c.messageInDraft);
    }
}

}  // namespace both_editors_exit
