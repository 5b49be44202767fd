/*
 * Checks how USB devices described by sysfs become Windows-style device records with ID strings,
 * COM names and device nodes. The SysfsIds tests pass plain values to the string functions and
 * need no files. The SysfsTree tests write a device, then its interfaces, then the tty, net or
 * SCSI children below them, and compare what EnumerateDevices or ReadDevice returns. The code
 * under test finds the tree through TWL_SYSFS_ROOT and TWL_DEV_ROOT, which the fixture sets before
 * each test and removes afterwards.
 */
#include "platform/sysfs_usb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;

// A throw-away sysfs and /dev tree laid out as the kernel shows USB devices.
class SysfsTree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/twl-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        fs::create_directories(sys() / "bus/usb/devices");
        fs::create_directories(dev());
        setenv("TWL_SYSFS_ROOT", sys().c_str(), 1);
        setenv("TWL_DEV_ROOT", dev().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TWL_SYSFS_ROOT");
        unsetenv("TWL_DEV_ROOT");
        fs::remove_all(base_);
    }

    fs::path sys() const { return base_ / "sys"; }
    fs::path dev() const { return base_ / "dev"; }

    // Makes the missing parent directories, so a caller builds a whole branch by naming its
    // deepest file. An existing file is replaced, which lets a test damage a single attribute
    // later.
    static void put(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // Adds a device "<bus>" (such as "1-2") with the given descriptors.
    fs::path addDevice(const std::string& bus, const char* vid, const char* pid, const char* rev,
                       const std::string& serial, int interfaces) {
        fs::path dir = sys() / "devices/pci0000:00/0000:00:14.0/usb1" / bus;
        put(dir / "idVendor", std::string(vid) + "\n");
        put(dir / "idProduct", std::string(pid) + "\n");
        put(dir / "bcdDevice", std::string(rev) + "\n");
        // Without a serial the file is left out altogether, and the instance ID is then expected
        // to end in the bus path, such as 2-1.4.
        if (!serial.empty())
            put(dir / "serial", serial + "\n");
        put(dir / "product", "Test Modem\n");
        char count[8];
        // The count is padded to two places, so 1 is written with a leading space that the reader
        // has to accept.
        std::snprintf(count, sizeof count, "%2d\n", interfaces);
        put(dir / "bNumInterfaces", count);
        // As in sysfs, the bus listing holds only links, while the attributes live under devices/.
        // The target is absolute, so it resolves from the link's own directory.
        fs::create_directory_symlink(dir, sys() / "bus/usb/devices" / bus);
        return dir;
    }

    // Adds interface <n> (hex in sysfs) to a device, bound to a driver.
    fs::path addInterface(const fs::path& device, int n, const char* cls, const char* sub, const char* prot,
                          const std::string& driver) {
        // The directory name carries the number in decimal and bInterfaceNumber carries it in hex:
        // interface 10 of 1-2 is "1-2:1.10" with "0a" inside.
        std::string name = device.filename().string() + ":1." + std::to_string(n);
        fs::path dir = device / name;
        char number[8];
        std::snprintf(number, sizeof number, "%02x\n", n);
        put(dir / "bInterfaceNumber", number);
        put(dir / "bInterfaceClass", std::string(cls) + "\n");
        put(dir / "bInterfaceSubClass", std::string(sub) + "\n");
        put(dir / "bInterfaceProtocol", std::string(prot) + "\n");
        fs::create_directories(sys() / "bus/usb/drivers" / driver);
        // The driver is told by the last part of this link's target, so the directory has to bear
        // the driver's name. Interfaces may share it, as creating it again does nothing.
        fs::create_directory_symlink(sys() / "bus/usb/drivers" / driver, dir / "driver");
        fs::create_directory_symlink(dir, sys() / "bus/usb/devices" / name);
        return dir;
    }

    // Follows the layout of USB serial drivers, where the port's own directory comes before the
    // tty class: ttyUSB3/tty/ttyUSB3/dev. Major 188 is the one Linux gives ttyUSB nodes, with k as
    // the minor.
    void addTtyUsb(const fs::path& iface, int k) {
        std::string tty = "ttyUSB" + std::to_string(k);
        put(iface / tty / "tty" / tty / "dev", "188:" + std::to_string(k) + "\n");
    }
    // Host 6 gives host6/target6:0:0/6:0:0:0 below the interface. The sg number is chosen
    // separately from the host, so a test can tell which of them ends up in the device path.
    void addCdrom(const fs::path& iface, int host, int sg) {
        std::string h = std::to_string(host);
        fs::path lun = iface / ("host" + h) / ("target" + h + ":0:0") / (h + ":0:0:0");
        put(lun / "type", "5\n");
        // Vendor and model are padded with spaces to 8 and 16 characters, as SCSI devices report
        // them; the friendly names expected below have the padding removed.
        put(lun / "vendor", "TWL     \n");
        put(lun / "model", "Sim CD-ROM      \n");
        fs::create_directories(lun / "scsi_generic" / ("sg" + std::to_string(sg)));
        fs::create_directories(lun / "block/sr0");
    }

    fs::path base_;
};

