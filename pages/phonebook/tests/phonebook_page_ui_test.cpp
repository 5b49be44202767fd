// The phonebook page and its popups offscreen, without a modem: the folder
// tree and list, PC copies and moves, deleting, the find and select
// dialogs, the editor's storage choice, and a screenshot of the page.

#include "pages/phonebook/contact_caption.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "pages/phonebook/pbk_texts.h"
#include "pages/phonebook/register.h"
#include "pages/phonebook/select_contacts_dlg.h"
#include "pages/phonebook/tests/fake_pbk_modem.h"
#include "pages/phonebook/tests/pbk_qt_app.h"

#include "app/core/app_options.h"
#include "app/core/data_file.h"
#include "app/core/folder_store.h"
#include "app/document.h"
#include "app/page_registry.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/link/tests/program_home.h"
#include "app/core/private_messages.h"
#include "app/page_api.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_host.h"
#include "platform/msg_loop.h"
#include "modem/agent/agent_types.h"
#include "app/ui/ui_services.h"
#include "modem/data/phonebook_item.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using pbk::PhonebookPage;

using pbk_test::App;

// Stands in for the user whenever code asks through twl::Prompter. The constructor installs the
// object and keeps the prompter it replaced, and the destructor puts that one back, so instances
// must end in the reverse order of their creation.
class Answers : public twl::Prompter {
public:
    Answers() { previous_ = twl::InstallPrompter(this); }
    ~Answers() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        // The texts pile up over a whole test and are not cleared here. Tests read back() for the
        // latest message, which needs at least one recorded text, and a test that compares the
        // whole vector has to clear it first.
        texts.push_back(text);
        return answer;
    }
    // A modal dialog that a test has not prepared for counts as cancelled. With onModal set, the
    // handler gets the dialog itself, can operate its widgets, and its return value becomes the
    // result the caller sees.
    int RunModal(QDialog& dialog) override { return onModal ? onModal(dialog) : QDialog::Rejected; }
    std::vector<QString> texts;
    // Holds for every later question until a test assigns another value, so a test that sets No
    // has to set Yes again before a step that needs consent.
    int answer = twl::kIdYes;
    std::function<int(QDialog&)> onModal;

private:
    twl::Prompter* previous_;
};

// Makes a contact on the heap for a folder's AddItem, to which the tests pass the raw pointer. The
// index is the storage location: PC contacts leave it at 0, while the SIM contacts of the fixture
// use 1 and 2.
PhoneBookItem* Contact(const QString& name, const QString& number, const QString& storage, int index = 0) {
    auto* c = new PhoneBookItem;
    c->SetNameNumber(name, number, kPbkNameUcs2);
    c->SetStorage(storage);
    c->SetIndex(index);
    return c;
}

// Builds one small folder tree and a page over it, without a modem. At the start the handset
// folder holds two SIM contacts, the PC Folder holds Joanne in row 0 and Carl in row 1, and
// Friends and the Trash Can are empty. The counts in the tests below build on these numbers.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before anything else because the page is a widget, and Qt needs the application
        // object before the first widget is made.
        App();
        FolderAttr pcAttr;
        pcAttr.f0 = 1;
        pcAttr.f3 = 1;
        // The PC Folder and the Trash Can share this image, and Friends copies it, while the
        // handset folder gets default attributes. The icon test relies on that difference.
        pcAttr.image = pcAttr.selectedImage = 1;
        root.AddSubfolder(handset, QStringLiteral("Handset Folder"), {});
        root.AddSubfolder(pc, QStringLiteral("PC Folder"), pcAttr);
        root.AddSubfolder(trash, QStringLiteral("Trash Can"), pcAttr);
        FolderAttr user = pcAttr;
        user.f1 = 1;
        pc->AddSubfolder(friends, QStringLiteral("Friends"), user);
        // Names, numbers and the locations 1 and 2 are repeated in the scripted modem of
        // ModemPageTest. Change both places together, or the folder and the SIM no longer start
        // out equal.
        handset->AddItem(Contact(QStringLiteral("Anna Berg"), QStringLiteral("+4930111"), QStringLiteral("SM"), 1));
        handset->AddItem(Contact(QString::fromUtf8("张伟"), QStringLiteral("13800000"), QStringLiteral("SM"), 2));
        // Joanne is the one contact with details, so that the caption test has a company and a
        // birthday to look for. The import test also counts on her and Carl being in the PC Folder
        // already.
        PhoneBookItem* joanne = Contact(QStringLiteral("Joanne Smith"), QStringLiteral("0301234"), QStringLiteral("PC"));
        joanne->Details().texts[kPbkCompany] = QStringLiteral("Harbour Ltd");
        joanne->Details().texts[kPbkEmail] = QStringLiteral("jo@harbour.example");
        joanne->Details().birthYear = 1984;
        joanne->Details().birthMonth = 5;
        joanne->Details().birthDay = 17;
        pc->AddItem(joanne);
        pc->AddItem(Contact(QStringLiteral("Carl"), QStringLiteral("0405"), QStringLiteral("PC")));
        // Made after the folders are filled, so the tree and the list show the contacts from the
        // start. Contacts that a test adds to a folder later appear once that folder is selected.
        page = std::make_unique<PhonebookPage>(root, nullptr, nullptr, nullptr);
        page->resize(590, 450);
    }
    // The save-to-folder dialog that the editor opens picks folder f.
    void SaveInto(FolderStore* f) {
        // The handler captures f by value, since it runs long after this method has returned. It
        // stays installed for later dialogs too. The cast to a reference throws std::bad_cast if
        // some other dialog comes up, so an unexpected dialog does not pass unnoticed.
        answers.onModal = [f](QDialog& d) {
            auto& save = dynamic_cast<pbk::SaveToFolderDlg&>(d);
            save.Tree()->setCurrentItem(pbk::ItemOfFolder(save.Tree(), f));
            // Goes through the dialog's own accept(), including its check that a folder is chosen,
            // and returns the result that came of it instead of assuming Accepted.
            save.accept();
            return save.result();
        };
    }
    // Changes the current tree item as a click would, which makes the page fill its list from that
    // folder. Row pointers taken from the list before this call should not be used afterwards.
    void Select(FolderStore* f) { page->Tree()->setCurrentItem(pbk::ItemOfFolder(page->Tree(), f)); }
    // Replaces the selection with the given rows and leaves the last one current. The rows must
    // exist, because topLevelItem() returns null for an index out of range and the result is used
    // unchecked.
    void SelectRows(std::initializer_list<int> rows) {
        page->List()->clearSelection();
        for (int r : rows) {
            page->List()->topLevelItem(r)->setSelected(true);
            // The explicit Select flag adds to the selection. Without it, setCurrentItem would
            // apply the list's normal rule for a new current item and could drop the rows selected
            // in earlier turns of the loop.
            page->List()->setCurrentItem(page->List()->topLevelItem(r), 0, QItemSelectionModel::Select);
        }
    }

    FolderStore root;
    FolderStore* handset = new FolderStore;
    FolderStore* pc = new FolderStore;
    FolderStore* trash = new FolderStore;
    FolderStore* friends = new FolderStore;
    Answers answers;
    // Declared last and so destroyed first: the page works on root and may still ask through
    // answers while it goes, and both outlive it this way.
    std::unique_ptr<PhonebookPage> page;
};

TEST_F(PageTest, ShowsTheFoldersAndTheSelectedContact) {
    EXPECT_EQ(3, page->Tree()->topLevelItemCount());
    // No folder has been selected by the test yet, so this pins down the page's own starting
    // choice, the handset folder.
    EXPECT_EQ(handset, page->SelectedFolder());
    ASSERT_EQ(2, page->List()->topLevelItemCount());
    // Column 0 shows a readable storage name: the contacts carry "SM" and the row says "SIM".
    EXPECT_EQ(QStringLiteral("SIM"), page->List()->topLevelItem(0)->text(0));
    Select(pc);
    ASSERT_EQ(2, page->List()->topLevelItemCount());
    SelectRows({0});
    const QStringList values = page->Caption()->Values();
    // The size is asserted before the values are indexed. The caption gives one value per field in
    // a fixed order: the name at 0, the company at 3 and the birthday at 7, where year 1984, month
    // 5 and day 17 become "1984/05/17" with zeros filled in.
    ASSERT_EQ(8, values.size());
    EXPECT_EQ(QStringLiteral("Joanne Smith"), values[0]);
    EXPECT_EQ(QStringLiteral("Harbour Ltd"), values[3]);
    EXPECT_EQ(QStringLiteral("1984/05/17"), values[7]);

    page->show();
    // Lets the show and layout events run before the picture is taken, so that the grabbed page
    // has its final geometry.
    QApplication::processEvents();
    // TWL_BINARY_DIR has to be set for this test, since the screenshot folder is built from it.
    // mkpath creates missing parent folders and also succeeds when the folder is already there.
    const QString dir = QString::fromLocal8Bit(std::getenv("TWL_BINARY_DIR")) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(page->grab().save(dir + QStringLiteral("/phonebook.png")));
}

