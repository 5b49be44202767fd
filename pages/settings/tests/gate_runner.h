#pragma once
// A process runner for the static address setter's tests: reading an
// interface answers at once (address 10.0.0.9, no DNS servers); every
// other command is recorded and waits until the test opens the gate or the
// run is stopped.

#include "pages/settings/static_ip_setter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace twl::conn::testing {

class GateRunner : public ProcessRunner {
public:
    ProcessResult Run(const QStringList& argv, const std::atomic<bool>& stop) override {
        if (argv.value(0) == missing)
            return {false, false, -1, {}};
        if (argv.value(1) == "-j")
            return {true, false, 0, R"([{"addr_info":[{"family":"inet","local":"10.0.0.9"}]}])"};
        if (argv.value(0) == "resolvectl" && argv.size() == 3)
            return {true, false, 0, "Link 2 (wwan0):\n"};
        std::unique_lock lock(m);
        ran << argv.join(' ');
        while (!open && !stop)
            cv.wait_for(lock, std::chrono::milliseconds(10));
        return {true, !open, open ? exitCode : -1, {}};
    }
    void Open() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int exitCode = 0;  // of the released commands
    QString missing;   // a program that is not installed
    QStringList ran;
};

}  // namespace twl::conn::testing
