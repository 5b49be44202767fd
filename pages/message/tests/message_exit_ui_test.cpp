// The program ends with text typed in the message editor: the user's exit
// asks the editor's own question first, an exit nobody asked for at the
// screen keeps the text in "Draft", and what was kept is there after a
// restart.

#include "message_program_fixture.h"

#include "app/tests/ui/exit_prompter.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/save_to_dialog.h"
#include "pages/message/sms_texts.h"

#include "app/exit_signals.h"
#include "app/frame_messages.h"

#include <QComboBox>
#include <QLineEdit>


namespace message_exit {

using msgtest::CountOf;
using msgtest::Pump;

constexpr int kShowSettingsPage = 32776;
constexpr int kFileExit = 57665;  // the command of File > Exit
const QString kSaveQuestion = QStringLiteral("Do you want to save the message?");
const QString kKeptInDraft = QStringLiteral("The message is kept in \"Draft\".");

class MessageEditorExitTest : public msgtest::MessageProgramTest {
protected:
    void SetUp() override {
        msgtest::MessageProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ShowPage();
    }
    FolderStore* Folder(int k) const { return page->Tree()->BuiltIn()[k]; }
    // A new message to a number with the text typed.
    msg::MessageEditorDlg* Type(const QString& text) {
        if (!page->SendMessageTo(QStringLiteral("+4915550177")) || !page->Editor())
            return nullptr;
        if (!text.isEmpty())
            QTest::keyClicks(page->Editor()->Body(), text);
        return page->Editor();
    }
    // "Save to..." ends with the memory and the folder.
    static int SaveInto(QDialog& dialog, const QString& memory, FolderStore* folder) {
        auto* dlg = qobject_cast<msg::SmsSaveToDlg*>(&dialog);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->ChooseMemory(dlg->Memory()->findText(memory));
        dlg->SelectFolder(folder);
        dlg->accept();
        return dlg->result();
    }
    // How many messages every built-in folder holds.
    std::vector<int> Counts() const {
        std::vector<int> out;
        for (int k = msg::kHandsetInbox; k <= msg::kTrashFolder; ++k)
            out.push_back(Folder(k) ? Folder(k)->GetItemCount() : -1);
        return out;
    }
};

// File > Exit with the message editor open: a modified editor asks its own
// question before the exit does anything. Yes saves as the editor's Save
// does (into "Draft", or into the SIM, the exit going on once the modem has
// it); No drops the text; Cancel keeps the editor and the program. An
// editor nobody typed in asks nothing. Before, the exit closed the editor
// and the text was gone.
TEST_F(MessageEditorExitTest, TheUsersExitAsksTheEditorsQuestionFirst) {
    const struct {
        const char* label;
        QString text;
        int answer;
        QString memory;  // chosen in "Save to..."
        int folder;
        int asked;
        bool exits;
        int draft, handsetOutbox;  // where the text is after a restart
        bool away;                 // another page is shown before the exit
    } cases[] = {
        {"Yes into Draft", QStringLiteral("kept in draft"), twl::kIdYes, QStringLiteral("PC"), msg::kDraftFolder, 1,
         true, 1, 0, false},
        {"Yes into the SIM", QStringLiteral("kept on the sim"), twl::kIdYes, QStringLiteral("SIM"),
         msg::kHandsetOutbox, 1, true, 0, 1, false},
        {"No", QStringLiteral("dropped"), twl::kIdNo, QString(), 0, 1, true, 0, 0, false},
        {"Cancel", QStringLiteral("still typed"), twl::kIdCancel, QString(), 0, 1, false, 0, 0, false},
        {"nothing typed", QString(), twl::kIdYes, QString(), 0, 0, true, 0, 0, false},
        {"Yes into Draft with another page shown", QStringLiteral("typed, then away"), twl::kIdYes, QStringLiteral("PC"),
         msg::kDraftFolder, 1, true, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<int> expected = Counts();
        expected[c.folder ? c.folder - msg::kHandsetInbox : 0] += c.folder ? 1 : 0;
        ASSERT_NE(Type(c.text), nullptr);
        if (c.away) {
            frame->OnCommand(kShowSettingsPage);
            ASSERT_TRUE(page->Editor()->isHidden()) << "hidden with the page";
        }
        twl_test::ExitPrompter boxes(kSaveQuestion);
        boxes.answer = c.answer;
        boxes.onDialog = [&](QDialog& d) { return SaveInto(d, c.memory, Folder(c.folder)); };
        frame->close();
        if (c.exits) {
            ASSERT_TRUE(Pump([&] { return frame->Closed(); })) << "the exit went on";
        } else {
            EXPECT_FALSE(frame->Closed());
            ASSERT_TRUE(page->Editor() && page->Editor()->isVisible()) << "the editor stays";
            EXPECT_TRUE(page->Editor()->Modified());
            EXPECT_EQ(page->Editor()->Body()->toPlainText(), c.text);
            boxes.answer = twl::kIdNo;
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        }
        EXPECT_EQ(boxes.asked, c.exits ? c.asked : 2);
        EXPECT_EQ(boxes.texts.size(), static_cast<size_t>(boxes.asked)) << "no other box";
        ASSERT_NO_FATAL_FAILURE(Restart());
        if (!c.text.isEmpty()) {
            EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), c.text), c.draft);
            EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), c.text), c.handsetOutbox);
        }
        EXPECT_EQ(Counts(), expected) << "nothing else changed";
    }
}

