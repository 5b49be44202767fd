#pragma once
// What the AT engine benchmarks share: the loops that time one command at a
// time through the whole stack (Connection, engine, serial port, pty), and the
// same exchange done by hand on the raw port as the baseline, so the
// difference per command is the engine's added latency. Each benchmark brings
// its own modem on a pty and passes the port's path.

#include "modem/link/connection.h"
#include "bench/bench_stats.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace atbench {

using bench_stats::Median;
using bench_stats::OwnCpuNs;
using bench_stats::ThreadCpuNs;
using bench_stats::ThreadSleeps;

// A session that runs a parsed phonebook read through the engine, as the
// command families do.
class BenchConnection : public Connection {
public:
    // The bare "AT" with its own time-out.
    int Ping(int timeoutMs) {
        EngineHold me = Engine();
        return AtExecute(me.get(), nullptr, LineProc{AtLineProc, nullptr}, "AT\r", nullptr, timeoutMs);
    }
    int ReadEntries(const char* line, ATResult& r) {
        EngineHold me = Engine();
        r.Clear();
        return AtExecute(me.get(), &r, LineProc{AtLineProc, ParseCpbrReply}, line, "+CPBR", 3000);
    }
};

inline void NoReports(ATResult*) {}

// Opens the session; false, with the benchmark skipped, when it does not open.
inline bool OpenSession(BenchConnection& conn, const std::string& port, benchmark::State& state) {
    if (conn.Conn_Init(port.c_str(), NoReports, 0))
        return true;
    state.SkipWithError("session did not open");
    return false;
}

