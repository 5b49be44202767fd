#include "platform/trace.h"

#include <atomic>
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
// Whether g_capture is set, for TraceEnabled: asked before every trace line
// is built, it takes no lock.
std::atomic<bool> g_capturing{false};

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

bool TraceEnabled() { return g_capturing.load() || sinkFile() != nullptr; }

TraceCapture::TraceCapture() {
    std::lock_guard lock(sinkMutex());
    outer_ = g_capture;
    g_capture = this;
    g_capturing = true;
}

TraceCapture::~TraceCapture() {
    std::lock_guard lock(sinkMutex());
    // Captures end in reverse order of creation; unlink this one wherever it is.
    TraceCapture** link = &g_capture;
    while (*link && *link != this)
        link = &(*link)->outer_;
    if (*link)
        *link = outer_;
    g_capturing = g_capture != nullptr;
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
