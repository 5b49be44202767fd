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
#include "app/exit_signals.h"
#include "app/wait_dialog.h"
#include "app/tests/ui/exit_prompter.h"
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

#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using pbk::PbkText;
using pbk::PhonebookPage;

bool Pump(const std::function<bool()>& pred, int ms = 60000) { return twl_test::PumpEvents(pred, ms); }

constexpr int kFileExit = 57665;  // the command of File > Exit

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

    // The closed program starts again on the data file its exit wrote, and
    // reads the handset contacts.
    void StartAgain() {
        page = nullptr;
        frame.reset();
        doc.reset();
        loop.reset();
        StartProgram();
        page = dynamic_cast<PhonebookPage*>(twl::GetPageByDialogId(twl::kDlgPhonebookPage));
        ASSERT_NE(page, nullptr);
        frame->OnCommand(ID_PAGE_PHONEBOOK);
        ASSERT_TRUE(Pump([&] { return Idle() && page->Core().Sync().downloadComplete; }));
    }

    // How many contacts of the PC Folder have the name.
    int OnPc(const QString& name) {
        int count = 0;
        Pc()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString n, number;
            p->GetNameNumber(n, number);
            count += n == name ? 1 : 0;
        });
        return count;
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
        EXPECT_EQ(OnPc(c.kept), 1);
        // The next start reads the data file the exit wrote.
        sim->releaseWithheld();
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        ASSERT_TRUE(Pump([&] { return OnPc(c.kept) == 1; })) << "kept in the PC Folder";
    }
}

// A new contact's write or an edit the modem never answers as it goes comes
// back in an editor. When the modem is back, its phonebook-ready report
// downloads the handset contacts again, which closes an editor of a handset
// contact: what was typed stays, in an editor for a new contact (before,
// the report closed the editor and what was typed was gone).
TEST_F(PhonebookProgramTest, WhatWasTypedSurvivesTheModemGoingAndComingBack) {
    const struct {
        const char* label;
        std::string command;
        QString typed;
        bool edit;
    } cases[] = {
        {"a new contact", "AT+CPBW=", QStringLiteral("Dora"), false},
        {"an edited contact", "AT+CPBW=2,", QStringLiteral("Bertram"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Pump([&] { return Idle() && page->Core().Sync().downloadComplete; }));
        Boxes boxes;
        const size_t from = sim->commandCount();
        sim->withholdNext(c.command);
        if (c.edit) {
            SelectRow(Handset(), QStringLiteral("Bert"));
            PhoneBookItem* target = page->SelectedContacts().at(0);
            auto changed = std::make_unique<PhoneBookItem>(*target);
            changed->SetNameNumber(c.typed, QStringLiteral("0399"), kPbkNameUcs2);
            EXPECT_TRUE(page->Contacts().Update(page->List()->currentIndex().row(), target, std::move(changed)));
        } else {
            auto fresh = std::make_unique<PhoneBookItem>();
            fresh->SetNameNumber(c.typed, QStringLiteral("0304"), kPbkNameUcs2);
            fresh->SetStorage(QStringLiteral("SM"));
            EXPECT_TRUE(page->Contacts().Insert(std::move(fresh), Handset()));
        }
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(c.command, 0, from); }));
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        const auto inEditor = [&] { return page->Editor() && page->Editor()->Fields().name == c.typed; };
        ASSERT_TRUE(Pump(inEditor)) << "back in an editor";

        std::string error;
        ASSERT_TRUE(sim->plugIn(&error)) << error;
        frame->OnDeviceChange(0x8000);
        ASSERT_TRUE(Pump([&] {
            return page->Core().IsReady() && !page->Core().Downloading() && page->Core().Sync().downloadComplete;
        }));
        EXPECT_TRUE(inEditor()) << "what was typed is still there";
        if (page->Editor()) {
            EXPECT_TRUE(page->Editor()->modified);
            page->Editor()->modified = false;
            page->Editor()->reject();
        }
    }
}

