#include "modem/data/record_revision.h"

#include <algorithm>
#include <array>

namespace {

std::atomic<uint64_t> g_recordRevision{0};

// This thread's held changes (RecordChangesHeld): how deep the scopes are
// and the counts that have a change to note when the last one ends.
thread_local int t_heldDepth = 0;
thread_local std::array<std::atomic<uint64_t>*, 4> t_pending{};
thread_local size_t t_pendingCount = 0;

}  // namespace

uint64_t RecordRevision() {
    return g_recordRevision.load(std::memory_order_acquire);
}

void NoteRecordChange() {
    NoteChangeOf(g_recordRevision);
}

void NoteChangeOf(std::atomic<uint64_t>& count) {
    if (t_heldDepth > 0) {
        const auto end = t_pending.begin() + t_pendingCount;
        if (std::find(t_pending.begin(), end, &count) != end)
            return;
        if (t_pendingCount < t_pending.size()) {
            t_pending[t_pendingCount++] = &count;
            return;
        }
    }
    count.fetch_add(1, std::memory_order_acq_rel);
}

RecordChangesHeld::RecordChangesHeld() {
    ++t_heldDepth;
}

RecordChangesHeld::~RecordChangesHeld() {
    if (--t_heldDepth > 0)
        return;
    for (size_t i = 0; i < t_pendingCount; ++i)
        t_pending[i]->fetch_add(1, std::memory_order_acq_rel);
    t_pendingCount = 0;
}
