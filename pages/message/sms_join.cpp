#include "pages/message/sms_join.h"

#include "app/core/record_funcs.h"
#include "modem/data/sms_message.h"
#include "platform/trace.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <mutex>
#include <vector>

namespace msg {
namespace {

using Key = PartKey;

std::vector<SMSMessage*> Messages(const FolderStore& folder) {
    std::vector<SMSMessage*> out;
    folder.ForEachItemLocked<SMSMessage>([&out](SMSMessage* m) { out.push_back(m); });
    return out;
}

}  // namespace

bool PartKey::operator<(const PartKey& o) const {
    if (sequence != o.sequence)
        return sequence < o.sequence;
    if (total != o.total)
        return total < o.total;
    if (reference != o.reference)
        return reference < o.reference;
    if (wideReference != o.wideReference)
        return wideReference < o.wideReference;
    return number < o.number;
}

std::optional<Key> ConcatKey(const SMSMessage& message) {
    const std::string& h = message.fields().userDataHeader;
    auto at = [&h](size_t i) { return static_cast<uint8_t>(h[i]); };
    for (size_t i = 0; i + 2 <= h.size();) {
        const uint8_t id = at(i);
        const uint8_t length = at(i + 1);
        const size_t data = i + 2;
        if (data + length > h.size())
            break;  // a truncated element ends the header
        Key key;
        bool concat = false;
        if (id == 0 && length == 3) {
            key.reference = at(data);
            key.total = at(data + 1);
            key.sequence = at(data + 2);
            concat = true;
        } else if (id == 8 && length == 4) {
            key.wideReference = true;
            key.reference = static_cast<uint16_t>(at(data) << 8 | at(data + 1));
            key.total = at(data + 2);
            key.sequence = at(data + 3);
            concat = true;
        }
        if (concat && key.total != 0 && key.sequence != 0 && key.sequence <= key.total) {
            key.number = message.GetNumber();
            return key;
        }
        i = data + length;
    }
    return std::nullopt;
}

void JoinSmsParts(FolderStore& folder) {
    std::lock_guard lock(folder.Mutex());
    const std::vector<SMSMessage*> before = Messages(folder);
    std::unordered_map<const SMSMessage*, size_t> placeOf;
    for (size_t i = 0; i < before.size(); ++i)
        placeOf.emplace(before[i], i);
    std::map<Key, SMSMessage*> parts;
    for (SMSMessage* m : before) {
        const auto key = ConcatKey(*m);
        if (key && parts.emplace(*key, m).second)
            folder.RemoveItem(m);
    }
    // Each joined message with the place of its earliest part.
    std::vector<std::pair<size_t, SMSMessage*>> joinedAt;
    while (!parts.empty()) {
        const Key first = parts.begin()->first;
        SMSMessage* joined = nullptr;
        size_t place = before.size();
        for (int seq = 1; seq <= first.total; ++seq) {
            Key wanted = first;
            wanted.sequence = static_cast<uint8_t>(seq);
            const auto it = parts.find(wanted);
            if (it == parts.end())
                continue;
            place = std::min(place, placeOf[it->second]);
            if (!joined) {
                joined = it->second;
            } else {
                joined->AppendPart(*it->second);
                delete it->second;
            }
            parts.erase(it);
        }
        joinedAt.emplace_back(place, joined);
    }
    // A joined message stands where its first part stood, so the folder
    // keeps the order in which its messages came.
    std::vector<std::pair<size_t, SMSMessage*>> order = std::move(joinedAt);
    for (SMSMessage* m : Messages(folder)) {
        order.emplace_back(placeOf[m], m);
        folder.RemoveItem(m);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [place, m] : order)
        folder.AddItem(m);
    for (SMSMessage* m : Messages(folder))
        m->DecodeSegments();
}

bool HasAllParts(const FolderStore& folder, const Key& key) {
    std::vector<bool> seen(key.total + 1, false);
    folder.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const auto k = ConcatKey(*m);
        if (k && k->SameMessage(key))
            seen[k->sequence] = true;
    });
    for (int seq = 1; seq <= key.total; ++seq)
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

int32_t RatMarkKey(const QString& storage, int index) {
    // Above every read mark's key (those stay below 0x30000).
    constexpr int32_t kRatKeys = 0x01000000;
    return kRatKeys + ReadMarkKey(storage, index);
}

void KeepRat(NamedIntMap& table, const SMSMessage& message) {
    const int rat = message.GetAccessTechnology();
    if (rat < 0)
        return;
    for (const int index : message.GetIndexList())
        table.pairs[RatMarkKey(message.GetStorage(), index)] = rat;
}

void DropRat(NamedIntMap& table, const SMSMessage& message) {
    for (const int index : message.GetIndexList())
        table.pairs.erase(RatMarkKey(message.GetStorage(), index));
}

int KeptRat(const NamedIntMap& table, const QString& storage, int index) {
    const auto it = table.pairs.find(RatMarkKey(storage, index));
    return it != table.pairs.end() ? it->second : -1;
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

std::vector<NewMessageEntry> NewMessageQueue::TakeWaiting() {
    std::vector<NewMessageEntry> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

std::optional<NewMessageEntry> NewMessageQueue::Next() {
    if (queue_.empty())
        return std::nullopt;
    NewMessageEntry e = queue_.front();
    queue_.pop_front();
    inFlight_ = true;
    return e;
}

std::vector<SMSMessage> IncompleteParts(const FolderStore& folder) {
    std::vector<SMSMessage> out;
    std::lock_guard lock(folder.Mutex());
    for (SMSMessage* m : Messages(folder)) {
        const auto key = ConcatKey(*m);
        if (key && !HasAllParts(folder, *key))
            out.push_back(*m);
    }
    return out;
}

bool HoldsLocation(const FolderStore& folder, const QString& storage, int index) {
    bool held = false;
    folder.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        if (held || m->GetStorage() != storage)
            return;
        const std::vector<int> indexes = m->GetIndexList();
        held = std::find(indexes.begin(), indexes.end(), index) != indexes.end();
    });
    return held;
}

