#include "pages/call/history_download.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"
#include "pages/call/call_history.h"

#include <mutex>

bool HistoryDownload::Start() {
    m_counts.fill(0);
    m_refused.fill(false);
    m_counted = false;
    m_stop = false;
    m_running = true;
    if (m_host.CountStorage(kHistoryMissed) != 0) {
        m_running = false;
        return false;
    }
    return true;
}

void HistoryDownload::OnCountReply(int kind, int code, int count) {
    if (!m_running || kind < kHistoryMissed || kind > kHistoryDialled) {
        return;
    }
    if (code == RESULT_CANCELLED) {
        m_running = false;
        m_host.Finished();
        return;
    }
    if (code != 0) {
        m_refused[static_cast<size_t>(kind)] = true;
        m_host.ListRefused(kind, code);
    } else {
        m_counts[static_cast<size_t>(kind)] = count;
    }
    if (kind < kHistoryDialled) {
        if (m_host.CountStorage(kind + 1) != 0) {
            m_running = false;
            m_host.Finished();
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

void HistoryDownload::Read() {
    if (m_host.ReadRecord(m_kind, m_index) != 0) {
        m_stop = true;
        Step(false, nullptr);
    }
}

void HistoryDownload::OnReadReply(bool read, const PhoneBookItem& item) {
    if (m_running) {
        Step(read, &item);
    }
}

void HistoryDownload::Step(bool read, const PhoneBookItem* item) {
    FolderStore* folder = m_folders.at(static_cast<size_t>(m_kind));
    if (read && item != nullptr && folder != nullptr) {
        auto copy = std::make_unique<PhoneBookItem>(*item);
        copy->SetIndex(m_index);
        copy->SetStorage(HistoryStorage(m_kind));
        std::lock_guard lock(folder->Mutex());
        folder->AddItem(copy.release());
    }
    m_host.Progress(m_kind, ++m_progress, m_counts[static_cast<size_t>(m_kind)]);
    if (m_stop) {
        Done();
        return;
    }
    if (++m_index <= m_counts[static_cast<size_t>(m_kind)]) {
        Read();
        return;
    }
    if (!StartList(m_kind + 1)) {
        Done();
    }
}

void HistoryDownload::Done() {
    m_running = false;
    m_host.Finished();
}
