// The message page's tree, list, header bar and busy sections, offscreen,
// with the other pages stood in by recorders.

#include "pages/message/sms_page.h"

#include "page_doc_fixture.h"

#include "app/core/private_messages.h"
#include "app/core/tests/qstring_print.h"
#include "app/document.h"
#include "app/ui/popup_dialog.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/urc_units.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/tests/program_home.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/sms_header_bar.h"
#include "pages/message/sms_rows.h"
#include "pages/message/sms_tree.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"

#include <QApplication>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace msg;

// Answers message boxes in order (Yes once the script runs out) and keeps
// their texts.
class Answers : public twl::Prompter {
public:
    // Installs itself as the prompter and keeps the one before it, which the destructor puts back,
    // so a test leaves the program's prompter as it found it.
    Answers() { previous_ = twl::InstallPrompter(this); }
    ~Answers() override { twl::InstallPrompter(previous_); }
    // The text is recorded before the answer is chosen, so a question answered by default is
    // recorded too. With the script {No, No} the first two boxes get No and a third gets Yes. A
    // test that needs No or Cancel must therefore script it.
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        asked.push_back(text);
        if (script.empty())
            return twl::kIdYes;
        const int a = script.front();
        script.pop_front();
        return a;
    }
    // A modal dialog ends at once as cancelled. Running it for real would wait for a user who is
    // not there and hang the test.
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    std::deque<int> script;
    // Grows for the whole test. A test that compares the full list after an earlier question
    // clears it first, while the others look at its last entry.
    std::vector<QString> asked;

private:
    twl::Prompter* previous_;
};

// One private message as a plain triple. The defaulted comparison lets whole lists of them be
// compared, so a test checks order and count together with the values.
struct Seen {
    twl::UINT msg;
    twl::WPARAM w;
    twl::LPARAM l;
    bool operator==(const Seen&) const = default;
};
// googletest finds this by argument lookup, so it has to stay in the namespace of Seen. Without it
// a failed comparison would print the raw bytes of the struct.
void PrintTo(const Seen& s, std::ostream* os) { *os << '{' << s.msg << ", " << s.w << ", " << s.l << '}'; }

// The call history page: records its private messages.
class HistoryPage final : public twl::SkinDialog {
public:
    // The window's handler captures this object by pointer, so the page must stay at one address
    // for as long as the window exists. Every message is answered with 0.
    explicit HistoryPage(twl::MessageLoop& loop) : twl::SkinDialog(twl::kDlgCallHistoryPage, nullptr) {
        SetMessageWindow(twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
            seen.push_back({m, w, l});
            return twl::LRESULT{0};
        }));
    }
    // Takes down the window whose handler still points at this object, before the recorded list
    // goes.
    ~HistoryPage() override { twl::DestroyWindow(MessageWindow()); }
    std::vector<Seen> seen;
};

// The phone panel: records the dials.
class PanelPage final : public twl::SkinDialog, public LcdWindowPanelApi {
public:
    PanelPage() : twl::SkinDialog(twl::kDlgPhonePanel, nullptr) {}
    // Number and name are joined with a bar into one string, so a test checks both arguments in
    // one comparison. The returned 0 is the same for any number.
    int DialNumber(const QString& number, const QString& name) override {
        dials.push_back(number + QLatin1Char('|') + name);
        return 0;
    }
    void ShowNewMessageCount(int count) override { badge = count; }
    void ShowMissedCallCount(int) override {}
    void StartFrameAlert(int kind) override { alerts.push_back(kind); }
    void SaveCallsToHistory() override {}
    std::vector<QString> dials;
    std::vector<int> alerts;
    // Starts at -1 so that a count of 0 shown by the page can be told from no call at all.
    int badge = -1;
};

// Stands in for the program around the message page. It has no active document, agent or main
// window, hands out the two recorder pages by dialog id and keeps the last status text. Like the
// prompter above, it installs itself and restores the former host at its end.
class Host final : public twl::UiHost {
public:
    explicit Host(twl::MessageLoop& loop) : history(loop) { previous_ = twl::InstallUiHost(this); }
    ~Host() override { twl::InstallUiHost(previous_); }
    twl::CTwlDoc* ActiveDoc() override { return nullptr; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    // Unknown ids give null, and so does the message page's id until the fixture has stored the
    // page in message. Messages posted to the page by its dialog id depend on that pointer.
    twl::SkinDialog* PageForDialogId(int id) override {
        if (id == twl::kDlgCallHistoryPage)
            return &history;
        if (id == twl::kDlgPhonePanel)
            return &panel;
        return id == twl::kDlgMessagePage ? message : nullptr;
    }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString& text) override { status = text; }

    HistoryPage history;
    PanelPage panel;
    // Borrowed, not owned: the fixture creates and destroys the page, and sets this right after
    // creating it.
    twl::SkinDialog* message = nullptr;
    QString status;

private:
    twl::UiHost* previous_;
};

// Opens the context menu of a view at a point of its viewport and returns
// its items as "text" or "text (off)", closing it again.
QStringList MenuAt(QAbstractScrollArea* view, const QPoint& at) {
    // Filled by the timer's callback while the event below is being handled. It stays empty when
    // no menu opens, which is how a test sees that a folder has no menu.
    QStringList items;
    QObject guard;  // no menu shown: the timer goes with the call
    // Queued before the event is sent, because a menu that runs its own event loop holds up
    // sendEvent until it closes. The timer then fires inside that loop. The guard matters because
    // the callback refers to the local list: if it has not fired by the return, it must not fire
    // later.
    QTimer::singleShot(0, &guard, [&items] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            items << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        // Ends the menu without choosing an item, so no command runs and a menu loop waiting in
        // sendEvent can return.
        menu->close();
    });
    // Carries the point twice, in viewport and in global coordinates, and goes to the viewport,
    // where a scroll area receives its mouse-driven events.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    return items;
}

// Builds a real page over the base fixture's document, with the host and the prompter replaced.
// The order matters: the document first, then the host, then the page, and the reverse at the end,
// so the host is installed for the page's whole life.
class MessageWidgets : public msgtest::PageDocTest {
protected:
    void SetUp() override {
        PageDocTest::SetUp();
        host = std::make_unique<Host>(loop);
        page = std::make_unique<SmsPage>(*doc, nullptr);
        host->message = page.get();
        page->resize(590, 450);
        page->show();  // the shown page owns the status text
        // Pointers into the document's store, indexed by constants such as kPcInbox. They can be
        // looked up only after the base SetUp has made the document.
        f = FindFolders(doc->SmsStore());
    }
    void TearDown() override {
        page.reset();
        host.reset();
        PageDocTest::TearDown();
    }
    // Files a message with two recipients straight into the store, which then owns it; the
    // returned pointer is for checks. A list that already shows the folder gets no row from this,
    // so tests add first and call Show afterwards. Status 1 is unread, 2 read, and the tests use 4
    // for drafts and unsent messages.
    SMSMessage* Add(FolderStore* folder, const QString& text, int status, const QString& storage = "PC") {
        auto* m = new SMSMessage;
        m->SetNumber(QStringLiteral("+4915550100,+4915550101"));
        m->SetTextW(text, 0);
        m->SetStatus(status);
        m->SetStorage(storage);
        folder->AddItem(m);
        return m;
    }
    // Showing a folder also previews a message, so an unread one can turn read here, as the
    // preview test below relies on. The assertion leaves this helper alone, not the test that
    // called it.
    void Show(int k) {
        page->SelectFolder(f[k]);
        ASSERT_EQ(page->CurrentFolder(), f[k]);
    }
    // Replaces the selection with this one row. The page reacts as to a user's choice: an unread
    // message selected this way becomes read.
    void SelectRow(int row) { twl::ListSelectOnly(page->List(), row); }
    // Delivers what is still queued for the history page, then takes the list and leaves it empty.
    // Each call thus returns only what came since the call before.
    std::vector<Seen> History() {
        loop.RunPending();
        return std::exchange(host->history.seen, {});
    }

