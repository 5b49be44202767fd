#include "platform/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace twl {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

TraceCapture* g_capture = nullptr;  // guarded by sinkMutex()

// The configured sink, opened on first use: null when tracing is off.
FILE* sinkFile() {
    static FILE* file = [] () -> FILE* {
        const char* target = std::getenv("TWL_TRACE");
        if (!target || !*target)
            return nullptr;
        if (std::strcmp(target, "stderr") == 0)
            return stderr;
        return std::fopen(target, "a");
    }();
    return file;
}

}  // namespace

void TraceWrite(std::string_view text) {
    std::lock_guard lock(sinkMutex());
    if (g_capture) {
        g_capture->buffer_.append(text);
        return;
    }
    if (FILE* f = sinkFile()) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
    }
}

bool TraceEnabled() {
    std::lock_guard lock(sinkMutex());
    return g_capture != nullptr || sinkFile() != nullptr;
}

TraceCapture::TraceCapture() {
    std::lock_guard lock(sinkMutex());
    outer_ = g_capture;
    g_capture = this;
}

TraceCapture::~TraceCapture() {
    std::lock_guard lock(sinkMutex());
    // Captures end in reverse order of creation; unlink this one wherever it is.
    TraceCapture** link = &g_capture;
    while (*link && *link != this)
        link = &(*link)->outer_;
    if (*link)
        *link = outer_;
}

std::string TraceCapture::text() const {
    std::lock_guard lock(sinkMutex());
    return buffer_;
}

void TraceCapture::clear() {
    std::lock_guard lock(sinkMutex());
    buffer_.clear();
}

}  // namespace twl
