#pragma once
// The 802.1X part of a profile: the OneX element and its EAP host
// configuration, read into and written from WlanOneXSettings.

#include "libs/skerrow/profile_data.h"

#include <tinyxml2.h>

namespace skerrow {

// The settings of a OneX element; nullopt when its EAP methods nest deeper
// than kMaxEapNesting, which refuses the whole profile.
std::optional<WlanOneXSettings> ReadOneX(const tinyxml2::XMLElement* oneX);
// False, writing nothing of the EAP method, when it nests deeper than
// kMaxEapNesting.
bool WriteOneX(tinyxml2::XMLElement* security, const WlanOneXSettings& settings);

// The method settings in a Config element's Eap child (type from its Type).
// depth is how many methods hold this one; past kMaxEapNesting the method is
// refused and tooDeep set.
std::unique_ptr<CEapDetail> ReadEapConfigXml(const tinyxml2::XMLElement* eap, int depth, bool& tooDeep);

}  // namespace skerrow
