#include "pages/call/history_download.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"
#include "pages/call/call_history.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// A list read again this often and moved each time stands as read last.
constexpr int kMaxRereads = 3;

// The answers of a modem that keeps no such list: a bare ERROR (the
// storage is not one it knows), "operation not allowed", "operation not
// supported" and "incorrect parameters".
bool ListNotKept(int code) { return code == RESULT_ERROR || code == 3 || code == 4 || code == 50; }

// Whether two records of a list read may be one record read twice: one
// number, and no two times of the modem's that differ.
template <typename Record>
bool MayBeOne(const Record& a, const Record& b) {
    return a.number == b.number && (a.time.year == 0 || b.time.year == 0 || SameHistoryTime(a.time, b.time));
}

template <typename Record>
bool HoldsRepeat(const std::vector<Record>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size(); ++j) {
            if (MayBeOne(list[i], list[j])) {
                return true;
            }
        }
    }
    return false;
}

template <typename Record>
bool SameRead(const std::vector<Record>& a, const std::vector<Record>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Record& x, const Record& y) {
        return x.index == y.index && x.number == y.number && SameHistoryTime(x.time, y.time);
    });
}

}  // namespace

HistoryDownload::HistoryDownload(HistoryDownloadHost& host, bool checkMoved) : m_host(host), m_checkMoved(checkMoved) {
    for (auto& folder : m_folders) {
        folder = std::make_unique<FolderStore>();
    }
}

HistoryDownload::~HistoryDownload() = default;

bool HistoryDownload::Start() {
    m_counts.fill(0);
    m_refused.fill(false);
    m_unsure.fill(false);
    m_twice.fill(false);
    m_repeatRead.reset();
    for (auto& unread : m_unread) {
        unread.clear();
    }
    m_counted = false;
    m_given.fill(true);
    m_countRetried = false;
    m_unreadList = false;
    m_stop = false;
    m_failCode = 0;
    m_running = true;
    for (auto& folder : m_folders) {
        std::lock_guard lock(folder->Mutex());
        folder->Clear(true);
    }
    if (const int code = m_host.CountStorage(kHistoryMissed); code != 0) {
        m_failCode = code;
        m_running = false;
        return false;
    }
    return true;
}

void HistoryDownload::GiveRecords(const std::array<FolderStore*, 3>& folders) {
    for (size_t kind = 0; kind < folders.size(); ++kind) {
        if (!m_given[kind]) {
            continue;
        }
        FolderStore& from = *m_folders[kind];
        FolderStore& to = *folders[kind];
        {
            std::lock_guard lock(to.Mutex());
            to.Clear(true);
        }
        std::vector<PhoneBookItem*> records;
        from.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) { records.push_back(p); });
        for (PhoneBookItem* record : records) {
            from.MoveItem(record, to);
        }
    }
}

void HistoryDownload::Fail(int code) {
    m_failCode = code;
    m_running = false;
    m_host.Finished();
}

void HistoryDownload::OnCountReply(int kind, int code, int count) {
    if (!m_running || kind < kHistoryMissed || kind > kHistoryDialled) {
        return;
    }
    if (m_check == Check::Count && kind == m_kind) {
        OnCheckCount(code, count);
        return;
    }
    if (code == RESULT_CANCELLED || code == RESULT_TIMEOUT) {
        // No answer: the modem went or stopped answering.
        Fail(code);
        return;
    }
    if (code != 0 && !ListNotKept(code)) {
        // Any other error ("SIM busy", "SIM failure") tells nothing about
        // the list: its count is asked once more, and failing again the
        // download fails (the list could not be read).
        if (m_countRetried) {
            m_countRetried = false;
            m_unreadList = true;
            Fail(code);
            return;
        }
        m_countRetried = true;
        if (const int refused = m_host.CountStorage(kind); refused != 0) {
            Fail(refused);
        }
        return;
    }
    if (code != 0 && m_keptBefore[static_cast<size_t>(kind)] && !m_countRetried) {
        // Refused by a list the modem kept before: asked once more.
        m_countRetried = true;
        if (const int refused = m_host.CountStorage(kind); refused != 0) {
            Fail(refused);
        }
        return;
    }
    m_countRetried = false;
    if (code != 0) {
        m_refused[static_cast<size_t>(kind)] = true;
        m_host.ListRefused(kind, code);
    } else {
        m_counts[static_cast<size_t>(kind)] = count;
    }
    if (kind < kHistoryDialled) {
        if (const int refused = m_host.CountStorage(kind + 1); refused != 0) {
            Fail(refused);
        }
        return;
    }
    // Every count is in: read each list the modem keeps from location 1.
    m_counted = true;
    if (!StartList(kHistoryMissed)) {
        Done();
    }
}