    std::unique_ptr<Host> host;
    std::unique_ptr<SmsPage> page;
    Folders f;
    // Built with the fixture object, before SetUp runs, and destroyed after TearDown, so questions
    // asked while the page is made or destroyed are also answered.
    Answers answers;
};

// Checks the tree's fixed shape, then the menu state it works out from the selected folder: none
// for the handset inbox and the broadcast folder, a folder menu for a built-in PC folder.
TEST_F(MessageWidgets, TreeShowsTheFoldersWithTheirImagesAndOffersTheirMenus) {
    SmsFolderTree* tree = page->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("SMS Message"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Broadcast Message"));
    ASSERT_EQ(tree->Images().Count() > 9, true);
    for (int k = 0; k < kBuiltInCount; ++k) {
        QTreeWidgetItem* item = tree->ItemOf(f[k]);
        ASSERT_NE(item, nullptr) << k;
        EXPECT_FALSE(item->icon(0).isNull()) << k;
    }
    tree->SelectFolder(f[kHandsetInbox]);
    EXPECT_EQ(tree->MenuState().kind, FolderMenuState::kNone);
    tree->SelectFolder(&doc->CbStore());
    EXPECT_EQ(tree->MenuState().kind, FolderMenuState::kNone);
    tree->SelectFolder(f[kSentFolder]);
    // One of the four flags is on, in line with the menu in the next test, where New Folder is
    // enabled and Rename and Delete are not.
    EXPECT_EQ(tree->MenuState(), (FolderMenuState{FolderMenuState::kFolderMenu, true, false, false, false}));
}

TEST_F(MessageWidgets, ContextMenusOfTheTreeAndTheList) {
    page->show();
    SmsFolderTree* tree = page->Tree();
    // Aims at the middle of the folder's item, so the tree has to find the folder from the click
    // position and not from an earlier selection.
    const auto menuOf = [&](FolderStore* folder) {
        return MenuAt(tree, tree->visualItemRect(tree->ItemOf(folder)).center());
    };
    EXPECT_EQ(menuOf(f[kSentFolder]), (QStringList{QStringLiteral("New Folder"), QStringLiteral("Rename (off)"),
                                                  QStringLiteral("Delete (off)")}));
    EXPECT_TRUE(menuOf(f[kHandsetInbox]).isEmpty());
    // The can holds no messages and no folders here, and its single command is listed but
    // disabled.
    EXPECT_EQ(menuOf(f[kTrashFolder]), QStringList{QStringLiteral("Clean Trash Can (off)")});
    EXPECT_EQ(tree->CurrentFolder(), f[kTrashFolder]) << "the item under the cursor is selected";

    Add(f[kPcInbox], QStringLiteral("hi"), 2);
    Show(kPcInbox);
    SelectRow(0);
    // The point lies in the first row. Nothing has been cut or copied yet, so Paste is off, and
    // the message is a received one, for which Send is off.
    EXPECT_EQ(MenuAt(page->List(), QPoint(5, 5)),
              (QStringList{QStringLiteral("Open"), QStringLiteral("Send (off)"), QStringLiteral("Cut"),
                           QStringLiteral("Copy"), QStringLiteral("Paste (off)"), QStringLiteral("Delete"),
                           QStringLiteral("Call (off)"), QStringLiteral("Restore (off)")}));
}

// Follows one folder from the command to its final name. The tree item and the stored folder must
// agree after each step, so both are read.
TEST_F(MessageWidgets, NewFolderIsEditedInPlaceAndAnEmptyNameKeepsTheOld) {
    SmsFolderTree* tree = page->Tree();
    tree->SelectFolder(f[kPersonalFolder]);
    // The command makes the folder, selects it and opens the editor on its name in one go, which
    // is why the new folder can be fetched as the current one.
    tree->RunCommand(kCmdNewFolder);
    FolderStore* made = tree->CurrentFolder();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetParent(), f[kPersonalFolder]);
    EXPECT_EQ(page->CurrentFolder(), made) << "the new folder is shown";
    QTreeWidgetItem* item = tree->currentItem();
    EXPECT_TRUE(tree->Editing());
    // Closes the editor first, so that the texts set below stand for the finished edit and no open
    // editor writes over them.
    tree->closePersistentEditor(item);
    // An empty name is refused: the item gets its old text back and the stored name is untouched.
    // The later "Family" shows that a proper name still gets through after a refusal.
    item->setText(0, QString());
    EXPECT_EQ(item->text(0), QStringLiteral("New Folder"));
    EXPECT_EQ(made->GetName(), QStringLiteral("New Folder"));
    item->setText(0, QStringLiteral("Family"));
    EXPECT_EQ(made->GetName(), QStringLiteral("Family"));
}

// Runs the same delete command three times on one folder: refused, moved to the can, then
// destroyed. A message of the folder sits on the clipboard throughout, so the last step also shows
// that no entry outlives its record.
TEST_F(MessageWidgets, DeletingAFolderAsksBeforeItsMessagesAreDestroyed) {
    SmsFolderTree* tree = page->Tree();
    FolderStore* family = NewUserFolder(f[kPersonalFolder]);
    SMSMessage* kept = Add(family, QStringLiteral("from mum"), 2);
    // The folder was made directly in the store, where the tree does not see it, so the tree is
    // filled again before the folder can be selected.
    tree->Fill(doc->SmsStore(), doc->CbStore());
    tree->SelectFolder(family);
    SelectRow(0);
    page->List()->Cut();
    ASSERT_FALSE(page->Clipboard().Empty());

    // No to the move, then No to deleting for good: everything stays.
    answers.script = {twl::kIdNo, twl::kIdNo};
    // No to the first question does not end the command; it leads to the offer to delete for good.
    // Hence two scripted answers, and both must be No for the folder to stay.
    tree->RunCommand(kCmdDeleteFolder);
    EXPECT_EQ(answers.asked, (std::vector<QString>{QStringLiteral("Do you want to move this folder to \"Trash Can\" ?"),
                                                   QStringLiteral("Are you sure to delete?")}));
    EXPECT_EQ(family->GetParent(), f[kPersonalFolder]);
    EXPECT_TRUE(family->ItemType(kept));
    EXPECT_EQ(tree->ItemOf(family)->parent(), tree->ItemOf(f[kPersonalFolder]));
    EXPECT_EQ(page->List()->topLevelItemCount(), 1);

    // Yes moves the folder under the "Trash Can", in the tree as well.
    answers.script = {twl::kIdYes};
    tree->RunCommand(kCmdDeleteFolder);
    EXPECT_EQ(family->GetParent(), f[kTrashFolder]);
    ASSERT_NE(tree->ItemOf(family), nullptr);
    EXPECT_EQ(tree->ItemOf(family)->parent(), tree->ItemOf(f[kTrashFolder]));
    EXPECT_EQ(page->CurrentFolder(), family);

    // In the "Trash Can" Yes destroys it: its rows and clipboard entries go first.
    answers.script = {twl::kIdYes};
    // The folder already lies under the can, so the command now means destruction. Afterwards
    // family and kept point to freed objects; the checks below use family only as a value to look
    // up or compare.
    tree->RunCommand(kCmdDeleteFolder);
    EXPECT_EQ(f[kTrashFolder]->GetSubfolderCount(), 0);
    EXPECT_EQ(tree->ItemOf(family), nullptr);
    EXPECT_TRUE(page->Clipboard().Empty());
    // The page has to move on to some other folder, since the one it showed is gone.
    EXPECT_NE(page->CurrentFolder(), nullptr);
    EXPECT_NE(page->CurrentFolder(), family);
}

