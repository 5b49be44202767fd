/*
 * Formats trace lines in a fixed buffer, or passes text through unchanged, and writes nothing
 * while tracing is off.
 */
#include "libs/skerrow/trace.h"

#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace skerrow {

void Trace(const char* format, ...) {
    if (!twl::TraceEnabled())
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    // With n = 600 the first 508 characters stay, followed by three dots and the terminator.
    if (static_cast<std::size_t>(n) >= sizeof line)
        std::memcpy(line + sizeof line - 4, "...", 4);
    twl::TraceWrite(line);
}

void TraceText(const std::string& text) {
    if (twl::TraceEnabled())
        twl::TraceWrite(text);
}

}  // namespace skerrow
