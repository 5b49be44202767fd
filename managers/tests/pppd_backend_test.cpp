// The pppd dial service: the options file, chat script and argument vector
// it builds (never a password, never an unchecked text), and the service
// driving a stand-in pppd: password on its descriptor, the link coming up
// through the pid file and the interface, hang-up by SIGTERM.

#include "managers/dial_backend.h"
#include "managers/ppp_mgr.h"
#include "managers/tests/fake_system.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

DialRequest Request() {
    DialRequest r;
    r.entryName = "Home";
    r.device = "/dev/ttyUSB0";
    r.initLine = "AT+CGDCONT=1,\"IPV4V6\",\"internet.example\",\"\",0,0";
    r.number = "*99***1#";
    r.user = "alice";
    r.password = "Secr3t-pw";
    r.protocols = 3;
    return r;
}


TEST(PppdTextTest, ChatScriptAndOptionsCarryNoSecretAndRefuseBadTexts) {
    DialRequest r = Request();
    std::string chat = BuildChatScript(r);
    EXPECT_EQ(chat,
              "ABORT 'NO CARRIER'\nABORT 'ERROR'\nABORT 'BUSY'\nABORT 'NO DIALTONE'\nABORT 'NO ANSWER'\n"
              "TIMEOUT 30\n'' 'AT'\nOK 'AT+CGDCONT=1,\"IPV4V6\",\"internet.example\",\"\",0,0'\n"
              "OK 'ATD*99***1#'\nCONNECT ''\n");
    std::string options = BuildPppdOptions(r, "/usr/sbin/chat", "/run/x/dial.chat", "tarnwell-1", 3);
    EXPECT_NE(options.find("\"/dev/ttyUSB0\"\n"), std::string::npos);
    EXPECT_NE(options.find("connect \"'/usr/sbin/chat' -v -f '/run/x/dial.chat'\"\n"), std::string::npos);
    EXPECT_NE(options.find("user \"alice\"\n"), std::string::npos);
    EXPECT_NE(options.find("plugin passwordfd.so\npasswordfd 3\n"), std::string::npos);
    EXPECT_NE(options.find("linkname \"tarnwell-1\"\n"), std::string::npos);
    EXPECT_NE(options.find("+ipv6\n"), std::string::npos);
    EXPECT_NE(options.find("nodetach\n"), std::string::npos);
    for (const std::string& text : {chat, options}) EXPECT_EQ(text.find(r.password), std::string::npos);
    std::vector<std::string> argv = BuildPppdArgv("/usr/sbin/pppd", "/run/x/dial.options");
    EXPECT_EQ(argv, (std::vector<std::string>{"/usr/sbin/pppd", "file", "/run/x/dial.options"}));

    // Empty number: the packet-data number.
    r.number.clear();
    EXPECT_NE(BuildChatScript(r).find("OK 'ATD*99#'\n"), std::string::npos);
    // No password: no descriptor.
    EXPECT_EQ(BuildPppdOptions(r, "/c", "/s", "l", -1).find("passwordfd"), std::string::npos);

    struct Bad {
        const char* why;
        void (*spoil)(DialRequest&);
        bool chat, options;
    };
    const Bad bad[] = {
        {"number with a command", [](DialRequest& q) { q.number = "*99#'\nOK 'ATH"; }, true, false},
        {"number with letters", [](DialRequest& q) { q.number = "12a"; }, true, false},
        {"init with CR", [](DialRequest& q) { q.initLine = "AT+CGDCONT=1,\"IP\",\"a\r\nATH\""; }, true, false},
        {"init with a quote of chat's", [](DialRequest& q) { q.initLine = "AT+X='"; }, true, false},
        {"user with a quote", [](DialRequest& q) { q.user = "a\"\nnoauth"; }, false, true},
        {"user with LF", [](DialRequest& q) { q.user = "a\nb"; }, false, true},
        {"device with a quote", [](DialRequest& q) { q.device = "/dev/x\""; }, false, true},
    };
    for (const Bad& b : bad) {
        DialRequest q = Request();
        b.spoil(q);
        if (b.chat) {
            EXPECT_EQ(BuildChatScript(q), "") << b.why;
        }
        if (b.options) {
            EXPECT_EQ(BuildPppdOptions(q, "/c", "/s", "l", 3), "") << b.why;
        }
    }
}

