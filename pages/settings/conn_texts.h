#pragma once
// Texts and icon indexes the connection pages share: connection states,
// Wi-Fi authentication and connection modes, the Wi-Fi icon index, and the
// byte, speed, duration and time texts of the statistics and history tabs.
// Plain functions without widgets.

#include <QString>

#include <cstdint>
#include <ctime>

namespace twl::conn {

// Wi-Fi values as the WLAN library passes them on.
inline constexpr int kBssInfrastructure = 1;
inline constexpr int kBssIndependent = 2;

// Overlay kinds of a Wi-Fi icon.
enum class WlanOverlay : int { None = -1, Key = 0, Dot1x = 1, Profile = 2, Connected = 3 };

WlanOverlay WlanOverlayFor(int state, int authentication, int cipher, bool hasProfile);
// 0 for quality 0, 1 for 1..25, ... 4 for 76..100.
int WlanSignalBucket(int quality);
// Low 16 bits: overlay kind + 1 (0 none); high 16 bits: signal bucket plus
// 256 for an infrastructure network.
uint32_t GetWlanIconIndex(int state, int bssType, int authentication, int cipher, bool hasProfile,
                          int quality);

// The untranslated texts; empty for a value without text.
QString ConnStateText(int state);
QString WlanAuthText(int authentication);
QString WlanModeText(int connectionMode);

// "1.23MB", "1000B": decimals are cut, not rounded.
QString ByteText(int64_t bytes);
QString SpeedText(int64_t bytesPerSecond);
// Hours in full, so a connection of 25 hours reads 25:00:00.
QString DurationText(int64_t milliseconds);
// "hh:mm:ss MM/DD/YYYY" in local time.
QString LocalTimeText(std::time_t when);

}  // namespace twl::conn
