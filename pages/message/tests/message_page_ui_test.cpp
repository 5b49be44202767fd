// The message page and its body control, offscreen.

#include "pages/message/sms_page.h"

#include "page_doc_fixture.h"

#include "app/core/tests/qstring_print.h"
#include "app/document.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/ems_lib.h"
#include "modem/link/tests/program_home.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/sms_tree.h"
#include "pages/message/save_to_dialog.h"
#include "save_to_prompter.h"
#include "reports_while_asked.h"
#include "app/core/private_messages.h"
#include "pages/message/message_reader.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"
#include "app/ui/ui_services.h"
#include "ems_test_util.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include <set>
#include <gtest/gtest.h>

namespace {

// The fixture for the page tests below. Its base supplies `doc`, the document whose message store
// the folders come from, and `loop`, which delivers posted window messages. A test usually puts
// messages into a folder, selects that folder so the page lists it, makes a row current, and then
// runs a command of the page.
class MessagePageTest : public msgtest::PageDocTest {
protected:
    // Builds a message as if it had been read from SIM location 3. It is allocated here and handed
    // to a folder with AddItem; the tests don't delete it themselves. The location is fixed, so
    // two messages built here share one read mark key. Status 1 is unread and 2 is read.
    SMSMessage* Received(const QString& number, const QString& text, int status) {
        auto* m = new SMSMessage;
        m->SetNumber(number);
        m->SetTextW(text, 0);
        m->SetStorage(QStringLiteral("SM"));
        m->SetStatus(status);
        m->fields().storageIndexes = {3};
        return m;
    }
};

TEST_F(MessagePageTest, ShowsTheFoldersAndPreviewMarksTheMessageRead) {
    msg::SmsPage page(*doc, nullptr);
    page.resize(760, 520);
    page.show();  // a message is read only when it is on the screen
    EXPECT_EQ(page.Tree()->topLevelItemCount(), 2) << "the message tree and the broadcast folder";
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    ASSERT_NE(f[msg::kHandsetInbox], nullptr);
    f[msg::kHandsetInbox]->AddItem(Received(QStringLiteral("+4915550100"), QStringLiteral("first"), 2));
    // The mark is set to 0 before the row is chosen, so the 1 found further down can come from
    // nowhere but the preview. Both messages sit at location 3 and so share this key.
    doc->IntTable().pairs[msg::ReadMarkKey(QStringLiteral("SM"), 3)] = 0;
    SMSMessage* unread = Received(QStringLiteral("+4915550101"), QStringLiteral("second one"), 1);
    f[msg::kHandsetInbox]->AddItem(unread);
    page.SelectFolder(f[msg::kHandsetInbox]);
    ASSERT_EQ(page.CurrentFolder(), f[msg::kHandsetInbox]);
    page.ShowFolder(f[msg::kHandsetInbox]);
    ASSERT_EQ(page.List()->topLevelItemCount(), 2);
    EXPECT_EQ(page.List()->topLevelItem(1)->text(0), QStringLiteral("SIM"));
    EXPECT_EQ(page.List()->topLevelItem(1)->text(4), QStringLiteral("second one"));
    // Making the row current is what starts the preview. Status, mark and body are checked right
    // after it without running the event loop, so the page must do this work inside the selection
    // change.
    page.List()->setCurrentItem(page.List()->topLevelItem(1));
    EXPECT_EQ(unread->GetStatus(), 2) << "previewing reads it";
    EXPECT_EQ(doc->IntTable().pairs[msg::ReadMarkKey(QStringLiteral("SM"), 3)], 1);
    auto* body = page.findChild<msg::EmsRichEdit*>(QStringLiteral("ctl_1077"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("second one"));
    EXPECT_EQ(page.findChild<QPlainTextEdit*>(QStringLiteral("ctl_1078"))->toPlainText(), QStringLiteral("+4915550101"));

    page.show();
    QApplication::processEvents();
    EXPECT_EQ(page.CurrentFolder(), f[msg::kHandsetInbox]) << "showing the page keeps the folder";
    // If the variable names a file, the rendered page is saved there for a person to look at.
    // Without it the picture is still rendered and must not be null.
    const char* shot = std::getenv("TWL_MESSAGE_SHOT");
    const QImage image = page.grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (shot)
        image.save(QString::fromLocal8Bit(shot));
}

// After each edit the text of the mirror object must match what the keys produced. The edits run
// on from one another in one control, so the cursor position left by one step matters to the next.
TEST(EmsRichEditUi, TypedAndPastedTextStaysEqualToTheObject) {
    EmsLibInit();  // a second call only answers that it is done
    msg::EmsRichEdit edit;
    edit.show();
    QTest::keyClicks(&edit, QStringLiteral("abc"));
    EXPECT_EQ(edit.Mirror().Text(), QStringLiteral("abc"));
    EXPECT_EQ(edit.GetCounters().used, 3);
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, QStringLiteral("d"));
    EXPECT_EQ(edit.Mirror().Text(), QStringLiteral("abc\nd"));
    // "abc" is 3, the line break 2 and "d" 1, which makes 6, although the mirror's text has five
    // characters.
    EXPECT_EQ(edit.GetCounters().used, 6) << "the line break counts two";
    // Backspace at the start of the second line joins the lines.
    QTest::keyClick(&edit, Qt::Key_Left);
    // The cursor stood behind "d", and Left moved it to the start of the second line. Backspace
    // therefore takes out the break and not a letter, and leaves the cursor between "c" and "d".
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.Mirror().Text(), QStringLiteral("abcd"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("abcd"));
    // This goes in through the widget's own insert call instead of a key, so the mirror has to
    // follow that path too. One such character is enough to switch the mirror to Ucs2.
    edit.insertPlainText(QStringLiteral("\u00e9"));
    EXPECT_TRUE(edit.Mirror().Ucs2());
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // The flag follows the present text: once the character is gone the mirror leaves Ucs2 again.
    // A flag that stayed set would keep the message in the larger coding.
    EXPECT_FALSE(edit.Mirror().Ucs2());
    // Select all and type over it.
    edit.selectAll();
    // One key both removes the selected text and inserts a new character, so the mirror must take
    // a removal and an insertion from a single edit.
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(edit.Mirror().Text(), QStringLiteral("x"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("x"));
}

}  // namespace

namespace {

// Follows one editor through a first save, a second save of the reopened draft, and a send. The
// `editor` pointer taken at the start is used throughout, so the page must keep reusing the same
// editor object.
TEST_F(MessagePageTest, EditorSavesToItsOwnMessageAndSendingFilesTheResult) {
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    SmsPageApi* api = &page;
    ASSERT_TRUE(api->SendMessageTo(QStringLiteral("+4915550100")));
    msg::MessageEditorDlg* editor = page.Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Recipients()->text(), QStringLiteral("+4915550100"));
    QTest::keyClicks(editor->Body(), QStringLiteral("draft one"));
    // "draft one" is nine characters with its space, hence the 9 in front of the slash.
    EXPECT_EQ(editor->CounterText(), QStringLiteral("9 / 151 (Total = 1 SMS)"));
    // A new message asks where it goes: the "Draft" folder on the PC.
    msgtest::SaveToPrompter picker(f[msg::kDraftFolder]);
    // The prompter above has to exist before this call, because Save asks for the folder while it
    // runs.
    editor->Save();
    ASSERT_EQ(f[msg::kDraftFolder]->GetItemCount(), 1);
    SMSMessage* draft = nullptr;
    f[msg::kDraftFolder]->ForEachItemLocked<SMSMessage>([&draft](SMSMessage* m) { draft = m; });

