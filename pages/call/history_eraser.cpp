#include "pages/call/history_eraser.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"

#include <mutex>

void HistoryEraser::Start() {
    m_cancel = false;
    m_running = true;
    m_erased = 0;
    Step(0);
}

void HistoryEraser::Step(int position) {
    if (!m_running) {
        return;
    }
    if (m_cancel || position < 0 || position >= static_cast<int>(m_records.size())) {
        End();
        return;
    }
    PhoneBookItem* record = m_records[static_cast<size_t>(position)];
    // A record that left the folder meanwhile (the history was refilled) is
    // not touched.
    if (record == nullptr || m_folder.ItemType(record) == nullptr) {
        m_records[static_cast<size_t>(position)] = nullptr;
        Step(position + 1);
        return;
    }
    if (!m_host.PhonebookReady() || m_host.ErasePbk(record, position) != 0) {
        Fail();
        return;
    }
    m_inFlight = position;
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
    PhoneBookItem* record = m_records[static_cast<size_t>(position)];
    {
        // The modem closed the gap: the records above move down one index.
        std::lock_guard lock(m_folder.Mutex());
        const int index = record->GetIndex();
        m_folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* other) {
            if (other != record && other->GetIndex() > index) {
                other->SetIndex(other->GetIndex() - 1);
            }
        });
        m_host.StepDone();
        m_host.RecordErased(record);
        m_folder.DeleteItem(record);
    }
    m_records[static_cast<size_t>(position)] = nullptr;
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
