#include "pages/message/operation_chain.h"

#include "app/core/record_funcs.h"
#include "modem/data/ems_lib.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_join.h"
#include "pages/message/sms_list_rules.h"
#include "pages/message/sms_rows.h"
#include "pages/message/sms_texts.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace msg {

namespace {

constexpr int kNotReady = 1031;
// The agent's results of a command the modem did not answer in time, and of
// one cancelled (the session closed).
constexpr int kResultTimeOut = 32512;
constexpr int kResultCancelled = 32514;

// A message addressed to several recipients is stored for the first.
void FirstRecipientOnly(SMSMessage& m) {
    QStringList list;
    ApplyRecipientsToSms(&m, list);
}

// A message leaving the modem's memory takes the read marks of all its
// locations along: a message stored there later is read afresh.
void DropReadMarks(NamedIntMap& marks, const SMSMessage& message) {
    for (const int index : message.GetIndexList())
        marks.pairs.erase(ReadMarkKey(message.GetStorage(), index));
}

}  // namespace

bool OperationChain::Begin(Kind kind) {
    if (kind_ != kNone)
        return false;
    kind_ = kind;
    cancel_ = false;
    copiesSaved_ = false;
    item_ = 0;
    done_ = 0;
    gone_ = 0;
    items_.clear();
    original_ = {};
    record_.reset();
    erasing_.reset();
    return true;
}

void OperationChain::TakeItems(const std::vector<SMSMessage*>& items, FolderStore* source, bool byIdentity) {
    for (SMSMessage* m : items) {
        if (!m)
            continue;
        Item item;
        if (byIdentity)
            item.ref = RefOf(source, m);
        else
            item.copy = std::make_unique<SMSMessage>(*m);
        items_.push_back(std::move(item));
    }
}

SMSMessage* OperationChain::ItemNow() {
    if (item_ >= items_.size())
        return nullptr;
    Item& item = items_[item_];
    if (item.copy)
        return item.copy.get();
    SMSMessage* record = item.ref.folder ? FindRecord(*item.ref.folder, item.ref) : nullptr;
    if (!record)
        ++gone_;
    return record;
}

// A long message stored into the modem's memory takes the codec's next
// concatenation reference. Stored under the reference of a message of the
// same number that the memory holds (a received message copied back keeps
// its sender and time stamp), its parts would be joined with that
// message's when the memory is read again. The references those messages
// use are drawn off here, so that the store draws one that none of them uses.
void OperationChain::SkipHeldReferences(const SMSMessage& message) {
    std::set<uint8_t> held;
    const auto add = [&](const FolderStore* folder) {
        if (folder)
            held.merge(ReferencesOf(*folder, message.GetNumber()));
    };
    // A download files received messages into the inbox, the others into the outbox.
    if (IsReceived(message.GetStatus())) {
        add(inbox_);
        add(staging_);
    } else {
        add(outbox_);
    }
    if (held.empty())
        return;
    // The counter runs 1, 2, ..., 255, 0, 1: a store draws the one after the last drawn.
    for (int drawn = 0; drawn < 256; ++drawn)
        if (!held.count(static_cast<uint8_t>(EmsNewConcatReference() + 1)))
            return;
}

int OperationChain::Write(SMSMessage* message, const QString& memory, int cookie) {
    if (!owner_.SmsReady())
        return kNotReady;
    SkipHeldReferences(*message);
    return agent_.WriteSms(message, memory, cookie);
}

int OperationChain::Erase(const SMSMessage& item, int cookie) {
    erasing_ = std::make_unique<SMSMessage>(item);
    if (!owner_.SmsReady())
        return kNotReady;
    return agent_.EraseSms(erasing_.get(), cookie);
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
    original_ = RefOf(folder, original);
    record_ = std::move(message);
    FirstRecipientOnly(*record_);
    // The replacement takes the stored parts' places.
    record_->fields().storageIndexes = original->GetIndexList();
    record_->SetStorage(original->GetStorage());
    int refused = kNotReady;
    if (owner_.SmsReady()) {
        SkipHeldReferences(*record_);
        refused = agent_.ReplaceSms(record_.get());
    }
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
    TakeItems(items, nullptr, false);
    destination_ = destination;
    memory_ = memory;
    targetIsInbox_ = targetIsInbox;
    StartCopy();
    return true;
}

bool OperationChain::MoveOut(const std::vector<SMSMessage*>& items, FolderStore* source, FolderStore* destination) {
    if (!source || !destination || items.empty() || !Begin(kMoveOut))
        return false;
    TakeItems(items, source, true);
    source_ = source;
    destination_ = destination;
    StartMoveOut();
    return true;
}

