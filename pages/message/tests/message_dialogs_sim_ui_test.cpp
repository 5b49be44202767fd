// The message popups with the real agent against the modem simulator: a long
// message typed in the editor and sent to two recipients through the sending
// dialog, checked by python3-gammu; an EMS message with a picture and a
// melody edited, saved to the SIM and read back through the reading dialog.

#include "message_sim_fixture.h"

#include "app/core/tests/qstring_print.h"
#include "app/ui/ui_services.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/progress_dialogs.h"
#include "pages/message/save_to_dialog.h"
#include "pages/message/sms_folders.h"
#include "save_to_prompter.h"

#include <QAbstractButton>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

namespace {

using msgtest::MessageSimTest;

// The page's side of the editor: keeps what it is handed.
class Owner : public msg::EditorOwner {
public:
    Owner() {
        msg::BuildMessageFolders(store, cbStore);
        // The lookup works on the folders that the call before has just put into store, so the two
        // steps cannot change places.
        folders = msg::FindFolders(store);
    }
    bool SmsReady() override { return true; }
    FolderStore* MessageStore() override { return &store; }
    bool SendFromEditor(std::unique_ptr<SMSMessage> m, SMSMessage*) override {
        sent = std::move(m);
        return true;
    }
    // Neither test ties the editor to a stored message, so a save that replaces a record means the
    // editor took the wrong path.
    void SaveFromEditor(std::unique_ptr<SMSMessage>, SMSMessage*) override { ADD_FAILURE() << "not a stored one"; }
    // This is the path of a message without a record: the folder is the one picked in "Save
    // to...", and the message now belongs to this object.
    void SaveNewFromEditor(std::unique_ptr<SMSMessage> m, FolderStore* f) override {
        saved = std::move(m);
        folder = f;
    }
    void EditorWriteFailed(std::unique_ptr<SMSMessage>) override { ADD_FAILURE() << "write failed"; }

    FolderStore store, cbStore;
    msg::Folders folders;
    std::unique_ptr<SMSMessage> sent, saved;
    FolderStore* folder = nullptr;
};

TEST_F(MessageSimTest, LongMessageFromTheEditorReachesTwoRecipientsThroughTheSendingDialog) {
    const QString text = LongText();
    Owner owner;
    msg::MessageEditorDlg editor(owner, nullptr);
    editor.SetContent(QStringLiteral("+4915550101;+4915550102"), QString(), nullptr);
    editor.show();
    QTest::keyClicks(editor.Body(), text);
    // Two linked parts carry 153 seven-bit characters each, 306 in all, so 300 typed characters
    // leave 6.
    EXPECT_EQ(editor.CounterText(), QStringLiteral("300 / 6 (Total = 2 SMS)"));
    editor.Send();
    ASSERT_TRUE(owner.sent);

    msg::SmsSendDlg dlg(*requests, nullptr);
    // The dialog gets a plain pointer; owner keeps the message and must outlive the sending.
    ASSERT_TRUE(dlg.Prepare({owner.sent.get()}));
    dlg.show();
    dlg.Start();
    // One reply is taken per job and handed to the dialog, which then starts the next job. The
    // assertions leave the test when no reply comes or when it answers another request.
    while (!dlg.Chain().Finished()) {
        const auto r = Next();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->id, msg::kReqSend);
        dlg.OnReply(r->ok != 0);
    }
    auto* rows = dlg.findChild<QTreeWidget*>(QStringLiteral("ctl_1558"));
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("OK"));
    EXPECT_EQ(rows->topLevelItem(1)->text(1), QStringLiteral("OK"));
    EXPECT_EQ(dlg.CounterText(), QStringLiteral("2/2"));
    EXPECT_EQ(owner.sent->GetSendResult(), 0);

    ExpectLongTextSentToBoth(text);
}

TEST_F(MessageSimTest, EmsPictureAndMelodyEditedInTheEditorSurviveStoreAndReadBack) {
    EmsDataPtr ems = PictureAndMelody("Look and listen");
    ASSERT_TRUE(ems);
    SMSMessage opened;
    opened.SetNumber(QStringLiteral("+4915550199"));
    opened.SetStatus(kSmsStoredUnsent);
    opened.SetStorage(QStringLiteral("PC"));
    // release() gives the EMS object away, so from here on it belongs to the message.
    opened.AttachEms(ems.release());

    // Opened as the start of a new message, edited, saved to the SIM.
    Owner owner;
    msg::MessageEditorDlg editor(owner, nullptr);
    // The final false unties the editor from the opened message. The text and objects are still
    // loaded from it, but Save() asks for a folder and ends in SaveNewFromEditor.
    editor.SetContent(opened.GetNumber(), QString(), &opened, false);
    editor.show();
    EXPECT_EQ(editor.Body()->toPlainText(), QStringLiteral("Look and listen"));
    editor.Body()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.Body(), QStringLiteral(" now"));
    EXPECT_TRUE(editor.CounterText().endsWith(QStringLiteral("EMS)")));
    // The picker must be in place before Save(), because "Save to..." opens and ends inside that
    // call.
    msgtest::SaveToPrompter picker(owner.folders[msg::kHandsetInbox], QStringLiteral("SIM"));
    editor.Save();
    EXPECT_TRUE(picker.asked.empty());
    ASSERT_TRUE(owner.saved);
    // The dialog shows "SIM", while the message carries the storage code "SM".
    EXPECT_EQ(owner.saved->GetStorage(), QStringLiteral("SM"));

    msgtest::StoreOwner storeOwner;
    NamedIntMap marks;
    msg::OperationChain store(*requests, storeOwner, marks, owner.folders[msg::kHandsetInbox],
                              owner.folders[msg::kHandsetOutbox]);
    ASSERT_TRUE(store.Store(owner.folder, std::move(owner.saved), QStringLiteral("SM")));
    const auto w = Next();
    ASSERT_TRUE(w);
    // The chain waits for the outcome of the write; only after this call may the owner have been
    // told that the store ended.
    store.OnWriteReply(w->ok != 0);
    ASSERT_TRUE(storeOwner.ended);

    // Read back through the reading dialog.
    FolderStore inbox, outbox;
    msg::ReadChain read(*requests, inbox, outbox, marks);
    msg::SmsReadDlg reading(read, nullptr);
    reading.show();
    ReadBack(read, [&reading] { reading.Update(); });
    // Either folder may have received the message, so the sum is checked. It also makes sure that
    // the loop below sets the pointer before it is used.
    ASSERT_EQ(inbox.GetItemCount() + outbox.GetItemCount(), 1);
    SMSMessage* back = nullptr;
    for (FolderStore* f : {&inbox, &outbox})
        f->ForEachItemLocked<SMSMessage>([&back](SMSMessage* m) { back = m; });
    ASSERT_NE(back->GetEmsData(), nullptr);
    EXPECT_EQ(emstest::Text(back->GetEmsData()), QStringLiteral("Look and listen now"));
    ExpectPictureAndMelody(back->GetEmsData());
}

}  // namespace
