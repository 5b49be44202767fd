/*
 * Checks how the static address setter turns modem values and the interface's present state into
 * commands. FakeRunner stands in for the system: it records each command line and answers from a
 * table, so tests can compare exact commands and their order. In a full run the setter checks the
 * modem values, reads the state with two commands, decides what differs, asks the question and
 * only then changes things. Further tests call the parsers and rules directly, and the last one
 * looks for the modem's interface in a temporary sysfs tree.
 */
#include "pages/settings/static_ip_setter.h"
#include "pages/settings/tests/modem_sysfs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace twl::conn {
namespace {

// Answers each command line from a table; records what ran.
class FakeRunner : public ProcessRunner {
public:
    // The key is the whole command line joined with spaces, so reading the servers and setting
    // them are separate entries. A line without an entry counts as started, not stopped, with
    // defaultExit and no output.
    ProcessResult Run(const QStringList& argv, const std::atomic<bool>&) override {
        ran.push_back(argv);
        const QString key = argv.join(' ');
        if (auto it = replies.find(key); it != replies.end())
            return it->second;
        return {true, false, defaultExit, {}};
    }
    std::map<QString, ProcessResult> replies;
    std::vector<QStringList> ran;
    int defaultExit = 0;
};

// The link-local IPv6 address stands before the global one, so a reader that simply took the first
// IPv6 entry would be noticed.
const char* kAddrJson =
    R"([{"ifname":"wwan0","addr_info":[{"family":"inet","local":"10.0.0.9","prefixlen":24},)"
    R"({"family":"inet6","local":"fe80::1","scope":"link"},{"family":"inet6","local":"2001:db8::9","scope":"global"}]}])";

class StaticIpSetterTest : public ::testing::Test {
protected:
    // Tests also call this midway to get the two read replies and the modem values back. It does
    // not clear ran, question or other entries in replies.
    void SetUp() override {
        runner.replies["ip -j addr show dev wwan0"] = {true, false, 0, kAddrJson};
        runner.replies["resolvectl dns wwan0"] = {true, false, 0,
                                                  "Link 4 (wwan0): 10.0.0.1 10.0.0.2 2001:db8::53%4\n"};
        modem = {"10.0.0.5", "", "8.8.8.8", "8.8.4.4", "2001:4860::8888", "2001:4860::8844"};
    }
    // Builds a new setter for each run and keeps the question's text. An empty question afterwards
    // means that nothing was asked, provided it was empty before.
    SetterRun RunSetter(bool answer = true) {
        StaticIpSetter setter(runner, [&](const QString& q) {
            question = q;
            return answer;
        });
        return setter.Run("wwan0", modem, stop);
    }
    FakeRunner runner;
    IpSet modem;
    QString question;
    std::atomic<bool> stop{false};
};

TEST_F(StaticIpSetterTest, ReadsCurrentValuesAndSetsWhatDiffers) {
    const SetterRun run = RunSetter();
    EXPECT_EQ(run.outcome, SetterOutcome::Done);
    EXPECT_EQ(run.current.ipv4, "10.0.0.9");
    EXPECT_EQ(run.current.ipv6, "2001:db8::9");
    EXPECT_EQ(run.current.dns1v6, "2001:db8::53") << "zone index removed";
    EXPECT_TRUE(question.contains("\n IPV4 address = 10.0.0.5"));
    const std::vector<QStringList> want = {
        {"ip", "-j", "addr", "show", "dev", "wwan0"},
        {"resolvectl", "dns", "wwan0"},
        {"ip", "-4", "addr", "replace", "10.0.0.5/24", "dev", "wwan0"},
        {"ip", "-4", "addr", "del", "10.0.0.9/24", "dev", "wwan0"},
        {"ip", "-4", "addr", "replace", "10.0.0.5/24", "dev", "wwan0"},
        {"ip", "-4", "route", "replace", "default", "via", "10.0.0.6", "dev", "wwan0", "metric", "0"},
        {"resolvectl", "dns", "wwan0", "8.8.8.8", "8.8.4.4", "2001:4860::8888", "2001:4860::8844"},
    };
    EXPECT_EQ(runner.ran, want);
}

TEST_F(StaticIpSetterTest, NothingToSetAsksNothing) {
    // Equal to what the two read replies report. The empty IPv6 fields count as nothing to set,
    // although the interface has IPv6 values.
    modem = {"10.0.0.9", "", "10.0.0.1", "10.0.0.2", "", ""};
    EXPECT_EQ(RunSetter().outcome, SetterOutcome::NothingToSet);
    EXPECT_TRUE(question.isEmpty());
    EXPECT_EQ(runner.ran.size(), 2u);
}

TEST_F(StaticIpSetterTest, CancelRunsNothing) {
    EXPECT_EQ(RunSetter(false).outcome, SetterOutcome::Cancelled);
    EXPECT_FALSE(question.isEmpty());
    // The two reads happen before the question; a refusal must leave it at those.
    EXPECT_EQ(runner.ran.size(), 2u);
}

TEST_F(StaticIpSetterTest, ARefusedAddEndsTheRunAndLeavesTheOldAddress) {
    // Started but ended with exit code 2, which is reported as refused rather than missing.
    runner.replies["ip -4 addr replace 10.0.0.5/24 dev wwan0"] = {true, false, 2, {}};
    const SetterRun run = RunSetter();
    EXPECT_EQ(run.outcome, SetterOutcome::Failed);
    EXPECT_EQ(run.failedCommand, "ip -4 addr replace 10.0.0.5/24 dev wwan0");
    EXPECT_EQ(run.fault, CommandFault::Refused);
    EXPECT_EQ(run.exitCode, 2);
    // Two reads and the refused add. Deleting the old address now would leave the interface
    // without any IPv4 address.
    EXPECT_EQ(runner.ran.size(), 3u) << "nothing after the failed command";
    for (const QStringList& argv : runner.ran)
        EXPECT_FALSE(argv.contains("del") || argv.contains("flush")) << argv.join(' ').toStdString();
    EXPECT_EQ(CommandFaultText(run),
              "The command \"ip -4 addr replace 10.0.0.5/24 dev wwan0\" was refused (exit code 2); it may need "
              "administrator privileges.");
}

TEST_F(StaticIpSetterTest, EveryOldAddressGoesOnlyAfterTheNewOneIsThere) {
    runner.replies["ip -j addr show dev wwan0"] = {
        true, false, 0,
        R"([{"addr_info":[{"family":"inet","local":"10.0.0.9","prefixlen":24},)"
        R"({"family":"inet","local":"10.0.0.5","prefixlen":24},{"family":"inet","local":"192.168.7.2","prefixlen":16}]}])"};
    RunSetter();
    std::vector<QStringList> addressCommands;
    // Keeps only the address commands and cuts off their common start, which leaves the route and
    // DNS commands out of the comparison.
    for (const QStringList& argv : runner.ran)
        if (argv.mid(0, 3) == QStringList{"ip", "-4", "addr"})
            addressCommands.push_back(argv.mid(3));
    // The wanted address is not deleted although it was in the list, and each old address goes
    // with its own prefix length, 24 or 16.
    const std::vector<QStringList> want = {
        {"replace", "10.0.0.5/24", "dev", "wwan0"},
        {"del", "10.0.0.9/24", "dev", "wwan0"},
        {"del", "192.168.7.2/16", "dev", "wwan0"},
        {"replace", "10.0.0.5/24", "dev", "wwan0"},
    };
    EXPECT_EQ(addressCommands, want);
}

TEST_F(StaticIpSetterTest, AMissingToolIsNamed) {
    // The first flag is false when the tool could not be started. That is a failure, whereas a
    // started `ip` with a nonzero exit code means that the interface was not found.
    runner.replies["ip -j addr show dev wwan0"] = {false, false, -1, {}};
    SetterRun run = RunSetter();
    EXPECT_EQ(run.outcome, SetterOutcome::Failed) << "no `ip` is no missing interface";
    EXPECT_EQ(run.fault, CommandFault::Missing);
    EXPECT_EQ(CommandFaultText(run), "The command \"ip\" is not installed.");
    EXPECT_TRUE(question.isEmpty());

    SetUp();
    runner.ran.clear();
    // A missing tool is tolerated when the present servers are read. The run fails only at the
    // later command that sets them, so both lines need an entry.
    runner.replies["resolvectl dns wwan0"] = {false, false, -1, {}};
    runner.replies["resolvectl dns wwan0 8.8.8.8 8.8.4.4 2001:4860::8888 2001:4860::8844"] = {false, false, -1, {}};
    run = RunSetter();
    EXPECT_EQ(run.outcome, SetterOutcome::Failed);
    EXPECT_EQ(CommandFaultText(run), "The command \"resolvectl\" is not installed.");
}

TEST_F(StaticIpSetterTest, ModemValuesAreCheckedInFullBeforeTheQuestionShowsThem) {
    const QString withNul = QStringLiteral("10.0.0.5") + QChar(0) + QStringLiteral("\nIPV4 address = 1.2.3.4");
    const IpSet bad[] = {
        {withNul, "", "", "", "", ""},
        {"10.0.0.5", QStringLiteral("2001:db8::1") + QChar(0) + "x", "", "", "", ""},
        {"10.0.0.5", "", "8.8.8.8\nDo you", "", "", ""},
        {"10.0.0.5", "", "", "", "", "8.8.8.8"},  // wrong family
        {"10.0.0.5", "", "", QString(60, u'1'), "", ""},
    };
    for (const IpSet& m : bad) {
        SCOPED_TRACE(m.ipv4.toStdString() + "|" + m.ipv6.toStdString());
        EXPECT_FALSE(IsValidIpSet(m));
        modem = m;
        question.clear();
        runner.ran.clear();
        // Not even the two reads run when a value is bad.
        EXPECT_EQ(RunSetter().outcome, SetterOutcome::Failed);
        EXPECT_TRUE(question.isEmpty()) << "nothing unchecked is shown";
        EXPECT_TRUE(runner.ran.empty());
    }
    EXPECT_FALSE(IsIpAddress(withNul, AF_INET));
    EXPECT_TRUE(IsIpAddress("10.0.0.5", AF_INET));
    // Empty fields are valid: they mean that the modem gave no such value.
    EXPECT_TRUE(IsValidIpSet({"10.0.0.5", "", "", "", "2001:db8::1", ""}));
}

// Output from the tools is filtered entry by entry: what does not parse as an address is passed
// over, and the rest is still used.
TEST(IpOutputParse, TakesOnlyAddressesFromTheToolsOutput) {
    IpSet current;
    QStringList withPrefix;
    EXPECT_FALSE(ParseIpAddrOutput("", current));
    EXPECT_FALSE(ParseIpAddrOutput("{}", current));
    EXPECT_FALSE(ParseIpAddrOutput("[]", current));
    ASSERT_TRUE(ParseIpAddrOutput(
        R"([{"addr_info":[{"family":"inet","local":"-c 1","prefixlen":24},{"family":"inet","local":"10.0.0.9","prefixlen":99},)"
        R"({"family":"inet","local":"10.0.0.8","prefixlen":8},{"family":"inet6","local":"x","scope":"global"},)"
        R"({"family":"inet6","local":"2001:db8::9","scope":"global"},"junk",7]}])",
        current, &withPrefix));
    EXPECT_EQ(current.ipv4, "10.0.0.9");
    EXPECT_EQ(withPrefix, QStringList{"10.0.0.8/8"}) << "a prefix out of range is passed over";
    EXPECT_EQ(current.ipv6, "2001:db8::9");

    ParseResolvectlDnsOutput("Link 4 (wwan0): 1.1.1.1 --x fe80::1%4 8.8.8.8 9.9.9.9 2001:db8::1\n", current);
    EXPECT_EQ(current.dns1v4, "1.1.1.1");
    EXPECT_EQ(current.dns2v4, "8.8.8.8");
    EXPECT_EQ(current.dns1v6, "fe80::1");
    EXPECT_EQ(current.dns2v6, "2001:db8::1");
    ParseResolvectlDnsOutput("Global: 1.1.1.1", current);
    // A line that is not for a link gives no servers, and the values from the earlier call are
    // cleared rather than kept.
    EXPECT_TRUE(current.dns1v4.isEmpty());
}

TEST_F(StaticIpSetterTest, UnreadableInterfaceOrUnstartableCommandIsNotSuccess) {
    // Here `ip` did start but ended with 1, which is read as an interface that is gone.
    runner.replies["ip -j addr show dev wwan0"] = {true, false, 1, {}};
    EXPECT_EQ(RunSetter().outcome, SetterOutcome::NotFound);

    SetUp();
    runner.ran.clear();
    runner.replies["resolvectl dns wwan0 8.8.8.8 8.8.4.4 2001:4860::8888 2001:4860::8844"] = {false, false, -1, {}};
    EXPECT_EQ(RunSetter().outcome, SetterOutcome::Failed);
}

TEST_F(StaticIpSetterTest, WithoutAResolverTheModemServersAreSet) {
    // With no answer from the resolver the present servers count as empty, so both modem servers
    // differ and the pair is marked. The address equals the current one and stays unmarked.
    runner.replies["resolvectl dns wwan0"] = {false, false, -1, {}};
    modem = {"10.0.0.9", "", "8.8.8.8", "8.8.4.4", "", ""};
    const SetterRun run = RunSetter();
    EXPECT_TRUE(run.marks.dnsV4);
    EXPECT_FALSE(run.marks.address);
    EXPECT_EQ(runner.ran.back(), (QStringList{"resolvectl", "dns", "wwan0", "8.8.8.8", "8.8.4.4"}));
}

TEST_F(StaticIpSetterTest, StopEndsWithoutResult) {
    // The second flag marks a command that was cut short by a stop; it takes precedence over the
    // exit code of -1.
    runner.replies["ip -4 addr replace 10.0.0.5/24 dev wwan0"] = {true, true, -1, {}};
    EXPECT_EQ(RunSetter().outcome, SetterOutcome::Stopped);
    EXPECT_EQ(runner.ran.size(), 3u);
}

TEST_F(StaticIpSetterTest, DialUpIpv6DnsReplacesOnlyTheIpv6Servers) {
    struct Case {
        const char* name;
        QString ifName;
        QString dns;
        std::map<QString, ProcessResult> replies;  // besides the fixture's
        SetterOutcome outcome;
        QStringList lastCommand;  // empty: nothing set
    };
    const ProcessResult fails{true, false, 1, {}};
    // resolvectl replaces the interface's whole server list, so the two IPv4 servers just read are
    // passed again, and the new IPv6 server takes the place of 2001:db8::53.
    const QStringList set{"resolvectl", "dns", "wwan0", "10.0.0.1", "10.0.0.2", "2001:4860::8888"};
    const Case cases[] = {
        {"set, IPv4 servers kept", "wwan0", "2001:4860::8888", {}, SetterOutcome::Done, set},
        {"refused by the resolver", "wwan0", "2001:4860::8888", {{set.join(' '), fails}}, SetterOutcome::Failed, set},
        {"not an IPv6 address", "wwan0", "8.8.8.8", {}, SetterOutcome::Failed, {}},
        {"interface gone", "wwan0", "2001:4860::8888", {{"ip -j addr show dev wwan0", fails}}, SetterOutcome::NotFound,
         {}},
        {"interface name that is not one", "ppp0;x", "2001:4860::8888", {}, SetterOutcome::NotFound, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunner r;
        r.replies = runner.replies;
        // Assignment lets a case override one of the fixture's replies; an insert would leave the
        // old entry in place.
        for (const auto& [k, v] : c.replies)
            r.replies[k] = v;
        StaticIpSetter setter(r, [](const QString&) {
            ADD_FAILURE() << "the dial-up step asks nothing";
            return false;
        });
        const SetterRun run = setter.SetIpv6Dns(c.ifName, c.dns, stop);
        EXPECT_EQ(run.outcome, c.outcome);
        // The command that reads the servers has exactly three words, so a resolvectl line with
        // more than three is one that sets them.
        const bool setRan = !r.ran.empty() && r.ran.back().value(0) == "resolvectl" && r.ran.back().size() > 3;
        EXPECT_EQ(setRan ? r.ran.back() : QStringList(), c.lastCommand);
        // A bad address fails before any setting command runs, so only the case refused by the
        // resolver has this failed command to compare.
        if (c.outcome == SetterOutcome::Failed && !c.lastCommand.isEmpty()) {
            EXPECT_EQ(run.failedCommand, set.join(' '));
        }
    }
}

TEST(StaticIpRules, MarksFollowTheDnsPairRule) {
    const IpSet current{"10.0.0.5", "", "1.1.1.1", "1.0.0.1", "", ""};
    struct Case {
        const char* name;
        IpSet modem;
        bool address, v4, v6;
    } cases[] = {
        {"all_same", {"10.0.0.5", "", "1.1.1.1", "1.0.0.1", "", ""}, false, false, false},
        {"only_primary_differs", {"10.0.0.5", "", "9.9.9.9", "1.0.0.1", "", ""}, false, false, false},
        {"both_differ", {"10.0.0.5", "", "9.9.9.9", "9.9.9.10", "", ""}, false, true, false},
        {"address_differs", {"10.0.0.6", "", "", "", "", ""}, true, false, false},
        {"v6_pair_new", {"", "", "", "", "2001:db8::1", "2001:db8::2"}, false, false, true},
    };
    for (const auto& c : cases) {
        const IpMarks m = DecideMarks(c.modem, current);
        EXPECT_EQ(m.address, c.address) << c.name;
        EXPECT_EQ(m.dnsV4, c.v4) << c.name;
        EXPECT_EQ(m.dnsV6, c.v6) << c.name;
    }
}

TEST(StaticIpRules, ValuesAreCheckedBeforeTheyReachACommand) {
    // The gateway is the address with its last number raised by one, 5 to 6. At 255 there is no
    // next number, so there is no gateway rather than a wrapped one.
    EXPECT_EQ(GatewayFor("10.0.0.5"), QString("10.0.0.6"));
    EXPECT_EQ(GatewayFor("10.0.0.255"), std::nullopt);
    EXPECT_EQ(GatewayFor("10.0.0"), std::nullopt);
    EXPECT_EQ(GatewayFor("-c 1"), std::nullopt);
    for (const char* bad : {"", "-x", "a b", "wwan0;rm", "name-longer-than-15", ".."})
        EXPECT_FALSE(IsValidInterfaceName(bad)) << bad;
    // enx001122334455 has exactly 15 characters, the longest name that Linux allows for an
    // interface.
    for (const char* good : {"wwan0", "enx001122334455", "usb0.1"})
        EXPECT_TRUE(IsValidInterfaceName(good)) << good;

    const IpSet current;
    // The second server looks like an option. Commands must refuse it, because resolvectl would
    // otherwise get it as an argument.
    IpSet modem{"10.0.0.5", "", "8.8.8.8", "--help", "", ""};
    EXPECT_FALSE(StaticIpSetter::Commands("wwan0", modem, current, {false, true, false}));
    modem.dns2v4 = "2001:db8::1";  // wrong family
    EXPECT_FALSE(StaticIpSetter::Commands("wwan0", modem, current, {false, true, false}));
    EXPECT_FALSE(StaticIpSetter::Commands("bad name", modem, current, {true, false, false}));
}

TEST(StaticIpRules, DeviceIdReplacesOnlyTheFirstPlaceholder) {
    EXPECT_EQ(ModemDeviceId("USB\\VID_1209&PID_%s&MI_04", "7A58"), "USB\\VID_1209&PID_7A58&MI_04");
    // The text is not used as a format string: the second %s and the %d stay as they are.
    EXPECT_EQ(ModemDeviceId("A%sB%sC%d", "x"), "AxB%sC%d");
    EXPECT_EQ(ModemDeviceId("NOPLACE", "x"), "NOPLACE");
}

}  // namespace
}  // namespace twl::conn