// Goes from a message folder to the broadcast folder and compares columns, buttons and status text
// on both sides. The two lists have different columns, five against four, so the switch must
// rebuild the header as well as the rows.
TEST_F(MessageWidgets, BroadcastFolderSwitchesTheListAndTheButtons) {
    Add(f[kPcInbox], QStringLiteral("hi"), 2);
    Show(kPcInbox);
    SelectRow(0);
    // The buttons follow the selection at idle time, so their states are read after a refresh made
    // by hand.
    page->OnIdleRefresh();
    twl::ImageButtonBar* bar = page->Bar();
    for (int id : {int{kCmdReply}, int{kCmdForward}, int{kCmdCut}, int{kCmdCopy}, int{kCmdDelete}})
        EXPECT_EQ(bar->ButtonState(id), 1) << id;
    EXPECT_EQ(page->List()->columnCount(), 5);
    EXPECT_EQ(page->List()->headerItem()->text(0), QStringLiteral("Memory"));

    auto* cb = new CbMessage;
    cb->messageId = 50;
    cb->complete = 1;
    doc->CbStore().AddItem(cb);
    // Complete is left unset here, unlike in the record above. Both are in the store, yet one row
    // is expected.
    auto* pending = new CbMessage;  // a page still waiting for the rest
    pending->messageId = 51;
    doc->CbStore().AddItem(pending);
    page->SelectFolder(&doc->CbStore());
    ASSERT_EQ(page->List()->columnCount(), 4);
    EXPECT_EQ(page->List()->headerItem()->text(0), QStringLiteral("Channel Number"));
    ASSERT_EQ(page->List()->topLevelItemCount(), 1) << "only complete records are listed";
    // The channel number of the record, in brackets.
    EXPECT_EQ(page->List()->topLevelItem(0)->text(0), QStringLiteral("(50)"));
    SelectRow(0);
    page->OnIdleRefresh();
    for (int id : {int{kCmdReply}, int{kCmdForward}, int{kCmdCut}, int{kCmdCopy}, int{kCmdPaste}})
        EXPECT_EQ(bar->ButtonState(id), 0) << id;
    // Delete is the one command of those checked that stays on for a selected broadcast message.
    EXPECT_EQ(bar->ButtonState(kCmdDelete), 1);
    // A message folder shows its count here, such as "1 message(s)"; the broadcast folder shows
    // this fixed text.
    EXPECT_EQ(host->status, QStringLiteral("Ready"));
}

// Carries one cut message past two folders that refuse it to one that takes it. A refused paste
// must keep both the record and the clipboard entry, or the later paste would have nothing to
// move.
TEST_F(MessageWidgets, CutAndPasteMoveOnlyWhatTheTargetAccepts) {
    SMSMessage* received = Add(f[kPcInbox], QStringLiteral("received"), 2);
    Show(kPcInbox);
    EXPECT_EQ(host->status, QStringLiteral("1 message(s)"));
    SelectRow(0);
    page->RunCommand(kCmdCut);
    Show(kSentFolder);
    EXPECT_FALSE(page->List()->CanPaste()) << "Sent Message takes sent messages only";
    // The command is run although pasting is not possible, to show that it does nothing: the
    // message is still in the PC inbox afterwards.
    page->RunCommand(kCmdPaste);
    EXPECT_TRUE(f[kPcInbox]->ItemType(received));
    Show(kHandsetInbox);
    EXPECT_FALSE(page->List()->CanPaste()) << "the modem's message service is not ready";
    Show(kPersonalFolder);
    ASSERT_TRUE(page->List()->CanPaste());
    page->RunCommand(kCmdPaste);
    EXPECT_TRUE(f[kPersonalFolder]->ItemType(received));
    ASSERT_EQ(page->List()->topLevelItemCount(), 1);
    // The pointer is the same as before the cut, so a move refiles the record itself and makes no
    // copy.
    EXPECT_EQ(page->List()->RecordOfRow(0), received);

    // Copy makes a new "PC" record; the original stays.
    SelectRow(0);
    page->RunCommand(kCmdCopy);
    Show(kDraftFolder);
    page->RunCommand(kCmdPaste);
    // One message in each folder shows the difference from the cut above: the paste added a record
    // and left the source alone.
    EXPECT_EQ(f[kDraftFolder]->GetItemCount(), 1);
    EXPECT_EQ(f[kPersonalFolder]->GetItemCount(), 1);

    // The Delete key moves the selection into the "Trash Can" after asking.
    SelectRow(0);
    // No answer is scripted, so the question gets Yes. The message turns up in the can, so outside
    // the can this deletion is a move.
    QTest::keyClick(page->List(), Qt::Key_Delete);
    EXPECT_EQ(answers.asked.back(), QStringLiteral("Do you want to delete the message(s)?"));
    EXPECT_EQ(f[kDraftFolder]->GetItemCount(), 0);
    EXPECT_EQ(f[kTrashFolder]->GetItemCount(), 1);
}

TEST_F(MessageWidgets, ListSortsByStorageAndShowsRowImages) {
    Add(f[kPersonalFolder], QStringLiteral("b"), 2, QStringLiteral("SM"));
    Add(f[kPersonalFolder], QStringLiteral("a"), 2, QStringLiteral("PC"));
    Add(f[kPersonalFolder], QStringLiteral("c"), 1, QStringLiteral("ME"));
    Show(kPersonalFolder);
    SmsMessageList* list = page->List();
    list->SortByColumn(0, true);
    QStringList memories;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        memories << list->topLevelItem(i)->text(0);
    EXPECT_EQ(memories, (QStringList{QStringLiteral("ME"), QStringLiteral("PC"), QStringLiteral("SIM")}))
        << "sorted by the storage name, not by its text";
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_FALSE(list->topLevelItem(i)->icon(0).isNull()) << i;
    // Column 4 is the message text, and false asks for descending order, hence c, b, a.
    list->SortByColumn(4, false);
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(4);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    // Going away and back makes the rows anew. The first text is still "c", so the sort belongs to
    // the list and not to the rows.
    Show(kPcInbox);
    Show(kPersonalFolder);
    EXPECT_EQ(list->topLevelItem(0)->text(4), QStringLiteral("c")) << "a folder shown again keeps the sort";
    // The stored number list is separated by commas; the column shows it with a semicolon and a
    // space.
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("+4915550100; +4915550101"));
}