bool HistoryDownload::StartList(int kind) {
    while (kind <= kHistoryDialled && m_refused[static_cast<size_t>(kind)]) {
        ++kind;
    }
    if (kind > kHistoryDialled) {
        return false;
    }
    m_kind = kind;
    m_index = 1;
    m_progress = 0;
    m_host.Progress(m_kind, 0, m_counts[static_cast<size_t>(m_kind)]);
    Read();
    return true;
}

bool HistoryDownload::Unsure() const {
    return std::find(m_unsure.begin(), m_unsure.end(), true) != m_unsure.end();
}

bool HistoryDownload::MayHoldTwice() const {
    return std::find(m_twice.begin(), m_twice.end(), true) != m_twice.end();
}

std::vector<HistoryDownload::Record> HistoryDownload::ListAsRead() const {
    std::vector<Record> list;
    m_folders.at(static_cast<size_t>(m_kind))->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        list.push_back({p->GetIndex(), HistoryNumber(*p), p->GetTimeStamp()});
    });
    std::sort(list.begin(), list.end(), [](const Record& a, const Record& b) { return a.index < b.index; });
    return list;
}

int HistoryDownload::UnreadCount() const {
    size_t count = 0;
    for (const auto& unread : m_unread) {
        count += unread.size();
    }
    return static_cast<int>(count);
}

void HistoryDownload::Read(bool again) {
    m_retried = again;
    if (const int refused = m_host.ReadRecord(m_kind, m_index); refused != 0) {
        Fail(refused);
    }
}

void HistoryDownload::OnReadReply(int code, bool read, const PhoneBookItem& item) {
    if (!m_running) {
        return;
    }
    if (code == RESULT_TIMEOUT || code == RESULT_CANCELLED) {
        Fail(code);
        return;
    }
    if (code != 0) {
        // An error answer tells nothing about the location: once more.
        if (!m_retried && !m_stop) {
            Read(true);
            return;
        }
        if (m_check == Check::First) {
            // Whether the list moved is not known: it is read again.
            ReadAgain(m_counts[static_cast<size_t>(m_kind)]);
            return;
        }
        m_unread[static_cast<size_t>(m_kind)].push_back(m_index);
        Step(false, nullptr);
        return;
    }
    if (m_check == Check::First) {
        OnCheckRead(read, item);
        return;
    }
    Step(read, &item);
}

void HistoryDownload::Step(bool read, const PhoneBookItem* item) {
    FolderStore* folder = m_folders.at(static_cast<size_t>(m_kind)).get();
    if (m_index == 1) {
        m_first.reset();
        if (read && item != nullptr) {
            m_first = First{HistoryNumber(*item), item->GetTimeStamp()};
        }
    }
    if (read && item != nullptr) {
        auto copy = std::make_unique<PhoneBookItem>(*item);
        copy->SetIndex(m_index);
        copy->SetStorage(HistoryStorage(m_kind));
        std::lock_guard lock(folder->Mutex());
        folder->AddItem(copy.release());
    }
    m_host.Progress(m_kind, ++m_progress, m_counts[static_cast<size_t>(m_kind)]);
    if (m_stop && m_repeatRead) {
        // Cancelled while a whole read that held a number twice was read
        // once more to confirm it: that whole read stands, not the part of
        // this one, and no second read agreed with it.
        {
            std::lock_guard lock(folder->Mutex());
            folder->Clear(true);
            for (const PhoneBookItem& record : m_wholeRead) {
                folder->AddItem(new PhoneBookItem(record));
            }
        }
        m_unread[static_cast<size_t>(m_kind)] = m_wholeUnread;
        m_twice[static_cast<size_t>(m_kind)] = true;
        NextList();
        return;
    }
    if (m_stop) {
        // Cancelled: what was read of the list stands only if the list did
        // not move meanwhile (checked as after its last read).
        if (m_checkMoved) {
            ListRead();
            return;
        }
        Done();
        return;
    }
    if (++m_index <= m_counts[static_cast<size_t>(m_kind)]) {
        Read();
        return;
    }
    ListRead();
}

