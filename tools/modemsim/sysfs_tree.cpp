/*
 * Writes a directory tree that imitates the part of /sys describing a USB modem, and takes it away
 * again. addDevice drives the work: it drops the previous device, makes sure the hub is there,
 * then writes attributes and links through put and link, which both create directories through
 * mkdirs. record_ points to the list, hub_ or device_, that notes what was created, so it must be
 * set before a group's first write. Removal walks these lists backwards. The first failure stops
 * the && chains and leaves its message in error_.
 */
#include "tools/modemsim/sysfs_tree.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace modemsim {

namespace fs = std::filesystem;

namespace {

const char* const kHub = "devices/pci0000:00/0000:00:14.0/usb1";
// Port 2 on bus 1, so this has to agree with the busnum and devpath that addDevice writes.
const char* const kDevice = "1-2";
constexpr int kScsiHost = 6;

// The mask keeps the result to four digits, so it fits buf; smaller values are padded with zeros.
std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
    return buf;
}

// The directory name of an interface in configuration 1: iface(4) is "1-2:1.4".
std::string iface(int number) { return std::string(kDevice) + ":1." + std::to_string(number); }

}  // namespace

SysfsTree::SysfsTree(fs::path root) : root_(std::move(root)) {}

SysfsTree::~SysfsTree() { removeAll(); }

fs::path SysfsTree::deviceDir() const { return root_ / kHub / kDevice; }

bool SysfsTree::mkdirs(const fs::path& dir) {
    // Note the top-most directory this call creates, so that removal takes exactly it.
    fs::path missing;
    // Walks up from dir until a directory exists or root_ is reached, leaving in missing the last
    // one passed. root_ itself is never recorded, so it stays after removal even when
    // create_directories had to make it.
    for (fs::path p = dir; !p.empty() && p != root_ && !fs::exists(p); p = p.parent_path()) missing = p;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error_ = dir.string() + ": " + ec.message();
        return false;
    }
    if (!missing.empty() && record_) record_->push_back(missing);
    return true;
}

// Files are not recorded: they disappear with the recorded directory above them.
bool SysfsTree::put(const fs::path& file, const std::string& text) {
    if (!mkdirs(file.parent_path())) return false;
    std::ofstream out(file, std::ios::trunc);
    out << text << '\n';
    if (!out) {
        error_ = file.string() + ": cannot write";
        return false;
    }
    return true;
}

bool SysfsTree::link(const fs::path& target, const fs::path& at) {
    if (!mkdirs(at.parent_path())) return false;
    std::error_code ec;
    // create_symlink fails on an existing path, so an old link has to go first; remove takes the
    // link and not its target.
    fs::remove(at, ec);
    // Relative links, as sysfs has them, keep the tree valid wherever it lies.
    fs::create_symlink(fs::relative(target, at.parent_path()), at, ec);
    if (ec) {
        error_ = at.string() + ": " + ec.message();
        return false;
    }
    // Recorded on its own because its directory may belong to the hub: bus/usb/devices stays when
    // the device goes, the link in it does not.
    if (record_) record_->push_back(at);
    return true;
}

// Once the hub is complete, later calls return early. After a failure hubDone_ stays false, so the
// next addDevice writes the hub again over what is there.
bool SysfsTree::addHub() {
    if (hubDone_) return true;
    record_ = &hub_;
    fs::path hub = root_ / kHub;
    bool ok = put(hub / "idVendor", "1d6b") && put(hub / "idProduct", "0002") && put(hub / "bcdDevice", "0601") &&
              put(hub / "manufacturer", "Linux xhci-hcd") && put(hub / "product", "xHCI Host Controller") &&
              put(hub / "serial", "0000:00:14.0") && put(hub / "bNumInterfaces", " 1") &&
              put(hub / "bDeviceClass", "09") && put(hub / "1-0:1.0/bInterfaceNumber", "00") &&
              put(hub / "1-0:1.0/bInterfaceClass", "09") && put(hub / "1-0:1.0/bInterfaceSubClass", "00") &&
              put(hub / "1-0:1.0/bInterfaceProtocol", "00") && mkdirs(root_ / "bus/usb/drivers/hub") &&
              link(root_ / "bus/usb/drivers/hub", hub / "1-0:1.0/driver") &&
              link(hub, root_ / "bus/usb/devices/usb1") && link(hub / "1-0:1.0", root_ / "bus/usb/devices/1-0:1.0");
    // These directories are the targets of the driver links in addInterface. Being on the hub's
    // list, they survive an unplug.
    for (const char* driver : {"option", "cdc_mbim", "qmi_wwan", "usb-storage"}) {
        ok = ok && mkdirs(root_ / "bus/usb/drivers" / driver);
    }
    hubDone_ = ok;
    return ok;
}

