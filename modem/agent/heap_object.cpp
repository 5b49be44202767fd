/*
 * Carries counted objects through window messages as a raw pointer in lParam, and keeps one
 * process-wide tally of the live ones.
 */
#include "modem/agent/heap_object.h"

namespace {
std::atomic<int64_t> g_live{0};
}

CRefCounted::Counted::Counted() { g_live.fetch_add(1, std::memory_order_relaxed); }

CRefCounted::~CRefCounted() { g_live.fetch_sub(1, std::memory_order_relaxed); }

int64_t CRefCounted::LiveCount() { return g_live.load(std::memory_order_relaxed); }

bool PostCounted(twl::HWND hwnd, twl::UINT msg, twl::WPARAM wParam, CRefCounted* obj) {
    // An lParam of 0 carries no reference, and ReleaseLParam skips it.
    if (obj == nullptr) {
        return twl::PostMessage(hwnd, msg, wParam, 0);
    }
    // Taken before posting, because the receiver may release its reference on another thread
    // before PostMessage returns.
    obj->AddRef();
    const auto lParam = reinterpret_cast<twl::LPARAM>(obj);
    const bool posted = twl::PostMessage(hwnd, msg, wParam, lParam,
                                         [](twl::UINT, twl::WPARAM, twl::LPARAM l) { ReleaseLParam(l); });
    if (!posted) {
        obj->Release();
    }
    return posted;
}

void ReleaseLParam(twl::LPARAM lParam) {
    if (lParam != 0) {
        reinterpret_cast<CRefCounted*>(lParam)->Release();
    }
}