// The exits' tests with text typed in the contact editor.
class ContactEditorExitTest : public PhonebookProgramTest {
protected:
    // The editor of a new contact with the name and number typed, into the
    // storage (0 SIM, 2 PC); or of the listed contact, renamed.
    pbk::PhonebookEditorDlg* TypeNew(const QString& name, int storage) {
        page->RunCommand(pbk::kCmdNew);
        pbk::PhonebookEditorDlg* editor = page->Editor();
        if (!editor)
            return nullptr;
        editor->StorageButton(storage)->click();
        QTest::keyClicks(editor->Field(0), name);
        QTest::keyClicks(editor->Field(1), QStringLiteral("0304"));
        return editor;
    }
    pbk::PhonebookEditorDlg* Rename(const QString& listed, const QString& name) {
        SelectRow(Handset(), listed);
        page->RunCommand(pbk::kCmdOpen);
        pbk::PhonebookEditorDlg* editor = page->Editor();
        if (!editor)
            return nullptr;
        if (!name.isEmpty()) {
            editor->Field(0)->selectAll();
            QTest::keyClicks(editor->Field(0), name);
        }
        return editor;
    }
    // The names of the SIM's locations that differ from before.
    std::vector<std::string> ChangedOnSim(const std::map<int, std::string>& before) {
        std::vector<std::string> out;
        for (const auto& [index, name] : OnSim()) {
            const auto was = before.find(index);
            if (was == before.end() || was->second != name)
                out.push_back(name);
        }
        for (const auto& [index, name] : before)
            if (!OnSim().count(index))
                out.push_back("-" + name);
        return out;
    }
    // The save-to-folder dialog picks the PC Folder.
    static int IntoPcFolder(QDialog& d, FolderStore* pc) {
        auto& save = dynamic_cast<pbk::SaveToFolderDlg&>(d);
        save.Tree()->setCurrentItem(pbk::ItemOfFolder(save.Tree(), pc));
        save.accept();
        return save.result();
    }
};

