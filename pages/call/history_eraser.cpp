#include "pages/call/history_eraser.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/call_history.h"

#include <mutex>

void HistoryEraser::Start() {
    m_cancel = false;
    m_running = true;
    m_erased = 0;
    Step(0);
}

void HistoryEraser::Step(int position) {
    while (m_running) {
        if (m_cancel || position < 0 || position >= static_cast<int>(m_indexes.size())) {
            End();
            return;
        }
        const int index = m_indexes[static_cast<size_t>(position)];
        std::unique_lock lock(m_folder.Mutex());
        PhoneBookItem* record = FindHistoryRecord(m_folder, index);
        if (record == nullptr) {
            // The record left the folder meanwhile: nothing to erase.
            ++position;
            continue;
        }
        if (!IsOnModem(*record)) {
            Remove(record);
            lock.unlock();
            m_host.StepDone();
            ++m_erased;
            ++position;
            continue;
        }
        const PhoneBookItem copy(*record);
        lock.unlock();
        if (!m_host.PhonebookReady() || m_host.ErasePbk(copy, position) != 0) {
            Fail();
            return;
        }
        m_inFlight = position;
        return;
    }
}

void HistoryEraser::Remove(PhoneBookItem* record) {
    m_host.RecordErased(record);
    m_folder.DeleteItem(record);
}

void HistoryEraser::OnEraseReply(int position, bool erased) {
    if (!m_running || position != m_inFlight) {
        return;
    }
    m_inFlight = -1;
    if (!erased) {
        Fail();
        return;
    }
    const int index = m_indexes[static_cast<size_t>(position)];
    {
        // The modem closed the gap: the records above move down one index,
        // in the folder and in the rest of the run.
        std::lock_guard lock(m_folder.Mutex());
        PhoneBookItem* record = FindHistoryRecord(m_folder, index);
        m_folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* other) {
            if (other != record && other->GetIndex() > index) {
                other->SetIndex(other->GetIndex() - 1);
            }
        });
        m_host.StepDone();
        if (record != nullptr) {
            Remove(record);
        }
    }
    for (size_t i = static_cast<size_t>(position) + 1; i < m_indexes.size(); ++i) {
        if (m_indexes[i] > index) {
            --m_indexes[i];
        }
    }
    ++m_erased;
    Step(position + 1);
}

void HistoryEraser::Cancel() {
    m_cancel = true;
    if (m_running && m_inFlight < 0) {
        End();
    }
}

void HistoryEraser::Fail() {
    m_host.StepDone();
    m_host.ShowEraseFailure();
    End();
}

void HistoryEraser::End() {
    if (!m_running) {
        return;
    }
    m_running = false;
    m_host.EraseFinished();
}
