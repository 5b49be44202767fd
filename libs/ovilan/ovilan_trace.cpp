/*
 * Formats trace lines in a fixed buffer, hands them to the platform's trace, and logs result codes
 * with a readable description by the same path.
 */
#include "libs/ovilan/ovilan_trace.h"

#include "libs/ovilan/mbn_backend.h"
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ovilan {

namespace {

constexpr size_t kLine = 1024;

const char* describe(uint32_t hr) {
    switch (hr) {
    case kOk: return "The operation completed successfully.";
    case kPending: return "The operation is pending.";
    case kMaxActivatedContexts: return "The maximum number of activated contexts has been reached.";
    case kNotFound: return "Element not found.";
    case kInvalidArgument: return "The parameter is incorrect.";
    case kServiceUnavailable: return "The mobile-broadband service is unavailable.";
    default: return "Unspecified error";
    }
}

}  // namespace

void Trace(const char* format, ...) {
    // Tested first, so a disabled trace costs no formatting.
    if (!twl::TraceEnabled())
        return;
    char line[kLine];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the full length: 1023 characters still fit with the terminator, 1024 do
    // not. The four bytes fill positions 1020 to 1023, zero included.
    if (static_cast<size_t>(n) >= kLine)
        std::memcpy(line + 1020, "...", 4);  // a cut line ends with "..." at 1020
    twl::TraceWrite(line);
}

void LogHr(const char* text, uint32_t hr) {
    Trace("%s hr=0x%08X, description: %s\n", text, hr, describe(hr));
}

}  // namespace ovilan