    // Reopen the draft; another message lands in front of it meanwhile.
    page.SelectFolder(f[msg::kDraftFolder]);
    // OpenCurrent takes no argument and opens the list's current row, so the row has to be made
    // current first.
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    page.OpenCurrent();
    ASSERT_EQ(editor->Original(), draft);
    auto* other = new SMSMessage;
    other->SetTextW(QStringLiteral("other"), 0);
    other->SetStatus(4);
    f[msg::kDraftFolder]->AddItem(other);
    // RemoveItem takes the draft out of the folder without destroying it, so the same pointer can
    // go back in. The order changes from draft, other to other, draft.
    f[msg::kDraftFolder]->RemoveItem(draft);
    f[msg::kDraftFolder]->AddItem(draft);
    // Refills the list, so row 0 now stands for the other message. A save that went by the row the
    // draft was opened from would overwrite the wrong message; it has to go by the record the
    // editor holds.
    page.ShowFolder(f[msg::kDraftFolder]);
    // The typed words must land behind the loaded text to give "draft one edited", wherever
    // opening the draft left the cursor.
    editor->Body()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->Body(), QStringLiteral(" edited"));
    editor->Save();
    QString text;
    draft->GetTextW(text);
    EXPECT_EQ(text, QStringLiteral("draft one edited"));
    other->GetTextW(text);
    EXPECT_EQ(text, QStringLiteral("other")) << "the message that took the row is untouched";

