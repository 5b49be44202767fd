#include "pages/message/operation_chain.h"

#include "app/core/record_funcs.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_join.h"
#include "pages/message/sms_rows.h"
#include "pages/message/sms_texts.h"

#include <QStringList>

#include <mutex>

namespace msg {

namespace {

constexpr int kNotReady = 1031;

// A message addressed to several recipients is stored for the first.
void FirstRecipientOnly(SMSMessage& m) {
    QStringList list;
    ApplyRecipientsToSms(&m, list);
}

}  // namespace

bool OperationChain::Begin(Kind kind) {
    if (kind_ != kNone)
        return false;
    kind_ = kind;
    cancel_ = false;
    erasing_ = false;
    item_ = 0;
    done_ = 0;
    original_ = nullptr;
    record_.reset();
    return true;
}

int OperationChain::Write(SMSMessage* message, const QString& memory, int cookie) {
    erasing_ = false;
    if (!owner_.SmsReady())
        return kNotReady;
    return agent_.WriteSms(message, memory, cookie);
}

int OperationChain::Erase(SMSMessage* message, int cookie) {
    erasing_ = true;
    if (!owner_.SmsReady())
        return kNotReady;
    return agent_.EraseSms(message, cookie);
}

bool OperationChain::Store(FolderStore* folder, std::unique_ptr<SMSMessage> message, const QString& memory) {
    if (!folder || !message || !Begin(kStore))
        return false;
    destination_ = folder;
    record_ = std::move(message);
    FirstRecipientOnly(*record_);
    if (Write(record_.get(), memory, 0) != 0)
        FailWrite();
    return true;
}

bool OperationChain::Replace(FolderStore* folder, SMSMessage* original, std::unique_ptr<SMSMessage> message) {
    if (!folder || !original || !message || !Begin(kReplace))
        return false;
    destination_ = folder;
    original_ = original;
    record_ = std::move(message);
    FirstRecipientOnly(*record_);
    // The replacement takes the stored parts' places.
    record_->fields().storageIndexes = original->GetIndexList();
    record_->SetStorage(original->GetStorage());
    int refused = kNotReady;
    if (owner_.SmsReady())
        refused = agent_.ReplaceSms(record_.get());
    if (refused != 0) {
        KeepRecord(kTextUpdateFailed);
        End();
    }
    return true;
}

bool OperationChain::CopyIn(const std::vector<SMSMessage*>& items, FolderStore* destination, const QString& memory,
                            bool targetIsInbox) {
    if (!destination || !Begin(kCopyIn))
        return false;
    items_ = items;
    destination_ = destination;
    memory_ = memory;
    targetIsInbox_ = targetIsInbox;
    StartCopy();
    return true;
}

bool OperationChain::MoveOut(const std::vector<SMSMessage*>& items, FolderStore* source, FolderStore* destination) {
    if (!source || !destination || items.empty() || !Begin(kMoveOut))
        return false;
    items_ = items;
    source_ = source;
    destination_ = destination;
    StartMoveOut();
    return true;
}

bool OperationChain::MoveIn(const std::vector<SMSMessage*>& items, FolderStore* source, FolderStore* destination,
                            const QString& memory, bool targetIsInbox, bool sourceOnPc) {
    if (!source || !destination || items.empty() || !Begin(kMoveIn))
        return false;
    items_ = items;
    source_ = source;
    destination_ = destination;
    memory_ = memory;
    targetIsInbox_ = targetIsInbox;
    sourceOnPc_ = sourceOnPc;
    StartCopy();
    return true;
}

// Kinds 3 and 5: the next item that fits is written as a new record.
void OperationChain::StartCopy() {
    for (; item_ < items_.size(); ++item_) {
        if (cancel_ && item_ > 0)
            break;
        SMSMessage* item = items_[item_];
        FolderStore* fit = destination_;
        if (kind_ == kMoveIn && item && item->GetPendingOp() == 0)
            fit = inbox_;
        else if (kind_ == kMoveIn && item && item->GetPendingOp() == 1)
            fit = outbox_;
        if (!item || !CopySmsHeaderLocked(item, fit))
            continue;
        record_.reset(NewSmsRecord());
        if (!record_)
            break;
        *record_ = *item;
        const bool keepStatus = kind_ == kMoveIn && (item->GetPendingOp() == 0 || item->GetPendingOp() == 1);
        if (!keepStatus)
            record_->SetStatus(targetIsInbox_ ? 2 : 4);
        FirstRecipientOnly(*record_);
        if (Write(record_.get(), memory_, static_cast<int>(item_)) != 0) {
            FailWrite();
            if (kind_ == kMoveIn) {
                owner_.ShowError(kTextMoveFailed);
            }
            End();
        }
        return;
    }
    End();
}

void OperationChain::StartMoveOut() {
    for (; item_ < items_.size(); ++item_) {
        if (owner_.PcMessageCount() >= kPcFolderLimit) {
            owner_.ShowError(kTextPcFull);
            break;
        }
        SMSMessage* item = items_[item_];
        if (!item || !CopySmsHeaderLocked(item, destination_))
            continue;
        if (Erase(item, static_cast<int>(item_)) != 0) {
            owner_.ShowError(kTextMoveFailed);
            break;
        }
        return;
    }
    End();
}

// The record written into a memory joins its folder.
void OperationChain::StoredRecord() {
    SMSMessage* record = record_.release();
    // A message restored from the "Trash Can" goes back to the handset
    // folder it came from.
    FolderStore* target = destination_;
    if (kind_ == kMoveIn && record->GetPendingOp() == 0 && inbox_)
        target = inbox_;
    else if (kind_ == kMoveIn && record->GetPendingOp() == 1 && outbox_)
        target = outbox_;
    const std::vector<int> indexes = record->GetIndexList();
    if (target == inbox_ && !indexes.empty()) {
        record->SetUserTag(indexes.front());
        marks_.Insert(ReadMarkKey(record->GetStorage(), indexes.front()), 1);
    }
    target->AddItem(record);
    ++done_;
    owner_.Added(target, record);
}

void OperationChain::KeepRecord(const QString& error) {
    // The written copy names the memory's locations; what is kept holds none.
    record_->fields().storageIndexes.clear();
    owner_.KeepUnwritten(std::move(record_), error);
}

void OperationChain::FailWrite() {
    if (kind_ == kStore && record_) {
        KeepRecord(kTextWriteFailed);
        End();
        return;
    }
    record_.reset();
    owner_.ShowError(kTextWriteFailed);
    if (kind_ == kStore)
        End();
}

void OperationChain::OnWriteReply(bool ok) {
    switch (kind_) {
    case kStore:
        if (ok)
            StoredRecord();
        else
            FailWrite();
        End();
        return;
    case kReplace:
        if (ok && original_) {
            {
                std::lock_guard lock(destination_->Mutex());
                *original_ = *record_;
            }
            owner_.Changed(original_);
        } else if (record_) {
            KeepRecord(kTextUpdateFailed);
        } else {
            owner_.ShowError(kTextUpdateFailed);
        }
        record_.reset();
        End();
        return;
    case kCopyIn:
        if (!ok) {
            FailWrite();
            End();
            return;
        }
        StoredRecord();
        ++item_;
        StartCopy();
        return;
    case kMoveIn:
        if (!ok) {
            FailWrite();
            End();
            return;
        }
        StoredRecord();
        if (sourceOnPc_) {
            MovedIn();
            NextItem();
        } else if (Erase(items_[item_], static_cast<int>(item_)) != 0) {
            owner_.ShowError(kTextMoveFailed);
            End();
        }
        return;
    default:
        return;
    }
}

void OperationChain::OnEraseReply(bool ok) {
    if (kind_ != kMoveOut && kind_ != kMoveIn)
        return;
    if (!ok) {
        owner_.ShowError(kTextMoveFailed);
        End();
        return;
    }
    if (kind_ == kMoveOut)
        MovedOut();
    else
        MovedIn();
    NextItem();
}

void OperationChain::NextItem() {
    ++item_;
    if (cancel_ || item_ >= items_.size()) {
        End();
        return;
    }
    if (kind_ == kMoveOut)
        StartMoveOut();
    else
        StartCopy();
}

void OperationChain::MovedOut() {
    SMSMessage* item = items_[item_];
    if (source_ == inbox_)
        marks_.pairs.erase(ReadMarkKey(item->GetStorage(), item->GetUserTag()));
    item->SetStorage(QStringLiteral("PC"));
    item->fields().storageIndexes.clear();
    owner_.Removed(source_, item);
    source_->MoveItem(item, *destination_);
    owner_.Added(destination_, item);
    items_[item_] = nullptr;
    ++done_;
}

void OperationChain::MovedIn() {
    SMSMessage* item = items_[item_];
    owner_.Removed(source_, item);
    source_->DeleteItem(item);
    items_[item_] = nullptr;
}

void OperationChain::End() {
    if (kind_ == kNone)
        return;
    kind_ = kNone;
    record_.reset();
    owner_.Ended();
}

}  // namespace msg
