#include "pages/message/message_page_core.h"

#include "modem/link/me_drv.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace msg {

MessagePageCore::MessagePageCore(MessagePageView& view, SmsRequests& download, SmsRequests& incoming,
                                 FolderStore* inbox, FolderStore* outbox, NamedIntMap& readMarks)
    : view_(view), downloadRequests_(download), inbox_(inbox), outbox_(outbox), marks_(readMarks) {
    if (inbox_)
        receiver_ = std::make_unique<NewMessageReceiver>(incoming, *inbox_, marks_);
}

void MessagePageCore::BeginBusy() {
    ++busy_;
    view_.BusyChanged(true);
}

void MessagePageCore::EndBusy() {
    if (busy_ == 0)
        return;
    if (--busy_ == 0)
        view_.BusyChanged(false);
}

void MessagePageCore::SetUnread(int count, int trayIcon) {
    unread_ = std::max(0, count);
    view_.UnreadChanged(unread_, trayIcon);
}

void MessagePageCore::InboxUnreadGone(const SMSMessage& message) {
    if (message.GetStatus() != 1 || unread_ == 0 || (receiver_ && receiver_->CountsLater(message)))
        return;
    SetUnread(unread_ - 1, unread_ - 1 == 0 ? kTrayChoose : -1);
}

void MessagePageCore::InboxMessageAdded(const SMSMessage& added) {
    if (added.GetStatus() == 1)
        SetUnread(unread_ + 1, ICON_TRAY_UNREAD);
}

bool MessagePageCore::OnStorageIndicator(const QString& value) {
    if (value == QLatin1String("0")) {
        fullAlertArmed_ = true;
        return false;
    }
    if (value != QLatin1String("3") || !fullAlertArmed_)
        return false;
    fullAlertArmed_ = false;
    return true;
}

bool MessagePageCore::TakeStorageFullFromCount() {
    return std::exchange(fullCountToTell_, false);
}

bool MessagePageCore::AdoptSimKeepingReported(const QString& imsi) {
    std::vector<std::pair<int32_t, int>> kept;
    for (const auto& [storage, index] : reported_)
        for (const int32_t key : {ReadMarkKey(storage, index), RatMarkKey(storage, index)})
            if (const auto it = marks_.pairs.find(key); it != marks_.pairs.end())
                kept.emplace_back(key, it->second);
    if (!AdoptSim(marks_, imsi))
        return false;
    if (receiver_)
        receiver_->OtherSim();
    for (const auto& [key, value] : kept)
        marks_.pairs[key] = value;
    return true;
}

void MessagePageCore::OnNewMessageReport(const QString& storage, int index, int rat) {
    const std::pair<QString, int> at{storage, index};
    if (std::find(reported_.begin(), reported_.end(), at) == reported_.end())
        reported_.push_back(at);
    // The memory being downloaded changed under the download.
    if (download_)
        download_->MessageStored(storage);
    if (receiver_)
        receiver_->OnReport(storage, index, rat);
}

void MessagePageCore::OnNewReply(const SmsReply& reply) {
    if (reply.id != kReqRead || !receiver_)
        return;
    const int filed = receiver_->OnReadReply(reply.ok != 0);
    // A message shown already that got a missing part is no new message.
    if (filed <= 0 && receiver_->Completed().empty())
        return;
    if (filed > 0)
        SetUnread(unread_ + filed, ICON_TRAY_UNREAD);
    view_.NewMessagesFiled(filed, receiver_->Completed());
}

bool MessagePageCore::StartDownload() {
    if (!inbox_ || !outbox_ || download_ || view_.OperationRunning())
        return false;
    BeginBusy();
    view_.HandsetFoldersEmptying();
    inbox_->Clear(true);
    outbox_->Clear(true);
    // Reports that come meanwhile wait: the download may read their messages.
    if (receiver_)
        receiver_->BeginDownload();
    download_ = std::make_unique<ReadChain>(downloadRequests_, *inbox_, *outbox_, marks_);
    if (!download_->Prepare())
        EndDownload(false);
    return true;
}

void MessagePageCore::OnDownloadReply(const SmsReply& reply) {
    if (!download_)
        return;
    if (reply.id == kReqCount && reply.cookie == 3) {
        download_->OnRecount(reply.result == 0, reply.values);
    } else if (reply.id == kReqCount) {
        if (reply.cookie != 2) {
            download_->OnCount(reply.result == 0, reply.values);
            const int capacity =
                reply.result == 0 && reply.values.size() >= 2 ? reply.values[1] - reply.values[0] + 1 : 0;
            (reply.cookie == 0 ? simCapacity_ : modemCapacity_) = std::max(0, capacity);
            (reply.cookie == 0 ? simFullCounted_ : modemFullCounted_) =
                capacity > 0 && reply.values.size() >= 3 && reply.values[2] >= capacity;
        } else if (reply.result == 0) {
            download_->Start();
            if (download_ && !download_->Finished())
                view_.ShowReading(*download_);
        } else {
            EndDownload(false);
            return;
        }
    } else if (reply.id == kReqRead) {
        download_->OnReadReply(reply.ok != 0, reply.result != RESULT_TIMEOUT && reply.result != RESULT_CANCELLED);
        view_.UpdateReading();
    }
    if (download_ && download_->Finished())
        EndDownload(true);
}