    // Without a modem every job fails; the message is filed in the PC outbox.
    page.OpenEditor(QStringLiteral("111;222"), QStringLiteral("hello"), nullptr);
    // The two numbers separated by a semicolon become two jobs. The chain is checked as finished
    // right after this call, so without a modem both jobs must have failed before Send returns.
    editor->Send();
    msg::SmsSendDlg* sending = page.Sending();
    ASSERT_NE(sending, nullptr);
    ASSERT_TRUE(sending->Chain().Finished());
    EXPECT_EQ(sending->Chain().JobCount(), 2);
    EXPECT_EQ(sending->Chain().RowState(1), msg::SendChain::kFailed);
    // Closing the result dialog is the step after which the page has let go of the dialog and the
    // message is looked for in the outbox.
    sending->findChild<QAbstractButton*>(QStringLiteral("ctl_2"))->click();  // "OK"
    EXPECT_EQ(page.Sending(), nullptr);
    // Two failed jobs leave one record, because the message is filed once and not once per
    // recipient.
    ASSERT_EQ(f[msg::kPcOutbox]->GetItemCount(), 1);
    f[msg::kPcOutbox]->ForEachItemLocked<SMSMessage>([](SMSMessage* m) { EXPECT_EQ(m->GetSendResult(), 1); });
}

}  // namespace

namespace {

// Answers every message box with the next scripted answer and keeps its text.
class ScriptedPrompter : public twl::Prompter {
public:
    // Keeps the question and returns `answer`, whatever the title and buttons are. The answer is
    // not used up: it holds until the test assigns another.
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        asked.push_back(text);
        return answer;
    }
    // Modal dialogs are answered with Cancel without being shown, so a test cannot hang waiting
    // for a user.
    int RunModal(QDialog&) override { return twl::kIdCancel; }
    int answer = twl::kIdYes;
    std::vector<QString> asked;
};

// Takes one message through the whole cycle: refused delete, move to the trash, restore, and final
// deletion from the trash. The same question text does not serve both deletes, so the last text
// kept by the prompter shows which of the two was asked.
TEST_F(MessagePageTest, DeleteAsksMovesToTheTrashAndRestoreBringsBack) {
    ScriptedPrompter prompter;
    twl::Prompter* previous = twl::InstallPrompter(&prompter);
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    auto* m = new SMSMessage;
    m->SetTextW(QStringLiteral("keep me"), 0);
    m->SetStorage(QStringLiteral("PC"));
    m->SetStatus(4);
    f[msg::kDraftFolder]->AddItem(m);
    page.SelectFolder(f[msg::kDraftFolder]);
    page.List()->setCurrentItem(page.List()->topLevelItem(0));

    prompter.answer = twl::kIdNo;
    // The refused delete leaves the row selected, so the same call can be repeated below with the
    // other answer.
    page.Delete();
    EXPECT_EQ(f[msg::kDraftFolder]->GetItemCount(), 1) << "No keeps the message";
    prompter.answer = twl::kIdYes;
    page.Delete();
    EXPECT_EQ(prompter.asked.back(), QStringLiteral("Do you want to delete the message(s)?"));
    EXPECT_EQ(f[msg::kDraftFolder]->GetItemCount(), 0);
    ASSERT_EQ(f[msg::kTrashFolder]->GetItemCount(), 1);
    // Reading `m` here relies on the delete having moved the record itself into the trash and not
    // a copy. The value noted in it tells Restore where the message came from.
    EXPECT_EQ(m->GetPendingOp(), 5) << "remembers the Draft folder";

    page.SelectFolder(f[msg::kTrashFolder]);
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    // Restore is given no folder. It has to find the way back to "Draft" from what the record
    // remembers.
    page.Restore();
    EXPECT_EQ(f[msg::kDraftFolder]->GetItemCount(), 1);
    EXPECT_EQ(f[msg::kTrashFolder]->GetItemCount(), 0);

    page.SelectFolder(f[msg::kDraftFolder]);
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    page.Delete();
    page.SelectFolder(f[msg::kTrashFolder]);
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    // From the trash a delete is final and has its own question. The record is gone after this, so
    // `m` must not be used from here on.
    page.Delete();
    EXPECT_EQ(prompter.asked.back(), QStringLiteral("Are you sure to delete?"));
    EXPECT_EQ(f[msg::kTrashFolder]->GetItemCount(), 0);
    // The page empties its list by itself; the test does not call ShowFolder again.
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    twl::InstallPrompter(previous);
}

}  // namespace