TEST_F(PageTest, RowsAndFoldersOfOneImageShareOneConvertedIcon) {
    // Each image is converted once: rows of one storage and folders of one
    // image carry the same icon, also after the list is filled again.
    const auto iconKey = [](const QTreeWidgetItem* item) {
        // Checked first because a null QIcon has the cache key 0: two rows that both lack an icon
        // would otherwise compare as sharing one.
        EXPECT_FALSE(item->icon(0).isNull()) << item->text(0).toStdString();
        // Copies of one QIcon keep the same cache key, while an icon converted anew gets another.
        // Equal keys therefore show that the conversion was not repeated, which comparing pixels
        // could not tell.
        return item->icon(0).cacheKey();
    };
    ASSERT_EQ(2, page->List()->topLevelItemCount());
    const qint64 sim = iconKey(page->List()->topLevelItem(0));
    EXPECT_EQ(sim, iconKey(page->List()->topLevelItem(1)));
    Select(pc);
    ASSERT_EQ(2, page->List()->topLevelItemCount());
    const qint64 pcRow = iconKey(page->List()->topLevelItem(0));
    EXPECT_EQ(pcRow, iconKey(page->List()->topLevelItem(1)));
    EXPECT_NE(sim, pcRow);
    // Selecting the handset folder again fills the list with new rows. They must carry the very
    // icon of the first filling, so the converted icon has to outlive the rows.
    Select(handset);
    EXPECT_EQ(sim, iconKey(page->List()->topLevelItem(1)));
    // The PC Folder and the Trash Can have one image.
    EXPECT_EQ(iconKey(pbk::ItemOfFolder(page->Tree(), pc)), iconKey(pbk::ItemOfFolder(page->Tree(), trash)));
    EXPECT_NE(iconKey(pbk::ItemOfFolder(page->Tree(), pc)), iconKey(pbk::ItemOfFolder(page->Tree(), handset)));
}

TEST_F(PageTest, CopyPasteBetweenPcFoldersAndDeleteThroughTheTrash) {
    Select(pc);
    // Row 1 is Carl. A copy leaves him where he is, so after the paste there is one contact in
    // Friends and still two in the PC Folder.
    SelectRows({1});
    page->RunCommand(pbk::kCmdCopy);
    Select(friends);
    page->RunCommand(pbk::kCmdPaste);
    ASSERT_EQ(1, friends->GetItemCount());
    // Friends is the folder on show, and its list must gain the pasted row without being selected
    // again.
    ASSERT_EQ(1, page->List()->topLevelItemCount());
    EXPECT_EQ(2, pc->GetItemCount());

    // Delete moves to the Trash Can; deleting there destroys.
    SelectRows({0});
    page->RunCommand(pbk::kCmdDelete);
    EXPECT_EQ(0, friends->GetItemCount());
    EXPECT_EQ(1, trash->GetItemCount());
    Select(trash);
    SelectRows({0});
    // With No the contact stays in the Trash Can. Its row also stays selected, which is why the
    // second delete below runs without another SelectRows.
    answers.answer = twl::kIdNo;
    page->RunCommand(pbk::kCmdDelete);
    EXPECT_EQ(1, trash->GetItemCount());
    answers.answer = twl::kIdYes;
    page->RunCommand(pbk::kCmdDelete);
    EXPECT_EQ(0, trash->GetItemCount());
    EXPECT_EQ(QStringLiteral("Are you sure to delete?"), answers.texts.back());

    // Moving into the same folder is refused.
    Select(pc);
    SelectRows({0});
    // Cutting takes nothing out of the folder yet. The contact moves at the paste, so the refused
    // paste leaves the PC Folder with both of its contacts.
    page->RunCommand(pbk::kCmdCut);
    page->RunCommand(pbk::kCmdPaste);
    EXPECT_EQ(QStringLiteral("Can't move the contact(s) to the same folder!"), answers.texts.back());
    EXPECT_EQ(2, pc->GetItemCount());
    // The refused paste leaves the cut on the clipboard; a pasted one goes.
    EXPECT_EQ(1u, page->Core().GetClipboard().contacts.size());
    Select(friends);
    page->RunCommand(pbk::kCmdPaste);
    EXPECT_EQ(1, friends->GetItemCount());
    EXPECT_TRUE(page->Core().GetClipboard().contacts.empty());
    // The successful paste has emptied the clipboard, so repeating the command neither moves nor
    // duplicates anything and Friends stays at one contact.
    page->RunCommand(pbk::kCmdPaste);
    EXPECT_EQ(1, friends->GetItemCount());
}

TEST_F(PageTest, DeletingThousandsOfContactsTakesExactlyTheChosenOnes) {
    // 3,000 PC contacts, every other one chosen: they go to the Trash Can,
    // the rest stay in order with their rows; then for good from there.
    constexpr int kCount = 3000;
    for (int i = 0; i < kCount; ++i)
        friends->AddItem(Contact(QStringLiteral("F%1").arg(i), QStringLiteral("9%1").arg(i), QStringLiteral("PC")));
    Select(friends);
    ASSERT_EQ(kCount, page->List()->topLevelItemCount());
    page->List()->clearSelection();
    // Takes the even rows: 0, 2, 4 and so on up to 2998, which makes 1,500 of the 3,000. F0 is
    // among the chosen and F1 is the first that stays.
    for (int row = 0; row < kCount; row += 2)
        page->List()->topLevelItem(row)->setSelected(true);
    const std::vector<PhoneBookItem*> chosen = page->SelectedContacts();
    // Confirms the size of the selection before anything is deleted, so a wrong count further down
    // points at the delete and not at the selecting.
    ASSERT_EQ(static_cast<size_t>(kCount / 2), chosen.size());
    page->RunCommand(pbk::kCmdCopy);  // the clipboard holds them too
    page->RunCommand(pbk::kCmdDelete);
    EXPECT_EQ(kCount / 2, friends->GetItemCount());
    EXPECT_EQ(kCount / 2, trash->GetItemCount());
    ASSERT_EQ(kCount / 2, page->List()->topLevelItemCount());
    std::vector<PhoneBookItem*> left;
    friends->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* c) { left.push_back(c); });
    // The survivors are the odd numbers in their old order: row 0 must be F1, row 1 must be F3 and
    // row 1,499 must be F2999. List and folder are compared with the same formula, so a row that
    // no longer matches its contact shows up too.
    for (int row = 0; row < kCount / 2; ++row) {
        ASSERT_EQ(QStringLiteral("F%1").arg(2 * row + 1), page->List()->topLevelItem(row)->text(1)) << row;
        ASSERT_EQ(QStringLiteral("F%1").arg(2 * row + 1), left[static_cast<size_t>(row)]->GetName()) << row;
    }
    Select(trash);
    page->List()->selectAll();
    page->RunCommand(pbk::kCmdDelete);
    EXPECT_EQ(0, trash->GetItemCount());
    EXPECT_EQ(0, page->List()->topLevelItemCount());
    // The copied contacts have been destroyed in the Trash Can by now. The clipboard must have let
    // go of them, or a later paste would work with contacts that no longer exist.
    EXPECT_TRUE(page->Core().GetClipboard().contacts.empty());
}

TEST_F(PageTest, WithoutAModemHandsetChoicesAreOffAndNewContactsGoToThePc) {
    page->RunCommand(pbk::kCmdNew);
    pbk::PhonebookEditorDlg* editor = page->Editor();
    ASSERT_NE(nullptr, editor);
    // Buttons 0 and 1 are the handset storages and need a modem. Button 2 is the PC, the one
    // choice left here, and it must be checked without the user doing anything.
    EXPECT_FALSE(editor->StorageButton(0)->isEnabled());
    EXPECT_FALSE(editor->StorageButton(1)->isEnabled());
    EXPECT_TRUE(editor->StorageButton(2)->isChecked());
    // An open editor is itself a busy section. The count drops back to 0 when the editor closes,
    // as checked at the end of this test.
    EXPECT_EQ(1, page->Core().BusyCount());
    // Up from Name wraps to Birthday (every field is open for a PC contact).
    editor->show();
    editor->Field(0)->setFocus();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // The event goes straight to the field, so the test does not depend on the platform giving the
    // window keyboard focus. For the same reason the result is read with focusWidget(), which
    // tells the editor's focus child even when its window is not active.
    QApplication::sendEvent(editor->Field(0), &up);
    EXPECT_EQ(editor->Field(7), editor->focusWidget());
    editor->Field(0)->setText(QStringLiteral("Dora"));
    // The letter makes the number invalid. Accepting then gives the message and leaves the editor
    // open, so the same editor can be corrected and accepted again below.
    editor->Field(1)->setText(QStringLiteral("12x"));
    editor->modified = true;
    editor->accept();
    EXPECT_EQ(QStringLiteral("Invalid phone number format!"), answers.texts.back());
    editor->Field(1)->setText(QStringLiteral("+4912"));
    // Has to be installed before accept(), which opens the folder dialog and waits for its result.
    // Without a handler, the dialog would be rejected and the contact would have no folder.
    SaveInto(friends);
    editor->accept();
    // Pending events run before the test looks whether the page has let go of its editor. The
    // other tests that close an editor or the find dialog do the same.
    QApplication::processEvents();
    EXPECT_EQ(nullptr, page->Editor());
    EXPECT_EQ(0, page->Core().BusyCount());
    ASSERT_EQ(1, friends->GetItemCount());
}

TEST_F(PageTest, AcceleratorsRunEnabledCommandsOnly) {
    page->show();
    // Qt delivers shortcuts to the active window, and offscreen nobody clicks on the page to
    // activate it. The focus on the list below is needed in the same way.
    QApplication::setActiveWindow(page.get());
    Select(pc);
    page->List()->setFocus();
    page->List()->clearSelection();
    // The enabled state of the commands follows the selection at idle time. The test has no idle
    // loop of its own, so it asks for the update after each change of the selection that matters
    // to a key.
    page->IdleUpdate();
    // Nothing selected: Copy is off, so its key does nothing; Select all works.
    QTest::keySequence(page->List(), QKeySequence::Copy);
    EXPECT_TRUE(page->Core().GetClipboard().contacts.empty());
    QTest::keySequence(page->List(), QKeySequence::SelectAll);
    EXPECT_EQ(2, page->List()->selectedItems().size());
    // Needed once more before the second Copy: the state worked out above was for an empty
    // selection and had Copy switched off.
    page->IdleUpdate();
    QTest::keySequence(page->List(), QKeySequence::Copy);
    EXPECT_EQ(2u, page->Core().GetClipboard().contacts.size());
    // While busy even Select all is off.
    page->List()->clearSelection();
    page->Core().BeginBusy();
    // No IdleUpdate stands between BeginBusy and this key, so the busy state has to take effect at
    // once and not at the next idle.
    QTest::keySequence(page->List(), QKeySequence::SelectAll);
    EXPECT_TRUE(page->List()->selectedItems().isEmpty());
    page->Core().EndBusy();
    // The focus is set again after the busy section, because a widget that gets disabled loses its
    // focus and the key would then not reach the list.
    page->List()->setFocus();
    QTest::keySequence(page->List(), QKeySequence::Find);
    EXPECT_NE(nullptr, page->FindDialog());
}

