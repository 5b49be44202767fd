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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        command_ = command;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
    }
    wake_.notify_all();
}

void AtTimer::Kill() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
}

void AtTimer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!exit_) {
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < deadline_) {
            // Wakes early on Set (a new deadline), Kill or exit.
            wake_.wait_until(lock, deadline_);
            continue;
        }
        armed_ = false;
        const uint64_t command = command_;
        lock.unlock();
        DebugOutA("[Timer thread]: Time out call back - begin\n");
        callback_(param_, command);
        DebugOutA("[Timer thread]: Time out call back - end\n");
        lock.lock();
    }
    DebugOutA("[Timer thread] exit event\n");
}