TEST(SysfsIds, InstanceAndHardwareIdsFollowTheWindowsForms) {
    struct Case {
        const char* name;
        twl::UsbFunctionIds ids;
        const char* instance;
        std::vector<std::string> hardware;
    };
    const Case cases[] = {
        {"interface of a composite device", {0x1209, 0x7a57, 0x0100, 2, true, 0xff, 0xff, 0xff, "TWLSIM0001"},
         "USB\\VID_1209&PID_7A57&MI_02\\TWLSIM0001",
         {"USB\\VID_1209&PID_7A57&REV_0100&MI_02", "USB\\VID_1209&PID_7A57&MI_02"}},
        {"interface number above nine is hex", {0x12d1, 0x1001, 0x0000, 10, true, 0xff, 0, 0, "1-3.4"},
         "USB\\VID_12D1&PID_1001&MI_0A\\1-3.4",
         {"USB\\VID_12D1&PID_1001&REV_0000&MI_0A", "USB\\VID_12D1&PID_1001&MI_0A"}},
        {"whole device has no MI part", {0x1209, 0x7a50, 0x0100, 0, false, 0x08, 0x06, 0x50, "TWLSIM0001"},
         "USB\\VID_1209&PID_7A50\\TWLSIM0001",
         {"USB\\VID_1209&PID_7A50&REV_0100", "USB\\VID_1209&PID_7A50"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(twl::BuildInstanceId(c.ids), c.instance);
        // The vectors are compared in order, so the more specific ID, the one with REV, has to
        // come first.
        EXPECT_EQ(twl::BuildHardwareIds(c.ids), c.hardware);
    }
}

TEST(SysfsIds, CompatibleIdsNameClassSubclassAndProtocol) {
    twl::UsbFunctionIds mbim{0x1209, 0x7a57, 0x0100, 4, true, 0x02, 0x0e, 0x00, "x"};
    EXPECT_EQ(twl::BuildCompatibleIds(mbim),
              (std::vector<std::string>{"USB\\Class_02&SubClass_0E&Prot_00", "USB\\Class_02&SubClass_0E",
                                        "USB\\Class_02"}));
}

TEST(SysfsIds, SerialNumbersCannotBreakTheIdForm) {
    // A backslash separates the parts of an instance ID, so one inside a serial would add a part.
    // Here the backslash, the space, the newline and the byte 0x80 each become one underscore.
    EXPECT_EQ(twl::SanitizeInstanceSuffix("AB\\CD 01\n\x80"), "AB_CD_01__");
    EXPECT_EQ(twl::SanitizeInstanceSuffix("TWLSIM0001"), "TWLSIM0001");
}

TEST(SysfsIds, ClassGuidsAndNamesSelectDeviceSets) {
    using twl::DeviceSet;
    struct Case { const char* guid; std::optional<DeviceSet> set; };
    // Letter case does not matter and both braces may be left out, but the last row opens a brace
    // without closing it and selects nothing.
    const Case cases[] = {
        {"{53f56308-b6bf-11d0-94f2-00a0c91efb8b}", DeviceSet::Cdroms},
        {"{53F56308-B6BF-11D0-94F2-00A0C91EFB8B}", DeviceSet::Cdroms},
        {"4d36e978-e325-11ce-bfc1-08002be10318", DeviceSet::Ports},
        {"{4D36E96D-E325-11CE-BFC1-08002BE10318}", DeviceSet::Modems},
        {"{4d36e972-e325-11ce-bfc1-08002be10318}", DeviceSet::NetAdapters},
        {"{00000000-0000-0000-0000-000000000000}", std::nullopt},
        {"", std::nullopt},
        {"{53f56308-b6bf-11d0-94f2-00a0c91efb8b", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guid);
        EXPECT_EQ(twl::DeviceSetForClassGuid(c.guid), c.set);
    }
    EXPECT_EQ(twl::DeviceSetForClassName("Ports"), DeviceSet::Ports);
    EXPECT_EQ(twl::DeviceSetForClassName("MODEM"), DeviceSet::Modems);
    // Names are not a full match for GUIDs: a GUID in the table above selects NetAdapters, while
    // this name selects nothing.
    EXPECT_EQ(twl::DeviceSetForClassName("Net"), std::nullopt);
}

TEST(SysfsIds, NaturalOrderComparesNumbersByValue) {
    struct Case { const char* a; const char* b; };
    // Plain text order would put "1-2:1.10" before "1-2:1.2", because the character 1 sorts before
    // 2. A name that is the beginning of another comes first, so a device precedes its interfaces.
    const Case ordered[] = {
        {"1-2:1.2", "1-2:1.10"}, {"1-2:1.10", "1-10:1.0"}, {"ttyUSB9", "ttyUSB10"}, {"1-2", "1-2:1.0"},
        {"1-2.1:1.0", "1-2.3:1.0"}, {"sg2", "sg10"},
    };
    for (const auto& c : ordered) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_TRUE(twl::NaturalLess(c.a, c.b));
        EXPECT_FALSE(twl::NaturalLess(c.b, c.a));
    }
    // Equal names must not be less than each other, or the function could not serve as a sorting
    // comparator.
    EXPECT_FALSE(twl::NaturalLess("1-2:1.3", "1-2:1.3"));
}

TEST_F(SysfsTree, SerialFunctionsAreListedInInterfaceOrderWithTheirPorts) {
    fs::path modem = addDevice("1-2", "1209", "7a57", "0100", "TWLSIM0001", 4);
    // The interfaces are added as 10, 2 and 0, so a list in order of creation would fail.
    // Interface 4 has no tty and must not appear among the ports.
    addTtyUsb(addInterface(modem, 10, "ff", "ff", "ff", "option"), 3);
    addTtyUsb(addInterface(modem, 2, "ff", "ff", "ff", "option"), 1);
    addTtyUsb(addInterface(modem, 0, "ff", "ff", "ff", "option"), 0);
    addInterface(modem, 4, "02", "0e", "00", "cdc_mbim");

    auto ports = twl::EnumerateDevices(twl::DeviceSet::Ports);
    // The loop below indexes expected by the size of ports, so any other count has to end the test
    // here.
    ASSERT_EQ(ports.size(), 3u);
    struct Expected { const char* instance; const char* port; const char* node; };
    // The COM number is the ttyUSB number plus one and not the place in the list: ttyUSB3 is third
    // but becomes COM4.
    const Expected expected[] = {
        {"USB\\VID_1209&PID_7A57&MI_00\\TWLSIM0001", "COM1", "ttyUSB0"},
        {"USB\\VID_1209&PID_7A57&MI_02\\TWLSIM0001", "COM2", "ttyUSB1"},
        {"USB\\VID_1209&PID_7A57&MI_0A\\TWLSIM0001", "COM4", "ttyUSB3"},
    };
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ports[i].instanceId, expected[i].instance);
        EXPECT_EQ(ports[i].portName, expected[i].port);
        EXPECT_EQ(ports[i].devicePath, (dev() / expected[i].node).string());
        EXPECT_EQ(ports[i].enumerator, "USB");
        EXPECT_EQ(ports[i].friendlyName, std::string("Test Modem (") + expected[i].node + ")");
    }
    EXPECT_EQ(twl::EnumerateDevices(twl::DeviceSet::Modems).size(), 3u);
    EXPECT_TRUE(twl::EnumerateDevices(twl::DeviceSet::NetAdapters).empty()) << "no net child yet";
}

