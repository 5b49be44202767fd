#include "pages/message/sms_join.h"

#include "app/core/record_funcs.h"
#include "modem/data/sms_message.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_rows.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstdlib>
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

// Seconds since 1970 in UTC of a service-centre time stamp.
int64_t StampSeconds(const SmsTimeStamp& s) {
    const int year = s.year >= 80 ? 1900 + s.year : 2000 + s.year;
    const int month = std::clamp<int>(s.month, 1, 12);
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + std::max<int>(s.day, 1) - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t{era} * 146097 + doe - 719468;
    const int64_t local = days * 86400 + s.hour * 3600 + s.minute * 60 + s.second;
    const int64_t zone = int64_t{s.zoneOffset} * 60;
    return s.zoneSign ? local - zone : local + zone;
}

// The service centre stamps the parts of one message as the sender's phone
// hands them over, seconds apart; a sender's later message that reuses the
// reference (it has only 256) is a message of its own when its parts are
// stamped further from the first part than this.
constexpr int64_t kPartsApart = 10 * 60;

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

// The parts of one message: one sender, reference and count, close together
// in service-centre time, each sequence number once. A second copy of a
// part (see SamePart) is kept apart until the join.
struct PartGroup {
    PartKey key;
    int64_t earliest = 0;
    std::map<int, SMSMessage*> bySequence;
    std::vector<SMSMessage*> copies;
    bool Whole() const { return bySequence.size() == key.total; }
    bool Holds(const SMSMessage* m) const {
        return std::any_of(bySequence.begin(), bySequence.end(), [m](const auto& p) { return p.second == m; }) ||
               std::find(copies.begin(), copies.end(), m) != copies.end();
    }
    std::vector<SMSMessage*> All() const {
        std::vector<SMSMessage*> out = copies;
        for (const auto& [seq, m] : bySequence)
            out.push_back(m);
        return out;
    }
};

// The record the part was filed into, by its print; 0 when none.
uint64_t FiledRecordOf(const SMSMessage& part, const FiledParts* filed) {
    const auto print = filed ? PrintOf(part) : std::nullopt;
    if (!print)
        return 0;
    for (const auto& [id, p] : *filed)
        if (p == *print)
            return id;
    return 0;
}

// Groups the parts into messages, oldest first. The parts filed into one
// record (filed, when given, names them) are one message: a part that comes
// later never takes one of them away from the row that shows it. Every
// other part joins the group of its key whose first part is at most
// kPartsApart from it and which holds a copy of it, or else the one of those
// nearest in time that lacks its sequence number; otherwise it starts a
// message of its own: the sender reused the reference.
std::vector<PartGroup> GroupParts(const std::vector<SMSMessage*>& parts, const FiledParts* filed = nullptr) {
    struct Item {
        SMSMessage* m;
        PartKey key;
        int64_t at;
    };
    std::vector<Item> items;
    for (SMSMessage* m : parts)
        if (const auto key = ConcatKey(*m))
            items.push_back({m, *key, StampSeconds(m->fields().timeStamp)});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });
    std::vector<PartGroup> groups;
    std::vector<uint64_t> rowOf;  // per group, the record its parts were filed into (0: none)
    std::vector<Item> loose;
    for (const Item& item : items) {
        const uint64_t row = FiledRecordOf(*item.m, filed);
        const auto at = std::find(rowOf.begin(), rowOf.end(), row);
        if (row == 0 || at == rowOf.end()) {
            if (row != 0) {
                groups.push_back(PartGroup{item.key, item.at, {{item.key.sequence, item.m}}, {}});
                rowOf.push_back(row);
            } else {
                loose.push_back(item);
            }
            continue;
        }
        PartGroup& g = groups[static_cast<size_t>(at - rowOf.begin())];
        const auto same = g.bySequence.find(item.key.sequence);
        if (same == g.bySequence.end())
            g.bySequence.emplace(item.key.sequence, item.m);
        else if (SamePart(*same->second, *item.m))
            g.copies.push_back(item.m);
        else
            loose.push_back(item);
    }
    for (const Item& item : loose) {
        std::optional<size_t> best;
        bool copy = false;
        for (size_t i = 0; i < groups.size(); ++i) {
            const PartGroup& g = groups[i];
            if (!g.key.SameMessage(item.key) || std::llabs(item.at - g.earliest) > kPartsApart)
                continue;
            const auto at = g.bySequence.find(item.key.sequence);
            if (at == g.bySequence.end()) {
                // The message nearest in time that lacks the part (the
                // older of two as near).
                const auto apart = [&item](const PartGroup& o) { return std::llabs(item.at - o.earliest); };
                if (!copy && (!best || apart(g) < apart(groups[*best]) ||
                              (apart(g) == apart(groups[*best]) && g.earliest < groups[*best].earliest)))
                    best = i;
            } else if (SamePart(*at->second, *item.m)) {
                best = i;
                copy = true;
            }
        }
        if (!best) {
            groups.push_back(PartGroup{item.key, item.at, {}, {}});
            best = groups.size() - 1;
        }
        PartGroup& g = groups[*best];
        g.earliest = std::min(g.earliest, item.at);
        if (copy)
            g.copies.push_back(item.m);
        else
            g.bySequence.emplace(item.key.sequence, item.m);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PartGroup& a, const PartGroup& b) { return a.earliest < b.earliest; });
    return groups;
}

