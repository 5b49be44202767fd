/*
 * Answers questions about the modem's devices by matching the system's device list against the
 * hardware settings. The two port questions go through a DevRoleScanner and then require the port
 * to be visible, while the adapter question walks the network adapters itself. No result is kept
 * here between calls, so answers can change as devices come and go.
 */
#include "managers/dev_discovery.h"

#include "managers/dev_scanner.h"
#include "managers/hw_config.h"
#include "modem/link/debug_out.h"

namespace {

constexpr char kMbimCompatibleId[] = "USB\\Class_02&SubClass_0e&Prot_00";

}  // namespace

int DevMgr_GetVisiblePort(int role) {
    DevRoleScanner scanner(role, ReadHardwareConfig());
    int com = scanner.FindPort(true);
    const char* name = DescribeRole(role).traceName;
    if (com >= 1 && IsPortVisible(com)) {
        DebugOutW("\n[DevMgr] info: %s port <com%d> is visible\n", name, com);
        return com;
    }
    DebugOutW("\n[DevMgr] info: %s port is invisible\n", name);
    return -1;
}

bool DevMgr_FindDialupModem(int& comNumber, QString& friendlyName) {
    friendlyName.clear();
    comNumber = -1;
    DevRoleScanner scanner(DEV_ROLE_DIALUP_MODEM, ReadHardwareConfig());
    scanner.OpenList(true);
    for (const auto& device : scanner.Devices()) {
        // Port 0 passes this test but not the one for 1 or more below, so such a device still ends
        // the search.
        if (!DeviceMatchesRole(device, DEV_ROLE_DIALUP_MODEM, scanner.Config(), true) ||
            device.friendlyName.empty() || DevicePortNumber(device) < 0)
            continue;
        comNumber = DevicePortNumber(device);
        if (comNumber >= 1 && IsPortVisible(comNumber)) {
            friendlyName = QString::fromStdString(device.friendlyName);
            DebugOutW("\n[DevMgr] info: Dial up port <com%d> is visible, modem name <%ls>\n", comNumber,
                      qUtf16Printable(friendlyName));
            return true;
        }
        DebugOutW("\n[DevMgr] info: Dial up port is invisible <com%d>\n", comNumber);
        // The first usable match decides, and later modems are not tried. With its port 4
        // invisible, the caller gets false, comNumber 4 and an empty friendlyName.
        return false;
    }
    return false;
}

int DevMgr_GetDeviceKind() {
    HardwareConfig config = ReadHardwareConfig();
    for (const auto& adapter : twl::EnumerateDevices(twl::DeviceSet::NetAdapters)) {
        if (!DeviceMatchesRole(adapter, DEV_ROLE_NET_ADAPTER, config, false))
            continue;
        // Read again, as the adapter's own record, the way its registry key
        // is opened on its own: it may have gone since the list was made.
        auto current = twl::ReadDevice(adapter.sysfsPath, twl::DeviceSet::NetAdapters);
        if (!current)
            return DEV_KIND_UNREADABLE;
        // Has to precede front(), which is undefined on an empty list.
        if (current->compatibleIds.empty())
            return DEV_KIND_NONE;
        // Only the first ID counts: an adapter listing the MBIM ID second, after a different one,
        // is DEV_KIND_OTHER.
        return StartsWithNoCase(current->compatibleIds.front(), QString::fromLatin1(kMbimCompatibleId))
                   ? DEV_KIND_MBIM
                   : DEV_KIND_OTHER;
    }
    return DEV_KIND_NONE;
}