TEST_F(SysfsTree, AcmPortsNetworkInterfacesAndCdromsAreFound) {
    fs::path modem = addDevice("2-1.4", "1209", "7a57", "0100", "", 3);
    // An ACM port sits directly under tty/, without the additional port directory that addTtyUsb
    // makes.
    put(addInterface(modem, 0, "02", "02", "01", "cdc_acm") / "tty/ttyACM0/dev", "166:0\n");
    put(addInterface(modem, 4, "02", "0e", "00", "cdc_mbim") / "net/wwan0/operstate", "down\n");
    addCdrom(addInterface(modem, 5, "08", "06", "50", "usb-storage"), 6, 0);

    auto ports = twl::EnumerateDevices(twl::DeviceSet::Ports);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].instanceId, "USB\\VID_1209&PID_7A57&MI_00\\2-1.4") << "no serial: bus path";
    // ttyACM0 maps to COM101, which leaves COM1 to COM100 for ttyUSB0 to ttyUSB99.
    EXPECT_EQ(ports[0].portName, "COM101");

    auto nets = twl::EnumerateDevices(twl::DeviceSet::NetAdapters);
    ASSERT_EQ(nets.size(), 1u);
    ASSERT_FALSE(nets[0].compatibleIds.empty());
    EXPECT_EQ(nets[0].compatibleIds[0], "USB\\Class_02&SubClass_0E&Prot_00");
    EXPECT_EQ(nets[0].friendlyName, "Test Modem (wwan0)");

    auto cdroms = twl::EnumerateDevices(twl::DeviceSet::Cdroms);
    ASSERT_EQ(cdroms.size(), 1u);
    EXPECT_EQ(cdroms[0].friendlyName, "TWL Sim CD-ROM USB Device");
    EXPECT_EQ(cdroms[0].enumerator, "USBSTOR");
    EXPECT_EQ(cdroms[0].devicePath, (dev() / "sg0").string());
    // Although the enumerator is USBSTOR, the instance ID is still that of the USB interface, with
    // its MI part.
    EXPECT_EQ(cdroms[0].instanceId, "USB\\VID_1209&PID_7A57&MI_05\\2-1.4");
}

