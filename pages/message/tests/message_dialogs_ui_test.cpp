// The message popups offscreen: the editor, "Save to...", the sending,
// reading and operation dialogs over their chains, and the reader.

#include "pages/message/message_dialogs.h"

#include "app/core/tests/qstring_print.h"
#include "app/page_api.h"
#include "app/ui/ui_services.h"
#include "ems_test_util.h"
#include "modem/data/ems_lib.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_reader.h"
#include "pages/message/progress_dialogs.h"
#include "pages/message/save_to_dialog.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_header_bar.h"
#include "scripted_requests.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QAbstractButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// Answers message boxes with the next scripted answer (then the default)
// and runs modal dialogs through a test hook.
class ScriptedPrompter : public twl::Prompter {
public:
    ScriptedPrompter() { previous_ = twl::InstallPrompter(this); }
    // The previous prompter is put back so that no pointer to this object stays installed after
    // the test.
    ~ScriptedPrompter() override { twl::InstallPrompter(previous_); }
    // Answers are used up from the front, one for each box. With answers = {kIdNo} the first box
    // returns No and a second one would return OK.
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        asked.push_back(text);
        if (answers.empty())
            return twl::kIdOk;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    // Without a hook a modal dialog counts as cancelled, without being shown. The tests use this
    // to cancel "Save to...".
    int RunModal(QDialog& dialog) override { return onModal ? onModal(dialog) : QDialog::Rejected; }

    std::vector<QString> asked;
    std::vector<int> answers;
    // Stands in for the user: it works on the dialog and returns the result that the caller of
    // RunModal sees.
    std::function<int(QDialog&)> onModal;

private:
    twl::Prompter* previous_ = nullptr;
};

class FakeOwner : public msg::EditorOwner {
public:
    FakeOwner() {
        msg::BuildMessageFolders(store, cbStore);
        folders = msg::FindFolders(store);
    }
    bool SmsReady() override { return ready; }
    FolderStore* MessageStore() override { return &store; }
    // On a refusal the message is destroyed with the parameter, so the editor can keep the text
    // only if it still holds it itself. The flag is looked at before anything is recorded, which
    // leaves sent and sentTarget as they were.
    bool SendFromEditor(std::unique_ptr<SMSMessage> m, SMSMessage* original) override {
        if (!acceptSend)
            return false;
        sent.push_back(std::move(m));
        sentTarget = original;
        return true;
    }
    // Used when the editor is tied to a record: original names the message to be replaced, m holds
    // the edited content.
    void SaveFromEditor(std::unique_ptr<SMSMessage> m, SMSMessage* original) override {
        saved.push_back(std::move(m));
        savedTarget = original;
    }
    void SaveNewFromEditor(std::unique_ptr<SMSMessage> m, FolderStore* folder) override {
        savedNew.push_back(std::move(m));
        savedFolder = folder;
    }
    // The message comes back to the owner here when the service has gone between the choice of the
    // SIM and the write; it is kept so that a test can look at its text.
    void EditorWriteFailed(std::unique_ptr<SMSMessage> m) override {
        ++writeFailed;
        unwritten = std::move(m);
    }

    // Answers SmsReady(). Tests switch it to let the message service come and go while the editor
    // is open.
    bool ready = true;
    bool acceptSend = true;
    std::unique_ptr<SMSMessage> unwritten;
    FolderStore store, cbStore;
    msg::Folders folders;
    std::vector<std::unique_ptr<SMSMessage>> sent, saved, savedNew;
    // Null after a send means that the message replaces no stored record.
    SMSMessage* sentTarget = nullptr;
    SMSMessage* savedTarget = nullptr;
    FolderStore* savedFolder = nullptr;
    int writeFailed = 0;
};

QString TextOf(const SMSMessage& m) {
    QString t;
    m.GetTextW(t);
    return t;
}

class EditorTest : public ::testing::Test {
protected:
    // The members, the editor included, already exist when this runs. The editor is shown here so
    // that a later isVisible() check tells whether it closed.
    void SetUp() override {
        emstest::EnsureLibrary();
        editor.show();
    }
    // Picks a folder and memory in "Save to..." and ends it with OK.
    void SaveToAnswers(int folder, const QString& memory) {
        // The hook is only stored here and runs later, inside Save(), so folder and memory are
        // captured by value. It stays installed for further saves until it is replaced.
        prompter.onModal = [this, folder, memory](QDialog& d) {
            auto* dlg = qobject_cast<msg::SmsSaveToDlg*>(&d);
            EXPECT_NE(dlg, nullptr);
            if (!dlg)
                return int(QDialog::Rejected);
            // The memory comes before the folder, because choosing a memory clears the folder
            // selection. In the other order accept() would find no folder.
            if (memory != QLatin1String("PC"))
                dlg->ChooseMemory(dlg->Memory()->findText(memory));
            dlg->SelectFolder(owner.folders[folder]);
            // This point lies after the choice and before the dialog ends, which lets a test
            // change the state of the service in between.
            if (afterPick)
                afterPick();
            dlg->accept();
            // The dialog's own result is returned and not a fixed Accepted, since accept() may
            // refuse and leave the dialog open.
            return dlg->result();
        };
    }

    // Members are destroyed in reverse order, so the editor goes before the owner it refers to,
    // and the prompter is the last of the three to go.
    ScriptedPrompter prompter;
    FakeOwner owner;
    msg::MessageEditorDlg editor{owner, nullptr};
    std::function<void()> afterPick;
};

