// The application object's set-up for tests: over the test's device
// manager, without sound, connections, logind or udev.
#pragma once

#include "app/manager_services.h"
#include "app/sleep_monitor.h"
#include "app/tarnwell_app.h"
#include "managers/dev_mgr.h"
#include "modem/data/ems_lib.h"

#include <memory>

// The EMS library is made uninitialised first, as in a fresh process: the
// start initialises it once and refuses one initialised before, which an
// application started earlier in the same test program leaves behind.
inline AppSetup TestAppSetup(DevMgr& devMgr) {
    EmsLibResetForTests();
    AppSetup setup;
    setup.devMgr = &devMgr;
    setup.voice = std::make_unique<AbsentVoice>();
    setup.conn = std::make_unique<AbsentConnections>();
    setup.frame.sleep = std::make_unique<FakeSleepMonitor>();
    setup.frame.watchDevices = false;
    return setup;
}
