// Start-up of the dashboard against the modem simulator, offscreen: from
// building the document and frame to the window shown, and on to the
// modem registered on the network with its state on the status bar.

#include "bench/program_bench.h"

#include <QWindow>

#include <chrono>

namespace {

using bench_program::Program;
using bench_program::Pump;

// One start-up per iteration; waitReady also waits for the network.
void RunStartup(benchmark::State& state, bool waitReady) {
    Program program;
    if (!program.StartSimulator(state)) {
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        program.Open();
        CMainFrame& frame = *program.frame;
        bool ok = Pump([&] { return frame.isVisible() && frame.windowHandle() && frame.windowHandle()->isExposed(); },
                       10000);
        if (ok && waitReady) {
            ok = program.ModemReady(30000);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!ok) {
            state.SkipWithError("the start-up did not get there");
        }
        program.Close();
        if (!ok) {
            break;
        }
    }
}

void BM_StartupToWindowShown(benchmark::State& state) {
    RunStartup(state, false);
}
BENCHMARK(BM_StartupToWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartupToNetworkReady(benchmark::State& state) {
    RunStartup(state, true);
}
BENCHMARK(BM_StartupToNetworkReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return bench_program::Main(argc, argv);
}
