// The fake sysfs tree: the real layout (device directories under devices/,
// links from bus/ and class/), the modem's identity, its interfaces in modem
// and CD-ROM-only mode, and removal.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <fstream>

#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string rather than throwing, so a missing
// attribute shows up as a plain mismatch in the comparing EXPECT_EQ.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

class Sysfs : public ::testing::Test {
protected:
    // The ASSERT_TRUE here ends only this helper, not the test that called it, and on failure root
    // keeps its former value. A test that calls start a second time resets sim first, because
    // make_unique builds the new simulator before the assignment destroys the old one.
    void start(UsbMode mode, NetFunction net = NetFunction::Mbim) {
        Options o = fastOptions();
        o.usbMode = mode;
        o.net = net;
        sim = std::make_unique<Simulator>(o);
        ASSERT_TRUE(sim->start());
        root = sim->sysfsRoot();
    }
    // Interface directories sit beside the device under bus/usb/devices, so iface(4) is
    // bus/usb/devices/1-2:1.4.
    fs::path iface(int n) { return root / "bus/usb/devices" / ("1-2:1." + std::to_string(n)); }
    std::unique_ptr<Simulator> sim;
    fs::path root;
};

TEST_F(Sysfs, ModemModeDescribesOneCompositeDevice) {
    start(UsbMode::Modem);
    fs::path dev = root / "bus/usb/devices/1-2";
    ASSERT_TRUE(fs::is_symlink(dev));
    // canonical follows the links and throws when the path does not exist, so equal results mean
    // that both names lead to one real directory.
    EXPECT_EQ(fs::canonical(dev), fs::canonical(root / "devices/pci0000:00/0000:00:14.0/usb1/1-2"));
    struct File {
        const char* name;
        const char* text;
    } files[] = {
        {"idVendor", "1209\n"}, {"idProduct", "7a57\n"}, {"bcdDevice", "0100\n"},
        {"serial", "TWLSIM0001\n"}, {"manufacturer", "Tarnwell Sim\n"}, {"product", "Tarnwell Sim Modem\n"},
        {"bNumInterfaces", " 5\n"},
    };
    // The values are compared byte for byte, including the closing newline and the leading blank
    // of " 5", a number padded to two places.
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(read(dev / f.name), f.text);
    }
    struct Interface {
        int number;
        const char* cls;
        const char* sub;
        const char* driver;
    } interfaces[] = {
        {0, "ff\n", "ff\n", "option"}, {2, "ff\n", "ff\n", "option"}, {3, "ff\n", "ff\n", "option"},
        {4, "02\n", "0e\n", "cdc_mbim"}, {5, "08\n", "06\n", "usb-storage"},
    };
    // The interfaces are looked up by number, not by position, since number 1 is left out: 0, 2,
    // 3, 4 and 5 make up the five that bNumInterfaces reports.
    for (const Interface& i : interfaces) {
        SCOPED_TRACE(i.number);
        EXPECT_EQ(read(iface(i.number) / "bInterfaceNumber"), "0" + std::to_string(i.number) + "\n");
        EXPECT_EQ(read(iface(i.number) / "bInterfaceClass"), i.cls);
        EXPECT_EQ(read(iface(i.number) / "bInterfaceSubClass"), i.sub);
        // driver is a link, and the last part of its target names the bound driver.
        EXPECT_EQ(fs::canonical(iface(i.number) / "driver").filename(), i.driver);
    }
    EXPECT_FALSE(fs::exists(iface(1)));
}

