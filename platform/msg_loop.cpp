/*
 * Runs the delivery side of message windows: takes messages off a loop's queues, calls the window
 * procedures with the registry unlocked, and turns due timers into queued ticks. The queues,
 * timers and window ids sit in the loop's LoopData under the registry's mutex, whose condition
 * variable announces new messages, finished handlers and answered sends. ManualLoop steps a
 * virtual clock from one due time to the next, queueing ticks and then delivering them. Threads
 * waiting on that clock register an event under a separate mutex.
 */
#include "platform/msg_loop.h"

#include "platform/event.h"
#include "platform/msg_window_internal.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace twl {

using detail::GetRegistry;

MessageLoop::MessageLoop() : data_(std::make_unique<detail::LoopData>()) {
    data_->owner = this;
    SetLoopThread();
}

MessageLoop::~MessageLoop() {
    DetachWindows();  // normally done already by the derived destructor
}

int MessageLoop::WaitForAnyUntil(std::span<Event* const> events, std::int64_t due) {
    // The loop's clock is real time in milliseconds: wait for what is left,
    // and again if the wait ended a little before the clock reached due.
    for (;;) {
        const std::int64_t left = due - Now();
        // A due that has passed still polls once, so an event already set wins over the timeout.
        if (left <= 0)
            return WaitForAny(events, 0);
        // The wait takes an int, so a longer remainder is cut to INT_MAX and the loop goes round
        // again for the rest.
        const int which = WaitForAny(events, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
        if (which >= 0)
            return which;
    }
}

void MessageLoop::TimerSet(std::int64_t) {
    Wake();
}

bool MessageLoop::IsLoopThread() const {
    return data_->thread.load() == std::this_thread::get_id();
}

void MessageLoop::SetLoopThread() {
    data_->thread.store(std::this_thread::get_id());
}

void MessageLoop::DetachWindows() {
    detail::Registry& reg = GetRegistry();
    std::vector<detail::Queued> dropped;
    {
        std::unique_lock lock(reg.mutex);
        data_->detached = true;
        // A copy, because RemoveWindowLocked erases from data_->windows while this walks the ids.
        const std::vector<std::uint64_t> ids(data_->windows.begin(), data_->windows.end());
        for (std::uint64_t id : ids) {
            const auto it = reg.windows.find(id);
            if (it == reg.windows.end())
                continue;
            const std::shared_ptr<detail::Window> window = it->second;
            reg.windows.erase(it);
            detail::RemoveWindowLocked(*window, dropped);
        }
        // No post can reach the loop any more, but wakes already on their way
        // still use it: wait until they are done.
        data_->wakesOnTheirWay.fetch_or(detail::LoopData::kDetaching);
        reg.changed.wait(lock, [this] {
            return data_->wakesOnTheirWay.load() == detail::LoopData::kDetaching;
        });
    }
    // Drop callbacks run unlocked, since they may call back into functions that take the
    // registry's mutex.
    detail::RunDrops(dropped);
}

namespace {

// Takes the next message off the loop's queue: sent ones before posted ones.
bool PopNext(detail::LoopData& data, detail::Queued& item) {
    std::deque<detail::Queued>& queue = data.sent.empty() ? data.posted : data.sent;
    if (queue.empty())
        return false;
    item = std::move(queue.front());
    queue.pop_front();
    return true;
}

// A tick whose timer was killed or set again since it was queued is stale.
bool TickIsCurrent(detail::LoopData& data, const detail::Queued& item) {
    const auto it = data.timers.find(detail::TimerKey{item.hwnd, item.wParam});
    if (it == data.timers.end() || it->second.gen != item.timerGen)
        return false;
    // Cleared before the handler runs, so the timer's next due time can queue a tick even while
    // this one is being handled.
    it->second.tickQueued = false;
    return true;
}

}  // namespace

std::size_t MessageLoop::DeliverQueued(std::size_t limit) {
    detail::Registry& reg = GetRegistry();
    std::size_t taken = 0;
    while (taken < limit) {
        detail::Queued item;  // declared first: released after the lock
        std::unique_lock lock(reg.mutex);
        if (!PopNext(*data_, item))
            break;
        ++taken;
        const std::shared_ptr<detail::Window> window = detail::FindWindow(detail::ToHwnd(item.hwnd));
        if (!window || (item.timerGen != 0 && !TickIsCurrent(*data_, item))) {
            if (item.send) {
                item.send->done = true;  // its sender gets 0
                reg.changed.notify_all();
            }
            continue;
        }
        // The copy keeps the procedure alive, and busy makes a DestroyWindow on another thread
        // wait, while the handler runs unlocked and may destroy its own window.
        const std::shared_ptr<const WindowProc> proc = window->proc;
        ++window->busy;
        lock.unlock();
        const LRESULT result = (*proc)(detail::ToHwnd(item.hwnd), item.msg, item.wParam, item.lParam);
        lock.lock();
        --window->busy;
        if (item.send) {
            item.send->result = result;
            item.send->done = true;
        }
        reg.changed.notify_all();
    }
    return taken;
}

std::size_t MessageLoop::QueuedCount() const {
    detail::Registry& reg = GetRegistry();
    std::lock_guard lock(reg.mutex);
    return data_->sent.size() + data_->posted.size();
}

void MessageLoop::QueueDueTimers(std::int64_t now) {
    detail::Registry& reg = GetRegistry();
    std::lock_guard lock(reg.mutex);
    std::vector<std::pair<const detail::TimerKey, detail::Timer>*> due;
    for (auto& entry : data_->timers) {
        if (entry.second.due <= now)
            due.push_back(&entry);
    }
    std::sort(due.begin(), due.end(), [](const auto* a, const auto* b) {
        return std::pair(a->second.due, a->second.seq) < std::pair(b->second.due, b->second.seq);
    });
    for (auto* entry : due) {
        detail::Timer& timer = entry->second;
        // At most one current tick per timer waits in the queue, however many periods a slow loop
        // has let pass.
        if (!timer.tickQueued) {
            data_->posted.push_back(
                detail::Queued{entry->first.hwnd, WM_TIMER, entry->first.id, 0, {}, timer.gen, nullptr});
            timer.tickQueued = true;
        }
        // Periods missed while the loop was busy are skipped, not made up.
        timer.due += timer.period;
        // With period 100 and due 100, now 130 gives 200 and keeps the rhythm; now 350 first gives
        // 200, still past, so the next is 450.
        if (timer.due <= now)
            timer.due = now + timer.period;
        // A fresh seq puts this timer behind others that share its new due time and were scheduled
        // earlier.
        timer.seq = ++data_->timerSeq;
    }
    if (!due.empty())
        reg.changed.notify_all();
}

std::optional<std::int64_t> MessageLoop::NextTimerDue() const {
    detail::Registry& reg = GetRegistry();
    std::lock_guard lock(reg.mutex);
    std::optional<std::int64_t> next;
    for (const auto& entry : data_->timers) {
        if (!next || entry.second.due < *next)
            next = entry.second.due;
    }
    return next;
}

bool MessageLoop::WaitUntilQueued(std::size_t count, int timeoutMs) const {
    detail::Registry& reg = GetRegistry();
    std::unique_lock lock(reg.mutex);
    return reg.changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] {
        return data_->sent.size() + data_->posted.size() >= count;
    });
}

