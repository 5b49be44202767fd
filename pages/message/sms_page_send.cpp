// The message page sends what the editor or the list hands it, and keeps
// what the editor saves, or could not write into a modem memory.
#include "pages/message/sms_page.h"
#include "pages/message/sms_page_shared.h"

#include "app/tarnwell_app.h"

#include "app/core/app_options.h"
#include "app/core/core_services.h"
#include "app/core/private_messages.h"
#include "app/core/record_funcs.h"
#include "app/main_frame.h"
#include "app/ui/skin_text.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/heap_object.h"
#include "modem/agent/request.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/message/cb_join.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/folder_item.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_folder_ops.h"
#include "pages/message/sms_header_bar.h"
#include "pages/message/sms_rows.h"
#include "pages/message/sms_texts.h"
#include "pages/message/sms_tree.h"
#include "platform/audio/sound_player.h"
#include "platform/trace.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QShortcut>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <mutex>

namespace msg {
// ---- sending ----

void SmsPage::SendSelected() {
    if (!folders_[kPcOutbox] || sendDlg_)
        return;
    std::vector<SMSMessage*> sources;
    for (SMSMessage* m : list_->SelectedMessages())
        if (m && Accepts(folders_[kPcOutbox], *m))
            sources.push_back(m);
    sendBatch_.Set(AcceptedCopies(sources, folders_[kPcOutbox]), RefsOf(list_->Shown(), sources));
    SendList();
}

void SmsPage::OpenReader(SMSMessage* message) {
    if (!reader_) {
        reader_ = new MessageReaderDlg(this);
        reader_->installEventFilter(this);  // its showing and hiding is a busy section
        // The commands run on the message the reader shows, whatever row
        // the list has selected meanwhile.
        connect(reader_, &MessageReaderDlg::Command, this, [this](int id) {
            SMSMessage* shown = readerMessage_;
            if (id == kCmdNewMessage)
                NewMessage();
            else if (id == kCmdReply)
                ReplyTo(shown);
            else if (id == kCmdForward)
                ForwardMessage(shown);
        });
        connect(reader_, &MessageReaderDlg::Closed, this, &SmsPage::CloseReader);
    }
    readerMessage_ = message;
    QString text;
    message->GetTextW(text);
    struct tm t {};
    message->GetTime(t);
    reader_->SetContent(message->GetNumber(), TimeText(t), text, message);
    reader_->show();
    reader_->raise();
}

bool SmsPage::SendFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) {
    if (sendDlg_) {
        // One send at a time: the editor keeps its text.
        ShowError(kTextCannotSendNow);
        return false;
    }
    // An edited draft is sent as edited, and the draft keeps the edits.
    if (original) {
        FolderStore* folder = FolderOf(original);
        if (folder && !folders_.IsHandset(folder)) {
            {
                std::lock_guard lock(folder->Mutex());
                *original = *message;
            }
            Changed(original);
        }
    }
    std::vector<std::unique_ptr<SMSMessage>> list;
    list.push_back(std::move(message));
    sendBatch_.Set(std::move(list), {RefOf(FolderOf(original), original)});
    SendList();
    return true;
}

void SmsPage::SendList() {
    if (!folders_[kSentFolder])
        return;
    const std::vector<SMSMessage*> sources = sendBatch_.Messages();
    sendDlg_ = new SmsSendDlg(*sendRequests_, this);
    connect(sendDlg_, &SmsSendDlg::Finished, this, &SmsPage::KeepSent);
    connect(sendDlg_, &SmsSendDlg::Done, this, &SmsPage::SendDone);
    if (sources.empty() || !sendDlg_->Prepare(sources)) {
        delete sendDlg_;
        sendDlg_ = nullptr;
        sendBatch_.Clear();
        twl::AppMessageBox(this, kTextSendFailed, QString(), twl::kMbOk);
        return;
    }
    BeginBusy();
    sendDlg_->show();
    sendDlg_->Start();
}