void HistoryDownload::ListRead() {
    if (!m_checkMoved) {
        NextList();
        return;
    }
    m_check = Check::Count;
    if (const int refused = m_host.CountStorage(m_kind); refused != 0) {
        m_check = Check::None;
        Fail(refused);
    }
}

void HistoryDownload::NextList(bool given) {
    m_given[static_cast<size_t>(m_kind)] = given;
    m_check = Check::None;
    m_checkRetried = false;
    m_rereads = 0;
    m_repeatRead.reset();
    if (m_stop) {
        Done();
        return;
    }
    if (!StartList(m_kind + 1)) {
        Done();
    }
}

void HistoryDownload::OnCheckCount(int code, int count) {
    if (code == RESULT_CANCELLED || code == RESULT_TIMEOUT) {
        m_check = Check::None;
        Fail(code);
        return;
    }
    if (code != 0) {
        // An error answer tells nothing about whether the list moved: the
        // count is asked once more, and failing again the list is read again
        // (a list never counted after its last read is not sure).
        if (m_stop) {
            NextList(false);
            return;
        }
        if (!m_checkRetried) {
            m_checkRetried = true;
            if (const int refused = m_host.CountStorage(m_kind); refused != 0) {
                m_check = Check::None;
                Fail(refused);
            }
            return;
        }
        m_checkRetried = false;
        ReadAgain(m_counts[static_cast<size_t>(m_kind)], true);
        return;
    }
    m_checkRetried = false;
    if (count != m_counts[static_cast<size_t>(m_kind)]) {
        ReadAgain(count);
        return;
    }
    m_check = Check::First;
    m_index = 1;
    Read();
}

void HistoryDownload::OnCheckRead(bool read, const PhoneBookItem& item) {
    const bool same = read ? m_first && m_first->number == HistoryNumber(item) &&
                                 SameHistoryTime(m_first->time, item.GetTimeStamp())
                           : !m_first;
    if (same) {
        // The count and location 1 stand; a number read twice may still be
        // a record read twice (above): such a read stands once the list
        // reads so twice in a row.
        std::vector<Record> read = ListAsRead();
        if (HoldsRepeat(read) && !(m_repeatRead && SameRead(*m_repeatRead, read))) {
            if (m_stop) {
                NextList(false);
                return;
            }
            m_repeatRead = std::move(read);
            m_wholeRead.clear();
            m_folders.at(static_cast<size_t>(m_kind))->ForEachItemLocked<PhoneBookItem>(
                [&](PhoneBookItem* p) { m_wholeRead.push_back(*p); });
            m_wholeUnread = m_unread[static_cast<size_t>(m_kind)];
            ReadAgain(m_counts[static_cast<size_t>(m_kind)]);
            return;
        }
    }
    if (same || m_stop) {
        NextList(same);
        return;
    }
    ReadAgain(m_counts[static_cast<size_t>(m_kind)]);
}

void HistoryDownload::ReadAgain(int count, bool uncounted) {
    if (m_stop) {
        // Cancelled: the list moved (or whether it did is not known); the
        // history keeps what it showed of it.
        NextList(false);
        return;
    }
    m_check = Check::None;
    if (++m_rereads > kMaxRereads) {
        if (uncounted) {
            m_unsure[static_cast<size_t>(m_kind)] = true;
        }
        if (HoldsRepeat(ListAsRead())) {
            m_twice[static_cast<size_t>(m_kind)] = true;
        }
        NextList();
        return;
    }
    m_counts[static_cast<size_t>(m_kind)] = count;
    m_unread[static_cast<size_t>(m_kind)].clear();
    {
        FolderStore& folder = *m_folders.at(static_cast<size_t>(m_kind));
        std::lock_guard lock(folder.Mutex());
        folder.Clear(true);
    }
    StartList(m_kind);
}

void HistoryDownload::Done() {
    if (m_stop) {
        // The lists a cancel left unread keep what the history showed.
        for (int kind = m_kind + 1; kind <= kHistoryDialled; ++kind) {
            m_given[static_cast<size_t>(kind)] = m_refused[static_cast<size_t>(kind)];
        }
    }
    m_running = false;
    m_host.Finished();
}
