#pragma once
// The command time-out of one AT engine: a deadline watched by one thread.
//
// Each arming carries the number of the command it belongs to, and the
// callback receives that number. A time-out that fires while its command is
// ending can therefore be told apart from the next command's: the engine
// ignores a callback whose number is not the pending command's. Kill never
// waits for a callback in progress, so it may be called under the engine's
// lock that the callback itself takes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class AtTimer {
public:
    using Callback = void (*)(void* param, uint64_t command);

    AtTimer(Callback callback, void* param);
    ~AtTimer();  // stops the thread; a callback in progress finishes first
    AtTimer(const AtTimer&) = delete;
    AtTimer& operator=(const AtTimer&) = delete;

    // (Re)starts the full time-out of ms milliseconds for the command;
    // 0 or less fires at once. The thread is woken only when the new
    // deadline comes before the one it sleeps towards: a later one is picked
    // up when that earlier wake-up comes, so a command costs one wake-up at
    // most.
    void Set(int ms, uint64_t command);

    // How often the thread has woken up (tests and benchmarks).
    uint64_t Wakeups() const;

    // Disarms; a time-out that has already fired is not recalled.
    void Kill();

private:
    void Run();

    Callback callback_;
    void* param_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool exit_ = false;
    uint64_t command_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    // The time the thread sleeps until; max while it waits without limit.
    std::chrono::steady_clock::time_point sleepingUntil_ = std::chrono::steady_clock::time_point::max();
    uint64_t wakeups_ = 0;
    std::thread thread_;
};