// An exit nobody asked for at the screen (a signal) with text typed, in a
// new message or in one opened from "Draft": nothing asks and nothing waits
// on a box; the text is kept in "Draft" as a message of its own (an opened
// message stays as it was), said on standard error, and is there after a
// restart.
TEST_F(MessageEditorExitTest, ASignalKeepsTheTextInDraft) {
    const struct {
        const char* label;
        bool openDraft;
        QString text;
        bool away;  // another page is shown before the exit
    } cases[] = {
        {"a new message", false, QStringLiteral("typed when the session ended"), false},
        {"a message opened from Draft", true, QStringLiteral("draft edited"), false},
        {"a new message with another page shown", false, QStringLiteral("typed, then away"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.openDraft) {
            auto* draft = new SMSMessage();
            draft->SetNumber(QStringLiteral("+4915550188"));
            draft->SetTextW(QStringLiteral("draft"), 0);
            draft->SetStorage(QStringLiteral("PC"));
            Folder(msg::kDraftFolder)->AddItem(draft);
            page->SelectFolder(Folder(msg::kDraftFolder));
            twl::ListSelectOnly(page->List(), page->List()->RowOf(draft));
            page->OpenCurrent();
            ASSERT_TRUE(page->Editor() && page->Editor()->isVisible());
            page->Editor()->Body()->moveCursor(QTextCursor::End);
            QTest::keyClicks(page->Editor()->Body(), QStringLiteral(" edited"));
        } else {
            ASSERT_NE(Type(c.text), nullptr);
        }
        if (c.away) {
            frame->OnCommand(kShowSettingsPage);
            ASSERT_TRUE(page->Editor()->isHidden()) << "hidden with the page";
        }
        std::vector<int> expected = Counts();
        expected[msg::kDraftFolder - msg::kHandsetInbox] += 1;
        twl_test::ExitPrompter boxes(kSaveQuestion);
        std::string told;
        ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
        EXPECT_NE(told.find(kKeptInDraft.toStdString()), std::string::npos) << told;
        EXPECT_EQ(boxes.texts, std::vector<QString>{}) << "a box waited in the exit";
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), c.text), 1);
        if (c.openDraft) {
            EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), QStringLiteral("draft")), 1) << "the opened one as it was";
        }
        EXPECT_EQ(Counts(), expected) << "nothing else changed";
    }
}