TEST_F(PageTest, FolderCommands) {
    // A user folder under the PC Folder, renamed through its label.
    Select(pc);
    // The new folder goes under the selected one and becomes the selection itself, which is how
    // the test gets hold of it in the next line.
    page->NewFolder();
    FolderStore* made = page->SelectedFolder();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(pc, made->GetParent());
    EXPECT_EQ(8u, made->GetAttr().image);
    // Writing the item's text stands for the end of an in-place edit: the page reacts to the
    // changed item and renames the folder. An empty label is refused further down, and the folder
    // keeps the name "Work".
    page->Tree()->currentItem()->setText(0, QStringLiteral("Work"));
    EXPECT_EQ(QStringLiteral("Work"), made->GetName());
    page->Tree()->currentItem()->setText(0, QString());
    EXPECT_EQ(QStringLiteral("Work"), made->GetName());

    // More than 20 contacts (subfolders included) cannot be addressed.
    auto* sub = new FolderStore;
    made->AddSubfolder(sub, QStringLiteral("Sub"), made->GetAttr());
    // Spreads 21 contacts over two folders: the even numbers, 11 of them, go to the new folder and
    // the odd ones, 10, to its subfolder. Neither exceeds 20 alone, so the refusal shows that the
    // subfolder is counted in.
    for (int i = 0; i < 21; ++i)
        (i % 2 ? sub : made)->AddItem(Contact(QStringLiteral("N%1").arg(i), QStringLiteral("1"), QStringLiteral("PC")));
    Select(made);
    EXPECT_FALSE(page->SendMessageToFolder());
    ASSERT_FALSE(answers.texts.empty());
    EXPECT_EQ(QStringLiteral("The maximum contact count is 20!"), answers.texts.back());

    // Delete: Yes moves the folder into the Trash Can, No destroys it.
    answers.answer = twl::kIdYes;
    page->DeleteFolder();
    EXPECT_EQ(trash, made->GetParent());
    Select(friends);
    // For folders, No is not a cancel: the folder is destroyed instead of moved. The pointer
    // friends dangles after the next call and must not be used again. The Trash Can still has one
    // subfolder, the one moved there before.
    answers.answer = twl::kIdNo;
    page->DeleteFolder();
    EXPECT_EQ(0, pc->GetSubfolderCount());
    EXPECT_EQ(1, trash->GetSubfolderCount());
}

// The page against a scripted modem: the stale-copy path and the space check.
class ModemPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // The page without a modem goes before the second one is built, so that two pages never
        // work on the same folder tree.
        page.reset();
        auto fake = std::make_unique<FakePbkModem>();
        // The page takes the fake over in the constructor call below. This plain pointer lets the
        // tests script the modem and look into it, and it is good for as long as the page lives.
        modem = fake.get();
        // Five locations with two of them taken leave three free. The space check further down
        // depends on exactly this.
        modem->storages[QStringLiteral("SM")].total = 5;
        modem->Put(QStringLiteral("SM"), 1, QStringLiteral("Anna Berg"), QStringLiteral("+4930111"));
        modem->Put(QStringLiteral("SM"), 2, QString::fromUtf8("张伟"), QStringLiteral("13800000"));
        page = std::make_unique<PhonebookPage>(root, std::move(fake), nullptr);
        // Puts the page into the network state in which the handset can be used. The idle test
        // shows the reverse: with SYS_ATREADY, Download and Call are switched off again.
        page->Core().OnSysState(SYS_NETHOME);
    }
    // The phonebook downloaded, three more PC contacts and the PC Folder's
    // five selected.
    void ReadyWithFivePcContactsSelected() {
        // The ready signal starts the download, and DeliverAll answers its requests, including
        // those that are sent in reaction to earlier answers. Before this, the page does not count
        // the handset as synchronised.
        page->Core().OnPhonebookReady(1);
        modem->DeliverAll();
        // Joanne and Carl plus these three make five. They are added before the folder is
        // selected, so the list is filled with all of them and selectAll reaches them.
        for (int i = 0; i < 3; ++i)
            pc->AddItem(Contact(QStringLiteral("More %1").arg(i), QStringLiteral("9%1").arg(i), QStringLiteral("PC")));
        Select(pc);
        page->List()->selectAll();
    }
    // The phonebook downloaded, then left stale (as by a failed write
    // elsewhere), and a new SIM contact "Eve" 555 saved: the page's answer.
    bool InsertEveOnAStaleHandset() {
        page->Core().OnPhonebookReady(1);
        modem->DeliverAll();
        // Two things make the handset stale: the download no longer counts as complete, and the
        // index of free locations is empty. The page therefore cannot pick a location for Eve
        // until it has downloaded again.
        page->Core().Sync().SetComplete(false, "test");
        page->Core().Sync().freeLocations.Clear();
        auto contact = std::make_unique<PhoneBookItem>();
        contact->SetNameNumber(QStringLiteral("Eve"), QStringLiteral("555"), kPbkNameIra);
        contact->SetStorage(QStringLiteral("SM"));
        // Ownership of the contact passes to the page whatever the answer. True means that the
        // page has taken the job on, not that anything has been written yet.
        return page->InsertContact(std::move(contact), handset);
    }
    FakePbkModem* modem = nullptr;
};

TEST_F(ModemPageTest, StaleHandsetDownloadsFirstThenWritesTheNewContact) {
    InsertEveOnAStaleHandset();
    EXPECT_TRUE(answers.texts.back().startsWith(QStringLiteral("Phonebook is out of synchronization")));
    // One call is enough for both stages: the answers complete the download, the waiting insert
    // then sends its write, and that is answered as well.
    modem->DeliverAll();
    EXPECT_TRUE(page->Core().Sync().downloadComplete);
    ASSERT_EQ(3u, modem->storages[QStringLiteral("SM")].entries.size());
    // The entries are looked up by location. Locations 1 and 2 are taken, so Eve must land in 3,
    // the first free one.
    EXPECT_EQ(QStringLiteral("Eve"), modem->storages[QStringLiteral("SM")].entries[3].GetName());
    EXPECT_EQ(3, handset->GetItemCount());
    EXPECT_EQ(0, page->Core().Holders());
}

TEST_F(ModemPageTest, CopyingMoreContactsThanFreeLocationsWritesWhatFits) {
    ReadyWithFivePcContactsSelected();
    ASSERT_EQ(5u, page->SelectedContacts().size());
    page->RunCommand(pbk::kCmdCopy);
    Select(handset);
    page->RunCommand(pbk::kCmdPaste);
    modem->DeliverAll();
    // Five contacts meet three free locations, so the message names 3. Afterwards the SIM holds 2
    // + 3 = 5 entries, the open handset list shows the same five, and the PC Folder keeps its five
    // because this was a copy.
    EXPECT_EQ(QStringLiteral("There is not enough space!\n\nOnly 3 contact(s) will be copied!"), answers.texts.back());
    EXPECT_EQ(5u, modem->storages[QStringLiteral("SM")].entries.size());
    EXPECT_EQ(5, handset->GetItemCount());
    EXPECT_EQ(5, page->List()->topLevelItemCount());
    EXPECT_EQ(5, pc->GetItemCount());
    EXPECT_EQ(0, page->Core().BusyCount());
}

// The editor for a new SIM contact, filled and saved (its limits question
// still waits for the modem).
pbk::PhonebookEditorDlg* SaveSimContact(PhonebookPage& page, const QString& name, const QString& number) {
    // Opens the editor with the number already in its field. No other editor may be open, since
    // the page would then offer the number to that one instead of starting a new contact.
    page.AddContactWithNumber(number, QString());
    pbk::PhonebookEditorDlg* editor = page.Editor();
    if (!editor)
        return nullptr;
    // click() does nothing on a disabled button, so the SIM choice takes effect only when the page
    // has a usable handset. The callers finish a download first.
    editor->StorageButton(0)->click();
    editor->Field(0)->setText(name);
    editor->modified = true;
    // Returns with the editor still open and one question to the modem unanswered. The caller
    // decides when to deliver the answer, and with it whether the save goes on, is refused or
    // fails.
    editor->accept();
    return editor;
}

