#pragma once
// The Windows version class that the program's branches test. On Linux it is
// a setting: config.ini [software] OSVersion, "major.minor", default "6.1",
// so that every branch can be chosen and tested.

#include <QString>

#include <optional>

namespace twl {

struct OsVersion {
    int major = 0;
    int minor = 0;
};

// "major.minor" with decimal digits only; nullopt for any other text.
std::optional<OsVersion> ParseOsVersion(const QString& text);

// 5.0 -> 1, 5.x (x other than 0) -> 2, 6.0 -> 3, 6.1 -> 4, 6.2 -> 5, other -> 0.
int OsVersionClass(OsVersion version);

// The class of the OSVersion setting in the given config.ini (default "6.1");
// 0 when the setting does not parse.
int ReadOsVersionClass(const QString& configIniPath);

}  // namespace twl
