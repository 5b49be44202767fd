#include "pages/call/call_history_core.h"

#include "app/core/folder_store.h"
#include "app/pbk_requests.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/call_list.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"
#include "pages/call/call_history.h"
#include "pages/call/history_texts.h"
#include "pages/call/kept_calls.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace {

void Trace(const std::string& text) { twl::TraceWrite(text); }

// Whether two numbers are one, ignoring case and a leading "+" (a modem
// keeps that as the number's type).
bool SameNumberAsFiled(const QString& a, const QString& b) {
    const auto bare = [](const QString& n) { return n.startsWith(u'+') ? n.mid(1) : n; };
    return bare(a).compare(bare(b), Qt::CaseInsensitive) == 0;
}

using ListEntry = HistoryListEntry;

std::vector<ListEntry> ListEntries(const FolderStore& folder,
                                   const std::function<bool(const PhoneBookItem&)>& modemTime) {
    std::vector<ListEntry> out;
    folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        if (IsOnModem(*p)) {
            out.push_back({p->GetIndex(), HistoryNumber(*p),
                           modemTime(*p) ? std::optional<SmsTimeStamp>(p->GetTimeStamp()) : std::nullopt});
        }
    });
    std::sort(out.begin(), out.end(), [](const ListEntry& a, const ListEntry& b) { return a.index < b.index; });
    return out;
}

// Whether two readings of a list hold the same records at the same
// locations (times compared where both are the modem's).
bool SameList(const std::vector<ListEntry>& a, const std::vector<ListEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ListEntry& x, const ListEntry& y) {
        return x.index == y.index && x.number == y.number &&
               (!x.time || !y.time || SameHistoryTime(*x.time, *y.time));
    });
}

// The number of the record a list read begins with when the list read
// before did not begin with that record (by its number, and its time where
// both readings have the modem's): what the modem filed on top meanwhile.
QString NewFirstNumber(const std::vector<ListEntry>& before, const std::vector<ListEntry>& read) {
    if (read.empty() || read.front().index != 1) {
        return {};
    }
    const ListEntry& top = read.front();
    if (!before.empty() && before.front().index == 1 && before.front().number == top.number &&
        (!before.front().time || !top.time || SameHistoryTime(*before.front().time, *top.time))) {
        return {};
    }
    return top.number;
}

// Whether a list read holds what the list read before held, each record one
// location further down (the last one of a full list fallen off), under a
// new record at 1: what a modem that keeps the older record of a number
// does when it files a call on top. Never for a list read as it was before
// (a list of one number only may look the same either way). limit: the
// list's number of locations.
bool MovedDownUnderNewFirst(const std::vector<ListEntry>& before, const std::vector<ListEntry>& read, int limit) {
    if (read.empty() || read.front().index != 1 || SameList(before, read)) {
        return false;
    }
    std::vector<ListEntry> moved;
    for (const ListEntry& e : before) {
        if (e.index + 1 <= limit) {
            moved.push_back({e.index + 1, e.number, e.time});
        }
    }
    return SameList(moved, std::vector<ListEntry>(read.begin() + 1, read.end()));
}

// How far apart two record times are, in seconds (both by one clock).
long SecondsApart(const SmsTimeStamp& a, const SmsTimeStamp& b) {
    struct tm ta {};
    struct tm tb {};
    a.ToTm(ta);
    b.ToTm(tb);
    return std::labs(static_cast<long>(timegm(&ta) - timegm(&tb)));
}

// A modem stamps a call it files itself about when the program saw it end.
constexpr long kFiledWithinSeconds = 120;

// The calls kept of a list the modem does not keep, newest first.
constexpr int kKeptCallsPerList = 50;

const char* StorageText(int kind) {
    static const char* const kNames[] = {"MC", "RC", "LD"};
    return kNames[kind];
}

}  // namespace

HistoryCommandStates HistoryCommandStatesFor(int selected, bool messagePageIdle, bool phonebookPageIdle,
                                             int sysState) {
    HistoryCommandStates s;
    s.remove = selected > 0;
    const bool one = selected == 1;
    s.sendMessage = one && messagePageIdle;
    s.save = one && phonebookPageIdle;
    s.call = one && sysState >= SYS_NOSIM;
    return s;
}

HistoryDeleteTexts HistoryDeleteTextsFor(int kind) {
    switch (kind) {
    case kHistoryMissed:
        return {HistoryText(kStrAskDeleteMissed), HistoryText(kStrAskCleanMissed), HistoryText(kStrDeletingMissed)};
    case kHistoryReceived:
        return {HistoryText(kStrAskDeleteReceived), HistoryText(kStrAskCleanReceived),
                HistoryText(kStrDeletingReceived)};
    default:
        return {HistoryText(kStrAskDeleteDialled), HistoryText(kStrAskCleanDialled),
                HistoryText(kStrDeletingDialled)};
    }
}

CallHistoryCore::CallHistoryCore(std::array<FolderStore*, 3> folders, PbkRequests& requests, Hooks hooks)
    : m_folders(folders), m_requests(requests), m_hooks(std::move(hooks)) {}

CallHistoryCore::~CallHistoryCore() = default;

int CallHistoryCore::KindOf(const FolderStore* folder) const {
    for (int kind = kHistoryMissed; kind <= kHistoryDialled; ++kind) {
        if (folder != nullptr && m_folders[static_cast<size_t>(kind)] == folder) {
            return kind;
        }
    }
    return -1;
}