TEST_F(EditorTest, OpensUnchangedCountsAndFiltersTheRecipients) {
    EXPECT_NE(qobject_cast<twl::CSmsDialog*>(&editor), nullptr);
    editor.SetContent(QStringLiteral("+4915550100"), QStringLiteral("hello"), nullptr);
    EXPECT_FALSE(editor.Modified());
    // A single message holds 160 seven-bit characters: 5 are used and 155 are left.
    EXPECT_EQ(editor.CounterText(), QStringLiteral("5 / 155 (Total = 1 SMS)"));
    // The header bar frames the message: "To" with the recipients and the
    // Contact button on its line, the body in its message area, the counter.
    msg::SmsHeaderBar* bar = editor.findChild<msg::SmsHeaderBar*>(QStringLiteral("ctl_1041"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->counterText, editor.CounterText());
    EXPECT_EQ(bar->caption1, QStringLiteral("To"));
    EXPECT_TRUE(bar->caption2.isEmpty()) << "no second line in the editor";
    EXPECT_EQ(bar->caption3, QStringLiteral("Message :"));
    // Size and pending events come first, since the rectangles compared below are only meaningful
    // once the layout has run.
    editor.resize(460, 400);
    QApplication::processEvents();
    // A widget's geometry is relative to its parent. The body must be a child of the bar for its
    // rectangle to be comparable with the bar's body area.
    EXPECT_EQ(editor.Body()->parentWidget(), bar);
    EXPECT_EQ(editor.Body()->geometry(), bar->GetBodyArea());
    const QRect toLine = bar->GetValueArea(1);
    const QRect recipients = editor.Recipients()->geometry();
    const QRect contact = editor.findChild<QAbstractButton*>(QStringLiteral("ctl_1075"))->geometry();
    EXPECT_EQ(recipients.left(), toLine.left());
    EXPECT_EQ(recipients.top(), toLine.top());
    EXPECT_LT(recipients.right(), contact.left()) << "the button right of the edit";
    EXPECT_EQ(contact.top(), toLine.top());
    EXPECT_LT(recipients.bottom(), bar->GetBodyArea().top());
    // The picture is written only when the variable names a file; a normal run skips this block.
    if (const char* shot = std::getenv("TWL_MESSAGE_EDITOR_SHOT")) {
        editor.UpdateBar();
        QApplication::processEvents();  // the layout takes the counter's new width
        editor.grab().toImage().save(QString::fromLocal8Bit(shot));
    }

    // Letters typed into the recipients go at once; the caret keeps its place.
    QLineEdit* to = editor.Recipients();
    to->setFocus();
    // The caret stands behind "+49". Of the keys a, 7 and b only the 7 stays, which gives "+49"
    // "7" "15550100" and moves the caret from 3 to 4.
    to->setCursorPosition(3);
    QTest::keyClicks(to, QStringLiteral("a7b"));
    EXPECT_EQ(to->text(), QStringLiteral("+49715550100"));
    EXPECT_EQ(to->cursorPosition(), 4);
    EXPECT_TRUE(editor.Modified());

    // A stored EMS message with a picture counts as EMS while showing text.
    EmsDataPtr ems = MakeEmsData(0);
    SMSMessage stored;
    std::string header;
    header += '\x11';
    // The length counts what follows it: one zero byte and 32 pattern bytes. With the two leading
    // bytes the header is 35 bytes long.
    header += char(33);
    // The zero is appended as a char; as a string literal it would end at once and add nothing.
    header += '\x00';
    header += std::string(32, '\x5A');
    // The packed part starts with the header's length, 35, then comes the header, then the text.
    // Without that first byte the header could not be told from the text.
    ASSERT_EQ(emstest::Unpack(ems.get(), {char(header.size()) + header + "Pic"}, true), kEmsOk);
    stored.AttachEms(ems.release());
    stored.SetStatus(kSmsStoredUnsent);
    // The text argument is empty, so "Pic" can only come from the message itself.
    editor.SetContent(QStringLiteral("1"), QString(), &stored);
    EXPECT_EQ(editor.Body()->toPlainText(), QStringLiteral("Pic"));
    EXPECT_TRUE(editor.CounterText().endsWith(QStringLiteral("EMS)"))) << editor.CounterText().toStdString();
    EXPECT_FALSE(editor.Modified()) << "loading is no change";
}

TEST_F(EditorTest, ContactsFromThePhonebookAreAppended) {
    editor.SetContent(QString(), QString(), nullptr);
    auto* contact = editor.findChild<QAbstractButton*>(QStringLiteral("ctl_1075"));
    EXPECT_FALSE(contact->isEnabled()) << "no phonebook selection yet";
    RegisterContactPicker([](QWidget*, QStringList& numbers) {
        numbers << QStringLiteral("555") << QStringLiteral("666");
        return true;
    });
    // The content is set again after the registration, so that the editor can take the new picker
    // into account when it enables the button.
    editor.SetContent(QString(), QString(), nullptr);
    ASSERT_TRUE(contact->isEnabled());
    contact->click();
    EXPECT_EQ(editor.Recipients()->text(), QStringLiteral("555;666"));
    // A second pick is added behind the first one. Numbers that are already there are repeated,
    // not dropped.
    contact->click();
    EXPECT_EQ(editor.Recipients()->text(), QStringLiteral("555;666;555;666"));
    EXPECT_TRUE(editor.Modified());
    RegisterContactPicker([](QWidget*, QStringList&) { return false; });  // cancelled
    contact->click();
    EXPECT_EQ(editor.Recipients()->text(), QStringLiteral("555;666;555;666"));
    // The registration does not belong to the fixture and would outlive this test. An empty picker
    // takes it back, so other tests start without a phonebook again.
    RegisterContactPicker(ContactPicker());
}

TEST_F(EditorTest, SendChecksTheRecipientsAndHandsOverANewMessage) {
    // The rows hold a plus sign inside a number, 21 digits, an empty field, separators without a
    // number, and a valid pair. Separators alone count as invalid recipients, not as an empty
    // field, so they get the other text.
    struct Case {
        const char* recipients;
        const char* shown;  // the message box, or none
        bool sends;
    } cases[] = {
        {"12+34", "Invalid recipient(s)!", false},
        {"123456789012345678901", "Invalid recipient(s)!", false},
        {"", "Please enter the recipient(s)!", false},
        {";,", "Invalid recipient(s)!", false},
        {"111;222", nullptr, true},
    };
    for (const Case& c : cases) {
        // Both lists are emptied for each row; the checks below then speak of this row alone.
        prompter.asked.clear();
        owner.sent.clear();
        editor.SetContent(QString::fromUtf8(c.recipients), QStringLiteral("text"), nullptr);
        editor.show();
        editor.Send();
        EXPECT_EQ(prompter.asked.empty() ? QString() : prompter.asked.back(),
                  c.shown ? QString::fromUtf8(c.shown) : QString())
            << c.recipients;
        EXPECT_EQ(owner.sent.size(), c.sends ? 1u : 0u) << c.recipients;
        EXPECT_EQ(editor.isVisible(), !c.sends) << "the editor stays open unless it sent: " << c.recipients;
    }
    // Only the last row sends, and the list was emptied before it, so exactly its message is left.
    ASSERT_EQ(owner.sent.size(), 1u);
    // The editor hands over one message with the whole recipient list. Splitting it into one job
    // per number is left to the sending dialog.
    EXPECT_EQ(owner.sent[0]->GetNumber(), QStringLiteral("111;222"));
    EXPECT_EQ(owner.sent[0]->GetStorage(), QStringLiteral("PC"));
    EXPECT_EQ(TextOf(*owner.sent[0]), QStringLiteral("text"));
    EXPECT_EQ(owner.sentTarget, nullptr);

    // The page cannot send now (a send runs): the editor stays with its text.
    owner.acceptSend = false;
    editor.SetContent(QStringLiteral("333"), QStringLiteral("kept"), nullptr);
    // The successful send has closed the editor, so it has to be shown again before its visibility
    // says anything.
    editor.show();
    editor.Send();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.Body()->toPlainText(), QStringLiteral("kept"));
    owner.acceptSend = true;
    // The editor's own Send button sends as the bar's does.
    owner.ready = true;
    // The buttons take the state of the service over in UpdateBar(), so it runs before the check.
    editor.UpdateBar();
    ASSERT_NE(editor.SendButton(), nullptr);
    EXPECT_EQ(editor.SendButton()->objectName(), QStringLiteral("ctl_1078"));
    EXPECT_TRUE(editor.SendButton()->isEnabled());
    editor.SendButton()->click();
    // The two are "111;222" and "333". The refused attempt in between was not recorded.
    EXPECT_EQ(owner.sent.size(), 2u);
    EXPECT_FALSE(editor.isVisible());
}

