#include "modem/link/at_timer.h"

#include "modem/link/debug_out.h"

AtTimer::AtTimer(Callback callback, void* param) : callback_(callback), param_(param) {
    thread_ = std::thread([this] { Run(); });
}

AtTimer::~AtTimer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    DebugOutA("[medrv]: Exit timer thread\n");
}

void AtTimer::Set(int ms, uint64_t command) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        command_ = command;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
        wake = deadline_ < sleepingUntil_;
    }
    if (wake)
        wake_.notify_all();
}

void AtTimer::Kill() {
    // No wake-up: the thread finds the timer disarmed when its sleep ends.
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
}

uint64_t AtTimer::Wakeups() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wakeups_;
}

void AtTimer::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!exit_) {
        const bool ahead = Clock::now() < deadline_;
        if (!armed_ || ahead) {
            // Also when disarmed, the last deadline still ahead is slept
            // towards: the next command's deadline is later and needs no
            // wake-up, even when commands end before this thread runs.
            sleepingUntil_ = ahead ? deadline_ : Clock::time_point::max();
            if (ahead)
                wake_.wait_until(lock, sleepingUntil_);
            else
                wake_.wait(lock);
            ++wakeups_;
            continue;
        }
        armed_ = false;
        sleepingUntil_ = Clock::time_point::min();  // busy: a Set meanwhile is seen on return
        const uint64_t command = command_;
        lock.unlock();
        DebugOutA("[Timer thread]: Time out call back - begin\n");
        callback_(param_, command);
        DebugOutA("[Timer thread]: Time out call back - end\n");
        lock.lock();
    }
    DebugOutA("[Timer thread] exit event\n");
}