void CallHistoryCore::BeginBusy() {
    ++m_busy;
    if (m_hooks.setBusy) {
        m_hooks.setBusy(true);
    }
}

void CallHistoryCore::EndBusy() {
    if (--m_busy < 1) {
        m_busy = 0;
        if (m_hooks.setBusy) {
            m_hooks.setBusy(false);
        }
    }
}

// --- finished calls ---

void CallHistoryCore::AddCallRecord(const CCall& call, std::time_t now) {
    std::shared_ptr<PhoneBookItem> record = MakeHistoryRecord(call, now);
    ++m_callsEnded;
    if (!record) {
        OnCallsChanged();
        return;
    }
    if (m_hooks.modemGoingDown && m_hooks.modemGoingDown()) {
        // The finished calls still waiting go first, in the order they ended.
        WriteOutBeforePowerOff();
        WriteUnfiled(record);
        return;
    }
    // While an erase is out the write waits (WriteNext); the delete pauses
    // before its next step until the call is filed. While a download runs
    // it waits too, and is filed against what the download read.
    if (m_download) {
        m_endedInDownload.insert(record.get());
        m_endedInThisDownload.insert(record.get());
    }
    WriteRecord(std::move(record));
}

void CallHistoryCore::WriteOutBeforePowerOff() {
    std::deque<std::shared_ptr<PhoneBookItem>> waiting = std::move(m_writeQueue);
    m_writeQueue.clear();
    m_pendingWrites -= static_cast<int>(waiting.size());
    for (const auto& r : waiting) {
        m_fileOnly.erase(r.get());
        m_endedInDownload.erase(r.get());
        m_endedInThisDownload.erase(r.get());
        WriteUnfiled(r);
    }
}

void CallHistoryCore::WriteUnfiled(const std::shared_ptr<PhoneBookItem>& record) {
    std::weak_ptr<int> alive = m_alive;
    const int code = m_requests.Write(record.get(), record->GetStorage(), [this, alive, record](int code, bool ok) {
        if (!alive.expired() && !(code == 0 && ok)) {
            KeepUnfiled(*record);
        }
    });
    if (code != 0) {
        Trace("Write call record refused: " + std::to_string(code) + ".\n");
        KeepUnfiled(*record);
    }
}

void CallHistoryCore::KeepUnfiled(const PhoneBookItem& record) {
    const int kind = HistoryKindOf(record.GetStorage());
    if (kind < 0) {
        return;
    }
    if (m_loaded && ListMissing(kind)) {
        // The program keeps that list itself: kept now, before the power-off.
        FileRecord(record, kind, HistoryFiled::NotStored);
        return;
    }
    // A modem that keeps its lists may have filed the call itself before it
    // went down: the download after it tells (a stored one comes with it).
    m_unsureWrites.push_back(record);
}

void CallHistoryCore::OnCallsChanged() {
    if (m_pendingWrites == 0) {
        GoOnDeleting();
    }
}

bool CallHistoryCore::MayErase() {
    return m_pendingWrites == 0 && !(m_hooks.callsUnderWay && m_hooks.callsUnderWay() > 0);
}

bool CallHistoryCore::GoOnDeleting() {
    const bool waiting = m_eraseWaiting || (m_eraser && m_eraser->Paused());
    if (!waiting || !MayErase()) {
        return false;
    }
    if (m_eraseWaiting) {
        StartEraser();
        return true;
    }
    if (m_eraser && m_eraser->Paused()) {
        m_eraser->Resume();
        return true;
    }
    return false;
}

void CallHistoryCore::WriteRecord(std::shared_ptr<PhoneBookItem> record) {
    ++m_pendingWrites;
    m_writeQueue.push_back(std::move(record));
    WriteNext();
}

