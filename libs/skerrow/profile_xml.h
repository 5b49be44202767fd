#pragma once
// WLAN profile XML: a profile record to and from its XML text.

#include "libs/skerrow/profile_data.h"

#include <optional>
#include <string>

namespace skerrow {

// The record of a profile XML; nullopt when the text does not parse or the
// profile is rejected (no SSIDConfig, a bad SSID, EAP methods nested deeper
// than kMaxEapNesting).
std::optional<WlanProfileData> ParseProfileXml(const std::string& utf8Xml);
// The XML of a record, with the XML declaration; nullopt when its EAP
// methods nest deeper than kMaxEapNesting.
std::optional<std::string> WriteProfileXml(const WlanProfileData& data);
// The XML with the content of every keyMaterial element (with or without a
// namespace prefix, whatever the whitespace in its tags) replaced by a mask,
// for trace output. Text that does not parse is masked by a scan of its tags.
std::string MaskKeyMaterial(const std::string& xml);

inline constexpr char kKeyMask[] = "********";

}  // namespace skerrow
