/*
 * Implements the window calls on a process-wide registry that maps handles to windows under one
 * mutex. Posting and sending append to the target loop's queues and wake it; the loop looks the
 * window up again at delivery. Destroying a window takes its queued messages and timers out under
 * the lock and runs the drop callbacks after it. Blocked senders and cross-thread destroyers sleep
 * on the registry's changed condition, so code that alters what they wait for must notify it.
 */
#include "platform/msg_window.h"

#include "platform/msg_window_internal.h"

#include <algorithm>
#include <utility>

namespace twl {

namespace detail {

Registry& GetRegistry() {
    // Never destroyed: loops and windows that outlive static destruction
    // (a loop held by a global) must still find it.
    static Registry* const registry = new Registry;
    return *registry;
}

// The caller must hold the registry's mutex; the shared pointer returned keeps the Window alive
// after it leaves the table.
std::shared_ptr<Window> FindWindow(HWND hwnd) {
    Registry& reg = GetRegistry();
    const auto it = reg.windows.find(HwndId(hwnd));
    return it == reg.windows.end() ? nullptr : it->second;
}

namespace {

void TakeMessagesOf(std::uint64_t hwnd, std::deque<Queued>& queue, std::vector<Queued>& dropped) {
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->hwnd != hwnd) {
            ++it;
            continue;
        }
        if (it->send) {
            it->send->done = true;
            it->send->result = 0;
        }
        dropped.push_back(std::move(*it));
        it = queue.erase(it);
    }
}

}  // namespace

// Needs the registry's mutex held, and leaves the erase from reg.windows and the later RunDrops to
// the caller.
void RemoveWindowLocked(const Window& window, std::vector<Queued>& dropped) {
    LoopData& loop = *window.loop;
    TakeMessagesOf(window.id, loop.sent, dropped);
    TakeMessagesOf(window.id, loop.posted, dropped);
    // Keys sort by window first, then id, so the window's timers form one run starting here.
    const auto first = loop.timers.lower_bound(TimerKey{window.id, 0});
    auto last = first;
    while (last != loop.timers.end() && last->first.hwnd == window.id)
        ++last;
    loop.timers.erase(first, last);
    loop.windows.erase(window.id);
    GetRegistry().changed.notify_all();
}

void WakeAfterUnlock::Run() {
    LoopData* const loop = std::exchange(loop_, nullptr);
    if (!loop)
        return;
    LoopAccess::Wake(*loop->owner);
    // The last touch of the loop: once the count is down a detaching loop may
    // go at once, so only the registry is used after it.
    if (loop->wakesOnTheirWay.fetch_sub(2) == (2 | LoopData::kDetaching)) {
        // fetch_sub returns the count before: 2 plus the flag means this was the last wake and a
        // detach is waiting. Taking the mutex keeps the notice from falling between that thread's
        // check and its sleep.
        Registry& reg = GetRegistry();
        std::lock_guard lock(reg.mutex);
        reg.changed.notify_all();
    }
}

void RunDrops(std::vector<Queued>& dropped) {
    for (Queued& item : dropped) {
        if (item.onDrop)
            item.onDrop(item.msg, item.wParam, item.lParam);
    }
    dropped.clear();
}

}  // namespace detail

using detail::GetRegistry;

HWND CreateMessageWindow(MessageLoop& loop, WindowProc proc) {
    if (!proc)
        return nullptr;
    auto window = std::make_shared<detail::Window>();
    window->proc = std::make_shared<const WindowProc>(std::move(proc));
    detail::Registry& reg = GetRegistry();
    std::lock_guard lock(reg.mutex);
    detail::LoopData& data = detail::LoopAccess::Data(loop);
    // Checked under the lock DetachWindows holds, so no window can join a loop after its sweep.
    if (data.detached)
        return nullptr;
    // Ids count up, so a destroyed window's id is not handed to a later one.
    window->id = reg.nextId++;
    window->loop = &data;
    reg.windows.emplace(window->id, window);
    data.windows.insert(window->id);
    return detail::ToHwnd(window->id);
}

