// The application object's set-up for tests: over the test's device
// manager, without sound, connections, logind or udev.
#pragma once

#include "app/manager_services.h"
#include "app/sleep_monitor.h"
#include "app/tarnwell_app.h"
#include "managers/dev_mgr.h"

#include <memory>

inline AppSetup TestAppSetup(DevMgr& devMgr) {
    AppSetup setup;
    setup.devMgr = &devMgr;
    setup.voice = std::make_unique<AbsentVoice>();
    setup.conn = std::make_unique<AbsentConnections>();
    setup.frame.sleep = std::make_unique<FakeSleepMonitor>();
    setup.frame.watchDevices = false;
    return setup;
}
