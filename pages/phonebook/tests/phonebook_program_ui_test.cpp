// The phonebook page inside the program, offscreen, against the modem
// simulator: what its menus act on while reports come in, what the modem
// may have done with a change it never answered, and an exit during one.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/pbk_texts.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/phonebook/register.h"
#include "pages/phonebook/tests/pbk_qt_app.h"

#include "app/core/folder_store.h"
#include "app/core/tests/qstring_print.h"
#include "app/frame_messages.h"
#include "app/page_registry.h"
#include "app/ui/skin_list.h"
#include "app/ui/tests/context_menu.h"
#include "app/ui/tests/qt_pump.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/data/pbk_name.h"
#include "modem/data/phonebook_item.h"

#include <QTreeWidget>

#include <functional>
#include <map>

namespace {

using pbk::PbkText;
using pbk::PhonebookPage;

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

// Answers every message box (Yes to questions) and keeps the texts.
class Boxes : public twl::Prompter {
public:
    Boxes() { previous_ = twl::InstallPrompter(this); }
    ~Boxes() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        texts.push_back(text);
        return twl::kIdYes;
    }
    // Dialogs are cancelled, or run when runDialogs is set (the exit's wait).
    int RunModal(QDialog& dialog) override { return runDialogs ? dialog.exec() : twl::kIdCancel; }
    std::vector<QString> texts;
    bool runDialogs = false;

private:
    twl::Prompter* previous_;
};

class PhonebookProgramTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    PhonebookProgramTest() : ProgramOnSimulator("TWL_PBK_PROGRAM_TEST_DEVICE") {}
    void SetUp() override {
        pbk_test::App();
        modemsim::Options options;
        options.modem.pbSimCapacity = 10;
        ASSERT_TRUE(StartSimulator(std::move(options)));
        sim->withState([](modemsim::ModemState& st) {
            auto& sm = st.phonebooks["SM"];
            sm.capacity = 10;
            sm.entries[1] = modemsim::PbEntry{"0301", 129, u"Anna", {}};
            sm.entries[2] = modemsim::PbEntry{"0302", 129, u"Bert", {}};
            sm.entries[3] = modemsim::PbEntry{"0303", 129, u"Cleo", {}};
            return 0;
        });
        ClearPageFactories();
        RegisterPhonebookPages();
        StartProgram();
        page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(Pump([&] { return Idle() && page->Core().Sync().downloadComplete; }))
            << "state " << doc->GetAgent().State();
        ASSERT_EQ(Handset()->GetItemCount(), 3);
        frame->OnCommand(ID_PAGE_PHONEBOOK);
    }
    void TearDown() override {
        page = nullptr;
        Stop();
        ClearPageFactories();
    }

    FolderStore* Handset() const { return page->Core().Handset(); }
    FolderStore* Pc() const { return page->Core().PcFolder(); }
    FolderStore* Trash() const { return page->Core().Trash(); }
    bool Idle() {
        return page->Core().IsReady() && !page->Core().Downloading() && page->Core().BusyCount() == 0 &&
               page->Contacts().CanStartJob();
    }
    // The SIM's contacts: location -> name.
    std::map<int, std::string> OnSim() {
        return sim->withState([](modemsim::ModemState& st) {
            std::map<int, std::string> out;
            for (const auto& [index, e] : st.phonebooks["SM"].entries)
                out[index] = QString::fromStdU16String(e.name).toStdString();
            return out;
        });
    }
    // Shows the folder with the row of the contact alone selected; the
    // point of that row.
    QPoint SelectRow(FolderStore* folder, const QString& name) {
        page->Tree()->setCurrentItem(pbk::ItemOfFolder(page->Tree(), folder));
        twl::SkinListCtrl* list = page->List();
        list->clearSelection();
        QPoint at;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            if (item->text(1) == name) {
                list->setCurrentItem(item);
                at = list->visualItemRect(item).center();
            }
        }
        return at;
    }

    PhonebookPage* page = nullptr;
};

