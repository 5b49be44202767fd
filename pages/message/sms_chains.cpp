/*
 * Runs the modem's message work as chains driven by replies: a chain queues a request, returns,
 * and goes on when its owner hands the reply back. SendChain works through one job per recipient.
 * ReadChain scans the indexes of two memories into the handset folders and joins the parts at the
 * end. OperationChain is busy from Begin to End and walks items_ with item_, while
 * NewMessageReceiver takes reported messages from a queue. Reading and moving share the read
 * marks, keyed by memory and index, so both must build their keys alike.
 */
#include "pages/message/sms_chains.h"

#include "app/core/record_funcs.h"
#include "pages/message/sms_join.h"
#include "pages/message/sms_rows.h"

#include <QStringList>

#include <mutex>

namespace msg {

bool SendChain::Prepare(const std::vector<SMSMessage*>& sources) {
    sources_ = sources;
    jobs_.clear();
    sourceOf_.clear();
    rows_.clear();
    current_ = done_ = 0;
    cancel_ = finished_ = false;
    for (size_t s = 0; s < sources.size(); ++s) {
        if (!sources[s])
            continue;
        QStringList recipients;
        SplitRecipients(sources[s]->GetNumber(), recipients);
        for (const QString& r : recipients) {
            auto job = std::make_unique<SMSMessage>(*sources[s]);
            job->SetNumber(r);
            jobs_.push_back(std::move(job));
            // The index counts null sources too: for a null followed by a message to "1,2",
            // sourceOf_ becomes {1, 1}.
            sourceOf_.push_back(static_cast<int>(s));
            rows_.push_back(kWaiting);
        }
    }
    return !jobs_.empty();
}

void SendChain::Start() {
    if (!jobs_.empty() && !finished_)
        SendCurrent();
}

void SendChain::SendCurrent() {
    // A refused job fails at once and the chain goes on; iterative, so a
    // long list of refusals does not nest.
    while (!finished_ && agent_.SendSms(jobs_[current_].get()) != 0)
        Step(false);
}

void SendChain::OnReply(bool sent) {
    if (finished_)
        return;
    Step(sent);
    if (!finished_)
        SendCurrent();
}

void SendChain::Step(bool sent) {
    const SMSMessage& job = *jobs_[current_];
    SMSMessage* source = sources_[sourceOf_[current_]];
    struct tm when {};
    job.GetTime(when);
    source->SetTime(when);
    source->SetAccessTechnology(job.GetAccessTechnology());
    source->SetSendResult(sent ? 0 : 1);
    rows_[current_] = sent ? kSent : kFailed;
    ++done_;
    if (!cancel_ && current_ + 1 < JobCount())
        ++current_;
    else
        finished_ = true;
}

bool SendChain::Cancel() {
    if (finished_)
        return true;
    // The job in flight is not recalled; Step sees the flag when the reply arrives and finishes
    // instead of advancing.
    cancel_ = true;
    return false;
}

bool ReadChain::Prepare() {
    // OnCount fills these in order of arrival, without looking at a cookie, so their order must
    // match the first two requests below.
    memories_ = {{QStringLiteral("ME")}, {QStringLiteral("SM")}};
    counted_ = memory_ = 0;
    index_ = found_ = stored_ = 0;
    stop_ = finished_ = false;
    return agent_.CountSms(QStringLiteral("ME"), 1) == 0 && agent_.CountSms(QStringLiteral("SM"), 0) == 0 &&
           agent_.CountSms(QStringLiteral("SM"), 2) == 0;
}

void ReadChain::OnCount(bool ok, const std::vector<int>& values) {
    // Both memories are filled by now; the reply to the extra "SM" count would index past the end.
    if (counted_ >= memories_.size())
        return;
    Memory& m = memories_[counted_++];
    if (ok && values.size() >= 3) {
        m.first = values[0];
        m.last = values[1];
        m.used = values[2] > 0 ? values[2] : 0;
    }
}

QString ReadChain::Label() const {
    if (memory_ >= memories_.size())
        return QString();
    return MemoryText(memories_[memory_].name) + QStringLiteral(" ...");
}

int ReadChain::Used() const {
    return memory_ < memories_.size() ? memories_[memory_].used : 0;
}

void ReadChain::Start() {
    if (memories_.empty()) {
        End();
        return;
    }
    memory_ = 0;
    found_ = 0;
    index_ = memories_[0].first;
    ReadCurrent();
}

void ReadChain::ReadCurrent() {
    // A refusal ends the whole reading, not just this index: stop_ makes Next call End, so the
    // direct call to OnReadReply cannot lead to another read.
    if (agent_.ReadSms(&buffer_, memories_[memory_].name, index_) != 0) {
        stop_ = true;
        OnReadReply(false);
    }
}

void ReadChain::OnReadReply(bool found) {
    if (finished_)
        return;
    if (found) {
        ++found_;
        File();
    }
    Next();
}

// For a received message, a mark already held for its memory and index wins over the status just
// read: mark 1 gives status 2, mark 0 gives status 1. Without a mark, status 2 is noted as 1 and
// another received status as 0.
void ReadChain::File() {
    const Memory& m = memories_[memory_];
    FolderStore* folder = &outbox_;
    if (IsReceived(buffer_.GetStatus())) {
        buffer_.SetUserTag(index_);
        const int32_t key = ReadMarkKey(m.name, index_);
        const auto it = marks_.pairs.find(key);
        if (it == marks_.pairs.end())
            marks_.pairs[key] = buffer_.GetStatus() == 2 ? 1 : 0;
        else if (it->second == 1)
            buffer_.SetStatus(2);
        else if (it->second == 0)
            buffer_.SetStatus(1);
        folder = &inbox_;
    }
    SMSMessage* record = NewSmsRecord();
    if (!record)
        return;
    *record = buffer_;
    folder->AddItem(record);
    ++stored_;
}

void ReadChain::Next() {
    if (stop_) {
        End();
        return;
    }
    ++index_;
    const Memory& m = memories_[memory_];
    // The memory is left at its used count or its last index, whichever comes first. With first 1,
    // last 50 and used 3, messages found at 1, 2 and 7 end it at 7, and 8 to 50 are not read.
    if (found_ < m.used && index_ <= m.last) {
        ReadCurrent();
        return;
    }
    if (++memory_ >= memories_.size()) {
        End();
        return;
    }
    found_ = 0;
    index_ = memories_[memory_].first;
    ReadCurrent();
}

// Also runs after a cancel or a refusal, so the messages read until then are still joined.
void ReadChain::End() {
    finished_ = true;
    // The join rebuilds every message's EMS content from its segments, so
    // pictures, melodies and formats stay with the message.
    JoinSmsParts(inbox_);
    JoinSmsParts(outbox_);
}

}  // namespace msg