TEST_F(EditorTest, ReplyBuildsANewMessageAndEditingReplacesItsOwnRecord) {
    SMSMessage received;
    received.SetNumber(QStringLiteral("+4915550100"));
    received.SetTextW(QStringLiteral("question"), 0);
    received.SetStatus(kSmsReceivedUnread);
    // The false leaves the received message untied and the true makes this a reply. Without the
    // reply flag the body would load the message's text, here "question".
    editor.SetContent(received.GetNumber(), QString(), &received, false, true);
    EXPECT_EQ(editor.Body()->toPlainText(), QString()) << "a reply starts empty";
    QTest::keyClicks(editor.Body(), QStringLiteral("answer"));
    editor.Send();
    ASSERT_EQ(owner.sent.size(), 1u);
    EXPECT_EQ(owner.sentTarget, nullptr) << "a reply replaces nothing";
    // The status must not be carried over from the received message, or the answer would look like
    // an unread one.
    EXPECT_EQ(owner.sent[0]->GetStatus(), kSmsNew);
    EXPECT_EQ(TextOf(*owner.sent[0]), QStringLiteral("answer"));
    EXPECT_EQ(TextOf(received), QStringLiteral("question")) << "the original is unchanged";
    EXPECT_EQ(received.GetStatus(), kSmsReceivedUnread);

    SMSMessage draft;
    draft.SetTextW(QStringLiteral("draft"), 0);
    draft.SetStatus(kSmsStoredUnsent);
    // With the flags left at their defaults the editor is tied to the draft, so Save() replaces
    // that record and asks for no folder.
    editor.SetContent(QStringLiteral("5"), QStringLiteral("draft"), &draft);
    editor.show();
    // The caret goes to the end so that the typed mark lands behind "draft".
    editor.Body()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.Body(), QStringLiteral("!"));
    editor.Save();
    ASSERT_EQ(owner.saved.size(), 1u);
    EXPECT_EQ(owner.savedTarget, &draft) << "tied to its record";
    EXPECT_EQ(TextOf(*owner.saved[0]), QStringLiteral("draft!"));
    EXPECT_FALSE(editor.isVisible());
}

TEST_F(EditorTest, DetachedEditorKeepsItsTextWhenTheOpenedMessageGoes) {
    // The message is held by a pointer so that the test can destroy it while the editor is open.
    auto received = std::make_unique<SMSMessage>();
    received->SetNumber(QStringLiteral("+4915550100"));
    received->SetStatus(kSmsReceivedRead);
    received->SetStorage(QStringLiteral("SM"));
    editor.SetContent(received->GetNumber(), QString(), received.get(), false, true);
    QTest::keyClicks(editor.Body(), QStringLiteral("still here"));
    // Detach() has to come before reset(): the editor was opened with a plain pointer, and after
    // the reset that would lead to freed memory.
    editor.Detach();  // a download refills the folder
    received.reset();
    editor.Send();
    ASSERT_EQ(owner.sent.size(), 1u);
    EXPECT_EQ(TextOf(*owner.sent[0]), QStringLiteral("still here"));
    // The reply is a new message and starts with "PC", although the message it was opened from was
    // stored in "SM".
    EXPECT_EQ(owner.sent[0]->GetStorage(), QStringLiteral("PC"));
    EXPECT_EQ(owner.sentTarget, nullptr);
}

TEST_F(EditorTest, SavingANewMessageAsksWhereAndKeepsTheTextWhenCancelled) {
    editor.SetContent(QStringLiteral("123"), QStringLiteral("keep me"), nullptr);
    // No hook is installed yet, so the modal run returns Rejected and the editor must keep both
    // its window and its text.
    editor.Save();  // "Save to..." cancelled
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.Body()->toPlainText(), QStringLiteral("keep me"));
    EXPECT_TRUE(owner.savedNew.empty());

    SaveToAnswers(msg::kDraftFolder, QStringLiteral("PC"));
    editor.Save();
    ASSERT_EQ(owner.savedNew.size(), 1u);
    EXPECT_EQ(owner.savedFolder, owner.folders[msg::kDraftFolder]);
    EXPECT_EQ(owner.savedNew[0]->GetStorage(), QStringLiteral("PC"));
    EXPECT_EQ(owner.savedNew[0]->GetNumber(), QStringLiteral("123"));
    EXPECT_FALSE(editor.isVisible());

    // The SIM, chosen while the service is ready, but it goes away meanwhile.
    editor.SetContent(QStringLiteral("123"), QStringLiteral("to the SIM"), nullptr);
    editor.show();
    SaveToAnswers(msg::kHandsetInbox, QStringLiteral("SIM"));
    // The dialog is built while the service is ready and therefore offers the SIM. The service
    // goes away only after the choice, so the editor has to ask for it once more when the dialog
    // has ended.
    afterPick = [this] { owner.ready = false; };
    editor.Save();
    EXPECT_EQ(owner.writeFailed, 1);
    // Still the one message from the draft save; the failed write must not reach
    // SaveNewFromEditor.
    EXPECT_EQ(owner.savedNew.size(), 1u);
    EXPECT_FALSE(editor.isVisible());
    ASSERT_NE(owner.unwritten, nullptr) << "the message that could not be written is handed over, not lost";
    EXPECT_EQ(TextOf(*owner.unwritten), QStringLiteral("to the SIM"));

    owner.ready = true;
    // The hook from the last SaveToAnswers call is still installed and picks the same folder
    // again. Only the step that took the service away is removed.
    afterPick = nullptr;
    editor.SetContent(QStringLiteral("123"), QStringLiteral("to the SIM"), nullptr);
    editor.show();
    editor.Save();
    ASSERT_EQ(owner.savedNew.size(), 2u);
    // The choice "SIM" in the dialog ends up as the storage code "SM" in the message.
    EXPECT_EQ(owner.savedNew[1]->GetStorage(), QStringLiteral("SM"));
    EXPECT_EQ(owner.savedFolder, owner.folders[msg::kHandsetInbox]);
}

