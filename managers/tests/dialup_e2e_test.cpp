// The dial script against the simulator's dial-up port, run by Debian's
// chat as pppd would run it; and the options file as pppd itself parses it.

#include "managers/dial_backend.h"
#include "managers/ppp_mgr.h"
#include "managers/tests/tool_run.h"
#include "tools/modemsim/simulator.h"

#include <gtest/gtest.h>

#include <grp.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using mgrtest::RunTool;
using mgrtest::ShellQuote;

namespace {

gid_t DipGroup() {
    const group* g = getgrnam("dip");
    return g ? g->gr_gid : 30;
}

class DialScriptE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/twl-dial-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs chat on the port with the script, as pppd's connect option does;
    // answers chat's exit code.
    int RunChat(const std::string& port, const DialRequest& r) {
        std::string script = BuildChatScript(r);
        EXPECT_FALSE(script.empty());
        std::ofstream(dir_ / "dial.chat") << script;
        std::string out;
        std::string q = ShellQuote(port);
        return RunTool("stty -F " + q + " raw -echo && /usr/sbin/chat -f " +
                           ShellQuote((dir_ / "dial.chat").string()) + " <" + q + " >" + q + " 2>/dev/null",
                       out);
    }

    static DialRequest Request(const std::string& device, const QString& apn, const std::string& number) {
        DialRequest r;
        r.entryName = "Home";
        r.device = device;
        r.initLine = *CPppMgr::ModemUserInit("IPV4V6", apn);
        r.number = number;
        return r;
    }

    fs::path dir_;
};

TEST_F(DialScriptE2eTest, ChatReachesConnectOnTheSimulator) {
    modemsim::Options options;
    options.modem.radioAtPowerOn = 1;
    modemsim::Simulator sim(options);
    ASSERT_TRUE(sim.start());
    // Registered a moment after power-on.
    for (int i = 0; i < 3000 && !sim.withState([](auto& st) { return st.net.stat == 1 || st.net.stat == 5; }); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_EQ(RunChat(sim.dataPortPath(), Request(sim.dataPortPath(), "internet.example", "")), 0);
    std::vector<std::string> log = sim.commandLog();
    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("[dial-up] AT+CGDCONT=1,\"IPV4V6\",\"internet.example\",\"\",0,0"));
    EXPECT_TRUE(has("[dial-up] ATD*99#"));
    sim.stop();
}

TEST_F(DialScriptE2eTest, ChatStopsAtNoCarrier) {
    modemsim::Options options;
    options.modem.radioAtPowerOn = 0;  // never registered: the dial is refused
    modemsim::Simulator sim(options);
    ASSERT_TRUE(sim.start());
    EXPECT_EQ(RunChat(sim.dataPortPath(), Request(sim.dataPortPath(), "internet", "*99***1#")), 4);  // an ABORT string
    std::vector<std::string> log = sim.commandLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "[dial-up] ATD*99***1#"), log.end());
    sim.stop();
}

// pppd parses the peers file the program calls and the per-dial options file,
// as root and as an ordinary user in group dip (pppd refuses privileged
// options such as noauth or linkname from a user's own file). dryrun: pppd
// parses every option (loading the password plugin) and stops before the
// link; 2 would be an option error. Without a ppp device in this machine it
// stops with 4 after parsing.
TEST_F(DialScriptE2eTest, PppdAcceptsTheOptionsAsRootAndAsAUserInGroupDip) {
    const fs::path peer = fs::path("/etc/ppp/peers") / kPppdPeer;
    std::ifstream shipped(fs::path(std::getenv("TWL_SOURCE_DIR")) / "resources/ppp" / kPppdPeer), installed(peer);
    std::string want((std::istreambuf_iterator<char>(shipped)), {});
    std::string have((std::istreambuf_iterator<char>(installed)), {});
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(have, want) << peer << " is missing or stale: run scripts/setup.sh";

    DialRequest r = Request("/dev/null", "internet", "");
    r.user = "alice";
    r.protocols = 3;
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(dir_ / "dial.options") << BuildPppdOptions(r, "/usr/sbin/chat", (dir_ / "dial.chat").string(), 3);
    std::ofstream(dir_ / "pw") << "pw";
    std::string args;
    for (const std::string& a : BuildPppdArgv("/usr/sbin/pppd", kPppdPeer, (dir_ / "dial.options").string()))
        args += ShellQuote(a) + " ";
    const std::string pw = " 3<" + ShellQuote((dir_ / "pw").string()) + " 2>&1";

    struct Case {
        const char* who;
        std::string prefix;
    };
    const Case cases[] = {
        {"root", ""},
        // nobody, with group dip as pppd's Debian package intends
        {"a user in group dip", "setpriv --reuid=65534 --regid=65534 --groups=" + std::to_string(DipGroup()) + " "},
    };
    for (const Case& c : cases) {
        std::string out;
        int rc = RunTool(c.prefix + args + "dryrun" + pw, out);
        EXPECT_TRUE(rc == 0 || rc == 4) << c.who << ": " << rc << ": " << out;
        EXPECT_EQ(out.find("unrecognized"), std::string::npos) << c.who << ": " << out;
        EXPECT_EQ(out.find("requires root"), std::string::npos) << c.who << ": " << out;
        EXPECT_NE(out.find("passwordfd.so"), std::string::npos) << c.who << ": " << out;
    }
    // The same user outside group dip cannot read the peers file: pppd stops.
    std::string out;
    EXPECT_EQ(RunTool("setpriv --reuid=65534 --regid=65534 --clear-groups " + args + "dryrun" + pw, out), 2) << out;
}

}  // namespace