// File > Exit with the contact editor open: a modified editor asks its own
// question before the exit does anything. Yes stores the contact as the
// editor's Yes does, and the exit goes on once the modem has it; No drops
// it; Cancel keeps the editor and the program. An unmodified editor asks
// nothing. Before, the exit closed the editor and what was typed was gone.
TEST_F(ContactEditorExitTest, TheUsersExitAsksTheEditorsQuestionFirst) {
    const QString question = PbkText(pbk::kStrSaveContact);
    const struct {
        const char* label;
        QString name;
        int storage;       // of a new contact; -1: Bert renamed; -2: Anna opened, unchanged
        int answer;
        int asked;
        bool exits;
        std::vector<std::string> onSim;  // the SIM's changed locations
        int onPc;
    } cases[] = {
        {"a new SIM contact, Yes", QStringLiteral("Dora"), 0, twl::kIdYes, 1, true, {"Dora"}, 0},
        {"a new PC contact, Yes", QStringLiteral("Emil"), 2, twl::kIdYes, 1, true, {}, 1},
        {"a SIM contact renamed, Yes", QStringLiteral("Bertram"), -1, twl::kIdYes, 1, true, {"Bertram"}, 0},
        {"a new contact, No", QStringLiteral("Fritz"), 0, twl::kIdNo, 1, true, {}, 0},
        {"a new contact, Cancel", QStringLiteral("Greta"), 2, twl::kIdCancel, 1, false, {}, 0},
        {"an unmodified editor", QString(), -2, twl::kIdYes, 0, true, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::map<int, std::string> before = OnSim();
        const int pcBefore = Pc()->GetItemCount();
        pbk::PhonebookEditorDlg* editor =
            c.storage >= 0 ? TypeNew(c.name, c.storage)
                           : Rename(c.storage == -1 ? QStringLiteral("Bert") : QStringLiteral("Anna"), c.name);
        ASSERT_NE(editor, nullptr);
        twl_test::ExitPrompter boxes(question);
        boxes.answer = c.answer;
        boxes.onDialog = [this](QDialog& d) { return IntoPcFolder(d, Pc()); };
        frame->close();
        if (c.exits) {
            ASSERT_TRUE(Pump([&] { return frame->Closed(); })) << "the exit went on";
        } else {
            EXPECT_FALSE(frame->Closed());
            ASSERT_NE(page->Editor(), nullptr) << "the editor stays";
            EXPECT_EQ(page->Editor()->Fields().name, c.name);
            EXPECT_TRUE(page->Editor()->modified);
        }
        EXPECT_EQ(boxes.asked, c.asked);
        EXPECT_EQ(boxes.texts.size(), static_cast<size_t>(c.asked)) << "no other box";
        EXPECT_EQ(ChangedOnSim(before), c.onSim);
        if (!c.exits) {
            // The next exit drops it.
            boxes.answer = twl::kIdNo;
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        }
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        if (!c.name.isEmpty()) {
            EXPECT_EQ(OnPc(c.name), c.onPc) << "in the PC Folder after a restart";
        }
        EXPECT_EQ(Pc()->GetItemCount(), pcBefore + c.onPc) << "nothing else in the PC Folder";
        EXPECT_EQ(ChangedOnSim(before), c.onSim) << "after a restart";
    }
}

// An exit nobody asked for at the screen (a signal) with a modified editor:
// nothing asks and nothing waits on a box; what was typed is kept in the PC
// Folder (a handset contact's edit as a new PC contact, the SIM left as it
// was), said on standard error, and found there after a restart.
TEST_F(ContactEditorExitTest, ASignalKeepsWhatWasTypedInThePcFolder) {
    const struct {
        const char* label;
        QString name;
        int storage;  // of a new contact; -1: Bert renamed
    } cases[] = {
        {"a new SIM contact", QStringLiteral("Dora"), 0},
        {"a new PC contact", QStringLiteral("Emil"), 2},
        {"a SIM contact renamed", QStringLiteral("Bertram"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::map<int, std::string> before = OnSim();
        ASSERT_NE(c.storage >= 0 ? TypeNew(c.name, c.storage) : Rename(QStringLiteral("Bert"), c.name), nullptr);
        twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));
        std::string told;
        ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
        EXPECT_NE(told.find(PbkText(pbk::kStrKeptOnPc).toStdString()), std::string::npos) << told;
        EXPECT_EQ(boxes.texts, std::vector<QString>{}) << "a box waited in the exit";
        EXPECT_EQ(OnPc(c.name), 1);
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        EXPECT_EQ(OnPc(c.name), 1) << "in the PC Folder after a restart";
        EXPECT_EQ(ChangedOnSim(before), std::vector<std::string>{}) << "the SIM as it was";
    }
}

// The user's exit asks about a modified editor when a signal comes: the
// question does not hold the signal's exit up. The program closes its box
// and ends, keeping what was typed in the PC Folder.
TEST_F(ContactEditorExitTest, ASignalWhileTheExitAsksEndsTheProgramAndKeepsTheText) {
    const std::map<int, std::string> before = OnSim();
    ASSERT_NE(TypeNew(QStringLiteral("Dora"), 0), nullptr);
    ASSERT_NO_FATAL_FAILURE(twl_test::ExpectSignalWhileAskedEndsTheProgram(*frame, PbkText(pbk::kStrSaveContact)));
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    EXPECT_EQ(OnPc(QStringLiteral("Dora")), 1);
    EXPECT_EQ(ChangedOnSim(before), std::vector<std::string>{});
}

// File > Exit while the modem holds back its answer to a new contact's
// write: the closing modem never confirms it, and the contact, which would
// have gone back into an editor that the exit closes, is kept in the PC
// Folder, the user told so, and found there after a restart.
TEST_F(ContactEditorExitTest, AWriteInFlightAtTheUsersExitIsKeptInThePcFolder) {
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    auto fresh = std::make_unique<PhoneBookItem>();
    fresh->SetNameNumber(QStringLiteral("Dora"), QStringLiteral("0304"), kPbkNameUcs2);
    fresh->SetStorage(QStringLiteral("SM"));
    ASSERT_TRUE(page->Contacts().Insert(std::move(fresh), Handset()));
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
    {
        twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));
        frame->close();
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        EXPECT_EQ(boxes.asked, 0);
        EXPECT_NE(std::find(boxes.texts.begin(), boxes.texts.end(), PbkText(pbk::kStrKeptOnPc)), boxes.texts.end())
            << "the user is told";
    }
    EXPECT_EQ(OnPc(QStringLiteral("Dora")), 1);
    sim->releaseWithheld();
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    EXPECT_EQ(OnPc(QStringLiteral("Dora")), 1) << "in the PC Folder after a restart";
}