// Several recipients in the narrow "To" field: the line under it names
// each of them, typed or set when the editor opens.
TEST_F(EditorTest, EveryRecipientIsShownUnderTheToField) {
    editor.SetContent(QStringLiteral("+4915550200"), QString(), nullptr);
    editor.show();
    QApplication::processEvents();
    EXPECT_FALSE(editor.RecipientList()->isVisible()) << "one recipient: the field shows it";

    editor.Recipients()->setFocus();
    // The caret moves to the end without selecting, so the typed numbers are appended and do not
    // replace the first one.
    editor.Recipients()->end(false);
    QTest::keyClicks(editor.Recipients(), QStringLiteral(";+4915550201;+4915550202"));
    QApplication::processEvents();
    ASSERT_TRUE(editor.RecipientList()->isVisible());
    // Typed and preset numbers are counted alike: one from SetContent and two typed make 3. The
    // tool tip holds the same numbers, one on each line.
    EXPECT_EQ(editor.RecipientList()->text(),
              QStringLiteral("3 recipients: +4915550200; +4915550201; +4915550202"));
    EXPECT_EQ(editor.Recipients()->toolTip(), QStringLiteral("+4915550200\n+4915550201\n+4915550202"));
    // The extra line needs room of its own and may cover neither the field above it nor the body.
    EXPECT_FALSE(editor.RecipientList()->geometry().intersects(editor.Recipients()->geometry()));
    EXPECT_FALSE(editor.RecipientList()->geometry().intersects(editor.Body()->geometry()));
    if (const char* dir = std::getenv("TWL_SCREENSHOT_DIR"))
        editor.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/message-editor-recipients.png"));

    // Going back from three recipients to one must hide the line again, also when the list is
    // replaced by SetContent and not by typing.
    editor.SetContent(QStringLiteral("1"), QString(), nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(editor.RecipientList()->isVisible());
}

TEST_F(EditorTest, ClosingAsksOnlyAfterAChange) {
    editor.SetContent(QStringLiteral("123"), QStringLiteral("text"), nullptr);
    editor.close();
    EXPECT_TRUE(prompter.asked.empty()) << "unchanged: no question";
    EXPECT_FALSE(editor.isVisible());

    // A tied draft lets the answer Yes save straight to its record; a new message would open "Save
    // to..." first.
    SMSMessage draft;
    draft.SetStatus(kSmsStoredUnsent);
    // saved is the running total of owner.saved, which is not emptied between rows. The row with
    // Yes therefore has to stay last: 0, 0, then 1.
    struct Case {
        int answer;
        bool open;
        size_t saved;
    } cases[] = {{twl::kIdCancel, true, 0}, {twl::kIdNo, false, 0}, {twl::kIdYes, false, 1}};
    for (const Case& c : cases) {
        // Setting the content starts each row unmodified; the typed x below is what makes the
        // editor ask.
        editor.SetContent(QStringLiteral("123"), QStringLiteral("text"), &draft);
        editor.show();
        QTest::keyClicks(editor.Body(), QStringLiteral("x"));
        prompter.answers = {c.answer};
        prompter.asked.clear();
        editor.close();
        // Exactly one question is allowed, so saving after Yes must not bring up a second box.
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0], QStringLiteral("Do you want to save the message?"));
        EXPECT_EQ(editor.isVisible(), c.open) << c.answer;
        EXPECT_EQ(owner.saved.size(), c.saved) << c.answer;
    }

    editor.SetContent(QStringLiteral("123"), QStringLiteral("text"), nullptr);
    editor.show();
    QTest::keyClicks(editor.Body(), QStringLiteral("x"));
    prompter.asked.clear();
    // The text has been changed before, so if Enter closed the editor, the question would show up
    // in asked.
    QTest::keyClick(editor.Body(), Qt::Key_Return);
    EXPECT_TRUE(editor.isVisible()) << "Enter only types a line break";
    EXPECT_TRUE(prompter.asked.empty());
}

// Escape with typed text asks as the close button does; Cancel keeps the
// editor open with the text.
TEST_F(EditorTest, EscapeAsksAsTheCloseButtonDoesAfterAChange) {
    editor.SetContent(QStringLiteral("123"), QStringLiteral("text"), nullptr);
    editor.show();
    // Escape goes to the dialog itself here. In the rows below it goes to the body, so the key
    // must also work while the text field is being typed in.
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_TRUE(prompter.asked.empty()) << "unchanged: no question";
    EXPECT_FALSE(editor.isVisible());

    SMSMessage draft;
    draft.SetStatus(kSmsStoredUnsent);
    // As in the closing test, saved counts over all rows, and the row that saves comes last.
    struct Case {
        int answer;
        bool open;
        size_t saved;
    } cases[] = {{twl::kIdCancel, true, 0}, {twl::kIdNo, false, 0}, {twl::kIdYes, false, 1}};
    for (const Case& c : cases) {
        editor.SetContent(QStringLiteral("123"), QStringLiteral("text"), &draft);
        editor.show();
        QTest::keyClicks(editor.Body(), QStringLiteral(" typed"));
        prompter.answers = {c.answer};
        prompter.asked.clear();
        QTest::keyClick(editor.Body(), Qt::Key_Escape);
        ASSERT_EQ(prompter.asked.size(), 1u) << c.answer;
        EXPECT_EQ(prompter.asked[0], QStringLiteral("Do you want to save the message?"));
        EXPECT_EQ(editor.isVisible(), c.open) << c.answer;
        EXPECT_EQ(owner.saved.size(), c.saved) << c.answer;
        if (c.open) {
            // Only the typed part is looked for, since where it lands depends on the caret
            // position after SetContent.
            EXPECT_TRUE(editor.Body()->toPlainText().contains(QStringLiteral(" typed")));
        }
    }
}

