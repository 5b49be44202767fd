// The hand-off of a command to the agent's request thread, as the keep-alive
// makes it: the window thread sets the work event and goes back to its loop;
// the request thread, waiting for work or stop, wakes, takes the turn and
// waits again. Reported per hand-off: how often the request thread slept
// (request_sleeps: at its floor of 1 it sleeps only for the next turn, above it
// the woken thread blocked again on a lock the setter still held) and the CPU
// of both threads. The anchor is the same hand-off through a bare mutex and
// condition variable, notified after the mutex is let go. The two run in
// alternating batches; cpu_ratio is the median of the pairs' ratios.

#include "bench/bench_stats.h"
#include "platform/event.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using bench_stats::Median;
using bench_stats::OwnCpuNs;
using bench_stats::ThreadCpuNs;
using bench_stats::ThreadSleeps;

// One side of the comparison: a request thread woken by Signal(), which
// counts its turns in `turns`.
class Side {
public:
    virtual ~Side() = default;
    virtual void Signal() = 0;
    virtual void Stop() = 0;
    std::atomic<int64_t> turns{0};
    std::atomic<pid_t> tid{0};
};

// The agent's way: auto-reset work and stop events, waited for together.
class EventSide : public Side {
public:
    EventSide() : thread_([this] { Run(); }) {}
    ~EventSide() override { Stop(); }
    void Signal() override { work_.Set(); }
    void Stop() override {
        if (!thread_.joinable())
            return;
        stop_.Set();
        thread_.join();
    }

private:
    void Run() {
        tid = gettid();
        twl::Event* const events[] = {&work_, &stop_};
        while (twl::WaitForAny(events, -1) == 0)
            turns.fetch_add(1, std::memory_order_release);
    }
    twl::Event work_{twl::Event::Mode::AutoReset};
    twl::Event stop_{twl::Event::Mode::AutoReset};
    std::thread thread_;
};

// The anchor: a flag under a mutex, the condition variable notified after
// the mutex is let go.
class CondSide : public Side {
public:
    CondSide() : thread_([this] { Run(); }) {}
    ~CondSide() override { Stop(); }
    void Signal() override {
        {
            std::lock_guard lock(mutex_);
            work_ = true;
        }
        wake_.notify_one();
    }
    void Stop() override {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void Run() {
        tid = gettid();
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return work_ || stop_; });
            if (stop_)
                return;
            work_ = false;
            turns.fetch_add(1, std::memory_order_release);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool work_ = false;
    bool stop_ = false;
    std::thread thread_;
};

struct Batch {
    double cpuNs = 0;       // both threads, per hand-off
    double requestSleeps = 0;  // the request thread's, per hand-off
};

// batch hand-offs, each followed by a pause long enough for the request
// thread to go back to sleep.
Batch RunBatch(Side& side, int batch, std::chrono::microseconds pause) {
    while (side.tid.load() == 0)
        std::this_thread::yield();
    const pid_t tid = side.tid.load();
    const int64_t sleeps0 = ThreadSleeps(tid);
    const int64_t other0 = ThreadCpuNs(tid);
    const int64_t own0 = OwnCpuNs();
    int64_t beforeLast = 0;
    for (int i = 0; i < batch; ++i) {
        beforeLast = side.turns.load(std::memory_order_acquire);
        side.Signal();
        std::this_thread::sleep_for(pause);
    }
    const int64_t own = OwnCpuNs() - own0;
    // The last turn has almost always been taken during its pause; wait for
    // it anyway, so that it is not counted in the next batch. (Two Sets that
    // a busy machine lets meet before the thread runs make one turn.)
    while (side.turns.load(std::memory_order_acquire) == beforeLast)
        std::this_thread::yield();
    Batch out;
    out.cpuNs = static_cast<double>(own + ThreadCpuNs(tid) - other0) / batch;
    out.requestSleeps = static_cast<double>(ThreadSleeps(tid) - sleeps0) / batch;
    return out;
}

void BM_RequestThreadHandOff(benchmark::State& state) {
    constexpr int kBatch = 50;
    const auto pause = std::chrono::microseconds(2000);
    EventSide events;
    CondSide cond;
    std::vector<double> eventCpu, condCpu, eventSleeps, condSleeps, ratios;
    for (auto _ : state) {
        const Batch e = RunBatch(events, kBatch, pause);
        const Batch c = RunBatch(cond, kBatch, pause);
        eventCpu.push_back(e.cpuNs);
        condCpu.push_back(c.cpuNs);
        eventSleeps.push_back(e.requestSleeps);
        condSleeps.push_back(c.requestSleeps);
        ratios.push_back(e.cpuNs / c.cpuNs);
    }
    state.counters["event_cpu_us"] = Median(eventCpu) / 1000.0;
    state.counters["cond_cpu_us"] = Median(condCpu) / 1000.0;
    state.counters["cpu_ratio"] = Median(ratios);
    state.counters["request_sleeps"] = Median(eventSleeps);
    state.counters["cond_request_sleeps"] = Median(condSleeps);
}
BENCHMARK(BM_RequestThreadHandOff)->UseRealTime()->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
