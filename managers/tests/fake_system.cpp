/*
 * Builds a small imitation of sysfs, /dev and the program's home in a fresh directory under /tmp
 * and steers the program there through environment variables. Plug writes a device's attributes
 * and interfaces and links them under bus/usb/devices; Unplug walks that same tree to learn which
 * nodes to delete. The variables belong to the whole process, so only one System should live at a
 * time. Separately, RecordingTransport hands out devices that write each command back into its own
 * vectors, where a test reads them.
 */
#include "managers/tests/fake_system.h"

#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fake {
namespace fs = std::filesystem;

namespace {

using Child = Interface::Child;

// Creates missing parent directories, so callers can write attributes in any order. The temporary
// stream closes at the end of its statement, so the text can be read back on return.
void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Pads with zeros to at least the given width: hex(0x100, 4) gives "0100". The buffer holds seven
// digits and the terminator.
std::string hex(unsigned value, int digits) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%0*x", digits, value);
    return buffer;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A live device node: a link to a character device, as the simulator links
// its ptys.
void addNode(const fs::path& dev, const std::string& name) {
    // create_symlink throws if the name exists, so an older link goes first. remove deletes the
    // link itself, not /dev/null, and accepts a missing name.
    fs::remove(dev / name);
    fs::create_symlink("/dev/null", dev / name);
}

// Holds a reference to the transport that opened it, so it must not outlive that transport.
class RecordingDevice : public ScsiDevice {
public:
    explicit RecordingDevice(RecordingTransport& owner) : owner_(owner) {}
    int SendNoDataCommand(std::span<const uint8_t> cdb, int timeoutSeconds) override {
        // Taken before the append, n is the command's index across all devices of this transport.
        // With commandErrors {0, 5} the first command returns 0, the second 5 and later ones 0.
        size_t n = owner_.commands.size();
        owner_.commands.emplace_back(cdb.begin(), cdb.end());
        owner_.timeouts.push_back(timeoutSeconds);
        return n < owner_.commandErrors.size() ? owner_.commandErrors[n] : 0;
    }

private:
    RecordingTransport& owner_;
};

}  // namespace

Device SimModem(const std::string& bus, int firstTty, const std::string& serial) {
    Device d;
    d.bus = bus;
    d.serial = serial;
    d.interfaces = {
        {0, 0xff, 0xff, 0xff, "option", Child::TtyUsb, firstTty, ""},
        {2, 0xff, 0xff, 0xff, "option", Child::TtyUsb, firstTty + 1, ""},
        {3, 0xff, 0xff, 0xff, "option", Child::TtyUsb, firstTty + 2, ""},
        {4, 0x02, 0x0e, 0x00, "cdc_mbim", Child::Net, 0, "wwan0"},
        {5, 0x08, 0x06, 0x50, "usb-storage", Child::Cdrom, 0, ""},
    };
    return d;
}

Device SimModemWithoutVoice() {
    Device d = SimModem();
    // Position 2 in the list is interface number 3, because number 1 is not used.
    d.interfaces.erase(d.interfaces.begin() + 2);
    return d;
}

Device SimCdromOnly(const std::string& bus, int sg) {
    Device d;
    d.bus = bus;
    d.pid = 0x7a50;
    d.interfaces = {{0, 0x08, 0x06, 0x50, "usb-storage", Child::Cdrom, sg, ""}};
    return d;
}

std::string ReadText(const fs::path& file) { return readFile(file); }

System::System() {
    char pattern[] = "/tmp/twl-devmgr-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    fs::create_directories(Sys() / "bus/usb/devices");
    fs::create_directories(Dev());
    fs::create_directories(Home());
    setenv("TWL_SYSFS_ROOT", Sys().c_str(), 1);
    setenv("TWL_DEV_ROOT", Dev().c_str(), 1);
    setenv("TWL_HOME", Home().c_str(), 1);
    twl::ResetProgramDirForTests();
    const char* source = std::getenv("TWL_SOURCE_DIR");
    // Without TWL_SOURCE_DIR, config.ini starts out empty.
    WriteConfig(source ? readFile(fs::path(source) / "resources/config.ini") : std::string());
}

System::~System() {
    unsetenv("TWL_SYSFS_ROOT");
    unsetenv("TWL_DEV_ROOT");
    unsetenv("TWL_HOME");
    twl::ResetProgramDirForTests();
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(base_, ec);
}

// Creating the link throws if the bus name is already plugged, so a change of mode on the same bus
// needs Unplug before the second Plug.
void System::Plug(const Device& device) {
    fs::path dir = Sys() / "devices/pci0000:00/0000:00:14.0/usb1" / device.bus;
    put(dir / "idVendor", hex(device.vid, 4) + "\n");
    put(dir / "idProduct", hex(device.pid, 4) + "\n");
    put(dir / "bcdDevice", hex(device.rev, 4) + "\n");
    put(dir / "manufacturer", "Tarnwell Sim\n");
    put(dir / "product", device.product + "\n");
    if (!device.serial.empty())
        put(dir / "serial", device.serial + "\n");
    char count[8];
    // Right-aligned in two columns as the kernel prints it: five interfaces give " 5".
    std::snprintf(count, sizeof count, "%2d\n", static_cast<int>(device.interfaces.size()));
    put(dir / "bNumInterfaces", count);
    put(dir / "authorized", "1\n");
    fs::create_directory_symlink(dir, Sys() / "bus/usb/devices" / device.bus);
    for (const auto& iface : device.interfaces)
        WriteInterface(dir, device.bus, iface);
}