// The contact list's context menu runs an event loop of its own, which
// lets reports in: a phonebook-ready report downloads the handset contacts
// again, and the contacts the menu was opened for are gone from the list.
// Its commands act on the contacts it was opened for, by identity: gone,
// the user is told and nothing is done; still there, the command runs.
TEST_F(PhonebookProgramTest, TheContactListsMenuActsOnTheContactsItWasOpenedFor) {
    const QString went = PbkText(pbk::kStrContactsWent).arg(1);
    const auto readAgain = [&] {
        page->Core().OnPhonebookReady(1);
        ASSERT_TRUE(Pump([&] { return Idle(); }));
    };
    const struct {
        const char* label;
        std::function<void()> meanwhile;
        twl::StringId entry;
        bool done;  // the command ran on the contact
    } cases[] = {
        {"the handset is read again, Delete", readAgain, pbk::kStrDelete, false},
        {"the handset is read again, Call", readAgain, pbk::kStrCall, false},
        {"the handset is read again, Copy", readAgain, pbk::kStrCopy, false},
        {"nothing comes, Delete", [] {}, pbk::kStrDelete, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        page->Core().ClearClipboard();
        const QPoint at = SelectRow(Handset(), QStringLiteral("Bert"));
        ASSERT_EQ(page->SelectedContacts().size(), 1u);
        Boxes boxes;
        const size_t from = sim->commandCount();
        ASSERT_TRUE(twl_test::ChooseFromMenu(page->List(), at, c.meanwhile, PbkText(c.entry)));
        ASSERT_TRUE(Pump([&] { return Idle(); }));
        if (!c.done) {
            EXPECT_EQ(boxes.texts, std::vector<QString>{went});
            EXPECT_EQ(OnSim(), (std::map<int, std::string>{{1, "Anna"}, {2, "Bert"}, {3, "Cleo"}}));
            EXPECT_EQ(Trash()->GetItemCount(), 0);
            EXPECT_TRUE(page->Core().GetClipboard().contacts.empty());
            EXPECT_FALSE(sim->waitForCommand("ATD", 0, from)) << "nothing dialled";
            continue;
        }
        EXPECT_EQ(boxes.texts, std::vector<QString>{PbkText(pbk::kStrDeleteContacts)});
        EXPECT_EQ(OnSim(), (std::map<int, std::string>{{1, "Anna"}, {3, "Cleo"}}));
        EXPECT_EQ(Trash()->GetItemCount(), 1);
    }
}

// The program is ended by a signal, logout or shutdown while the modem
// holds back its answer to a new contact's write or a contact's edit: the
// exit never waits on a box (the failure goes to standard error and the
// trace; before, "The modem did not answer..." waited for a click in the
// middle of the exit). What was typed, which would have gone back into an
// editor the exit closes, is kept in the PC Folder, in the data file the
// next start reads.
TEST_F(PhonebookProgramTest, AWriteInFlightWhenTheSessionEndsWaitsOnNoBoxAndKeepsTheContact) {
    const auto bert = [this] {
        PhoneBookItem* found = nullptr;
        Handset()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString name, number;
            p->GetNameNumber(name, number);
            if (name == QStringLiteral("Bert"))
                found = p;
        });
        return found;
    };
    const struct {
        const char* label;
        std::string command;
        std::function<void()> start;
        std::map<int, std::string> onSim;
        QString kept;
    } cases[] = {
        {"a new contact", "AT+CPBW=",
         [this] {
             auto fresh = std::make_unique<PhoneBookItem>();
             fresh->SetNameNumber(QStringLiteral("Dora"), QStringLiteral("0304"), kPbkNameUcs2);
             fresh->SetStorage(QStringLiteral("SM"));
             EXPECT_TRUE(page->Contacts().Insert(std::move(fresh), Handset()));
         },
         {{1, "Anna"}, {2, "Bert"}, {3, "Cleo"}, {4, "Dora"}},
         QStringLiteral("Dora")},
        {"an edited contact", "AT+CPBW=2,",
         [&] {
             PhoneBookItem* target = bert();
             ASSERT_NE(target, nullptr);
             auto changed = std::make_unique<PhoneBookItem>(*target);
             changed->SetNameNumber(QStringLiteral("Bertram"), QStringLiteral("0399"), kPbkNameUcs2);
             SelectRow(Handset(), QStringLiteral("Bert"));
             EXPECT_TRUE(page->Contacts().Update(page->List()->currentIndex().row(), target, std::move(changed)));
         },
         {{1, "Anna"}, {2, "Bert"}, {3, "Cleo"}, {4, "Dora"}},
         QStringLiteral("Bertram")},
    };
    const auto onPc = [this](const QString& name) {
        int count = 0;
        Pc()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString n, number;
            p->GetNameNumber(n, number);
            count += n == name ? 1 : 0;
        });
        return count;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t from = sim->commandCount();
        sim->withholdNext(c.command);
        ASSERT_NO_FATAL_FAILURE(c.start());
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(c.command, 0, from); }));
        {
            Boxes boxes;
            boxes.runDialogs = true;
            frame->RequestExit("the session ends");
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
            EXPECT_EQ(boxes.texts, std::vector<QString>{}) << "a box waited in the exit";
        }
        EXPECT_EQ(OnSim(), c.onSim);
        EXPECT_EQ(onPc(c.kept), 1);
        // The next start reads the data file the exit wrote.
        sim->releaseWithheld();
        page = nullptr;
        frame.reset();
        doc.reset();
        loop.reset();
        StartProgram();
        page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
        ASSERT_NE(page, nullptr);
        frame->OnCommand(ID_PAGE_PHONEBOOK);
        ASSERT_TRUE(Pump([&] { return Idle() && page->Core().Sync().downloadComplete && onPc(c.kept) == 1; }))
            << "kept in the PC Folder";
    }
}

}  // namespace