// Shows where a part is missing: the placeholder the EMS content shows for a
// missing segment, in the segments and in the text.
void MarkMissing(SMSMessage& m, bool atFront) {
    static const QString kMissing = QStringLiteral("(.....)");
    SmsFields& f = m.fields();
    // A header-length octet above 139 is a missing segment to the EMS content.
    const std::string placeholder(1, '\xFF');
    if (atFront) {
        const std::vector<std::string> after(f.segments.begin(), f.segments.end());
        f.segments.clear();
        f.segments.push_back(placeholder);
        for (const std::string& segment : after)
            f.segments.push_back(segment);
    } else {
        f.segments.push_back(placeholder);
    }
    if (!f.narrowText.empty() && f.wideText.isEmpty()) {
        const std::string mark = kMissing.toStdString();
        if (atFront)
            f.narrowText.insert(0, mark);
        else
            f.narrowText += mark;
    } else if (atFront) {
        f.wideText.prepend(kMissing);
    } else {
        f.wideText += kMissing;
    }
}

// A copy of a part is one part with it: the part takes its locations, so
// erasing the message frees them too.
void MergeCopies(PartGroup& g) {
    for (SMSMessage* copy : g.copies) {
        const auto key = ConcatKey(*copy);
        SMSMessage*& keep = g.bySequence[key->sequence];
        // The copy at the lower location (the SIM's come first) stands for
        // the part, as the first to come did when it was filed.
        if (FirstLocation(*copy) < FirstLocation(*keep))
            std::swap(keep, copy);
        for (const int index : copy->GetIndexList())
            TakeLocation(*keep, index);
        delete copy;
    }
    g.copies.clear();
}

// Joins a group's parts (taken out of their folder) in sequence order into
// one message, every missing part marked. prints receives the part's prints.
SMSMessage* JoinGroup(PartGroup& g, FiledParts* prints) {
    MergeCopies(g);
    SMSMessage* joined = nullptr;
    int missingFirst = 0;
    std::vector<PartPrint> printed;
    for (int seq = 1; seq <= g.key.total; ++seq) {
        const auto it = g.bySequence.find(seq);
        if (it == g.bySequence.end()) {
            if (joined)
                MarkMissing(*joined, false);
            else
                ++missingFirst;
            continue;
        }
        if (auto print = PrintOf(*it->second))
            printed.push_back(std::move(*print));
        if (!joined) {
            joined = it->second;
            for (int i = 0; i < missingFirst; ++i)
                MarkMissing(*joined, true);
        } else {
            joined->AppendPart(*it->second);
            delete it->second;
        }
    }
    g.bySequence.clear();
    if (prints && joined)
        for (PartPrint& print : printed)
            prints->emplace_back(joined->RecordId(), std::move(print));
    return joined;
}

std::vector<SMSMessage*> PartsOf(const std::vector<SMSMessage*>& messages) {
    std::vector<SMSMessage*> parts;
    for (SMSMessage* m : messages)
        if (ConcatKey(*m))
            parts.push_back(m);
    return parts;
}

}  // namespace