void CallHistoryCore::WriteNext() {
    // One at a time: how the modem filed a call is read against the list as
    // it was before that call.
    if (m_writeOut || m_filing || m_writeQueue.empty() || m_download || (m_eraser && m_eraser->RequestOut())) {
        return;
    }
    std::shared_ptr<PhoneBookItem> record = std::move(m_writeQueue.front());
    m_writeQueue.pop_front();
    if (m_fileOnly.erase(record.get()) != 0) {
        // Refused already (FileAfterDownload): filed without a write.
        m_filingRecord = record;
        FileFinished(*record, HistoryKindOf(record->GetStorage()), false);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_writeOut = true;
    // The request owns the record it writes from.
    const int code = m_requests.Write(record.get(), record->GetStorage(), [this, alive, record](int code, bool ok) {
        if (alive.expired()) {
            return;
        }
        m_writeOut = false;
        m_filingRecord = record;
        UpdateRecord(*record, code == 0 && ok);
    });
    if (code != 0) {
        m_writeOut = false;
        Trace("Write call record refused: " + std::to_string(code) + ".\n");
        m_filingRecord = record;
        UpdateRecord(*record, false);
    }
}

void CallHistoryCore::FileAfterDownload() {
    // A modem that keeps its lists may have filed the call itself, before
    // the list was read or after: the call is filed against the list the
    // download read, like a call that ended during it.
    std::shared_ptr<PhoneBookItem> record = m_filingRecord;
    ++m_pendingWrites;
    m_writeQueue.push_front(record);
    WriteDone();
    m_fileOnly.insert(record.get());
    m_endedInDownload.insert(record.get());
    m_endedInThisDownload.insert(record.get());
}

void CallHistoryCore::WriteDone() {
    m_endedInDownload.erase(m_filingRecord.get());
    m_endedInThisDownload.erase(m_filingRecord.get());
    m_filing.reset();
    m_filingRecord.reset();
    --m_pendingWrites;
    if (m_pendingWrites == 0 && GoOnDeleting()) {
        return;
    }
    WriteNext();
}

void CallHistoryCore::UpdateRecord(const PhoneBookItem& record, bool stored) {
    const int kind = HistoryKindOf(record.GetStorage());
    if (kind < 0) {
        WriteDone();
        return;
    }
    ++m_newRecords[static_cast<size_t>(kind)];
    if (kind == kHistoryMissed) {
        ++m_missed;
        m_newMissed = true;
        Trace("[UpdateRecord] SetTrayIcon\n");
        if (m_hooks.showMissedCount) {
            m_hooks.showMissedCount(m_missed, TrayRequest::MissedIcon);
        }
    }
    m_shownKind = kind;
    FileFinished(record, kind, stored);
}

void CallHistoryCore::FileFinished(const PhoneBookItem& record, int kind, bool stored) {
    FolderStore* folder = m_folders[static_cast<size_t>(kind)];
    if (!m_loaded || folder == nullptr || m_download) {
        // The folder is not touched now: a later download brings a stored
        // record from the modem; a refused one is filed once the download
        // that runs (or the first one) ended, against the list it read.
        if (!m_loaded) {
            m_newRecords.fill(0);
        }
        const bool refile = !stored && folder != nullptr && m_download;
        if (stored) {
            m_reloadPending = m_reloadPending || m_loaded || m_download != nullptr;
        } else if (folder != nullptr && !refile) {
            // The first download tells whether the modem filed it itself.
            m_unsureWrites.push_back(*m_filingRecord);
        }
        if (m_hooks.refreshStatus) {
            m_hooks.refreshStatus();
        }
        if (refile) {
            FileAfterDownload();
            return;
        }
        WriteDone();
        return;
    }
    m_newMissed = false;
    if (!stored && m_endedInDownload.count(&record) != 0 && !ListMissing(kind) &&
        !m_listAsBefore[static_cast<size_t>(kind)]) {
        // The call ended while the list was read, and the list moved: a
        // modem that keeps its lists filed it then, and the download read
        // it at the top. A list read as it was has no call filed before its
        // read: the call is filed against it below.
        QString first;
        if (FirstRecordNumber(*folder, first) && SameNumberAsFiled(first, HistoryNumber(record))) {
            WriteDone();
            return;
        }
    }
    const int limit = m_limits[static_cast<size_t>(kind)];
    if (ListMissing(kind) || limit < 1) {
        FileRecord(record, kind, HistoryFiled::NotStored);
        WriteDone();
        return;
    }
    m_filingStored = stored;
    m_filingRetries = 0;
    {
        std::lock_guard lock(folder->Mutex());
        m_filing = std::make_unique<HistoryFiling>(*folder, record, stored, limit,
                                                   [this](const PhoneBookItem& r) { return HasModemTime(r); });
    }
    FileStep();
}

void CallHistoryCore::FileStep() {
    const int kind = HistoryKindOf(m_filingRecord->GetStorage());
    const HistoryFiled usual = m_filingStored ? HistoryFiled::OlderDropped : HistoryFiled::NotStored;
    const int at = m_filing->NextRead();
    if (at == 0) {
        const std::optional<HistoryFiled> how = m_filing->Result();
        if (!how) {
            // The list moved otherwise (a call the modem filed besides this
            // one): filed the usual way now, read again below.
            Trace("[CallHistory] The modem's list moved under a finished call: it is read again.\n");
            m_reloadPending = true;
        }
        FileAndReload(kind, how.value_or(usual));
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    auto item = std::make_shared<PhoneBookItem>();
    const uint64_t filing = ++m_filingRun;
    const int code = m_requests.Read(item.get(), HistoryStorage(kind), at,
                                     [this, alive, item, filing, kind, usual](int code, bool ok) {
                                         if (alive.expired() || !m_filing || m_filingRun != filing) {
                                             return;
                                         }
                                         if (code == RESULT_CANCELLED) {
                                             // The modem went: filed the usual way (see FileUnread).
                                             FileUnread(kind, usual);
                                             return;
                                         }
                                         if (code == RESULT_TIMEOUT) {
                                             // How the modem filed the call is not known (it
                                             // may hold a write it did not answer): filed the
                                             // usual way, and the list is read again, which
                                             // waits for the modem to answer.
                                             Trace("[CallHistory] The modem did not answer while a finished call "
                                                   "was filed: the list is read again.\n");
                                             if (!m_filingStored) {
                                                 m_unsureWrites.push_back(*m_filingRecord);
                                             }
                                             m_reloadPending = true;
                                             FileAndReload(kind, usual);
                                             return;
                                         }
                                         if (code != 0) {
                                             // An error answer tells nothing about the location:
                                             // once more, and failing again how the modem filed the
                                             // call is not known.
                                             if (m_filingRetries++ == 0) {
                                                 FileStep();
                                                 return;
                                             }
                                             FileUnknown(kind);
                                             return;
                                         }
                                         m_filingRetries = 0;
                                         m_filing->OnRead(ok, *item);
                                         FileStep();
                                     });
    if (code != 0) {
        FileUnread(kind, usual);
    }
}

void CallHistoryCore::FileUnread(int kind, HistoryFiled usual) {
    // A refused call the modem was gone or going for (its write refused,
    // the read refused or cancelled): a modem that keeps its lists may have
    // filed it itself before it went. The next download says whether the
    // modem holds it; else it is kept on the PC side past that download.
    const uint64_t id = FileRecord(*m_filingRecord, kind, usual);
    if (!m_filingStored && id != 0) {
        m_unsureLocal.insert(id);
    }
    WriteDone();
}

void CallHistoryCore::FileUnknown(int kind) {
    // The call is listed without dropping a record the modem may still hold,
    // and the list is read again: that read shows what it holds, or says
    // which location it could not read.
    Trace("[CallHistory] A location of the list could not be read while a finished call was filed: it is read "
          "again.\n");
    m_reloadPending = true;
    FileAndReload(kind, m_filingStored ? HistoryFiled::OnTop : HistoryFiled::NotStored);
}

void CallHistoryCore::FileAndReload(int kind, HistoryFiled how) {
    FileRecord(*m_filingRecord, kind, how);
    WriteDone();
    // Not under a question (a delete's would find its records gone): then
    // the run that follows it reads the list again.
    const bool question = m_hooks.modalDepth && m_hooks.modalDepth() != 0;
    if (m_reloadPending && !question && !Deleting() && !m_download) {
        ReloadHistory();
    }
}

uint64_t CallHistoryCore::FileRecord(const PhoneBookItem& record, int kind, HistoryFiled how) {
    FolderStore* folder = m_folders[static_cast<size_t>(kind)];
    const bool kept = ListMissing(kind);
    const int limit = kept ? kKeptCallsPerList : m_limits[static_cast<size_t>(kind)];
    uint64_t id = 0;
    switch (how) {
    case HistoryFiled::OlderDropped: InsertHistoryRecord(*folder, record, limit, OlderRecord::Dropped); break;
    case HistoryFiled::OnTop: InsertHistoryRecord(*folder, record, limit, OlderRecord::Kept); break;
    case HistoryFiled::NotStored: {
        const int at = InsertLocalHistoryRecord(*folder, record, limit);
        std::lock_guard lock(folder->Mutex());
        if (const PhoneBookItem* filed = FindHistoryRecord(*folder, at)) {
            id = filed->Id();
        }
        break;
    }
    }
    if (kept) {
        SaveKept();
    }
    if (m_hooks.selectedFolder && m_hooks.selectedFolder() == folder && m_hooks.fillList) {
        m_hooks.fillList(folder, kind);
    }
    if (m_hooks.refreshStatus) {
        m_hooks.refreshStatus();
    }
    return id;
}

void CallHistoryCore::LoadKept() {
    if (m_keptLoaded || !m_hooks.keptCallsFile) {
        return;
    }
    m_keptLoaded = true;
    const QString path = m_hooks.keptCallsFile();
    if (!path.isEmpty()) {
        m_kept = LoadKeptCalls(path);
    }
}

void CallHistoryCore::RestoreKept() {
    for (int kind = kHistoryMissed; kind <= kHistoryDialled; ++kind) {
        if (!ListMissing(kind)) {
            continue;
        }
        LoadKept();
        const std::vector<PhoneBookItem>& kept = m_kept[static_cast<size_t>(kind)];
        // Oldest first: each goes on top of the ones before it.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            InsertLocalHistoryRecord(*m_folders[static_cast<size_t>(kind)], *it, kKeptCallsPerList);
        }
    }
}

void CallHistoryCore::SaveKept() {
    const QString path = m_hooks.keptCallsFile ? m_hooks.keptCallsFile() : QString();
    if (path.isEmpty()) {
        return;
    }
    LoadKept();
    bool any = false;
    for (int kind = kHistoryMissed; kind <= kHistoryDialled; ++kind) {
        // The calls of a list the modem keeps stay as the file has them (for
        // a modem that keeps none).
        if (!ListMissing(kind) || m_folders[static_cast<size_t>(kind)] == nullptr) {
            continue;
        }
        any = true;
        std::vector<PhoneBookItem>& kept = m_kept[static_cast<size_t>(kind)];
        kept.clear();
        m_folders[static_cast<size_t>(kind)]->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (!IsOnModem(*p)) {
                kept.push_back(*p);
            }
        });
    }
    if (any && !SaveKeptCalls(path, m_kept)) {
        Trace("[CallHistory] The calls kept on the PC could not be written.\n");
    }
}

