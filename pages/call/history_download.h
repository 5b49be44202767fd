#pragma once
// Downloads the modem's three call lists ("MC", "RC", "LD"): first the count
// of each list, then every location from 1 to that count, one read at a
// time. A list whose count the modem answers "not supported" (ERROR, +CME
// ERROR 3, 4 or 50) is a list it does not keep: it is left out and the
// others are read. Any other error answer to a count ("SIM busy") is asked
// once more; failing again, it fails the download. A location the modem answers with an
// error is not known to be empty: it is read once more, and failing again
// it is counted as unread (no record is listed for it, and the history says
// that the list was not read whole); a request that got no answer
// (time-out, or cancelled as the modem went) or that the agent refused
// fails the download: the records are read into folders of the download's
// own, and only a download that did not fail gives them to the history,
// whose folders keep what they held otherwise.
//
// The modem may file a call into a list while it is read, which moves every
// record up one location: a record would be read twice. When asked to, the
// download counts each list again after reading it and reads its location 1
// again; a list whose count or first record changed is read again (a few
// times at most, then what was read last stands). A check count answered
// with an error is asked once more; failing again, the list is read again
// too, and a list that could not be counted after its last read is not
// sure (Unsure): it may have moved while it was read.
//
// A modem that drops the older record of a number when it files a call
// again can move a list without changing its count or location 1 (two
// calls filed during the reads, the last of the number on top): a record
// is then read twice and another one missed. Such a read holds one number
// at two locations without times that tell them apart, which a modem that
// keeps older records holds too: a list read so is read once more, and it
// stands once two reads agree. Lists still moving after the last read
// again may hold a call twice (MayHoldTwice).

#include "modem/data/sms_types.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class FolderStore;
class PhoneBookItem;

class HistoryDownloadHost {
public:
    virtual ~HistoryDownloadHost() = default;
    // Asks for the used count of a list (kind 0-2); the agent's result.
    virtual int CountStorage(int kind) = 0;
    // Reads one location of a list; the agent's result.
    virtual int ReadRecord(int kind, int index) = 0;
    // The progress bar: position of count in the list being read.
    virtual void Progress(int kind, int position, int count) = 0;
    // The modem would not count a list (it keeps none of that kind): the
    // download goes on with the others.
    virtual void ListRefused(int kind, int code) = 0;
    // The download ended (done, stopped or failed).
    virtual void Finished() = 0;
};

class HistoryDownload {
public:
    // checkMoved: each list is checked after its reads (above).
    explicit HistoryDownload(HistoryDownloadHost& host, bool checkMoved = false);
    ~HistoryDownload();

    // The lists the modem counted at the download before: such a list whose
    // count is now refused is asked once more before it is left out (a
    // modem does not drop a list it kept; a late answer to an earlier
    // request can stand in for the count's).
    void SetKeptBefore(const std::array<bool, 3>& kept) { m_keptBefore = kept; }
    // Asks for the first count; false when the agent refused.
    bool Start();
    void OnCountReply(int kind, int code, int count);
    // The reply of a read: code, the agent's result; read, whether the
    // location held an entry.
    void OnReadReply(int code, bool read, const PhoneBookItem& item);
    // The running read ends the download. What was read of the list being
    // read stands when the list did not move meanwhile (checked as after its
    // last read, when asked to check); a list that moved, and the lists not
    // read yet, keep what the history's folders held (GiveRecords).
    void Cancel() { m_stop = true; }
    // The download failed (see above); code, the result that failed it.
    bool Failed() const { return m_failCode != 0; }
    int FailCode() const { return m_failCode; }
    // The download failed on a list whose count the modem answered with an
    // error twice (the list could not be read).
    bool ListUnread() const { return m_unreadList; }
    // Replaces the records of the history's folders (missed, received,
    // dialled) by those read, but for the lists a cancel left unread or cut
    // (see Cancel); the caller holds none of the folders' mutexes.
    void GiveRecords(const std::array<FolderStore*, 3>& folders);

    // The used count of a list, the limit of what is shown.
    int Limit(int kind) const { return m_counts.at(static_cast<size_t>(kind)); }
    bool Running() const { return m_running; }
    // Every list answered its count (with a count or a refusal).
    bool Counted() const { return m_counted; }
    // Whether the modem refused to count a list.
    bool Refused(int kind) const { return m_refused.at(static_cast<size_t>(kind)); }
    // The locations of a list that were read twice with an error.
    const std::vector<int>& Unread(int kind) const { return m_unread.at(static_cast<size_t>(kind)); }
    // A list could not be counted after its last read (above).
    bool Unsure() const;
    // A list stood as read last while its reads did not agree, and that read
    // holds one number twice without times that tell them apart (above).
    bool MayHoldTwice() const;
    int UnreadCount() const;

private:
    // Reads the first list from kind on that the modem keeps; false when none is left.
    bool StartList(int kind);
    // again: the same location once more after an error answer.
    void Read(bool again = false);
    void Step(bool read, const PhoneBookItem* item);
    // The reads of the list are done: checked, or the next list.
    void ListRead();
    // given: what was read of the list replaces the folder's records.
    void NextList(bool given = true);
    void OnCheckCount(int code, int count);
    void OnCheckRead(bool read, const PhoneBookItem& item);
    // The list is read again from location 1 with this count; uncounted:
    // because the check count failed.
    void ReadAgain(int count, bool uncounted = false);
    void Fail(int code);
    void Done();
    // What the folder of the list being read holds, by location.
    struct Record {
        int index = 0;
        QString number;
        SmsTimeStamp time;
    };
    std::vector<Record> ListAsRead() const;

    HistoryDownloadHost& m_host;
    std::array<std::unique_ptr<FolderStore>, 3> m_folders;
    std::array<int, 3> m_counts{};
    std::array<bool, 3> m_refused{};
    std::array<bool, 3> m_keptBefore{};
    std::array<bool, 3> m_unsure{};
    std::array<bool, 3> m_twice{};
    std::array<bool, 3> m_given{true, true, true};
    std::array<std::vector<int>, 3> m_unread;
    bool m_retried = false;  // the location read now failed once already
    bool m_counted = false;
    int m_kind = 0;
    int m_index = 1;
    int m_progress = 0;
    bool m_stop = false;
    bool m_running = false;
    int m_failCode = 0;
    bool m_checkMoved = false;
    // What location 1 of the list held at its read (none: empty).
    struct First {
        QString number;
        SmsTimeStamp time;
    };
    std::optional<First> m_first;
    enum class Check { None, Count, First } m_check = Check::None;
    int m_rereads = 0;
    // The last read of the list being read that held a number twice (none:
    // no such read yet).
    std::optional<std::vector<Record>> m_repeatRead;
    // The records of that read, kept while it is read again.
    std::vector<PhoneBookItem> m_wholeRead;
    std::vector<int> m_wholeUnread;
    bool m_checkRetried = false;  // the check count failed once already
    bool m_countRetried = false;  // the first count of the list asked failed once already
    bool m_unreadList = false;
};
