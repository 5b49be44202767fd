// The whole program offscreen against the modem simulator, in a program
// directory of its own: the document, the frame, the view and whatever
// pages the test registered before StartProgram. The program-level ui tests
// of the application and of the page modules share it.
#pragma once

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "app/main_frame.h"
#include "app/manager_services.h"
#include "app/sleep_monitor.h"
#include "app/tarnwell_app.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/agent_types.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "platform/msg_loop_qt.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

class ProgramOnSimulator {
public:
    explicit ProgramOnSimulator(std::string deviceMutexName) : devMgr(transport, std::move(deviceMutexName)) {}
    ~ProgramOnSimulator() { Stop(); }

    // A fresh program directory from the shipped defaults (whose config.ini
    // names the simulator's device), then the simulator, with device
    // discovery pointed at it.
    ::testing::AssertionResult StartSimulator(modemsim::Options options = {}) {
        setenv("TWL_AUDIO", "null", 1);
        // The simulator's SIM is ready at once: no pause before the first PIN
        // query at each start of a session, unless the test chose one.
        if (!getenv(modemsim::kPinPauseVariable)) {
            setenv(modemsim::kPinPauseVariable, "0", 1);
            pinPauseSet_ = true;
        }
        home.Enter();
        entered_ = true;
        twl::ResetProgramDirForTests();
        PrepareProgramDir();
        sim = std::make_unique<modemsim::Simulator>(std::move(options));
        std::string error;
        if (!sim->start(&error))
            return ::testing::AssertionFailure() << "simulator: " << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        setenv("TWL_SYSFS_ROOT", sim->sysfsRoot().c_str(), 1);
        return ::testing::AssertionSuccess();
    }

    // The document and the frame, shown. Device changes are the test's to
    // report; a fake sleep monitor stands in unless the options bring one.
    // connections, when given, makes the document's connection managers once
    // the loop exists (else there are none).
    void StartProgram(FrameOptions options = {}, std::function<std::unique_ptr<ConnService>()> connections = {}) {
        loop = std::make_unique<twl::QtLoop>();
        doc = std::make_unique<twl::CTwlDoc>(*loop, TheConnection(), devMgr, nullptr,
                                             connections ? connections() : nullptr);
        if (!options.sleep)
            options.sleep = std::make_unique<FakeSleepMonitor>();
        options.watchDevices = false;
        frame = std::make_unique<CMainFrame>(*doc, *loop, std::move(options));
        doc->OnNewDocument(frame.get());
        frame->OnInitialUpdate();
        frame->show();
    }

    // The program has heard that the modem is on a network (home or
    // roaming): from then on the network's messages and calls can come, a
    // send can leave, and each report carries the network it came on.
    bool OnTheNetwork() const { return doc && doc->GetAgent().State() > SYS_NETREADY; }

    // The program goes before the simulator, so no late report finds it.
    void Stop() {
        frame.reset();
        doc.reset();
        loop.reset();
        if (sim) {
            sim->stop();
            sim.reset();
        }
        unsetenv("TWL_DEV_ROOT");
        unsetenv("TWL_SYSFS_ROOT");
        if (pinPauseSet_) {
            unsetenv(modemsim::kPinPauseVariable);
            pinPauseSet_ = false;
        }
        if (entered_) {
            home.Leave();
            entered_ = false;
            twl::ResetProgramDirForTests();
        }
    }

    ProgramHome home;
    std::unique_ptr<modemsim::Simulator> sim;
    SgIoTransport transport;
    DevMgr devMgr;
    std::unique_ptr<twl::QtLoop> loop;
    std::unique_ptr<twl::CTwlDoc> doc;
    std::unique_ptr<CMainFrame> frame;

private:
    bool entered_ = false;
    bool pinPauseSet_ = false;
};
