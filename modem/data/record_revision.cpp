#include "modem/data/record_revision.h"

#include <algorithm>
#include <array>

namespace {

std::atomic<uint64_t> g_recordRevision{0};

// This thread's held changes (RecordChangesHeld): how deep the scopes are
// and the counts that have a change to note when the last one ends. One
// object, so that a change looks up this thread's state once.
struct Held {
    int depth = 0;
    size_t pendingCount = 0;
    std::array<std::atomic<uint64_t>*, 4> pending{};
};
thread_local Held t_held;

inline void NoteChange(std::atomic<uint64_t>& count) {
    Held& held = t_held;
    if (held.depth > 0) {
        const auto end = held.pending.begin() + held.pendingCount;
        if (std::find(held.pending.begin(), end, &count) != end)
            return;
        if (held.pendingCount < held.pending.size()) {
            held.pending[held.pendingCount++] = &count;
            return;
        }
    }
    count.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace

uint64_t RecordRevision() {
    return g_recordRevision.load(std::memory_order_acquire);
}

void NoteRecordChange() {
    NoteChange(g_recordRevision);
}

void NoteChangeOf(std::atomic<uint64_t>& count) {
    NoteChange(count);
}

RecordChangesHeld::RecordChangesHeld() {
    ++t_held.depth;
}

RecordChangesHeld::~RecordChangesHeld() {
    Held& held = t_held;
    if (--held.depth > 0)
        return;
    for (size_t i = 0; i < held.pendingCount; ++i)
        held.pending[i]->fetch_add(1, std::memory_order_acq_rel);
    held.pendingCount = 0;
}