TEST_F(EditorTest, PasteIntoTenFullPartsIsRefusedUnlessASelectionMakesRoom) {
    editor.SetContent(QStringLiteral("123"), QString(), nullptr);
    editor.Body()->setFocus();
    // Ten linked parts of 153 seven-bit characters hold 1530, so 2000 cannot fit and the input is
    // cut off.
    editor.Body()->insertPlainText(QString(2000, QLatin1Char('a')));
    QApplication::processEvents();  // the body reports the cut-off input
    const QString full = editor.Body()->toPlainText();
    ASSERT_LT(full.size(), 2000);
    EXPECT_TRUE(editor.CounterText().endsWith(QStringLiteral("(Total = 10 SMS)")));
    QApplication::clipboard()->setText(QStringLiteral("zz"));
    // The cut-off input may already have brought up a box. The list is emptied so that only the
    // two pastes count.
    prompter.asked.clear();
    // The key and Paste() must run into the same check. Each of them asks once and leaves the body
    // as it was.
    QTest::keyClick(editor.Body(), Qt::Key_V, Qt::ControlModifier);
    editor.Paste();
    ASSERT_EQ(prompter.asked.size(), 2u) << "the key and the bar's Paste";
    EXPECT_EQ(prompter.asked[0], QStringLiteral("The message is too long (more than 10 SMS)!\n\nLast input may be lost!"));
    EXPECT_EQ(editor.Body()->toPlainText(), full);

    QTextCursor c = editor.Body()->textCursor();
    c.setPosition(0);
    // Two selected characters make room for the two on the clipboard, so the length stays the same
    // and the paste is allowed even in a full message.
    c.setPosition(2, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the selection takes effect only once it is set back.
    editor.Body()->setTextCursor(c);
    editor.Paste();
    EXPECT_TRUE(editor.Body()->toPlainText().startsWith(QStringLiteral("zz")));
    // The mirror is the second copy of the text that the editor keeps beside the widget. The two
    // must agree after a paste over a selection too.
    EXPECT_EQ(editor.Body()->Mirror().Text(), editor.Body()->toPlainText());
}

TEST_F(EditorTest, BarFollowsFocusSelectionAndTheMessageService) {
    editor.SetContent(QStringLiteral("123"), QStringLiteral("some text"), nullptr);
    twl::ImageButtonBar* bar = editor.Bar();
    EXPECT_EQ(bar->ButtonState(msg::kCmdSendMessage), 0) << "Send starts disabled";
    // Cut and Copy act on the body's selection, so the body gets the focus and a selection before
    // the bar is brought up to date.
    editor.Body()->setFocus();
    editor.Body()->selectAll();
    editor.UpdateBar();
    EXPECT_EQ(bar->ButtonState(msg::kCmdCut), 1);
    EXPECT_EQ(bar->ButtonState(msg::kCmdCopy), 1);
    EXPECT_EQ(bar->ButtonState(msg::kCmdSendMessage), 1);
    editor.Cut();
    EXPECT_EQ(editor.Body()->Mirror().Text(), QString()) << "cut is mirrored";
    // After the cut nothing is selected any more, and the next update has to switch Cut off again.
    editor.UpdateBar();
    EXPECT_EQ(bar->ButtonState(msg::kCmdCut), 0);
    // Changing the flag sends no signal to the editor; the bar learns of it through SmsReady() in
    // the following update.
    owner.ready = false;
    editor.UpdateBar();
    EXPECT_EQ(bar->ButtonState(msg::kCmdSendMessage), 0);
}


// Builds "Save to..." without an editor, so each test can choose the state of the service and the
// memory option it opens with.
class SaveToTest : public ::testing::Test {
protected:
    // The returned pointer is valid until the next call, which replaces the dialog. A selection
    // from an earlier dialog is not carried over.
    msg::SmsSaveToDlg* Make(bool ready, const QString& option = QStringLiteral("SM")) {
        dlg = std::make_unique<msg::SmsSaveToDlg>(&owner.store, owner.folders[msg::kHandsetOutbox],
                                                  owner.folders[msg::kHandsetInbox], ready, option);
        return dlg.get();
    }
    // The iterator visits nested items as well, so a folder below a group counts as listed.
    std::vector<FolderStore*> Listed() const {
        std::vector<FolderStore*> out;
        for (QTreeWidgetItemIterator it(dlg->Tree()); *it; ++it)
            out.push_back(msg::FolderOfItem(*it));
        return out;
    }
    static bool Has(const std::vector<FolderStore*>& v, FolderStore* f) {
        return std::find(v.begin(), v.end(), f) != v.end();
    }

    ScriptedPrompter prompter;
    // The dialog is given pointers into this owner's store; being declared after it, the dialog is
    // destroyed first.
    FakeOwner owner;
    std::unique_ptr<msg::SmsSaveToDlg> dlg;
};

TEST_F(SaveToTest, WithoutTheMessageServiceOnlyThePcBranchAndMemoryAreOffered) {
    Make(false);
    const std::vector<FolderStore*> listed = Listed();
    EXPECT_FALSE(Has(listed, owner.folders[msg::kHandsetGroup]));
    EXPECT_FALSE(Has(listed, owner.folders[msg::kHandsetInbox]));
    EXPECT_TRUE(Has(listed, owner.folders[msg::kDraftFolder]));
    // The single entry is "PC". The SIM joins as the second entry once the service is ready, which
    // is why later code chooses it by index 1.
    EXPECT_EQ(dlg->Memory()->count(), 1);
    // Several PC folders are on offer and none is selected, so there is nothing to confirm yet.
    EXPECT_FALSE(dlg->OkButton()->isEnabled());
    EXPECT_NE(qobject_cast<twl::CSmsDialog*>(dlg.get()), nullptr);

    Make(true);
    EXPECT_TRUE(Has(Listed(), owner.folders[msg::kHandsetInbox]));
    EXPECT_EQ(dlg->Memory()->itemText(1), QStringLiteral("SIM"));
    EXPECT_FALSE(Has(Listed(), owner.folders[msg::kTrashFolder])) << "not offered as a target";
}

TEST_F(SaveToTest, FolderAndMemoryMustAgree) {
    Make(true);
    // The memory follows the folder: with the option "SM" a handset folder switches it from "PC"
    // to "SIM" without a call to ChooseMemory.
    dlg->SelectFolder(owner.folders[msg::kHandsetInbox]);
    EXPECT_EQ(dlg->Memory()->currentText(), QStringLiteral("SIM")) << "the memory option SM picks the SIM";
    EXPECT_TRUE(dlg->OkButton()->isEnabled());
    dlg->SelectFolder(owner.folders[msg::kDraftFolder]);
    EXPECT_EQ(dlg->Memory()->currentText(), QStringLiteral("PC")) << "a PC folder forces PC";
    EXPECT_EQ(dlg->GetMemory(), QStringLiteral("PC"));

    dlg->ChooseMemory(1);  // "SIM": the folder is picked anew
    // The selected Draft folder lies on the PC and does not go with the SIM. The dialog drops the
    // selection, which turns OK off until a matching folder is picked.
    EXPECT_TRUE(dlg->Tree()->selectedItems().isEmpty());
    EXPECT_FALSE(dlg->OkButton()->isEnabled());
    dlg->SelectFolder(owner.folders[msg::kHandsetInbox]);
    EXPECT_EQ(dlg->Memory()->currentText(), QStringLiteral("SIM"));
    EXPECT_TRUE(dlg->OkButton()->isEnabled());
    // GetMemory() returns the storage code and not the label, so "SIM" on the screen is "SM" here.
    EXPECT_EQ(dlg->GetMemory(), QStringLiteral("SM"));
    dlg->SelectFolder(owner.folders[msg::kPcOutbox]);
    EXPECT_EQ(dlg->Memory()->currentText(), QStringLiteral("PC"));

    // A folder that is no target can be selected, but OK stays off.
    dlg->SelectFolder(owner.folders[msg::kPcGroup]);
    // The group can be selected in the tree but holds no messages of its own to save to, so the
    // selection alone must not enable OK.
    EXPECT_FALSE(dlg->OkButton()->isEnabled());

    // Another memory option keeps "PC" for a handset folder.
    Make(true, QStringLiteral("ME"));
    dlg->SelectFolder(owner.folders[msg::kHandsetInbox]);
    EXPECT_EQ(dlg->Memory()->currentText(), QStringLiteral("PC"));
}

TEST_F(SaveToTest, OneFolderToChooseFromIsChosenAlready) {
    const struct {
        const char* label;
        bool ready;
        int only;  // the one target folder; -1: every default target
        const char* memory;
    } cases[] = {
        {"Draft, service not ready", false, msg::kDraftFolder, "PC"},
        {"handset Inbox, service ready", true, msg::kHandsetInbox, "SIM"},
        {"several targets", true, -1, "PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row gets its own owner, because the attributes changed below would otherwise still
        // hide folders in the next row.
        FakeOwner local;
        if (c.only >= 0) {
            for (int k = 0; k < msg::kBuiltInCount; ++k) {
                FolderStore* f = local.folders[k];
                // The attributes are read, changed and written back as one step under the folder's
                // lock.
                std::lock_guard lock(f->Mutex());
                FolderAttr attr = f->GetAttr();
                // Just the folder under test stays shown. For kDraftFolder, for instance, it gets
                // 1 and the other built-in folders get 0.
                attr.shown = k == c.only ? 1 : 0;
                f->SetAttr(attr);
            }
        }
        dlg = std::make_unique<msg::SmsSaveToDlg>(&local.store, local.folders[msg::kHandsetOutbox],
                                                  local.folders[msg::kHandsetInbox], c.ready, QStringLiteral("SM"));
        const QList<QTreeWidgetItem*> selected = dlg->Tree()->selectedItems();
        EXPECT_EQ(dlg->Memory()->currentText(), QString::fromLatin1(c.memory));
        // In the row with -1 no folder was hidden, so the dialog must not choose for the user.
        if (c.only < 0) {
            EXPECT_TRUE(selected.isEmpty()) << "the user chooses";
            EXPECT_FALSE(dlg->OkButton()->isEnabled());
        } else if (selected.size() != 1) {
            // A recorded failure and no assertion that leaves the test, so that the dialog is
            // still reset below before its owner goes.
            ADD_FAILURE() << "the one folder is selected";
        } else {
            EXPECT_EQ(msg::FolderOfItem(selected.first()), local.folders[c.only]);
            EXPECT_TRUE(dlg->OkButton()->isEnabled());
            // The preselected folder has to be good enough for OK at once, without a click in the
            // tree or a message box.
            dlg->OkButton()->click();
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
            EXPECT_EQ(dlg->GetFolder(), local.folders[c.only]);
            EXPECT_TRUE(prompter.asked.empty());
        }
        // The dialog holds pointers into local, which ends with this turn of the loop, so it has
        // to go first.
        dlg.reset();
    }
}

TEST_F(SaveToTest, OkWithoutAFolderAsksForOne) {
    Make(true);
    dlg->show();
    // accept() is called directly, since a click on the disabled OK button would do nothing. The
    // check for a folder therefore has to sit in accept() as well.
    dlg->accept();
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0], QStringLiteral("Please choose one folder to save!"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->GetFolder(), nullptr);
    dlg->SelectFolder(owner.folders[msg::kDraftFolder]);
    dlg->OkButton()->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->GetFolder(), owner.folders[msg::kDraftFolder]);
}

