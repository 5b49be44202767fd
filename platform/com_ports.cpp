#include "platform/com_ports.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace twl {
namespace {

constexpr int kAcmBase = 101;

// Parses a whole string of decimal digits; -1 when empty, not digits or too large.
int parseNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 6)
        return -1;
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return -1;
    return value;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

std::string DevRoot() {
    const char* root = std::getenv("TWL_DEV_ROOT");
    if (root && *root) {
        std::string r(root);
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        return r;
    }
    return "/dev";
}

std::string ComNumberToDevicePath(int com) {
    if (com < 1)
        return {};
    if (com >= kAcmBase)
        return DevRoot() + "/ttyACM" + std::to_string(com - kAcmBase);
    return DevRoot() + "/ttyUSB" + std::to_string(com - 1);
}

int DeviceNameToComNumber(std::string_view name) {
    if (auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (name.starts_with("ttyUSB")) {
        int k = parseNumber(name.substr(6));
        return k < 0 || k + 1 >= kAcmBase ? -1 : k + 1;
    }
    if (name.starts_with("ttyACM")) {
        int k = parseNumber(name.substr(6));
        return k < 0 ? -1 : k + kAcmBase;
    }
    return -1;
}

int PortNameToComNumber(std::string_view portName) {
    if (portName.starts_with("\\\\.\\"))
        portName.remove_prefix(4);
    if (!startsWithNoCase(portName, "COM"))
        return -1;
    int n = parseNumber(portName.substr(3));
    return n < 1 ? -1 : n;
}

std::string PortNameToDevicePath(std::string_view portName) {
    int com = PortNameToComNumber(portName);
    if (com > 0)
        return ComNumberToDevicePath(com);
    return std::string(portName);
}

}  // namespace twl