// The user's exit asks about the typed text when a signal comes: the
// question does not hold the signal's exit up. The program closes its box
// and ends, keeping the text in "Draft".
TEST_F(MessageEditorExitTest, ASignalWhileTheExitAsksEndsTheProgramAndKeepsTheText) {
    ASSERT_NE(Type(QStringLiteral("asked when the signal came")), nullptr);
    ASSERT_NO_FATAL_FAILURE(twl_test::ExpectSignalWhileAskedEndsTheProgram(*frame, kSaveQuestion));
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), QStringLiteral("asked when the signal came")), 1);
}

// A new message arrives while the exit's question is open; Yes saves the
// text into the SIM. Both are there after a restart, each once.
TEST_F(MessageEditorExitTest, ANewMessageWhileTheExitAsks) {
    ASSERT_NE(Type(QStringLiteral("saved while one came")), nullptr);
    twl_test::ExitPrompter boxes(kSaveQuestion);
    boxes.answer = twl::kIdYes;
    boxes.during = [this] {
        ASSERT_GT(sim->receiveText("+4915550122", "came while asked"), 0);
        ASSERT_TRUE(Pump([&] { return CountOf(*Inbox(), QStringLiteral("came while asked")) == 1; }));
    };
    boxes.onDialog = [this](QDialog& d) { return SaveInto(d, QStringLiteral("SIM"), Folder(msg::kHandsetOutbox)); };
    frame->close();
    EXPECT_EQ(boxes.asked, 1);
    ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(CountOf(*Inbox(), QStringLiteral("came while asked")), 1);
    EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), QStringLiteral("saved while one came")), 1);
    EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), QStringLiteral("saved while one came")), 0);
}

// A second exit (the tray's Exit, File > Exit) while a question about the
// typed text is open (the first exit's, or the editor's own close button's):
// the question is not asked again, and Yes stores the text once.
TEST_F(MessageEditorExitTest, ASecondExitWhileTheQuestionIsOpenAsksNothingMore) {
    const struct {
        const char* label;
        bool editorsClose;  // the first question is the editor's close button's
        int command;
        QString memory;
        int folder;
    } cases[] = {
        {"exit, tray Exit, Yes into the SIM", false, ID_TRAY_EXIT, QStringLiteral("SIM"), msg::kHandsetOutbox},
        {"exit, File > Exit, Yes into Draft", false, kFileExit, QStringLiteral("PC"), msg::kDraftFolder},
        {"close button, tray Exit, Yes into the SIM", true, ID_TRAY_EXIT, QStringLiteral("SIM"),
         msg::kHandsetOutbox},
        {"close button, File > Exit, Yes into Draft", true, kFileExit, QStringLiteral("PC"), msg::kDraftFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString text = QStringLiteral("asked once %1 %2").arg(c.command).arg(c.editorsClose);
        std::vector<int> expected = Counts();
        expected[c.folder - msg::kHandsetInbox] += 1;
        ASSERT_NE(Type(text), nullptr);
        twl_test::ExitPrompter boxes(kSaveQuestion);
        boxes.answer = twl::kIdYes;
        boxes.during = [&] { frame->OnCommand(c.command); };
        int saveTo = 0;
        boxes.onDialog = [&](QDialog& d) {
            ++saveTo;
            return SaveInto(d, c.memory, Folder(c.folder));
        };
        if (c.editorsClose) {
            page->Editor()->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed() || !page->OperationRunning(); }));
        }
        if (!frame->Closed())
            frame->close();
        ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
        EXPECT_EQ(boxes.asked, 1);
        EXPECT_EQ(saveTo, 1) << "\"Save to...\" shown once";
        EXPECT_EQ(boxes.texts.size(), 1u) << "no other box";
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(CountOf(*Folder(c.folder), text), 1);
        EXPECT_EQ(Counts(), expected) << "nothing else changed";
    }
}