// The send result is preset to 7, which is neither the 0 of a success nor the 1 of a failure. A
// test can thus tell that the sending has written it.
SMSMessage Addressed(const char* number) {
    SMSMessage m;
    m.SetNumber(QString::fromUtf8(number));
    m.SetTextW(QStringLiteral("hi"), 0);
    m.SetSendResult(7);
    return m;
}

TEST(SendDialog, SendsEveryRecipientInOrderAndShowsEachResult) {
    msgtest::ScriptedRequests agent;
    SMSMessage m = Addressed("111;222,333");
    msg::SmsSendDlg dlg(agent, nullptr);
    // Semicolon and comma both separate recipients, so this one message becomes three jobs. The
    // rows are there before Start() is called.
    ASSERT_TRUE(dlg.Prepare({&m}));
    auto* rows = dlg.findChild<QTreeWidget*>(QStringLiteral("ctl_1558"));
    auto* cancel = dlg.findChild<QAbstractButton*>(QStringLiteral("ctl_2"));
    auto* progress = dlg.findChild<QProgressBar*>(QStringLiteral("ctl_1040"));
    ASSERT_EQ(rows->topLevelItemCount(), 3);
    EXPECT_TRUE(cancel->isEnabled());
    // The page keeps the messages once every job has its outcome, before
    // the dialog is closed (the program may end first).
    std::vector<int> finishedAt;
    // Done() is read at the moment of the signal. The list therefore shows both how often the
    // signal came and how many jobs had their outcome by then.
    QObject::connect(&dlg, &msg::SmsSendDlg::Finished, [&] { finishedAt.push_back(dlg.Chain().Done()); });
    dlg.Start();
    std::vector<QString> counters{dlg.CounterText()};
    dlg.OnReply(true);
    counters.push_back(dlg.CounterText());
    dlg.OnReply(false);
    counters.push_back(dlg.CounterText());
    dlg.OnReply(true);
    counters.push_back(dlg.CounterText());
    // The first entry is taken before any reply and already shows 1, not 0. After that the
    // finished jobs count: one reply keeps 1/3, the second gives 2/3, the third 3/3.
    EXPECT_EQ(counters, (std::vector<QString>{"1/3", "1/3", "2/3", "3/3"}));
    EXPECT_EQ(finishedAt, std::vector<int>{3}) << "once, with the last outcome";
    // There is one request for each recipient, and the failure of the second does not keep the
    // third from being sent.
    ASSERT_EQ(agent.requests.size(), 3u);
    EXPECT_EQ(agent.requests[0].text, QStringLiteral("111"));
    EXPECT_EQ(agent.requests[2].text, QStringLiteral("333"));
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("OK"));
    EXPECT_EQ(rows->topLevelItem(1)->text(1), QStringLiteral("Failed"));
    // The bar counts outcomes and not successes, so the failed job moves it as well.
    EXPECT_EQ(progress->value(), 3);
    EXPECT_EQ(cancel->text(), QStringLiteral("OK"));
    // The outcomes were success, failure, success. The last one overwrites the failure of the
    // second, so the message ends with 0.
    EXPECT_EQ(m.GetSendResult(), 0) << "the last job of the source decides";
    int done = 0;
    QObject::connect(&dlg, &msg::SmsSendDlg::Done, [&done] { ++done; });
    // At the end the same button closes the dialog. Done comes from this click, whereas Finished
    // came with the last reply.
    cancel->click();
    EXPECT_EQ(done, 1);
}

