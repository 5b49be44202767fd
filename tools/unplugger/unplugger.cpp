#include "tools/unplugger/unplugger.h"

#include "platform/sysfs_usb.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace twl::unplugger {
namespace fs = std::filesystem;

namespace {

// One node of the USB tree that Windows would list as a device instance.
struct Node {
    fs::path path;
    bool isInterface = false;
};

// Devices and the interfaces of composite devices; the single interface of a
// plain device has the device's own IDs and is removed with it.
std::vector<Node> listNodes() {
    std::vector<Node> nodes;
    std::vector<std::string> names;
    fs::path bus = fs::path(SysfsRoot()) / "bus/usb/devices";
    std::error_code ec;
    for (fs::directory_iterator it(bus, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a, b); });
    for (const auto& name : names) {
        bool isInterface = name.find(':') != std::string::npos;
        nodes.push_back({bus / name, isInterface});
    }
    return nodes;
}

bool matches(const Node& node, const std::string& wanted) {
    auto ids = ReadUsbIds(node.path.string());
    if (!ids || (node.isInterface && !ids->composite))
        return false;
    auto hardwareIds = BuildHardwareIds(*ids);
    return std::any_of(hardwareIds.begin(), hardwareIds.end(),
                       [&](const std::string& id) { return EqualsNoCase(id, wanted); });
}

// Writes text to a sysfs attribute; the error text when that fails.
std::optional<std::string> writeAttribute(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    if (out && (out << text) && out.flush())
        return std::nullopt;
    int error = errno;
    return file.string() + ": " + (error ? std::strerror(error) : "write failed");
}

// Whether a removal through "authorized" was done before: the attribute
// already holds 0.
bool alreadyRemoved(const Node& node) {
    std::ifstream in(node.path / "authorized", std::ios::binary);
    std::string value;
    return in >> value && value == "0";
}

std::optional<std::string> remove(const Node& node) {
    std::error_code ec;
    if (!node.isInterface || fs::exists(node.path / "authorized", ec))
        return writeAttribute(node.path / "authorized", "0");
    fs::path driver = fs::canonical(node.path / "driver", ec);
    if (ec)
        return node.path.string() + ": no authorized attribute and no driver to unbind";
    return writeAttribute(driver / "unbind", node.path.filename().string());
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& err) {
    if (args.size() != 1 || args[0].empty()) {
        err << "usage: unplugger <hardware ID>, such as USB\\VID_1209&PID_7A57&MI_02\n";
        return kFailed;
    }
    const std::string& wanted = args[0];
    int removed = 0;
    int before = 0;  // matches removed by an earlier run
    std::optional<std::string> failure;
    for (const auto& node : listNodes()) {
        if (!matches(node, wanted))
            continue;
        if (alreadyRemoved(node)) {
            ++before;
            continue;
        }
        if (auto error = remove(node)) {
            if (!failure)
                failure = *error;
            continue;  // a refused removal does not stop the others
        }
        ++removed;
    }
    if (failure) {
        err << "unplugger: cannot remove " << *failure << "\n";
        return kFailed;
    }
    const auto devices = [](int n) { return std::to_string(n) + (n == 1 ? " device" : " devices"); };
    if (removed == 0 && before > 0) {
        err << "unplugger: nothing changed: " << devices(before) << " with the hardware ID " << wanted
            << (before == 1 ? " was" : " were") << " already removed\n";
        return kNoMatch;
    }
    if (removed == 0) {
        err << "unplugger: no present device has the hardware ID " << wanted << "\n";
        return kNoMatch;
    }
    err << "unplugger: removed " << devices(removed) << " with the hardware ID " << wanted;
    if (before > 0)
        err << " (" << devices(before) << " already removed)";
    err << "\n";
    return kRemoved;
}

}  // namespace twl::unplugger