bool CallHistoryCore::GetLastDialledNumber(QString& number) const {
    const FolderStore* folder = m_folders[kHistoryDialled];
    return folder != nullptr && FirstRecordNumber(*folder, number);
}

void CallHistoryCore::ClearCallInd() {
    m_missed = 0;
    Trace("[ClearCallInd] Set tray icon.\n");
    if (m_hooks.showMissedCount) {
        m_hooks.showMissedCount(0, TrayRequest::Choose);
    }
    if (m_hooks.selectFirstFolder) {
        m_hooks.selectFirstFolder();
    }
}

// --- download ---

void CallHistoryCore::ReloadHistory() {
    m_reloadAfterBoxes = false;
    if (Deleting()) {
        // The records the erase points at stay until it ends.
        m_reloadPending = true;
        return;
    }
    if (m_download) {
        return;
    }
    BeginBusy();
    for (FolderStore* folder : m_folders) {
        if (folder == nullptr) {
            EndBusy();
            return;
        }
    }
    m_showAfter = m_hooks.selectedFolder ? m_hooks.selectedFolder() : nullptr;
    if (m_hooks.fillList) {
        m_hooks.fillList(nullptr, m_shownKind);
    }
    m_readsStarted = false;
    m_reloadPending = false;
    // The folders keep their records until the download gives the new ones.
    // The last download stays: this one may start from inside its end.
    m_download = std::make_unique<HistoryDownload>(*this, true);
    m_readForUnseen = std::exchange(m_unseenCheck, false);
    if (m_filing) {
        // The download reads the list the call went to: a stored call comes
        // with it, a refused one is filed once it ended.
        if (m_filingStored) {
            WriteDone();
        } else {
            FileAfterDownload();
        }
    }
    std::array<bool, 3> kept{};
    for (size_t kind = 0; kind < kept.size(); ++kind) {
        kept[kind] = m_loaded && !m_missingLists[kind];
    }
    m_download->SetKeptBefore(kept);
    if (!m_download->Start()) {
        m_download.reset();
        m_readForUnseen = false;
        ForgetEndedInDownload();
        RefillShown();
        EndBusy();
        WriteNext();
    }
}

