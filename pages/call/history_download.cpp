#include "pages/call/history_download.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"
#include "pages/call/call_history.h"

#include <mutex>

bool HistoryDownload::Start() {
    m_counts.fill(0);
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
    if (code != 0) {
        m_running = false;
        if (code != RESULT_CANCELLED) {
            m_host.CountFailed(code);
        }
        m_host.Finished();
        return;
    }
    m_counts[static_cast<size_t>(kind)] = count;
    if (kind < kHistoryDialled) {
        if (m_host.CountStorage(kind + 1) != 0) {
            m_running = false;
            m_host.Finished();
        }
        return;
    }
    // Every count is in: read each list from location 1.
    m_kind = kHistoryMissed;
    m_index = 1;
    m_progress = 0;
    m_host.Progress(m_kind, 0, m_counts[0]);
    Read();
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
    if (++m_kind > kHistoryDialled) {
        Done();
        return;
    }
    m_index = 1;
    m_progress = 0;
    m_host.Progress(m_kind, 0, m_counts[static_cast<size_t>(m_kind)]);
    Read();
}

void HistoryDownload::Done() {
    m_running = false;
    m_host.Finished();
}
