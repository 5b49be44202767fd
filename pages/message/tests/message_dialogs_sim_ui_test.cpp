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
#include "sms_gammu.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonObject>
#include <QTest>
#include <QTreeWidget>

namespace {

using msgtest::MessageSimTest;

// The page's side of the editor: keeps what it is handed.
class Owner : public msg::EditorOwner {
public:
    Owner() {
        msg::BuildMessageFolders(store, cbStore);
        folders = msg::FindFolders(store);
    }
    bool SmsReady() override { return true; }
    FolderStore* MessageStore() override { return &store; }
    void SendFromEditor(std::unique_ptr<SMSMessage> m, SMSMessage*) override { sent = std::move(m); }
    void SaveFromEditor(std::unique_ptr<SMSMessage>, SMSMessage*) override { ADD_FAILURE() << "not a stored one"; }
    void SaveNewFromEditor(std::unique_ptr<SMSMessage> m, FolderStore* f) override {
        saved = std::move(m);
        folder = f;
    }
    void EditorWriteFailed() override { ADD_FAILURE() << "write failed"; }

    FolderStore store, cbStore;
    msg::Folders folders;
    std::unique_ptr<SMSMessage> sent, saved;
    FolderStore* folder = nullptr;
};

// Ends "Save to..." with the handset inbox on the SIM.
class SimPicker : public twl::Prompter {
public:
    explicit SimPicker(FolderStore* f) : folder_(f) { previous_ = twl::InstallPrompter(this); }
    ~SimPicker() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        ADD_FAILURE() << text.toStdString();
        return twl::kIdOk;
    }
    int RunModal(QDialog& d) override {
        auto* dlg = qobject_cast<msg::SmsSaveToDlg*>(&d);
        if (!dlg)
            return QDialog::Rejected;
        dlg->ChooseMemory(dlg->Memory()->findText(QStringLiteral("SIM")));
        dlg->SelectFolder(folder_);
        dlg->accept();
        return dlg->result();
    }

private:
    FolderStore* folder_;
    twl::Prompter* previous_ = nullptr;
};

TEST_F(MessageSimTest, LongMessageFromTheEditorReachesTwoRecipientsThroughTheSendingDialog) {
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Line %1 ok. ").arg(i, 2, 10, QLatin1Char('0'));
    text.truncate(300);
    Owner owner;
    msg::MessageEditorDlg editor(owner, nullptr);
    editor.SetContent(QStringLiteral("+4915550101;+4915550102"), QString(), nullptr);
    editor.show();
    QTest::keyClicks(editor.Body(), text);
    EXPECT_EQ(editor.CounterText(), QStringLiteral("300 / 6 (Total = 2 SMS)"));
    editor.Send();
    ASSERT_TRUE(owner.sent);

    msg::SmsSendDlg dlg(*requests, nullptr);
    ASSERT_TRUE(dlg.Prepare({owner.sent.get()}));
    dlg.show();
    dlg.Start();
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

    const std::vector<std::string> pdus = sim->withState([](modemsim::ModemState& st) { return st.sms.sent; });
    ASSERT_EQ(pdus.size(), 4u) << "two parts per recipient";
    QJsonArray decoded;
    if (smsgammu::DecodeWithGammu(pdus, decoded) == smsgammu::GammuRun::kNotInstalled)
        GTEST_SKIP() << "python3-gammu is not installed";
    ASSERT_EQ(decoded.size(), 4);
    EXPECT_EQ(smsgammu::GammuText(decoded, 0, 2), text);
    EXPECT_EQ(smsgammu::GammuText(decoded, 2, 2), text);
    EXPECT_EQ(decoded[0].toObject()[QStringLiteral("number")].toString(), QStringLiteral("+4915550101"));
    EXPECT_EQ(decoded[2].toObject()[QStringLiteral("number")].toString(), QStringLiteral("+4915550102"));
}