// Sorts the From/To column again after each change to a name or number. An order kept from an
// earlier sort would fail one of the steps, since each change moves a message.
TEST_F(MessageWidgets, FromToSortFollowsThePhonebookAndTheNumbers) {
    const auto contact = [this](const char* name, const char* number) {
        auto* c = new PhoneBookItem;
        c->SetNameNumber(QString::fromLatin1(name), QString::fromLatin1(number), 1);
        doc->PbStore().AddItem(c);
        return c;
    };
    PhoneBookItem* carl = contact("Carl", "+4915550101");
    contact("Anna", "+4915550102");
    SMSMessage* messages[3] = {};
    const char* const numbers[] = {"+4915550101", "+4915550102", "+4915550103"};
    const char* const texts[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        messages[i] = Add(f[kPersonalFolder], QString::fromLatin1(texts[i]), 2);
        // Replaces the two recipients that Add sets by one number, so each row has a single sort
        // key.
        messages[i]->SetNumber(QString::fromLatin1(numbers[i]));
    }
    Show(kPersonalFolder);
    SmsMessageList* list = page->List();
    const auto sortedTexts = [list] {
        list->SortByColumn(2, true);
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(4);
        return out;
    };
    // A number without a contact sorts as the number, before the names.
    EXPECT_EQ(sortedTexts(), (QStringList{"three", "two", "one"}));
    // The sort takes each change as it comes: a contact renamed, a
    // message's number changed, a contact added.
    carl->SetNameNumber(QStringLiteral("Aaron"), QStringLiteral("+4915550101"), 1);
    // Carl, now Aaron, comes before Anna, so "one" overtakes "two". The number ending in 0103 has
    // no contact yet and stays in front of both names.
    EXPECT_EQ(sortedTexts(), (QStringList{"three", "one", "two"}));
    messages[1]->SetNumber(QStringLiteral("+4915550002"));
    // The new number has no contact, so "two" no longer sorts as Anna. Both bare numbers lead,
    // 0002 before 0103, and Aaron follows.
    EXPECT_EQ(sortedTexts(), (QStringList{"two", "three", "one"}));
    contact("Zoe", "+4915550103");
    // With Zoe added, "three" leaves the numbers and goes behind Aaron, which leaves the number
    // ending in 0002 in front.
    EXPECT_EQ(sortedTexts(), (QStringList{"two", "one", "three"}));
    list->SortByColumn(2, false);
    EXPECT_EQ(list->topLevelItem(0)->text(4), QStringLiteral("three"));
}

// Shows that previewing an unread message changes three things together: the record's status, the
// stored read mark and the unread counter.
TEST_F(MessageWidgets, PreviewReadsTheUnreadMessageAndTheCounterStopsAtZero) {
    SMSMessage* unread = Add(f[kHandsetInbox], QStringLiteral("new one"), 1, QStringLiteral("SM"));
    unread->fields().storageIndexes = {4};
    // The mark is kept under the storage and the index in it, here SM and 4. It starts at 0 and
    // must be 1 once the message has been previewed.
    doc->IntTable().pairs[ReadMarkKey(QStringLiteral("SM"), 4)] = 0;
    Show(kHandsetInbox);
    EXPECT_EQ(unread->GetStatus(), 2);
    EXPECT_EQ(doc->IntTable().pairs[ReadMarkKey(QStringLiteral("SM"), 4)], 1);
    // Add files the message without raising the counter, so it is 0 when the message is read.
    // Counting down must stop there and not reach -1.
    EXPECT_EQ(page->UnreadCount(), 0) << "never below 0";
    EXPECT_EQ(page->Header()->caption1, QStringLiteral("From"));
    Add(f[kDraftFolder], QStringLiteral("draft"), 4);
    Show(kDraftFolder);
    // The caption follows the kind of message shown: From for a received one, To for a draft.
    EXPECT_EQ(page->Header()->caption1, QStringLiteral("To"));
}

// Busy sections are counted. Two begins and one end leave the count at 1, so the page stays
// disabled until the second end.
TEST_F(MessageWidgets, NestedBusySectionsKeepThePageDisabledUntilBothEnd) {
    // Throws away what the setup sent to the history page, so that the lists compared below hold
    // only the messages of this test.
    History();
    page->BeginBusy();
    page->BeginBusy();
    page->EndBusy();
    EXPECT_FALSE(page->Tree()->isEnabled());
    EXPECT_FALSE(page->List()->isEnabled());
    EXPECT_EQ(page->Bar()->ButtonState(kCmdNewMessage), 0);
    const Seen busy{WM_PAGE_IDLE_STATE, 0, 0}, idle{WM_PAGE_IDLE_STATE, 0, 1};
    // Each begin reports busy, the inner one too, but the inner end reports nothing. The idle
    // message comes once, when the count goes from 1 to 0.
    EXPECT_EQ(History(), (std::vector<Seen>{busy, busy}));
    page->EndBusy();
    EXPECT_TRUE(page->Tree()->isEnabled());
    EXPECT_TRUE(page->List()->isEnabled());
    EXPECT_EQ(page->Bar()->ButtonState(kCmdNewMessage), 1);
    EXPECT_EQ(History(), (std::vector<Seen>{idle}));
    page->EndBusy();  // one end too many stays at 0
    EXPECT_EQ(page->BusyCount(), 0);
    EXPECT_TRUE(page->List()->isEnabled());
    History();
    // The list's own sections arrive as private messages.
    twl::SendMessage(page->MessageWindow(), WM_LIST_BUSY_BEGIN, 0, 0);
    EXPECT_EQ(page->BusyCount(), 1);
    twl::SendMessage(page->MessageWindow(), WM_LIST_BUSY_END, 0, 0);
    EXPECT_EQ(page->BusyCount(), 0);
}

// The message has two recipients, and a single dial with the first of them is expected. The part
// after the bar is the name argument as the page passed it.
TEST_F(MessageWidgets, CallDialsTheFirstNumberThroughThePhonePanel) {
    Add(f[kPcInbox], QStringLiteral("call me"), 2);
    Show(kPcInbox);
    SelectRow(0);
    page->RunCommand(kCmdCall);
    EXPECT_EQ(host->panel.dials, std::vector<QString>{QStringLiteral("+4915550100|#TO*FIND#")});
}

