#pragma once
// The path of a new message from the modem's "+CMTI" report to the handset
// "Inbox": the queue of reports that waits for one read at a time, the read
// marks the page keeps per storage and index, and the joining of the parts
// of concatenated messages.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "modem/data/sms_types.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class SMSMessage;

namespace msg {

// The key of a part of a concatenated message: the other party's number
// (the originator of a received part), the reference with its width (an
// 8-bit and a 16-bit reference of the same value are different messages),
// total parts and sequence number.
struct PartKey {
    QString number;
    bool wideReference = false;
    uint16_t reference = 0;
    uint8_t total = 0;
    uint8_t sequence = 0;

    // Another part of the same message.
    bool SameMessage(const PartKey& o) const {
        return number == o.number && wideReference == o.wideReference && reference == o.reference &&
               total == o.total;
    }
    // Ordered by sequence number first, so that the first key of an ordered
    // set is where a join starts.
    bool operator<(const PartKey& o) const;
};

// The message's key, from the first usable concatenation element of its
// header. Nothing when it has none (sequence number 0 or above the total is
// not one).
std::optional<PartKey> ConcatKey(const SMSMessage& message);

// What a received part of a concatenated message is: its message's key
// with its sequence number, its user data and the service centre's time
// stamp. The network may deliver a part twice (its delivery was not
// acknowledged in time); both copies have the same print, while a later
// message of the sender that reuses the reference has another time stamp.
struct PartPrint {
    PartKey key;
    int coding = 0;
    std::string content;
    SmsTimeStamp stamp;
    bool operator==(const PartPrint& o) const;
};
// Nothing for a message that is no received part.
std::optional<PartPrint> PrintOf(const SMSMessage& part);
// The parts filed into records: each record's number with its parts' prints.
using FiledParts = std::vector<std::pair<uint64_t, PartPrint>>;

// Joins, under the folder's mutex, the parts of concatenated messages that
// the folder holds into whole messages, in sequence order whatever order the
// parts came in; a missing part is marked "(.....)" where it belongs. The
// parts of one message share sender, reference and count and were stamped
// by the service centre close together; a sender's later message that
// reuses the reference is joined of its own parts. A joined message takes
// the place of its earliest part in the folder, so the folder stays in the
// order its messages came in. A second copy of a received part (the same
// print) is one part with the first, its locations held by the joined
// message. Every message then rebuilds its EMS content from its segments.
// prints, when given, receives the print of every part joined.
void JoinSmsParts(FolderStore& folder, FiledParts* prints = nullptr);

// The read-state table's key for a message location: the index for the SIM,
// offset by 0x10000 per other storage, so that "SM" 3 and "ME" 3 keep
// separate marks.
int32_t ReadMarkKey(const QString& storage, int index);
// A location's mark: 1 read, 0 unread, or read out by a download whose
// answer has not come (the modem marks what it reads out read): unread
// unless that download's own answer says otherwise.
constexpr int32_t kMarkReadOut = 2;

// The read-state table also keeps, per location, the access technology a
// message came over (the modem's read does not tell it), under keys of their
// own, so that a download and a restart show what the list showed. A
// different SIM drops them with the read marks.
int32_t RatMarkKey(const QString& storage, int index);
// Keeps the message's access technology for each of its locations (nothing
// when it is not known).
void KeepRat(NamedIntMap& table, const SMSMessage& message);
// Drops what the table keeps for the message's locations.
void DropRat(NamedIntMap& table, const SMSMessage& message);
// The access technology kept for a location, or -1.
int KeptRat(const NamedIntMap& table, const QString& storage, int index);

// Drops the table's marks when the IMSI differs (without regard to case)
// from the one it describes, and names it after the IMSI. True when dropped.
// The marks dropped stay kept for their SIM (the last eight SIMs) and are
// the table's marks again when that SIM comes back.
bool AdoptSim(NamedIntMap& table, const QString& imsi);

// One "+CMTI" report.
struct NewMessageEntry {
    QString storage;
    int index = 0;
    int rat = -1;
};

// The reports waiting to be read; at most one read is in flight.
class NewMessageQueue {
public:
    // Queues the report; returns the entry to read now when none is in flight.
    std::optional<NewMessageEntry> Push(const NewMessageEntry& entry);
    // The read in flight has been handled; returns the next entry to read.
    std::optional<NewMessageEntry> Done();
    bool InFlight() const { return inFlight_; }
    // Empties the queue (the read in flight stays in flight); returns what waited.
    std::vector<NewMessageEntry> TakeWaiting();
    size_t Waiting() const { return queue_.size(); }
    // An entry that waits matches.
    template <class Match>
    bool Holds(Match&& match) const {
        return std::any_of(queue_.begin(), queue_.end(), match);
    }

private:
    std::optional<NewMessageEntry> Next();
    std::deque<NewMessageEntry> queue_;
    bool inFlight_ = false;
};

// Files a message read from the modem: a copy of it, marked unread, is
// appended to the staging folder (a new location always starts unread: the
// read mark of the location becomes 0). A single message, or every part of
// a message, is joined and filed into the inbox as a new, unread message.
// When the last part (the sequence number equal to the count) comes and
// parts are missing, what is there is filed as a new message, each gap
// marked, and its parts stay staged; a part that comes later joins that
// record in place, which keeps its read state and is no new message
// (completed receives it); its parts leave staging once it is whole. The
// same goes for a message a download found incomplete. A joined message
// filed stands before the inbox's messages that came after its earliest
// part, where a download of the memory lists it. Parts of the sender's
// older message with the same key that nothing shows are filed as they are
// when a part of a later message comes. A part delivered twice is filed
// once: its copy waiting, or the record filed holds it (filed: the prints of
// the parts filed so far, which grows with those filed now and drops those
// of records gone that were stamped over a day before the newest), takes
// the copy's location; a copy of a part whose record went is filed on its
// own.
// A part of a message the user deleted or moved out of the inbox meanwhile,
// or that a running move or delete takes out (leaving says which), is shown
// on its own. Returns the number of new messages filed.
using LeavingRecord = std::function<bool(const SMSMessage&)>;
int FileNewMessage(const SMSMessage& read, const QString& storage, int index, FolderStore& staging,
                   FolderStore& inbox, NamedIntMap& table, std::vector<SMSMessage*>* completed = nullptr,
                   FiledParts* filed = nullptr, const LeavingRecord& leaving = {});

// The parts of the folder's concatenated messages that miss some of their
// parts (see JoinSmsParts for what one message is), as copies, before the
// folder is joined.
std::vector<SMSMessage> IncompleteParts(const FolderStore& folder);

// True when a message of the folder is stored at the location.
bool HoldsLocation(const FolderStore& folder, const QString& storage, int index);

// The 8-bit concatenation references of the folder's messages from or to
// the number: parts stored for that number under one of them may be joined
// with that message's parts when the memory is read again.
std::set<uint8_t> ReferencesOf(const FolderStore& folder, const QString& number);

}  // namespace msg