void CallHistoryCore::RefillShown() {
    if (const int kind = KindOf(m_showAfter); kind >= 0 && m_hooks.fillList) {
        m_hooks.fillList(m_showAfter, kind);
    }
}

void CallHistoryCore::CancelDownload() {
    if (m_download) {
        m_download->Cancel();
    }
}

int CallHistoryCore::CountStorage(int kind) {
    std::weak_ptr<int> alive = m_alive;
    return m_requests.Count(HistoryStorage(kind), [this, alive, kind](int code, const std::vector<int>& values) {
        if (alive.expired() || !m_download) {
            return;
        }
        // The first value is the list's number of locations.
        const int count = values.empty() ? 0 : values.front();
        // An error keeps the limit: the list may still be what the folder
        // shows (a list the modem does not keep gets 0, ListRefused).
        if (code == 0) {
            m_limits[static_cast<size_t>(kind)] = count;
            Trace(std::string("The ") + StorageText(kind) + " Call number = " + std::to_string(count) + ".\n");
        } else {
            Trace(std::string("Read ") + StorageText(kind) + " Call number error.\n");
        }
        m_download->OnCountReply(kind, code, count);
    });
}

int CallHistoryCore::ReadRecord(int kind, int index) {
    std::weak_ptr<int> alive = m_alive;
    // A fresh item for every read, kept alive by the reply's callback: no
    // field of one entry stays on for the next.
    auto item = std::make_shared<PhoneBookItem>();
    return m_requests.Read(item.get(), HistoryStorage(kind), index, [this, alive, item](int code, bool ok) {
        if (alive.expired() || !m_download) {
            return;
        }
        m_download->OnReadReply(code, ok, *item);
    });
}

void CallHistoryCore::Progress(int kind, int position, int count) {
    if (!m_readsStarted) {
        m_readsStarted = true;
        if (m_hooks.downloadStarted) {
            m_hooks.downloadStarted();
        }
    }
    if (m_hooks.downloadProgress) {
        m_hooks.downloadProgress(kind, position, count);
    }
}

void CallHistoryCore::ListRefused(int kind, int code) {
    m_limits[static_cast<size_t>(kind)] = 0;
    Trace(std::string("[CallHistory] The modem keeps no ") + StorageText(kind) + " list (" + std::to_string(code) +
          ").\n");
}