bool DestroyWindow(HWND hwnd) {
    detail::Registry& reg = GetRegistry();
    std::vector<detail::Queued> dropped;
    {
        std::unique_lock lock(reg.mutex);
        std::shared_ptr<detail::Window> window = detail::FindWindow(hwnd);
        if (!window)
            return false;
        reg.windows.erase(window->id);
        detail::RemoveWindowLocked(*window, dropped);
        // On the loop's thread the handler in progress (if any) is our caller.
        if (!window->loop->owner->IsLoopThread())
            reg.changed.wait(lock, [&] { return window->busy == 0; });
    }
    detail::RunDrops(dropped);
    return true;
}

bool IsWindow(HWND hwnd) {
    detail::Registry& reg = GetRegistry();
    std::lock_guard lock(reg.mutex);
    return detail::FindWindow(hwnd) != nullptr;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DropProc onDrop) {
    detail::Registry& reg = GetRegistry();
    detail::WakeAfterUnlock wake;  // declared first: runs after the lock is released
    std::lock_guard lock(reg.mutex);
    const std::shared_ptr<detail::Window> window = detail::FindWindow(hwnd);
    if (!window)
        return false;
    window->loop->posted.push_back(
        detail::Queued{window->id, msg, wParam, lParam, std::move(onDrop), 0, nullptr});
    reg.changed.notify_all();
    // Armed under the lock, so a detach that follows counts this wake and waits for it.
    wake.Arm(*window->loop);
    return true;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    detail::Registry& reg = GetRegistry();
    std::unique_lock lock(reg.mutex);
    std::shared_ptr<detail::Window> window = detail::FindWindow(hwnd);
    if (!window)
        return 0;
    // A loop thread waiting for its own queue would never wake, so the handler runs right here,
    // ahead of queued messages.
    if (window->loop->owner->IsLoopThread()) {
        const std::shared_ptr<const WindowProc> proc = window->proc;
        ++window->busy;
        lock.unlock();
        const LRESULT result = (*proc)(hwnd, msg, wParam, lParam);
        lock.lock();
        --window->busy;
        reg.changed.notify_all();
        return result;
    }
    auto slot = std::make_shared<detail::SendSlot>();
    window->loop->sent.push_back(detail::Queued{window->id, msg, wParam, lParam, {}, 0, slot});
    reg.changed.notify_all();
    detail::LoopAccess::Wake(*window->loop->owner);
    reg.changed.wait(lock, [&] { return slot->done; });
    return slot->result;
}

bool SetTimer(HWND hwnd, std::uintptr_t id, int periodMs) {
    detail::Registry& reg = GetRegistry();
    std::lock_guard lock(reg.mutex);
    std::shared_ptr<detail::Window> window = detail::FindWindow(hwnd);
    if (!window)
        return false;
    detail::LoopData& loop = *window->loop;
    detail::Timer& timer = loop.timers[detail::TimerKey{window->id, id}];
    // At least 1: a period of 0 would leave due at now for ever, and ManualLoop::Advance would
    // never get past it.
    timer.period = std::max(periodMs, 1);
    timer.due = loop.owner->Now() + timer.period;
    timer.seq = ++loop.timerSeq;
    // A new gen makes a tick queued under the earlier setting stale, and clearing tickQueued lets
    // the new setting queue its own.
    timer.gen = reg.nextGen++;
    timer.tickQueued = false;
    detail::LoopAccess::TimerSet(*loop.owner, timer.due);
    return true;
}

bool KillTimer(HWND hwnd, std::uintptr_t id) {
    detail::Registry& reg = GetRegistry();
    std::lock_guard lock(reg.mutex);
    std::shared_ptr<detail::Window> window = detail::FindWindow(hwnd);
    if (!window)
        return false;
    // A tick already queued stays there; delivery skips it because its timer is gone or has
    // another gen.
    return window->loop->timers.erase(detail::TimerKey{window->id, id}) > 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE)
        DestroyWindow(hwnd);
    return 0;
}

}  // namespace twl
