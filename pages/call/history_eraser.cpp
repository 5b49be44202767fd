#include "pages/call/history_eraser.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"
#include "pages/call/call_history.h"

#include <algorithm>
#include <mutex>

HistoryEraser::HistoryEraser(HistoryEraserHost& host, FolderStore& folder, std::vector<uint64_t> ids, int limit,
                             std::vector<int> unread)
    : m_host(host), m_folder(folder), m_ids(std::move(ids)), m_limit(limit), m_unread(std::move(unread)) {}

bool HistoryEraser::Unknown(int location) const {
    return std::find(m_unread.begin(), m_unread.end(), location - m_shift) != m_unread.end();
}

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

bool HistoryEraser::HoldsErased(const PhoneBookItem& entry) const {
    if (!m_erasedRecord || HistoryNumber(*m_erasedRecord) != HistoryNumber(entry)) {
        return false;
    }
    return !m_erasedTimed || SameHistoryTime(m_erasedRecord->GetTimeStamp(), entry.GetTimeStamp());
}

const PhoneBookItem* HistoryEraser::At(int location) const {
    const PhoneBookItem* found = nullptr;
    m_folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        if (found == nullptr && p->GetIndex() >= 1 && p->GetIndex() + m_shift == location) {
            found = p;
        }
    });
    return found;
}

void HistoryEraser::Start() {
    m_cancel = false;
    m_running = true;
    m_erased = 0;
    m_moved = false;
    m_said = false;
    // A list not read whole is read again after the run.
    m_stale = !m_unread.empty();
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
        std::unique_lock lock(m_folder.Mutex());
        const PhoneBookItem* record = Find(m_targets[m_pos]);
        if (record == nullptr) {
            // It left the folder meanwhile: nothing to erase.
            lock.unlock();
            Skip();
            return;
        }
        index = record->GetIndex() + m_shift;
        if (m_moved && !m_host.HasModemTime(*record)) {
            // The list moved under an erase by an unknown count: a record
            // without the modem's time cannot be found again.
            lock.unlock();
            m_host.StepDone();
            m_said = true;
            m_host.ShowListChanged();
            End();
            return;
        }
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
    m_retried = false;
    if (m_host.ReadLocation(index) != 0) {
        Fail();
    }
}

void HistoryEraser::OnReadReply(int code, bool found, const PhoneBookItem& entry) {
    if (!m_running || m_phase == Phase::Idle || m_phase == Phase::Erasing) {
        return;
    }
    if (code == RESULT_TIMEOUT || code == RESULT_CANCELLED) {
        if (m_phase != Phase::Verifying) {
            // The erase was answered and stood; only the check of the list
            // around it went unanswered. The list is read again after the
            // run; the next record's own read says whether the modem is
            // still there.
            m_stale = true;
            NextRecord();
            return;
        }
        Fail();
        return;
    }
    if (code != 0) {
        // An error answer says nothing about the location: once more.
        if (!m_retried) {
            m_retried = true;
            if (m_host.ReadLocation(m_at) != 0) {
                Fail();
            }
            return;
        }
        m_stale = true;
        if (m_phase != Phase::Verifying) {
            // The erase stood; what the list around it holds is not known.
            NextRecord();
            return;
        }
        // The record's place is not known: it is not erased.
        m_host.StepDone();
        m_said = true;
        m_host.ShowListUnread();
        End();
        return;
    }
    if (m_phase != Phase::Verifying) {
        OnCheckRead(found, entry);
        return;
    }
    std::unique_lock lock(m_folder.Mutex());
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
        m_said = true;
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
    m_said = true;
    m_host.ShowListChanged();
    End();
}

void HistoryEraser::Erase(const PhoneBookItem& record) {
    PhoneBookItem copy(record);
    copy.SetIndex(m_at);
    m_erasedRecord = copy;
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
            m_erasedTimed = m_host.HasModemTime(*record);
            Remove(record);
        }
    }
    m_host.StepDone();
    ++m_erased;
    // What the erased location holds now.
    m_phase = Phase::CheckingErased;
    m_retried = false;
    if (!m_host.PhonebookReady() || m_host.ReadLocation(m_at) != 0) {
        m_stale = true;
        NextRecord();
    }
}