TEST_F(Sysfs, PortsNetworkAndCdromHangOffTheirInterfaces) {
    start(UsbMode::Modem);
    struct Tty {
        int iface;
        int tty;
    } ttys[] = {{0, 0}, {2, 1}, {3, 2}};
    // Tty numbers run on without a gap while interface numbers skip 1, so interface 2 carries
    // ttyUSB1 and interface 3 carries ttyUSB2.
    for (const Tty& t : ttys) {
        std::string name = "ttyUSB" + std::to_string(t.tty);
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_directory(iface(t.iface) / name));
        EXPECT_EQ(fs::canonical(root / "class/tty" / name), fs::canonical(iface(t.iface) / name / "tty" / name));
        EXPECT_EQ(read(root / "class/tty" / name / "dev"), "188:" + std::to_string(t.tty) + "\n");
    }
    EXPECT_EQ(fs::canonical(root / "class/net/wwan0"), fs::canonical(iface(4) / "net/wwan0"));
    EXPECT_EQ(read(root / "class/net/wwan0/operstate"), "down\n");
    fs::path scsi = iface(5) / "host6/target6:0:0/6:0:0:0";
    EXPECT_EQ(read(scsi / "type"), "5\n");
    // Vendor and model are padded with blanks to the fixed SCSI widths of 8 and 16 characters.
    EXPECT_EQ(read(scsi / "vendor"), "TWL     \n");
    EXPECT_EQ(read(scsi / "model"), "Sim CD-ROM      \n");
    EXPECT_EQ(fs::canonical(root / "class/block/sr0"), fs::canonical(scsi / "block/sr0"));
    EXPECT_EQ(fs::canonical(root / "class/scsi_generic/sg0"), fs::canonical(scsi / "scsi_generic/sg0"));
    EXPECT_TRUE(fs::exists(sim->devRoot() + "/sg0"));
}

TEST_F(Sysfs, OtherNetworkAdapterAndNone) {
    start(UsbMode::Modem, NetFunction::Qmi);
    EXPECT_EQ(read(iface(4) / "bInterfaceClass"), "ff\n");
    EXPECT_EQ(fs::canonical(iface(4) / "driver").filename(), "qmi_wwan");
    // The first simulator has to be gone before the next start, or both would exist at once while
    // the new one is being built.
    sim.reset();
    start(UsbMode::Modem, NetFunction::None);
    EXPECT_FALSE(fs::exists(iface(4)));
    // Without the network interface the count drops from 5 to 4.
    EXPECT_EQ(read(root / "bus/usb/devices/1-2/bNumInterfaces"), " 4\n");
}

TEST_F(Sysfs, CdromOnlyUntilTheModeSwitch) {
    start(UsbMode::CdromOnly);
    EXPECT_EQ(read(root / "bus/usb/devices/1-2/idProduct"), "7a50\n");
    EXPECT_EQ(read(iface(0) / "bInterfaceClass"), "08\n");
    // In this mode the storage function is interface 0, not 5, yet it keeps the same host and
    // target path below it.
    EXPECT_TRUE(fs::exists(iface(0) / "host6/target6:0:0/6:0:0:0/scsi_generic/sg0"));
    EXPECT_FALSE(fs::exists(sim->controlPortPath())) << "no serial ports yet";
    EXPECT_FALSE(fs::exists(root / "class/tty/ttyUSB1"));

    // The switch happens inside the running simulator, so root stays valid and the same paths are
    // read again with new content.
    ASSERT_TRUE(sim->switchToModemMode());
    EXPECT_EQ(sim->usbMode(), UsbMode::Modem);
    EXPECT_EQ(read(root / "bus/usb/devices/1-2/idProduct"), "7a57\n");
    EXPECT_TRUE(fs::exists(root / "class/tty/ttyUSB1"));
    SimClient at(sim->controlPortPath());
    ASSERT_TRUE(at.isOpen());
    // The reply opens with the echoed command "AT\r", followed by the result "\r\nOK\r\n".
    EXPECT_EQ(at.command("AT"), "AT\r\r\nOK\r\n");
}

TEST(SysfsRoots, GivenRootsKeepTheirOwnContent) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directories.
    fs::path base = fs::temp_directory_path() / ("twl-modemsim-roots-" + std::to_string(::getpid()));
    fs::create_directories(base / "sys/class/misc");
    Options o = fastOptions();
    o.root = base.string();
    {
        // The inner scope destroys the simulator before the last check, so class/misc has to
        // survive both stop and the destructor.
        Simulator sim(o);
        ASSERT_TRUE(sim.start());
        EXPECT_EQ(sim.devRoot(), (base / "dev").string());
        EXPECT_TRUE(fs::exists(base / "sys/class/tty/ttyUSB0"));
        sim.stop();
        EXPECT_FALSE(fs::exists(base / "sys/class/tty"));
        EXPECT_FALSE(fs::exists(base / "sys/devices"));
        EXPECT_FALSE(fs::exists(base / "dev/ttyUSB1"));
    }
    EXPECT_TRUE(fs::exists(base / "sys/class/misc")) << "what was there before stays";
    fs::remove_all(base);
}

}  // namespace
}  // namespace modemsim::test