TEST_F(ModemPageTest, ASecondJobWhileAContactIsWrittenIsRefusedAndLocksNothing) {
    page->Core().OnPhonebookReady(1);
    modem->DeliverAll();
    const QString refused = pbk::PbkText(pbk::kStrJobRunning);
    auto eve = std::make_unique<PhoneBookItem>();
    eve->SetNameNumber(QStringLiteral("Eve"), QStringLiteral("555"), kPbkNameIra);
    eve->SetStorage(QStringLiteral("SM"));
    ASSERT_TRUE(page->InsertContact(std::move(eve), handset));
    // The write is left unanswered on purpose. The steps that follow all happen while this one
    // request is out, and the job holds the handset for that time.
    ASSERT_EQ(1, modem->InFlight());
    EXPECT_FALSE(page->Tree()->isEnabled());  // the write is a busy section

    // A Paste into the handset folder meanwhile is refused.
    Select(pc);
    // The disabled tree keeps the user out, but items can still be selected from code. The test
    // reaches the paste this way although the page is busy.
    SelectRows({0});
    page->RunCommand(pbk::kCmdCopy);
    Select(handset);
    page->RunCommand(pbk::kCmdPaste);
    EXPECT_EQ(refused, answers.texts.back());

    // So is a contact saved in the editor, which stays open with its fields.
    pbk::PhonebookEditorDlg* editor = SaveSimContact(*page, QStringLiteral("Fay"), QStringLiteral("666"));
    ASSERT_NE(nullptr, editor);
    ASSERT_TRUE(modem->DeliverNewest());  // the editor's question overtakes the write
    EXPECT_EQ(refused, answers.texts.back());
    EXPECT_EQ(editor, page->Editor());
    // After the refusal the OK button must work again, or the user could not save the contact once
    // the running job has ended.
    EXPECT_TRUE(editor->OkButton()->isEnabled());

    modem->DeliverAll();
    EXPECT_EQ(0, page->Core().Holders());
    EXPECT_EQ(1, page->Core().BusyCount());  // the editor's own
    // The same editor is accepted a second time without retyping anything. Now the handset is
    // free, so Fay is written and the editor closes. The SIM then holds Anna, 张伟, Eve and Fay,
    // which makes the four entries checked below.
    editor->accept();
    modem->DeliverAll();
    QApplication::processEvents();
    EXPECT_EQ(nullptr, page->Editor());
    EXPECT_EQ(0, page->Core().BusyCount());
    EXPECT_TRUE(page->Tree()->isEnabled());
    EXPECT_EQ(4u, modem->storages[QStringLiteral("SM")].entries.size());
    // Nothing holds the handset: a download runs to its end.
    page->RunCommand(pbk::kCmdDownload);
    modem->DeliverAll();
    EXPECT_TRUE(page->Core().Sync().downloadComplete);
    EXPECT_EQ(4, handset->GetItemCount());
}

TEST_F(ModemPageTest, ACutContactIsPastedOnce) {
    page->Core().OnPhonebookReady(1);
    modem->DeliverAll();
    Select(pc);
    SelectRows({1});  // Carl
    page->RunCommand(pbk::kCmdCut);
    Select(handset);
    page->RunCommand(pbk::kCmdPaste);
    modem->DeliverAll();
    page->RunCommand(pbk::kCmdPaste);  // once more: nothing is left to paste
    modem->DeliverAll();
    EXPECT_EQ(3u, modem->storages[QStringLiteral("SM")].entries.size());
    EXPECT_EQ(3, handset->GetItemCount());
    // After the write has been answered the cut contact leaves the PC Folder, where Joanne
    // remains. The SIM has 2 + 1 = 3 entries, and the second paste has added none.
    EXPECT_EQ(1, pc->GetItemCount());
    EXPECT_EQ(0, modem->InFlight());
    auto* idle = dynamic_cast<IdleRefreshApi*>(page.get());
    // Button states are worked out at idle, so the refresh is called by hand before the Paste
    // button is read. It must be off because the clipboard is empty.
    idle->OnIdleRefresh();
    EXPECT_EQ(0, page->Bar()->ButtonState(pbk::kCmdPaste));
}

TEST_F(ModemPageTest, ANewSimContactOnAFullSimStaysInTheEditor) {
    modem->storages[QStringLiteral("SM")].total = 2;  // both locations taken
    page->Core().OnPhonebookReady(1);
    modem->DeliverAll();
    pbk::PhonebookEditorDlg* editor = SaveSimContact(*page, QStringLiteral("Fay"), QStringLiteral("666"));
    ASSERT_NE(nullptr, editor);
    modem->DeliverAll();  // the editor's question for the SIM's limits
    QApplication::processEvents();
    EXPECT_EQ(QStringLiteral("The phonebook is full!"), answers.texts.back());
    // It is the same editor object, not a reopened one. The full SIM is noticed while the contact
    // is still in the editor, so the typed fields have never left it.
    EXPECT_EQ(editor, page->Editor());
    EXPECT_EQ(QStringLiteral("Fay"), editor->Field(0)->text());
    EXPECT_EQ(QStringLiteral("666"), editor->Field(1)->text());
    EXPECT_TRUE(editor->OkButton()->isEnabled());
    EXPECT_EQ(2u, modem->storages[QStringLiteral("SM")].entries.size());
}

TEST_F(ModemPageTest, ANewSimContactThatWaitedForADownloadAndFindsTheSimFullComesBackInTheEditor) {
    modem->storages[QStringLiteral("SM")].total = 2;
    ASSERT_TRUE(InsertEveOnAStaleHandset());  // taken: it waits for the download
    modem->DeliverAll();
    EXPECT_EQ(QStringLiteral("The phonebook is full!"), answers.texts.back());
    // There was no editor to begin with, as the contact went straight to InsertContact. The page
    // has to open one and fill it with the waiting contact, or the name and number would be lost
    // when the download shows that no location is free.
    ASSERT_NE(nullptr, page->Editor());
    EXPECT_EQ(QStringLiteral("Eve"), page->Editor()->Field(0)->text());
    EXPECT_EQ(QStringLiteral("555"), page->Editor()->Field(1)->text());
    EXPECT_EQ(2u, modem->storages[QStringLiteral("SM")].entries.size());
}

// The write of a new SIM contact fails, or is refused at once as the modem
// went: what was typed comes back in the editor (stays in it).
TEST_F(ModemPageTest, ANewSimContactWhoseWriteFailsComesBackInTheEditor) {
    // The first round lets the modem answer the write with a failure, the second has the request
    // itself refused with a code. Both must end in the same message and with the same fields in an
    // editor.
    for (const int refuse : {0, 1024}) {
        SCOPED_TRACE(refuse);
        page->Core().OnPhonebookReady(1);
        modem->DeliverAll();
        modem->failWriteNumber = refuse == 0 ? 1 : 0;
        // The fake counts its writes, and failWriteNumber is compared with that count. Starting
        // from 0 in each round makes 1 mean the first write of this round.
        modem->writes = 0;
        pbk::PhonebookEditorDlg* editor = SaveSimContact(*page, QStringLiteral("Fay"), QStringLiteral("666"));
        ASSERT_NE(nullptr, editor);
        // Set after the editor has sent its question, so that question is already out. What the
        // page sends next, while the answers are being delivered, is what meets the refusal.
        modem->refuseCode = refuse;
        modem->DeliverAll();
        QApplication::processEvents();
        EXPECT_EQ(QStringLiteral("Failed to write contact(s)!"), answers.texts.back());
        // The editor is fetched from the page again and the earlier pointer is not used, because
        // the contact may have come back in a new editor.
        ASSERT_NE(nullptr, page->Editor());
        EXPECT_EQ(QStringLiteral("Fay"), page->Editor()->Field(0)->text());
        EXPECT_EQ(QStringLiteral("666"), page->Editor()->Field(1)->text());
        // With nothing marked as modified the editor can be dismissed as if unchanged. It has to
        // be closed, because the next round opens an editor for a new contact.
        page->Editor()->modified = false;
        page->Editor()->reject();
        QApplication::processEvents();
        modem->refuseCode = 0;
    }
}

// An edited SIM contact whose replace fails, or is refused at once as the
// modem went: the edit comes back in the editor (stays in it), and the
// contact is as it was.
TEST_F(ModemPageTest, AnEditedSimContactWhoseReplaceFailsComesBackInTheEditor) {
    page->Core().OnPhonebookReady(1);
    modem->DeliverAll();
    Select(handset);
    for (const int refuse : {0, 1024}) {
        SCOPED_TRACE(refuse);
        SelectRows({0});
        // The pointer is kept through the whole round. A successful edit changes this same object
        // in the folder, so the test can read the old and the new name from it.
        PhoneBookItem* anna = page->SelectedContacts().front();
        page->RunCommand(pbk::kCmdOpen);
        pbk::PhonebookEditorDlg* editor = page->Editor();
        ASSERT_NE(nullptr, editor);
        editor->Field(0)->setText(QStringLiteral("Anna Lind"));
        editor->modified = true;
        modem->failReplace = refuse == 0;
        editor->accept();
        // Comes after accept(), so that what accept() sends itself still goes out and the refusal
        // meets the requests that follow.
        modem->refuseCode = refuse;
        modem->DeliverAll();
        QApplication::processEvents();
        EXPECT_EQ(QStringLiteral("Failed to update the contact!"), answers.texts.back());
        ASSERT_NE(nullptr, page->Editor());
        EXPECT_EQ(QStringLiteral("Anna Lind"), page->Editor()->Field(0)->text());
        EXPECT_EQ(QStringLiteral("Anna Berg"), anna->GetName());
        // Saved once the modem answers again.
        modem->refuseCode = 0;
        modem->failReplace = false;
        // The edit is still in the editor, and accepting it again is all the user has to do once
        // the modem works.
        page->Editor()->accept();
        modem->DeliverAll();
        QApplication::processEvents();
        EXPECT_EQ(nullptr, page->Editor());
        EXPECT_EQ(QStringLiteral("Anna Lind"), anna->GetName());
        // Sets the name back in the folder and on the SIM, so that the second round starts from
        // the same state. Changing one side alone would leave the two different.
        anna->SetName(QStringLiteral("Anna Berg"));
        modem->storages[QStringLiteral("SM")].entries[1].SetName(QStringLiteral("Anna Berg"));
    }
}

// The program ends while a move onto the SIM runs (a write is out): the
// job's prepared copies go with it, the one the write works on once the
// request is done with it. LeakSanitizer checks at the process's end.
TEST_F(ModemPageTest, TheExitDuringAMoveOntoTheSimLeavesNoCopyBehind) {
    ReadyWithFivePcContactsSelected();
    page->RunCommand(pbk::kCmdCut);
    Select(handset);
    page->RunCommand(pbk::kCmdPaste);
    ASSERT_EQ(1, modem->InFlight());
    // Makes sure that the page is really destroyed in the middle of the job. With an idle job the
    // rest of the test would pass without showing anything.
    ASSERT_FALSE(page->Contacts().Job().Idle());
    page.reset();  // the requests object and its waiting replies go with the page
    modem = nullptr;
    // A move takes a contact out of its old folder only when its write has been answered. No
    // answer came here, so none of the five has left.
    EXPECT_EQ(5, pc->GetItemCount()) << "the PC contacts stay where they were";
}

