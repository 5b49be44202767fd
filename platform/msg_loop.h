#pragma once
// Message loops: where message windows (msg_window.h) get their messages.
//
// A loop owns a queue of posted messages, the messages sent to it from other
// threads and the timers of its windows, and delivers them on its own thread.
// Two kinds share this interface: QtLoop (msg_loop_qt.h) for the program and
// ManualLoop below, driven by hand with a virtual clock, for tests.
//
// Destroying a loop destroys the windows still on it, with what
// DestroyWindow does; destroy it on its own thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace twl {

class Event;

namespace detail {
struct LoopData;
struct LoopAccess;
}  // namespace detail

class MessageLoop {
public:
    virtual ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // The loop's time in milliseconds; timers are due in this time.
    virtual std::int64_t Now() const = 0;
    bool IsLoopThread() const;

    // Waits, on a thread other than the loop's, until one of events is set
    // or the loop's clock reaches due: a worker's own timer in the loop's
    // time. Returns the index of the set event (as WaitForAny does) or -1
    // once due has come.
    virtual int WaitForAnyUntil(std::span<Event* const> events, std::int64_t due);

protected:
    MessageLoop();

    // Something was queued or a timer changed: arrange for the loop's thread
    // to look at the queue and the timers. Called from any thread, with the
    // window table locked or, for a post, just after it was released (the
    // loop is kept alive until Wake returns); it must not call back into
    // message windows.
    virtual void Wake() = 0;
    // A timer was set to fire at due: arrange for the loop to look at the
    // timers by then. Called as Wake is; by default it is a Wake.
    virtual void TimerSet(std::int64_t due);

    // Every derived destructor calls this first, so that Wake is never
    // called on a loop that is half destroyed.
    void DetachWindows();
    void SetLoopThread();

    // Delivers queued messages, at most limit of them (sent ones first, then
    // posted ones in order); messages queued meanwhile are included while the
    // limit allows. Returns how many were taken from the queue.
    std::size_t DeliverQueued(std::size_t limit = std::numeric_limits<std::size_t>::max());
    std::size_t QueuedCount() const;
    // Queues a tick for every timer due at now or earlier, earliest first,
    // and schedules each one's next period.
    void QueueDueTimers(std::int64_t now);
    std::optional<std::int64_t> NextTimerDue() const;
    // Waits, in real time, until at least count messages are queued.
    bool WaitUntilQueued(std::size_t count, int timeoutMs) const;

private:
    friend struct detail::LoopAccess;
    std::unique_ptr<detail::LoopData> data_;
};

// A loop for tests: nothing happens until the test calls RunPending or
// Advance, and time moves only by Advance. Its thread is the thread that last
// called RunPending or Advance (at first, the one that created it).
class ManualLoop final : public MessageLoop {
public:
    ManualLoop();
    ~ManualLoop() override;

    std::int64_t Now() const override;

    // Delivers everything queued, including what handlers post meanwhile.
    // Returns the number of messages taken from the queue.
    std::size_t RunPending();
    // Delivers what is queued, then moves time forward by ms, firing the due
    // timers in time order: at each timer's due time the clock stands there,
    // its tick is delivered and then everything that posted.
    void Advance(std::int64_t ms);
    std::size_t PendingCount() const;
    // Waits (real time, at most timeoutMs) until at least count messages are
    // queued, e.g. posted or sent from another thread. True when they are.
    bool WaitForPosted(std::size_t count = 1, int timeoutMs = 10000) const;
    // Runs what is posted until pred holds or realMs of real time passed:
    // work from other threads is waited for briefly, and when none comes the
    // virtual clock moves on by idleAdvanceMs so timers fire. Returns pred().
    bool RunUntil(const std::function<bool()>& pred, int realMs = 20000, std::int64_t idleAdvanceMs = 500);

    // Waits for the virtual clock: only Advance brings due nearer.
    int WaitForAnyUntil(std::span<Event* const> events, std::int64_t due) override;

protected:
    void Wake() override {}

private:
    // Moves the clock and wakes the threads waiting for it.
    void SetNow(std::int64_t now);

    std::atomic<std::int64_t> now_{0};  // moved only by Advance; read by SetTimer on any thread
    std::mutex clockMutex_;
    std::vector<Event*> clockWaiters_;  // one auto-reset event per waiting thread
};

}  // namespace twl
