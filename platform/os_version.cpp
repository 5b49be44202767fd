/*
 * Turns the OSVersion setting into a small class number: the text is read from the ini file, split
 * at its first dot into two numbers, and the pair is looked up in an ordered table. Text that does
 * not parse and versions the table lacks both end as 0.
 */
#include "platform/os_version.h"

#include "platform/ini.h"

#include <array>

namespace twl {
namespace {

// Parses a run of decimal digits; nullopt when empty, not digits or too long.
std::optional<int> parseNumber(QStringView digits) {
    // The six-digit limit keeps value within int: it can reach 999999 at most.
    if (digits.isEmpty() || digits.size() > 6)
        return std::nullopt;
    int value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

struct ClassRow {
    int major;
    int minor;  // -1: any minor not listed before it
    int versionClass;
};

// Searched from the top and the first match wins, so {5, 0} must stay before {5, -1}: 5.2 fails
// the first row and takes class 2 from the second.
constexpr std::array<ClassRow, 5> kClasses{{
    {5, 0, 1},   // Windows 2000
    {5, -1, 2},  // Windows XP and Server 2003
    {6, 0, 3},   // Vista
    {6, 1, 4},   // Windows 7
    {6, 2, 5},   // Windows 8
}};

}  // namespace

std::optional<OsVersion> ParseOsVersion(const QString& text) {
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const std::optional<int> major = parseNumber(QStringView(text).left(dot));
    const std::optional<int> minor = parseNumber(QStringView(text).mid(dot + 1));
    if (!major || !minor)
        return std::nullopt;
    return OsVersion{*major, *minor};
}

int OsVersionClass(OsVersion version) {
    for (const ClassRow& row : kClasses)
        if (row.major == version.major && (row.minor == version.minor || row.minor < 0))
            return row.versionClass;
    return 0;
}

int ReadOsVersionClass(const QString& configIniPath) {
    const QString text = ReadProfileValue(QStringLiteral("software"), QStringLiteral("OSVersion"),
                                          configIniPath)
                             .value_or(QStringLiteral("6.1"));
    const std::optional<OsVersion> version = ParseOsVersion(text);
    return version ? OsVersionClass(*version) : 0;
}

}  // namespace twl
