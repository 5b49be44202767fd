/*
 * Reads the modem's phonebook as a chain of single requests, each started from the answer to the
 * one before. Request sends a read and sorts its answer into an outcome, Step books that outcome,
 * and Next picks the following location or hands over to BeginStorage for the next storage. The
 * ranges have to be added before Start. Every way to the end passes through Finish, after the sync
 * state has been settled.
 */
#include "pages/phonebook/pbk_reader.h"

#include "app/core/folder_store.h"
#include "app/core/record_funcs.h"
#include "modem/link/me_drv.h"
#include "platform/trace.h"

#include <mutex>

namespace {

// "+CME ERROR: 22": the modem says there is no entry at the location.
constexpr int kPbkCmeNotFound = 22;

}  // namespace

PbkReader::PbkReader(FolderStore& handset, PbkSyncState& sync, PbkRequests& requests)
    : m_handset(handset), m_sync(sync), m_requests(requests) {}

void PbkReader::AddRange(const QString& storage, uint32_t packedRange) {
    // 0x00FA0003 gives 250 locations in total, of which 3 are used.
    m_ranges.push_back({storage, static_cast<int>(packedRange >> 16), static_cast<int>(packedRange & 0xFFFF)});
}

QString PbkReader::CurrentStorage() const { return m_nPos < m_ranges.size() ? m_ranges[m_nPos].storage : QString(); }

int PbkReader::UsedCount() const { return m_nPos < m_ranges.size() ? m_ranges[m_nPos].used : 0; }

void PbkReader::Start() {
    m_sync.SetComplete(false, "OnInitDialog()");
    m_sync.freeLocations.Clear();
    m_nPos = 0;
    m_nIndex = 1;
    m_nRead = 0;
    m_bCancel = false;
    m_nFailCode = 0;
    m_nUnread = 0;
    // Set before BeginStorage, which may finish at once: with no ranges, or none in use, onDone is
    // called before Start returns.
    m_bRunning = true;
    BeginStorage();
}

// A storage with nothing used is not read: all its locations are free.
void PbkReader::BeginStorage() {
    while (m_nPos < m_ranges.size() && m_ranges[m_nPos].used == 0) {
        for (int i = 1; i <= m_ranges[m_nPos].total; ++i)
            m_sync.ReturnLocation(m_ranges[m_nPos].storage, i);
        ++m_nPos;
    }
    if (m_nPos >= m_ranges.size()) {
        // m_nUnread counts over all storages, so a single unread location in one of them empties
        // the index for the others too.
        if (m_nUnread > 0) {
            // Some locations are unknown: none of them may be taken as free.
            m_sync.freeLocations.Clear();
            m_sync.SetComplete(false, "GetNext() with unread locations");
        } else {
            m_sync.SetComplete(true, "GetNext()");
        }
        Finish();
        return;
    }
    m_nIndex = 1;
    m_nRead = 0;
    m_failed.clear();
    m_nRetry = 0;
    m_bRetrying = false;
    Request();
}

void PbkReader::Request() {
    const Range& r = m_ranges[m_nPos];
    const int code = m_requests.Read(m_item.get(), r.storage, m_nIndex, [this, item = m_item](int result, bool ok) {
        if (result == RESULT_TIMEOUT || result == RESULT_CANCELLED) {
            m_nFailCode = result;
            // Set before Step, so the location is not queued for a second read and Next ends the
            // download.
            m_bCancel = true;
            Step(Outcome::Failed);
        } else if (result == 0) {
            Step(ok ? Outcome::Entry : Outcome::Empty);
        } else {
            Step(result == kPbkCmeNotFound ? Outcome::Empty : Outcome::Failed);
        }
    });
    if (code != 0) {
        m_bCancel = true;
        Step(Outcome::Failed);
    }
}

void PbkReader::Step(Outcome outcome) {
    const Range& r = m_ranges[m_nPos];
    if (outcome == Outcome::Entry) {
        if (PhoneBookItem* copy = NewContactRecord()) {
            *copy = *m_item;
            std::lock_guard lock(m_handset.Mutex());
            m_handset.AddItem(copy);
            ++m_nRead;
        } else {
            m_bCancel = true;  // the failure was shown; what was read stays
        }
    } else if (outcome == Outcome::Empty) {
        // The first location is requested even if the total is 0, hence the test.
        if (m_nIndex <= r.total)
            m_sync.ReturnLocation(r.storage, m_nIndex);
    } else if (!m_bCancel) {
        if (!m_bRetrying) {
            m_failed.push_back(m_nIndex);
        } else {
            ++m_nUnread;
            twl::TraceWrite(QStringLiteral("[PHB ISSUE] %1 location %2 could not be read\n")
                                .arg(r.storage)
                                .arg(m_nIndex)
                                .toStdString());
        }
    }
    if (onProgress)
        onProgress();
    if (Next())
        Request();
}

// True asks Step to send the next request. False means it must not: either the download is over,
// or BeginStorage has already requested the next storage's first location.
bool PbkReader::Next() {
    if (m_bCancel) {
        // downloadComplete is still false from Start, so only the index needs clearing.
        m_sync.freeLocations.Clear();
        Finish();
        return false;
    }
    const Range& r = m_ranges[m_nPos];
    if (!m_bRetrying) {
        ++m_nIndex;
        // With 250 locations and 3 entries at 1, 2 and 5, reading stops after 5, and 6 to 250 are
        // returned as free below. If a read failed, the count falls short and reading runs on to
        // the total.
        if (m_nIndex <= r.total && m_nRead < r.used)
            return true;
        for (int i = m_nIndex; i <= r.total; ++i)
            m_sync.ReturnLocation(r.storage, i);
        m_bRetrying = true;
    }
    // The locations whose read failed, once more each.
    if (m_nRetry < m_failed.size()) {
        // The list no longer grows while retrying, so this ends after one pass.
        m_nIndex = m_failed[m_nRetry++];
        return true;
    }
    ++m_nPos;
    BeginStorage();
    return false;
}

void PbkReader::Finish() {
    // Cleared first, so that onDone already sees the reader as stopped.
    m_bRunning = false;
    if (onDone)
        onDone();
}