bool OperationChain::MoveIn(const std::vector<SMSMessage*>& items, FolderStore* source, FolderStore* destination,
                            const QString& memory, bool targetIsInbox, bool sourceOnPc) {
    if (!source || !destination || items.empty() || !Begin(kMoveIn))
        return false;
    TakeItems(items, source, true);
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
        SMSMessage* item = ItemNow();
        if (!item)
            continue;
        const int origin = item->GetPendingOp();
        FolderStore* fit = destination_;
        if (kind_ == kMoveIn && origin == 0)
            fit = inbox_;
        else if (kind_ == kMoveIn && origin == 1)
            fit = outbox_;
        if (!CopySmsHeaderLocked(item, fit))
            continue;
        record_.reset(NewSmsRecord());
        if (!record_)
            break;
        *record_ = *item;
        const bool keepStatus = kind_ == kMoveIn && (origin == 0 || origin == 1);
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
        SMSMessage* item = ItemNow();
        if (!item || !CopySmsHeaderLocked(item, destination_))
            continue;
        if (!copiesSaved_ && !SaveMovedCopies())
            break;
        if (Erase(*item, static_cast<int>(item_)) != 0) {
            owner_.ShowError(kTextMoveFailed);
            break;
        }
        return;
    }
    End();
}

// The data file leaves the handset folders out: before the first erase,
// copies of the items still to move are filed as PC messages for one save
// and taken out again. A kill after an erase then finds the message in the
// file; one before its erase finds it on the modem too, listed twice rather
// than lost. No erase is sent when the save fails.
// The same save leaves out the items' read marks: after a kill the mark of
// a location erased would else be taken by a message the modem stores there
// later, listed read though nobody saw it. Without its mark a location is
// listed as the modem reports it: a message stored later unread, and one
// whose erase never went out (or was refused) read, as the download's read
// left it; an unread mark stays.
bool OperationChain::SaveMovedCopies() {
    std::vector<SMSMessage*> copies;
    std::map<int32_t, int32_t> readMarks;
    for (size_t i = item_; i < items_.size(); ++i) {
        const RecordRef& ref = items_[i].ref;
        const SMSMessage* record = ref.folder ? FindRecord(*ref.folder, ref) : nullptr;
        if (!record)
            continue;
        for (const int index : record->GetIndexList()) {
            const auto mark = marks_.pairs.find(ReadMarkKey(record->GetStorage(), index));
            if (mark != marks_.pairs.end() && mark->second == 1)
                readMarks.insert(*mark);
        }
        SMSMessage* copy = NewPcCopy(*record);
        if (!copy)
            break;
        destination_->AddItem(copy);
        copies.push_back(copy);
    }
    for (const auto& [key, read] : readMarks)
        marks_.pairs.erase(key);
    QString failure;
    const bool saved = owner_.SaveDataFile(failure);
    for (const auto& [key, read] : readMarks)
        marks_.pairs[key] = read;
    for (SMSMessage* copy : copies)
        destination_->DeleteItem(copy);
    if (!saved) {
        owner_.ShowError(failure.isEmpty() ? kTextMoveFailed : kTextMoveFailed + QStringLiteral("\n\n") + failure);
        return false;
    }
    copiesSaved_ = true;
    // The folders now lack the moved messages until each erase is answered:
    // a save meanwhile would leave a kill nothing of the one whose erase is
    // out.
    owner_.HoldDataSaves(true);
    savesHeld_ = true;
    return true;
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
        // The modem stores every received message read: the table keeps
        // whether it is, so one restored unread is listed unread again.
        const int read = record->GetStatus() == 1 ? 0 : 1;
        for (const int index : indexes)
            marks_.pairs[ReadMarkKey(record->GetStorage(), index)] = read;
    }
    if (target == inbox_ || target == outbox_)
        KeepRat(marks_, *record);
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

