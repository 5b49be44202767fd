#pragma once
// The library's trace lines: one printf-style line of at most 1023
// characters, cut with "..." when it does not fit; and the result-code logger.

#include <cstdint>

namespace ovilan {

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogHr(const char* text, uint32_t hr);

}  // namespace ovilan