// A signal while "Save to..." of the user's Yes is open: the dialog does not
// hold the signal's exit up, and the text is kept in "Draft".
TEST_F(MessageEditorExitTest, ASignalWhileSaveToIsOpenKeepsTheTextInDraft) {
    const QString text = QStringLiteral("saving when the signal came");
    std::vector<int> expected = Counts();
    expected[msg::kDraftFolder - msg::kHandsetInbox] += 1;
    ASSERT_NE(Type(text), nullptr);
    ExitSignals watch([this](int) { frame->RequestExit("SIGTERM"); });
    ASSERT_TRUE(watch.Installed());
    twl_test::ExitPrompter boxes(kSaveQuestion);
    boxes.answer = twl::kIdYes;
    bool closedByProgram = false;
    boxes.onDialog = [&](QDialog& d) {
        return twl_test::SignalWhileOpen(d, closedByProgram);
    };
    frame->close();
    ASSERT_TRUE(Pump([&] { return frame->Closed(); }));
    EXPECT_TRUE(closedByProgram) << "\"Save to...\" waited for a click";
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), text), 1);
    EXPECT_EQ(Counts(), expected) << "nothing else changed";
}

// An editor whose text was typed and then erased, recipients too: an exit
// nobody watches keeps no empty message.
TEST_F(MessageEditorExitTest, ASignalKeepsNoEmptyMessage) {
    msg::MessageEditorDlg* editor = Type(QStringLiteral("x"));
    ASSERT_NE(editor, nullptr);
    editor->Body()->selectAll();
    QTest::keyClick(editor->Body(), Qt::Key_Delete);
    editor->Recipients()->selectAll();
    QTest::keyClick(editor->Recipients(), Qt::Key_Delete);
    ASSERT_TRUE(editor->Body()->toPlainText().isEmpty());
    ASSERT_TRUE(editor->Recipients()->text().isEmpty());
    const std::vector<int> expected = Counts();
    twl_test::ExitPrompter boxes(kSaveQuestion);
    std::string told;
    ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
    EXPECT_EQ(boxes.texts, std::vector<QString>{});
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(Counts(), expected) << "no empty message kept";
}