TEST_F(SysfsTree, SingleInterfaceDeviceIsAWholeDevice) {
    // The interface count of 1 is what makes this a whole device, so the IDs below carry no MI
    // part.
    fs::path cd = addDevice("1-2", "1209", "7a50", "0100", "TWLSIM0001", 1);
    addCdrom(addInterface(cd, 0, "08", "06", "50", "usb-storage"), 3, 2);
    auto cdroms = twl::EnumerateDevices(twl::DeviceSet::Cdroms);
    ASSERT_EQ(cdroms.size(), 1u);
    EXPECT_EQ(cdroms[0].instanceId, "USB\\VID_1209&PID_7A50\\TWLSIM0001");
    EXPECT_EQ(cdroms[0].hardwareIds,
              (std::vector<std::string>{"USB\\VID_1209&PID_7A50&REV_0100", "USB\\VID_1209&PID_7A50"}));
    EXPECT_EQ(cdroms[0].devicePath, (dev() / "sg2").string());
}

TEST_F(SysfsTree, CdromOfAnotherDriverIsNotMassStorage) {
    fs::path cd = addDevice("1-2", "1209", "7a50", "0100", "S", 1);
    // The class is still 08, but the protocol and driver differ from the usb-storage cases, and
    // both the enumerator and the friendly name change with them.
    addCdrom(addInterface(cd, 0, "08", "06", "62", "uas"), 3, 0);
    auto cdroms = twl::EnumerateDevices(twl::DeviceSet::Cdroms);
    ASSERT_EQ(cdroms.size(), 1u);
    EXPECT_EQ(cdroms[0].enumerator, "SCSI");
    EXPECT_EQ(cdroms[0].friendlyName, "TWL Sim CD-ROM SCSI CdRom Device");
}

