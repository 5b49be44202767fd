#pragma once
// A read-only view of the USB functions in sysfs, shaped like the Windows
// device-information sets that the program's device discovery expects.
//
// Each USB interface ("function") of a device is one device record with a
// Windows-style instance ID and hardware and compatible IDs built from its
// descriptors, so that installation patterns written in Windows form
// ("USB\VID_1209&PID_7A57&MI_02") keep matching. Records are grouped into sets
// that stand in for the Windows setup classes: serial ports, modems, network
// adapters and CD-ROM drives.
//
// Root: $TWL_SYSFS_ROOT (default /sys), read on every call so that a test or
// a simulator can point it at its own tree. Nothing is cached: every
// enumeration reads the tree as it is now.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twl {

// $TWL_SYSFS_ROOT when set and not empty (without a trailing '/'), else "/sys".
std::string SysfsRoot();

// What the Windows-style IDs of one USB function are built from.
struct UsbFunctionIds {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t revision = 0;         // bcdDevice
    int interfaceNumber = 0;       // bInterfaceNumber
    bool composite = false;        // the device has more than one interface
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    std::string instanceSuffix;    // the serial number, or the bus path without one
};

// "USB\VID_%04X&PID_%04X&MI_%02X\<suffix>" for a function of a composite
// device, "USB\VID_%04X&PID_%04X\<suffix>" for a whole device.
std::string BuildInstanceId(const UsbFunctionIds& ids);

// With REV and without, most specific first; no MI part for a whole device.
std::vector<std::string> BuildHardwareIds(const UsbFunctionIds& ids);

// The IDs of one USB node of sysfs: an interface directory ("1-2:1.3") is a
// function of its device; a device directory ("1-2") is the whole device,
// built without interface number like Windows' parent node of a composite
// device. nullopt when the directory lacks its descriptors. Device discovery,
// the removal tool and the mobile-broadband library all read IDs through it.
std::optional<UsbFunctionIds> ReadUsbIds(const std::string& sysfsPath);

// "USB\Class_%02X&SubClass_%02X&Prot_%02X", "USB\Class_%02X&SubClass_%02X",
// "USB\Class_%02X".
std::vector<std::string> BuildCompatibleIds(const UsbFunctionIds& ids);

// Makes outside text (a USB serial number) safe as the last part of an
// instance ID: only printable ASCII, no '\' (the ID separator); others → '_'.
std::string SanitizeInstanceSuffix(std::string_view text);

// Windows-style IDs and names compare without regard to ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The device sets that stand in for the Windows setup classes.
enum class DeviceSet {
    Ports,        // functions with a serial tty child (ttyUSB, ttyACM)
    Modems,       // the same functions seen as modems (a Linux tty is either)
    NetAdapters,  // functions with a network interface child
    Cdroms,       // functions that carry a SCSI CD-ROM drive (type 5)
};

// The set for a setup-class name ("Ports", "Modem"; case-insensitive).
std::optional<DeviceSet> DeviceSetForClassName(std::string_view name);

// The set for a class GUID text, with or without braces, any case: the setup
// classes of ports, modems, network adapters and CD-ROM drives, and the
// device-interface class of CD-ROM drives.
std::optional<DeviceSet> DeviceSetForClassGuid(std::string_view guid);

// One device of a set, with what Windows keeps in its device registry keys.
struct DeviceInfo {
    std::string sysfsPath;                  // the interface directory
    std::string instanceId;
    std::vector<std::string> hardwareIds;
    std::vector<std::string> compatibleIds;
    std::string friendlyName;
    std::string portName;                   // "COM<n>" for a serial function, else empty
    std::string enumerator;                 // "USB", or "USBSTOR" for a usb-storage CD-ROM
    std::string devicePath;                 // node to open: $TWL_DEV_ROOT/ttyUSB<k>, /sg<m>
};

// Every present device of a set, in a stable order (by USB bus path, then
// interface number). An unreadable tree gives an empty list.
std::vector<DeviceInfo> EnumerateDevices(DeviceSet set);

// Reads one device again from its interface directory, as a member of the
// set; nullopt when the directory is gone or the function is not in the set.
std::optional<DeviceInfo> ReadDevice(const std::string& sysfsPath, DeviceSet set);

// True when the serial port with this COM number is listed by the system now:
// its device node under $TWL_DEV_ROOT exists and is a character device (links
// are followed, so a link to a vanished pty does not count).
bool IsSerialPortListed(int comNumber);

// Natural order of sysfs names: digit runs compare as numbers
// ("1-2:1.2" < "1-2:1.10" < "1-10:1.0").
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace twl