void JoinSmsParts(FolderStore& folder, FiledParts* prints) {
    std::lock_guard lock(folder.Mutex());
    const std::vector<SMSMessage*> before = Messages(folder);
    Places placeOf;
    for (size_t i = 0; i < before.size(); ++i)
        placeOf.emplace(before[i], i);
    // Each joined message with the place of its earliest part.
    std::vector<std::pair<size_t, SMSMessage*>> order;
    std::vector<PartGroup> groups = GroupParts(PartsOf(before));
    for (PartGroup& g : groups) {
        for (SMSMessage* m : g.All())
            folder.RemoveItem(m);
        // The part that stands for a copied one gives the place.
        MergeCopies(g);
        size_t place = before.size();
        for (const auto& [seq, m] : g.bySequence)
            place = std::min(place, placeOf.at(m));
        if (SMSMessage* joined = JoinGroup(g, prints))
            order.emplace_back(place, joined);
    }
    // A joined message stands where its first part stood, so the folder
    // keeps the order in which its messages came.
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

namespace {

// The marks of the SIMs that were in before are kept in the table too, each
// SIM in a slot of keys above every mark of the SIM in now: its read marks
// and access technologies at their keys' offsets, its IMSI one character a
// key, and when it left. The modem's own read marks a message read, so a SIM
// that comes back needs its marks to list what the user never saw unread.
constexpr int32_t kKeptSims = 8;
constexpr int32_t kKeptBase = 0x40000000;
constexpr int32_t kKeptSlot = 0x00400000;
constexpr int32_t kKeptRat = 0x00100000;    // a slot's access technologies
constexpr int32_t kKeptImsi = 0x00200000;   // a slot's IMSI, one character a key
constexpr int32_t kKeptImsiMax = 32;
constexpr int32_t kKeptOrder = 0x00300000;  // when the slot's SIM left (higher is later)
constexpr int32_t kRatBase = 0x01000000;    // RatMarkKey's offset

int32_t SlotBase(int32_t slot) {
    return kKeptBase + slot * kKeptSlot;
}

QString SlotImsi(const NamedIntMap& table, int32_t slot) {
    QString imsi;
    for (int32_t i = 0; i < kKeptImsiMax; ++i) {
        const auto it = table.pairs.find(SlotBase(slot) + kKeptImsi + i);
        if (it == table.pairs.end())
            break;
        imsi += QChar(static_cast<char16_t>(it->second));
    }
    return imsi;
}

void ClearSlot(NamedIntMap& table, int32_t slot) {
    table.pairs.erase(table.pairs.lower_bound(SlotBase(slot)), table.pairs.lower_bound(SlotBase(slot + 1)));
}

bool SameSim(const QString& a, const QString& b) {
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// A mark of a location in the modem's own memory: its message stays in the
// modem when the SIM changes, and so does the mark.
bool ModemMemoryMark(int32_t key) {
    const int32_t mark = key >= kRatBase ? key - kRatBase : key;
    return mark >= ReadMarkKey(QStringLiteral("ME"), 0) && mark < ReadMarkKey(QStringLiteral("ME"), 0) + 0x10000;
}

}  // namespace

bool AdoptSim(NamedIntMap& table, const QString& imsi) {
    if (SameSim(table.name, imsi))
        return false;
    std::map<int32_t, int32_t> leaving;
    for (auto it = table.pairs.begin(); it != table.pairs.end() && it->first < kKeptBase;) {
        if (ModemMemoryMark(it->first))
            ++it;
        else
            leaving.insert(table.pairs.extract(it++));
    }
    int32_t latest = 0;
    for (int32_t slot = 0; slot < kKeptSims; ++slot)
        if (const auto it = table.pairs.find(SlotBase(slot) + kKeptOrder); it != table.pairs.end())
            latest = std::max(latest, it->second);
    // The SIM that leaves keeps its marks: in its own slot, a free one, or
    // the one of the SIM that left longest ago.
    if (!table.name.isEmpty() && !leaving.empty() && table.name.size() <= kKeptImsiMax) {
        int32_t slot = -1, free = -1, oldest = -1, oldestOrder = 0;
        for (int32_t s = 0; s < kKeptSims && slot < 0; ++s) {
            const QString held = SlotImsi(table, s);
            if (SameSim(held, table.name))
                slot = s;
            else if (held.isEmpty() && free < 0)
                free = s;
            else if (const auto it = table.pairs.find(SlotBase(s) + kKeptOrder);
                     !held.isEmpty() && (oldest < 0 || (it != table.pairs.end() ? it->second : 0) < oldestOrder)) {
                oldest = s;
                oldestOrder = it != table.pairs.end() ? it->second : 0;
            }
        }
        slot = slot >= 0 ? slot : free >= 0 ? free : oldest;
        ClearSlot(table, slot);
        const int32_t base = SlotBase(slot);
        for (const auto& [key, value] : leaving) {
            if (key >= 0 && key < kKeptRat)
                table.pairs[base + key] = value;
            else if (key >= kRatBase && key - kRatBase < kKeptRat)
                table.pairs[base + kKeptRat + (key - kRatBase)] = value;
        }
        for (int32_t i = 0; i < table.name.size(); ++i)
            table.pairs[base + kKeptImsi + i] = table.name.at(i).unicode();
        table.pairs[base + kKeptOrder] = latest + 1;
    }
    // The SIM that comes back has its marks again.
    for (int32_t slot = 0; slot < kKeptSims; ++slot) {
        if (!SameSim(SlotImsi(table, slot), imsi))
            continue;
        const int32_t base = SlotBase(slot);
        std::map<int32_t, int32_t> back;
        for (auto it = table.pairs.lower_bound(base); it != table.pairs.end() && it->first < base + kKeptImsi; ++it) {
            const int32_t key = it->first - base < kKeptRat ? it->first - base : kRatBase + (it->first - base - kKeptRat);
            if (!ModemMemoryMark(key))
                back[key] = it->second;
        }
        ClearSlot(table, slot);
        table.pairs.insert(back.begin(), back.end());
    }
    table.name = imsi;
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
    for (const PartGroup& g : GroupParts(PartsOf(Messages(folder))))
        if (!g.Whole())
            for (const SMSMessage* m : g.All())
                out.push_back(*m);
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

std::set<uint8_t> ReferencesOf(const FolderStore& folder, const QString& number) {
    std::set<uint8_t> out;
    folder.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const auto key = ConcatKey(*m);
        if (key && !key->wideReference && key->number == number)
            out.insert(static_cast<uint8_t>(key->reference));
    });
    return out;
}

namespace {

// The parts staged for the key's message (any sequence number).
std::vector<SMSMessage*> StagedOf(const FolderStore& staging, const PartKey& key) {
    std::vector<SMSMessage*> out;
    staging.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const auto k = ConcatKey(*m);
        if (k && k->SameMessage(key))
            out.push_back(m);
    });
    return out;
}

