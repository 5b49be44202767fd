/*
 * Checks, against fixed tables, how a Windows device is assigned a role such as control port or
 * CD-ROM. The early tests take the string steps one at a time: putting a device id into a pattern,
 * prefix matching of instance IDs, and reading an interface number from hardware IDs and from a
 * pattern. The later ones run DeviceMatchesRole on whole devices with simConfig() as settings,
 * then DescribeRole on known and unknown role numbers. The tests share no mutable state, so they
 * can run in any order.
 */
#include "managers/dev_roles.h"

#include <gtest/gtest.h>

namespace {

// The four %s patterns end in different MI numbers, so a device on one interface cannot pass for
// another role by prefix alone.
HardwareConfig simConfig() {
    HardwareConfig c;
    c.ctlPath = QStringLiteral("USB\\%s&MI_02");
    c.dataPath = QStringLiteral("USB\\%s&MI_00");
    c.voicePath = QStringLiteral("USB\\%s&MI_03");
    c.netCardId = QStringLiteral("USB\\%s&MI_04");
    c.deviceId1 = QStringLiteral("VID_1209&PID_7A57");
    c.deviceId2 = QStringLiteral("VID_1209&PID_7A58");
    // Holds the full prefix with no %s, so neither device id affects the CD-ROM match.
    c.cdromVidPid = QStringLiteral("USB\\VID_1209&PID_7A50");
    return c;
}

twl::DeviceInfo device(const std::string& instance, std::vector<std::string> hardware) {
    twl::DeviceInfo d;
    d.instanceId = instance;
    d.hardwareIds = std::move(hardware);
    return d;
}

// Only the first %s is replaced; a second one, %d and %n stay as literal text. An empty id still
// removes the placeholder, which gives USB\&MI_02.
TEST(DevRoles, PatternsTakeTheDeviceIdInPlaceOfTheirOnlyPlaceholder) {
    struct Case { const char* pattern; const char* id; const char* expected; };
    const Case cases[] = {
        {"USB\\%s&MI_02", "VID_1209&PID_7A57", "USB\\VID_1209&PID_7A57&MI_02"},
        {"USB\\%s&MI_02", "", "USB\\&MI_02"},
        {"USB\\%d%n%s%s", "X", "USB\\%d%nX%s"},  // installation text, never a format
        {"USB\\VID_1209", "X", "USB\\VID_1209"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDevicePattern(QString::fromLatin1(c.pattern), QString::fromLatin1(c.id)),
                  QString::fromLatin1(c.expected));
    }
}

// The pattern is tried with each id in turn. For the second variant, id1 gives a prefix ending in
// 7A57&MI_02, which fails, and id2 gives 7A58&MI_02, which fits.
TEST(DevRoles, InstanceIdsMatchByPrefixWithEitherDeviceId) {
    struct Case { const char* name; const char* instance; const char* id1; const char* id2; bool match; };
    const Case cases[] = {
        {"first variant", "USB\\VID_1209&PID_7A57&MI_02\\TWLSIM0001", "VID_1209&PID_7A57", "VID_1209&PID_7A58", true},
        {"second variant", "USB\\VID_1209&PID_7A58&MI_02\\X", "VID_1209&PID_7A57", "VID_1209&PID_7A58", true},
        {"case does not count", "usb\\vid_1209&pid_7a57&mi_02\\x", "VID_1209&PID_7A57", "", true},
        {"other interface", "USB\\VID_1209&PID_7A57&MI_03\\X", "VID_1209&PID_7A57", "VID_1209&PID_7A58", false},
        {"other product", "USB\\VID_1209&PID_7A50\\X", "VID_1209&PID_7A57", "VID_1209&PID_7A58", false},
        {"empty first id: fixed part only", "USB\\&MI_02\\X", "", "VID_1209&PID_7A58", true},
        {"shorter than the pattern", "USB\\VID_1209", "VID_1209&PID_7A57", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MatchesDevicePattern(c.instance, QStringLiteral("USB\\%s&MI_02"), QString::fromLatin1(c.id1),
                                       QString::fromLatin1(c.id2)),
                  c.match);
    }
    // An empty prefix would fit every instance ID, so an empty pattern has to be refused
    // explicitly.
    EXPECT_FALSE(MatchesDevicePattern("USB\\ANY", QString(), QString(), QString())) << "no setting, no device";
}

// A full id is one with a REV part. In the "second string" row the first id lacks REV, so its
// MI_03 is passed over and MI_04 gives 4. Missing or unreadable numbers give 0.
TEST(DevRoles, InterfaceNumberComesFromTheFirstFullHardwareId) {
    struct Case { const char* name; std::vector<std::string> ids; int expected; };
    const Case cases[] = {
        {"composite", {"USB\\VID_1209&PID_7A57&REV_0100&MI_02", "USB\\VID_1209&PID_7A57&MI_02"}, 2},
        {"hex number", {"USB\\VID_12D1&PID_1001&REV_0000&MI_0A"}, 10},
        {"lower case", {"usb\\vid_12d1&pid_1001&rev_0000&mi_0b"}, 11},
        {"no MI part", {"USB\\VID_1209&PID_7A50&REV_0100", "USB\\VID_1209&PID_7A50"}, 0},
        {"second string carries it", {"USB\\VID_1209&PID_7A57&MI_03", "USB\\VID_1209&PID_7A57&REV_0100&MI_04"}, 4},
        {"none", {}, 0},
        {"garbage", {"USB\\VID_&PID_&REV_&MI_"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InterfaceNumberFromHardwareIds(c.ids), c.expected);
    }
}

// The digits are hexadecimal, so MI_12 means 18, not 12. A pattern that doesn't end in a number
// requires interface 0.
TEST(DevRoles, RequiredInterfaceIsTheHexNumberAtTheEndOfThePattern) {
    struct Case { const char* pattern; int expected; };
    const Case cases[] = {
        {"USB\\%s&MI_02", 2}, {"USB\\%s&MI_00", 0}, {"USB\\%s&MI_0A", 10}, {"USB\\%s&MI_0a", 10},
        {"USB\\%s&MI_12", 0x12}, {"USB\\%s", 0}, {"", 0}, {"2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(RequiredInterfaceNumber(QString::fromLatin1(c.pattern)), c.expected);
    }
}

TEST(DevRoles, DevicesMatchRolesWithAndWithoutTheInterfaceCheck) {
    const HardwareConfig config = simConfig();
    auto ctl = device("USB\\VID_1209&PID_7A57&MI_02\\S",
                      {"USB\\VID_1209&PID_7A57&REV_0100&MI_02", "USB\\VID_1209&PID_7A57&MI_02"});
    // A device whose instance ID claims interface 2 but whose hardware IDs say 3.
    auto liar = device("USB\\VID_1209&PID_7A57&MI_02\\S", {"USB\\VID_1209&PID_7A57&REV_0100&MI_03"});
    auto whole = device("USB\\VID_1209&PID_7A57\\TWLSIM0001", {"USB\\VID_1209&PID_7A57&REV_0100"});
    auto cdrom = device("usb\\vid_1209&pid_7a50\\S", {});
    // The pattern asks for MI_04 and the hardware ID says 7, so this device matches only if the
    // check is skipped for adapters even when requested.
    auto adapter = device("USB\\VID_1209&PID_7A57&MI_04\\S", {"USB\\VID_1209&PID_7A57&REV_0100&MI_07"});
    // Holds the device by reference, so the devices above must outlive the table.
    struct Case { const char* name; const twl::DeviceInfo& d; int role; bool check; bool match; };
    const Case cases[] = {
        {"control port", ctl, DEV_ROLE_CONTROL, true, true},
        {"voice role refuses it", ctl, DEV_ROLE_VOICE, true, false},
        {"interface check catches it", liar, DEV_ROLE_CONTROL, true, false},
        {"without the check", liar, DEV_ROLE_CONTROL, false, true},
        {"unknown role reads CTL_PATH", ctl, 42, true, true},
        {"CD-ROM by prefix", cdrom, DEV_ROLE_CDROM, false, true},
        {"adapters have no interface check", adapter, DEV_ROLE_NET_ADAPTER, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceMatchesRole(c.d, c.role, config, c.check), c.match);
    }

    // A device without MI part counts as interface 0.
    struct WholeCase { const char* dataPath; bool match; };
    // All three patterns are prefixes of the instance ID, so the interface number decides. The
    // device counts as 0. The second row ends in hex digits that aren't zero and fails; the third
    // ends in 00 and passes. The first passes because its number is read before the id replaces
    // %s; afterwards it would end like the second.
    const WholeCase wholeCases[] = {
        {"USB\\%s", true}, {"USB\\VID_1209&PID_7A57", false}, {"USB\\VID_1209&PID_7A57\\TWLSIM00", true},
    };
    for (const auto& c : wholeCases) {
        SCOPED_TRACE(c.dataPath);
        // A fresh copy for each row keeps one row's dataPath out of the next.
        HardwareConfig wholeConfig = config;
        wholeConfig.dataPath = QString::fromLatin1(c.dataPath);
        EXPECT_EQ(DeviceMatchesRole(whole, DEV_ROLE_DIALUP_PORT, wholeConfig, true), c.match);
    }
}

TEST(DevRoles, UnknownRolesAreDescribedAsTheControlPortWithoutName) {
    EXPECT_STREQ(DescribeRole(0).traceName, "AT/URC");
    EXPECT_STREQ(DescribeRole(1).traceName, "Dialup");
    EXPECT_STREQ(DescribeRole(4).traceName, "Voice");
    EXPECT_STREQ(DescribeRole(2).setupClass, "MODEM");
    // Covers numbers below and above the known roles, since a negative one must not be used as an
    // index either.
    for (int role : {-1, 6, 100}) {
        SCOPED_TRACE(role);
        EXPECT_STREQ(DescribeRole(role).configKey, "CTL_PATH");
        EXPECT_STREQ(DescribeRole(role).traceName, "");
    }
    EXPECT_FALSE(DescribeRole(DEV_ROLE_DIALUP_MODEM).isPort);
    EXPECT_FALSE(DescribeRole(DEV_ROLE_NET_ADAPTER).isPort);
}

}  // namespace
