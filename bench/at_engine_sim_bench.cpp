// AT commands per second through the whole stack (Connection, engine, serial
// port, pty) against the modem simulator, one command at a time: the bare
// "AT" and a parsed AT+CPBR over a filled phonebook. The same exchanges done
// by hand on the raw pty are the baseline; the difference per command is the
// engine's added latency. The interleaved pair times both on the same pty in
// alternating batches and reports their ratio, and the CPU per command of
// every thread of each side (the simulator's threads left out) with theirs.

#include "at_bench_common.h"

#include "tools/modemsim/simulator.h"

#include <benchmark/benchmark.h>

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

void BM_SimEngineAt(benchmark::State& state) {
    modemsim::Simulator sim;
    if (StartSim(sim, state))
        atbench::TimeAt(state, sim.controlPortPath());
}
BENCHMARK(BM_SimEngineAt)->UseRealTime();

void BM_SimEngineCpbr(benchmark::State& state) {
    modemsim::Simulator sim;
    if (StartSim(sim, state))
        atbench::TimeCpbr(state, sim.controlPortPath(), kCpbr, kEntries);
}
BENCHMARK(BM_SimEngineCpbr)->UseRealTime();

void BM_SimRawAt(benchmark::State& state) {
    modemsim::Simulator sim;
    if (StartSim(sim, state))
        atbench::TimeRawExchange(state, sim.controlPortPath(), "AT\r");
}
BENCHMARK(BM_SimRawAt)->UseRealTime();

void BM_SimRawCpbr(benchmark::State& state) {
    modemsim::Simulator sim;
    if (StartSim(sim, state))
        atbench::TimeRawExchange(state, sim.controlPortPath(), kCpbr);
}
BENCHMARK(BM_SimRawCpbr)->UseRealTime();

// The engine's time per command against the raw client's on the same pty,
// taken in alternating batches so that both see the same machine load.
constexpr int kBatch = 200;

void BM_SimInterleavedAt(benchmark::State& state) {
    modemsim::Simulator sim;
    if (StartSim(sim, state))
        atbench::TimeInterleaved(state, sim.controlPortPath(), "AT\r", nullptr, 0, kBatch);
}
BENCHMARK(BM_SimInterleavedAt)->UseRealTime()->Iterations(21);

void BM_SimInterleavedCpbr(benchmark::State& state) {
    modemsim::Simulator sim;
    if (StartSim(sim, state))
        atbench::TimeInterleaved(state, sim.controlPortPath(), kCpbr, "+CPBR", kEntries, kBatch);
}
BENCHMARK(BM_SimInterleavedCpbr)->UseRealTime()->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
