#include "modem/link/at_senders.h"

#include "modem/link/at_args.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int AtCmdRun(MeDrv* me, const char* line, const char* prefix, int timeoutMs, LineProc proc, ATResult* result) {
    if (!line || std::strlen(line) >= kAtCommandBufferSize)
        return RESULT_ERROR;
    return AtExecute(me, result, proc, line, prefix, timeoutMs);
}

int AtCmdAt(MeDrv* me, ATResult* result) {
    return AtCmdRun(me, "AT\r", nullptr, kAtDefaultTimeoutMs, LineProc{AtLineProc, nullptr}, result);
}

namespace at_line {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return out;
}

bool Quotable(const char* text) { return !text || IsQuotableText(text); }

int Run(MeDrv* me, const std::string& line, const char* prefix, int timeoutMs, LineProc proc,
        ATResult* result) {
    if (line.empty())
        return RESULT_ERROR;
    return AtCmdRun(me, line.c_str(), prefix, timeoutMs, proc, result);
}

}  // namespace at_line