// A staged copy of the part (the network delivered it twice), or null.
SMSMessage* StagedCopy(const FolderStore& staging, const SMSMessage& part) {
    SMSMessage* found = nullptr;
    staging.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        if (!found && SamePart(*m, part))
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
int FileReady(FolderStore& ready, FolderStore& inbox, NamedIntMap& table, FiledParts* filed) {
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
        ready.MoveItem(m, inbox);
        PlaceBeforeLater(inbox, m, earliest);
        ++moved;
    }
    if (filed)
        filed->insert(filed->end(), prints.begin(), prints.end());
    return moved;
}

// Files the parts as one new message and stages copies of them, so that a
// part that comes later joins the message in place.
int FileKeepingCopies(const std::vector<SMSMessage*>& parts, FolderStore& staging, FolderStore& inbox,
                      NamedIntMap& table, FiledParts* filed) {
    FolderStore ready;
    for (SMSMessage* part : parts) {
        SMSMessage* copy = NewSmsRecord();
        if (!copy)
            continue;
        *copy = *part;
        staging.AddItem(copy);
        staging.MoveItem(part, ready);
    }
    return FileReady(ready, inbox, table, filed);
}

// Moves the parts out of staging into the inbox as one new message.
int FileParts(const std::vector<SMSMessage*>& parts, FolderStore& staging, FolderStore& inbox, NamedIntMap& table,
              FiledParts* filed) {
    FolderStore ready;
    for (SMSMessage* part : parts)
        staging.MoveItem(part, ready);
    return FileReady(ready, inbox, table, filed);
}

