#include "pages/message/sms_join.h"

#include "app/core/record_funcs.h"
#include "modem/data/sms_message.h"
#include "platform/trace.h"

#include <map>
#include <mutex>
#include <vector>

namespace msg {
namespace {

using Key = std::array<uint8_t, 4>;

// Parts of one message: same reference octets and total.
bool SameMessage(const Key& a, const Key& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::vector<SMSMessage*> Messages(const FolderStore& folder) {
    std::vector<SMSMessage*> out;
    folder.ForEachItemLocked<SMSMessage>([&out](SMSMessage* m) { out.push_back(m); });
    return out;
}

}  // namespace

std::optional<Key> ConcatKey(const SMSMessage& message) {
    // The message's own element reader puts the read state into the second
    // octet of an 8-bit reference; a probe with a fixed status keeps parts
    // with different read marks under one key.
    SMSMessage probe;
    probe.fields().userDataHeader = message.fields().userDataHeader;
    Key key{};
    if (!probe.GetConcatInfo(key))
        return std::nullopt;
    return key;
}

void JoinSmsParts(FolderStore& folder) {
    std::lock_guard lock(folder.Mutex());
    std::map<Key, SMSMessage*> parts;
    for (SMSMessage* m : Messages(folder)) {
        const auto key = ConcatKey(*m);
        if (key && parts.emplace(*key, m).second)
            folder.RemoveItem(m);
    }
    while (!parts.empty()) {
        const Key first = parts.begin()->first;
        SMSMessage* joined = nullptr;
        for (int seq = 1; seq <= first[2]; ++seq) {
            const auto it = parts.find(Key{first[0], first[1], first[2], static_cast<uint8_t>(seq)});
            if (it == parts.end())
                continue;
            if (!joined) {
                joined = it->second;
            } else {
                joined->AppendPart(*it->second);
                delete it->second;
            }
            parts.erase(it);
        }
        folder.AddItem(joined);
    }
    for (SMSMessage* m : Messages(folder))
        m->DecodeSegments();
}

bool HasAllParts(const FolderStore& folder, const Key& key) {
    std::vector<bool> seen(key[2] + 1, false);
    folder.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const auto k = ConcatKey(*m);
        if (k && SameMessage(*k, key))
            seen[(*k)[3]] = true;
    });
    for (int seq = 1; seq <= key[2]; ++seq)
        if (!seen[seq])
            return false;
    return true;
}

int32_t ReadMarkKey(const QString& storage, int index) {
    if (storage == QLatin1String("SM"))
        return index;
    const int32_t slot = storage == QLatin1String("ME") ? 1 : 2;
    return slot * 0x10000 + index;
}

bool AdoptSim(NamedIntMap& table, const QString& imsi) {
    if (!table.name.isEmpty() && table.name.compare(imsi, Qt::CaseInsensitive) == 0)
        return false;
    table.name = imsi;
    table.pairs.clear();
    return true;
}

std::optional<NewMessageEntry> NewMessageQueue::Push(const NewMessageEntry& entry) {
    queue_.push_back(entry);
    return inFlight_ ? std::nullopt : Next();
}

std::optional<NewMessageEntry> NewMessageQueue::Done() {
    inFlight_ = false;
    return Next();
}

std::optional<NewMessageEntry> NewMessageQueue::Next() {
    if (queue_.empty())
        return std::nullopt;
    NewMessageEntry e = queue_.front();
    queue_.pop_front();
    inFlight_ = true;
    return e;
}

int FileNewMessage(const SMSMessage& read, const QString& storage, int index, FolderStore& staging,
                   FolderStore& inbox, NamedIntMap& table) {
    SMSMessage* record = NewSmsRecord();
    if (!record)
        return 0;
    *record = read;
    record->SetUserTag(index);
    record->SetStatus(1);
    // A location the modem reuses holds a new, unread message.
    table.pairs[ReadMarkKey(storage, index)] = 0;

    std::lock_guard lock(staging.Mutex());
    staging.AddItem(record);
    // The messages that are ready: this one alone, or every part of its message.
    FolderStore ready;
    const auto key = ConcatKey(*record);
    if (!key) {
        staging.MoveItem(record, ready);
    } else {
        if (!HasAllParts(staging, *key)) {
            twl::TraceWrite("message not complete yet.\n");
            return 0;
        }
        std::vector<bool> taken(static_cast<size_t>((*key)[2]) + 1, false);
        for (SMSMessage* m : Messages(staging)) {
            const auto k = ConcatKey(*m);
            if (k && SameMessage(*k, *key) && !taken[(*k)[3]]) {
                taken[(*k)[3]] = true;
                staging.MoveItem(m, ready);
            }
        }
    }
    JoinSmsParts(ready);
    int moved = 0;
    for (SMSMessage* m : Messages(ready)) {
        ready.MoveItem(m, inbox);
        ++moved;
    }
    return moved;
}

}  // namespace msg
