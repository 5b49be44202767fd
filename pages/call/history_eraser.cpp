#include "pages/call/history_eraser.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"
#include "pages/call/call_history.h"

#include <algorithm>
#include <mutex>

HistoryEraser::HistoryEraser(HistoryEraserHost& host, FolderStore& folder, std::vector<uint64_t> ids, int limit)
    : m_host(host), m_folder(folder), m_ids(std::move(ids)), m_limit(limit) {}

PhoneBookItem* HistoryEraser::Find(uint64_t id) const {
    PhoneBookItem* found = nullptr;
    m_folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        if (found == nullptr && p->Id() == id) {
            found = p;
        }
    });
    return found;
}

bool HistoryEraser::Holds(const PhoneBookItem& record, const PhoneBookItem& entry) const {
    if (HistoryNumber(record) != HistoryNumber(entry)) {
        return false;
    }
    // A time the modem gave must be the location's; a time the program gave
    // (a call it recorded) may differ from the one the modem stamped.
    return !m_host.HasModemTime(record) || SameHistoryTime(record.GetTimeStamp(), entry.GetTimeStamp());
}

void HistoryEraser::Start() {
    m_cancel = false;
    m_running = true;
    m_erased = 0;
    m_stale = false;
    m_shift = 0;
    m_closesGap.reset();
    m_targets.clear();
    m_pos = 0;
    std::vector<std::pair<int, uint64_t>> onModem;
    {
        std::lock_guard lock(m_folder.Mutex());
        std::vector<PhoneBookItem*> local;
        for (PhoneBookItem* p : HistoryRecordsOf(m_folder, m_ids)) {
            if (IsOnModem(*p)) {
                onModem.emplace_back(p->GetIndex(), p->Id());
            } else {
                local.push_back(p);
            }
            m_limit = std::max(m_limit, p->GetIndex());
        }
        for (PhoneBookItem* p : local) {
            Remove(p);
            m_host.StepDone();
            ++m_erased;
        }
    }
    std::sort(onModem.begin(), onModem.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [index, id] : onModem) {
        m_targets.push_back(id);
    }
    Next();
}

void HistoryEraser::Next() {
    m_phase = Phase::Idle;
    if (!m_running) {
        return;
    }
    if (m_cancel || m_pos >= m_targets.size()) {
        End();
        return;
    }
    if (!m_host.MayErase()) {
        m_paused = true;
        m_host.ErasePaused();
        return;
    }
    m_paused = false;
    int index = 0;
    {
        std::lock_guard lock(m_folder.Mutex());
        const PhoneBookItem* record = Find(m_targets[m_pos]);
        if (record == nullptr) {
            // It left the folder meanwhile: nothing to erase.
            Skip();
            return;
        }
        index = record->GetIndex() + m_shift;
    }
    if (!m_host.PhonebookReady()) {
        Fail();
        return;
    }
    m_phase = Phase::Verifying;
    m_scanUp = true;
    m_first = index;
    m_ended = m_host.CallsEnded();
    Read(std::max(index, 1));
}

void HistoryEraser::Resume() {
    if (Paused() && m_phase == Phase::Idle) {
        Next();
    }
}

void HistoryEraser::Read(int index) {
    m_at = index;
    if (m_host.ReadLocation(index) != 0) {
        Fail();
    }
}

