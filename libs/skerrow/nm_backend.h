#pragma once
// The WLAN service over NetworkManager on D-Bus: WiFi devices are the
// interfaces, access points the visible networks, WiFi connection settings
// the profiles (the profile XML is kept beside the settings, so a load
// returns what was saved), activation and deactivation the connects and
// disconnects, device state changes the notifications.

#include "libs/skerrow/wlan_api.h"

namespace skerrow {

// busAddress empty: the system bus.
SKERROW_API std::shared_ptr<WlanBackend> MakeNmBackend(const QString& busAddress = QString());

}  // namespace skerrow
