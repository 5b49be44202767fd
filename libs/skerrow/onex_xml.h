#pragma once
// The 802.1X part of a profile: the OneX element and its EAP host
// configuration, read into and written from WlanOneXSettings.

#include "libs/skerrow/profile_data.h"

#include <tinyxml2.h>

namespace skerrow {

WlanOneXSettings ReadOneX(const tinyxml2::XMLElement* oneX);
void WriteOneX(tinyxml2::XMLElement* security, const WlanOneXSettings& settings);

// The method settings in a Config element's Eap child (type from its Type).
std::unique_ptr<CEapDetail> ReadEapConfigXml(const tinyxml2::XMLElement* eap);

}  // namespace skerrow
