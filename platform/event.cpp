#include "platform/event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

namespace twl {

namespace detail {

// A thread's waiting: one per thread, reused by every wait the thread makes.
// Every event a wait is on knows it and pokes it on Set; the wait then
// rescans its events. Set pokes only after letting go of the event's lock,
// and a poke is one atomic word (a futex): the woken thread takes no lock
// against the setter, and a poke makes a system call only when the thread
// is asleep. Set pins the waiter across the poke: a poke that lands after
// the wait has ended only makes the thread's next wait scan once more, and a
// thread that ends waits for pokes still on their way before its waiter goes.
struct EventWaiter {
    enum : int { kIdle = 0, kPoked = 1, kAsleep = 2 };
    std::atomic<int> state{kIdle};
    std::atomic<int> pins{0};

    ~EventWaiter() {
        while (pins.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }

    void Poke() {
        if (state.exchange(kPoked) == kAsleep)
            syscall(SYS_futex, FutexWord(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        pins.fetch_sub(1, std::memory_order_release);  // last touch of the waiter
    }

    // Sleeps until poked or until deadline (none: forever); may also return
    // early. True when it was poked.
    bool Sleep(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
        int idle = kIdle;
        if (state.compare_exchange_strong(idle, kAsleep)) {
            timespec until{};
            if (deadline) {
                // The steady clock is the monotonic clock, which the futex's
                // absolute time-out is in.
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    deadline->time_since_epoch())
                                    .count();
                until.tv_sec = static_cast<time_t>(ns / 1000000000);
                until.tv_nsec = static_cast<long>(ns % 1000000000);
            }
            syscall(SYS_futex, FutexWord(), FUTEX_WAIT_BITSET_PRIVATE, kAsleep,
                    deadline ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
        }
        return state.exchange(kIdle) == kPoked;
    }

    int* FutexWord() {
        static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
        return reinterpret_cast<int*>(&state);
    }
};

namespace {

EventWaiter& ThisThreadsWaiter() {
    thread_local EventWaiter waiter;
    return waiter;
}

}  // namespace

}  // namespace detail

Event::Event(Mode mode, Initial initial) : mode_(mode), set_(initial == Initial::Set) {}

Event::~Event() = default;

void Event::Set() {
    // Most events have one waiter at most; more are pinned in a list.
    detail::EventWaiter* first = nullptr;
    std::vector<detail::EventWaiter*> more;
    {
        std::lock_guard lock(mutex_);
        set_ = true;
        for (detail::EventWaiter* waiter : waiters_) {
            waiter->pins.fetch_add(1, std::memory_order_relaxed);
            if (!first)
                first = waiter;
            else
                more.push_back(waiter);
        }
    }
    if (first)
        first->Poke();
    for (detail::EventWaiter* waiter : more)
        waiter->Poke();
}

void Event::Reset() {
    set_.store(false);
}

bool Event::Wait(int timeoutMs) {
    Event* self = this;
    return WaitForAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

bool Event::TryConsume() {
    if (!set_.load())
        return false;
    // Of two waits that saw it set, only the one that clears it has it.
    return mode_ == Mode::ManualReset || set_.exchange(false);
}

void Event::AddWaiter(detail::EventWaiter* waiter) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(waiter);
}

void Event::RemoveWaiter(detail::EventWaiter* waiter) {
    std::lock_guard lock(mutex_);
    std::erase(waiters_, waiter);
}

int WaitForAny(std::span<Event* const> events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto scanOnce = [events] {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i]->TryConsume())
                return static_cast<int>(i);
        }
        return -1;
    };
    // A test only: nothing to wait for, nobody to be poked by. An event seen
    // set may still be inside its Set, which stores the flag under the
    // event's lock: taking that lock once waits for the Set to end, so the
    // caller may free the event as soon as this returns.
    if (timeoutMs == 0) {
        const int found = scanOnce();
        if (found >= 0) {
            const std::lock_guard setEnded(events[found]->mutex_);
        }
        return found;
    }
    const bool forever = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    detail::EventWaiter& waiter = detail::ThisThreadsWaiter();
    waiter.state.store(detail::EventWaiter::kIdle);  // a poke left over from an earlier wait
    // Registered before the first scan, so a Set that lands after an event
    // was seen clear still pokes this waiter: no wake-up is lost.
    for (Event* event : events)
        event->AddWaiter(&waiter);

    int found = -1;
    for (;;) {
        found = scanOnce();
        if (found >= 0)
            break;
        if (forever) {
            waiter.Sleep(std::nullopt);
        } else if (!waiter.Sleep(deadline) && Clock::now() >= deadline) {
            break;
        }
    }
    if (found < 0)
        found = scanOnce();  // a Set racing with the time-out still counts once
    for (Event* event : events)
        event->RemoveWaiter(&waiter);
    return found;
}

}  // namespace twl
