/*
 * Subscribes to udev events for a fixed set of subsystems and counts them as they are drained. The
 * constructor makes the context, the monitor and its filters in that order, and a failure at any
 * step ends with both handles null. IsOpen, Fd and Drain all rest on the monitor pointer, so no
 * separate error flag is kept.
 */
#include "managers/dev_change_monitor.h"

#include "modem/link/debug_out.h"

#include <libudev.h>
#include <poll.h>

namespace {

// The subsystems whose devices discovery reads.
constexpr const char* kSubsystems[] = {"usb", "tty", "net", "scsi_generic"};

}  // namespace

struct DevChangeMonitor::Handles {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    ~Handles() {
        // The monitor was made from the context, so it is released first.
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

DevChangeMonitor::DevChangeMonitor() : handles_(std::make_unique<Handles>()) {
    handles_->context = udev_new();
    if (handles_->context)
        // Events after udev has applied its rules, so device nodes exist.
        handles_->monitor = udev_monitor_new_from_netlink(handles_->context, "udev");
    bool ready = handles_->monitor != nullptr;
    // After a first failure the && skips the remaining calls, so a null monitor never reaches
    // libudev.
    for (const char* subsystem : kSubsystems)
        ready = ready && udev_monitor_filter_add_match_subsystem_devtype(handles_->monitor, subsystem, nullptr) >= 0;
    ready = ready && udev_monitor_enable_receiving(handles_->monitor) >= 0;
    if (!ready) {
        DebugOutW("\n[DevMgr] error: no device-change notifications\n");
        // Replacing the handles releases a half-prepared monitor, so IsOpen answers false instead
        // of Fd offering a descriptor that reports nothing.
        handles_ = std::make_unique<Handles>();
    }
}

DevChangeMonitor::~DevChangeMonitor() = default;

bool DevChangeMonitor::IsOpen() const {
    return handles_->monitor != nullptr;
}

int DevChangeMonitor::Fd() const {
    return IsOpen() ? udev_monitor_get_fd(handles_->monitor) : -1;
}

int DevChangeMonitor::Drain() {
    if (!IsOpen())
        return 0;
    int count = 0;
    pollfd p{Fd(), POLLIN, 0};
    // receive_device blocks on a blocking socket; poll first so Drain never waits.
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        udev_device* device = udev_monitor_receive_device(handles_->monitor);
        if (!device)
            break;
        udev_device_unref(device);
        ++count;
    }
    return count;
}