namespace {

TEST_F(MessagePageTest, ReceivedMessageOpensInTheReaderAndReplyLeavesItAlone) {
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    SMSMessage* received = Received(QStringLiteral("+4915550100"), QStringLiteral("how are you"), 2);
    f[msg::kHandsetInbox]->AddItem(received);
    page.SelectFolder(f[msg::kHandsetInbox]);
    page.ShowFolder(f[msg::kHandsetInbox]);
    ASSERT_EQ(page.List()->topLevelItemCount(), 1);
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    // The same call opened the editor for a draft. For a received message it must choose the
    // reader, and the page has not even created an editor by then.
    page.OpenCurrent();
    msg::MessageReaderDlg* reader = page.Reader();
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->isVisible());
    EXPECT_EQ(reader->Sender()->text(), QStringLiteral("+4915550100"));
    EXPECT_EQ(reader->Body()->toPlainText(), QStringLiteral("how are you"));
    EXPECT_EQ(page.Editor(), nullptr) << "a received message is read, not edited";

    // Reply closes the reader and opens the editor with the sender as recipient.
    reader->OnCommand(msg::kCmdReply);
    EXPECT_FALSE(reader->isVisible());
    ASSERT_NE(page.Editor(), nullptr);
    EXPECT_EQ(page.Editor()->Recipients()->text(), QStringLiteral("+4915550100"));
    // Original is the record a save writes back to. Left null, saving the reply cannot overwrite
    // the received message.
    EXPECT_EQ(page.Editor()->Original(), nullptr) << "a reply replaces nothing";
    QString text;
    received->GetTextW(text);
    EXPECT_EQ(text, QStringLiteral("how are you"));
}

}  // namespace

