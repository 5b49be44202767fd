// The pppd dial service: the options file, chat script and argument vector
// it builds (never a password, never an unchecked text), and the service
// driving a stand-in pppd: password on its descriptor, the link coming up
// through the pid file and the interface, hang-up by SIGTERM.

#include "managers/dial_backend.h"
#include "managers/tests/fake_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
        PppdPaths paths;
        paths.pppd = (base_ / "pppd").string();
        paths.chat = (base_ / "chat").string();
        paths.workDir = (base_ / "work").string();
        paths.runDir = (base_ / "run").string();
        paths.sysNet = (base_ / "net").string();
        backend_ = MakePppdBackend(paths);
    }
    void TearDown() override {
        backend_.reset();
        unsetenv("FAKE_PPPD_FAIL");
        fs::remove_all(base_);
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