TEST_F(ModemPageTest, AnEditedSimContactChangesOnlyWhenItsReplaceIsAnswered) {
    page->Core().OnPhonebookReady(1);
    modem->DeliverAll();
    Select(handset);
    SelectRows({0});
    PhoneBookItem* anna = page->SelectedContacts().front();
    // Starts from a full copy, so storage, location and details stay those of the original and
    // just the name and number differ.
    auto edited = std::make_unique<PhoneBookItem>(*anna);
    edited->SetNameNumber(QStringLiteral("Anna Lind"), QStringLiteral("+4930999"), kPbkNameIra);
    ASSERT_TRUE(page->UpdateContact(0, std::move(edited)));
    ASSERT_EQ(1, modem->InFlight());
    // The request is out, but the folder must still show what is on the SIM. Changing the contact
    // earlier would leave a wrong name behind if the modem refused the replace.
    EXPECT_EQ(QStringLiteral("Anna Berg"), anna->GetName()) << "not before the reply";
    modem->DeliverAll();
    EXPECT_EQ(QStringLiteral("Anna Lind"), anna->GetName());
    EXPECT_EQ(QStringLiteral("Anna Lind"), page->List()->topLevelItem(0)->text(1));
    EXPECT_EQ(QStringLiteral("Anna Lind"), modem->storages[QStringLiteral("SM")].entries[1].GetName());
    // The replace goes to the location the contact already has, so its index is still 1.
    EXPECT_EQ(1, anna->GetIndex());
}

TEST_F(ModemPageTest, TheEditorChecksTheSimsNumberLength) {
    modem->storages[QStringLiteral("SM")].numberLength = 20;
    page->Core().OnPhonebookReady(1);
    modem->DeliverAll();
    // The number has 21 digits after the plus sign, one more than the SIM takes. The accepted
    // number below has 20 digits and, with its plus, 21 characters, which shows that the plus is
    // not counted.
    pbk::PhonebookEditorDlg* editor =
        SaveSimContact(*page, QStringLiteral("Long"), QStringLiteral("+123456789012345678901"));
    ASSERT_NE(nullptr, editor);
    modem->DeliverAll();
    EXPECT_EQ(QStringLiteral("The maximum length of a number on this SIM card is 20 digits!"), answers.texts.back());
    EXPECT_EQ(editor, page->Editor());
    // Refusing the number is no failed write: the handset still counts as synchronised, so the
    // corrected contact can be saved without a new download.
    EXPECT_TRUE(page->Core().Sync().downloadComplete);
    editor->Field(1)->setText(QStringLiteral("+12345678901234567890"));  // 20 digits fit
    editor->accept();
    modem->DeliverAll();
    QApplication::processEvents();
    EXPECT_EQ(nullptr, page->Editor());
    EXPECT_EQ(3u, modem->storages[QStringLiteral("SM")].entries.size());
}

TEST_F(ModemPageTest, ButtonsAndTheHandsetFolderFollowTheStateAtIdle) {
    auto* idle = dynamic_cast<IdleRefreshApi*>(page.get());
    ASSERT_NE(nullptr, idle);
    QTreeWidgetItem* handsetItem = pbk::ItemOfFolder(page->Tree(), handset);
    // The page does not repaint buttons and folder colours at each change of state but when it is
    // idle. Every group of checks in this test therefore starts with this call.
    idle->OnIdleRefresh();
    EXPECT_EQ(0, page->Bar()->ButtonState(pbk::kCmdDownload));
    EXPECT_TRUE(handsetItem->data(0, Qt::ForegroundRole).isValid());  // grey: not ready
    page->Core().OnPhonebookReady(1);
    modem->DeliverAll();
    idle->OnIdleRefresh();
    EXPECT_EQ(1, page->Bar()->ButtonState(pbk::kCmdDownload));
    // An item without a colour of its own has no foreground data, so the default text colour is
    // back. A check for some black brush would miss the difference.
    EXPECT_FALSE(handsetItem->data(0, Qt::ForegroundRole).isValid());

    // Paste follows Copy; Call follows the selection and the state.
    Select(pc);
    SelectRows({0});
    idle->OnIdleRefresh();
    // Paste is off although a contact is selected, because it depends on the clipboard. Call is
    // already on, because it depends on the selection and the handset state.
    EXPECT_EQ(0, page->Bar()->ButtonState(pbk::kCmdPaste));
    EXPECT_EQ(1, page->Bar()->ButtonState(pbk::kCmdCall));
    page->RunCommand(pbk::kCmdCopy);
    idle->OnIdleRefresh();
    EXPECT_EQ(1, page->Bar()->ButtonState(pbk::kCmdPaste));

    page->Core().OnSysState(SYS_ATREADY);
    idle->OnIdleRefresh();
    EXPECT_EQ(0, page->Bar()->ButtonState(pbk::kCmdDownload));
    EXPECT_EQ(0, page->Bar()->ButtonState(pbk::kCmdCall));
    EXPECT_TRUE(handsetItem->data(0, Qt::ForegroundRole).isValid());
}

TEST_F(PageTest, FoldersAfterChanges) {
    // A new PC contact shows its folder with the contact selected.
    Select(pc);
    page->RunCommand(pbk::kCmdNew);
    ASSERT_NE(nullptr, page->Editor());
    page->Editor()->Field(0)->setText(QStringLiteral("Dora"));
    page->Editor()->Field(1)->setText(QStringLiteral("+4912"));
    page->Editor()->modified = true;
    SaveInto(friends);
    page->Editor()->accept();
    QApplication::processEvents();
    // The page leaves the PC Folder, where the command was given, and goes to the folder chosen in
    // the dialog. The new contact would not be visible otherwise.
    EXPECT_EQ(friends, page->SelectedFolder());
    ASSERT_EQ(1, page->List()->topLevelItemCount());
    EXPECT_TRUE(page->List()->topLevelItem(0)->isSelected());

    // A user folder is renamed by a click on its selected label.
    QTreeWidgetItem* item = pbk::ItemOfFolder(page->Tree(), friends);
    // Renaming needs both the editable flag on the item and the edit trigger on the tree. The PC
    // Folder lacks the flag, so the same click does nothing to its label.
    EXPECT_TRUE(item->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(page->Tree()->editTriggers() & QAbstractItemView::SelectedClicked);
    EXPECT_FALSE(pbk::ItemOfFolder(page->Tree(), pc)->flags() & Qt::ItemIsEditable);

    // Yes moves the folder into the Trash Can and selects it there.
    Select(friends);
    answers.answer = twl::kIdYes;
    page->DeleteFolder();
    EXPECT_EQ(trash, friends->GetParent());
    EXPECT_EQ(friends, page->SelectedFolder());
}

TEST_F(PageTest, ImportAndExportDialog) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contacts.csv"));
    pbk::ImportExportDlg dlg(root, page.get());
    int done = 0;
    dlg.onDone = [&] { ++done; };
    // The file does not exist, so the dialog falls back on its built-in column titles. The check
    // of the first line of the export depends on that.
    dlg.iniPath = dir.filePath(QStringLiteral("missing.ini"));
    // Replaces the question for a path, so no file dialog opens and both directions use the same
    // file in the temporary folder.
    dlg.askSavePath = [&] { return path; };
    dlg.askOpenPath = [&] { return path; };
    EXPECT_TRUE(dlg.ImportButton()->isChecked());

    dlg.ExportButton()->setChecked(true);
    dlg.accept();
    // onDone is called when an import or export has gone through. The counter rises with each
    // success and stays at 2 for the file that cannot be read.
    EXPECT_EQ(1, done);
    EXPECT_EQ(QStringLiteral("4 contact(s) exported. The file's text is in GB2312 (Simplified Chinese)."), answers.texts.back());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readLine().startsWith("\"Title\",\"First Name\","));  // the default titles

    // Back in: the PC contacts are there already, the handset ones are new.
    dlg.ImportButton()->setChecked(true);
    dlg.accept();
    EXPECT_EQ(2, done);
    EXPECT_EQ(QStringLiteral("2 contact(s) imported. 2 skipped as already in the PC Folder, 0 refused (no name or number, or text the file's encoding cannot show)."),
              answers.texts.back());
    EXPECT_EQ(4, pc->GetItemCount());

    // A file that cannot be read leaves the dialog open after the message.
    dlg.askOpenPath = [&] { return dir.filePath(QStringLiteral("none.csv")); };
    dlg.accept();
    EXPECT_EQ(2, done);
    EXPECT_EQ(QStringLiteral("Failed to import phonebook from file!"), answers.texts.back());

    // A quote that never closes: the rows before it come in, the message
    // names the line where that row starts.
    const QString cut = dir.filePath(QStringLiteral("cut.csv"));
    auto row = [](const QByteArray& name) {
        // Builds a row of 75 columns with everything empty except column 1, the first name. The
        // name is passed with its quotes, so that a caller can leave the closing one out.
        QList<QByteArray> cols(75);
        cols[1] = name;
        return cols.join(',') + "\r\n";
    };
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    cutFile.write("\"Title\"\r\n" + row("\"Zed\"") + row("\"Cut") + row("\"Yan\""));
    cutFile.close();
    dlg.askOpenPath = [&] { return cut; };
    dlg.accept();
    EXPECT_EQ(3, done);
    EXPECT_TRUE(answers.texts.back().startsWith(QStringLiteral("Line 3 of the file could not be read")))
        << answers.texts.back().toStdString();
    EXPECT_TRUE(answers.texts.back().endsWith(
        QStringLiteral("1 contact(s) imported. 0 skipped as already in the PC Folder, 0 refused (no name or number, or text the file's encoding cannot show).")))
        << answers.texts.back().toStdString();
    EXPECT_EQ(5, pc->GetItemCount());

    // A name far longer than a column of the program's own files holds comes
    // in cut to that length, and the summary says so.
    const QString longName = dir.filePath(QStringLiteral("long.csv"));
    QFile longFile(longName);
    ASSERT_TRUE(longFile.open(QIODevice::WriteOnly));
    // The name has 300 characters and is kept with 255. The file also has other titles than the
    // program's own export, just a name and a mobile number.
    longFile.write("Name,Mobile Phone\r\n" + QByteArray(300, 'x') + ",0309\r\n");
    longFile.close();
    dlg.askOpenPath = [&] { return longName; };
    dlg.accept();
    EXPECT_EQ(4, done);
    EXPECT_EQ(QStringLiteral("1 contact(s) imported. 0 skipped as already in the PC Folder, 0 refused (no name or number, or text the file's encoding cannot show). 1 contact(s) of the file had a value longer than 255 characters (a name, a number, a company or an e-mail); each such value was cut to its first 255 characters."),
              answers.texts.back());
    ASSERT_EQ(6, pc->GetItemCount());
    bool cutName = false;
    // Looks through the whole folder for the shortened name, so the test does not depend on where
    // an imported contact is placed.
    pc->ForEachItemLocked<PhoneBookItem>(
        [&](PhoneBookItem* p) { cutName = cutName || p->GetName() == QString(255, u'x'); });
    EXPECT_TRUE(cutName);
}

