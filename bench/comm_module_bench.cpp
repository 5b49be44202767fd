// CommModule over a pseudo-terminal: bytes per second in each direction, with
// the port's data trace switched off and on (the trace output itself stays
// off, as it is unless TWL_TRACE names a sink), and the CPU time that an open
// port with nothing to read costs.

#include "modem/link/comm_module.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

// The master side of a pseudo-terminal; CommModule opens the slave by path.
struct Pty {
    int master = -1;
    std::string slave;

    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
            ::ptsname_r(master, name, sizeof name) == 0)
            slave = name;
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
    }
    bool ok() const { return !slave.empty(); }
};

struct Counter {
    std::atomic<size_t> bytes{0};

    static int Callback(int, const char*, int length, void* user) {
        auto* self = static_cast<Counter*>(user);
        self->bytes.fetch_add(static_cast<size_t>(length));
        self->bytes.notify_all();
        return 0;
    }
    void WaitFor(size_t total) {
        for (size_t now = bytes.load(); now < total; now = bytes.load())
            bytes.wait(now);
    }
};

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Modem to program: the peer writes a block, the read thread hands it on.
void BM_Receive(benchmark::State& state) {
    Pty pty;
    Counter counter;
    CommModule port;
    port.EnableTrace(state.range(1) != 0);
    port.SetDataCallback(&Counter::Callback, &counter);
    if (!pty.ok() || port.Open(pty.slave.c_str()) < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const std::string block(static_cast<size_t>(state.range(0)), 'r');
    size_t expected = 0;
    for (auto _ : state) {
        if (!WriteAll(pty.master, block)) {
            state.SkipWithError("peer write failed");
            break;
        }
        expected += block.size();
        counter.WaitFor(expected);
    }
    state.SetBytesProcessed(static_cast<int64_t>(expected));
    port.Deinit_Port();
}
BENCHMARK(BM_Receive)->ArgsProduct({{64, 64 * 1024}, {0, 1}})->ArgNames({"bytes", "trace"})->UseRealTime();

// Program to modem: Write a block while the peer drains the pty.
void BM_Send(benchmark::State& state) {
    Pty pty;
    CommModule port;
    port.EnableTrace(state.range(1) != 0);
    if (!pty.ok() || port.Open(pty.slave.c_str()) < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<size_t> drained{0};
    std::thread peer([&] {
        char buf[16384];
        while (!stop) {
            pollfd p = {pty.master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n <= 0)
                break;
            drained += static_cast<size_t>(n);
        }
    });
    const std::string block(static_cast<size_t>(state.range(0)), 's');
    size_t sent = 0;
    for (auto _ : state) {
        if (!port.Write(block.data(), static_cast<int>(block.size()))) {
            state.SkipWithError("write failed");
            break;
        }
        sent += block.size();
    }
    while (drained.load() < sent)  // count only what really crossed
        std::this_thread::yield();
    state.SetBytesProcessed(static_cast<int64_t>(sent));
    stop = true;
    peer.join();
    port.Deinit_Port();
}
BENCHMARK(BM_Send)->ArgsProduct({{64, 64 * 1024}, {0, 1}})->ArgNames({"bytes", "trace"})->UseRealTime();

double Seconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// An open port with nothing to read: the process's CPU time per second of
// wall time (the read thread waits in poll, so this should be what the
// process costs with no port open: argument 1 opens the port, 0 does not).
void BM_IdleCpu(benchmark::State& state) {
    Pty pty;
    Counter counter;
    CommModule port;
    port.SetDataCallback(&Counter::Callback, &counter);
    if (state.range(0) != 0 && (!pty.ok() || port.Open(pty.slave.c_str()) < 0)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    if (state.range(0) != 0) {  // let the read thread start and settle in its wait first
        WriteAll(pty.master, "x");
        counter.WaitFor(1);
    }
    double cpu = 0;
    double own = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double own0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const double wall0 = Seconds(CLOCK_MONOTONIC);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double dwall = Seconds(CLOCK_MONOTONIC) - wall0;
        own += Seconds(CLOCK_THREAD_CPUTIME_ID) - own0;
        cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        wall += dwall;
        state.SetIterationTime(dwall);
    }
    // The whole process, and the process less this measuring thread's own
    // wake-ups (that is, what the port's read thread used).
    state.counters["cpu_us_per_s"] = wall > 0 ? cpu / wall * 1e6 : 0;
    state.counters["others_us_per_s"] = wall > 0 ? (cpu - own) / wall * 1e6 : 0;
    port.Deinit_Port();
}
BENCHMARK(BM_IdleCpu)->ArgName("open")->Arg(0)->Arg(1)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
