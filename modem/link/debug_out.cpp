/*
 * Formats one printf-style line and passes it to the trace sink, ending an over-long text in three
 * dots. Both writers test the trace switch before formatting, so a disabled trace costs no
 * formatting.
 */
#include "modem/link/debug_out.h"

#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

QString FormatTraceW(const char* format, va_list args) {
    QString line = QString::vasprintf(format, args);
    if (line.size() > kTraceLineLimit) {
        line.truncate(kTraceLineLimit - 3);
        line += QStringLiteral("...");
    }
    return line;
}

std::string FormatTraceA(const char* format, va_list args) {
    char buffer[kTraceLineLimit + 1];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0)
        return {};
    // vsnprintf returns the length of the full text: for 2000 bytes n is 2000 while the buffer
    // holds 1023, so the copy must be limited.
    std::string line(buffer, std::min(n, kTraceLineLimit));
    if (n > kTraceLineLimit)
        line.replace(kTraceLineLimit - 3, 3, "...");
    return line;
}

void DebugOutW(const char* format, ...) {
    if (!twl::TraceEnabled())
        return;
    va_list args;
    va_start(args, format);
    QString line = FormatTraceW(format, args);
    va_end(args);
    twl::TraceWrite(line.toStdString());
}

void DebugOutA(const char* format, ...) {
    if (!twl::TraceEnabled())
        return;
    va_list args;
    va_start(args, format);
    std::string line = FormatTraceA(format, args);
    va_end(args);
    twl::TraceWrite(line);
}
