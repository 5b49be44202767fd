/*
 * Pins glibc's malloc thresholds and faults memory in ahead of its first use, each compiled to
 * nothing where its platform feature is missing.
 */
#include "platform/allocator.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace twl {

void KeepAllocatorThresholdsFixed() {
#if defined(__GLIBC__)
    constexpr int kThreshold = 128 * 1024;  // glibc's start value of both
    // Setting either one stops glibc moving both.
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, kThreshold);
#endif
}

void PopulatePages(const void* at, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    // Rounds the start up and the end down, so partly covered pages are left out: with 4096-byte
    // pages, 10000 bytes at 5000 give 8192 to 12288, one page.
    const std::uintptr_t begin = (from + page - 1) & ~(page - 1);
    const std::uintptr_t end = (from + bytes) & ~(page - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)bytes;
#endif
}

}  // namespace twl
