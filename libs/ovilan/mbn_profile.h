#pragma once
// The default connection profile as profile XML (root MBNProfile of the
// published mobile-broadband profile schema, version 1), built and patched
// with tinyxml2. Text is UTF-8, as the library keeps it.

#include <optional>
#include <string>

namespace ovilan {

inline constexpr char kProfileNamespace[] = "http://www.microsoft.com/networking/WWAN/profile/v1";

// The text of the first top-level element of that name in a profile; empty
// when there is no text, no such element or no MBNProfile root.
std::string GetProfileXmlValue(const std::optional<std::string>& profile, const char* element);

// The connection settings a profile holds (Context/AccessString and
// Context/UserLogonCred); nullopt when the text is no profile.
struct ProfileSettings {
    std::string name, apn, userName, password;
};
std::optional<ProfileSettings> ReadProfileSettings(const std::string& profile);

// What goes into the profile; a null field is "not given".
struct ProfileFields {
    const char* apn = nullptr;
    const char* userName = nullptr;
    const char* profileName = nullptr;
    const char* subscriberId = nullptr;
    const char* password = nullptr;
};

// Patches the cached profile (or starts a new one when there is none or it
// does not parse) and leaves the printed result in it.
//  - Name, IsDefault ("true") and AutoConnectOnInternet ("false") are written
//    only where missing or empty; ConnectionMode is always "manual".
//  - A known subscriber ID replaces the element's text, empty or not.
//  - Context/AccessString is written when an APN is given (an empty one too).
//  - A user name not given leaves the credentials alone; an empty one removes
//    them; otherwise UserName is written and a given password is written, an
//    empty password removing the old one.
void BuildMbnProfileXml(std::optional<std::string>& cached, const ProfileFields& fields);

// The profile text with the text of every Password element masked, for traces.
std::string MaskPassword(const std::string& profile);
// The profile text without its Password elements, for files.
std::string RemovePassword(const std::string& profile);

}  // namespace ovilan
