#include "platform/allocator.h"

#include <malloc.h>

namespace twl {

void KeepAllocatorThresholdsFixed() {
#if defined(__GLIBC__)
    constexpr int kThreshold = 128 * 1024;  // glibc's start value of both
    // Setting either one stops glibc moving both.
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, kThreshold);
#endif
}

}  // namespace twl
