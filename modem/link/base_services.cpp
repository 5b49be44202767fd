/*
 * Reads and writes ini settings next to the program and converts text between QString, bytes and
 * UCS2 hex. Reads of config.ini look first in an optional shipped file, key by key, and fall back
 * to the file in the program directory. Writes go only to the program directory, so a key present
 * in the shipped file keeps its shipped value on reading. SetShippedConfigPath therefore has to
 * run before the first read that should see that file.
 */
#include "modem/link/base_services.h"

#include "platform/ini.h"
#include "platform/latin1.h"
#include "platform/os_version.h"
#include "platform/paths.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

namespace {

// GetConfigInt64 reads its text through a 32-character buffer.
constexpr int kInt64TextBuffer = 32;

// Scans like "%I64d": leading white space, an optional sign, then at least one
// decimal digit; a number past the 64-bit range saturates instead of wrapping.
std::optional<qint64> scanInt64(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // The sign is noted before it is skipped. Text after the digits is ignored, so " +42abc" gives
    // 42, while "-" alone has no digit and gives nothing.
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == i)
        return std::nullopt;
    // Parse with the sign so that the lowest value itself is in range.
    std::string digits(negative ? "-" : "");
    // Only a minus is put back, because std::from_chars does not accept a leading plus.
    digits.append(text, i, end - i);
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range)
        return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return value;
}

// Returns a reference so that SetShippedConfigPath can assign through it. The static is built on
// first use and starts empty, which means that there is no shipped file.
QString& ShippedConfig() {
    static QString path;
    return path;
}

// The comparison is exact, so a name in another case or with a path bypasses the shipped file. An
// empty name counts, as GetConfigPath also turns it into config.ini.
bool IsConfigIni(const QString& file) {
    return file.isEmpty() || file == QLatin1String("config.ini");
}

// The shipped file's value of a key of config.ini, when it has the key.
bool ShippedValue(const QString& section, const QString& key, QString& value) {
    const QString& shipped = ShippedConfig();
    if (shipped.isEmpty() || section.isEmpty() || key.isEmpty())
        return false;
    static const QString kAbsent = QStringLiteral("\x01absent\x01");
    QString text;
    // The marker is passed as the default, so getting it back means the key is missing. A key that
    // is present but empty returns empty text and still counts as found.
    twl::GetPrivateProfileString(section, key, kAbsent, text, 4096, shipped);
    if (text == kAbsent)
        return false;
    value = text;
    return true;
}

}  // namespace

void SetShippedConfigPath(const QString& path) {
    ShippedConfig() = path;
}

QString ShippedConfigPath() {
    return ShippedConfig();
}

QString GetConfigPath(const QString& file) {
    const QString dir = ModuleDir();
    if (dir.isEmpty())
        return {};
    // No separator is inserted, so the directory text has to end with one.
    return dir + (file.isEmpty() ? QStringLiteral("config.ini") : file);
}

int GetConfigInt(const QString& section, const QString& key, int def, const QString& file) {
    QString shipped;
    // The text fetched here only proves that the key exists; the number is read again from the
    // same file, so both files follow the same rules for numbers and defaults.
    if (IsConfigIni(file) && ShippedValue(section, key, shipped))
        return twl::GetPrivateProfileInt(section, key, def, ShippedConfig());
    return twl::GetPrivateProfileInt(section, key, def, GetConfigPath(file));
}

int GetConfigString(const QString& section, const QString& key, const QString& def, QString& out,
                    int bufferChars, const QString& file) {
    QString shipped;
    if (IsConfigIni(file) && ShippedValue(section, key, shipped))
        return twl::GetPrivateProfileString(section, key, def, out, bufferChars, ShippedConfig());
    return twl::GetPrivateProfileString(section, key, def, out, bufferChars, GetConfigPath(file));
}

qint64 GetConfigInt64(const QString& section, const QString& key, qint64 def,
                      const QString& file) {
    QString text;
    // Zero characters means a missing or an empty value, and both give the default. The longest
    // 64-bit number has 20 characters with its sign, so it fits the buffer.
    if (GetConfigString(section, key, QStringLiteral(""), text, kInt64TextBuffer, file) == 0)
        return def;
    return scanInt64(twl::QStringToAnsi(text)).value_or(def);
}

bool WriteConfigInt(const QString& section, const QString& key, int value, const QString& file) {
    return WriteConfigString(section, key, QString::number(value), file);
}

bool WriteConfigString(const QString& section, const QString& key, const QString& value,
                       const QString& file) {
    const QString path = GetConfigPath(file);
    // Null and empty differ here: a null key deletes the whole section, even when the value is
    // null too, and a null value deletes one key. An empty but non-null value is written as an
    // empty setting.
    if (key.isNull())
        return twl::DeleteProfileSection(section, path);
    if (value.isNull())
        return twl::DeleteProfileKey(section, key, path);
    return twl::WritePrivateProfileString(section, key, value, path);
}

bool WriteConfigInt64(const QString& section, const QString& key, qint64 value,
                      const QString& file) {
    return WriteConfigString(section, key, QString::number(value), file);
}

int GetWindowsVersionClass() {
    return twl::ReadOsVersionClass(GetConfigPath());
}

QString ModuleDir() {
    return twl::ProgramDir();
}

std::string NarrowCString(const QString& s) {
    std::string out;
    out.reserve(static_cast<size_t>(s.size()));
    // Keeps the low byte of each UTF-16 unit and drops the high one, so U+0141 becomes 0x41, the
    // letter A. Use it only where characters up to U+00FF are expected.
    for (QChar c : s)
        out.push_back(static_cast<char>(c.unicode() & 0xFF));
    return out;
}

std::string EncodeUCS2txt(const QString& s) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(static_cast<size_t>(s.size()) * 4);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Writes the highest four bits first, so U+00E9 becomes 00e9. A character outside the
        // 16-bit range is two units in QString and gives eight digits.
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(kDigits[(u >> shift) & 0xF]);
    }
    return out;
}

QString DecodeUCS2txt(const std::string& hex) {
    QString out;
    out.reserve(static_cast<qsizetype>(hex.size() / 4));
    // Only complete groups of four are read: 00410 gives A and the last digit is dropped.
    for (size_t group = 0; group + 4 <= hex.size(); group += 4) {
        char16_t unit = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int digit = HexDigitValue(hex[group + k]);
            // One bad digit in a complete group discards what was decoded so far and returns the
            // whole input as plain text, so 0041004G comes back unchanged. The test must precede
            // the shift, where -1 would set every bit.
            if (digit < 0)
                return twl::AnsiToQString(hex);
            unit = static_cast<char16_t>((unit << 4) | digit);
        }
        out.append(QChar(unit));
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
