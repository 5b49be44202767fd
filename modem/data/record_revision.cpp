#include "modem/data/record_revision.h"

#include <atomic>

namespace {
std::atomic<uint64_t> g_recordRevision{0};
}  // namespace

uint64_t RecordRevision() {
    return g_recordRevision.load(std::memory_order_acquire);
}

void NoteRecordChange() {
    g_recordRevision.fetch_add(1, std::memory_order_acq_rel);
}