namespace twl::conn {
namespace {

// A sysfs tree with a loopback, an interface whose USB node cannot be read,
// and the modem's interface on the second product id.
TEST(FindModemNicTest, PassesUnreadableInterfacesAndTriesTheSecondProductId) {
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    testing::AddModemInterface(root, "7a58");
    // The device link of eth9 will lead to this empty directory, so there are no USB ids to read;
    // lo has no device link at all. The search has to go past both.
    fs::create_directories(root / "devices/broken");
    fs::create_directories(root / "class/net/lo");
    fs::create_directories(root / "class/net/eth9");
    fs::create_directory_symlink(root / "devices/broken", root / "class/net/eth9/device");
    // Points the search at the temporary tree instead of the real /sys. It is removed at the end
    // so that later tests in this process do not see it.
    qputenv("TWL_SYSFS_ROOT", dir.path().toUtf8());

    const QString pattern = "usb\\vid_1209&pid_%s&mi_04";
    // The tree holds only the second product id, so the first one alone finds nothing; with both
    // in the list the search goes on to the second. The tree was given 7a58 and the id says 7A58,
    // so letter case must not matter.
    EXPECT_EQ(FindModemNic({ModemDeviceId(pattern, "7A57")}), std::nullopt);
    EXPECT_EQ(FindModemNic({ModemDeviceId(pattern, "7A57"), ModemDeviceId(pattern, "7A58")}),
              std::optional<QString>("wwan0"));
    qunsetenv("TWL_SYSFS_ROOT");
}

}  // namespace
}  // namespace twl::conn
