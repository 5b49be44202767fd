#pragma once
// Shared state of message windows and loops: one process-wide table under one
// lock. Everything here is touched only with Registry::mutex held.

#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace twl::detail {

// The reply slot of a message sent from another thread.
struct SendSlot {
    bool done = false;
    LRESULT result = 0;
};

struct Queued {
    std::uint64_t hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DropProc onDrop;
    std::uint64_t timerGen = 0;      // a timer tick: valid while the timer keeps this generation
    std::shared_ptr<SendSlot> send;  // a message sent from another thread
};

struct TimerKey {
    std::uint64_t hwnd;
    std::uintptr_t id;
    auto operator<=>(const TimerKey&) const = default;
};

struct Timer {
    std::int64_t period = 1;
    std::int64_t due = 0;
    std::uint64_t seq = 0;  // orders timers due at the same moment
    std::uint64_t gen = 0;  // changes on every SetTimer, so older ticks go stale
    bool tickQueued = false;
};

struct LoopData;

struct Window {
    std::uint64_t id = 0;
    LoopData* loop = nullptr;
    std::shared_ptr<const WindowProc> proc;
    int busy = 0;  // handler calls in progress
};

struct LoopData {
    MessageLoop* owner = nullptr;
    bool detached = false;
    // Wakes a poster makes after letting go of the lock, two per wake, plus
    // kDetaching once the loop is going: its destruction waits until none is
    // left, so the loop outlives every wake on its way.
    static constexpr unsigned kDetaching = 1;
    std::atomic<unsigned> wakesOnTheirWay{0};
    std::deque<Queued> sent;
    std::deque<Queued> posted;
    std::map<TimerKey, Timer> timers;
    std::set<std::uint64_t> windows;
    std::uint64_t timerSeq = 0;
    std::atomic<std::thread::id> thread;
};

struct Registry {
    std::mutex mutex;
    // Notified whenever a queue, a send slot or a busy count changes.
    std::condition_variable changed;
    std::unordered_map<std::uint64_t, std::shared_ptr<Window>> windows;
    std::uint64_t nextId = 1;
    std::uint64_t nextGen = 1;
};

Registry& GetRegistry();

inline HWND ToHwnd(std::uint64_t id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}
inline std::uint64_t HwndId(HWND hwnd) {
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

// Caller holds the lock. Null when the window does not exist.
std::shared_ptr<Window> FindWindow(HWND hwnd);

// Caller holds the lock and has already taken the window out of the table:
// stops its timers, takes its queued messages out (into dropped, to be
// discarded after the lock is released) and answers its waiting senders 0.
void RemoveWindowLocked(const Window& window, std::vector<Queued>& dropped);

// Runs the drop procs of discarded messages; caller does not hold the lock.
void RunDrops(std::vector<Queued>& dropped);

struct LoopAccess {
    static LoopData& Data(MessageLoop& loop) { return *loop.data_; }
    static void Wake(MessageLoop& loop) { loop.Wake(); }
    static void TimerSet(MessageLoop& loop, std::int64_t due) { loop.TimerSet(due); }
};

// Wakes a loop after its poster has let go of the lock, so that the loop's
// thread, woken, does not find the lock still held. Made under the lock;
// Run is called once the lock is released, at most once.
class WakeAfterUnlock {
public:
    WakeAfterUnlock() = default;
    WakeAfterUnlock(const WakeAfterUnlock&) = delete;
    WakeAfterUnlock& operator=(const WakeAfterUnlock&) = delete;
    ~WakeAfterUnlock() { Run(); }

    // Caller holds the lock.
    void Arm(LoopData& loop) {
        loop.wakesOnTheirWay.fetch_add(2);
        loop_ = &loop;
    }
    void Run();

private:
    LoopData* loop_ = nullptr;
};

}  // namespace twl::detail