// A stand-in pppd: records its arguments, options and the password it reads
// on descriptor 3, then brings a "link" up as pppd does (pid file naming
// the interface, the interface in sysfs) and runs until SIGTERM.
class PppdServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/twl-pppd-XXXXXX";
        base_ = mkdtemp(pattern);
        fs::create_directories(base_ / "run");
        fs::create_directories(base_ / "net");
        fs::create_directories(base_ / "work");
        chmod((base_ / "work").c_str(), 0700);
        std::ofstream(base_ / "tty") << "";
        std::string script =
            "#!/bin/sh\n"
            "D='" + base_.string() + "'\n"
            "printf '%s\\n' \"$@\" > \"$D/argv\"\n"
            "cp \"$2\" \"$D/options\"\n"
            "grep -q passwordfd \"$2\" && cat <&3 > \"$D/password\"\n"
            "[ -n \"$FAKE_PPPD_FAIL\" ] && exit 7\n"
            "link=$(sed -n 's/^linkname \"\\(.*\\)\"$/\\1/p' \"$2\")\n"
            "mkdir -p \"$D/net/ppp7/statistics\"\n"
            "echo 1234 > \"$D/net/ppp7/statistics/tx_bytes\"\n"
            "echo 98765 > \"$D/net/ppp7/statistics/rx_bytes\"\n"
            "printf '%s\\nppp7\\n' $$ > \"$D/run/ppp-$link.pid\"\n"
            "trap 'echo term > \"$D/signal\"; exit 5' TERM\n"
            "while :; do sleep 0.02; done\n";
        std::ofstream(base_ / "pppd") << script;
        chmod((base_ / "pppd").c_str(), 0755);
        std::ofstream(base_ / "chat") << "#!/bin/sh\n";
        chmod((base_ / "chat").c_str(), 0755);
        backend_ = MakePppdBackend(Paths());
    }
    void TearDown() override {
        backend_.reset();
        unsetenv("FAKE_PPPD_FAIL");
        fs::remove_all(base_);
    }
    PppdPaths Paths() const {
        PppdPaths paths;
        paths.pppd = (base_ / "pppd").string();
        paths.chat = (base_ / "chat").string();
        paths.workDir = (base_ / "work").string();
        paths.runDir = (base_ / "run").string();
        paths.sysNet = (base_ / "net").string();
        return paths;
    }
    template <class F>
    bool Eventually(F f, int ms = 5000) {
        for (int i = 0; i < ms / 5; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return f();
    }

    fs::path base_;
    std::unique_ptr<DialBackend> backend_;
};

TEST_F(PppdServiceTest, DialsConnectsCountsAndHangsUp) {
    EXPECT_FALSE(backend_->IsModemReady((base_ / "tty").string()));  // not a character device
    EXPECT_TRUE(backend_->IsModemReady("/dev/null"));
    // Without pppd on the machine no modem is ever ready.
    PppdPaths missing;
    missing.pppd = (base_ / "no-pppd").string();
    EXPECT_FALSE(MakePppdBackend(missing)->IsModemReady("/dev/null"));

    DialRequest r = Request();
    std::atomic<int> state{-1}, error{-1};
    DialHandle h;
    ASSERT_EQ(backend_->Dial(r, [&](int s, int e) { state = s, error = e; }, h), kDialOk);
    ASSERT_TRUE(h);
    ASSERT_TRUE(Eventually([&] { return state == kDialStateConnected; }));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(backend_->InterfaceName(h), "ppp7") << "the interface pppd named in its pid file";
    EXPECT_EQ(backend_->InterfaceName(DialHandle{h.id + 1}), "") << "not a connection";

    std::string argv = fake::ReadText(base_ / "argv");
    EXPECT_EQ(argv.rfind("file\n", 0), 0u) << argv;
    EXPECT_EQ(argv.find(r.password), std::string::npos);
    EXPECT_EQ(fake::ReadText(base_ / "options").find(r.password), std::string::npos);
    EXPECT_EQ(fake::ReadText(base_ / "password"), r.password);
    // The files of a dial are the user's alone.
    for (const auto& e : fs::directory_iterator(base_ / "work")) {
        struct stat st {};
        stat(e.path().c_str(), &st);
        EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
    }

    auto counters = backend_->GetConnectionStatistics(h);
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->bytesSent, 1234u);
    EXPECT_EQ(counters->bytesReceived, 98765u);
    auto conns = backend_->EnumConnections();
    ASSERT_FALSE(conns.empty());
    EXPECT_EQ(conns[0].entryName, "Home");
    EXPECT_EQ(conns[0].device, r.device);

    EXPECT_FALSE(backend_->IsGone(h));
    EXPECT_EQ(backend_->HangUp(h), kDialOk);
    ASSERT_TRUE(Eventually([&] { return backend_->IsGone(h); }));
    EXPECT_EQ(backend_->InterfaceName(h), "") << "the link is gone";
    EXPECT_EQ(fake::ReadText(base_ / "signal"), "term\n");
    EXPECT_TRUE(fs::is_empty(base_ / "work"));  // the dial's files are removed
}

TEST_F(PppdServiceTest, PppdEndingBeforeTheLinkIsAFailedDial) {
    setenv("FAKE_PPPD_FAIL", "1", 1);
    DialRequest r = Request();
    r.password.clear();
    std::atomic<int> error{-1};
    DialHandle h;
    ASSERT_EQ(backend_->Dial(r, [&](int, int e) { error = e; }, h), kDialOk);
    ASSERT_TRUE(Eventually([&] { return error != -1; }));
    EXPECT_EQ(error, 7);
    EXPECT_TRUE(backend_->IsGone(h));
    EXPECT_FALSE(fs::exists(base_ / "password"));

    // A request whose texts cannot be written is not dialled at all.
    DialRequest bad = Request();
    bad.number = "1;ATH";
    EXPECT_NE(backend_->Dial(bad, [](int, int) {}, h), kDialOk);
}

}  // namespace