TEST_F(SysfsTree, DamagedEntriesAreSkippedOrReportedAsMissing) {
    fs::path modem = addDevice("1-2", "1209", "7a57", "0100", "S", 2);
    fs::path iface = addInterface(modem, 4, "02", "0e", "00", "cdc_mbim");
    put(iface / "net/wwan0/operstate", "up\n");
    fs::path broken = addInterface(modem, 0, "ff", "ff", "ff", "option");
    addTtyUsb(broken, 0);
    put(broken / "bInterfaceNumber", "zz\n");  // unreadable number: not a device at all
    EXPECT_TRUE(twl::EnumerateDevices(twl::DeviceSet::Ports).empty());

    // Losing the class costs only the compatible IDs; the net child is enough for the device to be
    // read as a network adapter.
    fs::remove(iface / "bInterfaceClass");
    auto again = twl::ReadDevice(iface.string(), twl::DeviceSet::NetAdapters);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->compatibleIds.empty()) << "no class, no compatible IDs";
    EXPECT_FALSE(twl::ReadDevice(iface.string(), twl::DeviceSet::Ports).has_value()) << "not a port";

    // The link in bus/usb/devices now dangles, and reading the vanished directory has to give no
    // device instead of an error.
    fs::remove_all(iface);
    EXPECT_FALSE(twl::ReadDevice(iface.string(), twl::DeviceSet::NetAdapters).has_value());
}

TEST_F(SysfsTree, MissingTreeListsNothing) {
    setenv("TWL_SYSFS_ROOT", (base_ / "nowhere").c_str(), 1);
    EXPECT_TRUE(twl::EnumerateDevices(twl::DeviceSet::Ports).empty());
    // The root follows the variable on every call, with no reset needed between changes.
    EXPECT_EQ(twl::SysfsRoot(), (base_ / "nowhere").string());
    unsetenv("TWL_SYSFS_ROOT");
    EXPECT_EQ(twl::SysfsRoot(), "/sys");
}

TEST_F(SysfsTree, SerialPortIsListedOnlyWhileItsNodeIsACharacterDevice) {
    // Linking to /dev/null gives a real character device without the rights mknod would need, so
    // the check has to follow links.
    fs::create_symlink("/dev/null", dev() / "ttyUSB1");          // COM2: a live node
    fs::create_symlink(dev() / "gone", dev() / "ttyUSB2");       // COM3: link to a vanished pty
    put(dev() / "ttyUSB3", "not a device");                        // COM4: a plain file
    put(dev() / "ttyACM0", "");                                    // COM101
    fs::create_symlink("/dev/null", dev() / "ttyACM1");           // COM102
    struct Case { int com; bool listed; };
    // COM5 would be ttyUSB4, which has no node at all, and 0 belongs to no port. No sysfs entries
    // are made here, so the node alone decides.
    const Case cases[] = {{2, true}, {3, false}, {4, false}, {5, false}, {101, false}, {102, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.com);
        EXPECT_EQ(twl::IsSerialPortListed(c.com), c.listed);
    }
}

}  // namespace