TEST(SendDialog, CancelStopsAfterTheJobInFlightAndRefusalsFailAtOnce) {
    msgtest::ScriptedRequests agent;
    SMSMessage m = Addressed("1;2;3;4;5");
    msg::SmsSendDlg dlg(agent, nullptr);
    ASSERT_TRUE(dlg.Prepare({&m}));
    auto* cancel = dlg.findChild<QAbstractButton*>(QStringLiteral("ctl_2"));
    auto* rows = dlg.findChild<QTreeWidget*>(QStringLiteral("ctl_1558"));
    int done = 0;
    QObject::connect(&dlg, &msg::SmsSendDlg::Done, [&done] { ++done; });
    dlg.Start();
    // This reply settles the first recipient and starts the second, so one request is open when
    // Cancel is clicked.
    dlg.OnReply(true);
    cancel->click();  // during the second job
    EXPECT_EQ(done, 0) << "the job in flight completes first";
    dlg.OnReply(true);
    EXPECT_TRUE(dlg.Chain().Finished());
    // Only the first two recipients were asked for; the reply after the cancel must not start the
    // third.
    EXPECT_EQ(agent.requests.size(), 2u);
    // Jobs that never started keep their placeholder and are not shown as failed.
    EXPECT_EQ(rows->topLevelItem(2)->text(1), QStringLiteral("..."));
    EXPECT_EQ(rows->topLevelItem(4)->text(1), QStringLiteral("..."));
    cancel->click();
    EXPECT_EQ(done, 1);

    // One recipient: Cancel is off until the end; a refused agent fails every job.
    msgtest::ScriptedRequests refusing;
    refusing.refuseAll = 1030;
    SMSMessage one = Addressed("1");
    msg::SmsSendDlg single(refusing, nullptr);
    ASSERT_TRUE(single.Prepare({&one}));
    auto* singleCancel = single.findChild<QAbstractButton*>(QStringLiteral("ctl_2"));
    EXPECT_FALSE(singleCancel->isEnabled());
    // A refused request brings no reply, so the chain has to get to its end inside Start() without
    // any OnReply().
    single.Start();
    EXPECT_TRUE(single.Chain().Finished());
    EXPECT_TRUE(singleCancel->isEnabled());
    EXPECT_EQ(single.findChild<QTreeWidget*>(QStringLiteral("ctl_1558"))->topLevelItem(0)->text(1),
              QStringLiteral("Failed"));
    // The refusal counts as a failed send and replaces the preset 7 with 1.
    EXPECT_EQ(one.GetSendResult(), 1);

    // A lone separator yields no recipient and hence no job. Prepare() reports that, so a caller
    // can leave the dialog closed.
    SMSMessage nobody = Addressed(";");
    msg::SmsSendDlg empty(agent, nullptr);
    EXPECT_FALSE(empty.Prepare({&nobody}));
}

TEST(ReadDialog, ShowsTheMemoryAndStopsAfterTheReadInFlight) {
    msgtest::ScriptedRequests agent;
    FolderStore inbox, outbox;
    NamedIntMap marks;
    msg::ReadChain chain(agent, inbox, outbox, marks);
    ASSERT_TRUE(chain.Prepare());
    // The counts are answered one memory after the other, before Start(). The last number of each,
    // 2 and 5, comes back below as the maximum of the progress bar.
    chain.OnCount(true, {1, 20, 2});  // ME
    chain.OnCount(true, {1, 30, 5});  // SM
    chain.Start();
    msg::SmsReadDlg dlg(chain, nullptr);
    EXPECT_NE(qobject_cast<twl::CSmsDialog*>(&dlg), nullptr);
    EXPECT_EQ(dlg.LabelText(), QStringLiteral("Reading message(s) from ME ..."));
    // Plays the agent's part: it fills the buffer that came with the latest request. It has to run
    // before OnReadReply(), which takes the message over and sends the next request with its own
    // buffer.
    auto fill = [&agent](int status) {
        SMSMessage* buffer = agent.requests.back().message;
        buffer->SetStatus(status);
        buffer->SetTextW(QStringLiteral("m"), 0);
    };
    fill(1);
    chain.OnReadReply(true);
    // The dialog does not watch the chain; label and bar change only when Update() is called after
    // a reply.
    dlg.Update();
    EXPECT_EQ(dlg.Progress()->maximum(), 2);
    EXPECT_EQ(dlg.Progress()->value(), 1);
    // This is the second of two messages in ME, so its reply moves the chain on to the SIM and the
    // bar starts again at 0 of 5.
    fill(4);
    chain.OnReadReply(true);
    dlg.Update();
    EXPECT_EQ(dlg.LabelText(), QStringLiteral("Reading message(s) from SIM ..."));
    EXPECT_EQ(dlg.Progress()->maximum(), 5);
    EXPECT_EQ(dlg.Progress()->value(), 0);
    fill(2);
    chain.OnReadReply(true);
    // Three messages are stored by now and the fourth read is already under way, so the key can
    // only stop what comes after it.
    QTest::keyClick(&dlg, Qt::Key_Escape);  // Cancel
    EXPECT_FALSE(dlg.findChild<QAbstractButton*>(QStringLiteral("ctl_2"))->isEnabled());
    EXPECT_FALSE(chain.Finished()) << "the read in flight completes";
    fill(2);
    chain.OnReadReply(true);
    EXPECT_TRUE(chain.Finished());
    // Two from ME, one from the SIM and the one in flight at the cancel make 4; the other three
    // stay unread. The sum is used because the statuses may sort them into either folder.
    EXPECT_EQ(inbox.GetItemCount() + outbox.GetItemCount(), 4) << "what was read stays stored";
}

// Keeps the error texts and the end of the batch and ignores the list updates, since the test
// looks at the dialog and the destination folder instead.
class ListOwner : public msg::OperationOwner {
public:
    bool SmsReady() override { return true; }
    int PcMessageCount() override { return 0; }
    void ShowError(const QString& text) override { errors.push_back(text); }
    void Added(FolderStore*, SMSMessage*) override {}
    void Removed(FolderStore*, SMSMessage*) override {}
    void Changed(SMSMessage*) override {}
    // The message is destroyed when this returns; only the text is kept for the test.
    void KeepUnwritten(std::unique_ptr<SMSMessage>, const QString& text) override { errors.push_back(text); }
    void Ended() override { ended = true; }
    std::vector<QString> errors;
    bool ended = false;
};