namespace {

// A pppd started outside the program, seen through a stand-in /proc: its
// port among its open files, its peer after "call", its interface in the
// pid file pppd writes. The process itself is a child of the test.
TEST_F(PppdServiceTest, FindsAndHangsUpAConnectionMadeOutside) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    fs::path proc = base_ / "proc";
    fs::path entry = proc / std::to_string(child);
    fs::create_directories(entry / "fd");
    std::ofstream(entry / "comm") << "pppd\n";
    std::ofstream(entry / "cmdline") << std::string("/usr/sbin/pppd\0call\0myisp\0", 27);
    fs::create_symlink("/dev/ttyUSB7", entry / "fd" / "5");
    fs::create_symlink("/dev/null", entry / "fd" / "0");
    fs::create_directories(proc / "self");  // not a process number
    std::ofstream(base_ / "run" / "ppp3.pid") << child << "\nppp3\n";
    fs::create_directories(base_ / "net" / "ppp3" / "statistics");
    std::ofstream(base_ / "net" / "ppp3" / "statistics" / "tx_bytes") << "77\n";
    std::ofstream(base_ / "net" / "ppp3" / "statistics" / "rx_bytes") << "4294967396\n";  // past 32 bits

    PppdPaths paths = Paths();
    paths.proc = proc.string();
    auto backend = MakePppdBackend(paths);

    auto conns = backend->EnumConnections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].handle.id, child);
    EXPECT_EQ(conns[0].entryName, "myisp");
    EXPECT_EQ(conns[0].device, "/dev/ttyUSB7");
    auto counters = backend->GetConnectionStatistics(conns[0].handle);
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->bytesSent, 77u);
    EXPECT_EQ(counters->bytesReceived, 100u);  // the low 32 bits
    EXPECT_EQ(backend->InterfaceName(conns[0].handle), "ppp3");

    EXPECT_FALSE(backend->IsGone(conns[0].handle));
    EXPECT_EQ(backend->HangUp(conns[0].handle), kDialOk);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    fs::remove_all(entry);  // the process is gone from /proc
    EXPECT_TRUE(backend->IsGone(conns[0].handle));
    EXPECT_EQ(backend->HangUp(conns[0].handle), kDialInvalidHandle);
    EXPECT_TRUE(backend->EnumConnections().empty());
}

}  // namespace

namespace {

// Reports the dial-up manager's states.
class StateLog : public ConnMgrOwner {
public:
    void UpdateState(int, int state, const QString*) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
    }
    void NotifySignal(int, int) override {}
    void PostConnNotify(int, int, twl::LPARAM) override {}
    int GetManagerState(int) override { return 0; }
    void GetProfiles(std::vector<DialProfile>&, QString&) override {}
    bool IsMbim() const override { return true; }
    bool Saw(int state) {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    std::mutex mutex;
    std::vector<int> states;
};

// The dial-up manager on the pppd service: dial, link up, hang-up by SIGTERM.
TEST_F(PppdServiceTest, DialUpManagerDialsAndHangsUpThroughPppd) {
    fake::System sys;
    std::filesystem::create_symlink("/dev/null", sys.Dev() / "ttyUSB0");
    CPppMgr::Deps deps;
    deps.backend = MakePppdBackend(Paths());
    deps.store = std::make_unique<DialStore>(nullptr, twl::MakeFileSecretStore((sys.Home() / "s").string()));
    deps.findModem = [](int& com, QString& name) {
        com = 1;
        name = "Tarnwell Sim Modem";
        return true;
    };
    deps.pollMs = 20;
    CPppMgr mgr(std::move(deps));
    StateLog log;
    ASSERT_TRUE(mgr.Init(&log));
    ASSERT_TRUE(mgr.AddProfile({"Home", "internet", "", "alice", "Secr3t-pw"}));
    ASSERT_TRUE(mgr.SetDefaultProfile("Home"));
    mgr.SetSysState(3);
    ASSERT_TRUE(Eventually([&] { return mgr.GetState() == CONN_STATE_READY; }));
    ASSERT_TRUE(mgr.Connect(nullptr));
    ASSERT_TRUE(Eventually([&] { return mgr.GetState() == CONN_STATE_CONNECTED; }));
    EXPECT_EQ(fake::ReadText(base_ / "password"), "Secr3t-pw");
    EXPECT_NE(fake::ReadText(base_ / "options").find(sys.Dev().string() + "/ttyUSB0"), std::string::npos);
    ASSERT_TRUE(Eventually([&] { return mgr.GetStatistics().bytesReceived == 98765; }));

    ASSERT_TRUE(mgr.Disconnect());
    ASSERT_TRUE(Eventually([&] { return mgr.GetState() == CONN_STATE_READY; }));
    EXPECT_EQ(fake::ReadText(base_ / "signal"), "term\n");
    EXPECT_TRUE(log.Saw(CONN_STATE_DISCONNECTING));
    mgr.DeInit();
}

}  // namespace
