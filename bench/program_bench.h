// The dashboard offscreen against the modem simulator, for the benchmarks
// that start the whole program: a program directory of its own, the
// simulator with device discovery pointed at it, and the document and frame
// built and shown as the program builds them.
#pragma once

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "app/main_frame.h"
#include "app/tarnwell_app.h"

#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/session/brenvik.h"
#include "platform/allocator.h"
#include "platform/msg_loop_qt.h"
#include "platform/paths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace bench_program {

// Runs the Qt event loop until pred holds or ms passed; true when it holds.
inline bool Pump(const std::function<bool()>& pred, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class Program {
public:
    // The program directory from the shipped defaults and the simulator.
    // False (the benchmark told why) when the simulator does not start.
    bool StartSimulator(benchmark::State& state) {
        if (StartSimulator())
            return true;
        state.SkipWithError("simulator did not start");
        return false;
    }
    bool StartSimulator() {
        twl::KeepAllocatorThresholdsFixed();  // as the program's main does
        qputenv("TWL_HOME", home_.path().toUtf8());
        twl::ResetProgramDirForTests();
        PrepareProgramDir();
        if (!sim.start())
            return false;
        setenv("TWL_DEV_ROOT", sim.devRoot().c_str(), 1);
        setenv("TWL_SYSFS_ROOT", sim.sysfsRoot().c_str(), 1);
        return true;
    }
    // The program directory (TWL_HOME).
    QString Home() const { return home_.path(); }
    ~Program() {
        Close();
        unsetenv("TWL_DEV_ROOT");
        unsetenv("TWL_SYSFS_ROOT");
        qunsetenv("TWL_HOME");
        twl::ResetProgramDirForTests();
    }

    // The document and the frame, shown; conn is given the document's agent
    // when it asks for it.
    using ConnFactory = std::function<std::unique_ptr<ConnService>(twl::MessageLoop&, std::function<CBrenvik*()>)>;
    void Open(const ConnFactory& makeConn = {}) {
        loop = std::make_unique<twl::QtLoop>();
        std::unique_ptr<ConnService> conn;
        if (makeConn)
            conn = makeConn(*loop, [this] { return doc ? &doc->GetAgent() : nullptr; });
        doc = std::make_unique<twl::CTwlDoc>(*loop, TheConnection(), devMgr_, nullptr, std::move(conn));
        FrameOptions options;
        options.sleep = std::make_unique<FakeSleepMonitor>();
        options.watchDevices = false;
        frame = std::make_unique<CMainFrame>(*doc, *loop, std::move(options));
        doc->OnNewDocument(frame.get());
        frame->OnInitialUpdate();
        frame->show();
    }
    bool ModemReady(int ms) {
        return Pump([&] { return doc->GetAgent().State() > SYS_NETREADY && frame->Core().ModemReady(); }, ms);
    }
    // The exit procedure powers the modem off.
    void Close() {
        if (frame)
            frame->close();
        frame.reset();
        doc.reset();
        loop.reset();
    }

    modemsim::Simulator sim;
    std::unique_ptr<twl::QtLoop> loop;
    std::unique_ptr<twl::CTwlDoc> doc;
    std::unique_ptr<CMainFrame> frame;

private:
    QTemporaryDir home_;
    SgIoTransport transport_;
    DevMgr devMgr_{transport_, "TWL_BENCH_DEVICE"};
};

// The main of a program benchmark: offscreen, without sound.
inline int Main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TWL_AUDIO", "null", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_program
