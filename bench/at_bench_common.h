#pragma once
// What the AT engine benchmarks share: the loops that time one command at a
// time through the whole stack (Connection, engine, serial port, pty), and the
// same exchange done by hand on the raw port as the baseline, so the
// difference per command is the engine's added latency. Each benchmark brings
// its own modem on a pty and passes the port's path.

#include "modem/link/connection.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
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

// The same exchange on the raw port: write the command (ending in CR), then
// read until the final "OK" line. No engine, no read thread.
inline void TimeRawExchange(benchmark::State& state, const std::string& port, const std::string& cmd) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        state.SkipWithError("port did not open");
        return;
    }
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    std::string got;
    char buffer[512];
    for (auto _ : state) {
        (void)!::write(fd, cmd.data(), cmd.size());
        got.clear();
        while (got.find("\r\nOK\r\n") == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                state.SkipWithError("read failed");
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace atbench
