/*
 * Finds the device and COM port of one role among the devices of a class. The scanner lists its
 * device set on first use, keeps the list for further searches in the same scope, and remembers
 * the device it accepted. The two free functions ask the system afresh on each call.
 */
#include "managers/dev_scanner.h"

#include "modem/link/debug_out.h"

#include <algorithm>

namespace {

std::optional<twl::DeviceSet> roleDeviceSet(int role) {
    return twl::DeviceSetForClassName(DescribeRole(role).setupClass);
}

// The port number of a device, with the trace of a device that has none.
int tracedPortNumber(const twl::DeviceInfo& device) {
    int com = DevicePortNumber(device);
    if (com < 0)
        DebugOutW("\n[DevMgr] error: failed to query reg <%s>, error code = <%d>\n", "PortName", 2);
    return com;
}

}  // namespace

DevRoleScanner::DevRoleScanner(int role, HardwareConfig config, std::optional<twl::DeviceSet> deviceSet)
    : role_(role), config_(std::move(config)), deviceSet_(deviceSet ? deviceSet : roleDeviceSet(role)) {}

bool DevRoleScanner::OpenList(bool presentOnly) {
    devices_.clear();
    current_.reset();
    hasList_ = false;
    presentOnly_ = presentOnly;
    // The old list and the accepted device are already cleared here, so a failure leaves nothing
    // stale behind.
    if (!deviceSet_)
        return false;
    devices_ = twl::EnumerateDevices(*deviceSet_);
    hasList_ = true;
    return true;
}

int DevRoleScanner::FindPort(bool presentOnly) {
    if (!hasList_ || presentOnly_ != presentOnly)
        OpenList(presentOnly);
    if (!DescribeRole(role_).isPort)
        return -1;
    for (const auto& device : devices_) {
        // The first match decides: if it has no port name the answer is -1, and later devices are
        // not tried.
        if (DeviceMatchesRole(device, role_, config_, presentOnly)) {
            current_ = device;
            return tracedPortNumber(device);
        }
    }
    return -1;
}

bool IsPortVisible(int comNumber) {
    return comNumber >= 1 && twl::IsSerialPortListed(comNumber);
}

bool IsPortPresent(int role, int comNumber) {
    // This test comes first, so a port whose node is gone costs no enumeration.
    if (!IsPortVisible(comNumber))
        return false;
    auto set = roleDeviceSet(role);
    if (!set)
        return false;
    auto devices = twl::EnumerateDevices(*set);
    return std::any_of(devices.begin(), devices.end(),
                       [&](const twl::DeviceInfo& d) { return DevicePortNumber(d) == comNumber; });
}