// The editor opened on a message of the SIM's outbox, changed: the user's
// Yes replaces it there (once, the exit going on once the modem has it); a
// signal keeps the change in "Draft" and leaves the stored one as it was.
// A modem that keeps its answer to the replace's erase back (the erase done)
// holds the exit no longer than its ordinary answer time, not the erase's
// own time-out: the change is then kept in "Draft", the stored text, which
// the SIM may no longer hold, in the PC "Outbox", and the failure is said.
TEST_F(MessageEditorExitTest, AnOpenedSimMessageAtTheExit) {
    const struct {
        const char* label;
        bool signal;
        bool eraseHeld;
        int outboxOld, outboxNew, draftNew, pcOutboxOld;
        const QString* told;  // a box besides the question
    } cases[] = {
        {"the user's exit, Yes", false, false, 0, 1, 0, 0, nullptr},
        {"a signal", true, false, 1, 0, 1, 0, nullptr},
        {"the user's exit, Yes, the erase's answer held back", false, true, 0, 0, 1, 1, &msg::kTextUpdateFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString old = QStringLiteral("on the sim %1").arg(&c - cases);
        const QString changed = old + QStringLiteral(" changed");
        // The message goes into the SIM through the editor's own Save.
        ASSERT_NE(Type(old), nullptr);
        {
            twl_test::ExitPrompter boxes(kSaveQuestion);
            boxes.onDialog = [this](QDialog& d) {
                return SaveInto(d, QStringLiteral("SIM"), Folder(msg::kHandsetOutbox));
            };
            page->Editor()->Save();
            ASSERT_TRUE(Pump([&] {
                return CountOf(*Folder(msg::kHandsetOutbox), old) == 1 && !page->OperationRunning();
            }));
        }
        std::vector<int> expected = Counts();
        expected[msg::kDraftFolder - msg::kHandsetInbox] += c.draftNew;
        expected[msg::kHandsetOutbox - msg::kHandsetInbox] += c.outboxOld + c.outboxNew - 1;
        expected[msg::kPcOutbox - msg::kHandsetInbox] += c.pcOutboxOld;
        page->SelectFolder(Folder(msg::kHandsetOutbox));
        bool opened = false;
        for (int row = 0; !opened && row < page->List()->topLevelItemCount(); ++row) {
            twl::ListSelectOnly(page->List(), row);
            page->OpenCurrent();
            opened = page->Editor() && page->Editor()->isVisible() && page->Editor()->Original() &&
                     page->Editor()->Body()->toPlainText() == old;
        }
        ASSERT_TRUE(opened);
        page->Editor()->Body()->moveCursor(QTextCursor::End);
        QTest::keyClicks(page->Editor()->Body(), QStringLiteral(" changed"));
        twl_test::ExitPrompter boxes(kSaveQuestion);
        boxes.answer = twl::kIdYes;
        if (c.eraseHeld)
            sim->withholdNext("AT+CMGD");
        if (c.signal) {
            std::string told;
            ASSERT_TRUE(twl_test::EndBySignal(*frame, told));
        } else {
            frame->close();
            ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 60000)) << "the exit waits for the erase's time-out";
            EXPECT_EQ(boxes.asked, 1);
        }
        sim->releaseWithheld();
        EXPECT_EQ(boxes.texts.size(), static_cast<size_t>(boxes.asked) + (c.told ? 1 : 0)) << "no other box";
        if (c.told && !boxes.texts.empty()) {
            EXPECT_TRUE(boxes.texts.back().startsWith(*c.told)) << boxes.texts.back().toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), old), c.outboxOld);
        EXPECT_EQ(CountOf(*Folder(msg::kHandsetOutbox), changed), c.outboxNew);
        EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), changed), c.draftNew);
        EXPECT_EQ(CountOf(*Folder(msg::kPcOutbox), old), c.pcOutboxOld);
        EXPECT_EQ(Counts(), expected) << "nothing else changed";
    }
}

// The modem goes while the user's exit asks; Yes then offers no modem
// memory in "Save to...", the text goes into "Draft", once, and the exit
// goes on.
TEST_F(MessageEditorExitTest, TheModemGoesWhileTheExitAsks) {
    const QString text = QStringLiteral("typed as the modem went");
    ASSERT_NE(Type(text), nullptr);
    std::vector<int> expected = Counts();
    expected[msg::kDraftFolder - msg::kHandsetInbox] += 1;
    twl_test::ExitPrompter boxes(kSaveQuestion);
    boxes.answer = twl::kIdYes;
    boxes.during = [this] {
        sim->hangUp();
        frame->OnDeviceChange(0x8004);
        ASSERT_TRUE(Pump([&] { return !page->SmsReady(); }));
    };
    boxes.onDialog = [this](QDialog& d) {
        auto* dlg = qobject_cast<msg::SmsSaveToDlg*>(&d);
        EXPECT_TRUE(dlg && dlg->Memory()->findText(QStringLiteral("SIM")) < 0) << "a memory of the gone modem";
        return SaveInto(d, QStringLiteral("PC"), Folder(msg::kDraftFolder));
    };
    frame->close();
    EXPECT_EQ(boxes.asked, 1);
    EXPECT_EQ(boxes.texts.size(), 1u) << "no other box";
    // The exit waits for the gone modem's session to end.
    ASSERT_TRUE(Pump([&] { return frame->Closed(); }, 120000));
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(CountOf(*Folder(msg::kDraftFolder), text), 1);
    EXPECT_EQ(Counts(), expected) << "nothing else changed";
}

}  // namespace message_exit