// The file dialogs open in the user's home folder, not the program's
// working directory; then where the last contact file was; and the export
// says which encoding it wrote.
TEST_F(PageTest, TheContactFileDialogsOpenAtHomeThenWhereTheLastFileWas) {
    QTemporaryDir dir;
    // Canonical, because a temporary folder can be reached through a symbolic link and the
    // comparison below is between plain path texts. The folders the dialogs report are treated the
    // same way.
    const QString elsewhere = QDir(dir.path()).canonicalPath();
    pbk::ImportExportDlg dlg(root, page.get());
    dlg.iniPath = dir.filePath(QStringLiteral("missing.ini"));
    QStringList opened;  // the folder each file dialog opened in
    // The file dialogs also run through the prompter, so their folder can be noted here. Rejecting
    // them means that no file is read or written and no last folder is remembered.
    answers.onModal = [&](QDialog& d) {
        if (auto* files = qobject_cast<QFileDialog*>(&d))
            opened << files->directory().canonicalPath();
        return int(QDialog::Rejected);
    };
    dlg.ExportButton()->setChecked(true);
    dlg.accept();
    dlg.ImportButton()->setChecked(true);
    dlg.accept();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened, QStringList({QDir(QDir::homePath()).canonicalPath(), QDir(QDir::homePath()).canonicalPath()}))
        << "cwd " << QDir::currentPath().toStdString();

    // An export into another folder: the next dialogs open there.
    dlg.ExportButton()->setChecked(true);
    // Keeps the dialog's own way of asking, which opens the real file dialog. It is swapped out
    // for one export with a fixed path and put back afterwards, so that the next two dialogs are
    // recorded again.
    const auto ask = dlg.askSavePath;
    dlg.askSavePath = [&] { return dir.filePath(QStringLiteral("out.csv")); };
    dlg.accept();
    EXPECT_EQ(answers.texts.back(),
              QStringLiteral("4 contact(s) exported. The file's text is in GB2312 (Simplified Chinese)."));
    dlg.askSavePath = ask;
    dlg.accept();
    dlg.ImportButton()->setChecked(true);
    dlg.accept();
    ASSERT_EQ(opened.size(), 4);
    // Leaves out the first two entries, which were recorded before the export. Saving and opening
    // share the remembered folder: the import dialog opens there too although just an export has
    // been made.
    EXPECT_EQ(opened.mid(2), QStringList({elsewhere, elsewhere}));
}

TEST_F(PageTest, SaveToDialogOffersTheStoragesFoldersAndAsksForOne) {
    struct Case {
        const char* storage;
        FolderStore* top;
    };
    // The storage decides which branch of the tree is offered: a PC contact can go below the PC
    // Folder and a SIM contact below the handset folder, and no other top folder is shown.
    for (const Case& c : {Case{"PC", pc}, Case{"SM", handset}}) {
        SCOPED_TRACE(c.storage);
        pbk::SaveToFolderDlg dlg(root, QString::fromLatin1(c.storage), nullptr);
        ASSERT_EQ(1, dlg.Tree()->topLevelItemCount());
        EXPECT_EQ(c.top, pbk::FolderOfItem(dlg.Tree()->topLevelItem(0)));
        // The comparison below is with the complete list of messages, so those of the previous
        // round must go first.
        answers.texts.clear();
        dlg.accept();
        EXPECT_EQ(std::vector<QString>{QStringLiteral("Please choose one folder to save!")}, answers.texts);
        // Accepting without a current folder leaves the dialog open and nothing chosen. The same
        // dialog then succeeds as soon as a folder is current.
        EXPECT_EQ(nullptr, dlg.Chosen());
        EXPECT_NE(QDialog::Accepted, dlg.result());
        dlg.Tree()->setCurrentItem(dlg.Tree()->topLevelItem(0));
        dlg.accept();
        EXPECT_EQ(c.top, dlg.Chosen());
        EXPECT_EQ(QDialog::Accepted, dlg.result());
    }
}

TEST(SelectContacts, RecipientsAndResultText) {
    App();
    Answers answers;
    FolderStore root;
    auto* handset = new FolderStore;
    root.AddSubfolder(handset, QStringLiteral("Handset Folder"), {});
    handset->AddItem(Contact(QStringLiteral("Anna"), QStringLiteral("111"), QStringLiteral("SM"), 1));
    handset->AddItem(Contact(QStringLiteral("No number"), QString(), QStringLiteral("SM"), 2));
    pbk::SelectContactsDlg dlg(root);
    ASSERT_EQ(2, dlg.ContactList()->topLevelItemCount());
    dlg.ContactList()->selectAll();
    dlg.AddSelected();
    dlg.ContactList()->clearSelection();
    dlg.ContactList()->topLevelItem(0)->setSelected(true);
    dlg.AddSelected();  // twice: two rows
    // Two rows from the first call and one from the second. Adding does not look for duplicates,
    // so Anna is there twice.
    EXPECT_EQ(3, dlg.RecipientList()->topLevelItemCount());
    dlg.accept();
    // Anna's number appears once per row, and the contact without a number adds nothing, not even
    // an empty place between separators. There is no separator at the end here, unlike in the text
    // for a whole folder.
    EXPECT_EQ(QStringLiteral("111;111"), dlg.ResultText());

    dlg.RecipientList()->selectAll();
    dlg.DeleteSelected();
    dlg.accept();
    EXPECT_EQ(QString(), dlg.ResultText());

    // The lists' context menus and the recipient list's Delete key.
    auto texts = [](QMenu* menu) {
        std::vector<std::pair<QString, bool>> out;
        for (QAction* a : menu->actions())
            out.emplace_back(a->text(), a->isEnabled());
        return out;
    };
    dlg.ContactList()->clearSelection();
    // The menu is built without being shown, and with no parent, so the unique_ptr has to delete
    // it. Whether an entry is enabled is settled when the menu is built, from the selection at
    // that moment.
    std::unique_ptr<QMenu> source(dlg.ContactList()->BuildContextMenu(nullptr));
    ASSERT_NE(nullptr, source);
    EXPECT_EQ((std::vector<std::pair<QString, bool>>{{QStringLiteral("To &Recipient(s)"), false},
                                                    {QStringLiteral("&All to Recipient(s)"), true}}),
              texts(source.get()));
    source->actions()[1]->trigger();
    EXPECT_EQ(2, dlg.RecipientList()->topLevelItemCount());
    dlg.RecipientList()->clearSelection();
    std::unique_ptr<QMenu> chosen(dlg.RecipientList()->BuildContextMenu(nullptr));
    EXPECT_EQ((std::vector<std::pair<QString, bool>>{{QStringLiteral("&Delete"), false},
                                                    {QStringLiteral("Delete &All"), true}}),
              texts(chosen.get()));
    dlg.RecipientList()->topLevelItem(0)->setSelected(true);
    QTest::keyClick(dlg.RecipientList(), Qt::Key_Delete);
    ASSERT_EQ(1, dlg.RecipientList()->topLevelItemCount());
    EXPECT_EQ(QStringLiteral("No number"), dlg.RecipientList()->topLevelItem(0)->text(0));
    // Built anew because rows have changed since the last menu was made. Triggering the second
    // entry then removes what is left without any selection.
    chosen.reset(dlg.RecipientList()->BuildContextMenu(nullptr));
    chosen->actions()[1]->trigger();
    EXPECT_EQ(0, dlg.RecipientList()->topLevelItemCount());
    dlg.ContactList()->menuAllowed = false;
    EXPECT_EQ(nullptr, dlg.ContactList()->BuildContextMenu(nullptr));
}

TEST(FindDialog, OkTakesTheSelectedRowsLastToFirst) {
    App();
    Answers answers;
    FolderStore root;
    for (const char* name : {"Ann", "Anton", "Bob", "Hanna"})
        root.AddItem(Contact(QString::fromLatin1(name), QStringLiteral("1"), QStringLiteral("PC")));
    pbk::PhonebookFindDlg find(root, false, nullptr);
    find.Text()->setCurrentText(QStringLiteral("an"));
    find.Search();
    // "an" is found anywhere in the name and without regard to case: in Ann, Anton and Hanna, but
    // not in Bob.
    ASSERT_EQ(3, find.Results()->topLevelItemCount());
    find.Results()->selectAll();
    find.accept();
    std::vector<QString> names;
    for (const ContactRow& r : find.Chosen())
        names.push_back(r.name);
    // The chosen rows come back from the bottom of the list to the top. A caller that needs the
    // order on the screen has to reverse them.
    EXPECT_EQ((std::vector<QString>{QStringLiteral("Hanna"), QStringLiteral("Anton"), QStringLiteral("Ann")}), names);
}