namespace msg {
namespace {

const QString kWriteFailed = QStringLiteral("Failed to write message(s)!");
const QString kMoveFailed = QStringLiteral("Failed to move message(s)!");
const QString kUpdateFailed = QStringLiteral("Failed to update the message!");
const QString kPcFull = QStringLiteral("Exceed maximum storage of PC folder. ");
constexpr int kNotReady = 1031;
constexpr int kPcLimit = 3000;

// A message addressed to several recipients is stored for the first.
void FirstRecipientOnly(SMSMessage& m) {
    QStringList list;
    ApplyRecipientsToSms(&m, list);
}

}  // namespace

// Claims the chain for one operation. Callers test their arguments first and this last, because an
// early return after a successful Begin would leave the chain busy.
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

// True means that the chain has taken the message, not that it was written. A refused write goes
// through FailWrite at once, so KeepUnwritten and Ended can be called before this returns.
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
        KeepRecord(kUpdateFailed);
        End();
    }
    return true;
}

bool OperationChain::CopyIn(const std::vector<SMSMessage*>& items, FolderStore* destination, const QString& memory,
                            bool targetIsInbox) {
    // An empty list is accepted here, unlike in the moves: StartCopy finds nothing to write and
    // ends the operation at once.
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
        // The test must use the folder the record will join in the end, so this choice has to
        // agree with the one in StoredRecord: pending op 0 is the inbox, 1 the outbox.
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
        // A message going back to the inbox or outbox keeps its status; others get 2 for an inbox
        // and 4 otherwise.
        const bool keepStatus = kind_ == kMoveIn && (item->GetPendingOp() == 0 || item->GetPendingOp() == 1);
        if (!keepStatus)
            record_->SetStatus(targetIsInbox_ ? 2 : 4);
        FirstRecipientOnly(*record_);
        if (Write(record_.get(), memory_, static_cast<int>(item_)) != 0) {
            FailWrite();
            if (kind_ == kMoveIn) {
                owner_.ShowError(kMoveFailed);
            }
            End();
        }
        return;
    }
    End();
}