void MessagePageCore::EndDownload(bool ok) {
    view_.CloseReading();
    std::unique_ptr<ReadChain> done = std::move(download_);
    // The parts of messages the download found incomplete wait for the rest
    // with the receiver, which reads the reports that came meanwhile.
    if (receiver_)
        receiver_->EndDownload(ok && done ? done->Incomplete() : std::vector<SMSMessage>{},
                               ok && done ? done->Prints() : FiledParts{});
    done.reset();
    // New messages go to the SIM first, then to the modem's own memory (the
    // settings set it so): with no room in either (or a full SIM in a modem
    // without a memory of its own) the storage is full, told once per
    // filling, as the indicator tells it; a count with room arms it again.
    const bool full = simFullCounted_ && (modemCapacity_ == 0 || modemFullCounted_);
    if (ok && full)
        fullCountToTell_ = OnStorageIndicator(QStringLiteral("3"));
    else if (ok)
        OnStorageIndicator(QStringLiteral("0"));
    simFullCounted_ = false;
    modemFullCounted_ = false;
    EndBusy();
    if (ok)
        SetUnread(UnreadFound(), kTrayChoose);
    view_.DownloadEnded(ok);
}

int MessagePageCore::UnreadFound() const {
    // Every unread message counts, also one stored before the program could
    // hear of it; those that came while the download ran count as their
    // reports are read.
    int count = 0;
    inbox_->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        if (m->GetStatus() == 1 && !(receiver_ && receiver_->CountsLater(*m)))
            ++count;
    });
    return count;
}

void SendBatch::Set(std::vector<std::unique_ptr<SMSMessage>> messages, std::vector<RecordRef> sources) {
    messages_ = std::move(messages);
    sources_ = std::move(sources);
}

void SendBatch::Clear() {
    messages_.clear();
    sources_.clear();
}

std::vector<SMSMessage*> SendBatch::Messages() const {
    std::vector<SMSMessage*> out;
    for (const auto& m : messages_)
        out.push_back(m.get());
    return out;
}

SendBatch::Kept SendBatch::Keep(const Folders& folders, bool keepSent, const FolderStore& root,
                                const std::vector<SendChain::Outcome>& outcomes) {
    Kept kept;
    const auto file = [&kept](std::unique_ptr<SMSMessage> record, FolderStore* target) {
        SMSMessage* r = record.release();
        target->AddItem(r);
        kept.added.emplace_back(target, r);
    };
    for (size_t i = 0; i < messages_.size(); ++i) {
        std::unique_ptr<SMSMessage> message = std::move(messages_[i]);
        SendChain::Outcome o;
        if (i < outcomes.size())
            o = outcomes[i];
        else
            (message->GetSendResult() == 0 ? o.reached : o.unreached).append(message->GetNumber());
        const RecordRef source = i < sources_.size() ? sources_[i] : RecordRef{};
        message->SetStorage(QStringLiteral("PC"));
        if (!o.reached.isEmpty()) {
            if (FolderStore* target = SentMessageFolder(folders, true, keepSent, source.folder)) {
                // Addressed to those it reached; the message itself when it reached all.
                auto sent = o.unreached.isEmpty() ? std::move(message) : std::make_unique<SMSMessage>(*message);
                sent->SetNumber(o.reached.join(QLatin1Char(';')));
                sent->SetStatus(kSmsSent);
                sent->SetSendResult(0);
                file(std::move(sent), target);
            }
        }
        if (o.unreached.isEmpty() || !message)
            continue;
        const QString missed = o.unreached.join(QLatin1Char(';'));
        FolderStore* target = SentMessageFolder(folders, false, keepSent, source.folder);
        if (!target) {
            // Sent again from the PC "Outbox": its record there waits for
            // those the message did not reach (all of them: it is as it was).
            if (SMSMessage* record = FindRecord(root, source)) {
                if (!o.reached.isEmpty()) {
                    std::lock_guard lock(source.folder->Mutex());
                    record->SetNumber(missed);
                    kept.changed.push_back(record);
                }
                continue;
            }
            target = folders[kPcOutbox];  // the record went meanwhile: the text stays
            if (!target)
                continue;
        }
        message->SetNumber(missed);
        message->SetStatus(kSmsStoredUnsent);
        message->SetSendResult(1);
        file(std::move(message), target);
    }
    Clear();
    return kept;
}

FolderStore* SentMessageFolder(const Folders& folders, bool sent, bool keepSent, const FolderStore* sourceFolder) {
    if (sent)
        return keepSent ? folders[kSentFolder] : nullptr;
    if (sourceFolder && sourceFolder == folders[kPcOutbox])
        return nullptr;
    return folders[kPcOutbox];
}

}  // namespace msg
