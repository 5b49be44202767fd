// AT commands per second through the whole stack (Connection, engine, serial
// port, pty) against the modem simulator, one command at a time: the bare
// "AT" and a parsed AT+CPBR over a filled phonebook. The same exchanges done
// by hand on the raw pty are the baseline; the difference per command is the
// engine's added latency.

#include "modem/link/connection.h"
#include "tools/modemsim/simulator.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

constexpr int kEntries = 20;
const char kCpbr[] = "AT+CPBR=1,20\r";

bool StartSim(modemsim::Simulator& sim, benchmark::State& state) {
    if (!sim.start()) {
        state.SkipWithError("simulator did not start");
        return false;
    }
    sim.withState([](modemsim::ModemState& st) {
        auto& pb = st.phonebooks["SM"];
        for (int i = 1; i <= kEntries; ++i)
            pb.entries[i] = modemsim::PbEntry{"+86138000000" + std::to_string(10 + i), 145, u"Contact name", {}};
        return 0;
    });
    return true;
}

class BenchConnection : public Connection {
public:
    int ReadEntries(ATResult& r) {
        EngineHold me = Engine();
        r.Clear();
        return AtExecute(me.get(), &r, LineProc{AtLineProc, ParseCpbrReply}, kCpbr, "+CPBR", 3000);
    }
};

void NoReports(ATResult*) {}

void BM_SimEngineAt(benchmark::State& state) {
    modemsim::Simulator sim;
    BenchConnection conn;
    if (!StartSim(sim, state))
        return;
    if (!conn.Conn_Init(sim.controlPortPath().c_str(), NoReports, 0)) {
        state.SkipWithError("session did not open");
        return;
    }
    for (auto _ : state) {
        if (conn.Query() != 0)
            state.SkipWithError("AT failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimEngineAt)->UseRealTime();

void BM_SimEngineCpbr(benchmark::State& state) {
    modemsim::Simulator sim;
    BenchConnection conn;
    if (!StartSim(sim, state))
        return;
    if (!conn.Conn_Init(sim.controlPortPath().c_str(), NoReports, 0)) {
        state.SkipWithError("session did not open");
        return;
    }
    ATResult r;
    for (auto _ : state) {
        if (conn.ReadEntries(r) != 0 || r.lines.size() != kEntries)
            state.SkipWithError("AT+CPBR failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimEngineCpbr)->UseRealTime();

// The same exchanges on the raw port: write, then read until the final "OK"
// line. No engine, no read thread.
void RawExchange(benchmark::State& state, const std::string& cmd) {
    modemsim::Simulator sim;
    if (!StartSim(sim, state))
        return;
    const int fd = ::open(sim.controlPortPath().c_str(), O_RDWR | O_NOCTTY);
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

void BM_SimRawAt(benchmark::State& state) { RawExchange(state, "AT\r"); }
BENCHMARK(BM_SimRawAt)->UseRealTime();

void BM_SimRawCpbr(benchmark::State& state) { RawExchange(state, kCpbr); }
BENCHMARK(BM_SimRawCpbr)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