bool SysfsTree::addInterface(int number, const char* cls, const char* sub, const char* proto, const char* driver) {
    fs::path dir = deviceDir() / iface(number);
    char num[8];
    std::snprintf(num, sizeof num, "%02x", number);
    return put(dir / "bInterfaceNumber", num) && put(dir / "bInterfaceClass", cls) &&
           put(dir / "bInterfaceSubClass", sub) && put(dir / "bInterfaceProtocol", proto) &&
           put(dir / "bAlternateSetting", " 0") && link(root_ / "bus/usb/drivers" / driver, dir / "driver") &&
           link(dir, root_ / "bus/usb/devices" / iface(number));
}

// The interface and tty numbers differ because interface 1 is absent: addTty(2, 1) writes ttyUSB1
// below 1-2:1.2, with minor number 1.
bool SysfsTree::addTty(int number, int tty) {
    std::string name = "ttyUSB" + std::to_string(tty);
    fs::path dir = deviceDir() / iface(number) / name / "tty" / name;
    return put(dir / "dev", "188:" + std::to_string(tty)) && link(dir, root_ / "class/tty" / name);
}

bool SysfsTree::addNet(int number) {
    fs::path dir = deviceDir() / iface(number) / "net/wwan0";
    return put(dir / "address", "02:00:5e:12:09:7a") && put(dir / "operstate", "down") && put(dir / "type", "1") &&
           link(dir, root_ / "class/net/wwan0");
}

bool SysfsTree::addScsi(int number) {
    std::string h = std::to_string(kScsiHost);
    fs::path dir = deviceDir() / iface(number) / ("host" + h) / ("target" + h + ":0:0") / (h + ":0:0:0");
    // SCSI inquiry strings are space padded, as the kernel shows them.
    return put(dir / "type", "5") && put(dir / "vendor", "TWL     ") && put(dir / "model", "Sim CD-ROM      ") &&
           put(dir / "rev", "1.00") && put(dir / "block/sr0/dev", "11:0") &&
           put(dir / "scsi_generic/sg0/dev", "21:0") && link(dir / "block/sr0", root_ / "class/block/sr0") &&
           link(dir / "scsi_generic/sg0", root_ / "class/scsi_generic/sg0");
}

bool SysfsTree::addDevice(UsbMode mode, NetFunction net, std::string* error) {
    removeDevice();
    error_.clear();
    bool ok = addHub();
    // Must follow addHub, which may have pointed record_ at hub_; otherwise the device's paths
    // would outlive removeDevice.
    record_ = &device_;
    fs::path dev = deviceDir();
    bool modem = mode == UsbMode::Modem;
    // Interfaces 0, 2, 3 and 5 make four; the network function adds number 4 as the fifth.
    int interfaces = modem ? (net == NetFunction::None ? 4 : 5) : 1;
    ok = ok && put(dev / "idVendor", hex4(kVendorId)) &&
         put(dev / "idProduct", hex4(modem ? kModemProductId : kCdromProductId)) && put(dev / "bcdDevice", "0100") &&
         put(dev / "manufacturer", "Tarnwell Sim") && put(dev / "product", "Tarnwell Sim Modem") &&
         put(dev / "serial", "TWLSIM0001") && put(dev / "bNumInterfaces", " " + std::to_string(interfaces)) &&
         put(dev / "bDeviceClass", "00") && put(dev / "busnum", "1") && put(dev / "devnum", "2") &&
         put(dev / "devpath", "2") && put(dev / "speed", "480") && link(dev, root_ / "bus/usb/devices" / kDevice);
    if (modem) {
        ok = ok && addInterface(0, "ff", "ff", "ff", "option") && addTty(0, 0) &&
             addInterface(2, "ff", "ff", "ff", "option") && addTty(2, 1) &&
             addInterface(3, "ff", "ff", "ff", "option") && addTty(3, 2);
        if (net == NetFunction::Mbim) ok = ok && addInterface(4, "02", "0e", "00", "cdc_mbim") && addNet(4);
        if (net == NetFunction::Qmi) ok = ok && addInterface(4, "ff", "ff", "ff", "qmi_wwan") && addNet(4);
        ok = ok && addInterface(5, "08", "06", "50", "usb-storage") && addScsi(5);
    } else {
        ok = ok && addInterface(0, "08", "06", "50", "usb-storage") && addScsi(0);
    }
    // After a failure the partial device stays on disk, still listed in device_, until the next
    // addDevice or a removal.
    record_ = nullptr;
    if (!ok && error) *error = error_;
    return ok;
}

// Backwards, so that links and inner paths go before the directories that hold them. remove_all
// deletes a link without following it, and errors are ignored.
void SysfsTree::removeDevice() {
    std::error_code ec;
    for (auto it = device_.rbegin(); it != device_.rend(); ++it) fs::remove_all(*it, ec);
    device_.clear();
}

// The device goes first because its directory lies inside the hub's. Clearing hubDone_ lets a
// later addDevice build the hub again.
void SysfsTree::removeAll() {
    removeDevice();
    std::error_code ec;
    for (auto it = hub_.rbegin(); it != hub_.rend(); ++it) fs::remove_all(*it, ec);
    hub_.clear();
    hubDone_ = false;
}

}  // namespace modemsim
