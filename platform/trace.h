#pragma once
// The trace sink: where every trace line of the program goes.
//
// Silent unless the environment variable TWL_TRACE names "stderr" or a file
// (appended to). Tests capture what is written with a TraceCapture.

#include <string>
#include <string_view>

namespace twl {

// Writes one formatted trace text as it stands (no prefix, no line end added).
void TraceWrite(std::string_view text);

// True when a write would go anywhere (a sink is configured or a capture runs).
bool TraceEnabled();

// Collects, in memory, every trace text written while it lives, on any thread.
// Captures nest; the innermost one receives the text.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::string text() const;
    void clear();

private:
    friend void TraceWrite(std::string_view);
    TraceCapture* outer_;
    std::string buffer_;
};

}  // namespace twl