TEST(FindDialog, HistoryAndNotFound) {
    App();
    Answers answers;
    FolderStore root;
    root.AddItem(Contact(QStringLiteral("ANNA"), QStringLiteral("1"), QStringLiteral("PC")));
    pbk::PhonebookFindDlg find(root, true, nullptr);
    for (const char* text : {"ann", "bob", "ann"}) {
        find.Text()->setCurrentText(QString::fromLatin1(text));
        find.Search();
    }
    // Three searches leave two entries, because a repeated text moves to the front instead of
    // being added again.
    ASSERT_EQ(2, find.Text()->count());
    EXPECT_EQ(QStringLiteral("ann"), find.Text()->itemText(0));
    EXPECT_EQ(1, find.Results()->topLevelItemCount());
    EXPECT_EQ((std::vector<QString>{QStringLiteral("Can not find the string 'bob'.")}), answers.texts);
    // The search text is still "ann", which has just found ANNA by name. With the name switched
    // off it finds nothing, and the old result row must not remain.
    find.ByName()->setChecked(false);
    find.Search();
    EXPECT_EQ(0, find.Results()->topLevelItemCount());
}

// The other windows the page tells about its changes: the call history and
// message pages' message windows and the view's, each recording what came.
struct Seen {
    twl::UINT msg;
    twl::WPARAM w;
    twl::LPARAM l;
    // Compares all three values, so a whole sequence of messages can be checked with one EXPECT_EQ
    // on vectors.
    bool operator==(const Seen&) const = default;
};
// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// Seen. Failed comparisons then print the values instead of raw bytes.
void PrintTo(const Seen& s, std::ostream* os) { *os << '{' << s.msg << ", " << s.w << ", " << s.l << '}'; }

// Plays the call history page and the message page. Its message window records what arrives, and
// SendMessageTo records the numbers and answers with opens, so that a test can act out an editor
// that did not open.
class MessagePage final : public twl::SkinDialog, public SmsPageApi {
public:
    MessagePage(int id, twl::MessageLoop& loop) : twl::SkinDialog(id, nullptr) {
        SetMessageWindow(twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
            seen.push_back({m, w, l});
            return twl::LRESULT{0};
        }));
    }
    // The window's handler captures this object, so the window is destroyed before the vectors it
    // writes to.
    ~MessagePage() override { twl::DestroyWindow(MessageWindow()); }
    bool SendMessageTo(const QString& number) override {
        numbers.push_back(number);
        return opens;
    }
    std::vector<Seen> seen;
    std::vector<QString> numbers;
    bool opens = true;
};

// Gives the page an application around it: two recording pages, a view window and a status text.
// It is installed at the end of the constructor, when the windows exist, and taken out at the
// start of the destructor, before they go, so nobody reaches a half-built or half-destroyed host.
class Host final : public twl::UiHost {
public:
    explicit Host(twl::MessageLoop& loop)
        : history(twl::kDlgCallHistoryPage, loop), message(twl::kDlgMessagePage, loop) {
        view = twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
            viewSeen.push_back({m, w, l});
            return twl::LRESULT{0};
        });
        previous_ = twl::InstallUiHost(this);
    }
    ~Host() override {
        twl::InstallUiHost(previous_);
        twl::DestroyWindow(view);
    }
    twl::CTwlDoc* ActiveDoc() override { return nullptr; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    twl::SkinDialog* PageForDialogId(int id) override {
        // Knows two page ids and returns null for the rest, which the test about absent pages uses
        // with the phone panel.
        return id == twl::kDlgCallHistoryPage ? &history : id == twl::kDlgMessagePage ? &message : nullptr;
    }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString& text) override { status = text; }
    twl::HWND ViewWindow() override { return view; }
    QString status;

    MessagePage history, message;
    twl::HWND view = nullptr;
    std::vector<Seen> viewSeen;

private:
    twl::UiHost* previous_;
};

class NotifyTest : public PageTest {
protected:
    // Delivers what was posted and hands back what each window got since.
    void SetUp() override {
        PageTest::SetUp();
        hostPtr = std::make_unique<Host>(loop);
    }
    std::vector<Seen> History() { return Take(host().history.seen); }
    std::vector<Seen> Message() { return Take(host().message.seen); }
    std::vector<Seen> Take(std::vector<Seen>& v) {
        // Posted messages wait in the loop until it runs, so it runs before the record is read.
        // The exchange leaves the record empty, and the next call returns just what came since
        // this one.
        loop.RunPending();
        return std::exchange(v, {});
    }
    Host& host() { return *hostPtr; }
    twl::ManualLoop loop;
    // Declared after the loop and so destroyed before it, because the host's windows belong to
    // that loop. Both go before the page of the base class, which is then destroyed with the
    // previous host back in place.
    std::unique_ptr<Host> hostPtr;
};

TEST_F(NotifyTest, BusySectionsReadyValuesAndContactChangesReachTheOtherPages) {
    // The last value of the idle-state message tells the two apart: 0 when a busy section begins
    // and 1 when the last one has ended.
    const Seen busy{WM_PAGE_IDLE_STATE, 1, 0}, idle{WM_PAGE_IDLE_STATE, 1, 1};
    const Seen changed{WM_CONTACTS_CHANGED, 0, 0}, edited{WM_CONTACTS_EDITED, 0, 1};

    // Every begin is told, the end only when the last section ends.
    page->Core().BeginBusy();
    page->Core().BeginBusy();
    page->Core().EndBusy();
    EXPECT_EQ((std::vector<Seen>{busy, busy}), History());
    page->Core().EndBusy();
    EXPECT_EQ((std::vector<Seen>{idle}), History());

    // A ready value 0 is passed on at once.
    page->Core().OnSysState(14);
    page->Core().OnPhonebookReady(0);
    EXPECT_EQ((std::vector<Seen>{{WM_PHONEBOOK_READY, 0, 0}}), History());

    // A new PC contact from the editor: the message page refreshes its names,
    // the call history hears of the change when the editor closes.
    page->RunCommand(pbk::kCmdNew);
    pbk::PhonebookEditorDlg* editor = page->Editor();
    ASSERT_NE(nullptr, editor);
    editor->Field(0)->setText(QStringLiteral("Dora"));
    editor->Field(1)->setText(QStringLiteral("+4912"));
    editor->modified = true;
    SaveInto(friends);
    editor->accept();
    QApplication::processEvents();
    // The loop delivers to all windows at once, but each keeps its own record, so reading the
    // message page first takes nothing from the call history checked next.
    EXPECT_EQ((std::vector<Seen>{edited}), Message());
    // The order matters: busy comes from opening the editor, idle from its closing, and the change
    // is told after that.
    EXPECT_EQ((std::vector<Seen>{busy, idle, changed}), History());

    // Deleting moves to the Trash Can (call history told); deleting there for
    // good tells both pages.
    Select(pc);
    SelectRows({0});
    page->RunCommand(pbk::kCmdDelete);
    EXPECT_EQ((std::vector<Seen>{changed}), History());
    // A contact in the Trash Can still exists, so the message page hears nothing yet. It is told
    // when the contact is destroyed there.
    EXPECT_EQ(std::vector<Seen>{}, Message());
    Select(trash);
    SelectRows({0});
    page->RunCommand(pbk::kCmdDelete);
    EXPECT_EQ((std::vector<Seen>{changed}), History());
    EXPECT_EQ((std::vector<Seen>{edited}), Message());
    EXPECT_EQ(0, trash->GetItemCount());
}

TEST_F(NotifyTest, SendMessageToAFolderSwitchesToTheMessagePageOnlyWhenTheEditorOpened) {
    Select(pc);
    // The message page gets the numbers but reports that no editor opened. The command must then
    // return false and leave the view where it is.
    host().message.opens = false;
    EXPECT_FALSE(page->SendMessageToFolder());
    EXPECT_TRUE(host().viewSeen.empty());
    host().message.opens = true;
    EXPECT_TRUE(page->SendMessageToFolder());
    // Both attempts reached the message page, hence two equal entries. Every number is followed by
    // a semicolon, the last one included.
    EXPECT_EQ((std::vector<QString>{QStringLiteral("0301234;0405;"), QStringLiteral("0301234;0405;")}),
              host().message.numbers);
    // The record is read without running the loop, so the view must have received the command
    // directly and not as a posted message.
    EXPECT_EQ((std::vector<Seen>{{WM_COMMAND, 32774, 0}}), host().viewSeen);
}

// A contact without a number is no recipient of a message to its folder.
TEST_F(NotifyTest, SendMessageToAFolderSkipsContactsWithoutANumber) {
    pc->AddItem(Contact(QStringLiteral("No number"), QString(), QStringLiteral("PC")));
    Select(pc);
    EXPECT_TRUE(page->SendMessageToFolder());
    EXPECT_EQ((std::vector<QString>{QStringLiteral("0301234;0405;")}), host().message.numbers);
}

