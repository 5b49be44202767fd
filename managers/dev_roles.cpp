/*
 * Decides whether a device found on the system plays a given role of the modem. The role selects a
 * pattern from the settings, the pattern is completed with either of two device IDs, and the
 * device's instance ID must begin with the result. Where asked, the interface number in the
 * hardware IDs must also equal the one at the end of the pattern. The functions keep no state and
 * work on their arguments alone.
 */
#include "managers/dev_roles.h"

#include "platform/com_ports.h"

#include <cctype>
#include <optional>

namespace {

// Indexed by role number, so the rows must stay in the order of DevRole.
constexpr RoleDescription kRoles[] = {
    {"CTL_PATH", "Ports", "AT/URC", true},
    {"DATA_PATH", "Ports", "Dialup", true},
    {"DATA_PATH", "MODEM", "", false},
    {"CDROM_FriendlyName", "Ports", "", false},
    {"VOICE_PATH", "Ports", "Voice", true},
    {"NetCardID", "Ports", "", false},
};
constexpr RoleDescription kUnknownRole = {"CTL_PATH", "Ports", "", true};

// Gives -1 for a character that is no hex digit, which is how readHex finds the end of a number.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Reads 1 to maxDigits hex digits at pos; nullopt when there is none.
std::optional<int> readHex(std::string_view text, size_t& pos, size_t maxDigits) {
    int value = 0;
    size_t start = pos;
    while (pos < text.size() && pos - start < maxDigits && hexValue(text[pos]) >= 0)
        value = value * 16 + hexValue(text[pos++]);
    if (pos == start)
        return std::nullopt;
    return value;
}

// Only the text is raised to upper case, so the literal must be given in upper case. The position
// moves on a full match and stays put otherwise.
bool readLiteral(std::string_view text, size_t& pos, std::string_view literal) {
    if (text.substr(pos, literal.size()).size() != literal.size())
        return false;
    for (size_t i = 0; i < literal.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[pos + i])) != literal[i])
            return false;
    pos += literal.size();
    return true;
}

// The MI number of one hardware ID when it carries VID, PID, REV and MI.
std::optional<int> interfaceOf(std::string_view id) {
    size_t pos = 0;
    // "usb\vid_1234&pid_abcd&rev_0100&mi_02" passes the three fields and gives 2. A fifth digit in
    // a field fails, because the next literal is then not at the position reached.
    constexpr std::string_view fields[] = {"USB\\VID_", "&PID_", "&REV_"};
    for (auto field : fields)
        if (!readLiteral(id, pos, field) || !readHex(id, pos, 4))
            return std::nullopt;
    if (!readLiteral(id, pos, "&MI_"))
        return std::nullopt;
    return readHex(id, pos, 2);
}

}  // namespace

const RoleDescription& DescribeRole(int role) {
    if (role < 0 || role >= static_cast<int>(std::size(kRoles)))
        return kUnknownRole;
    return kRoles[role];
}

QString RolePattern(const HardwareConfig& config, int role) {
    switch (role) {
    case DEV_ROLE_DIALUP_PORT:
    case DEV_ROLE_DIALUP_MODEM:
        return config.dataPath;
    case DEV_ROLE_CDROM:
        return config.cdromFriendlyName;
    case DEV_ROLE_VOICE:
        return config.voicePath;
    case DEV_ROLE_NET_ADAPTER:
        return config.netCardId;
    default:
        return config.ctlPath;
    }
}

QString FormatDevicePattern(const QString& pattern, const QString& deviceId) {
    QString out = pattern;
    qsizetype at = out.indexOf(QLatin1String("%s"));
    if (at >= 0)
        out.replace(at, 2, deviceId);
    return out;
}

bool StartsWithNoCase(std::string_view text, const QString& prefix) {
    // Every string starts with an empty one, so an unset setting would otherwise match every
    // device.
    if (prefix.isEmpty())
        return false;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .startsWith(prefix, Qt::CaseInsensitive);
}

bool MatchesDevicePattern(std::string_view instanceId, const QString& pattern, const QString& deviceId1,
                          const QString& deviceId2) {
    if (pattern.isEmpty())
        return false;
    return StartsWithNoCase(instanceId, FormatDevicePattern(pattern, deviceId1)) ||
           StartsWithNoCase(instanceId, FormatDevicePattern(pattern, deviceId2));
}

int InterfaceNumberFromHardwareIds(const std::vector<std::string>& hardwareIds) {
    for (const auto& id : hardwareIds)
        if (auto mi = interfaceOf(id))
            return *mi;
    return 0;
}

int RequiredInterfaceNumber(const QString& pattern) {
    // Reading starts at the first of the two characters: "3_" gives 3, while "_3" gives 0.
    std::string tail = pattern.right(2).toStdString();
    size_t pos = 0;
    return readHex(tail, pos, 2).value_or(0);
}

bool DeviceMatchesRole(const twl::DeviceInfo& device, int role, const HardwareConfig& config, bool interfaceCheck) {
    if (role == DEV_ROLE_CDROM)
        return StartsWithNoCase(device.instanceId, config.cdromVidPid);
    QString pattern = RolePattern(config, role);
    if (!MatchesDevicePattern(device.instanceId, pattern, config.deviceId1, config.deviceId2))
        return false;
    // The network adapter is accepted by its pattern alone, even when the check is asked for.
    if (!interfaceCheck || role == DEV_ROLE_NET_ADAPTER)
        return true;
    // Both sides fall back to 0, so a device without an MI field fits a pattern that does not end
    // in hex digits.
    return InterfaceNumberFromHardwareIds(device.hardwareIds) == RequiredInterfaceNumber(pattern);
}

int DevicePortNumber(const twl::DeviceInfo& device) {
    return device.portName.empty() ? -1 : twl::PortNameToComNumber(device.portName);
}
