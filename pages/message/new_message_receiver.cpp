#include "pages/message/new_message_receiver.h"

#include "app/core/record_funcs.h"

#include <algorithm>
#include <mutex>

namespace msg {

void NewMessageReceiver::OnReport(const QString& storage, int index, int rat) {
    const NewMessageEntry entry{storage, index, rat};
    // The modem marks the message read as soon as it is read for the inbox:
    // until it is filed, the program's own mark keeps it unread, also when
    // the program exits with the read still out. A location with a message
    // filed (a report repeated) keeps its mark; any other mark there is left
    // from a message erased while the program was not told (killed during
    // an erase) and says nothing of the new one. While a download refills
    // the inbox the mark stays: what it files there is announced unread.
    const int32_t key = ReadMarkKey(storage, index);
    if (holding_ || FiledAt(storage, index))
        marks_.pairs.try_emplace(key, 0);
    else
        marks_.pairs[key] = 0;
    // A location reported again while it waits or its read is in flight is
    // read once; once filed, what is read there is compared (AlreadyFiled).
    if (Waiting(entry))
        return;
    if (holding_) {
        held_.push_back(entry);
        return;
    }
    ReadNext(queue_.Push(entry));
}

namespace {

bool SameLocation(const NewMessageEntry& a, const NewMessageEntry& b) {
    return a.storage == b.storage && a.index == b.index;
}

}  // namespace

bool NewMessageReceiver::FiledAt(const QString& storage, int index) const {
    return HoldsLocation(inbox_, storage, index) || HoldsLocation(staging_, storage, index);
}

bool NewMessageReceiver::Waiting(const NewMessageEntry& entry) const {
    const auto same = [&entry](const NewMessageEntry& e) { return e.storage == entry.storage && e.index == entry.index; };
    return (queue_.InFlight() && same(reading_)) || queue_.Holds(same) ||
           std::any_of(held_.begin(), held_.end(), same);
}

void NewMessageReceiver::BeginDownload() {
    holding_ = true;
    announced_.clear();
    for (const NewMessageEntry& e : queue_.TakeWaiting())
        held_.push_back(e);
}

void NewMessageReceiver::EndDownload(const std::vector<SMSMessage>& incomplete, FiledParts filed) {
    filed_ = std::move(filed);
    // The download read these parts again: the inbox holds them now, and the
    // incomplete ones come back below.
    std::vector<SMSMessage*> reread;
    staging_.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const std::vector<int> indexes = m->GetIndexList();
        if (!indexes.empty() && HoldsLocation(inbox_, m->GetStorage(), indexes.front()))
            reread.push_back(m);
    });
    for (SMSMessage* m : reread)
        staging_.DeleteItem(m);
    for (const SMSMessage& part : incomplete) {
        SMSMessage* copy = NewSmsRecord();
        if (!copy)
            continue;
        *copy = part;
        staging_.AddItem(copy);
    }
    holding_ = false;
    std::vector<NewMessageEntry> held;
    held.swap(held_);
    // None of them was counted: what the download filed of them is new.
    for (const NewMessageEntry& e : held)
        if (std::none_of(unannounced_.begin(), unannounced_.end(),
                         [&e](const NewMessageEntry& u) { return SameLocation(u, e); }))
            unannounced_.push_back(e);
    for (const NewMessageEntry& e : held)
        ReadNext(queue_.Push(e));
}

bool NewMessageReceiver::CountsLater(const SMSMessage& message) const {
    const std::vector<int> indexes = message.GetIndexList();
    return std::any_of(unannounced_.begin(), unannounced_.end(), [&](const NewMessageEntry& e) {
        return e.storage == message.GetStorage() && std::find(indexes.begin(), indexes.end(), e.index) != indexes.end();
    });
}

void NewMessageReceiver::Forget(const SMSMessage& removed) {
    std::vector<SMSMessage*> gone;
    const std::vector<int> locations = removed.GetIndexList();
    staging_.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const std::vector<int> indexes = m->GetIndexList();
        if (!indexes.empty() && m->GetStorage() == removed.GetStorage() &&
            std::find(locations.begin(), locations.end(), indexes.front()) != locations.end())
            gone.push_back(m);
    });
    for (SMSMessage* m : gone)
        staging_.DeleteItem(m);
}

void NewMessageReceiver::OtherSim() {
    staging_.Clear(true);
    filed_.clear();
}

namespace {

// The folder's record of this message at the location: a record there from
// the same number whose text holds the text read (a joined message holds the
// text of each of its parts); null when there is none.
SMSMessage* MessageAt(const FolderStore& folder, const SMSMessage& read, const NewMessageEntry& at) {
    QString text;
    read.GetTextW(text);
    const QString number = read.GetNumber();
    SMSMessage* held = nullptr;
    folder.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        if (held || m->GetStorage() != at.storage)
            return;
        const std::vector<int> indexes = m->GetIndexList();
        if (std::find(indexes.begin(), indexes.end(), at.index) == indexes.end() || m->GetNumber() != number)
            return;
        QString filed;
        m->GetTextW(filed);
        if (filed.contains(text))
            held = m;
    });
    return held;
}

bool HoldsMessageAt(const FolderStore& folder, const SMSMessage& read, const NewMessageEntry& at) {
    return MessageAt(folder, read, at) != nullptr;
}

}  // namespace

bool NewMessageReceiver::AlreadyFiled(const SMSMessage& read, const NewMessageEntry& at) const {
    // A location the modem gave to a new message (its old one erased) holds
    // another text: that one is filed.
    return HoldsMessageAt(inbox_, read, at) || HoldsMessageAt(staging_, read, at);
}

int NewMessageReceiver::Announce(const SMSMessage& read, const NewMessageEntry& at) {
    SMSMessage* record = MessageAt(inbox_, read, at);
    if (!record || std::find(announced_.begin(), announced_.end(), record->RecordId()) != announced_.end())
        return 0;
    announced_.push_back(record->RecordId());
    // A location the modem reuses holds a new, unread message.
    std::lock_guard lock(inbox_.Mutex());
    record->SetStatus(1);
    marks_.pairs[ReadMarkKey(at.storage, at.index)] = 0;
    return 1;
}

void NewMessageReceiver::ReadNext(std::optional<NewMessageEntry> entry) {
    while (entry) {
        reading_ = *entry;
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
    completed_.clear();
    if (holding_) {
        // Read again once the download has ended, unless it files the location.
        held_.push_back(reading_);
        queue_.Done();
        return 0;
    }
    const auto unannounced = std::find_if(unannounced_.begin(), unannounced_.end(),
                                          [this](const NewMessageEntry& u) { return SameLocation(u, reading_); });
    const bool duringDownload = unannounced != unannounced_.end();
    if (duringDownload)
        unannounced_.erase(unannounced);
    int filed = 0;
    if (found && !AlreadyFiled(buffer_, reading_))
        filed = FileNewMessage(buffer_, reading_.storage, reading_.index, staging_, inbox_, marks_, &completed_,
                               &filed_, leaving_);
    else if (found && duringDownload)
        filed = Announce(buffer_, reading_);
    ReadNext(queue_.Done());
    return filed;
}

}  // namespace msg