void SmsPage::OnSendReply(const SmsReply& reply) {
    if (reply.id == kReqSend && sendDlg_)
        sendDlg_->OnReply(reply.ok != 0);
    else if (operation_ && (reply.id == kReqWrite || reply.id == kReqReplace))
        operation_->OnWriteReply(reply.ok != 0, reply.result);
    else if (operation_ && reply.id == kReqEraseOut)
        operation_->OnEraseReply(EraseOutcomeOf(reply.ok != 0, reply.result));
    if (opDlg_)
        opDlg_->Update();
}

void SmsPage::ShowOperation(const QString& title) {
    // A chain that ended at once (every request refused) needs no window.
    if (!operation_ || !operation_->Running() || opDlg_)
        return;
    opDlg_ = new SmsOperationDlg(title, *operation_, this);
    ShowPopup(opDlg_);
}


void SmsPage::KeepSent() {
    // As soon as every job has its outcome, not when the dialog closes: the
    // program may end first. With "Save Sent Message" set what was sent is
    // kept in "Sent Message"; a message that missed any recipient stays in
    // the PC "Outbox" for those it missed, so its text is not lost.
    if (!sendDlg_)
        return;
    const bool keepSent = GetConfigInt(QStringLiteral("SMSSetting"), QStringLiteral("SaveSentMsg"), 0) != 0;
    const SendBatch::Kept kept = sendBatch_.Keep(folders_, keepSent, doc_.SmsStore(), sendDlg_->Chain().Outcomes());
    for (const auto& [folder, record] : kept.added)
        list_->AddRowOf(folder, record);
    for (SMSMessage* record : kept.changed)
        Changed(record);
    list_->UpdateCount();
}

void SmsPage::SendDone() {
    sendDlg_->deleteLater();
    sendDlg_ = nullptr;
    EndBusy();
    list_->UpdateCount();
    twl::PostMessage(hwnd_, WM_CONTACTS_EDITED, 0, 0);
}

void SmsPage::SaveFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) {
    // The editor is tied to its record: whatever rows moved meanwhile, only
    // that record is replaced, and only while it is still stored.
    FolderStore* folder = original ? FolderOf(original) : nullptr;
    if (folder && !folders_.IsHandset(folder)) {
        {
            std::lock_guard lock(folder->Mutex());
            *original = *message;
        }
        Changed(original);
        return;
    }
    if (folder && folders_.IsHandset(folder)) {
        if (StorageJobRunning()) {
            KeepUnwritten(std::move(message), kTextStorageBusy);
            return;
        }
        if (!RunOperation(QString(), true, [&](OperationChain& chain) { return chain.Replace(folder, original, std::move(message)); }) &&
            message)
            KeepUnwritten(std::move(message), QStringLiteral("Failed to save the message!"));
        return;
    }
    if (FolderStore* draft = folders_[kDraftFolder])
        list_->StoreNew(draft, std::move(message));
}

void SmsPage::SaveNewFromEditor(std::unique_ptr<SMSMessage> message, FolderStore* folder) {
    if (!folder)
        return;
    if (folders_.IsHandset(folder) && StorageJobRunning()) {
        KeepUnwritten(std::move(message), kTextStorageBusy);
        return;
    }
    if (!list_->StoreNew(folder, std::move(message)) && message)
        KeepUnwritten(std::move(message), kTextWriteFailed);
}

void SmsPage::EditorWriteFailed(std::unique_ptr<SMSMessage> message) {
    KeepUnwritten(std::move(message), kTextWriteFailed);
}

bool SmsPage::KeepInDraft(std::unique_ptr<SMSMessage>& message) {
    FolderStore* draft = folders_[kDraftFolder];
    if (!message || !draft)
        return false;
    // Kept on the PC: it holds no location of a modem memory.
    message->SetStorage(QStringLiteral("PC"));
    message->fields().storageIndexes.clear();
    list_->StoreNew(draft, std::move(message));
    return true;
}

void SmsPage::KeepUnwritten(std::unique_ptr<SMSMessage> message, const QString& error) {
    // What could not go into a modem memory is kept on the PC.
    ShowError(KeepInDraft(message) ? error + QStringLiteral("\n\n") + page::kKeptInDraft : error);
}

}  // namespace msg
