#pragma once
// The download of the modem's phonebook into the handset folder, one
// location at a time: the logic of the reading dialog, free of widgets.
//
// Storages are read in the order of their ranges, each packed as
// (total locations << 16) | used locations. Every location read empty (up
// to the total) and every location past the last used one goes into the
// free-location index; once the used count is reached the rest is not read.
// A completed download sets the sync state's downloadComplete; a cancelled
// or refused one leaves it false with the free-location index empty. A
// location the modem answers as empty (no entry, or "not found") is free.
// A location whose read the modem answers with any other error is not
// known to be: it is read once more after the rest of its storage, and if
// that fails too, reading goes on but the download ends incomplete with the
// free-location index empty, so that no write takes a location that may
// hold a contact. A location it does not answer at all (time-out, or
// cancelled as the modem went) ends the download as a refused request does.

#include "pages/phonebook/pbk_requests.h"
#include "pages/phonebook/pbk_rules.h"

#include "modem/data/phonebook_item.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class FolderStore;

class PbkReader {
public:
    PbkReader(FolderStore& handset, PbkSyncState& sync, PbkRequests& requests);

    // One storage to read and its packed range.
    void AddRange(const QString& storage, uint32_t packedRange);

    // Starts reading (downloadComplete becomes false, the index is emptied).
    void Start();
    // The running request ends the download at its step.
    void Cancel() { m_bCancel = true; }

    bool Running() const { return m_bRunning; }
    // The result of the read that got no answer (0: none).
    int FailCode() const { return m_nFailCode; }
    // Locations whose reads failed twice: their contents are unknown.
    int UnreadCount() const { return m_nUnread; }
    // The storage being read, its progress (entries read) and its used count.
    QString CurrentStorage() const;
    int EntriesRead() const { return m_nRead; }
    int UsedCount() const;

    // Called after each step (progress) and once at the end.
    std::function<void()> onProgress;
    std::function<void()> onDone;

private:
    struct Range {
        QString storage;
        int total = 0;
        int used = 0;
    };

    enum class Outcome { Entry, Empty, Failed };

    void Request();
    void Step(Outcome outcome);
    // False when the download is over.
    bool Next();
    void BeginStorage();
    void Finish();

    FolderStore& m_handset;
    PbkSyncState& m_sync;
    PbkRequests& m_requests;
    std::vector<Range> m_ranges;
    size_t m_nPos = 0;
    int m_nIndex = 1;
    int m_nRead = 0;
    bool m_bCancel = false;
    bool m_bRunning = false;
    int m_nFailCode = 0;
    int m_nUnread = 0;
    // The current storage's locations whose first read failed, read again
    // after the rest of the storage (m_nRetry: the next one to read again).
    std::vector<int> m_failed;
    size_t m_nRetry = 0;
    bool m_bRetrying = false;
    // Shared with the read's callback, so the agent never fills a freed item
    // when the reader goes while a read is out.
    std::shared_ptr<PhoneBookItem> m_item = std::make_shared<PhoneBookItem>();
};