// While the exit's question is open the modem answers a write that was
// out, or reports that its phonebook is ready again. Yes then stores the
// editor's contact once, and the exit goes on once the modem has it.
TEST_F(ContactEditorExitTest, TheModemWhileTheExitAsks) {
    const struct {
        const char* label;
        std::function<pbk::PhonebookEditorDlg*()> open;
        std::function<void()> meanwhile;
        std::vector<std::string> onSim;
    } cases[] = {
        {"a write's answer",
         [this] {
             sim->withholdNext("AT+CPBW=");
             const size_t from = sim->commandCount();
             auto fresh = std::make_unique<PhoneBookItem>();
             fresh->SetNameNumber(QStringLiteral("Hans"), QStringLiteral("0305"), kPbkNameUcs2);
             fresh->SetStorage(QStringLiteral("SM"));
             EXPECT_TRUE(page->Contacts().Insert(std::move(fresh), Handset()));
             EXPECT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
             return TypeNew(QStringLiteral("Dora"), 0);
         },
         [this] {
             sim->releaseWithheld();
             ASSERT_TRUE(Pump([&] { return page->Contacts().CanStartJob(); }));
         },
         {"Hans", "Dora"}},
        {"a phonebook-ready report", [this] { return Rename(QStringLiteral("Bert"), QStringLiteral("Bertram")); },
         [this] { page->Core().OnPhonebookReady(1); }, {"Bertram"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::map<int, std::string> before = OnSim();
        twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));
        ASSERT_NE(c.open(), nullptr);
        boxes.answer = twl::kIdYes;
        boxes.during = c.meanwhile;
        frame->close();
        EXPECT_EQ(boxes.asked, 1);
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        EXPECT_EQ(boxes.texts.size(), 1u) << "no other box";
        EXPECT_EQ(ChangedOnSim(before), c.onSim);
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        EXPECT_EQ(ChangedOnSim(before), c.onSim) << "after a restart";
        for (const std::string& name : c.onSim)
            EXPECT_EQ(OnPc(QString::fromStdString(name)), 0) << name;
    }
}

// A second exit (the tray's Exit, File > Exit) while a question about the
// typed contact is open (the first exit's, or the editor's own close
// button's): the question is not asked again, and Yes stores the contact
// once.
TEST_F(ContactEditorExitTest, ASecondExitWhileTheQuestionIsOpenAsksNothingMore) {
    const struct {
        const char* label;
        bool editorsClose;  // the first question is the editor's close button's
        int command;
        QString name;
        int storage;
        std::vector<std::string> onSim;
        int onPc;
    } cases[] = {
        {"exit, tray Exit, a new SIM contact", false, ID_TRAY_EXIT, QStringLiteral("Dora"), 0, {"Dora"}, 0},
        {"exit, File > Exit, a new PC contact", false, kFileExit, QStringLiteral("Emil"), 2, {}, 1},
        {"close button, tray Exit, a new SIM contact", true, ID_TRAY_EXIT, QStringLiteral("Fritz"), 0, {"Fritz"}, 0},
        {"close button, File > Exit, a new PC contact", true, kFileExit, QStringLiteral("Greta"), 2, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::map<int, std::string> before = OnSim();
        ASSERT_NE(TypeNew(c.name, c.storage), nullptr);
        twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));
        boxes.answer = twl::kIdYes;
        boxes.during = [&] { frame->OnCommand(c.command); };
        int saveTo = 0;
        boxes.onDialog = [&](QDialog& d) {
            ++saveTo;
            return IntoPcFolder(d, Pc());
        };
        if (c.editorsClose) {
            page->Editor()->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed() || (!page->Editor() && Idle()); }));
        }
        if (!frame->Closed())
            frame->close();
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        EXPECT_EQ(boxes.asked, 1);
        EXPECT_EQ(saveTo, c.onPc) << "\"Save to...\" shown once for a PC contact";
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        EXPECT_EQ(OnPc(c.name), c.onPc);
        EXPECT_EQ(ChangedOnSim(before), c.onSim);
    }
}

// A signal while the folder dialog of the user's Yes for a new PC contact is
// open: the dialog does not hold the signal's exit up, and the contact is
// kept in the PC Folder.
TEST_F(ContactEditorExitTest, ASignalWhileTheFolderDialogIsOpenKeepsTheContact) {
    ASSERT_NE(TypeNew(QStringLiteral("Emil"), 2), nullptr);
    ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
    ASSERT_TRUE(watch.Installed());
    twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));
    boxes.answer = twl::kIdYes;
    bool closedByProgram = false;
    boxes.onDialog = [&](QDialog& d) {
        return twl_test::SignalWhileOpen(d, closedByProgram);
    };
    frame->close();
    ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
    EXPECT_TRUE(closedByProgram) << "the dialog waited for a click";
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    EXPECT_EQ(OnPc(QStringLiteral("Emil")), 1);
}

