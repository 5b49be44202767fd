#pragma once
// What the AT engine benchmarks share: the loops that time one command at a
// time through the whole stack (Connection, engine, serial port, pty), and the
// same exchange done by hand on the raw port as the baseline, so the
// difference per command is the engine's added latency. Each benchmark brings
// its own modem on a pty and passes the port's path.

#include "modem/link/connection.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace atbench {

// A session that runs a parsed phonebook read through the engine, as the
// command families do.
class BenchConnection : public Connection {
public:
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

// The engine against the minimal raw client over the same pty, interleaved:
// each iteration opens the session, times `batch` commands through it,
// closes it, then times the same commands on the raw port. Opening and
// closing are not timed. Reports the time per command of each side, their
// ratio (engine / raw) and the voluntary context switches per command of
// each side (engine_cs, raw_cs).
inline void TimeInterleaved(benchmark::State& state, const std::string& port, const std::string& cmd,
                            const char* prefix, size_t entries, int batch) {
    using Clock = std::chrono::steady_clock;
    double engineNs = 0, rawNs = 0;
    int64_t engineSwitches = 0, rawSwitches = 0;
    int64_t commands = 0;
    std::string got;
    ATResult r;
    for (auto _ : state) {
        {
            BenchConnection conn;
            if (!OpenSession(conn, port, state))
                return;
            const int64_t s0 = VoluntarySwitches();
            const auto t0 = Clock::now();
            for (int i = 0; i < batch; ++i) {
                const int code = prefix ? conn.ReadEntries(cmd.c_str(), r) : conn.Query();
                if (code != 0 || (prefix && r.lines.size() != entries)) {
                    state.SkipWithError("engine command failed");
                    return;
                }
            }
            engineNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            engineSwitches += VoluntarySwitches() - s0;
            conn.Conn_DeInit();
        }
        const int fd = OpenRawPort(port);
        if (fd < 0) {
            state.SkipWithError("port did not open");
            return;
        }
        const int64_t s1 = VoluntarySwitches();
        const auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i) {
            if (!RawExchange(fd, cmd, got)) {
                state.SkipWithError("raw exchange failed");
                ::close(fd);
                return;
            }
        }
        rawNs += std::chrono::duration<double, std::nano>(Clock::now() - t1).count();
        rawSwitches += VoluntarySwitches() - s1;
        ::close(fd);
        commands += batch;
    }
    state.counters["engine_us"] = engineNs / 1000.0 / static_cast<double>(commands);
    state.counters["raw_us"] = rawNs / 1000.0 / static_cast<double>(commands);
    state.counters["ratio"] = engineNs / rawNs;
    state.counters["engine_cs"] = static_cast<double>(engineSwitches) / static_cast<double>(commands);
    state.counters["raw_cs"] = static_cast<double>(rawSwitches) / static_cast<double>(commands);
}

}  // namespace atbench
