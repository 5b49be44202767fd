/*
 * Reads USB interfaces from a sysfs tree and presents them as Windows-style device records with
 * instance, hardware and compatible IDs. EnumerateDevices walks the bus directory and ReadDevice
 * takes one path; both pass through readFunction, which gathers the IDs, driver, ttys, network
 * interfaces and CD-ROM drives of one interface, and then asMember, which makes a record of them
 * or turns the interface down for the requested set. Nothing is kept between calls, so each one
 * reads the tree as it stands at that moment.
 */
#include "platform/sysfs_usb.h"

#include "platform/com_ports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace twl {
namespace fs = std::filesystem;

namespace {

constexpr size_t kAttributeLimit = 4096;

// A sysfs attribute without its trailing line end and blanks; nullopt when
// the file cannot be read.
std::optional<std::string> readAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Sysfs gives a fixed size for an attribute whatever its content, so the buffer is offered
    // whole and then cut to the count really read. Anything past the limit is dropped.
    std::string text(kAttributeLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

std::string trimBlanks(std::string text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// A whole attribute read as a number in the given base ("02", " 6", "7a57").
std::optional<unsigned> readNumber(const fs::path& path, int base) {
    auto text = readAttribute(path);
    if (!text)
        return std::nullopt;
    std::string t = trimBlanks(*text);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
    // from_chars stops at the first character that is no digit of the base, so the end check is
    // what refuses partial numbers: "12ab" in base 10 stops after 12 and gives nullopt. A value
    // too large for unsigned is refused through ec.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

// Descriptor text shown to users and written to traces: no control characters.
std::string printableText(std::string text) {
    // Bytes from 0x80 up are left alone, so UTF-8 text survives. Control characters at either end
    // become blanks first and are then trimmed away.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return trimBlanks(std::move(text));
}

// Entry names of a directory in natural order; empty when it cannot be read.
std::vector<std::string> listNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads keep a missing directory from throwing. An error in the middle of
    // the listing ends the loop, and the names read so far are kept.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting makes the result repeatable, which matters because
    // callers take front() of these lists as the one tty, network interface or sg node to report.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a, b); });
    return names;
}

// all_of is true for an empty range, so the bare prefix has to be refused first: "ttyUSB0" passes,
// "ttyUSB" and "ttyUSB0x" do not.
bool startsWithDigitsAfter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string formatId(const char* format, auto... args) {
    char buffer[160];
    int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length the text would have needed, or a negative number on error. The
    // clamp to 0..159 keeps the string inside the buffer in both cases.
    return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// One SCSI CD-ROM drive below a usb-storage function.
struct ScsiCdrom {
    std::string sgName;
    std::string vendor;
    std::string model;
};

// Everything read from one interface directory and its device.
struct UsbFunction {
    fs::path path;
    UsbFunctionIds ids;
    // True only when all three class attributes could be read. Otherwise ids holds 0 for the
    // unreadable ones, and baseInfo leaves out the compatible IDs rather than build them from
    // those zeros.
    bool hasClass = false;
    std::string driver;
    std::string product;
    std::vector<std::string> ttys;
    std::vector<std::string> netInterfaces;
    std::vector<ScsiCdrom> cdroms;
};

// No driver name is checked: a directory that is absent lists as empty, so an interface without a
// serial port simply yields no names.
std::vector<std::string> findTtys(const fs::path& iface) {
    std::vector<std::string> ttys;
    for (const auto& name : listNames(iface))   // option and other usb-serial drivers
        if (startsWithDigitsAfter(name, "ttyUSB"))
            ttys.push_back(name);
    for (const auto& name : listNames(iface / "tty"))  // cdc-acm
        ttys.push_back(name);
    return ttys;
}

// <iface>/host<h>/target<h>:0:0/<h>:0:0:0/ with type 5 and a scsi_generic child.
std::vector<ScsiCdrom> findCdroms(const fs::path& iface) {
    std::vector<ScsiCdrom> drives;
    // The host number is not known beforehand, so each level is listed instead of building the
    // path; for host 6 the walk goes through host6, target6:0:0 and 6:0:0:0.
    for (const auto& host : listNames(iface)) {
        if (!startsWithDigitsAfter(host, "host"))
            continue;
        for (const auto& target : listNames(iface / host)) {
            if (!target.starts_with("target"))
                continue;
            for (const auto& lun : listNames(iface / host / target)) {
                fs::path dir = iface / host / target / lun;
                // An empty optional also differs from 5, so entries of the target directory that
                // have no readable type are skipped here too.
                if (readNumber(dir / "type", 10) != 5u)
                    continue;
                // The sg name becomes the device path in asMember, so a drive without one is of no
                // use there and is left out.
                auto sg = listNames(dir / "scsi_generic");
                if (sg.empty())
                    continue;
                drives.push_back({sg.front(), printableText(readAttribute(dir / "vendor").value_or("")),
                                  printableText(readAttribute(dir / "model").value_or(""))});
            }
        }
    }
    return drives;
}

// Interface directories carry the device's name and a colon: below 1-4, the entries 1-4:1.0 and
// 1-4:1.1 count as 2. The colon in the prefix keeps out 1-4.1, which is a device behind a hub.
int countInterfaces(const fs::path& device) {
    std::string prefix = device.filename().string() + ":";
    auto names = listNames(device);
    return static_cast<int>(std::count_if(names.begin(), names.end(),
                                          [&](const auto& n) { return n.starts_with(prefix); }));
}

// The device-level part of the IDs: revision, composite flag, instance suffix.
void readDeviceIds(const fs::path& device, UsbFunctionIds& ids) {
    ids.revision = static_cast<uint16_t>(readNumber(device / "bcdDevice", 16).value_or(0));
    int interfaces = static_cast<int>(readNumber(device / "bNumInterfaces", 10).value_or(0));
    // Zero stands for an attribute that is missing or unreadable as well as for a real 0; the
    // interface directories are counted instead.
    if (interfaces == 0)
        interfaces = countInterfaces(device);
    ids.composite = interfaces > 1;
    std::string serial = readAttribute(device / "serial").value_or("");
    // Without a serial number the directory name, such as 1-4, stands in. That name follows the
    // port, so the instance ID then changes when the device is plugged in elsewhere.
    ids.instanceSuffix = SanitizeInstanceSuffix(serial.empty() ? device.filename().string() : serial);
}

std::optional<UsbFunction> readFunction(const fs::path& ifacePath) {
    std::error_code ec;
    // Entries of the bus directory are symbolic links. Resolving them first is what makes
    // parent_path() below the device's own directory and not the bus directory.
    fs::path iface = fs::canonical(ifacePath, ec);
    if (ec || !fs::exists(iface / "bInterfaceNumber"))
        return std::nullopt;
    auto ids = ReadUsbIds(iface.string());
    if (!ids)
        return std::nullopt;
    UsbFunction f;
    f.path = iface;
    f.ids = *ids;
    f.product = printableText(readAttribute(iface.parent_path() / "product").value_or(""));
    // Each term tests whether a number was read, not its value, so a class byte of 00 still counts
    // as present.
    f.hasClass = readNumber(iface / "bInterfaceClass", 16) && readNumber(iface / "bInterfaceSubClass", 16) &&
                 readNumber(iface / "bInterfaceProtocol", 16);
    // The link's target ends in the driver's name. An interface with no driver bound has no such
    // link, and driver stays empty.
    fs::path driverLink = fs::read_symlink(iface / "driver", ec);
    if (!ec)
        f.driver = driverLink.filename().string();
    f.ttys = findTtys(iface);
    f.netInterfaces = listNames(iface / "net");
    f.cdroms = findCdroms(iface);
    return f;
}

std::string labelled(const std::string& product, const std::string& child) {
    return (product.empty() ? std::string("USB Device") : product) + " (" + child + ")";
}

DeviceInfo baseInfo(const UsbFunction& f) {
    DeviceInfo info;
    info.sysfsPath = f.path.string();
    info.instanceId = BuildInstanceId(f.ids);
    info.hardwareIds = BuildHardwareIds(f.ids);
    if (f.hasClass)
        info.compatibleIds = BuildCompatibleIds(f.ids);
    info.enumerator = "USB";
    return info;
}

// The record of a function as a member of a set; nullopt when it is not one.
std::optional<DeviceInfo> asMember(const UsbFunction& f, DeviceSet set) {
    DeviceInfo info = baseInfo(f);
    switch (set) {
    // Ports and Modems share one test, having a tty, so the same function is a member of both
    // sets.
    case DeviceSet::Ports:
    case DeviceSet::Modems: {
        if (f.ttys.empty())
            return std::nullopt;
        const std::string& tty = f.ttys.front();
        int com = DeviceNameToComNumber(tty);
        // A tty that maps to no COM number is still reported, with an empty portName; its
        // devicePath remains usable to identify it.
        info.portName = com > 0 ? "COM" + std::to_string(com) : std::string();
        info.devicePath = DevRoot() + "/" + tty;
        info.friendlyName = labelled(f.product, tty);
        return info;
    }
    case DeviceSet::NetAdapters:
        if (f.netInterfaces.empty())
            return std::nullopt;
        info.friendlyName = labelled(f.product, f.netInterfaces.front());
        return info;
    case DeviceSet::Cdroms: {
        if (f.cdroms.empty())
            return std::nullopt;
        const ScsiCdrom& drive = f.cdroms.front();
        // The bound driver decides both the enumerator and the ending of the friendly name, so the
        // two must be changed together.
        bool usbStorage = f.driver == "usb-storage";
        info.enumerator = usbStorage ? "USBSTOR" : "SCSI";
        std::string name = drive.vendor.empty() ? drive.model : drive.vendor + " " + drive.model;
        info.friendlyName = name + (usbStorage ? " USB Device" : " SCSI CdRom Device");
        info.devicePath = DevRoot() + "/" + drive.sgName;
        return info;
    }
    }
    return std::nullopt;
}

struct GuidSet {
    const char* guid;
    DeviceSet set;
};

// Written without braces, as DeviceSetForClassGuid strips them before comparing; letter case does
// not matter. A set may have several rows, as Cdroms does.
constexpr GuidSet kClassGuids[] = {
    {"4d36e978-e325-11ce-bfc1-08002be10318", DeviceSet::Ports},        // setup class Ports
    {"4d36e96d-e325-11ce-bfc1-08002be10318", DeviceSet::Modems},       // setup class Modem
    {"4d36e972-e325-11ce-bfc1-08002be10318", DeviceSet::NetAdapters},  // setup class Net
    {"4d36e965-e325-11ce-bfc1-08002be10318", DeviceSet::Cdroms},       // setup class CDROM
    {"53f56308-b6bf-11d0-94f2-00a0c91efb8b", DeviceSet::Cdroms},       // interface class of CD-ROM drives
};

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The size test must come first: this form of std::equal takes no end for b and would read
    // past it if b were shorter. The casts are needed because tolower is undefined for negative
    // char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string SysfsRoot() {
    const char* root = std::getenv("TWL_SYSFS_ROOT");
    if (root && *root) {
        std::string r(root);
        // Trailing slashes go so that paths built on the root have no doubled ones: "/tmp/sys//"
        // becomes "/tmp/sys". The size test leaves a lone "/" as it is.
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        return r;
    }
    return "/sys";
}

std::string BuildInstanceId(const UsbFunctionIds& ids) {
    // The MI part appears only for composite devices. Vendor 0x1234, product 0xAB and interface 2
    // give USB\VID_1234&PID_00AB&MI_02, then a backslash and the suffix. The mask holds the
    // interface number to two hex digits.
    std::string id = ids.composite
        ? formatId("USB\\VID_%04X&PID_%04X&MI_%02X", ids.vendorId, ids.productId, ids.interfaceNumber & 0xff)
        : formatId("USB\\VID_%04X&PID_%04X", ids.vendorId, ids.productId);
    return id + "\\" + ids.instanceSuffix;
}

std::optional<UsbFunctionIds> ReadUsbIds(const std::string& sysfsPath) {
    std::error_code ec;
    fs::path node = fs::canonical(sysfsPath, ec);
    if (ec)
        return std::nullopt;
    // The path may name an interface or a whole device. The vendor and product attributes belong
    // to the device, so for an interface they are read one level up.
    bool isInterface = fs::exists(node / "bInterfaceNumber", ec);
    fs::path device = isInterface ? node.parent_path() : node;
    auto vid = readNumber(device / "idVendor", 16);
    auto pid = readNumber(device / "idProduct", 16);
    if (!vid || !pid)
        return std::nullopt;
    UsbFunctionIds ids;
    ids.vendorId = static_cast<uint16_t>(*vid);
    ids.productId = static_cast<uint16_t>(*pid);
    readDeviceIds(device, ids);
    if (!isInterface) {
        ids.composite = false;  // the whole device: no MI part
        return ids;
    }
    auto number = readNumber(node / "bInterfaceNumber", 16);
    // The interface number is required, since it tells the functions of a composite device apart;
    // a class byte that cannot be read merely counts as 0.
    if (!number)
        return std::nullopt;
    ids.interfaceNumber = static_cast<int>(*number);
    ids.interfaceClass = static_cast<uint8_t>(readNumber(node / "bInterfaceClass", 16).value_or(0));
    ids.interfaceSubClass = static_cast<uint8_t>(readNumber(node / "bInterfaceSubClass", 16).value_or(0));
    ids.interfaceProtocol = static_cast<uint8_t>(readNumber(node / "bInterfaceProtocol", 16).value_or(0));
    return ids;
}

// The more specific ID comes first: the one with the revision, then the same without it. A
// revision that could not be read shows as REV_0000.
std::vector<std::string> BuildHardwareIds(const UsbFunctionIds& ids) {
    int mi = ids.interfaceNumber & 0xff;
    if (ids.composite)
        return {formatId("USB\\VID_%04X&PID_%04X&REV_%04X&MI_%02X", ids.vendorId, ids.productId, ids.revision, mi),
                formatId("USB\\VID_%04X&PID_%04X&MI_%02X", ids.vendorId, ids.productId, mi)};
    return {formatId("USB\\VID_%04X&PID_%04X&REV_%04X", ids.vendorId, ids.productId, ids.revision),
            formatId("USB\\VID_%04X&PID_%04X", ids.vendorId, ids.productId)};
}

// Ordered from narrow to broad, each ID dropping the last part of the one before: class, subclass
// and protocol, then class and subclass, then class alone.
std::vector<std::string> BuildCompatibleIds(const UsbFunctionIds& ids) {
    return {formatId("USB\\Class_%02X&SubClass_%02X&Prot_%02X", ids.interfaceClass, ids.interfaceSubClass,
                     ids.interfaceProtocol),
            formatId("USB\\Class_%02X&SubClass_%02X", ids.interfaceClass, ids.interfaceSubClass),
            formatId("USB\\Class_%02X", ids.interfaceClass)};
}

std::string SanitizeInstanceSuffix(std::string_view text) {
    std::string out(text);
    // The backslash separates the parts of an instance ID, so one inside a serial number would
    // look like a further part. Replacement is one for one: "AB 12\3" becomes "AB_12_3".
    for (char& c : out)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '\\')
            c = '_';
    return out;
}

std::optional<DeviceSet> DeviceSetForClassName(std::string_view name) {
    if (EqualsNoCase(name, "Ports"))
        return DeviceSet::Ports;
    if (EqualsNoCase(name, "Modem"))
        return DeviceSet::Modems;
    return std::nullopt;
}

std::optional<DeviceSet> DeviceSetForClassGuid(std::string_view guid) {
    // 38 characters are the 36 of the GUID and its two braces. Text with only one brace is not
    // stripped and then matches no row.
    if (guid.size() == 38 && guid.front() == '{' && guid.back() == '}')
        guid = guid.substr(1, 36);
    for (const auto& row : kClassGuids)
        if (EqualsNoCase(guid, row.guid))
            return row.set;
    return std::nullopt;
}

std::vector<DeviceInfo> EnumerateDevices(DeviceSet set) {
    std::vector<DeviceInfo> devices;
    fs::path bus = fs::path(SysfsRoot()) / "bus/usb/devices";
    for (const auto& name : listNames(bus)) {
        if (name.find(':') == std::string::npos)
            continue;  // a whole device; its functions are listed beside it
        // A device unplugged between the listing and this read usually just yields no function and
        // is passed over.
        if (auto f = readFunction(bus / name))
            if (auto info = asMember(*f, set))
                devices.push_back(std::move(*info));
    }
    return devices;
}

std::optional<DeviceInfo> ReadDevice(const std::string& sysfsPath, DeviceSet set) {
    // The path must lead to an interface directory: readFunction turns away a whole device, which
    // has no bInterfaceNumber.
    auto f = readFunction(sysfsPath);
    if (!f)
        return std::nullopt;
    return asMember(*f, set);
}

bool IsSerialPortListed(int comNumber) {
    std::string node = ComNumberToDevicePath(comNumber);
    struct stat st {};
    // The node must exist and be a character device; a regular file of that name does not count as
    // a port.
    return !node.empty() && ::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Compares digit runs by value and other characters one by one, so ttyUSB2 comes before ttyUSB10.
bool NaturalLess(std::string_view a, std::string_view b) {
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            // Leading zeros carry no value, but one digit is kept so that "00" becomes "0" and not
            // an empty run.
            while (da.size() > 1 && da.front() == '0')
                da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0')
                db.remove_prefix(1);
            // With the zeros gone, the longer run is the larger number, and runs of equal length
            // compare correctly as text. Nothing is converted to an integer, so long runs cannot
            // overflow.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (da != db)
                return da < db;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name has run out, so the one with less left comes first: "1-4" before "1-4:1.0". Names
    // that differ only in leading zeros, such as "a01" and "a1", have nothing left on either side
    // and rank as equal.
    return a.size() - i < b.size() - j;
}

}  // namespace twl