ManualLoop::ManualLoop() = default;

ManualLoop::~ManualLoop() {
    DetachWindows();
}

std::int64_t ManualLoop::Now() const {
    return now_.load();
}

std::size_t ManualLoop::RunPending() {
    SetLoopThread();
    return DeliverQueued();
}

void ManualLoop::Advance(std::int64_t ms) {
    SetLoopThread();
    DeliverQueued();
    const std::int64_t target = now_.load() + std::max<std::int64_t>(ms, 0);
    for (;;) {
        // Asked afresh each round, so timers set by handlers count if due by target. With periods
        // 30 and 50 set at 0, Advance(100) stops at 30, 50, 60, 90 and 100.
        const std::optional<std::int64_t> due = NextTimerDue();
        if (!due || *due > target)
            break;
        // The maximum keeps the clock from running back when a timer's due already lies behind it.
        SetNow(std::max(*due, now_.load()));
        QueueDueTimers(now_.load());
        DeliverQueued();
    }
    SetNow(target);
}

void ManualLoop::SetNow(std::int64_t now) {
    now_.store(now);
    std::lock_guard lock(clockMutex_);
    for (Event* waiter : clockWaiters_)
        waiter->Set();
}

int ManualLoop::WaitForAnyUntil(std::span<Event* const> events, std::int64_t due) {
    Event clock(Event::Mode::AutoReset);
    std::vector<Event*> all(events.begin(), events.end());
    // Last in the list, so an index below events.size() is the caller's own event, and the clock's
    // index means look at the time again.
    all.push_back(&clock);
    {
        // Registered before the clock is read: a move after the read sets it.
        std::lock_guard lock(clockMutex_);
        clockWaiters_.push_back(&clock);
    }
    int which = -1;
    for (;;) {
        if (now_.load() >= due) {
            which = WaitForAny(events, 0);
            break;
        }
        which = WaitForAny(all, -1);
        if (which >= 0 && static_cast<std::size_t>(which) < events.size())
            break;
    }
    std::lock_guard lock(clockMutex_);
    // Must happen before clock is destroyed: SetNow calls Set through this pointer under the same
    // mutex.
    std::erase(clockWaiters_, &clock);
    return which;
}

std::size_t ManualLoop::PendingCount() const {
    return QueuedCount();
}

bool ManualLoop::RunUntil(const std::function<bool()>& pred, int realMs, std::int64_t idleAdvanceMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < end) {
        RunPending();
        if (pred()) {
            return true;
        }
        // Other threads get up to 40 ms of real time to queue something before virtual time moves.
        if (!WaitForPosted(1, 40)) {
            Advance(idleAdvanceMs);
        }
    }
    return pred();
}

bool ManualLoop::WaitForPosted(std::size_t count, int timeoutMs) const {
    return WaitUntilQueued(count, timeoutMs);
}

}  // namespace twl
