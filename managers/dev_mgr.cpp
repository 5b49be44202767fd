/*
 * Keeps the last known COM numbers of the control and voice port and tells one registered callback
 * how they change. A rescan checks both cached numbers against the ports present, then either
 * switches the modem's CD-ROM or checks them again. The switch runs under a machine-wide named
 * mutex, which is kept after a failed attempt and given up once a port appears or the switch
 * succeeds. Registration must come first, since a rescan without a callback does nothing. The free
 * functions at the end pass their calls to one shared instance.
 */
#include "managers/dev_mgr.h"

#include "managers/cdrom_switch.h"
#include "managers/dev_scanner.h"
#include "managers/hw_config.h"
#include "modem/link/debug_out.h"
#include "platform/named_mutex.h"

namespace {

// The device-interface class of CD-ROM drives, in which the switch looks.
constexpr char kCdromInterfaceClass[] = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
// The enumerator of USB mass storage, of which the first four letters count.
constexpr char kMassStorageEnumerator[] = "USBS";

}  // namespace

DevMgr::DevMgr(ScsiTransport& transport, std::string deviceMutexName)
    : transport_(transport), mutexName_(std::move(deviceMutexName)) {}

DevMgr::~DevMgr() = default;

bool DevMgr::HoldsDeviceMutex() const {
    return deviceMutex_ != nullptr;
}

void DevMgr::SetDevChangeCallBack(DevChangeCallBack callback, void* context) {
    callback_ = callback;
    context_ = context;
    if (!deviceMutex_)
        TakeDeviceMutex();
    Rescan(true);
}

void DevMgr::Rescan(bool reset) {
    if (!callback_)
        return;
    ReportPort(DEV_ROLE_CONTROL, controlPort_);
    ReportPort(DEV_ROLE_VOICE, voicePort_);
    // Forgetting the numbers makes a port that is still there count as new, so the second pass
    // reports its number again. It also lifts the refusal in SwitchCdrom, which does nothing while
    // a control port is known.
    if (reset) {
        DebugOutW("\n[DevMgr] info: To reset com port.\n");
        controlPort_ = -1;
        voicePort_ = -1;
    }
    if (IsCdromPresent() && SwitchCdrom())
        return;
    ReportPort(DEV_ROLE_CONTROL, controlPort_);
    ReportPort(DEV_ROLE_VOICE, voicePort_);
}

void DevMgr::ReportPort(int role, int& cache) {
    // A removal ends the call, so a replacement is found by the next one: with 5 cached and COM5
    // gone the callback gets -1, and if the next call finds COM7 it gets 7.
    if (cache >= 1 && !IsPortPresent(role, cache)) {
        DebugOutW("\n[DevMgr] info: device[com%d] removed.\n", cache);
        cache = -1;
        callback_(role, -1, context_);
        return;
    }
    if (cache <= 0) {
        cache = FindVisiblePort(role);
        if (cache >= 1) {
            // A visible port means the modem needs no switch, so other processes may have the
            // mutex.
            if (deviceMutex_)
                ReleaseDeviceMutex();
            DebugOutW("\n[DevMgr] info: device[com%d] inserted.\n", cache);
            callback_(role, cache, context_);
            return;
        }
    }
    callback_(role, 0, context_);
}

int DevMgr::FindVisiblePort(int role) {
    DevRoleScanner scanner(role, ReadHardwareConfig());
    int com = scanner.FindPort(true);
    const char* name = DescribeRole(role).traceName;
    if (com >= 1 && IsPortVisible(com)) {
        DebugOutW("\n[DevMgr] info: %s<com%d> is visible\n", name, com);
        return com;
    }
    DebugOutW("\n[DevMgr] info: %s port is invisible\n", name);
    return -1;
}

bool DevMgr::IsCdromPresent() const {
    HardwareConfig config = ReadHardwareConfig();
    auto set = twl::DeviceSetForClassGuid(config.massStorageGuid.toStdString());
    if (!set)
        return false;
    DevRoleScanner scanner(DEV_ROLE_CDROM, config, set);
    scanner.OpenList(true);
    // The interface argument has no effect here, as the CD-ROM role is matched by its ID prefix
    // alone.
    for (const auto& device : scanner.Devices())
        if (DeviceMatchesRole(device, DEV_ROLE_CDROM, config, false))
            return true;
    return false;
}

bool DevMgr::TakeDeviceMutex() {
    // The mutex stays local until it is locked, so a non-null deviceMutex_ means that this process
    // holds it.
    auto mutex = std::make_unique<twl::NamedMutex>(mutexName_);
    if (!mutex->TryLock())
        return false;  // another process holds it and is the one to switch
    deviceMutex_ = std::move(mutex);
    return true;
}

void DevMgr::ReleaseDeviceMutex() {
    deviceMutex_.reset();
    DebugOutW("\n[DevMgr] info: Release CD-ROM mutex.\n");
}

bool DevMgr::SwitchCdrom() {
    if (controlPort_ >= 1)
        return false;
    if (!deviceMutex_ && !TakeDeviceMutex())
        return false;
    if (!SwitchFirstModemCdrom())
        return false;  // keeps the mutex: the next rescan tries again
    ReleaseDeviceMutex();
    return true;
}

bool DevMgr::SwitchFirstModemCdrom() {
    HardwareConfig config = ReadHardwareConfig();
    DevRoleScanner scanner(DEV_ROLE_CDROM, config, twl::DeviceSetForClassGuid(kCdromInterfaceClass));
    scanner.OpenList(true);
    for (const auto& drive : scanner.Devices()) {
        DebugOutW("\n[DevMgr] info: FriendlyName: %s\n", drive.friendlyName.c_str());
        // The enumerator is compared by prefix without regard to case, the friendly name exactly.
        // The first drive that passes both decides the result, even when it cannot be opened.
        if (!StartsWithNoCase(drive.enumerator, QString::fromLatin1(kMassStorageEnumerator)) ||
            QString::fromStdString(drive.friendlyName) != config.cdromFriendlyName)
            continue;
        int error = 0;
        auto device = transport_.Open(drive.devicePath, error);
        if (!device) {
            DebugOutW("\n[DevMgr] CreateFile for CD-ROM failed\n");
            return false;
        }
        return SendModeSwitch(*device, ReadCmuxSupported());
    }
    return false;
}

DevMgr& TheDevMgr() {
    // Local statics are destroyed in reverse order, so the transport, made first, outlives the
    // manager that refers to it.
    static SgIoTransport transport;
    static DevMgr instance(transport);
    return instance;
}

void SetDevChangeCallBack(DevChangeCallBack callback, void* context) {
    TheDevMgr().SetDevChangeCallBack(callback, context);
}

void DevMgr_Rescan(bool reset) {
    TheDevMgr().Rescan(reset);
}

bool DevMgr_SwitchCdrom() {
    return TheDevMgr().SwitchCdrom();
}
