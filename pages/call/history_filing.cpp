/*
 * Works out how the modem filed a finished call by elimination. The constructor copies the
 * folder's records into slots by location, builds from them one predicted list for each possible
 * way, and picks the first location where two predictions can be told apart. Each OnRead strikes
 * out the ways whose prediction for that location does not match, then moves on to the next
 * location that still tells. Holds compares a prediction with a read, Alike compares two
 * predictions, and both must judge numbers and times by the same rules, or a read would be spent
 * on a location that decides nothing.
 */
#include "pages/call/history_filing.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/call_history.h"

#include <map>

namespace {

// Whether the number the modem holds is the call's: ignoring case and a
// leading "+" (the modem keeps that as the number's type).
bool SameFiledNumber(const QString& a, const QString& b) {
    // Only one leading "+" goes, so "+4930" and "4930" count as the same number.
    const auto bare = [](const QString& n) { return n.startsWith(u'+') ? n.mid(1) : n; };
    return bare(a).compare(bare(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

HistoryFiling::HistoryFiling(const FolderStore& folder, const PhoneBookItem& call, bool stored, int limit,
                             const std::function<bool(const PhoneBookItem&)>& modemTime)
    : m_number(HistoryNumber(call)) {
    const auto slotOf = [&](const PhoneBookItem& r) {
        Slot s;
        s.kind = Slot::Record;
        s.number = HistoryNumber(r);
        s.id = r.Id();
        // Without a modemTime function every record counts as untimed and is matched by its number
        // alone.
        s.modemTimed = modemTime && modemTime(r);
        s.time = r.GetTimeStamp();
        return s;
    };
    std::map<int, Slot> before;  // the modem's list before the call
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* r) {
        if (IsOnModem(*r) && r->GetIndex() <= limit) {
            before[r->GetIndex()] = slotOf(*r);
        }
    });
    for (const auto& [index, slot] : before) {
        if (slot.modemTimed) {
            m_timed.push_back(slot);
        }
    }
    const PhoneBookItem* older = FindOlderHistoryRecord(folder, m_number);
    // An older record kept only on the PC side has no location to drop from, so it counts as none
    // (0).
    const int olderAt = older != nullptr && IsOnModem(*older) ? older->GetIndex() : 0;
    const auto at = [&](int index) {
        const auto it = before.find(index);
        return it == before.end() ? Slot{} : it->second;
    };
    Slot call0;
    call0.kind = Slot::Call;
    call0.number = m_number;

    std::vector<HistoryFiled> ways{HistoryFiled::OlderDropped, HistoryFiled::OnTop};
    if (!stored) {
        ways.push_back(HistoryFiled::NotStored);
    }
    for (HistoryFiled how : ways) {
        Way way{how, {}, true};
        for (int j = 1; j <= limit; ++j) {
            switch (how) {
            case HistoryFiled::NotStored: way.holds.push_back(at(j)); break;
            case HistoryFiled::OnTop: way.holds.push_back(j == 1 ? call0 : at(j - 1)); break;
            // With A, B, C at locations 1 to 3, a call from B's number and a limit of 4, this
            // predicts call, A, C, empty, while OnTop predicts call, A, B, C. Records down to the
            // older one's place shift by one, those below it stay, so location 3 is the first that
            // can tell.
            case HistoryFiled::OlderDropped:
                // Without an older record of the number this is OnTop.
                way.holds.push_back(j == 1 ? call0 : (olderAt == 0 || j <= olderAt) ? at(j - 1) : at(j));
                break;
            }
        }
        m_ways.push_back(std::move(way));
    }
    m_next = Differing(1);
}

bool HistoryFiling::Holds(const Slot& slot, bool found, const PhoneBookItem& entry) const {
    if (slot.kind == Slot::Empty) {
        return !found;
    }
    if (!found) {
        return false;
    }
    const QString number = HistoryNumber(entry);
    const SmsTimeStamp& t = entry.GetTimeStamp();
    if (slot.kind == Slot::Record) {
        return number == slot.number && (!slot.modemTimed || SameHistoryTime(slot.time, t));
    }
    // The call: its number, and not a record the modem held before (its own
    // time gives that away).
    if (!SameFiledNumber(number, slot.number)) {
        return false;
    }
    // A record with the modem's time that has the call's number may have moved into this location;
    // without this check it would pass for the new call.
    for (const Slot& timed : m_timed) {
        if (timed.number == number && SameHistoryTime(timed.time, t)) {
            return false;
        }
    }
    return true;
}

// True when no read could tell the two slots apart, so a doubt counts as alike: two records of one
// number differ only if both times are the modem's and those times differ.
bool HistoryFiling::Alike(const Slot& a, const Slot& b) const {
    if (a.kind == Slot::Empty || b.kind == Slot::Empty) {
        return a.kind == b.kind;
    }
    if (a.kind == Slot::Call && b.kind == Slot::Call) {
        return true;
    }
    if (a.kind == Slot::Record && b.kind == Slot::Record) {
        if (a.id == b.id) {
            return true;
        }
        const bool timesTell = a.modemTimed && b.modemTimed && !SameHistoryTime(a.time, b.time);
        return a.number == b.number && !timesTell;
    }
    // The call and a record: a location holding that number tells them
    // apart only by the record's own time.
    const Slot& record = a.kind == Slot::Record ? a : b;
    const Slot& call = a.kind == Slot::Call ? a : b;
    return !record.modemTimed && SameFiledNumber(record.number, call.number);
}

// Locations count from 1, so from must be at least 1; a start past the limit skips the loop and
// gives 0.
int HistoryFiling::Differing(int from) const {
    std::vector<const Way*> open;
    for (const Way& w : m_ways) {
        if (w.fits) {
            open.push_back(&w);
        }
    }
    if (open.size() < 2) {
        return 0;
    }
    const size_t n = open.front()->holds.size();
    for (size_t j = static_cast<size_t>(from) - 1; j < n; ++j) {
        // Every pair is compared because Alike does not carry over: an untimed record is like two
        // timed ones of its number, which may still differ from each other.
        for (size_t k = 0; k < open.size(); ++k) {
            for (size_t l = k + 1; l < open.size(); ++l) {
                if (!Alike(open[k]->holds[j], open[l]->holds[j])) {
                    return static_cast<int>(j) + 1;
                }
            }
        }
    }
    return 0;
}

void HistoryFiling::OnRead(bool found, const PhoneBookItem& entry) {
    if (m_next == 0) {
        return;
    }
    for (Way& w : m_ways) {
        if (w.fits && !Holds(w.holds[static_cast<size_t>(m_next) - 1], found, entry)) {
            w.fits = false;
        }
    }
    m_next = Differing(m_next + 1);
}

std::optional<HistoryFiled> HistoryFiling::Result() const {
    // The order of m_ways settles a tie. With no older record on the modem, OlderDropped and OnTop
    // predict the same list, so OlderDropped is returned though nothing was dropped.
    for (const Way& w : m_ways) {
        if (w.fits) {
            return w.how;
        }
    }
    return std::nullopt;
}
