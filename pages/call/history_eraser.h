#pragma once
// Erases a set of call-history records from one modem list and from its
// folder, one record at a time.
//
// The records are held by identity (PhoneBookItem::Id), never by pointer or
// by location: a record is looked up in the folder when its step begins and
// again when the modem answered, so a record that left the folder meanwhile
// is skipped, never touched. Modems differ, and the run does not assume how:
// - the records go from the highest location down, so an erase never moves
//   a record still to come, whether or not the modem closes the gap;
// - nothing is read or erased while a call is under way or a finished call
//   is being written or filed (the modem may file a call into the list at
//   any of those moments): the run pauses and goes on, from the check read
//   of its record, once the host says it may;
// - each location is read before it is erased and must hold the record (its
//   number, and its time when the record's time is the modem's own); when it
//   does not, the list moved under the folder (a call the modem stored
//   itself, a record it kept that the folder dropped): a record with the
//   modem's time is looked for higher up the list and erased where it is
//   (found nowhere, it is not erased and the run says so: an empty answer
//   does not prove a location empty); a record without one cannot be told from another of its number, so the
//   run erases nothing more and says so. Either way the run says the folder
//   is stale so that it is read again;
// - a call that ended between the check read and the erase's answer may have
//   moved the list under the erase: the check read is done again before the
//   erase, and after it the folder is read again;
// - a call the modem filed unseen between the check read and the erase
//   moves the list too, and the erase then hits the record below the one
//   chosen. After each erase the erased location is read again (and the one
//   above it when it is empty): the chosen record still there means a kept
//   record was erased in its place; the run erases nothing more and says
//   so. The location below is read too: a record other than the folder's
//   there means the list moved; the run says so, goes on only with records
//   the modem's time identifies, and the folder is read again. The first
//   of these reads also tells whether the modem closes gaps (the kept
//   record above moved into the location) or leaves them, and the folder's
//   records above move down one index when it closes them;
// - a read answered with an error tells nothing about the location: it is
//   read once more, and failing again the record whose place rests on it is
//   not erased: the run ends and says that the list could not be read.
// The modem's requests get copies of the records that the requests own. A
// record leaves its folder only once the modem confirmed its erase; a cancel
// lets the request in flight finish. A record kept on the PC side only
// (index below 1, see call_history.h) leaves its folder without a request.

#include "modem/data/phonebook_item.h"

#include <cstdint>
#include <optional>
#include <vector>

class FolderStore;

class HistoryEraserHost {
public:
    virtual ~HistoryEraserHost() = default;
    virtual bool PhonebookReady() const = 0;
    // Reads one location of the list; the agent's result (0 sent). The
    // reply comes to OnReadReply.
    virtual int ReadLocation(int index) = 0;
    // Erases a copy of record (its storage set) at its index; the agent's
    // result (0 sent). The reply comes to OnEraseReply.
    virtual int EraseLocation(const PhoneBookItem& record) = 0;
    // Whether the record's time was read from the modem (a location then
    // holds the record only with that time).
    virtual bool HasModemTime(const PhoneBookItem& record) const = 0;
    // One record is done (erased, skipped or failed): the progress advances.
    virtual void StepDone() = 0;
    // The record is about to be freed: remove its row.
    virtual void RecordErased(const PhoneBookItem* record) = 0;
    // "Failed to delete call record(s)!"
    virtual void ShowEraseFailure() = 0;
    // The list moved and a record's place is no longer certain: nothing
    // more is erased.
    virtual void ShowListChanged() = 0;
    // A location read twice with an error: what rests on it is not erased.
    virtual void ShowListUnread() = 0;
    // The list moved under an erase: a kept record was erased (certain), or
    // the kept records moved.
    virtual void ShowKeptRecordErased() = 0;
    virtual void ShowListMoved() = 0;
    // No call is under way and none is being written or filed: the modem's
    // list stands still for the next read and erase.
    virtual bool MayErase() = 0;
    // How many calls have ended so far (any count that grows with each).
    virtual uint64_t CallsEnded() const = 0;
    // The run paused (MayErase was false); Resume goes on.
    virtual void ErasePaused() = 0;
    // The run ended (done, failed or cancelled). stale: the modem's list was
    // not what the folder showed; the folder is to be read again.
    virtual void EraseFinished(bool stale) = 0;
};