void System::WriteInterface(const fs::path& device, const std::string& bus, const Interface& iface) {
    // Interface 4 on bus "1-2" becomes "1-2:1.4", the sysfs form with configuration 1.
    std::string name = bus + ":1." + std::to_string(iface.number);
    fs::path dir = device / name;
    put(dir / "bInterfaceNumber", hex(static_cast<unsigned>(iface.number), 2) + "\n");
    put(dir / "bInterfaceClass", hex(iface.cls, 2) + "\n");
    put(dir / "bInterfaceSubClass", hex(iface.subClass, 2) + "\n");
    put(dir / "bInterfaceProtocol", hex(iface.protocol, 2) + "\n");
    put(dir / "authorized", "1\n");
    fs::create_directories(Sys() / "bus/usb/drivers" / iface.driver);
    fs::create_directory_symlink(Sys() / "bus/usb/drivers" / iface.driver, dir / "driver");
    fs::create_directory_symlink(dir, Sys() / "bus/usb/devices" / name);
    std::string k = std::to_string(iface.index);
    switch (iface.child) {
    case Child::TtyUsb:
        // USB serial ports have a ttyUSB directory above "tty" in sysfs; the ACM case below has
        // none.
        put(dir / ("ttyUSB" + k) / "tty" / ("ttyUSB" + k) / "dev", "188:" + k + "\n");
        addNode(Dev(), "ttyUSB" + k);
        break;
    case Child::TtyAcm:
        put(dir / "tty" / ("ttyACM" + k) / "dev", "166:" + k + "\n");
        addNode(Dev(), "ttyACM" + k);
        break;
    case Child::Net:
        put(dir / "net" / iface.netName / "operstate", "down\n");
        break;
    case Child::Cdrom: {
        fs::path lun = dir / "host6/target6:0:0/6:0:0:0";
        // SCSI type 5 is a CD-ROM. Vendor and model are padded to 8 and 16 characters, the widths
        // of the INQUIRY fields.
        put(lun / "type", "5\n");
        put(lun / "vendor", "TWL     \n");
        put(lun / "model", "Sim CD-ROM      \n");
        fs::create_directories(lun / "block/sr0");
        fs::create_directories(lun / "scsi_generic" / ("sg" + k));
        addNode(Dev(), "sg" + k);
        break;
    }
    case Child::None:
        break;
    }
}

void System::Unplug(const std::string& bus) {
    fs::path dir = Sys() / "devices/pci0000:00/0000:00:14.0/usb1" / bus;
    for (const auto& entry : fs::directory_iterator(Sys() / "bus/usb/devices")) {
        std::string name = entry.path().filename().string();
        // The colon keeps bus "1-2" from also matching "1-20".
        if (name == bus || name.starts_with(bus + ":"))
            fs::remove(entry.path());
    }
    // Must run before the tree is removed, since the node names come from it. The iterator does
    // not follow the driver links, and it throws if the bus was never plugged.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        bool node = name.starts_with("ttyUSB") || name.starts_with("ttyACM") || name.starts_with("sg");
        // A ttyUSB name turns up twice in the tree; the second remove finds nothing and does no
        // harm.
        if (node && entry.is_directory() && !entry.is_symlink())
            fs::remove(Dev() / name);
    }
    fs::remove_all(dir);
}

void System::RemoveNode(const std::string& name) {
    fs::remove(Dev() / name);
}

void System::WriteConfig(const std::string& text) {
    config_ = text;
    put(Home() / "config.ini", text);
}

// Works on the text kept by WriteConfig, not on the file. The "=" is part of the match, so key
// "Port" leaves "PortName=1" alone. Every matching line is changed, in whatever section it stands.
void System::SetHardwareKey(const std::string& key, const std::string& value) {
    std::istringstream in(config_);
    std::string out, line;
    bool done = false;
    while (std::getline(in, line)) {
        if (line.starts_with(key + "=")) {
            done = true;
            if (value.empty())
                continue;
            line = key + "=" + value;
        }
        out += line + "\n";
    }
    if (!done && !value.empty())
        out += key + "=" + value + "\n";  // [hardware] is the file's last section
    WriteConfig(out);
}

std::unique_ptr<ScsiDevice> RecordingTransport::Open(const std::string& path, int& error) {
    // Recorded before the error check, so failed attempts are listed too.
    opened.push_back(path);
    error = openError;
    if (openError != 0)
        return nullptr;
    return std::make_unique<RecordingDevice>(*this);
}

}  // namespace fake
