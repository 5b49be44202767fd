#pragma once
// The C library allocator's settings for a long-running program.

#include <cstddef>

namespace twl {

// Fixes glibc's thresholds at their start values: a block of 128 KiB or more
// gets its own mapping, returned when freed, and free memory at the top of a
// heap beyond 128 KiB is given back. Left moving, the allocator raises both
// thresholds to the size of any large block that is freed, after which the
// buffers that a load or a save takes and frees (a few MiB each, the data
// file's size) stay resident, on the window thread's heap and on other
// threads' heaps, for the life of the program. Call it first thing in main;
// without glibc it does nothing.
void KeepAllocatorThresholdsFixed();

// Puts the whole pages within bytes at at in place, writable, in one call
// (a fresh page otherwise costs a fault when it is first written). Writes
// nothing; memory already in place, or a system without the call, is left
// to fault in as it is touched.
void PopulatePages(const void* at, std::size_t bytes) noexcept;

}  // namespace twl
