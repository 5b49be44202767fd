#pragma once
// Reference-counted objects handed between threads through posted messages.
//
// A reply (CResponse) or report copy (CUrcValue) starts with one reference.
// Every poster adds one per message it posts; every receiver releases one
// when done. Counts change atomically; whoever brings a count to zero
// deletes the object, exactly once.

#include "platform/msg_window.h"

#include <atomic>
#include <cstdint>

class CHeapObject {
public:
    virtual ~CHeapObject() = default;
};

// The counting part shared by replies and report values.
class CRefCounted : public CHeapObject {
public:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;

    void AddRef() { m_nRef.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; deletes the object when it was the last.
    void Release() {
        if (m_nRef.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    int32_t RefCount() const { return m_nRef.load(std::memory_order_relaxed); }

    // Live objects of this family, for leak checks in tests.
    static int64_t LiveCount();

protected:
    ~CRefCounted() override;
    struct Counted {
        Counted();
    };

private:
    std::atomic<int32_t> m_nRef{1};
    Counted m_counted;
};

// Posts msg with obj in lParam and one more reference on it. A window that no
// longer exists, or a queued message dropped when the window goes, gives the
// reference back. True when the message was queued.
bool PostCounted(twl::HWND hwnd, twl::UINT msg, twl::WPARAM wParam, CRefCounted* obj);

// Releases what lParam holds, if anything (receivers call it when done).
void ReleaseLParam(twl::LPARAM lParam);
