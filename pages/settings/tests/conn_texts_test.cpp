/*
 * Checks the functions that turn connection codes, byte counts, durations and times into icon
 * indexes and display text. They are called directly, without a page or a backend, and mostly from
 * tables of input and expected result. The tables concentrate on the limits: unknown codes, the
 * edges of signal steps and units, and negative values.
 */
#include "pages/settings/conn_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace twl::conn {
namespace {

struct IconCase {
    const char* name;
    int state, bss, auth, cipher;
    bool profile;
    int quality;
    uint32_t index;
};

// The upper 16 bits hold the signal step, plus 256 unless the network is ad hoc; the lower 16 hold
// the overlay. Quality 25 gives step 1 and 26 gives step 2. For the overlay, connected (4) beats a
// saved profile (3), which beats the security kinds.
TEST(WlanIcon, IndexCombinesKindSignalAndOverlay) {
    const IconCase cases[] = {
        {"connected_wpa2psk_shows_connected", 9, 1, 7, 4, false, 80, ((256u + 4) << 16) | 4},
        {"profile_beats_security", 3, 1, 7, 4, true, 50, ((256u + 2) << 16) | 3},
        {"wpa2_enterprise_is_dot1x", 3, 1, 6, 4, false, 100, ((256u + 4) << 16) | 2},
        {"wpa_psk_is_key", 3, 1, 4, 2, false, 1, ((256u + 1) << 16) | 1},
        {"open_wep_cipher_is_key", 3, 1, 1, 257, false, 0, (256u << 16) | 1},
        {"open_no_cipher_has_no_overlay", 3, 1, 1, 0, false, 75, ((256u + 3) << 16) | 0},
        {"quality_25_bucket_1", 3, 1, 1, 0, false, 25, ((256u + 1) << 16)},
        {"quality_26_bucket_2", 3, 1, 1, 0, false, 26, ((256u + 2) << 16)},
        {"ad_hoc_has_no_256", 3, 2, 1, 0, false, 26, (2u << 16)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetWlanIconIndex(c.state, c.bss, c.auth, c.cipher, c.profile, c.quality), c.index)
            << c.name;
}

TEST(ConnTexts, Tables) {
    // Codes outside 0 to 9 give a blank text.
    const std::pair<int, const char*> states[] = {
        {0, "Unavailable"}, {1, "No profile"},  {2, "No network"},   {3, "Disconnected"},
        {4, "Failed to connect"}, {5, "Disconnecting"}, {6, "Connecting"}, {7, "Connecting"},
        {8, "Associating"}, {9, "Connected"}, {10, ""}, {-1, ""}};
    for (auto [s, text] : states)
        EXPECT_EQ(ConnStateText(s), QString::fromLatin1(text)) << s;
    const std::pair<int, const char*> auths[] = {{1, "Open"}, {2, "Shared"}, {3, "WPA"},
                                                 {4, "WPA-PSK"}, {5, "WPA"}, {6, "WPA2"},
                                                 {7, "WPA2-PSK"}, {8, "Open"}};
    for (auto [a, text] : auths)
        EXPECT_EQ(WlanAuthText(a), QString::fromLatin1(text)) << a;
    EXPECT_EQ(WlanModeText(0), QString());
    EXPECT_EQ(WlanModeText(1), QStringLiteral("Manual"));
    EXPECT_EQ(WlanModeText(2), QStringLiteral("Automatic"));
    EXPECT_EQ(WlanModeText(3), QStringLiteral("Automatic"));
}

TEST(ConnTexts, ByteAndSpeedTextCutDecimals) {
    // A unit changes only above 1000, not at it: 1000 stays in bytes, while 1001 is 1.001 KB, cut
    // to 1.00. Cutting instead of rounding keeps 999999999 at 999.99MB.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0B"},          {-5, "-5B"},          {1000, "1000B"},       {1001, "1.00KB"},
        {1999, "1.99KB"},   {1234567, "1.23MB"},  {1000000, "1000.00KB"}, {999999999, "999.99MB"},
        {1234567890, "1.23GB"}, {5000000000000LL, "5000.00GB"}};
    for (auto [bytes, text] : cases)
        EXPECT_EQ(ByteText(bytes), QString::fromLatin1(text)) << bytes;
    EXPECT_EQ(SpeedText(2048), QStringLiteral("2.04KB/s"));
}

TEST(ConnTexts, DurationKeepsFullHours) {
    EXPECT_EQ(DurationText(0), QStringLiteral("0:00:00"));
    // Input is in milliseconds and the rest is dropped: 61999 gives 61 seconds.
    EXPECT_EQ(DurationText(61'999), QStringLiteral("0:01:01"));
    EXPECT_EQ(DurationText(25LL * 3600 * 1000), QStringLiteral("25:00:00"));
    EXPECT_EQ(DurationText(100LL * 3600 * 1000 + 59 * 60 * 1000 + 59 * 1000), QStringLiteral("100:59:59"));
    EXPECT_EQ(DurationText(-1), QStringLiteral("0:00:00"));
}

TEST(ConnTexts, LocalTimeIsHourFirstThenMonthDayYear) {
    // The result depends on the process's time zone, so it is fixed here; tzset() makes the C
    // library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2026-03-04 05:06:07 UTC
    EXPECT_EQ(LocalTimeText(1772600767), QStringLiteral("05:06:07 03/04/2026"));
}

}  // namespace
}  // namespace twl::conn