// Uses a changed number to tell a refresh from none: the new number can appear in the row only
// once the names are read again. The first notice, with 1, marks a change as pending; the second,
// with 0, lets the refresh run.
TEST_F(MessageWidgets, EditedContactsRefreshTheNamesOnceThePageIsFree) {
    SMSMessage* m = Add(f[kPcInbox], QStringLiteral("hi"), 2);
    Add(f[kPcInbox], QStringLiteral("there"), 2);
    Show(kPcInbox);
    // The list is shown again (its rows made anew) only for a refresh.
    SelectRow(1);
    // A mark on the row as it stands: a row made anew lacks it.
    constexpr int kMark = Qt::UserRole + 77;
    // Stored under a role of the test's own, away from the roles used for display, so setting it
    // does not alter what the row shows.
    page->List()->topLevelItem(1)->setData(0, kMark, 1);
    // Fetches the row at each call, because a refresh replaces the items and a kept item pointer
    // would then be invalid.
    const auto marked = [&] { return page->List()->topLevelItem(1)->data(0, kMark).isValid(); };
    // The phonebook says contacts changed; the names are refreshed on the next idle notice.
    ASSERT_TRUE(twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 1));
    loop.RunPending();
    m->SetNumber(QStringLiteral("+4915550999"));
    EXPECT_TRUE(marked()) << "not refreshed while the change is pending";
    ASSERT_TRUE(twl::PostToPage(twl::kDlgMessagePage, WM_CONTACTS_EDITED, 0, 0));
    loop.RunPending();
    EXPECT_FALSE(marked()) << "refreshed";
    EXPECT_EQ(page->List()->CurrentRow(), 1) << "the row the user chose stays chosen";
    // The row is looked up by its record, since its position after the refresh is not what is
    // being tested.
    EXPECT_EQ(page->List()->topLevelItem(page->List()->RowOf(m))->text(2), QStringLiteral("+4915550999"));
}

TEST_F(MessageWidgets, StorageFullIsShownOncePerTransitionToFull) {
    // The first 3 is a change to full and is reported; the second 3 changes nothing. The 0 ends
    // the full state, so the next 3 is reported again, and the final 1 is not full. That makes two
    // boxes.
    for (const char* value : {"3", "3", "0", "3", "1"}) {
        auto* report = new CUrcMsgStatus;
        report->m_value.indicator = 2;
        report->m_value.value = QString::fromLatin1(value);
        twl::SendMessage(page->MessageWindow(), WM_AGENT_URC, URC_CIEV, reinterpret_cast<twl::LPARAM>(report));
    }
    EXPECT_EQ(answers.asked, (std::vector<QString>{QStringLiteral("The SMS Storage is full."),
                                                   QStringLiteral("The SMS Storage is full.")}));
}

// The fields are separate widgets laid over the bar, so their positions have to equal the areas
// the bar works out. They are found by object name, and all three are checked before any is used.
TEST_F(MessageWidgets, HeaderBarFramesThePreviewFields) {
    SmsHeaderBar* bar = page->Header();
    EXPECT_EQ(bar->caption3, QStringLiteral("Message :"));
    auto* peer = page->findChild<QWidget*>(QStringLiteral("ctl_1078"));
    auto* time = page->findChild<QWidget*>(QStringLiteral("ctl_1079"));
    auto* body = page->findChild<QWidget*>(QStringLiteral("ctl_1077"));
    ASSERT_TRUE(peer && time && body);
    EXPECT_EQ(peer->geometry(), bar->GetValueArea(1));
    EXPECT_EQ(time->geometry(), bar->GetValueArea(2));
    EXPECT_EQ(body->geometry(), bar->GetBodyArea());
    EXPECT_GT(body->height(), 40) << "room for a few lines of the message";
}

// Keeps two things apart: hiding a popup along with its page, which leaves its busy section open,
// and closing it, which ends the section. Only a popup hidden with the page comes back with it.
TEST_F(MessageWidgets, PopupsHideAndComeBackWithThePage) {
    page->show();
    ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+4915550100")));
    ASSERT_NE(page->Editor(), nullptr);
    EXPECT_TRUE(page->Editor()->isVisible());
    EXPECT_FALSE(page->List()->isEnabled()) << "the open editor is a busy section";
    page->hide();
    EXPECT_FALSE(page->Editor()->isVisible());
    page->show();
    EXPECT_TRUE(page->Editor()->isVisible());
    EXPECT_EQ(page->BusyCount(), 1) << "hiding it with the page did not end its section";
    // Escape really closes the editor, so the count drops from 1 to 0 and the list is enabled
    // again.
    QTest::keyClick(page->Editor(), Qt::Key_Escape);
    EXPECT_EQ(page->BusyCount(), 0);
    EXPECT_TRUE(page->List()->isEnabled());
    page->hide();
    page->show();
    EXPECT_FALSE(page->Editor()->isVisible()) << "a popup closed before stays closed";
}

// Asks for a new message four times. The answer decides whether typed text survives: Cancel keeps
// the editor as it is and returns false, No drops the text and fills in the new recipient.
TEST_F(MessageWidgets, SendMessageToAsksBeforeReplacingTypedText) {
    ASSERT_TRUE(page->SendMessageTo(QStringLiteral("+111")));
    // Kept through the whole test, which holds because the later calls refill this same editor and
    // do not make another.
    MessageEditorDlg* editor = page->Editor();
    editor->Body()->setPlainText(QStringLiteral("typed with care"));
    ASSERT_TRUE(editor->Modified());
    answers.script = {twl::kIdCancel};
    EXPECT_FALSE(page->SendMessageTo(QStringLiteral("+222")));
    ASSERT_FALSE(answers.asked.empty());
    EXPECT_EQ(answers.asked.back(), QStringLiteral("Do you want to save the message?"));
    EXPECT_EQ(editor->Body()->toPlainText(), QStringLiteral("typed with care"));
    EXPECT_EQ(editor->Recipients()->text(), QStringLiteral("+111"));
    // From another page (the message page hidden): asked again; No lets it go.
    page->hide();
    answers.script = {twl::kIdNo};
    answers.asked.clear();
    EXPECT_TRUE(page->SendMessageTo(QStringLiteral("+333")));
    EXPECT_EQ(answers.asked, std::vector<QString>{QStringLiteral("Do you want to save the message?")});
    EXPECT_EQ(editor->Recipients()->text(), QStringLiteral("+333"));
    EXPECT_EQ(editor->Body()->toPlainText(), QString());
    // An editor without changes is replaced without a question.
    answers.asked.clear();
    // The previous call left an empty body and a recipient the page had filled in. That does not
    // count as a change, so nothing is asked.
    EXPECT_TRUE(page->SendMessageTo(QStringLiteral("+444")));
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(editor->Recipients()->text(), QStringLiteral("+444"));
}

// The reader must hold on to its own message and not ask the list for the current one. The test
// moves the selection while the reader is open and then replies from it.
TEST_F(MessageWidgets, ReaderActsOnTheMessageItShowsAndIsABusySection) {
    SMSMessage* a = Add(f[kHandsetInbox], QStringLiteral("from A"), 2, QStringLiteral("SM"));
    a->SetNumber(QStringLiteral("+15550001"));
    SMSMessage* b = Add(f[kHandsetInbox], QStringLiteral("from B"), 2, QStringLiteral("SM"));
    b->SetNumber(QStringLiteral("+15550002"));
    Show(kHandsetInbox);
    SelectRow(0);
    SMSMessage* shown = page->List()->CurrentMessage();
    ASSERT_TRUE(shown == a || shown == b);
    // Which message is in row 0 depends on the list's order, so the test takes what is there and
    // calls the remaining one other.
    SMSMessage* other = shown == a ? b : a;
    page->OpenCurrent();
    ASSERT_NE(page->Reader(), nullptr);
    EXPECT_TRUE(page->Reader()->isVisible());
    EXPECT_EQ(page->BusyCount(), 1) << "the open reader is a busy section";
    EXPECT_FALSE(page->List()->isEnabled());
    // Another row gets selected meanwhile (a new message reselects the list).
    SelectRow(1);
    // Makes sure the selection has really moved; otherwise the reply below could not tell the
    // shown message from the current one.
    ASSERT_EQ(page->List()->CurrentMessage(), other);
    // Hiding the page hides the reader; it comes back with the page.
    page->hide();
    EXPECT_FALSE(page->Reader()->isVisible());
    page->show();
    EXPECT_TRUE(page->Reader()->isVisible());
    EXPECT_EQ(page->BusyCount(), 1);
    page->Reader()->OnCommand(kCmdReply);
    ASSERT_NE(page->Editor(), nullptr);
    EXPECT_EQ(page->Editor()->Recipients()->text(), shown->GetNumber());
    EXPECT_FALSE(page->Reader()->isVisible());
    // The count is 1 before and after the reply, since the reader's section ends and the editor's
    // begins. A section that was not ended would leave 2.
    EXPECT_EQ(page->BusyCount(), 1) << "the reader's section ended, the editor's began";
    QTest::keyClick(page->Editor(), Qt::Key_Escape);
    EXPECT_EQ(page->BusyCount(), 0);
}