namespace {

// The kinds of the EMS elements a message carries, in order.
std::vector<int> ElementTypes(const SMSMessage& m) {
    std::vector<int> types;
    // The kinds and their order are collected, not the contents, so comparing two such lists does
    // not tell one picture from another.
    for (const EmsObject* o : emstest::Objects(m.GetEmsData()))
        types.push_back(o->type);
    return types;
}

// Builds a received message with EMS elements, forwards it, and checks that the filed copy has the
// elements while the received record is unchanged. A second part then compares how a sent message
// and a draft open in the same editor.
TEST_F(MessagePageTest, ForwardCarriesTheEmsContentAndLeavesTheOriginalAlone) {
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    // A received segment: a 16 x 16 picture and a melody before the text.
    const std::string melody = "BEGIN:IMELODY\r\nMELODY:c2d2e2\r\nEND:IMELODY\r\n";
    // A 16 x 16 picture has 256 dots, which is 32 bytes at one bit each. The length byte is 33
    // because it also counts the position byte, here 0. The zero is added as a char, since a
    // string literal would end at it.
    std::string header = std::string("\x11") + char(33) + '\x00';
    for (int i = 0; i < 32; ++i)
        header += char(i % 2 ? 0x0F : 0xF0);
    // The length again counts the position byte: the melody has 43 characters, so the byte is 44.
    // With its two leading bytes this element takes 46 bytes and the picture 35, so the header is
    // 81 bytes long.
    header += std::string("\x0C") + char(melody.size() + 1) + '\x00' + melody;
    EmsDataPtr ems = MakeEmsData(0);
    // The header's own length goes in front of it and the text follows. A wrong length would shift
    // the border between header and text.
    ASSERT_EQ(emstest::Unpack(ems.get(), {char(header.size()) + header + "Look"}, true), kEmsOk);
    SMSMessage* received = Received(QStringLiteral("+4915550100"), QStringLiteral("Look"), 2);
    // release() gives up the smart pointer's hold, so the data is left to the message alone and is
    // not freed a second time at the end of the test.
    received->AttachEms(ems.release());
    const std::vector<int> kinds = ElementTypes(*received);
    ASSERT_EQ(kinds, (std::vector<int>{kEmsPicture, kEmsUserMelody}));
    f[msg::kHandsetInbox]->AddItem(received);
    page.SelectFolder(f[msg::kHandsetInbox]);
    page.ShowFolder(f[msg::kHandsetInbox]);
    page.List()->setCurrentItem(page.List()->topLevelItem(0));

    page.Forward();
    msg::MessageEditorDlg* editor = page.Editor();
    ASSERT_NE(editor, nullptr);
    // Opened and Original differ for a forward: the first names the message the content came from,
    // the second the one a save would replace.
    EXPECT_EQ(editor->Opened(), received);
    EXPECT_EQ(editor->Original(), nullptr) << "a forward replaces nothing";
    EXPECT_TRUE(editor->Recipients()->text().isEmpty());
    EXPECT_EQ(editor->Body()->toPlainText(), QStringLiteral("Look"));
    // Content loaded from another message does not count as typed, though the body is no longer
    // empty.
    EXPECT_FALSE(editor->Modified());
    // The counter's closing word must be EMS because the elements came along. The figures before
    // it are left open here.
    EXPECT_TRUE(editor->CounterText().endsWith(QStringLiteral("EMS)"))) << editor->CounterText().toStdString();

    // Without a modem the send fails and files the message in the PC outbox.
    editor->Recipients()->setText(QStringLiteral("+4915550199"));
    editor->Send();
    ASSERT_NE(page.Sending(), nullptr);
    page.Sending()->findChild<QAbstractButton*>(QStringLiteral("ctl_2"))->click();
    ASSERT_EQ(f[msg::kPcOutbox]->GetItemCount(), 1);
    f[msg::kPcOutbox]->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        EXPECT_EQ(ElementTypes(*m), kinds) << "the picture and the melody go with the forward";
        EXPECT_EQ(m->GetNumber(), QStringLiteral("+4915550199"));
        // The outbox must hold a new record. Filing the received one would also have changed its
        // number and status, which are checked next.
        EXPECT_NE(m, received);
    });
    EXPECT_EQ(received->GetNumber(), QStringLiteral("+4915550100"));
    EXPECT_EQ(received->GetStatus(), 2);
    EXPECT_EQ(f[msg::kHandsetInbox]->GetItemCount(), 1);

    // A sent message opens as the start of a new one, as a draft opens as itself.
    struct Case {
        // An index into the folders found above, used for storing the message as well as for
        // selecting the folder.
        int folder;
        bool replacesItself;
    };
    // "Sent" comes first and "Draft" second. The failed send above went to the PC outbox, so both
    // folders are still empty and each pass expects exactly one row.
    for (const Case c : {Case{msg::kSentFolder, false}, Case{msg::kDraftFolder, true}}) {
        SCOPED_TRACE(c.folder);
        auto* stored = new SMSMessage;
        stored->SetNumber(QStringLiteral("+4915550142"));
        stored->SetTextW(QStringLiteral("stored"), 0);
        stored->SetStorage(QStringLiteral("PC"));
        stored->SetStatus(c.replacesItself ? kSmsNew : kSmsSent);
        f[c.folder]->AddItem(stored);
        page.SelectFolder(f[c.folder]);
        page.ShowFolder(f[c.folder]);
        ASSERT_EQ(page.List()->topLevelItemCount(), 1);
        page.List()->setCurrentItem(page.List()->topLevelItem(0));
        page.OpenCurrent();
        // `editor` still points to the object the forward created, so opening a stored message has
        // to load into that one.
        EXPECT_EQ(editor->Opened(), stored);
        EXPECT_EQ(editor->Original(), c.replacesItself ? stored : nullptr);
        EXPECT_EQ(editor->Body()->toPlainText(), QStringLiteral("stored"));
        editor->hide();
    }
}

}  // namespace