void CallHistoryCore::Finished() {
    // Called from inside the download: it is kept until the next one.
    m_finishedDownload = std::move(m_download);
    if (m_finishedDownload->Failed() || !m_finishedDownload->Counted()) {
        // The modem went or stopped answering: the history keeps what it
        // showed, and a modem that stopped answering is said.
        const int code = m_finishedDownload->FailCode();
        m_readForUnseen = false;
        Trace("[CallHistory] The download failed (" + std::to_string(code) + "): the history stays as it was.\n");
        ForgetEndedInDownload();
        RefillShown();
        if (m_hooks.downloadEnded) {
            m_hooks.downloadEnded();
        }
        EndBusy();
        if ((code == RESULT_TIMEOUT || m_finishedDownload->ListUnread()) && m_hooks.showMessage) {
            m_hooks.showMessage(HistoryText(kStrReadHistoryFailed));
        }
        if (m_loaded) {
            AfterRun();
        }
        WriteNext();
        return;
    }
    std::array<std::vector<ListEntry>, 3> before;
    for (size_t kind = 0; kind < m_folders.size(); ++kind) {
        before[kind] = ListEntries(*m_folders[kind], [this](const PhoneBookItem& r) { return HasModemTime(r); });
    }
    m_endedInThisDownload.clear();
    // The PC-side records of refused calls the modem was gone for, less any
    // the user deleted meanwhile: the lists read now tell whether the modem
    // holds them.
    for (FolderStore* folder : m_folders) {
        folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (!IsOnModem(*p) && m_unsureLocal.count(p->Id()) != 0) {
                m_unsureWrites.push_back(*p);
            }
        });
    }
    m_unsureLocal.clear();
    m_finishedDownload->GiveRecords(m_folders);
    std::array<QString, 3> newOnTop;
    for (size_t kind = 0; kind < m_folders.size(); ++kind) {
        const std::vector<ListEntry> read =
            ListEntries(*m_folders[kind], [](const PhoneBookItem& r) { return r.GetTimeStamp().year != 0; });
        m_listAsBefore[kind] = SameList(before[kind], read);
        newOnTop[kind] = NewFirstNumber(before[kind], read);
        if (newOnTop[kind].isEmpty() && MovedDownUnderNewFirst(before[kind], read, m_limits[kind])) {
            // The list began with a record of the number without the modem's
            // time before: the new one is told by the records that moved.
            newOnTop[kind] = read.front().number;
        }
    }
    // A record on top of the missed list that was not there before: a call
    // the modem filed itself.
    const bool missedGrew = !newOnTop[kHistoryMissed].isEmpty();
    // At the first download nothing was shown before: a record on top is no
    // news of a call.
    KeepUnsureWrites(before, m_loaded ? newOnTop : std::array<QString, 3>{});
    for (int kind = kHistoryMissed; kind <= kHistoryDialled; ++kind) {
        m_missingLists[static_cast<size_t>(kind)] = m_finishedDownload->Refused(kind);
        m_unreadLocations[static_cast<size_t>(kind)] = m_finishedDownload->Unread(kind);
    }
    RestoreKept();
    if (m_hooks.showMissingLists) {
        m_hooks.showMissingLists(m_missingLists);
    }
    const int unread = m_finishedDownload->UnreadCount();
    const bool unsure = m_finishedDownload->Unsure();
    const bool movedTwice = m_finishedDownload->MayHoldTwice();
    const bool unseenCheck = std::exchange(m_readForUnseen, false);
    const int missedBefore = m_missed;
    DownloadDone();
    if (unseenCheck && (missedGrew || m_missed != missedBefore)) {
        // Read for a call that ended unseen: the indication keeps what it
        // showed, and a missed list that grew is one more missed call.
        m_missed = missedBefore + (missedGrew ? 1 : 0);
        if (missedGrew) {
            ++m_newRecords[kHistoryMissed];
        }
        Trace("[CallHistory] A call ended unseen; the missed list grew: " + std::to_string(missedGrew) + ".\n");
        if (m_hooks.showMissedCount) {
            m_hooks.showMissedCount(m_missed, missedGrew ? TrayRequest::MissedIcon : TrayRequest::Choose);
        }
    }
    if (unread > 0) {
        // Said after the download ended, as a box lets other events in.
        Trace("[CallHistory] " + std::to_string(unread) + " location(s) of the lists could not be read.\n");
        if (m_hooks.showMessage) {
            m_hooks.showMessage(HistoryText(kStrHistoryNotReadWhole).arg(unread));
        }
    }
    if (std::exchange(m_mayHoldTwice, false)) {
        Trace("[CallHistory] A call kept on the PC side may be on the modem's list too.\n");
        if (m_hooks.showMessage) {
            m_hooks.showMessage(HistoryText(kStrMayBeListedTwice));
        }
    }
    if (movedTwice) {
        // Nothing the modem says tells a record read twice from two calls.
        Trace("[CallHistory] A list kept moving while it was read: a call may be listed twice.\n");
        if (m_hooks.showMessage) {
            m_hooks.showMessage(HistoryText(kStrListMovedWhileRead));
        }
    }
    if (unsure) {
        // A list may have moved while it was read (a record listed twice or
        // missed): the read is said to have failed.
        Trace("[CallHistory] A list could not be counted after it was read.\n");
        if (m_hooks.showMessage) {
            m_hooks.showMessage(HistoryText(kStrReadHistoryFailed));
        }
    }
}

void CallHistoryCore::CheckUnseenCalls() {
    if (!m_loaded || ListMissing(kHistoryMissed)) {
        // The first download reads the list anyway; none is kept.
        return;
    }
    m_unseenCheck = true;
    const bool question = m_hooks.modalDepth && m_hooks.modalDepth() != 0;
    if (question || m_download) {
        // Read once the box closed and a run ends (AfterRun).
        m_reloadPending = true;
        return;
    }
    ReloadHistory();
}

void CallHistoryCore::ForgetEndedInDownload() {
    // Nothing was read: the calls that ended meanwhile are filed against the
    // lists as shown.
    for (const PhoneBookItem* record : m_endedInThisDownload) {
        m_endedInDownload.erase(record);
    }
    m_endedInThisDownload.clear();
}