void OperationChain::StartMoveOut() {
    for (; item_ < items_.size(); ++item_) {
        // Tested before each erase because every moved message adds to the PC folders: at 2999 one
        // more may go, at 3000 the rest stay in the source.
        if (owner_.PcMessageCount() >= kPcLimit) {
            owner_.ShowError(kPcFull);
            break;
        }
        SMSMessage* item = items_[item_];
        if (!item || !CopySmsHeaderLocked(item, destination_))
            continue;
        // The record changes folders only in OnEraseReply, so a refused or failed erase leaves it
        // where it was.
        if (Erase(item, static_cast<int>(item_)) != 0) {
            owner_.ShowError(kMoveFailed);
            break;
        }
        return;
    }
    End();
}

// The record written into a memory joins its folder.
void OperationChain::StoredRecord() {
    // The folder takes the record over; with record_ empty, the reset in End cannot free it.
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
        // Tag and mark use the same key as ReadChain::File, so a later reading finds the mark, and
        // mark 1 gives the message status 2 there.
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

// A failed store hands the message to the owner, as the chain holds it alone. Copies and moves
// just drop the record, because the item it was made from is still in its folder.
void OperationChain::FailWrite() {
    if (kind_ == kStore && record_) {
        KeepRecord(kWriteFailed);
        End();
        return;
    }
    record_.reset();
    owner_.ShowError(kWriteFailed);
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
                // Assigning in place keeps pointers to the stored record valid. The inner block
                // releases the lock before Changed is called.
                std::lock_guard lock(destination_->Mutex());
                *original_ = *record_;
            }
            owner_.Changed(original_);
        } else if (record_) {
            KeepRecord(kUpdateFailed);
        } else {
            owner_.ShowError(kUpdateFailed);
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
        // The new copy is stored before the old one goes, so a failure in between leaves the
        // message twice rather than not at all. A source on the PC needs no erase in the modem.
        if (sourceOnPc_) {
            MovedIn();
            NextItem();
        } else if (Erase(items_[item_], static_cast<int>(item_)) != 0) {
            owner_.ShowError(kMoveFailed);
            End();
        }
        return;
    default:
        return;
    }
}

void OperationChain::OnEraseReply(bool ok) {
    // Only the two moves erase; a reply that comes after End finds kNone and is dropped.
    if (kind_ != kMoveOut && kind_ != kMoveIn)
        return;
    if (!ok) {
        owner_.ShowError(kMoveFailed);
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
    // The key is built from storage and tag, so this must come before SetStorage. A mark left
    // behind would decide the status of the next message read at that index.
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

// done_ is not raised here because StoredRecord has already counted the item. The slot is cleared
// since the record is gone after DeleteItem.
void OperationChain::MovedIn() {
    SMSMessage* item = items_[item_];
    owner_.Removed(source_, item);
    source_->DeleteItem(item);
    items_[item_] = nullptr;
}

void OperationChain::End() {
    // A store whose write reply reports failure gets here twice, from FailWrite and then from
    // OnWriteReply; the second call stops here.
    if (kind_ == kNone)
        return;
    kind_ = kNone;
    record_.reset();
    owner_.Ended();
}

}  // namespace msg

namespace msg {

void NewMessageReceiver::OnReport(const QString& storage, int index, int rat) {
    ReadNext(queue_.Push({storage, index, rat}));
}

void NewMessageReceiver::ReadNext(std::optional<NewMessageEntry> entry) {
    while (entry) {
        reading_ = *entry;
        // A fresh buffer keeps fields of the previous message out of this one.
        buffer_ = SMSMessage();
        buffer_.SetAccessTechnology(entry->rat);
        if (agent_.ReadSms(&buffer_, entry->storage, entry->index) == 0)
            return;
        // Refused: the message stays in the modem and is listed after the next download.
        entry = queue_.Done();
    }
}

int NewMessageReceiver::OnReadReply(bool found) {
    if (!queue_.InFlight())
        return 0;
    int filed = 0;
    // Filing must come before ReadNext, which overwrites buffer_ and reading_ with the next entry.
    if (found)
        filed = FileNewMessage(buffer_, reading_.storage, reading_.index, staging_, inbox_, marks_);
    ReadNext(queue_.Done());
    return filed;
}

}  // namespace msg