// At the frame's size every folder name and column title shows whole: the
// tree's names fit the tree, the list's columns fit the list without a
// scroll bar, and each title fits its column.
TEST_F(MessagePageTest, FolderNamesAndColumnTitlesShowWhole) {
    msg::SmsPage page(*doc, nullptr);
    page.show();
    auto* tree = page.findChild<QTreeWidget*>(QStringLiteral("ctl_1557"));
    auto* list = page.findChild<QTreeWidget*>(QStringLiteral("ctl_1558"));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(list, nullptr);
    // Item and column sizes are measured below. They are settled once the window is on the screen,
    // so the test waits for that first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // An item in a collapsed branch has no visible rectangle and could not be measured.
    tree->expandAll();
    const QFontMetrics fm(tree->font());
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QRect row = tree->visualItemRect(*it);
        // Adds the indented left edge, the icon, a gap of 8 and the text's width. With a left edge
        // of 40, an icon of 16 and a text of 90 the name ends at 154, and the tree's viewport must
        // be at least that wide.
        const int textRight = row.left() + tree->iconSize().width() + 8 + fm.horizontalAdvance((*it)->text(0));
        EXPECT_LE(textRight, tree->viewport()->width()) << (*it)->text(0).toStdString();
    }
    QHeaderView* header = list->header();
    int total = 0;
    for (int c = 0; c < header->count(); ++c) {
        const QString title = list->headerItem()->text(c);
        EXPECT_LE(QFontMetrics(header->font()).horizontalAdvance(title) + 8, header->sectionSize(c)) << title.toStdString();
        total += header->sectionSize(c);
    }
    // Columns that together stay within the viewport need no horizontal scroll bar.
    EXPECT_LE(total, list->viewport()->width());
}