void OperationChain::OnWriteReply(bool ok, int result) {
    switch (kind_) {
    case kStore:
        if (ok)
            StoredRecord();
        else
            FailWrite();
        End();
        return;
    case kReplace:
        if (ok) {
            // The editor's record, wherever its row is now; gone meanwhile,
            // what the modem now stores is filed as a record of its own.
            if (SMSMessage* original = FindRecord(*destination_, original_)) {
                {
                    std::lock_guard lock(destination_->Mutex());
                    *original = *record_;
                }
                owner_.Changed(original);
            } else {
                StoredRecord();
            }
        } else {
            ReplaceFailed(result);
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
    case kMoveIn: {
        if (!ok) {
            FailWrite();
            End();
            return;
        }
        StoredRecord();
        if (sourceOnPc_) {
            if (SMSMessage* item = ItemNow())
                MovedIn(item);
            NextItem();
            return;
        }
        // The copy is written: the original's parts are erased from the modem.
        SMSMessage* item = ItemNow();
        if (!item) {
            NextItem();
        } else if (Erase(*item, static_cast<int>(item_)) != 0) {
            owner_.ShowError(kTextMoveFailed);
            End();
        }
        return;
    }
    default:
        return;
    }
}

// The replace erases the stored parts before it writes: what failed may
// have erased some or all of them. The record takes the locations that
// still hold it (those its erase did not reach); when none does, or the
// answer is not known, it is no longer listed as on the modem: its text is
// kept on the PC, and a location it named is never erased for it again.
void OperationChain::ReplaceFailed(int result) {
    QString error = kTextUpdateFailed;
    SMSMessage* original = FindRecord(*destination_, original_);
    if (original) {
        const std::vector<int> had = original->GetIndexList();
        std::vector<int> held;
        if (record_ && result != kResultTimeOut && result != kResultCancelled)
            held = record_->GetIndexList();
        const bool within = std::all_of(held.begin(), held.end(), [&](int index) {
            return std::find(had.begin(), had.end(), index) != had.end();
        });
        if (!within)
            held.clear();
        if (held.empty() && !had.empty()) {
            LeftModem(destination_, original);
            error += QStringLiteral("\n\n") + kTextReplacedKeptOnPc;
        } else if (held != had) {
            // Parts already erased leave the record: another message may take their locations.
            SMSMessage erased(*original);
            erased.fields().storageIndexes.clear();
            for (const int index : had)
                if (std::find(held.begin(), held.end(), index) == held.end())
                    erased.fields().storageIndexes.push_back(index);
            DropReadMarks(marks_, erased);
            DropRat(marks_, erased);
            {
                std::lock_guard lock(destination_->Mutex());
                original->fields().storageIndexes = held;
            }
            owner_.Changed(original);
        }
    }
    if (record_)
        KeepRecord(error);
    else
        owner_.ShowError(error);
}

void OperationChain::LeftModem(FolderStore* folder, SMSMessage* record) {
    DropReadMarks(marks_, *record);
    DropRat(marks_, *record);
    owner_.Removed(folder, record);
    {
        std::lock_guard lock(folder->Mutex());
        record->SetStorage(QStringLiteral("PC"));
        record->fields().storageIndexes.clear();
    }
    KeepRatInTag(*record);
    FolderStore* pc = owner_.PcFolderFor(*record);
    if (pc && folder->MoveItem(record, *pc))
        folder = pc;
    owner_.Added(folder, record);
}

void OperationChain::Abandon() {
    // Only a move to the PC takes a message out of a handset folder before
    // its answer; the others leave their records where the data file keeps
    // them, or hand them back when the closing agent answers.
    if (kind_ != kMoveOut || !erasing_)
        return;
    if (SMSMessage* item = ItemNow())
        MovedOut(item);
    abandoned_.push_back(std::move(erasing_));
    End();
}

EraseOutcome EraseOutcomeOf(bool ok, int result) {
    if (ok)
        return EraseOutcome::kErased;
    return result == kResultTimeOut || result == kResultCancelled ? EraseOutcome::kUnknown : EraseOutcome::kFailed;
}

void OperationChain::OnEraseReply(EraseOutcome outcome) {
    if (kind_ != kMoveOut && kind_ != kMoveIn)
        return;
    SMSMessage* item = ItemNow();
    std::unique_ptr<SMSMessage> erased = std::move(erasing_);
    if (outcome == EraseOutcome::kUnknown && kind_ == kMoveOut && item) {
        // The modem may have erased it before it stopped answering: the
        // message goes where it was moved to, so it is never lost (a modem
        // that kept it, or kept the parts whose erase never went, lists
        // them again at the next download). The erase broke off all the
        // same, and the user is told so.
        MovedOut(item);
        owner_.ShowError(kTextMoveFailed);
        End();
        return;
    }
    if (outcome != EraseOutcome::kErased) {
        // Parts already erased leave the record: another message may take
        // their locations.
        if (item && erased)
            item->fields().storageIndexes = erased->GetIndexList();
        owner_.ShowError(kTextMoveFailed);
        End();
        return;
    }
    if (item) {
        if (kind_ == kMoveOut)
            MovedOut(item);
        else
            MovedIn(item);
    }
    NextItem();
}

bool OperationChain::Removing(const SMSMessage& record) const {
    if (kind_ != kMoveOut && !(kind_ == kMoveIn && !sourceOnPc_))
        return false;
    return std::any_of(items_.begin(), items_.end(), [&](const Item& item) {
        return !item.copy && item.ref.folder && item.ref.id == record.RecordId();
    });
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

void OperationChain::MovedOut(SMSMessage* item) {
    DropReadMarks(marks_, *item);
    DropRat(marks_, *item);
    // The owner sees the record as it was stored, then it is a PC message.
    owner_.Removed(source_, item);
    item->SetStorage(QStringLiteral("PC"));
    item->fields().storageIndexes.clear();
    KeepRatInTag(*item);
    if (!source_->MoveItem(item, *destination_))
        return;
    owner_.Added(destination_, item);
    ++done_;
}

void OperationChain::MovedIn(SMSMessage* item) {
    if (!sourceOnPc_) {
        DropReadMarks(marks_, *item);
        DropRat(marks_, *item);
    }
    owner_.Removed(source_, item);
    source_->DeleteItem(item);
}

void OperationChain::End() {
    if (kind_ == kNone)
        return;
    kind_ = kNone;
    record_.reset();
    erasing_.reset();
    if (std::exchange(savesHeld_, false))
        owner_.HoldDataSaves(false);
    if (gone_ > 0)
        owner_.ShowError(SkippedText(gone_));
    owner_.Ended();
}

}  // namespace msg