// An editor whose fields were typed in and then emptied: an exit nobody
// watches keeps no empty contact (the editor's own OK refuses one).
TEST_F(ContactEditorExitTest, ASignalKeepsNoEmptyContact) {
    const int pcBefore = Pc()->GetItemCount();
    pbk::PhonebookEditorDlg* editor = TypeNew(QStringLiteral("x"), 2);
    ASSERT_NE(editor, nullptr);
    for (int i = 0; i < 2; ++i) {
        editor->Field(i)->selectAll();
        QTest::keyClick(editor->Field(i), Qt::Key_Delete);
    }
    ASSERT_TRUE(editor->modified);
    twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));
    std::string told;
    ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
    EXPECT_EQ(Pc()->GetItemCount(), pcBefore) << "no empty contact kept";
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    EXPECT_EQ(Pc()->GetItemCount(), pcBefore);
}

// File > Exit while a new contact's write is out: the closing modem never
// confirms it, the contact is kept in the PC Folder and the user is told in
// a box. A signal while that box is shown ends the program (the box does not
// wait for a click), and the contact is there after a restart.
TEST_F(ContactEditorExitTest, ASignalWhileTheKeptBoxIsShownEndsTheProgram) {
    class KeptBox : public twl::Prompter {
    public:
        explicit KeptBox(QString text) : text_(std::move(text)), previous_(twl::InstallPrompter(this)) {}
        ~KeptBox() override { twl::InstallPrompter(previous_); }
        int MessageBox(QWidget* owner, const QString& text, const QString&, unsigned) override {
            if (text != text_)
                return twl::kIdOk;
            ++shown;
            QMessageBox box(owner);
            box.setText(text);
            twl_test::SignalWhileOpen(box, closedByProgram);
            return twl::kIdOk;
        }
        int RunModal(QDialog& dialog) override {
            return dynamic_cast<WaitDialog*>(&dialog) ? dialog.exec() : int(QDialog::Rejected);
        }
        int shown = 0;
        bool closedByProgram = false;

    private:
        QString text_;
        twl::Prompter* previous_;
    };
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    auto fresh = std::make_unique<PhoneBookItem>();
    fresh->SetNameNumber(QStringLiteral("Dora"), QStringLiteral("0304"), kPbkNameUcs2);
    fresh->SetStorage(QStringLiteral("SM"));
    ASSERT_TRUE(page->Contacts().Insert(std::move(fresh), Handset()));
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
    {
        ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
        ASSERT_TRUE(watch.Installed());
        KeptBox boxes(PbkText(pbk::kStrKeptOnPc));
        frame->close();
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        EXPECT_EQ(boxes.shown, 1);
        EXPECT_TRUE(boxes.closedByProgram) << "the box waited for a click";
    }
    sim->releaseWithheld();
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    EXPECT_EQ(OnPc(QStringLiteral("Dora")), 1) << "in the PC Folder after a restart";
}

// The modem goes while the user's exit asks about a new SIM contact; Yes
// cannot write it. The user is told, the exit does not happen and the
// editor keeps what was typed (the next exit asks again).
TEST_F(ContactEditorExitTest, TheModemGoesWhileTheExitAsks) {
    const std::map<int, std::string> before = OnSim();
    ASSERT_NE(TypeNew(QStringLiteral("Dora"), 0), nullptr);
    twl_test::ExitPrompter boxes(PbkText(pbk::kStrSaveContact));
    boxes.answer = twl::kIdYes;
    boxes.during = [this] {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        ASSERT_TRUE(Pump([&] { return !page->Core().IsReady(); }));
    };
    frame->close();
    EXPECT_EQ(boxes.asked, 1);
    ASSERT_TRUE(Pump([&] { return frame->Closed() || (page->Editor() && !page->Editor()->Checking()); }));
    ASSERT_FALSE(frame->Closed());
    EXPECT_EQ(boxes.texts, (std::vector<QString>{PbkText(pbk::kStrSaveContact), QStringLiteral("Failed to write contact(s)!")}));
    ASSERT_NE(page->Editor(), nullptr);
    EXPECT_EQ(page->Editor()->Fields().name, QStringLiteral("Dora")) << "the editor keeps its fields";
    EXPECT_TRUE(page->Editor()->modified);
    boxes.answer = twl::kIdNo;
    frame->close();
    EXPECT_EQ(boxes.asked, 2);
    ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 120000));
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    EXPECT_EQ(OnPc(QStringLiteral("Dora")), 0);
    EXPECT_EQ(ChangedOnSim(before), std::vector<std::string>{});
}

}  // namespace