void CallHistoryCore::KeepUnsureWrites(const std::array<std::vector<ListEntry>, 3>& before,
                                       std::array<QString, 3> newOnTop) {
    std::vector<PhoneBookItem> unsure = std::move(m_unsureWrites);
    m_unsureWrites.clear();
    // The records each list holds now that it did not hold before, by the
    // modem's time: what the modem filed meanwhile. Each stands for one call.
    std::array<std::vector<ListEntry>, 3> fresh;
    std::array<bool, 3> moved{};
    for (size_t kind = 0; kind < m_folders.size(); ++kind) {
        const std::vector<ListEntry> read =
            ListEntries(*m_folders[kind], [](const PhoneBookItem& r) { return r.GetTimeStamp().year != 0; });
        moved[kind] = !SameList(before[kind], read);
        for (const ListEntry& e : read) {
            const bool known = std::any_of(before[kind].begin(), before[kind].end(), [&](const ListEntry& b) {
                return b.time && e.time && b.number == e.number && SameHistoryTime(*b.time, *e.time);
            });
            if (e.time && !known) {
                fresh[kind].push_back(e);
            }
        }
    }
    // Newest first, as the modem filed them; the ones kept go on the PC side
    // oldest first, so that the newest ends on top.
    std::vector<bool> keep(unsure.size(), false);
    for (size_t n = unsure.size(); n-- > 0;) {
        const PhoneBookItem& record = unsure[n];
        const size_t kind = static_cast<size_t>(HistoryKindOf(record.GetStorage()));
        const FolderStore& folder = *m_folders[kind];
        // The modem holds the write it did not answer (the program's time),
        // or it filed the call itself by its own clock: a new record of the
        // number stamped about when the call ended, or, without times, a
        // record of the number the list did not begin with before.
        bool held = false;
        bool untimedAlike = false;
        folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (!IsOnModem(*p) || !SameNumberAsFiled(HistoryNumber(*p), HistoryNumber(record))) {
                return;
            }
            held = held || SameHistoryTime(p->GetTimeStamp(), record.GetTimeStamp());
            untimedAlike = untimedAlike || p->GetTimeStamp().year == 0;
        });
        if (!held) {
            auto& candidates = fresh[kind];
            const auto at = std::find_if(candidates.begin(), candidates.end(), [&](const ListEntry& e) {
                return SameNumberAsFiled(e.number, HistoryNumber(record)) &&
                       SecondsApart(*e.time, record.GetTimeStamp()) <= kFiledWithinSeconds;
            });
            if (at != candidates.end()) {
                held = true;
                candidates.erase(at);  // one call only
            }
        }
        if (!held && !newOnTop[kind].isEmpty() && SameNumberAsFiled(newOnTop[kind], HistoryNumber(record))) {
            held = true;
            newOnTop[kind].clear();  // one call only
        }
        if (!held) {
            // Kept on the PC side; a list that moved and holds a record of
            // the number without the modem's time may be that call too.
            m_mayHoldTwice = m_mayHoldTwice || (moved[kind] && untimedAlike);
            keep[n] = true;
        }
    }
    for (size_t n = 0; n < unsure.size(); ++n) {
        if (keep[n]) {
            m_localPending.push_back(unsure[n]);
        }
    }
}

void CallHistoryCore::AfterRun() {
    if (m_reloadPending) {
        m_reloadPending = false;
        ReloadHistory();
        return;
    }
    std::vector<PhoneBookItem> pending = std::move(m_localPending);
    m_localPending.clear();
    bool kept = false;
    for (const PhoneBookItem& record : pending) {
        const int kind = HistoryKindOf(record.GetStorage());
        kept = kept || ListMissing(kind);
        InsertLocalHistoryRecord(*m_folders[static_cast<size_t>(kind)], record,
                                 ListMissing(kind) ? kKeptCallsPerList : m_limits[static_cast<size_t>(kind)]);
    }
    if (pending.empty()) {
        return;
    }
    if (kept) {
        SaveKept();
    }
    FolderStore* selected = m_hooks.selectedFolder ? m_hooks.selectedFolder() : nullptr;
    if (const int kind = KindOf(selected); kind >= 0 && m_hooks.fillList) {
        m_hooks.fillList(selected, kind);
    }
    if (m_hooks.refreshStatus) {
        m_hooks.refreshStatus();
    }
}

void CallHistoryCore::DownloadDone() {
    Trace("[OnDestroyDlg] destroy call history read dialog.\n");
    // Every record in the folders now came from the modem, with its time.
    m_modemTimed.clear();
    for (FolderStore* folder : m_folders) {
        folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) { m_modemTimed.insert(p->Id()); });
    }
    RefillShown();
    if (m_hooks.downloadEnded) {
        m_hooks.downloadEnded();
    }
    if (m_loaded) {
        Trace("update call indication.\n");
        m_missed = 0;
        Trace("[OnDestroyDlg] SetTrayIcon\n");
        if (m_hooks.showMissedCount) {
            m_hooks.showMissedCount(0, TrayRequest::Choose);
        }
    }
    m_loaded = true;
    if (m_newMissed) {
        Trace("[OnDestroyDlg] SetTrayIcon\n");
        if (m_hooks.showMissedCount) {
            m_hooks.showMissedCount(m_missed, TrayRequest::Choose);
        }
    }
    EndBusy();
    if (m_hooks.refreshStatus) {
        m_hooks.refreshStatus();
    }
    AfterRun();
    WriteNext();
}

// --- messages of other windows ---

void CallHistoryCore::OnPhonebookReady(bool ready) {
    m_pbReady = ready;
    const bool question = m_hooks.modalDepth && m_hooks.modalDepth() != 0;
    m_reloadAfterBoxes = ready && question;
    if (ready && !question) {
        ReloadHistory();
    }
}

void CallHistoryCore::CatchUpReload(bool modemReady) {
    if (!m_reloadAfterBoxes || (m_hooks.modalDepth && m_hooks.modalDepth() != 0)) {
        return;
    }
    if (!modemReady || !m_pbReady || m_download) {
        // Gone, or a download that runs reads the lists already.
        m_reloadAfterBoxes = false;
        return;
    }
    if (m_pbIdle) {
        ReloadHistory();
    }
}

void CallHistoryCore::OnPageIdleState(int which, bool idle) {
    if (which == 0) {
        m_msgIdle = idle;
    } else if (which == 1) {
        m_pbIdle = idle;
    }
}

void CallHistoryCore::OnContactsChanged() {
    FolderStore* folder = m_hooks.selectedFolder ? m_hooks.selectedFolder() : nullptr;
    const int kind = KindOf(folder);
    if (kind < 0) {
        return;
    }
    {
        std::lock_guard lock(folder->Mutex());
        folder->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* record) {
            QString name, number;
            record->GetNameNumber(name, number);
            if (m_hooks.findContact && m_hooks.findContact(number, name) && !name.isEmpty()) {
                record->SetNameNumber(name, number, 1);
            } else {
                record->SetNameNumber(HistoryText(kStrUnknownName), number, 0);
            }
        });
    }
    if (m_hooks.fillList) {
        m_hooks.fillList(folder, kind);
    }
}

