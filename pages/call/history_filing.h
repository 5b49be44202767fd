#pragma once
// How the modem filed a finished call in its list, read from the modem.
//
// Modems differ: one that takes the host's write puts the call at location 1
// and moves the others up, and then drops the older entry of the same
// number or keeps it; one that keeps its lists itself refuses the write and
// may have filed the call on its own, in either of those ways, or not at
// all. Each way predicts what every location holds now, from the folder as
// it was in step with the modem before the call; the locations where the
// ways still in question differ are read one by one until one way is left.
// Usually one read tells, often none is needed.
//
// The predictions are taken when the filing begins (numbers and times, no
// pointers), so the folder may change while the reads are out.

#include "modem/data/sms_types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class FolderStore;
class PhoneBookItem;

// The ways a call can have been filed, in the order preferred when what the
// modem holds cannot tell them apart.
enum class HistoryFiled { OlderDropped, OnTop, NotStored };

class HistoryFiling {
public:
    // folder: the list's records (the caller holds its mutex); call: the
    // finished call; stored: the modem took the write; limit: the list's
    // number of locations; modemTime: whether a record's time is the
    // modem's own (a location then holds it only with that time).
    HistoryFiling(const FolderStore& folder, const PhoneBookItem& call, bool stored, int limit,
                  const std::function<bool(const PhoneBookItem&)>& modemTime);

    // The location to read next; 0 when what the modem holds cannot tell
    // the ways still in question apart (Result then says which).
    int NextRead() const { return m_next; }
    // What the location read holds (found false: it is empty).
    void OnRead(bool found, const PhoneBookItem& entry);
    // The way the modem filed the call, once NextRead is 0; none when no way
    // fits what the modem holds (the list moved otherwise).
    std::optional<HistoryFiled> Result() const;

private:
    struct Slot {
        enum Kind { Empty, Call, Record } kind = Empty;
        QString number;
        uint64_t id = 0;
        bool modemTimed = false;
        SmsTimeStamp time;
    };
    struct Way {
        HistoryFiled how;
        std::vector<Slot> holds;  // what locations 1 .. limit hold
        bool fits = true;
    };

    bool Holds(const Slot& slot, bool found, const PhoneBookItem& entry) const;
    bool Alike(const Slot& a, const Slot& b) const;
    // The first location from `from` on where the ways still in question
    // differ; 0 when none does.
    int Differing(int from) const;

    QString m_number;              // the call's number
    std::vector<Slot> m_timed;     // the records whose time is the modem's
    std::vector<Way> m_ways;
    int m_next = 0;
};