namespace {

using msgtest::ReportsWhileAsked;

const QString kSaveQuestion = QStringLiteral("Do you want to save the message?");

// A received message of 13 parts' worth of text is shown whole where it is
// read: no editing limit applies, and nobody is told it is too long.
TEST_F(MessagePageTest, AThirteenPartMessageShowsWholeInThePreviewAndTheReader) {
    ReportsWhileAsked asked;
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    QString text;
    // A word with its space takes 8 characters, so the loop stops after 230 words at exactly 1840.
    // A part of a joined 7-bit message holds 153 characters; twelve hold 1836, so this text needs
    // a thirteenth.
    for (int i = 0; text.size() < 1840; ++i)
        text += QStringLiteral("word%1 ").arg(i, 3, 10, QLatin1Char('0'));
    text.truncate(1840);
    // Created with an empty text, which is then filled in the record's field directly and so does
    // not pass through SetTextW.
    SMSMessage* m = Received(QStringLiteral("+4915550100"), QString(), 2);
    m->fields().narrowText = text.toStdString();  // as the parts joined it
    f[msg::kHandsetInbox]->AddItem(m);
    page.SelectFolder(f[msg::kHandsetInbox]);
    page.ShowFolder(f[msg::kHandsetInbox]);
    twl::ListSelectOnly(page.List(), 0);
    auto* body = page.findChild<msg::EmsRichEdit*>(QStringLiteral("ctl_1077"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->toPlainText(), text) << "the preview";
    page.OpenReader(m);
    ASSERT_NE(page.Reader(), nullptr);
    EXPECT_EQ(page.Reader()->Body()->toPlainText(), text) << "the reader";
    QApplication::processEvents();  // where a refusal would be told
    EXPECT_TRUE(asked.texts.empty()) << (asked.texts.empty() ? std::string() : asked.texts[0].toStdString());
}

// New Message, Reply and Forward of the reader while the editor holds typed
// text: the user is asked first; Cancel keeps the text, No lets it go.
TEST_F(MessagePageTest, TheReadersCommandsAskBeforeTheyReplaceTypedText) {
    ReportsWhileAsked asked;
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    SMSMessage* m = Received(QStringLiteral("+4915550100"), QStringLiteral("see you"), 2);
    f[msg::kHandsetInbox]->AddItem(m);
    // What is left after No differs by command: nothing for a new message, the sender alone for a
    // reply, the text alone for a forward.
    const struct {
        int command;
        QString recipients, body;  // what the editor holds after No
    } cases[] = {
        {msg::kCmdNewMessage, QString(), QString()},
        {msg::kCmdReply, QStringLiteral("+4915550100"), QString()},
        {msg::kCmdForward, QString(), QStringLiteral("see you")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        for (const int answer : {twl::kIdCancel, twl::kIdNo}) {
            // The call stands on the left of the "or", so it runs in both passes. Its result has
            // to be true in the Cancel pass alone.
            ASSERT_TRUE(page.SendMessageTo(QStringLiteral("+4915550177")) || answer == twl::kIdNo);
            // Recipients and body are set outright, so both passes start from the same typed
            // content whatever the previous one left behind.
            page.Editor()->Recipients()->setText(QStringLiteral("+4915550177"));
            page.Editor()->Body()->setPlainText(QStringLiteral("typed with care"));
            ASSERT_TRUE(page.Editor()->Modified());
            page.OpenReader(m);
            // The answer has to be arranged before the command, since the question comes up while
            // OnCommand is still running.
            asked.OnQuestion(kSaveQuestion, {}, answer);
            page.Reader()->OnCommand(c.command);
            EXPECT_TRUE(asked.Done()) << "asked before the text goes";
            // After Cancel, recipients and body must both be as typed; after No, both must be what
            // the command puts there.
            const bool kept = answer == twl::kIdCancel;
            EXPECT_EQ(page.Editor()->Recipients()->text(), kept ? QStringLiteral("+4915550177") : c.recipients);
            EXPECT_EQ(page.Editor()->Body()->toPlainText(), kept ? QStringLiteral("typed with care") : c.body);
            static_cast<QDialog*>(page.Editor())->reject();
        }
    }
}

// Names in the list follow the phonebook once the editor has been closed
// (the editor object stays with the page).
TEST_F(MessagePageTest, NamesAreRefreshedOnceTheEditorHasClosed) {
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    SMSMessage* m = Received(QStringLiteral("+4915550100"), QStringLiteral("hi"), 2);
    f[msg::kHandsetInbox]->AddItem(m);
    page.SelectFolder(f[msg::kHandsetInbox]);
    page.ShowFolder(f[msg::kHandsetInbox]);
    ASSERT_TRUE(page.SendMessageTo(QStringLiteral("+4915550177")));
    static_cast<QDialog*>(page.Editor())->reject();
    ASSERT_NE(page.Editor(), nullptr);
    // The state under test is an editor that exists but is hidden. If the page took the mere
    // existence of the object for an open editor, the names would not be refreshed again.
    ASSERT_FALSE(page.Editor()->isVisible());
    twl::PostMessage(page.MessageWindow(), WM_CONTACTS_EDITED, 0, 1);  // the phonebook changed
    // PostMessage just queues the message; the page handles it when the loop runs.
    loop.RunPending();
    // Changes the record without telling the list, so the new number appears in the row only if
    // the next message makes the page resolve the name again.
    m->SetNumber(QStringLiteral("+4915550999"));  // what the list shows when it resolves anew
    twl::PostMessage(page.MessageWindow(), WM_CONTACTS_EDITED, 0, 0);
    loop.RunPending();
    EXPECT_EQ(page.List()->topLevelItem(0)->text(2), QStringLiteral("+4915550999"));
}

// Escape closes the reader as its close button does, and its busy section ends.
TEST_F(MessagePageTest, EscapeClosesTheReader) {
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    SMSMessage* m = Received(QStringLiteral("+4915550100"), QStringLiteral("hi"), 2);
    f[msg::kHandsetInbox]->AddItem(m);
    page.show();
    page.OpenReader(m);
    ASSERT_TRUE(page.Reader()->isVisible());
    // Opening the reader entered a busy section. Closing it by key must leave that section too, or
    // the count would stay at 1 with no reader on the screen.
    ASSERT_EQ(page.BusyCount(), 1);
    QTest::keyClick(page.Reader(), Qt::Key_Escape);
    EXPECT_FALSE(page.Reader()->isVisible());
    EXPECT_EQ(page.BusyCount(), 0);
}

// Each command of the list's menu shows its own icon, wherever it stands.
TEST_F(MessagePageTest, TheListMenuShowsEachCommandsOwnIcon) {
    msg::SmsPage page(*doc, nullptr);
    const msg::Folders f = msg::FindFolders(doc->SmsStore());
    f[msg::kPcInbox]->AddItem(Received(QStringLiteral("+4915550100"), QStringLiteral("hi"), 2));
    page.show();
    page.SelectFolder(f[msg::kPcInbox]);
    twl::ListSelectOnly(page.List(), 0);
    std::vector<std::pair<int, QImage>> rows;  // command, its row's icon strip
    // The context object of the timer below. It is declared after `rows` and so destroyed before
    // it; the timer's function, which holds a reference to `rows`, cannot run once the guard is
    // gone.
    QObject guard;
    // Set up before the menu opens, because the menu runs its own event loop and the code after
    // sendEvent waits until it closes. The timer fires inside that loop.
    QTimer::singleShot(0, &guard, [&rows] {
        // With no menu open nothing is collected, and the check on the number of rows below fails.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const QImage shot = menu->grab().toImage();
        if (const char* file = std::getenv("TWL_MESSAGE_MENU_SHOT"))
            shot.save(QString::fromLocal8Bit(file));
        for (QAction* a : menu->actions()) {
            // Disabled rows are left out: their icons are drawn greyed and would not match the
            // colours compared below.
            if (!a->isEnabled())
                continue;
            // The rectangle is relative to the menu, as is the grabbed picture, so it can be used
            // for the cut directly. The strip is 16 x 16, two pixels in from the row's corner.
            const QRect r = menu->actionGeometry(a);
            rows.emplace_back(a->data().toInt(), shot.copy(r.left() + 2, r.top() + 2, 16, 16));
        }
        // Ends the menu's loop, which lets sendEvent return to the test.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), page.List()->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(page.List()->viewport(), &event);
    ASSERT_GE(rows.size(), 4u) << "Open, Cut, Copy, Delete";
    // How far a strip is from an icon where the icon covers it (its edges
    // blend with the row's background).
    const auto distance = [](const QImage& strip, int command) {
        const QImage icon = msg::CommandIcon(command).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        double sum = 0;
        int covered = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb want = icon.pixel(x, y);
                if (qAlpha(want) < 160)
                    continue;
                const QRgb got = strip.pixel(x, y);
                ++covered;
                // A pixel counts with its largest channel difference. Wanted 200, 40, 40 and found
                // 190, 70, 45 gives 10, 30 and 5, so 30 is added; the sum is then averaged over
                // the covered pixels.
                sum += std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                                 std::abs(qBlue(got) - qBlue(want))});
            }
        }
        // An icon without covered pixels gets 255, the largest distance possible, so a missing
        // icon fails instead of passing as a perfect match.
        return covered ? sum / covered : 255.0;
    };
    const int commands[] = {msg::kCmdOpen, msg::kCmdSend,  msg::kCmdCut,  msg::kCmdCopy,
                            msg::kCmdPaste, msg::kCmdListDelete, msg::kCmdCall, msg::kCmdRestore};
    for (const auto& [command, strip] : rows) {
        SCOPED_TRACE(command);
        // The Delete row is measured against the icon listed under kCmdListDelete. Mapping it here
        // also keeps that entry from being treated as another command's icon in the loop below.
        const int own = command == msg::kCmdDelete ? msg::kCmdListDelete : command;
        const double mine = distance(strip, own);
        EXPECT_LT(mine, 64) << "the row shows its command's icon (a highlighted row blends it)";
        for (const int other : commands) {
            if (other != own) {
                // The comparison is strict, so two commands sharing one icon would fail here with
                // equal distances, even if the row itself were drawn correctly.
                EXPECT_LT(mine, distance(strip, other)) << "and no other command's: " << other;
            }
        }
    }
}

}  // namespace