void CallHistoryCore::OnFolderSelected(FolderStore* folder) {
    const int kind = KindOf(folder);
    if (kind < 0) {
        return;
    }
    m_shownKind = kind;
    m_newRecords[static_cast<size_t>(kind)] = 0;
    if (m_hooks.fillList) {
        m_hooks.fillList(folder, kind);
    }
    if (m_hooks.refreshStatus) {
        m_hooks.refreshStatus();
    }
}

// --- deleting ---

bool CallHistoryCore::StartDelete(FolderStore* folder, std::vector<uint64_t> ids, DeleteScope scope) {
    const int kind = KindOf(folder);
    if (Deleting() || m_download || kind < 0 || HistoryRecordsOf(*folder, ids).empty()) {
        return false;
    }
    m_cleanMissed = scope == DeleteScope::WholeFolder && kind == kHistoryMissed;
    m_deleteFolder = folder;
    m_deleteCount = static_cast<int>(ids.size());
    m_deleteDone = 0;
    m_deleteIds = std::move(ids);
    m_finishedEraser.reset();
    m_eraseWaiting = true;
    GoOnDeleting();
    return true;
}

void CallHistoryCore::StartEraser() {
    m_eraseWaiting = false;
    const int kind = KindOf(m_deleteFolder);
    m_eraser = std::make_unique<HistoryEraser>(*this, *m_deleteFolder, std::move(m_deleteIds),
                                               m_limits[static_cast<size_t>(kind)],
                                               m_unreadLocations[static_cast<size_t>(kind)]);
    m_deleteIds.clear();
    m_eraser->Start();
}

void CallHistoryCore::CancelDelete() {
    if (m_eraseWaiting) {
        m_eraseWaiting = false;
        m_cleanMissed = false;
        m_deleteIds.clear();
        EraseFinished(false);
        return;
    }
    if (m_eraser) {
        m_eraser->Cancel();
    }
}

int CallHistoryCore::ReadLocation(int index) {
    std::weak_ptr<int> alive = m_alive;
    auto item = std::make_shared<PhoneBookItem>();
    return m_requests.Read(item.get(), HistoryStorage(KindOf(m_deleteFolder)), index,
                           [this, alive, item](int code, bool ok) {
                               if (alive.expired() || !m_eraser) {
                                   return;
                               }
                               m_eraser->OnReadReply(code, ok, *item);
                           });
}

int CallHistoryCore::EraseLocation(const PhoneBookItem& record) {
    std::weak_ptr<int> alive = m_alive;
    // The request owns its copy: the folder's record may go while it is out.
    auto copy = std::make_shared<PhoneBookItem>(record);
    copy->SetStorage(HistoryStorage(KindOf(m_deleteFolder)));
    return m_requests.Erase(copy.get(), [this, alive, copy](int code, bool ok) {
        if (alive.expired() || !m_eraser) {
            return;
        }
        m_eraser->OnEraseReply(code == 0 && ok);
    });
}

bool CallHistoryCore::HasModemTime(const PhoneBookItem& record) const {
    return record.GetTimeStamp().year != 0 && m_modemTimed.count(record.Id()) != 0;
}

void CallHistoryCore::StepDone() {
    ++m_deleteDone;
    if (m_hooks.deleteProgress) {
        m_hooks.deleteProgress(m_deleteDone, m_deleteCount);
    }
}

void CallHistoryCore::RecordErased(const PhoneBookItem* record) {
    if (m_hooks.removeRow) {
        m_hooks.removeRow(record);
    }
}

void CallHistoryCore::ShowListChanged() {
    if (m_hooks.showMessage) {
        m_hooks.showMessage(HistoryText(kStrListChangedNotErased));
    }
}

void CallHistoryCore::ShowListUnread() {
    if (m_hooks.showMessage) {
        m_hooks.showMessage(HistoryText(kStrListUnreadNotErased));
    }
}

void CallHistoryCore::ShowKeptRecordErased() {
    Trace("[CallHistory] A call filed under the erase moved the list: a kept record was erased.\n");
    if (m_hooks.showMessage) {
        m_hooks.showMessage(HistoryText(kStrKeptRecordErased));
    }
}

void CallHistoryCore::ShowListMoved() {
    if (m_hooks.showMessage) {
        m_hooks.showMessage(HistoryText(kStrListMovedDuringDelete));
    }
}

void CallHistoryCore::ShowEraseFailure() {
    if (m_hooks.showMessage) {
        m_hooks.showMessage(HistoryText(kStrDeleteRecordsFailed));
    }
}

void CallHistoryCore::EraseFinished(bool stale) {
    // Called from inside the eraser: it is kept until the next delete.
    if (m_eraser) {
        m_finishedEraser = std::move(m_eraser);
    }
    if (stale) {
        Trace("[CallHistory] The modem's list moved under the delete: it is read again.\n");
        m_reloadPending = true;
    }
    if (const int kind = KindOf(m_deleteFolder); kind >= 0 && ListMissing(kind)) {
        SaveKept();
    }
    WriteNext();
    if (m_hooks.refreshStatus) {
        m_hooks.refreshStatus();
    }
    if (m_hooks.deleteEnded) {
        m_hooks.deleteEnded();
    }
    if (m_cleanMissed) {
        m_cleanMissed = false;
        ClearCallInd();
    }
    AfterRun();
}