// Where a staged message was filed: known when the prints of the parts
// filed name it (or, without them, an inbox message of the same key holds
// only its locations); record: the inbox's record, null once it went.
struct FiledRow {
    bool known = false;
    SMSMessage* record = nullptr;
};
FiledRow RowOf(const PartGroup& g, FolderStore& inbox, const FiledParts* filed) {
    const std::vector<SMSMessage*> parts = g.All();
    if (filed) {
        for (const SMSMessage* part : parts)
            if (const uint64_t id = FiledRecordOf(*part, filed); id != 0)
                return {true, FindRecord(inbox, RecordRef{&inbox, id})};
        // Another part of the message was filed, and its record went with
        // the parts staged for it (deleted, or moved out of the inbox).
        for (const auto& [id, p] : *filed) {
            if (!p.key.SameMessage(g.key) || g.bySequence.count(p.key.sequence) ||
                std::llabs(StampSeconds(p.stamp) - g.earliest) > kPartsApart)
                continue;
            if (!FindRecord(inbox, RecordRef{&inbox, id}))
                return {true, nullptr};
        }
    }
    // The modem numbers the locations of its two memories apart: a message
    // whose parts lie in both is found by its locations alone.
    std::vector<int> locations;
    for (const SMSMessage* part : parts)
        for (const int index : part->GetIndexList())
            locations.push_back(index);
    SMSMessage* found = nullptr;
    inbox.ForEachItemLocked<SMSMessage>([&](SMSMessage* m) {
        const auto k = ConcatKey(*m);
        if (found || !k || !k->SameMessage(g.key))
            return;
        const std::vector<int> some = m->GetIndexList();
        const bool within = !some.empty() && std::all_of(some.begin(), some.end(), [&locations](int i) {
            return std::find(locations.begin(), locations.end(), i) != locations.end();
        });
        if (within)
            found = m;
    });
    return {found != nullptr, found};
}

// Joins the group's staged parts (copies of them) again into its inbox
// record, which keeps its place, its number and its read state: it is the
// message the user has seen, now with more of its parts.
void RejoinInPlace(const PartGroup& g, SMSMessage& row, FolderStore& inbox, NamedIntMap& table,
                   FiledParts* filed) {
    FolderStore ready;
    for (const SMSMessage* part : g.All()) {
        SMSMessage* copy = NewSmsRecord();
        if (!copy)
            return;
        *copy = *part;
        ready.AddItem(copy);
    }
    FiledParts prints;
    JoinSmsParts(ready, &prints);
    SMSMessage* joined = nullptr;
    ready.ForEachItemLocked<SMSMessage>([&joined](SMSMessage* m) {
        if (!joined)
            joined = m;
    });
    if (!joined)
        return;
    std::lock_guard inboxLock(inbox.Mutex());
    const int status = row.GetStatus();
    const uint64_t from = joined->RecordId();
    row = *joined;
    row.SetStatus(status);
    // Every location of the message carries its read state.
    for (const int index : row.GetIndexList())
        table.pairs[ReadMarkKey(row.GetStorage(), index)] = status == 2 ? 1 : 0;
    KeepRat(table, row);
    if (filed) {
        // The row's prints are those of the parts it shows now.
        std::erase_if(*filed, [&row](const auto& f) { return f.first == row.RecordId(); });
        for (const auto& [id, print] : prints)
            if (id == from)
                filed->emplace_back(row.RecordId(), print);
    }
}

// A part filed already: the record that holds it, when the inbox still does.
FiledRow FiledPartOf(FolderStore& inbox, const SMSMessage& part, const FiledParts* filed) {
    const uint64_t id = FiledRecordOf(part, filed);
    if (id == 0)
        return {};
    return {true, FindRecord(inbox, RecordRef{&inbox, id})};
}

// The network repeats a part, or brings a late one, while its delivery is
// still tried; a day after the last part came, the prints of the parts whose
// records went are dropped. Those of records the inbox holds stay: their
// records take a repeated part, and a late part joins them.
constexpr int64_t kRepeatWindow = 24 * 60 * 60;

void DropStalePrints(FiledParts& filed, const FolderStore& inbox, const SMSMessage& read) {
    int64_t newest = StampSeconds(read.fields().timeStamp);
    for (const auto& [id, print] : filed)
        newest = std::max(newest, StampSeconds(print.stamp));
    std::vector<uint64_t> held;
    inbox.ForEachItemLocked<SMSMessage>([&held](SMSMessage* m) { held.push_back(m->RecordId()); });
    std::erase_if(filed, [&](const auto& entry) {
        return StampSeconds(entry.second.stamp) < newest - kRepeatWindow &&
               std::find(held.begin(), held.end(), entry.first) == held.end();
    });
}

void DeleteStaged(FolderStore& staging, const std::vector<SMSMessage*>& parts) {
    for (SMSMessage* part : parts)
        staging.DeleteItem(part);
}

}  // namespace