TEST_F(MessageWidgets, AFailedWriteToTheSimKeepsTheMessageInDraft) {
    // No modem: the write to the SIM fails.
    const int drafts = f[kDraftFolder]->GetItemCount();
    // Ownership goes to the page with the move below, so from then on the message is reached
    // through the folder that holds it.
    auto message = std::make_unique<SMSMessage>();
    message->SetNumber(QStringLiteral("+4915550100"));
    message->SetTextW(QStringLiteral("not to be lost"), 0);
    message->SetStorage(QStringLiteral("SM"));
    page->SaveNewFromEditor(std::move(message), f[kHandsetOutbox]);
    EXPECT_EQ(f[kHandsetOutbox]->GetItemCount(), 0);
    ASSERT_EQ(f[kDraftFolder]->GetItemCount(), drafts + 1);
    SMSMessage* kept = nullptr;
    // Leaves kept at the last message visited. The count checked above is at least 1, so it cannot
    // be null here.
    f[kDraftFolder]->ForEachItemLocked<SMSMessage>([&kept](SMSMessage* m) { kept = m; });
    QString text;
    kept->GetTextW(text);
    EXPECT_EQ(text, QStringLiteral("not to be lost"));
    // The message was meant for the SIM, but the kept copy lies in a PC folder, so its storage
    // must be changed to match.
    EXPECT_EQ(kept->GetStorage(), QStringLiteral("PC"));
    ASSERT_FALSE(answers.asked.empty());
    EXPECT_TRUE(answers.asked.back().startsWith(QStringLiteral("Failed to write message(s)!")));
    EXPECT_TRUE(answers.asked.back().contains(QStringLiteral("Draft")));
    EXPECT_EQ(page->BusyCount(), 0);
}

// With no modem every send fails at once, which lets the test look at what is left behind: a
// re-send must not multiply the message, and a sent draft must hold the edited text even though
// the send failed.
TEST_F(MessageWidgets, ResendingFromTheOutboxKeepsOneCopyAndEditedDraftsKeepTheirEdits) {
    SMSMessage* unsent = Add(f[kPcOutbox], QStringLiteral("again"), 4);
    Show(kPcOutbox);
    // Three rounds, because an extra copy per failed send would add up: the outbox would hold 2, 3
    // and then 4 messages instead of 1.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SelectRow(0);
        page->RunCommand(kCmdSend);
        ASSERT_NE(page->Sending(), nullptr);
        ASSERT_TRUE(page->Sending()->Chain().Finished()) << "no modem: the send fails at once";
        // The editor's Send while the sending dialog is up is refused aloud.
        page->NewMessage();
        ASSERT_NE(page->Editor(), nullptr);
        page->Editor()->Recipients()->setText(QStringLiteral("123"));
        page->Editor()->Body()->setPlainText(QStringLiteral("wait"));
        // The steps before this may have asked something, and the comparison below is with the
        // whole list.
        answers.asked.clear();
        page->Editor()->Send();
        EXPECT_EQ(answers.asked, std::vector<QString>{QStringLiteral("Can't send message now!")});
        EXPECT_TRUE(page->Editor()->isVisible()) << "the text stays in the editor";
        // Escape asks as the close button does; No lets the typed text go.
        answers.script = {twl::kIdNo};
        // Calls the function through the base class, where it is public. It is virtual, so the
        // editor's own handling runs, including its question.
        static_cast<QDialog*>(page->Editor())->reject();
        EXPECT_EQ(answers.asked.back(), QStringLiteral("Do you want to save the message?"));
        // Either outcome counts as closed, so the pointer is tested before it is used.
        EXPECT_FALSE(page->Editor() && page->Editor()->isVisible());
        static_cast<QDialog*>(page->Sending())->reject();
        // Closing the dialog must clear the page's pointer; the next round can then start a new
        // send.
        EXPECT_EQ(page->Sending(), nullptr);
        EXPECT_EQ(f[kPcOutbox]->GetItemCount(), 1) << "a failed re-send adds no copy";
    }
    EXPECT_EQ(f[kPcOutbox]->GetItemCount(), 1);
    // A count of 1 would also fit a copy that replaced the original, so the record itself is
    // looked up.
    EXPECT_NE(f[kPcOutbox]->ItemType(unsent), nullptr) << "the message sent again is the one kept";

    // An edited draft that is sent keeps the edits.
    SMSMessage* draft = Add(f[kDraftFolder], QStringLiteral("old text"), 4);
    // The record is passed along with its text, so the editor knows which message the edits belong
    // to.
    page->OpenEditor(draft->GetNumber(), QStringLiteral("old text"), draft);
    page->Editor()->Body()->setPlainText(QStringLiteral("new text"));
    // The edits must be in the record by the time Send returns, since the text is read right after
    // it and without turning the loop.
    page->Editor()->Send();
    QString text;
    draft->GetTextW(text);
    EXPECT_EQ(text, QStringLiteral("new text"));
    ASSERT_NE(page->Sending(), nullptr);
    // Closes the failed send, so that no dialog is left open when the page is destroyed.
    static_cast<QDialog*>(page->Sending())->reject();
}

TEST(MessagePopups, ShareTheMessageCaptionApartFromThePhonebooks) {
    twl::CSmsDialog sms;
    twl::CPbDialog pb;
    // inherits compares class names from Qt's meta-object data, so the string must be the full
    // name with its namespace. The check fails if the class has no meta-object of its own.
    EXPECT_TRUE(sms.inherits("twl::CSmsDialog"));
    EXPECT_FALSE(pb.inherits("twl::CSmsDialog"));
    EXPECT_FALSE(sms.TitleBitmap().isNull());
    EXPECT_NE(sms.TitleBitmap(), pb.TitleBitmap());
}

}  // namespace