namespace {

// The inbox's incomplete form of the joined message: the same message, in
// the same storage, stored at some of the joined message's locations.
SMSMessage* IncompleteRowOf(const FolderStore& inbox, const SMSMessage& joined) {
    const auto key = ConcatKey(joined);
    if (!key)
        return nullptr;
    const std::vector<int> whole = joined.GetIndexList();
    SMSMessage* found = nullptr;
    inbox.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const auto k = ConcatKey(*m);
        if (found || !k || !k->SameMessage(*key) || m->GetStorage() != joined.GetStorage())
            return;
        const std::vector<int> some = m->GetIndexList();
        const bool within = !some.empty() && std::all_of(some.begin(), some.end(), [&whole](int i) {
            return std::find(whole.begin(), whole.end(), i) != whole.end();
        });
        if (within)
            found = m;
    });
    return found;
}

// The other copy of a part: the same part of the same message with the same
// content (a part the network delivered twice).
bool SamePart(const SMSMessage& a, const SMSMessage& b) {
    const auto ka = ConcatKey(a);
    const auto kb = ConcatKey(b);
    if (!ka || !kb || !ka->SameMessage(*kb) || ka->sequence != kb->sequence)
        return false;
    const SmsFields& fa = a.fields();
    const SmsFields& fb = b.fields();
    return a.GetStorage() == b.GetStorage() && fa.coding == fb.coding && fa.userDataHeader == fb.userDataHeader &&
           fa.segments == fb.segments && fa.narrowText == fb.narrowText && fa.wideText == fb.wideText;
}

// The staged part with the key's message and sequence number, or null.
SMSMessage* StagedPart(const FolderStore& staging, const PartKey& key) {
    SMSMessage* found = nullptr;
    staging.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const auto k = ConcatKey(*m);
        if (!found && k && k->SameMessage(key) && k->sequence == key.sequence)
            found = m;
    });
    return found;
}

// The record now holds the location too, so erasing it frees the copy's.
void TakeLocation(SMSMessage& record, int index) {
    std::vector<int>& indexes = record.fields().storageIndexes;
    if (std::find(indexes.begin(), indexes.end(), index) == indexes.end())
        indexes.push_back(index);
}

// Joins the ready messages and files each into the inbox as new; returns
// how many were filed.
int FileReady(FolderStore& ready, FolderStore& inbox, NamedIntMap& table, std::vector<SMSMessage*>* completed) {
    JoinSmsParts(ready);
    int moved = 0;
    std::lock_guard inboxLock(inbox.Mutex());
    for (SMSMessage* m : Messages(ready)) {
        // The message is new, whatever its parts' states were.
        m->SetStatus(1);
        if (const std::vector<int> indexes = m->GetIndexList(); !indexes.empty())
            table.pairs[ReadMarkKey(m->GetStorage(), indexes.front())] = 0;
        KeepRat(table, *m);
        if (SMSMessage* row = IncompleteRowOf(inbox, *m)) {
            *row = *m;
            ready.DeleteItem(m);
            if (completed)
                completed->push_back(row);
        } else {
            ready.MoveItem(m, inbox);
        }
        ++moved;
    }
    return moved;
}

// Moves every staged part of the key's message into ready.
void TakeStaged(FolderStore& staging, const PartKey& key, FolderStore& ready) {
    std::vector<bool> taken(static_cast<size_t>(key.total) + 1, false);
    for (SMSMessage* m : Messages(staging)) {
        const auto k = ConcatKey(*m);
        if (k && k->SameMessage(key) && !taken[k->sequence]) {
            taken[k->sequence] = true;
            staging.MoveItem(m, ready);
        }
    }
}

}  // namespace

int FileNewMessage(const SMSMessage& read, const QString& storage, int index, FolderStore& staging,
                   FolderStore& inbox, NamedIntMap& table, std::vector<SMSMessage*>* completed) {
    SMSMessage* record = NewSmsRecord();
    if (!record)
        return 0;
    *record = read;
    record->SetUserTag(index);
    record->SetStatus(1);
    // A location the modem reuses holds a new, unread message.
    table.pairs[ReadMarkKey(storage, index)] = 0;

    std::lock_guard lock(staging.Mutex());
    const auto key = ConcatKey(*record);
    int filed = 0;
    if (key) {
        // A part is filed once. Delivered again with the same content, the
        // copy is dropped; its location goes with the part, so erasing the
        // message frees it too.
        SMSMessage* staged = StagedPart(staging, *key);
        if (staged && SamePart(*staged, *record)) {
            TakeLocation(*staged, index);
            delete record;
            return 0;
        }
        // Another part with the same key is left from an older message that
        // never completed: it is filed as it is and never joins this one.
        if (staged) {
            FolderStore stale;
            TakeStaged(staging, *key, stale);
            filed += FileReady(stale, inbox, table, completed);
        }
    }
    staging.AddItem(record);
    // The messages that are ready: this one alone, or every part of its message.
    FolderStore ready;
    if (!key) {
        staging.MoveItem(record, ready);
    } else {
        if (!HasAllParts(staging, *key)) {
            twl::TraceWrite("message not complete yet.\n");
            return filed;
        }
        TakeStaged(staging, *key, ready);
    }
    return filed + FileReady(ready, inbox, table, completed);
}

}  // namespace msg