int FileNewMessage(const SMSMessage& read, const QString& storage, int index, FolderStore& staging,
                   FolderStore& inbox, NamedIntMap& table, std::vector<SMSMessage*>* completed, FiledParts* filed,
                   const LeavingRecord& leaving) {
    SMSMessage* record = NewSmsRecord();
    if (!record)
        return 0;
    *record = read;
    record->SetUserTag(index);
    record->SetStatus(1);
    // A location the modem reuses holds a new, unread message.
    table.pairs[ReadMarkKey(storage, index)] = 0;

    std::lock_guard lock(staging.Mutex());
    if (filed)
        DropStalePrints(*filed, inbox, *record);
    const auto key = ConcatKey(*record);
    if (!key) {
        FolderStore ready;
        ready.AddItem(record);
        return FileReady(ready, inbox, table, filed);
    }
    // A part is filed once. Delivered again with the same content, the copy
    // is dropped; its location goes with the part (and with the record that
    // shows it), so erasing the message frees it too.
    // A record whose erase is asked already takes no location: the copy is
    // filed on its own.
    const auto isLeaving = [&leaving](const FiledRow& row) { return row.record && leaving && leaving(*row.record); };
    if (SMSMessage* staged = StagedCopy(staging, *record);
        staged && !isLeaving(FiledPartOf(inbox, *staged, filed))) {
        TakeLocation(*staged, index);
        if (const FiledRow row = FiledPartOf(inbox, *staged, filed); row.record) {
            std::lock_guard inboxLock(inbox.Mutex());
            TakeLocation(*row.record, index);
        }
        delete record;
        return 0;
    }
    // Delivered again once its whole message was filed: the record takes
    // the location, or, gone meanwhile, the copy is filed on its own. Left
    // to wait it would join the sender's next message.
    if (const FiledRow copied = FiledPartOf(inbox, *record, filed); copied.known) {
        if (copied.record && !isLeaving(copied)) {
            std::lock_guard inboxLock(inbox.Mutex());
            TakeLocation(*copied.record, index);
            delete record;
            return 0;
        }
        FolderStore ready;
        ready.AddItem(record);
        return FileReady(ready, inbox, table, nullptr);
    }
    staging.AddItem(record);
    std::vector<PartGroup> groups = GroupParts(StagedOf(staging, *key), filed);
    const auto own = std::find_if(groups.begin(), groups.end(), [record](const PartGroup& g) { return g.Holds(record); });
    const PartGroup group = *own;
    int count = 0;
    // Parts of an older message with this key whose last part never came,
    // and that nothing shows yet: the sender's next message came, so they
    // are shown as they are (and stay staged for a part that comes late).
    // They never join this one.
    for (const PartGroup& g : groups) {
        if (g.Holds(record) || g.earliest > group.earliest || RowOf(g, inbox, filed).known)
            continue;
        count += FileKeepingCopies(g.All(), staging, inbox, table, filed);
    }
    FiledRow row = RowOf(group, inbox, filed);
    // A message whose erase is asked already is as good as gone: joined to
    // it, the part would stay stored where no erase reaches it.
    if (isLeaving(row))
        row.record = nullptr;
    if (row.record) {
        // The message is shown with parts missing: this one joins it in place,
        // whichever memory each part is in.
        RejoinInPlace(group, *row.record, inbox, table, filed);
        if (completed)
            completed->push_back(row.record);
        if (group.Whole())
            DeleteStaged(staging, group.All());
        return count;
    }
    if (row.known) {
        // The message went (deleted, or moved out of the inbox) while parts
        // were missing: what is staged of it went with it; this part is
        // shown on its own, and parts that come later join it.
        std::vector<SMSMessage*> gone = group.All();
        gone.erase(std::find(gone.begin(), gone.end(), record));
        DeleteStaged(staging, gone);
        if (key->total == 1)
            return count + FileParts({record}, staging, inbox, table, filed);
        return count + FileKeepingCopies({record}, staging, inbox, table, filed);
    }
    if (group.Whole())
        return count + FileParts(group.All(), staging, inbox, table, filed);
    if (key->sequence == key->total) {
        // The last part came and some are missing: what is there is shown,
        // each gap marked; a part that comes later joins it in place.
        return count + FileKeepingCopies(group.All(), staging, inbox, table, filed);
    }
    twl::TraceWrite("message not complete yet.\n");
    return count;
}

}  // namespace msg
