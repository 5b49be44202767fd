#pragma once
// Events: a flag that threads wait on, set by another thread.
//
// An auto-reset event wakes exactly one wait and clears itself as that wait
// returns; a manual-reset event stays set, waking every wait, until Reset.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <vector>

namespace twl {

namespace detail {
struct EventWaiter;
}

class Event {
public:
    enum class Mode { AutoReset, ManualReset };
    enum class Initial { Clear, Set };

    explicit Event(Mode mode, Initial initial = Initial::Clear);
    // No wait may be in progress on the event when it is destroyed.
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set, at most timeoutMs (-1 = forever, 0 = test
    // only). True when it was set; an auto-reset event is then consumed.
    bool Wait(int timeoutMs);

private:
    friend int WaitForAny(std::span<Event* const>, int);
    // Takes the event when it is set (an auto-reset one clears); no lock.
    bool TryConsume();
    void AddWaiter(detail::EventWaiter* waiter);
    void RemoveWaiter(detail::EventWaiter* waiter);

    const Mode mode_;
    std::mutex mutex_;  // guards waiters_; Set stores set_ under it
    // Read without the lock: a wait registers before it looks, and a Set
    // that stores after the look pokes it, so no wake-up is lost.
    std::atomic<bool> set_;
    std::vector<detail::EventWaiter*> waiters_;
};

// Waits until one of the events is set, at most timeoutMs (-1 = forever).
// Returns the index of the set event (the lowest when several are set) or -1
// on time-out. Only the returned event is consumed, if it is auto-reset.
int WaitForAny(std::span<Event* const> events, int timeoutMs);

}  // namespace twl