void HistoryEraser::OnCheckRead(bool found, const PhoneBookItem& entry) {
    // at: the erased location, in the modem's list.
    const int at = m_phase == Phase::CheckingAbove ? m_at - 1 : m_phase == Phase::CheckingBelow ? m_at + 1 : m_at;
    if (m_shift != 0) {
        // The list had moved under the folder before this erase: where the
        // folder's other records are now is not known (it is read again
        // after the run). Only the chosen record itself, told by the
        // modem's time, says that the erase took another.
        if (found && HoldsErased(entry)) {
            KeptRecordErased();
            return;
        }
        if (!found && m_phase == Phase::CheckingErased) {
            ReadAbove(at);
            return;
        }
        NextRecord();
        return;
    }
    std::unique_lock lock(m_folder.Mutex());
    if (m_phase == Phase::CheckingBelow) {
        const PhoneBookItem* below = At(at - 1);  // known (CheckBelow)
        if (below != nullptr && !(found && Holds(*below, entry))) {
            // The record below is no longer there: a call was filed.
            m_moved = true;
            m_stale = true;
        }
        lock.unlock();
        NextRecord();
        return;
    }
    // The kept record that was just above the erased one.
    const PhoneBookItem* above = At(at + 1);
    const bool isAbove = found && above != nullptr && Holds(*above, entry);
    if (above == nullptr && Unknown(at + 1)) {
        // What the location above held is not known: only the chosen
        // record, told by the modem's time, says anything.
        lock.unlock();
        if (found && m_erasedTimed && HoldsErased(entry)) {
            KeptRecordErased();
            return;
        }
        CheckBelow();
        return;
    }
    if (isAbove) {
        // Read at the erased location, the kept record above moved into it:
        // the modem closes gaps; read one higher, it stayed: it leaves them.
        const bool closes = m_phase == Phase::CheckingErased;
        if (m_closesGap == std::optional<bool>(!closes)) {
            m_stale = true;
        }
        m_closesGap = closes;
        if (closes) {
            CloseGap(at - m_shift);
        }
        lock.unlock();
        CheckBelow();
        return;
    }
    lock.unlock();
    if (found && HoldsErased(entry)) {
        KeptRecordErased();
        return;
    }
    if (m_phase == Phase::CheckingErased && !found) {
        // Empty: the gap stays, or the list ended here; the chosen record
        // may have moved up one.
        ReadAbove(at);
        return;
    }
    if (found || above != nullptr) {
        // Neither the record above nor what the folder had there: the list
        // moved.
        m_moved = true;
        m_stale = true;
    }
    CheckBelow();
}

void HistoryEraser::ReadAbove(int erasedAt) {
    m_phase = Phase::CheckingAbove;
    m_at = erasedAt + 1;
    m_retried = false;
    if (m_host.ReadLocation(m_at) != 0) {
        m_stale = true;
        NextRecord();
    }
}

void HistoryEraser::CheckBelow() {
    const int at = m_phase == Phase::CheckingAbove ? m_at - 1 : m_at;
    bool known = false;
    {
        std::lock_guard lock(m_folder.Mutex());
        known = at > 1 && At(at - 1) != nullptr;
    }
    if (!known || !m_host.PhonebookReady()) {
        NextRecord();
        return;
    }
    m_phase = Phase::CheckingBelow;
    m_at = at - 1;
    m_retried = false;
    if (m_host.ReadLocation(m_at) != 0) {
        m_stale = true;
        NextRecord();
    }
}

void HistoryEraser::KeptRecordErased() {
    // A call filed between the check read and the erase moved the chosen
    // record up: the erase took the record below it.
    m_stale = true;
    m_phase = Phase::Idle;
    m_said = true;
    m_host.ShowKeptRecordErased();
    End();
}

void HistoryEraser::NextRecord() {
    ++m_pos;
    Next();
}

void HistoryEraser::CloseGap(int index) {
    for (int& location : m_unread) {
        if (location > index) {
            --location;
        }
    }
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
    m_said = true;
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
    if (m_moved && !m_said) {
        m_host.ShowListMoved();
    }
    m_host.EraseFinished(m_stale);
}
