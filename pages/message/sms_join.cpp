#include "pages/message/sms_join.h"

#include "app/core/record_funcs.h"
#include "modem/data/sms_message.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_rows.h"
#include "platform/trace.h"

#include <algorithm>
#include <limits>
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

bool SameStamp(const SmsTimeStamp& a, const SmsTimeStamp& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.zoneOffset == b.zoneOffset && a.zoneSign == b.zoneSign;
}

// The other copy of a received part (see PartPrint), in either memory: the
// modem numbers the locations of its two memories apart, so one record may
// hold locations of both.
bool SamePart(const SMSMessage& a, const SMSMessage& b) {
    const auto pa = PrintOf(a);
    const auto pb = PrintOf(b);
    return pa && pb && *pa == *pb;
}

int FirstLocation(const SMSMessage& m) {
    const std::vector<int>& indexes = m.fields().storageIndexes;
    return indexes.empty() ? std::numeric_limits<int>::max() : indexes.front();
}

// The record now holds the location too, so erasing it frees the copy's.
void TakeLocation(SMSMessage& record, int index) {
    std::vector<int>& indexes = record.fields().storageIndexes;
    if (std::find(indexes.begin(), indexes.end(), index) == indexes.end())
        indexes.push_back(index);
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

bool PartPrint::operator==(const PartPrint& o) const {
    return !(key < o.key) && !(o.key < key) && coding == o.coding && content == o.content &&
           SameStamp(stamp, o.stamp);
}

std::optional<PartPrint> PrintOf(const SMSMessage& part) {
    if (!IsReceived(part.GetStatus()))
        return std::nullopt;
    const auto key = ConcatKey(part);
    if (!key)
        return std::nullopt;
    const SmsFields& f = part.fields();
    PartPrint print{*key, f.coding, f.userDataHeader, f.timeStamp};
    if (!f.segments.empty())
        print.content += f.segments.front();
    print.content += f.narrowText;
    print.content += f.wideText.toStdString();
    return print;
}

namespace {

using Places = std::unordered_map<const SMSMessage*, size_t>;

// Takes the first of every part of the pending messages out of the folder,
// by key; a second copy of a part (see SamePart) goes into it. Returns the
// parts left for a later round: the sender reused their key.
std::vector<SMSMessage*> TakeRound(FolderStore& folder, const std::vector<SMSMessage*>& pending,
                                   std::map<Key, SMSMessage*>& parts) {
    std::vector<SMSMessage*> later;
    for (SMSMessage* m : pending) {
        const auto key = ConcatKey(*m);
        if (!key)
            continue;
        const auto [at, added] = parts.emplace(*key, m);
        if (added) {
            folder.RemoveItem(m);
        } else if (SamePart(*at->second, *m)) {
            // A part the network delivered twice is one part, with the
            // copy's locations, so erasing the message frees them too. The
            // copy at the lower location (the SIM's come first) stands for
            // it, as the first to come did when it was filed.
            folder.RemoveItem(m);
            SMSMessage* keep = at->second;
            SMSMessage* copy = m;
            if (FirstLocation(*copy) < FirstLocation(*keep))
                std::swap(keep, copy);
            for (const int index : copy->GetIndexList())
                TakeLocation(*keep, index);
            at->second = keep;
            delete copy;
        } else {
            later.push_back(m);
        }
    }
    return later;
}

// Joins the parts taken, each message in sequence order, into joinedAt
// with the place of its earliest part.
void JoinRound(std::map<Key, SMSMessage*>& parts, const Places& placeOf, size_t end,
               std::vector<std::pair<size_t, SMSMessage*>>& joinedAt, FiledParts* prints) {
    while (!parts.empty()) {
        const Key first = parts.begin()->first;
        SMSMessage* joined = nullptr;
        size_t place = end;
        std::vector<PartPrint> printed;
        for (int seq = 1; seq <= first.total; ++seq) {
            Key wanted = first;
            wanted.sequence = static_cast<uint8_t>(seq);
            const auto it = parts.find(wanted);
            if (it == parts.end())
                continue;
            place = std::min(place, placeOf.at(it->second));
            if (auto print = PrintOf(*it->second))
                printed.push_back(std::move(*print));
            if (!joined) {
                joined = it->second;
            } else {
                joined->AppendPart(*it->second);
                delete it->second;
            }
            parts.erase(it);
        }
        if (prints)
            for (PartPrint& print : printed)
                prints->emplace_back(joined->RecordId(), std::move(print));
        joinedAt.emplace_back(place, joined);
    }
}

}  // namespace

void JoinSmsParts(FolderStore& folder, FiledParts* prints) {
    std::lock_guard lock(folder.Mutex());
    const std::vector<SMSMessage*> before = Messages(folder);
    Places placeOf;
    for (size_t i = 0; i < before.size(); ++i)
        placeOf.emplace(before[i], i);
    // Each joined message with the place of its earliest part.
    std::vector<std::pair<size_t, SMSMessage*>> joinedAt;
    // Rounds: each joins the first of every part in folder order; a part
    // whose key a round has taken already (the sender reused the reference
    // for a later message) waits for the next round.
    for (std::vector<SMSMessage*> pending = before; !pending.empty();) {
        std::map<Key, SMSMessage*> parts;
        pending = TakeRound(folder, pending, parts);
        JoinRound(parts, placeOf, before.size(), joinedAt, prints);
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

// A message joined from parts stands in the inbox before the messages
// filed after its earliest part came, where a download of the modem's
// memory lists it, and not where its last part happened to come.
void PlaceBeforeLater(FolderStore& inbox, SMSMessage* message, uint64_t earliest) {
    std::vector<SMSMessage*> after;
    for (SMSMessage* r : Messages(inbox))
        if (r != message && (!after.empty() || r->RecordId() > earliest))
            after.push_back(r);
    for (SMSMessage* r : after) {
        inbox.RemoveItem(r);
        inbox.AddItem(r);
    }
}

// Joins the ready messages and files each into the inbox as new; returns
// how many were filed. filed receives the prints of the parts, by the
// record that holds them.
int FileReady(FolderStore& ready, FolderStore& inbox, NamedIntMap& table, std::vector<SMSMessage*>* completed,
              FiledParts* filed) {
    // Records are numbered as they are made: the earliest part came first.
    uint64_t earliest = std::numeric_limits<uint64_t>::max();
    for (const SMSMessage* m : Messages(ready))
        earliest = std::min(earliest, m->RecordId());
    FiledParts prints;
    JoinSmsParts(ready, &prints);
    int moved = 0;
    std::lock_guard inboxLock(inbox.Mutex());
    for (SMSMessage* m : Messages(ready)) {
        // The message is new, whatever its parts' states were.
        m->SetStatus(1);
        if (const std::vector<int> indexes = m->GetIndexList(); !indexes.empty())
            table.pairs[ReadMarkKey(m->GetStorage(), indexes.front())] = 0;
        KeepRat(table, *m);
        const uint64_t joined = m->RecordId();
        SMSMessage* record = m;
        if (SMSMessage* row = IncompleteRowOf(inbox, *m)) {
            *row = *m;
            ready.DeleteItem(m);
            record = row;
            if (completed)
                completed->push_back(row);
        } else {
            ready.MoveItem(m, inbox);
            PlaceBeforeLater(inbox, m, earliest);
        }
        if (filed) {
            for (const auto& [id, print] : prints)
                if (id == joined)
                    filed->emplace_back(record->RecordId(), print);
        }
        ++moved;
    }
    return moved;
}

// A part filed already: the record that holds it, when the inbox still does.
struct FiledPart {
    bool filed = false;
    SMSMessage* record = nullptr;
};
FiledPart FiledPartOf(FolderStore& inbox, const SMSMessage& part, const FiledParts* filed) {
    const auto print = filed ? PrintOf(part) : std::nullopt;
    if (!print)
        return {};
    for (const auto& [id, p] : *filed)
        if (p == *print)
            return {true, FindRecord(inbox, RecordRef{&inbox, id})};
    return {};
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
                   FolderStore& inbox, NamedIntMap& table, std::vector<SMSMessage*>* completed, FiledParts* filed) {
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
    int count = 0;
    // The messages that are ready: this one alone, or every part of its message.
    FolderStore ready;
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
        // Delivered again once its message was filed: the record takes the
        // location, or, gone meanwhile, the copy is filed on its own. Left
        // to wait it would join the sender's next message.
        if (const FiledPart copied = FiledPartOf(inbox, *record, filed); copied.filed) {
            if (copied.record) {
                std::lock_guard inboxLock(inbox.Mutex());
                TakeLocation(*copied.record, index);
                delete record;
                return 0;
            }
            ready.AddItem(record);
            return FileReady(ready, inbox, table, completed, nullptr);
        }
        // Another part with the same key is left from an older message that
        // never completed: it is filed as it is and never joins this one.
        if (staged) {
            FolderStore stale;
            TakeStaged(staging, *key, stale);
            count += FileReady(stale, inbox, table, completed, filed);
        }
    }
    staging.AddItem(record);
    if (!key) {
        staging.MoveItem(record, ready);
    } else {
        if (!HasAllParts(staging, *key)) {
            twl::TraceWrite("message not complete yet.\n");
            return count;
        }
        TakeStaged(staging, *key, ready);
    }
    return count + FileReady(ready, inbox, table, completed, filed);
}

}  // namespace msg