// Rows are found by their record after sorts, removals and additions, the
// current row is the first selected one, and names follow the phonebook.
TEST_F(MessageWidgets, ListFindsRowsOfRecordsThroughSortsAndRemovals) {
    // Keeps the order of creation, so added[0] is "b", added[1] is "e" and added[3] is "d" however
    // the list sorts them.
    std::vector<SMSMessage*> added;
    for (const char* text : {"b", "e", "a", "d", "c"})
        added.push_back(Add(f[kPersonalFolder], QString::fromLatin1(text), 2));
    Show(kPersonalFolder);
    SmsMessageList* list = page->List();
    // Goes from each row to its record and back. A lookup that was not updated after rows moved
    // would give a different row number.
    auto checkRows = [&](const char* when) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            EXPECT_EQ(list->RowOf(list->RecordOfRow(i)), i) << when;
    };
    // Descending by text gives e, d, c, b, a.
    list->SortByColumn(4, false);
    checkRows("sorted");
    EXPECT_EQ(list->RowOf(added[1]), 0) << "\"e\" first";

    list->clearSelection();
    list->topLevelItem(3)->setSelected(true);
    // Selected after row 3 on purpose: the current row is the topmost selected one, not the
    // latest. Rows 1 and 3 hold "d" and "b", hence added[3] before added[0].
    list->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(list->CurrentRow(), 1);
    EXPECT_EQ(list->SelectedMessages(), (std::vector<SMSMessage*>{added[3], added[0]})) << "in row order";

    // Takes away the row and leaves the record in the folder, which is why the same pointer can be
    // listed again below.
    list->RemoveRowOf(f[kPersonalFolder], added[3]);
    EXPECT_EQ(list->RowOf(added[3]), -1);
    EXPECT_EQ(list->topLevelItemCount(), 4);
    checkRows("a row removed");
    list->AddRowOf(f[kPersonalFolder], added[3]);
    // After the removal four rows are left, numbered 0 to 3, so the row comes back as 4. It is not
    // sorted in, although "d" belongs in row 1.
    EXPECT_EQ(list->RowOf(added[3]), 4) << "added at the end";
    list->AddRowOf(f[kPersonalFolder], added[3]);
    EXPECT_EQ(list->topLevelItemCount(), 5) << "a listed record is not listed twice";
    list->clearSelection();
    EXPECT_EQ(list->CurrentRow(), -1);

    auto* contact = new PhoneBookItem;
    contact->SetNameNumber(QStringLiteral("Erika"), QStringLiteral("+4915550101"), 0);
    doc->PbStore().AddItem(contact);
    Show(kPcInbox);
    Show(kPersonalFolder);
    // Showing the folder again has applied the sort, so row 0 is "e". The first of its two numbers
    // has no contact and stays a number.
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("+4915550100; Erika"));
    contact->SetNameNumber(QStringLiteral("Erika M."), QStringLiteral("+4915550101"), 0);
    list->UpdateRow(added[0]);
    EXPECT_EQ(list->topLevelItem(list->RowOf(added[0]))->text(2), QStringLiteral("+4915550100; Erika M."));
}

// Every column of every row as the list shows it, for messages that differ
// in each thing a column shows: storage, network, numbers with and without
// a contact, times, texts with line breaks. The rows keep no texts of
// their own: each is read from the record when shown, and the same texts
// come back through a sort, a read mark and a contact's new name.
TEST_F(MessageWidgets, ListShowsEveryColumnOfVariedMessages) {
    auto* contact = new PhoneBookItem;
    contact->SetNameNumber(QStringLiteral("Erika"), QStringLiteral("+4915550101"), 0);
    doc->PbStore().AddItem(contact);
    // struct tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    // The fields not set here stay 0.
    const auto at = [](int year, int month, int day, int hour, int minute, int second) {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return t;
    };
    // One message per entry, with the five texts its row must show. The values differ so that each
    // column has its special cases: the access technology 7 gives 4G and -1 gives N/A, and the
    // line breaks in "two\r\nlines\nhere" become single spaces, with \r\n counted as one break.
    const struct Row {
        const char* storage;
        int rat;
        const char* number;
        const char* text;
        int status;
        struct tm time;
        QStringList shown;  // Memory, NET, From/To, Time, Message
    } rows[] = {
        {"SM", 7, "+4915550101", "hello", 2, at(2026, 3, 4, 5, 6, 7),
         {"SIM", "4G", "Erika", "2026/03/04 05:06:07", "hello"}},
        {"ME", 2, "+4915550102,+4915550101", "two\r\nlines\nhere", 1, at(2025, 12, 31, 23, 59, 58),
         {"ME", "3G", "+4915550102; Erika", "2025/12/31 23:59:58", "two lines here"}},
        {"PC", 0, "12345", "", 3, at(2024, 1, 1, 0, 0, 1), {"PC", "2G", "12345", "2024/01/01 00:00:01", ""}},
        {"PC", -1, "", "no number", 2, at(2026, 7, 8, 9, 10, 11),
         {"PC", "N/A", "", "2026/07/08 09:10:11", "no number"}},
    };
    // Parallel to rows: added[i] was made from rows[i], and the sort orders below are lists of
    // this index.
    std::vector<SMSMessage*> added;
    for (const Row& r : rows) {
        SMSMessage* m = Add(f[kPersonalFolder], QString::fromUtf8(r.text), r.status, QString::fromLatin1(r.storage));
        m->SetNumber(QString::fromLatin1(r.number));
        m->SetAccessTechnology(r.rat);
        m->SetTime(r.time);
        added.push_back(m);
    }
    Show(kPersonalFolder);
    SmsMessageList* list = page->List();
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(std::size(rows)));
    // Finds each row through its record, so the same check holds in any sort order and is repeated
    // after every change.
    const auto shown = [&](const char* when) {
        for (size_t i = 0; i < std::size(rows); ++i) {
            const int row = list->RowOf(added[i]);
            ASSERT_GE(row, 0) << when;
            QStringList texts;
            for (int c = 0; c < list->columnCount(); ++c)
                texts << list->topLevelItem(row)->text(c);
            EXPECT_EQ(texts, rows[i].shown) << when << ", row of message " << i;
            EXPECT_EQ(list->topLevelItem(row)->data(4, Qt::DisplayRole).toString(), rows[i].shown[4]) << when;
            // The image follows the message's state.
            EXPECT_EQ(list->topLevelItem(row)->icon(0).cacheKey(), list->Images().Icon(RowImage(*added[i])).cacheKey())
                << when << ", row of message " << i;
        }
    };
    shown("shown");
    // Each column sorts in the order of its texts (the memory by its
    // storage name, the From/To by names and numbers).
    const struct {
        int column;
        bool ascending;
        // Indexes into rows from top to bottom. For column 4, descending, 1, 3, 0, 2 stands for
        // "two lines here", "no number", "hello" and the empty text.
        std::vector<int> order;
    } sorts[] = {{0, true, {1, 2, 3, 0}}, {1, true, {2, 1, 0, 3}}, {2, true, {3, 1, 2, 0}},
                 {3, true, {2, 1, 0, 3}}, {4, false, {1, 3, 0, 2}}};
    for (const auto& s : sorts) {
        list->SortByColumn(s.column, s.ascending);
        std::vector<int> order;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            order.push_back(static_cast<int>(
                std::find(added.begin(), added.end(), list->RecordOfRow(row)) - added.begin()));
        EXPECT_EQ(order, s.order) << "sorted by column " << s.column;
        shown("sorted");
    }
    // The unread message read: its image changes, its texts stay.
    ASSERT_EQ(added[1]->GetStatus(), 1);
    // The cache key identifies an icon's contents, so comparing keys tells whether the image
    // changed without comparing pixels.
    const qint64 unreadImage = list->topLevelItem(list->RowOf(added[1]))->icon(0).cacheKey();
    SelectRow(list->RowOf(added[1]));
    // Selecting the row was enough to read the message; no command was run.
    EXPECT_EQ(added[1]->GetStatus(), 2);
    EXPECT_NE(list->topLevelItem(list->RowOf(added[1]))->icon(0).cacheKey(), unreadImage);
    shown("read");
    // A text set on a row is what it shows.
    list->topLevelItem(0)->setText(1, QStringLiteral("set"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("set"));
    // Setting column 1 must leave the other columns reading from the record, so the memory text is
    // compared with the record's own storage.
    EXPECT_EQ(list->topLevelItem(0)->text(0), MemoryText(static_cast<SMSMessage*>(list->RecordOfRow(0))->GetStorage()));
}