TEST(OperationDialog, ShowsProgressAndCancelStopsTheBatch) {
    msgtest::ScriptedRequests agent;
    ListOwner owner;
    NamedIntMap marks;
    FolderStore destination;
    FolderAttr attr;
    attr.b = 0x6F;
    destination.SetAttr(attr);
    // The messages belong to items, while list holds plain pointers to them. They are allocated
    // one by one, so the pointers stay valid when the vector grows.
    std::vector<std::unique_ptr<SMSMessage>> items;
    std::vector<SMSMessage*> list;
    for (int i = 0; i < 4; ++i) {
        items.push_back(std::make_unique<SMSMessage>(Addressed("1")));
        items.back()->SetStatus(kSmsStoredUnsent);
        list.push_back(items.back().get());
    }
    msg::OperationChain chain(agent, owner, marks, nullptr, &destination);
    // The first write is requested in this call, with no separate start. That is why a reply can
    // be given right after the dialog is set up.
    ASSERT_TRUE(chain.CopyIn(list, &destination, QStringLiteral("SM"), false));
    msg::SmsOperationDlg dlg(QStringLiteral("Copying Message(s)..."), chain, nullptr);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Copying Message(s)..."));
    EXPECT_EQ(dlg.Progress()->maximum(), 4);
    chain.OnWriteReply(true);
    dlg.Update();
    EXPECT_EQ(dlg.Progress()->value(), 1);
    dlg.show();
    dlg.close();  // closing asks the chain to stop, the window stays for its owner
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.CancelButton()->isEnabled());
    // The second write was already under way when the window was closed, so its reply still counts
    // and then ends the batch.
    chain.OnWriteReply(true);
    dlg.Update();
    EXPECT_TRUE(owner.ended);
    EXPECT_EQ(dlg.Progress()->value(), 2);
    // One write went out with CopyIn and one after the first reply. The messages three and four
    // are never requested, and the destination holds two.
    EXPECT_EQ(agent.requests.size(), 2u) << "no write after the cancel";
    EXPECT_EQ(destination.GetItemCount(), 2);
}

TEST(ReaderDialog, CommandsGoToThePageAndOnlyTheyCloseOrEscapeEndIt) {
    emstest::EnsureLibrary();
    SMSMessage m;
    EmsDataPtr ems = MakeEmsData(0);
    std::string header;
    header += '\x11';
    header += char(33);
    header += '\x00';
    header += std::string(32, '\x33');
    // The part is put together as in the editor test: the length 35, the header with 32 pattern
    // bytes, then the text.
    ASSERT_EQ(emstest::Unpack(ems.get(), {char(header.size()) + header + "Look"}, true), kEmsOk);
    m.AttachEms(ems.release());
    m.SetStatus(kSmsReceivedRead);
    msg::MessageReaderDlg reader(nullptr);
    // The text argument is empty, so the body has to take "Look" from the message's EMS object.
    reader.SetContent(QStringLiteral("+4915550100"), QStringLiteral("2026-12-14 10:00"), QString(), &m);
    reader.show();
    EXPECT_EQ(reader.Body()->toPlainText(), QStringLiteral("Look")) << "only the text of a message with a picture";
    EXPECT_TRUE(reader.Body()->isReadOnly());
    EXPECT_EQ(reader.Sender()->text(), QStringLiteral("+4915550100"));
    // Sender, time and body sit in the header bar's areas under its captions.
    msg::SmsHeaderBar* bar = reader.findChild<msg::SmsHeaderBar*>(QStringLiteral("ctl_1041"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(QStringList({bar->caption1, bar->caption2, bar->caption3}),
              QStringList({QStringLiteral("From"), QStringLiteral("Time"), QStringLiteral("Message :")}));
    QApplication::processEvents();
    // Sender and time are compared by their top left corner only, as their size may differ from
    // the area; the body must fill its area exactly.
    EXPECT_EQ(reader.Sender()->geometry().topLeft(), bar->GetValueArea(1).topLeft());
    EXPECT_EQ(reader.Time()->geometry().topLeft(), bar->GetValueArea(2).topLeft());
    EXPECT_EQ(reader.Body()->geometry(), bar->GetBodyArea());
    if (const char* shot = std::getenv("TWL_MESSAGE_READER_SHOT"))
        reader.grab().toImage().save(QString::fromLocal8Bit(shot));
    std::vector<int> commands;
    int closed = 0;
    QObject::connect(&reader, &msg::MessageReaderDlg::Command, [&commands](int id) { commands.push_back(id); });
    QObject::connect(&reader, &msg::MessageReaderDlg::Closed, [&closed] { ++closed; });
    QTest::keyClick(&reader, Qt::Key_Return);
    EXPECT_TRUE(reader.isVisible()) << "Enter does nothing";
    EXPECT_EQ(closed, 0);
    // A command the reader does not know is dropped: it neither reaches the page nor closes the
    // reader.
    reader.OnCommand(32780);  // not one of the reader's
    EXPECT_TRUE(commands.empty());
    reader.OnCommand(msg::kCmdReply);
    EXPECT_EQ(commands, std::vector<int>{msg::kCmdReply});
    // A known command is passed on and ends the reader as well. The counter runs on through the
    // test: 1 for the command, 2 for close(), 3 for Escape.
    EXPECT_EQ(closed, 1);
    reader.close();
    EXPECT_EQ(closed, 2);
    // The window was closed just before and has to be open again for Escape to have something to
    // close.
    reader.show();
    QTest::keyClick(&reader, Qt::Key_Escape);
    EXPECT_EQ(closed, 3) << "Escape closes the reader as the close button does";
}

TEST(EmsRichEditEntryPoints, InsertSelectionAndCodingGoThroughTheObject) {
    emstest::EnsureLibrary();
    // The edit field is used alone here, without the dialog, so its text and its EMS object can be
    // compared directly.
    msg::EmsRichEdit edit;
    edit.SetDefaultFormat();
    EXPECT_EQ(edit.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(edit.font().pointSize(), 10);
    EXPECT_EQ(edit.InsertText(QStringLiteral("abc")), 0);
    // The caret goes behind the a, so the next insertion splits "abc" and must land at the same
    // place in the object.
    edit.MoveCursor(1);
    EXPECT_EQ(edit.InsertText(QStringLiteral("\u00e9")), 0);
    EXPECT_EQ(emstest::Text(edit.EmsObject()), QStringLiteral("a\u00e9bc"));
    // The coding applies to the whole text: this one inserted character takes it from 0 to 8, and
    // removing it brings it back to 0 below.
    EXPECT_EQ(edit.EmsObject()->coding, 8);
    QTextCursor c = edit.textCursor();
    c.setPosition(1);
    c.setPosition(2, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
    // The selection covers just the inserted character, positions 1 to 2. It is remembered by the
    // object, so the deletion does not depend on the widget's selection at that time.
    edit.SaveSelection();
    // The first call deletes and forgets the remembered selection, so a repeated call finds
    // nothing and cannot remove further text.
    EXPECT_EQ(edit.DeleteSavedSelection(), 1);
    EXPECT_EQ(edit.DeleteSavedSelection(), -1) << "nothing remembered any more";
    EXPECT_EQ(emstest::Text(edit.EmsObject()), QStringLiteral("abc"));
    EXPECT_EQ(edit.EmsObject()->coding, 0) << "back to GSM 7-bit";
    EXPECT_EQ(edit.UpdateCoding(), 0);
    edit.selectAll();
    // Cut has to empty the widget and the EMS object alike and put the text on the clipboard; a
    // cut in the widget alone would leave "abc" in the object.
    edit.Cut();
    EXPECT_EQ(edit.toPlainText(), QString());
    EXPECT_EQ(emstest::Text(edit.EmsObject()), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));
}

}  // namespace