// Save As of a call record while the editor is open: a new contact's empty
// Mobile takes the number; an editor with another number or another
// contact keeps what it holds, and the user is told.
TEST_F(PageTest, ANumberSavedWhileTheEditorIsOpenIsTakenOrSaid) {
    page->AddContactWithNumber(QStringLiteral("5550001"), QString());
    pbk::PhonebookEditorDlg* editor = page->Editor();
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ(editor->Fields().mobile, QStringLiteral("5550001"));
    editor->Field(0)->setText(QStringLiteral("Eve"));
    // Emptying the field is what allows the next number in. With a number in it, as in the third
    // call, the editor keeps its own and the user gets a message with the one that was not taken.
    editor->Field(1)->clear();
    page->AddContactWithNumber(QStringLiteral("5550002"), QString());
    EXPECT_EQ(page->Editor(), editor);
    EXPECT_EQ(editor->Fields().name, QStringLiteral("Eve"));
    EXPECT_EQ(editor->Fields().mobile, QStringLiteral("5550002"));
    EXPECT_TRUE(answers.texts.empty());

    page->AddContactWithNumber(QStringLiteral("5550003"), QString());
    EXPECT_EQ(editor->Fields().mobile, QStringLiteral("5550002")) << "the typed number stays";
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_TRUE(answers.texts[0].contains(QStringLiteral("5550003"))) << answers.texts[0].toStdString();
    // Closes the editor without saving, so that the second half can open an existing contact.
    editor->Discard();
    QApplication::processEvents();
    ASSERT_EQ(page->Editor(), nullptr);

    // An open contact keeps its fields.
    Select(pc);
    SelectRows({1});
    page->RunCommand(pbk::kCmdOpen);
    editor = page->Editor();
    ASSERT_NE(nullptr, editor);
    // A copy taken before the call, to show that the number offered did not replace Carl's.
    const ContactFields before = editor->Fields();
    page->AddContactWithNumber(QStringLiteral("5550004"), QString());
    EXPECT_EQ(editor->Fields().mobile, before.mobile);
    ASSERT_EQ(answers.texts.size(), 2u);
    EXPECT_TRUE(answers.texts[1].contains(QStringLiteral("5550004")));
}

// Working behind another page leaves that page's status text alone; shown,
// the page writes its own count.
TEST_F(NotifyTest, StatusTextIsThePageOnlyWhileItIsShown) {
    page->hide();
    host().status = QStringLiteral("other page");
    // Selecting a folder normally updates the contact count in the status line. The hidden page
    // has to do the rest of its work without writing there.
    Select(pc);
    EXPECT_EQ(host().status, QStringLiteral("other page"));
    page->show();
    EXPECT_TRUE(host().status.endsWith(QStringLiteral("contact(s)"))) << host().status.toStdString();
}

TEST_F(NotifyTest, MessagesToPagesThatAreNotThereAreDropped) {
    // Without pages (or with pages that have no window) nothing is sent and nothing breaks.
    twl::InstallUiHost(nullptr);
    EXPECT_FALSE(twl::PostToPage(twl::kDlgCallHistoryPage, WM_CONTACTS_CHANGED, 0, 0));
    EXPECT_EQ(0, twl::SendToPage(twl::kDlgCallHistoryPage, WM_PAGE_IDLE_STATE, 1, 0));
    // The host is put back before the last two checks, one for a page that it has and one for a
    // page id that it answers with null.
    twl::InstallUiHost(&host());
    EXPECT_TRUE(twl::PostToPage(twl::kDlgCallHistoryPage, WM_CONTACTS_CHANGED, 0, 0));
    EXPECT_FALSE(twl::PostToPage(twl::kDlgPhonePanel, WM_CONTACTS_CHANGED, 0, 0));
}

// The list's column widths and the find history live in the user's settings.
TEST(PageOptions, ColumnWidthsAreRestoredAndKept) {
    App();
    Answers answers;
    const QString path = AppOptions::SettingsPath();
    struct Case {
        const char* stored;
        std::vector<int> shown;
        const char* kept;
    };
    for (const Case& c : {Case{"80,120,200,", {80, 120, 200}, "80,120,200,"},
                          Case{"10,20,", {96, 150, 150}, "96,150,150,"},  // wrong count: defaults
                          Case{"", {96, 150, 150}, "96,150,150,"}}) {
        {
            // In a block of its own, so that the settings object writes its value and is gone
            // before the page reads the same file.
            QSettings s(path, QSettings::IniFormat);
            s.setValue(QStringLiteral("Column/Phonebook"), QString::fromLatin1(c.stored));
        }
        FolderStore root;
        PhonebookPage page(root, nullptr, nullptr, nullptr);
        std::vector<int> shown;
        for (int i = 0; i < 3; ++i)
            shown.push_back(page.List()->columnWidth(i));
        EXPECT_EQ(c.shown, shown) << c.stored;
        // Read while the page still lives: a stored text with the wrong number of widths has
        // already been replaced by the defaults.
        EXPECT_EQ(QString::fromLatin1(c.kept), QSettings(path, QSettings::IniFormat).value("Column/Phonebook").toString());
    }
    // A width the user drags is saved at once and shown by the next page.
    {
        FolderStore root;
        PhonebookPage page(root, nullptr, nullptr, nullptr);
        // Called directly in place of dragging the border of column 1 to 170 pixels. The block
        // ends the page's life, so the page after it can know the width from the settings alone.
        static_cast<twl::ColumnListCtrl*>(page.List())->OnEndTrack(1, 170);
    }
    // The other two widths are the defaults that the last round of the loop left in the settings,
    // so just the middle one differs.
    EXPECT_EQ(QStringLiteral("96,170,150,"), QSettings(path, QSettings::IniFormat).value("Column/Phonebook").toString());
    FolderStore root;
    PhonebookPage page(root, nullptr, nullptr, nullptr);
    EXPECT_EQ(170, page.List()->columnWidth(1));
}

TEST(PageOptions, FindHistoryIsSavedNewestFirstAndLastsWhileThePageLives) {
    App();
    Answers answers;
    FolderStore root;
    root.AddSubfolder(new FolderStore, QStringLiteral("Handset Folder"), {});
    root.AddSubfolder(new FolderStore, QStringLiteral("PC Folder"), {});
    root.AddSubfolder(new FolderStore, QStringLiteral("Trash Can"), {});
    PhonebookPage page(root, nullptr, nullptr, nullptr);
    page.RunCommand(pbk::kCmdSearch);
    ASSERT_NE(nullptr, page.FindDialog());
    for (const char* text : {"ann", "bob", "ann"}) {
        page.FindDialog()->Text()->setCurrentText(QString::fromLatin1(text));
        page.FindDialog()->Search();
    }
    // Stored as one text with a comma after each entry. The second "ann" moved the entry to the
    // front, so it stands before "bob" and appears once.
    EXPECT_EQ(QStringLiteral("ann,bob,"),
              QSettings(AppOptions::SettingsPath(), QSettings::IniFormat).value("FindHistory/Phonebook").toString());
    page.FindDialog()->reject();
    // Lets the page drop the closed dialog. The next search command must build a new one, since
    // the point is that the history comes from the page and not from a dialog that was kept.
    QApplication::processEvents();
    ASSERT_EQ(nullptr, page.FindDialog());
    // A new find dialog of the same page shows the history.
    page.RunCommand(pbk::kCmdSearch);
    ASSERT_NE(nullptr, page.FindDialog());
    ASSERT_EQ(2, page.FindDialog()->Text()->count());
    EXPECT_EQ(QStringLiteral("ann"), page.FindDialog()->Text()->itemText(0));
    EXPECT_EQ(QStringLiteral("bob"), page.FindDialog()->Text()->itemText(1));
}

// The document's last save empties the handset folders and with them the
// page's free-location index and download flag; once the page is gone the
// save touches neither (ASan reports a use after free otherwise).
TEST(PhonebookDocument, TheLastSaveResetsThePagesStateAndLeavesAPageThatWentAlone) {
    App();
    ProgramHome home;
    home.Enter();
    QTemporaryDir sysfs;  // no modem
    // Must be set before the device manager is made. The empty folder stands in for the system's
    // device tree, so a modem that is really plugged in does not take part in the test.
    setenv("TWL_SYSFS_ROOT", qPrintable(sysfs.path()), 1);
    twl::ManualLoop loop;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_PBK_DOC_TEST_DEVICE"};
    auto doc = std::make_unique<twl::CTwlDoc>(loop, TheConnection(), devMgr, nullptr, nullptr);
    ASSERT_TRUE(doc->OnNewDocument(nullptr));
    // The registry is shared by the whole process, so it is emptied before and after this test,
    // and the factory found below is the one just registered.
    ClearPageFactories();
    RegisterPhonebookPages();

    for (bool pageGoesFirst : {false, true}) {
        SCOPED_TRACE(pageGoesFirst ? "page destroyed before the save" : "save while the page lives");
        // The page is made through its factory with the document, because the link under test lies
        // between the two: the document's data roots point at the page's state while the page
        // lives.
        std::unique_ptr<twl::SkinDialog> made(FindPageFactory(twl::kDlgPhonebookPage)(*doc, nullptr));
        auto* page = dynamic_cast<PhonebookPage*>(made.get());
        ASSERT_NE(page, nullptr);
        PbkSyncState& sync = page->Core().Sync();
        sync.freeLocations.Add(QStringLiteral("SM"), 7);
        sync.downloadComplete = true;
        // Location 7 is the one put into the free-location index above. Subfolder 0 is the handset
        // folder that the save has to empty.
        doc->PbStore().GetSubfolderAt(0)->AddItem(Contact("On the SIM", "0987654321", "SM", 7));
        if (pageGoesFirst) {
            // Destroys the page, so page and sync dangle from here on and this branch may look
            // just at the document. Both pointers in its data roots must be null before the save
            // runs.
            made.reset();
            EXPECT_EQ(doc->DataRoots().handsetIndex, nullptr);
            EXPECT_EQ(doc->DataRoots().downloadComplete, nullptr);
            doc->OnCloseDocument();
        } else {
            DataFileRoots roots = doc->DataRoots();
            // Does the emptying step alone, so that the document stays open for the second round.
            // The page's index and flag have to be reset along with the folder.
            ClearHandsetFolder(roots);
            EXPECT_EQ(sync.freeLocations.Count(QStringLiteral("SM")), 0);
            EXPECT_FALSE(sync.downloadComplete);
        }
        EXPECT_EQ(doc->PbStore().GetSubfolderAt(0)->GetItemCount(), 0);
    }
    // The second round closed the document, and that save must have written the data file into the
    // temporary program home.
    EXPECT_TRUE(QFile::exists(home.dir() + "TWL.bin"));
    doc.reset();
    ClearPageFactories();
    unsetenv("TWL_SYSFS_ROOT");
}

}  // namespace
