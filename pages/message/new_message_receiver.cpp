#include "pages/message/new_message_receiver.h"

#include "app/core/record_funcs.h"

#include <algorithm>

namespace msg {

void NewMessageReceiver::OnReport(const QString& storage, int index, int rat) {
    if (holding_) {
        held_.push_back({storage, index, rat});
        return;
    }
    ReadNext(queue_.Push({storage, index, rat}));
}

void NewMessageReceiver::BeginDownload() {
    holding_ = true;
    readOverlapsDownload_ = queue_.InFlight();
    for (const NewMessageEntry& e : queue_.TakeWaiting())
        held_.push_back(e);
}

void NewMessageReceiver::EndDownload(const std::vector<SMSMessage>& incomplete) {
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
    for (const NewMessageEntry& e : held)
        if (!Filed(e))
            ReadNext(queue_.Push(e));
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

bool NewMessageReceiver::Filed(const NewMessageEntry& entry) const {
    return HoldsLocation(inbox_, entry.storage, entry.index) || HoldsLocation(staging_, entry.storage, entry.index);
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
    const bool overlapped = readOverlapsDownload_;
    readOverlapsDownload_ = false;
    if (holding_) {
        // Read again once the download has ended, unless it files the location.
        held_.push_back(reading_);
        queue_.Done();
        return 0;
    }
    int filed = 0;
    if (found && !(overlapped && Filed(reading_)))
        filed = FileNewMessage(buffer_, reading_.storage, reading_.index, staging_, inbox_, marks_, &completed_);
    ReadNext(queue_.Done());
    return filed;
}

}  // namespace msg