TEST_F(MessageSimTest, EmsPictureAndMelodyEditedInTheEditorSurviveStoreAndReadBack) {
    const std::string melody = "BEGIN:IMELODY\r\nMELODY:c2d2e2\r\nEND:IMELODY\r\n";
    std::string header;
    header += '\x11';
    header += char(33);
    header += '\x00';
    for (int i = 0; i < 32; ++i)
        header += char(i % 2 ? 0x0F : 0xF0);
    header += '\x0C';
    header += char(melody.size() + 1);
    header += '\x00';
    header += melody;
    EmsDataPtr ems = MakeEmsData(0);
    ASSERT_EQ(emstest::Unpack(ems.get(), {char(header.size()) + header + "Look and listen"}, true), kEmsOk);
    SMSMessage opened;
    opened.SetNumber(QStringLiteral("+4915550199"));
    opened.SetStatus(kSmsStoredUnsent);
    opened.SetStorage(QStringLiteral("PC"));
    opened.AttachEms(ems.release());

    // Opened as the start of a new message, edited, saved to the SIM.
    Owner owner;
    msg::MessageEditorDlg editor(owner, nullptr);
    editor.SetContent(opened.GetNumber(), QString(), &opened, false);
    editor.show();
    EXPECT_EQ(editor.Body()->toPlainText(), QStringLiteral("Look and listen"));
    editor.Body()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.Body(), QStringLiteral(" now"));
    EXPECT_TRUE(editor.CounterText().endsWith(QStringLiteral("EMS)")));
    SimPicker picker(owner.folders[msg::kHandsetInbox]);
    editor.Save();
    ASSERT_TRUE(owner.saved);
    EXPECT_EQ(owner.saved->GetStorage(), QStringLiteral("SM"));

    struct StoreOwner : msg::OperationOwner {
        bool SmsReady() override { return true; }
        int PcMessageCount() override { return 0; }
        void ShowError(const QString& t) override { ADD_FAILURE() << t.toStdString(); }
        void Added(FolderStore*, SMSMessage*) override {}
        void Removed(FolderStore*, SMSMessage*) override {}
        void Changed(SMSMessage*) override {}
        void Ended() override { ended = true; }
        bool ended = false;
    } storeOwner;
    NamedIntMap marks;
    msg::OperationChain store(*requests, storeOwner, marks, owner.folders[msg::kHandsetInbox],
                              owner.folders[msg::kHandsetOutbox]);
    ASSERT_TRUE(store.Store(owner.folder, std::move(owner.saved), QStringLiteral("SM")));
    const auto w = Next();
    ASSERT_TRUE(w);
    store.OnWriteReply(w->ok != 0);
    ASSERT_TRUE(storeOwner.ended);

    // Read back through the reading dialog.
    FolderStore inbox, outbox;
    msg::ReadChain read(*requests, inbox, outbox, marks);
    ASSERT_TRUE(read.Prepare());
    for (int i = 0; i < 3; ++i) {
        const auto r = Next();
        ASSERT_TRUE(r);
        if (r->cookie != 2)
            read.OnCount(r->result == 0, r->values);
    }
    read.Start();
    msg::SmsReadDlg reading(read, nullptr);
    reading.show();
    while (!read.Finished()) {
        const auto r = Next();
        ASSERT_TRUE(r);
        read.OnReadReply(r->ok != 0);
        reading.Update();
    }
    ASSERT_EQ(inbox.GetItemCount() + outbox.GetItemCount(), 1);
    SMSMessage* back = nullptr;
    for (FolderStore* f : {&inbox, &outbox})
        f->ForEachItemLocked<SMSMessage>([&back](SMSMessage* m) { back = m; });
    ASSERT_NE(back->GetEmsData(), nullptr);
    EXPECT_EQ(emstest::Text(back->GetEmsData()), QStringLiteral("Look and listen now"));
    std::vector<int> types;
    for (const EmsObject* o : emstest::Objects(back->GetEmsData()))
        types.push_back(o->type);
    EXPECT_NE(std::find(types.begin(), types.end(), kEmsPicture), types.end()) << "the picture survives";
    EXPECT_NE(std::find(types.begin(), types.end(), kEmsUserMelody), types.end()) << "the melody survives";
}

}  // namespace