// A row whose record went while it was listed, without the list being
// told, never reads the record again: painting, texts, the selection, a
// sort and the commands that act on the selection pass it by, and the row
// goes. A record moved elsewhere in the store is still shown.
TEST_F(MessageWidgets, ARowWhoseRecordWentBehindTheListNeverReadsIt) {
    // Each case takes the middle one of three selected messages away behind the list's back. The
    // test then goes through the places where the list could touch it, and at last compares the
    // rows that are left.
    const struct {
        const char* what;
        std::function<void(FolderStore& shown, FolderStore& other, SMSMessage* m)> act;
        QStringList left;  // the rows' messages once the list has seen it, sorted
    } cases[] = {
        {"deleted", [](FolderStore& shown, FolderStore&, SMSMessage* m) { shown.DeleteItem(m); }, {"a", "c"}},
        {"taken out and freed",
         [](FolderStore& shown, FolderStore&, SMSMessage* m) {
             shown.RemoveItem(m);
             // RemoveItem hands the record back to the caller, so the test has to free it.
             // DeleteItem in the case above does both.
             delete m;
         },
         {"a", "c"}},
        {"folder emptied", [](FolderStore& shown, FolderStore&, SMSMessage*) { shown.ClearItems(); }, {}},
        {"deleted and another filed",
         [](FolderStore& shown, FolderStore&, SMSMessage* m) {
             shown.DeleteItem(m);
             // Made right after the deletion, so it may get the address just freed. A row that
             // compares addresses alone would take it for the old record; "d" must not show up.
             auto* other = new SMSMessage;
             other->SetTextW(QStringLiteral("d"), 0);
             shown.AddItem(other);
         },
         {"a", "c"}},
        {"moved to another folder",
         [](FolderStore& shown, FolderStore& other, SMSMessage* m) { shown.MoveItem(m, other); }, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f[kPersonalFolder]->ClearItems();
        f[kPcInbox]->ClearItems();
        std::vector<SMSMessage*> added;
        for (const char* text : {"a", "b", "c"})
            added.push_back(Add(f[kPcInbox], QString::fromLatin1(text), 1));
        Show(kPcInbox);
        SmsMessageList* list = page->List();
        list->SortByColumn(4, true);
        // Puts the record about to go into the selection too, so the functions that work on the
        // selection have to leave it out.
        list->SelectAll();
        c.act(*f[kPcInbox], *f[kPersonalFolder], added[1]);

        (void)list->grab();
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            for (int column = 0; column < list->columnCount(); ++column)
                (void)list->topLevelItem(row)->text(column);
        // Compares pointers without following them, as added still holds the address of the freed
        // record.
        for (SMSMessage* m : list->SelectedMessages())
            EXPECT_TRUE(std::find(added.begin(), added.end(), m) != added.end());
        (void)list->AnySelectedNotReceived();
        (void)list->CurrentMessage();
        // Sorting has to compare rows while one of them has no record. The second sort brings back
        // the order by text that the expected lists use.
        list->SortByColumn(2, true);
        list->SortByColumn(4, true);
        page->OnIdleRefresh();

        // Delivers the calls queued for the list, without which the dead row need not have gone
        // yet. The rows are counted only after this.
        QCoreApplication::sendPostedEvents(list, QEvent::MetaCall);
        (void)list->grab();
        QStringList left;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            left << list->topLevelItem(row)->text(4);
            EXPECT_NE(list->RecordOfRow(row), nullptr);
        }
        // For the moved record "b" is still expected: it exists, and the list was not told to drop
        // it.
        EXPECT_EQ(left, c.left);
    }
}

// The page's own ways of taking records away remove their rows first; a
// paint after each reads only records that are there.
TEST_F(MessageWidgets, RowsGoBeforeTheirRecordsOnEveryWayOut) {
    // Each case starts with three messages in its folder and runs one of the page's own commands.
    // Questions are not scripted, so each gets Yes.
    const struct {
        const char* what;
        int folder;
        std::function<void()> act;
        int rowsLeft;
    } cases[] = {
        {"deleted into the Trash Can", kPcInbox,
         [this] {
             SelectRow(1);
             QTest::keyClick(page->List(), Qt::Key_Delete);
         },
         2},
        {"deleted for good", kTrashFolder,
         [this] {
             SelectRow(1);
             QTest::keyClick(page->List(), Qt::Key_Delete);
         },
         2},
        {"every row deleted for good", kTrashFolder,
         [this] {
             page->List()->SelectAll();
             QTest::keyClick(page->List(), Qt::Key_Delete);
         },
         0},
        {"the Trash Can emptied", kTrashFolder,
         [this] { page->Tree()->RunCommand(kCmdDeleteFolder); }, 0},
        {"cut and pasted into another folder", kPcInbox,
         [this] {
             SelectRow(0);
             page->RunCommand(kCmdCut);
             // Pastes into a folder that is not shown, so the list still shows the source and must
             // lose the moved message's row there.
             page->List()->Paste(f[kPersonalFolder]);
         },
         2},
        {"the handset folders emptied for a download", kHandsetInbox,
         [this] {
             // Has to come before the folder is cleared: this is the notice on which the page
             // drops its rows while their records still exist.
             page->HandsetFoldersEmptying();
             f[kHandsetInbox]->Clear(true);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k : {int{kPcInbox}, int{kTrashFolder}, int{kHandsetInbox}, int{kPersonalFolder}})
            f[k]->ClearItems();
        // Messages in the handset inbox get the SIM as their storage, the others the PC, to match
        // where each folder keeps its messages.
        for (const char* text : {"a", "b", "c"})
            Add(f[c.folder], QString::fromLatin1(text), 2, c.folder == kHandsetInbox ? "SM" : "PC");
        Show(c.folder);
        (void)page->List()->grab();
        c.act();
        (void)page->List()->grab();
        QCoreApplication::sendPostedEvents(page->List(), QEvent::MetaCall);
        EXPECT_EQ(page->List()->topLevelItemCount(), c.rowsLeft);
        // The messages left all have a text, so an empty cell would mean a row that has lost its
        // record.
        for (int row = 0; row < page->List()->topLevelItemCount(); ++row)
            EXPECT_FALSE(page->List()->topLevelItem(row)->text(4).isEmpty()) << row;
    }
}
