#include "platform/event.h"

#include <algorithm>
#include <chrono>

namespace twl {

namespace detail {

// One waiting call. Every event it waits on knows it and pokes it on Set; the
// waiter then rescans its events. Set takes the event's lock and then the
// waiter's lock; a waiter never holds its own lock while it takes an event's,
// so the two orders cannot deadlock.
struct EventWaiter {
    std::mutex mutex;
    std::condition_variable wake;
    bool poked = false;

    void Poke() {
        std::lock_guard lock(mutex);
        poked = true;
        wake.notify_one();
    }
};

}  // namespace detail

Event::Event(Mode mode, Initial initial) : mode_(mode), set_(initial == Initial::Set) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    for (detail::EventWaiter* waiter : waiters_)
        waiter->Poke();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::Wait(int timeoutMs) {
    Event* self = this;
    return WaitForAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

bool Event::TryConsume() {
    if (!set_)
        return false;
    if (mode_ == Mode::AutoReset)
        set_ = false;
    return true;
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
            std::lock_guard lock(events[i]->mutex_);
            if (events[i]->TryConsume())
                return static_cast<int>(i);
        }
        return -1;
    };
    const bool forever = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    // Registered before the first scan, so a Set that lands after an event
    // was seen clear still pokes this waiter: no wake-up is lost.
    detail::EventWaiter waiter;
    for (Event* event : events)
        event->AddWaiter(&waiter);

    int found = -1;
    for (;;) {
        found = scanOnce();
        if (found >= 0)
            break;
        std::unique_lock lock(waiter.mutex);
        if (forever) {
            waiter.wake.wait(lock, [&] { return waiter.poked; });
        } else if (!waiter.wake.wait_until(lock, deadline, [&] { return waiter.poked; })) {
            break;
        }
        waiter.poked = false;
    }
    if (found < 0)
        found = scanOnce();  // a Set racing with the time-out still counts once
    for (Event* event : events)
        event->RemoveWaiter(&waiter);
    return found;
}

}  // namespace twl