void HistoryEraser::OnReadReply(int code, bool found, const PhoneBookItem& entry) {
    if (!m_running || m_phase == Phase::Idle || m_phase == Phase::Erasing) {
        return;
    }
    if (code == RESULT_TIMEOUT || code == RESULT_CANCELLED) {
        Fail();
        return;
    }
    found = found && code == 0;
    std::unique_lock lock(m_folder.Mutex());
    if (m_phase == Phase::CheckingGap) {
        const PhoneBookItem* above = Find(m_above);
        if (found && above != nullptr && Holds(*above, entry)) {
            m_closesGap = true;
            CloseGap(m_at);
        } else if (!found && above != nullptr && above->GetIndex() == m_at + 1) {
            m_closesGap = false;
        } else if (found) {
            m_stale = true;
        }
        lock.unlock();
        ++m_pos;
        Next();
        return;
    }
    const PhoneBookItem* record = Find(m_targets[m_pos]);
    if (record == nullptr || m_cancel) {
        lock.unlock();
        if (m_cancel) {
            End();
        } else {
            Skip();
        }
        return;
    }
    if (found && Holds(*record, entry)) {
        const PhoneBookItem copy(*record);
        lock.unlock();
        if (!m_host.MayErase() || m_host.CallsEnded() != m_ended) {
            // A call came or ended since the read: it may have moved the
            // list. The record is checked again once the list stands still.
            Next();
            return;
        }
        // The records still to come moved as far as this one did.
        if (const int moved = m_at - copy.GetIndex(); moved != m_shift) {
            m_stale = true;
            m_shift = moved;
        }
        Erase(copy);
        return;
    }
    const bool certain = m_host.HasModemTime(*record);
    lock.unlock();
    // Not where the folder has it: the list moved.
    m_stale = true;
    if (!certain) {
        // Without the modem's time another record of the number cannot be
        // told from this one: nothing more is erased.
        m_host.StepDone();
        m_host.ShowListChanged();
        End();
        return;
    }
    // Look further up (calls the modem stored itself push the list up),
    // then further down.
    if (m_scanUp && m_at < m_limit) {
        Read(m_at + 1);
        return;
    }
    const int down = std::min(m_scanUp ? m_first - 1 : m_at - 1, m_limit);
    m_scanUp = false;
    if (down >= 1) {
        Read(down);
        return;
    }
    // Not found by any read. An empty answer does not prove the location
    // empty (a late answer to an earlier command may have been taken for
    // it): nothing was erased, the user is told so, and the folder is read
    // again, which drops the record if the modem no longer holds it.
    m_host.StepDone();
    m_host.ShowListChanged();
    End();
}

void HistoryEraser::Erase(const PhoneBookItem& record) {
    PhoneBookItem copy(record);
    copy.SetIndex(m_at);
    m_phase = Phase::Erasing;
    if (!m_host.PhonebookReady() || m_host.EraseLocation(copy) != 0) {
        Fail();
    }
}

void HistoryEraser::OnEraseReply(bool erased) {
    if (!m_running || m_phase != Phase::Erasing) {
        return;
    }
    if (!erased) {
        Fail();
        return;
    }
    if (m_host.CallsEnded() != m_ended) {
        // A call ended while the erase was out: the list is read again.
        m_stale = true;
    }
    {
        std::lock_guard lock(m_folder.Mutex());
        if (PhoneBookItem* record = Find(m_targets[m_pos])) {
            Remove(record);
        }
    }
    m_host.StepDone();
    ++m_erased;
    AfterErase(m_at);
}

void HistoryEraser::AfterErase(int index) {
    if (m_stale) {
        // The folder is read again after the run; its indexes do not matter.
        ++m_pos;
        Next();
        return;
    }
    const PhoneBookItem* above = nullptr;
    {
        std::lock_guard lock(m_folder.Mutex());
        m_folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            if (p->GetIndex() > index && (above == nullptr || p->GetIndex() < above->GetIndex())) {
                above = p;
            }
        });
        if (above == nullptr || m_closesGap.has_value()) {
            if (above != nullptr && *m_closesGap) {
                CloseGap(index);
            }
            above = nullptr;
        } else {
            m_above = above->Id();
        }
    }
    if (above == nullptr || !m_host.PhonebookReady()) {
        ++m_pos;
        Next();
        return;
    }
    m_phase = Phase::CheckingGap;
    m_at = index;
    if (m_host.ReadLocation(index) != 0) {
        // The erase stood; only how the modem keeps its list is not known.
        m_stale = true;
        ++m_pos;
        Next();
    }
}

void HistoryEraser::CloseGap(int index) {
    m_folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        if (p->GetIndex() > index) {
            p->SetIndex(p->GetIndex() - 1);
        }
    });
}

void HistoryEraser::Remove(PhoneBookItem* record) {
    m_host.RecordErased(record);
    m_folder.DeleteItem(record);
}

void HistoryEraser::Skip() {
    m_host.StepDone();
    ++m_pos;
    Next();
}

void HistoryEraser::Cancel() {
    m_cancel = true;
    if (m_running && m_phase == Phase::Idle) {
        End();
    }
}

void HistoryEraser::Fail() {
    m_phase = Phase::Idle;
    m_host.StepDone();
    m_host.ShowEraseFailure();
    End();
}

void HistoryEraser::End() {
    if (!m_running) {
        return;
    }
    m_running = false;
    m_paused = false;
    m_phase = Phase::Idle;
    m_host.EraseFinished(m_stale);
}