class HistoryEraser {
public:
    // ids: the records to erase; limit: the list's number of locations;
    // unread: the locations the last download could not read (what they
    // hold is not known; the folder is read again after the run).
    HistoryEraser(HistoryEraserHost& host, FolderStore& folder, std::vector<uint64_t> ids, int limit,
                  std::vector<int> unread = {});

    void Start();
    // The modem's answers: a read (code, the agent's result; found false for
    // an empty location, which some modems answer with an error) and an
    // erase. A read that got no answer (time-out, cancelled: the modem went)
    // ends the run like a failed erase, never taking the location for empty;
    // a read answered with an error is read again (above).
    void OnReadReply(int code, bool found, const PhoneBookItem& entry);
    void OnEraseReply(bool erased);
    // Ends the run after the request in flight, or at once when none is out.
    void Cancel();
    // A paused run goes on with the check read of its record.
    void Resume();

    bool Running() const { return m_running; }
    bool Paused() const { return m_running && m_paused; }
    bool RequestOut() const { return m_phase != Phase::Idle; }
    int ErasedCount() const { return m_erased; }
    bool Stale() const { return m_stale; }

private:
    enum class Phase { Idle, Verifying, Erasing, CheckingErased, CheckingAbove, CheckingBelow };

    // The record of an id in the folder, null when it left; the caller
    // holds the folder's mutex.
    PhoneBookItem* Find(uint64_t id) const;
    bool Holds(const PhoneBookItem& record, const PhoneBookItem& entry) const;
    // Whether entry is the record just erased (see m_erasedRecord).
    bool HoldsErased(const PhoneBookItem& entry) const;
    // The folder's record at this location of the modem's list (the folder's
    // index moved by m_shift), null for none; the caller holds the mutex.
    const PhoneBookItem* At(int location) const;
    // Whether the last download could not read this location of the list.
    bool Unknown(int location) const;
    void Next();
    void Read(int index);
    void Erase(const PhoneBookItem& record);
    // The reads after an erase (above).
    void OnCheckRead(bool found, const PhoneBookItem& entry);
    // The location above the erased one, which was found empty.
    void ReadAbove(int erasedAt);
    void CheckBelow();
    void NextRecord();
    void KeptRecordErased();
    // The kept record just above index moves into it (the modem closed the
    // gap): every kept record above index moves down one.
    void CloseGap(int index);
    // Takes a record out of the folder (the row first) and frees it.
    void Remove(PhoneBookItem* record);
    void Skip();
    void Fail();
    void End();

    HistoryEraserHost& m_host;
    FolderStore& m_folder;
    std::vector<uint64_t> m_ids;
    int m_limit;
    std::vector<int> m_unread;
    // The modem's records to erase, highest location first.
    std::vector<uint64_t> m_targets;
    size_t m_pos = 0;
    Phase m_phase = Phase::Idle;
    int m_at = 0;             // the location read or erased
    int m_first = 0;          // the location the record was looked for first
    bool m_scanUp = true;     // looking further up the list, else down
    int m_shift = 0;          // how far the list moved under the folder
    std::optional<PhoneBookItem> m_erasedRecord;  // the record the last erase was for
    bool m_erasedTimed = false;                    // ...and whether the modem's time identifies it
    bool m_retried = false;   // the location read now failed once already
    bool m_moved = false;     // the list moved under an erase
    bool m_said = false;      // the run told the user something already
    std::optional<bool> m_closesGap;
    int m_erased = 0;
    bool m_stale = false;
    bool m_cancel = false;
    bool m_running = false;
    bool m_paused = false;
    uint64_t m_ended = 0;     // the host's count of ended calls at the check read
};
