#pragma once
// The program's trace writers. Each call formats one line printf-style and
// hands it to the trace sink; callers add their own tag and line end.
// A text longer than 1023 characters is cut to 1023 ending in "...".

#include <QString>

// Wide trace: the format is UTF-8; "%ls" takes UTF-16 (char16_t*) text, such
// as qUtf16Printable(s). The 1023-character limit counts UTF-16 units.
void DebugOutW(const char* format, ...);

// Narrow trace: 8-bit text as it stands; the limit counts bytes.
void DebugOutA(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The formatting and cut of one line, without writing it (tests and callers
// that build a line in pieces).
QString FormatTraceW(const char* format, va_list args);
std::string FormatTraceA(const char* format, va_list args);

constexpr int kTraceLineLimit = 1023;
