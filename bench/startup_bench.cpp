// Start-up of the dashboard against the modem simulator, offscreen: from
// building the document and frame to the window shown, and on to the
// modem registered on the network with its state on the status bar.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "app/main_frame.h"
#include "app/tarnwell_app.h"

#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/session/brenvik.h"
#include "platform/msg_loop_qt.h"
#include "platform/paths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdlib>

namespace {

bool Pump(const std::function<bool()>& pred, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One start-up per iteration; waitReady also waits for the network.
void RunStartup(benchmark::State& state, bool waitReady) {
    QTemporaryDir home;
    qputenv("TWL_HOME", home.path().toUtf8());
    twl::ResetProgramDirForTests();
    PrepareProgramDir();
    modemsim::Simulator sim;
    if (!sim.start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    setenv("TWL_DEV_ROOT", sim.devRoot().c_str(), 1);
    setenv("TWL_SYSFS_ROOT", sim.sysfsRoot().c_str(), 1);
    SgIoTransport transport;
    DevMgr devMgr(transport, "TWL_BENCH_DEVICE");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto loop = std::make_unique<twl::QtLoop>();
        auto doc = std::make_unique<twl::CTwlDoc>(*loop, TheConnection(), devMgr, nullptr, nullptr);
        FrameOptions options;
        options.sleep = std::make_unique<FakeSleepMonitor>();
        options.watchDevices = false;
        auto frame = std::make_unique<CMainFrame>(*doc, *loop, std::move(options));
        doc->OnNewDocument(frame.get());
        frame->OnInitialUpdate();
        frame->show();
        bool ok = Pump([&] { return frame->isVisible() && frame->windowHandle() && frame->windowHandle()->isExposed(); },
                       10000);
        if (ok && waitReady) {
            ok = Pump([&] { return doc->GetAgent().State() > SYS_NETREADY && frame->Core().ModemReady(); }, 30000);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!ok) {
            state.SkipWithError("the start-up did not get there");
        }
        frame->close();  // the exit procedure powers the modem off
        frame.reset();
        doc.reset();
        loop.reset();
        if (!ok) {
            break;
        }
    }
    unsetenv("TWL_DEV_ROOT");
    unsetenv("TWL_SYSFS_ROOT");
    qunsetenv("TWL_HOME");
    twl::ResetProgramDirForTests();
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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TWL_AUDIO", "null", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