// The bare "AT", answered by OK.
inline void TimeAt(benchmark::State& state, const std::string& port) {
    BenchConnection conn;
    if (!OpenSession(conn, port, state))
        return;
    for (auto _ : state) {
        if (conn.Query() != 0)
            state.SkipWithError("AT failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// A phonebook read (line ends in CR) whose reply must hold `entries` lines.
inline void TimeCpbr(benchmark::State& state, const std::string& port, const char* line, size_t entries) {
    BenchConnection conn;
    if (!OpenSession(conn, port, state))
        return;
    ATResult r;
    for (auto _ : state) {
        if (conn.ReadEntries(line, r) != 0 || r.lines.size() != entries)
            state.SkipWithError("AT+CPBR failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// The raw client's port: opened and made raw; -1 when it did not open.
inline int OpenRawPort(const std::string& port) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

// The raw client's side of one exchange: write the command, read until the
// final "OK" line. False when the port failed.
inline bool RawExchange(int fd, const std::string& cmd, std::string& got) {
    char buffer[512];
    if (::write(fd, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size()))
        return false;
    got.clear();
    while (got.find("\r\nOK\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        got.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// batch exchanges on the raw port, each followed by a pause; false when
// the port failed.
inline bool RawBatch(int fd, const std::string& cmd, int batch, std::chrono::milliseconds pause, std::string& got) {
    for (int i = 0; i < batch; ++i) {
        if (!RawExchange(fd, cmd, got))
            return false;
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
    return true;
}

// The same exchange on the raw port: write the command (ending in CR), then
// read until the final "OK" line. No engine, no read thread.
inline void TimeRawExchange(benchmark::State& state, const std::string& port, const std::string& cmd) {
    const int fd = OpenRawPort(port);
    if (fd < 0) {
        state.SkipWithError("port did not open");
        return;
    }
    std::string got;
    for (auto _ : state) {
        if (!RawExchange(fd, cmd, got)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

// Voluntary context switches of the whole process so far (every thread,
// the simulator's included): the sleeps and wake-ups a command costs, a
// count that machine load does not change.
inline int64_t VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// The threads of this process.
inline std::set<int> ThreadIds() {
    std::set<int> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (const int tid = std::atoi(e->d_name); tid > 0)
                out.insert(tid);
        closedir(d);
    }
    return out;
}

// CPU time of the client's side of the process: every thread but the
// modem's (the peer or the simulator runs in this process too). Start() and
// Stop() bracket what is measured; the modem's threads are those the process
// had before the client began, the calling thread aside. The client's
// threads must live until Stop() (an engine's threads live with its session).
class ClientCpu {
public:
    ClientCpu() : modem_(ThreadIds()) { modem_.erase(static_cast<int>(gettid())); }
    void Start() {
        atStart_.clear();
        sleepsAtStart_.clear();
        for (int tid : ClientThreads()) {
            atStart_[tid] = ThreadCpuNs(tid);
            sleepsAtStart_[tid] = ThreadSleeps(tid);
        }
        ownSleepsAtStart_ = ThreadSleeps(static_cast<int>(gettid()));
        ownAtStart_ = OwnCpuNs();  // last: reading the others is not counted
    }
    // How often the client's threads other than the calling one slept since
    // Start() (the calling one sleeps as often on either side).
    int64_t OtherSleeps() const {
        int64_t sum = 0;
        for (int tid : ClientThreads()) {
            const auto it = sleepsAtStart_.find(tid);
            sum += ThreadSleeps(tid) - (it == sleepsAtStart_.end() ? 0 : it->second);
        }
        return sum;
    }
    int64_t OwnSleeps() const { return ThreadSleeps(static_cast<int>(gettid())) - ownSleepsAtStart_; }
    // The client's CPU since Start(), in ns; threads is set to how many of
    // its threads ran meanwhile (the calling one included).
    int64_t Stop(int& threads) {
        const int64_t own = OwnCpuNs() - ownAtStart_;  // first, as above
        int64_t sum = own;
        threads = own > 0 ? 1 : 0;
        for (int tid : ClientThreads()) {
            const auto it = atStart_.find(tid);
            const int64_t used = ThreadCpuNs(tid) - (it == atStart_.end() ? 0 : it->second);
            sum += used;
            threads += used > 0 ? 1 : 0;
        }
        return sum;
    }

private:
    // The client's threads but the calling one.
    std::set<int> ClientThreads() const {
        std::set<int> out = ThreadIds();
        for (int tid : modem_)
            out.erase(tid);
        out.erase(static_cast<int>(gettid()));
        return out;
    }
    std::set<int> modem_;
    std::map<int, int64_t> atStart_;
    std::map<int, int64_t> sleepsAtStart_;
    int64_t ownAtStart_ = 0;
    int64_t ownSleepsAtStart_ = 0;
};

// The engine against the minimal raw client over the same pty, interleaved:
// each iteration opens the session, times `batch` commands through it,
// closes it, then times the same commands on the raw port. Opening and
// closing are not timed. Reports the time per command of each side, their
// ratio (engine / raw), the voluntary context switches per command of each
// side (engine_cs, raw_cs), and the CPU per command of every thread of the
// client's side (the modem's threads left out) of each side, with their
// ratio (engine_cpu_us, raw_cpu_us, cpu_ratio; the least batch of each
// side, engine_cpu_min_us, raw_cpu_min_us, cpu_min_ratio) and how many of the
// engine side's threads ran in a batch (engine_threads).
inline void TimeInterleaved(benchmark::State& state, const std::string& port, const std::string& cmd,
                            const char* prefix, size_t entries, int batch) {
    using Clock = std::chrono::steady_clock;
    // Each iteration is one engine batch and one raw batch back to back; the
    // ratio quoted is the median of the pairs' ratios, so a burst of load on
    // the shared machine moves one pair, not the figure.
    std::vector<double> engineBatchNs, rawBatchNs, engineCpuNs, rawCpuNs, engineThreads;
    int64_t engineSwitches = 0, rawSwitches = 0;
    int64_t commands = 0;
    std::string got;
    ATResult r;
    ClientCpu cpu;
    for (auto _ : state) {
        {
            BenchConnection conn;
            if (!OpenSession(conn, port, state))
                return;
            cpu.Start();
            const int64_t s0 = VoluntarySwitches();
            const auto t0 = Clock::now();
            for (int i = 0; i < batch; ++i) {
                const int code = prefix ? conn.ReadEntries(cmd.c_str(), r) : conn.Query();
                if (code != 0 || (prefix && r.lines.size() != entries)) {
                    state.SkipWithError("engine command failed");
                    return;
                }
            }
            engineBatchNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            engineSwitches += VoluntarySwitches() - s0;
            int threads = 0;
            engineCpuNs.push_back(static_cast<double>(cpu.Stop(threads)));
            engineThreads.push_back(threads);
            conn.Conn_DeInit();
        }
        const int fd = OpenRawPort(port);
        if (fd < 0) {
            state.SkipWithError("port did not open");
            return;
        }
        cpu.Start();
        const int64_t s1 = VoluntarySwitches();
        const auto t1 = Clock::now();
        if (!RawBatch(fd, cmd, batch, std::chrono::milliseconds(0), got)) {
            state.SkipWithError("raw exchange failed");
            ::close(fd);
            return;
        }
        rawBatchNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t1).count());
        rawSwitches += VoluntarySwitches() - s1;
        int rawThreads = 0;
        rawCpuNs.push_back(static_cast<double>(cpu.Stop(rawThreads)));
        ::close(fd);
        commands += batch;
    }
    if (engineBatchNs.empty())
        return;
    std::vector<double> ratios, cpuRatios;
    for (size_t i = 0; i < engineBatchNs.size(); ++i) {
        ratios.push_back(engineBatchNs[i] / rawBatchNs[i]);
        cpuRatios.push_back(engineCpuNs[i] / rawCpuNs[i]);
    }
    state.counters["engine_us"] = Median(engineBatchNs) / 1000.0 / batch;
    state.counters["raw_us"] = Median(rawBatchNs) / 1000.0 / batch;
    state.counters["ratio"] = Median(ratios);
    state.counters["engine_cs"] = static_cast<double>(engineSwitches) / static_cast<double>(commands);
    state.counters["raw_cs"] = static_cast<double>(rawSwitches) / static_cast<double>(commands);
    state.counters["engine_cpu_us"] = Median(engineCpuNs) / 1000.0 / batch;
    state.counters["raw_cpu_us"] = Median(rawCpuNs) / 1000.0 / batch;
    state.counters["cpu_ratio"] = Median(cpuRatios);
    // Load on a shared machine only ever adds CPU time (a busy core's sibling,
    // a descheduled virtual CPU): the least of each side is the steadier figure.
    state.counters["engine_cpu_min_us"] = *std::min_element(engineCpuNs.begin(), engineCpuNs.end()) / 1000.0 / batch;
    state.counters["raw_cpu_min_us"] = *std::min_element(rawCpuNs.begin(), rawCpuNs.end()) / 1000.0 / batch;
    state.counters["cpu_min_ratio"] =
        *std::min_element(engineCpuNs.begin(), engineCpuNs.end()) / *std::min_element(rawCpuNs.begin(), rawCpuNs.end());
    state.counters["engine_threads"] = Median(engineThreads);
}

// Commands spaced as the program's keep-alive spaces them: each command's
// time-out passes before the next command (the time-out timeoutMs, a pause
// of gapMs after each command), the engine's batch and the raw client's in
// turn on the same pty. Reports the CPU per command of every thread of the
// client's side (engine_cpu_us, raw_cpu_us and their ratio, median of the
// pairs; the least batch of each side too) and how often per command the
// engine's threads other than the caller slept (engine_other_sleeps): the
// hand-offs of a command to another thread.
inline void TimeSpaced(benchmark::State& state, const std::string& port, int timeoutMs, int gapMs, int batch) {
    std::vector<double> engineCpuNs, rawCpuNs, engineOther, engineOwn, rawOwn;
    std::string got;
    ClientCpu cpu;
    const auto pause = std::chrono::milliseconds(gapMs);
    for (auto _ : state) {
        {
            BenchConnection conn;
            if (!OpenSession(conn, port, state))
                return;
            // A long-lived session's command, as the keep-alive's are: the
            // first one, which meets everything for the first time, is not
            // counted (on either side).
            if (conn.Ping(timeoutMs) != 0) {
                state.SkipWithError("engine command failed");
                return;
            }
            std::this_thread::sleep_for(pause);
            cpu.Start();
            for (int i = 0; i < batch; ++i) {
                if (conn.Ping(timeoutMs) != 0) {
                    state.SkipWithError("engine command failed");
                    return;
                }
                std::this_thread::sleep_for(pause);
            }
            int threads = 0;
            engineCpuNs.push_back(static_cast<double>(cpu.Stop(threads)));
            engineOther.push_back(static_cast<double>(cpu.OtherSleeps()) / batch);
            engineOwn.push_back(static_cast<double>(cpu.OwnSleeps()) / batch);
            conn.Conn_DeInit();
        }
        const int fd = OpenRawPort(port);
        if (fd < 0) {
            state.SkipWithError("port did not open");
            return;
        }
        if (!RawBatch(fd, "AT\r", 1, pause, got)) {
            state.SkipWithError("raw exchange failed");
            ::close(fd);
            return;
        }
        cpu.Start();
        if (!RawBatch(fd, "AT\r", batch, pause, got)) {
            state.SkipWithError("raw exchange failed");
            ::close(fd);
            return;
        }
        int rawThreads = 0;
        rawCpuNs.push_back(static_cast<double>(cpu.Stop(rawThreads)));
        rawOwn.push_back(static_cast<double>(cpu.OwnSleeps()) / batch);
        ::close(fd);
    }
    if (engineCpuNs.empty())
        return;
    std::vector<double> ratios;
    for (size_t i = 0; i < engineCpuNs.size(); ++i)
        ratios.push_back(engineCpuNs[i] / rawCpuNs[i]);
    state.counters["engine_cpu_us"] = Median(engineCpuNs) / 1000.0 / batch;
    state.counters["raw_cpu_us"] = Median(rawCpuNs) / 1000.0 / batch;
    state.counters["cpu_ratio"] = Median(ratios);
    state.counters["engine_cpu_min_us"] = *std::min_element(engineCpuNs.begin(), engineCpuNs.end()) / 1000.0 / batch;
    state.counters["raw_cpu_min_us"] = *std::min_element(rawCpuNs.begin(), rawCpuNs.end()) / 1000.0 / batch;
    state.counters["engine_other_sleeps"] = Median(engineOther);
    state.counters["engine_own_sleeps"] = Median(engineOwn);
    state.counters["raw_own_sleeps"] = Median(rawOwn);
}

}  // namespace atbench
