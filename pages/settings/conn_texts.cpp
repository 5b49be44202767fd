/*
 * Turns state codes, byte counts and times into display texts, and Wi-Fi properties into an icon
 * index. The functions keep no state, and codes outside the handled ranges fall to a default
 * instead of failing. Amounts and durations are cut by integer division before formatting, so a
 * figure never reads higher than it is.
 */
#include "pages/settings/conn_texts.h"
#include "pages/settings/settings_texts.h"

#include <array>
#include <cstdio>

namespace twl::conn {

namespace {

bool IsOneOf(int value, std::initializer_list<int> set) {
    for (int v : set)
        if (v == value)
            return true;
    return false;
}

QString Format(const char* pattern, double value) {
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), pattern, value);
    return QString::fromLatin1(buf.data());
}

}  // namespace

// The order of the tests is the priority: a connected network shows Connected even if it has a
// profile, and a profile hides the security overlays.
WlanOverlay WlanOverlayFor(int state, int authentication, int cipher, bool hasProfile) {
    if (state == 9)
        return WlanOverlay::Connected;
    if (hasProfile)
        return WlanOverlay::Profile;
    if (IsOneOf(authentication, {3, 5, 6}))
        return WlanOverlay::Dot1x;
    // The cipher counts on its own, so authentication 1 with cipher 257 still gives Key.
    if (IsOneOf(authentication, {2, 4, 7}) || IsOneOf(cipher, {1, 5, 257}))
        return WlanOverlay::Key;
    return WlanOverlay::None;
}

int WlanSignalBucket(int quality) {
    if (quality <= 0)
        return 0;
    // Without this cap a quality of 101 would give bucket 5.
    if (quality > 100)
        quality = 100;
    // Adding 24 rounds the division up: 25 gives 49 / 25 = 1, and 26 gives 50 / 25 = 2.
    return (quality + 24) / 25;
}

uint32_t GetWlanIconIndex(int state, int bssType, int authentication, int cipher, bool hasProfile,
                          int quality) {
    const int overlay = static_cast<int>(WlanOverlayFor(state, authentication, cipher, hasProfile));
    // Example: an infrastructure network at quality 60 has bucket 3, so the high half is 259; when
    // connected the low half is 3 + 1, giving 0x01030004.
    const uint32_t high = static_cast<uint32_t>(WlanSignalBucket(quality)) +
                          (bssType == kBssInfrastructure ? 256u : 0u);
    return (high << 16) | static_cast<uint32_t>(overlay + 1);
}

QString ConnStateText(int state) {
    switch (state) {
    case 0: return SettingsText(kStrUnavailable);
    case 1: return SettingsText(kStrNoProfile);
    case 2: return SettingsText(kStrNoNetwork);
    case 3: return SettingsText(kStrDisconnected);
    case 4: return SettingsText(kStrFailedToConnect);
    case 5: return SettingsText(kStrDisconnecting);
    case 6:
    case 7: return SettingsText(kStrConnecting);
    case 8: return SettingsText(kStrAssociating);
    case 9: return SettingsText(kStrConnected);
    default: return {};
    }
}

// Any value outside 2..7 reads as Open, not as an empty text.
QString WlanAuthText(int authentication) {
    switch (authentication) {
    case 2: return SettingsText(kStrShared);
    case 3:
    case 5: return QStringLiteral("WPA");
    case 4: return QStringLiteral("WPA-PSK");
    case 6: return QStringLiteral("WPA2");
    case 7: return QStringLiteral("WPA2-PSK");
    default: return SettingsText(kStrOpen);
    }
}

QString WlanModeText(int connectionMode) {
    if (connectionMode == 1)
        return SettingsText(kStrManual);
    if (connectionMode >= 2)
        return SettingsText(kStrAutomatic);
    return {};
}

// Units are decimal and each limit itself stays in the smaller unit: 1000 reads 1000B, 1001 reads
// 1.00KB. For 1999, 1999 / 10 = 199 gives 1.99KB.
QString ByteText(int64_t bytes) {
    if (bytes > 1000000000)
        return Format("%.2fGB", static_cast<double>(bytes / 10000000) * 0.01);
    if (bytes > 1000000)
        return Format("%.2fMB", static_cast<double>(bytes / 10000) * 0.01);
    if (bytes > 1000)
        return Format("%.2fKB", static_cast<double>(bytes / 10) * 0.01);
    return QString::number(bytes) + QLatin1Char('B');
}

QString SpeedText(int64_t bytesPerSecond) { return ByteText(bytesPerSecond) + QStringLiteral("/s"); }

QString DurationText(int64_t milliseconds) {
    if (milliseconds < 0)
        milliseconds = 0;
    const int64_t seconds = milliseconds / 1000;
    // Hours are neither wrapped nor padded: 90061000 ms is 90061 s and reads 25:01:01, while zero
    // reads 0:00:00.
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

QString LocalTimeText(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    // tm counts months from 0 and years from 1900, hence the two additions.
    return QString::asprintf("%02d:%02d:%02d %02d/%02d/%04d", t.tm_hour, t.tm_min, t.tm_sec,
                             t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
}

}  // namespace twl::conn
