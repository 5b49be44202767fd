#pragma once
// WLAN profile XML: a profile record to and from its XML text.

#include "libs/skerrow/profile_data.h"

#include <optional>
#include <string>

namespace skerrow {

// The record of a profile XML; nullopt when the text does not parse or the
// profile is rejected (no SSIDConfig, a bad SSID).
std::optional<WlanProfileData> ParseProfileXml(const std::string& utf8Xml);
// The XML of a record, with the XML declaration.
std::optional<std::string> WriteProfileXml(const WlanProfileData& data);
// The XML with the text of every keyMaterial element replaced by a mask, for
// trace output.
std::string MaskKeyMaterial(const std::string& xml);

inline constexpr char kKeyMask[] = "********";

}  // namespace skerrow
