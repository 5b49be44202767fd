#pragma once
// The roles in which the modem's devices are looked for, the [hardware]
// settings that describe them, and the pure matching of device IDs against
// those settings. No I/O here.

#include "platform/sysfs_usb.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// The role numbers that every discovery question names.
enum DevRole : int {
    DEV_ROLE_CONTROL = 0,       // AT commands and reports
    DEV_ROLE_DIALUP_PORT = 1,   // dial-up data port
    DEV_ROLE_DIALUP_MODEM = 2,  // the dial-up modem device
    DEV_ROLE_CDROM = 3,         // the CD-ROM that carries the drivers
    DEV_ROLE_VOICE = 4,         // speech samples
    DEV_ROLE_NET_ADAPTER = 5,   // the modem's network adapter
};

// The config.ini [hardware] values that discovery uses, read for one question.
struct HardwareConfig {
    QString ctlPath;            // CTL_PATH: instance-ID pattern with one "%s"
    QString dataPath;           // DATA_PATH
    QString voicePath;          // VOICE_PATH
    QString netCardId;          // NetCardID
    QString deviceId1;          // DeviceID_1: what "%s" receives first
    QString deviceId2;          // DeviceID_2: the other product variant
    QString cdromFriendlyName;  // CDROM_FriendlyName: exact name of the modem's CD-ROM
    QString cdromVidPid;        // CDROM_VID_PID: instance-ID prefix of its mass-storage device
    QString massStorageGuid;    // MASS_STORAGY_GUID: class in which that device is looked for
};

// How a role is looked for.
struct RoleDescription {
    const char* configKey;    // the [hardware] key of its pattern
    const char* setupClass;   // the device class searched ("Ports", "MODEM")
    const char* traceName;    // its name in trace lines
    bool isPort;              // a serial port role (0, 1, 4): COM number and interface check
};

// The description of a role; an unknown role is described as the control port
// except for its trace name, which is empty.
const RoleDescription& DescribeRole(int role);

// The role's pattern from the settings (CTL_PATH for an unknown role).
QString RolePattern(const HardwareConfig& config, int role);

// The pattern with its first "%s" replaced by the device ID. Nothing else in
// the pattern is interpreted: it is installation text, not a format.
QString FormatDevicePattern(const QString& pattern, const QString& deviceId);

// True when the instance ID begins, without regard to case, with the pattern
// formatted with deviceId1, or else with deviceId2. An empty pattern matches
// nothing: a role without a setting has no device.
bool MatchesDevicePattern(std::string_view instanceId, const QString& pattern, const QString& deviceId1,
                          const QString& deviceId2);

// True when text begins with prefix without regard to case; false for an
// empty prefix.
bool StartsWithNoCase(std::string_view text, const QString& prefix);

// The USB interface number of the first hardware ID of the form
// "USB\VID_v&PID_p&REV_r&MI_m" (hex, any case); 0 when none has all four.
int InterfaceNumberFromHardwareIds(const std::vector<std::string>& hardwareIds);

// The interface number a port role asks for: the last two characters of its
// pattern, read as hex the way the pattern's own "MI_xx" part is written
// ("...&MI_02" asks for 2, "...&MI_0A" for 10). Leading hex digits count;
// none gives 0.
int RequiredInterfaceNumber(const QString& pattern);

// True when a device matches a role: the role's pattern for roles 0, 1, 2, 4
// and 5, with the interface check on request (port roles and role 2 only);
// the CD-ROM prefix for role 3.
bool DeviceMatchesRole(const twl::DeviceInfo& device, int role, const HardwareConfig& config, bool interfaceCheck);

// The COM number of a device's port name ("COM5" gives 5); -1 without one.
int DevicePortNumber(const twl::DeviceInfo& device);
