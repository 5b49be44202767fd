#pragma once
// The library's trace lines: one line per call, at most 511 characters (a
// longer line ends with "..."), through the program's trace sink.

#include <string>

namespace skerrow {

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A piece of text written as it stands (the profile XML after its heading).
void TraceText(const std::string& text);

}  // namespace skerrow
