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

// Gives a request that both text builders accept, so a test changes one field and knows that this
// field caused the result. The password is an unusual string, so searching a file or an argument
// list for it cannot match by accident.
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
    // The whole script is compared because chat runs it in order: the ABORT strings and the
    // time-out must be set before the first exchange. The pair '' 'AT' expects nothing and sends
    // at once; each later line waits for the reply to the one before, so the number is dialled
    // after the modem accepted the init line.
    std::string chat = BuildChatScript(r);
    EXPECT_EQ(chat,
              "ABORT 'NO CARRIER'\nABORT 'ERROR'\nABORT 'BUSY'\nABORT 'NO DIALTONE'\nABORT 'NO ANSWER'\n"
              "TIMEOUT 30\n'' 'AT'\nOK 'AT+CGDCONT=1,\"IPV4V6\",\"internet.example\",\"\",0,0'\n"
              "OK 'ATD*99***1#'\nCONNECT ''\n");
    std::string options = BuildPppdOptions(r, "/usr/sbin/chat", "/run/x/dial.chat", 3);
    // The searches include the newline, so an option with anything after it on its line does not
    // match. The connect command is quoted twice: the double quotes hold it together as one word
    // of the options file, the single quotes protect the paths in the shell that runs it.
    EXPECT_NE(options.find("\"/dev/ttyUSB0\"\n"), std::string::npos);
    EXPECT_NE(options.find("connect \"'/usr/sbin/chat' -v -f '/run/x/dial.chat'\"\n"), std::string::npos);
    EXPECT_NE(options.find("user \"alice\"\n"), std::string::npos);
    EXPECT_NE(options.find("passwordfd 3\n"), std::string::npos);
    // Options pppd takes only from a root-owned file are the peers file's.
    for (const char* privileged : {"noauth", "plugin", "linkname"})
        EXPECT_EQ(options.find(privileged), std::string::npos) << privileged;
    EXPECT_NE(options.find("+ipv6\n"), std::string::npos);
    EXPECT_NE(options.find("nodetach\n"), std::string::npos);
    for (const std::string& text : {chat, options}) EXPECT_EQ(text.find(r.password), std::string::npos);
    std::vector<std::string> argv = BuildPppdArgv("/usr/sbin/pppd", "tarnwell", "/run/x/dial.options");
    EXPECT_EQ(argv,
              (std::vector<std::string>{"/usr/sbin/pppd", "call", "tarnwell", "file", "/run/x/dial.options"}));

    // Empty number: the packet-data number.
    r.number.clear();
    EXPECT_NE(BuildChatScript(r).find("OK 'ATD*99#'\n"), std::string::npos);
    // No password: no descriptor.
    EXPECT_EQ(BuildPppdOptions(r, "/c", "/s", -1).find("passwordfd"), std::string::npos);

    // One way to spoil a valid request. The flags name the builder that must refuse it, since each
    // writes different fields: the number and init line go into the chat script, the user and
    // device into the options. A lambda without captures converts to the plain function pointer.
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
        // A fresh request for each case keeps an earlier fault from causing a later refusal. The
        // builders signal a refusal by returning an empty string.
        DialRequest q = Request();
        b.spoil(q);
        if (b.chat) {
            EXPECT_EQ(BuildChatScript(q), "") << b.why;
        }
        if (b.options) {
            EXPECT_EQ(BuildPppdOptions(q, "/c", "/s", 3), "") << b.why;
        }
    }
}

// The reason a failed dial shows is the line of pppd's output that says
// what failed, not the advice that follows it.
TEST(PppdTextTest, TheLineThatSaysWhatFailed) {
    // Each output is paired with the text to be picked from it. The program's name before the
    // colon is dropped, and so is an explanation after the first sentence: "pppd: This system
    // lacks kernel support for PPP.  This could be because" gives "This system lacks kernel
    // support for PPP." Progress lines such as a loaded plugin do not count as a failure, so an
    // output with nothing else gives an empty text.
    const struct {
        const char* name;
        const char* output;
        const char* said;
    } cases[] = {
        {"no /dev/ppp",
         "/usr/sbin/pppd: pppd is unable to open the /dev/ppp device.\nYou need to create the /dev/ppp device node "
         "by\nexecuting the following command as root:\n\tmknod /dev/ppp c 108 0\n",
         "pppd is unable to open the /dev/ppp device."},
        {"no kernel support",
         "pppd: This system lacks kernel support for PPP.  This could be because\nthe PPP kernel module could not "
         "be loaded, or because PPP was not\nincluded in the kernel configuration.  If PPP was included as a\n"
         "module, try `/sbin/modprobe -v ppp'.  If that fails, check that\nppp.o exists in /lib/modules/`uname "
         "-r`/net.\nSee README.linux file in the ppp distribution for more details.\n",
         "This system lacks kernel support for PPP."},
        {"an option", "/usr/sbin/pppd: In file /etc/ppp/peers/tarnwell: unrecognized option 'foo'\n",
         "In file /etc/ppp/peers/tarnwell: unrecognized option 'foo'"},
        {"its log", "Plugin passwordfd.so loaded.\nSerial connection established.\nConnect script failed\n",
         "Connect script failed"},
        {"its log, then a command", "Modem hangup\nTry this:\n  ip link show\n", "Modem hangup"},
        {"control characters", "LCP: timeout sending Config-Requests\r\x1b\n", "LCP: timeout sending Config-Requests"},
        {"nothing", "Plugin passwordfd.so loaded.\n\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PppdLastMessage(c.output), c.said) << c.name;
    // A long line is cut: 300 characters come back as 160.
    EXPECT_EQ(PppdLastMessage(std::string(300, 'x')).size(), 160u);
    // Exit status and last message are joined here in the form that FailureReason returns for a
    // failed dial, with the message in brackets.
    EXPECT_EQ(PppdExitText(4) + " (" + PppdLastMessage(cases[0].output) + ")",
              "the kernel has no PPP support (pppd is unable to open the /dev/ppp device.)");
}

// Why dial-up cannot work, for each thing a machine or a user may lack.
TEST(PppdTextTest, TheReasonDialUpCannotWork) {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/twl-pppd-why-XXXXXX";
    fs::path dir = mkdtemp(pattern);
    // pppd as Debian installs it: setuid root, runnable by group dip only.
    std::ofstream(dir / "pppd") << "";
    // Mode 04754 lets the owner and the group run the file but gives others read access only. That
    // makes group membership decide the outcome for uid 1000 below.
    chmod((dir / "pppd").c_str(), 04754);
    std::ofstream(dir / "chat") << "";
    fs::create_directories(dir / "peers");
    std::ofstream(dir / "peers" / kPppdPeer) << "noauth\n";
    struct stat st {};
    ASSERT_EQ(stat((dir / "pppd").c_str(), &st), 0);
    // The group is read back from the file because a new file takes its group from the process or
    // the directory, which differs between machines.
    const gid_t pppdGroup = st.st_gid;

    // Builds the complete set anew for each case, so a spoiled path does not carry over. /dev/null
    // takes the place of the ppp device because it exists whether or not the kernel supports PPP.
    auto paths = [&] {
        PppdPaths p;
        p.pppd = (dir / "pppd").string();
        p.chat = (dir / "chat").string();
        p.peersDir = (dir / "peers").string();
        p.devPpp = "/dev/null";
        return p;
    };
    struct Case {
        const char* what;
        void (*spoil)(PppdPaths&);
        uid_t uid;
        bool inGroup;
        std::string reason;  // a prefix of it
    };
    // The uid and the groups are handed to the check as arguments, so one run covers root and
    // ordinary users alike. The missing peers file is produced by asking for another peer name,
    // and the reason must then name the path looked for.
    const Case cases[] = {
        {"all there, user in the group", [](PppdPaths&) {}, 1000, true, ""},
        {"all there, root", [](PppdPaths&) {}, 0, false, ""},
        {"pppd missing", [](PppdPaths& p) { p.pppd += "-gone"; }, 1000, true, "pppd is not installed"},
        {"chat missing", [](PppdPaths& p) { p.chat += "-gone"; }, 1000, true, "chat is not installed"},
        {"user not in the group", [](PppdPaths&) {}, 1000, false, "user not in group "},
        {"peers file missing", [](PppdPaths& p) { p.peer = "other"; }, 1000, true, "no " + (dir / "peers/other").string()},
        {"no /dev/ppp", [](PppdPaths& p) { p.devPpp = "/dev/twl-no-ppp"; }, 1000, true, "no /dev/twl-no-ppp"},
    };
    for (const Case& c : cases) {
        PppdPaths p = paths();
        c.spoil(p);
        // The list holds an unrelated group even when pppd's group is left out, so the refusal
        // comes from comparing groups and not from an empty list.
        std::vector<gid_t> groups{4242};
        if (c.inGroup) groups.push_back(pppdGroup);
        std::string reason = PppdUnavailable(p, c.uid, groups);
        // An empty reason means dial-up can work and needs an exact comparison: every string
        // starts with the empty prefix, so the prefix check would accept any reason.
        if (c.reason.empty())
            EXPECT_EQ(reason, "") << c.what;
        else
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.what << ": " << reason;
    }
    fs::remove_all(dir);
}

// A stand-in pppd: records its arguments, options and the password it reads
// on descriptor 3, then brings a "link" up as pppd does (pid file naming
// the interface, the interface in sysfs) and runs until SIGTERM.
class PppdServiceTest : public ::testing::Test {
protected:
    // Lays out a private directory with a counterpart for each place the service looks at: the
    // programs, the peers file, the work and run directories and the network interfaces. The
    // service is created last, when they are all in place.
    void SetUp() override {
        char pattern[] = "/tmp/twl-pppd-XXXXXX";
        base_ = mkdtemp(pattern);
        fs::create_directories(base_ / "run");
        fs::create_directories(base_ / "net");
        fs::create_directories(base_ / "work");
        chmod((base_ / "work").c_str(), 0700);
        std::ofstream(base_ / "tty") << "";
        // The script reads descriptor 3 only if the options mention passwordfd, and cat returns at
        // end of file, so the service must close its writing end or the link never comes up. The
        // counters are written before the pid file, so whoever finds the pid file also finds them.
        // The sleep is short because a shell runs a trap only after its current command ends,
        // which delays the answer to SIGTERM by about 20 ms.
        std::string script =
            "#!/bin/sh\n"
            "D='" + base_.string() + "'\n"
            "printf '%s\\n' \"$@\" > \"$D/argv\"\n"
            "cp \"$4\" \"$D/options\"\n"
            "grep -q passwordfd \"$4\" && cat <&3 > \"$D/password\"\n"
            "[ -n \"$FAKE_PPPD_FAIL\" ] && { echo 'Plugin passwordfd.so loaded.'; echo 'Connect script failed' >&2; exit 8; }\n"
            "mkdir -p \"$D/net/ppp7/statistics\"\n"
            "echo 1234 > \"$D/net/ppp7/statistics/tx_bytes\"\n"
            "echo 98765 > \"$D/net/ppp7/statistics/rx_bytes\"\n"
            "printf '%s\\n' $$ > \"$D/run/ppp7.pid\"\n"
            "trap 'echo term > \"$D/signal\"; exit 5' TERM\n"
            "while :; do sleep 0.02; done\n";
        std::ofstream(base_ / "pppd") << script;
        chmod((base_ / "pppd").c_str(), 0755);
        std::ofstream(base_ / "chat") << "#!/bin/sh\n";
        chmod((base_ / "chat").c_str(), 0755);
        fs::create_directories(base_ / "peers");
        std::ofstream(base_ / "peers" / kPppdPeer) << "noauth\n";
        backend_ = MakePppdBackend(Paths());
    }
    // The service goes first, while the files it works with still exist. The variable is cleared
    // because the environment belongs to the whole process and would make dials in later tests
    // fail.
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
        paths.peersDir = (base_ / "peers").string();
        paths.devPpp = "/dev/null";
        return paths;
    }
    // Tries every 5 ms, so the default of 5000 gives 1000 tries, and once more after the last
    // sleep. The condition is called repeatedly on the test's thread and must be harmless to
    // repeat.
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
    // The two checks differ in the kind of file: a regular file is refused although it exists,
    // while /dev/null passes as a character device and so can play the port.
    EXPECT_FALSE(backend_->IsModemReady((base_ / "tty").string()));  // not a character device
    EXPECT_TRUE(backend_->IsModemReady("/dev/null"));
    // Without pppd on the machine no modem is ever ready.
    PppdPaths missing;
    missing.pppd = (base_ / "no-pppd").string();
    EXPECT_FALSE(MakePppdBackend(missing)->IsModemReady("/dev/null"));

    DialRequest r = Request();
    // Atomic because the callback may write them from another thread while the test polls. The
    // value -1 means that no call has come yet.
    std::atomic<int> state{-1}, error{-1};
    DialHandle h;
    // Success here means only that the dial has started. Whether the link came up is reported
    // later through the callback, which is why the test then waits for the state.
    ASSERT_EQ(backend_->Dial(r, [&](int s, int e) { state = s, error = e; }, h), kDialOk);
    ASSERT_TRUE(h);
    ASSERT_TRUE(Eventually([&] { return state == kDialStateConnected; }));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(backend_->InterfaceName(h), "ppp7") << "the interface pppd named in its pid file";
    EXPECT_EQ(backend_->InterfaceName(DialHandle{h.id + 1}), "") << "not a connection";

    std::string argv = fake::ReadText(base_ / "argv");
    // Only the start is compared, because the last argument is the path of an options file whose
    // name the service chooses.
    EXPECT_EQ(argv.rfind("call\ntarnwell\nfile\n", 0), 0u) << argv;
    EXPECT_EQ(argv.find(r.password), std::string::npos);
    EXPECT_EQ(fake::ReadText(base_ / "options").find(r.password), std::string::npos);
    // An exact match: the bytes on the descriptor are the password alone, with no newline after
    // it.
    EXPECT_EQ(fake::ReadText(base_ / "password"), r.password);
    // The files of a dial are the user's alone.
    for (const auto& e : fs::directory_iterator(base_ / "work")) {
        struct stat st {};
        stat(e.path().c_str(), &st);
        // The mask 077 selects the group's and others' bits: 0600 gives 0 and passes, 0640 gives
        // 040 and fails. The check has to run during the connection, since the files are gone
        // after the hang-up.
        EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
    }

    auto counters = backend_->GetConnectionStatistics(h);
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->bytesSent, 1234u);
    EXPECT_EQ(counters->bytesReceived, 98765u);
    // The test asks for its own dial in first place and not for a count of one, because the proc
    // path is not replaced in this fixture.
    auto conns = backend_->EnumConnections();
    ASSERT_FALSE(conns.empty());
    EXPECT_EQ(conns[0].entryName, "Home");
    EXPECT_EQ(conns[0].device, r.device);

    EXPECT_FALSE(backend_->IsGone(h));
    // The hang-up returns before the process has necessarily ended, so its end is awaited
    // separately. The handle can still be queried afterwards and then names no interface.
    EXPECT_EQ(backend_->HangUp(h), kDialOk);
    ASSERT_TRUE(Eventually([&] { return backend_->IsGone(h); }));
    EXPECT_EQ(backend_->InterfaceName(h), "") << "the link is gone";
    EXPECT_EQ(fake::ReadText(base_ / "signal"), "term\n");
    EXPECT_TRUE(fs::is_empty(base_ / "work"));  // the dial's files are removed
}

TEST_F(PppdServiceTest, PppdEndingBeforeTheLinkIsAFailedDial) {
    // The script inherits the variable through the environment of the process that starts it, so
    // it must be set before the dial.
    setenv("FAKE_PPPD_FAIL", "1", 1);
    DialRequest r = Request();
    // Without a password the options carry no passwordfd, so the script skips reading descriptor 3
    // and writes no password file, which the end of the test checks.
    r.password.clear();
    std::atomic<int> error{-1};
    DialHandle h;
    // The process does start, so the dial itself succeeds; the failure arrives through the
    // callback, with pppd's exit status 8 as the error.
    ASSERT_EQ(backend_->Dial(r, [&](int, int e) { error = e; }, h), kDialOk);
    ASSERT_TRUE(Eventually([&] { return error != -1; }));
    EXPECT_EQ(error, 8);
    EXPECT_EQ(backend_->FailureReason(h), "the modem did not connect (Connect script failed)")
        << "pppd's exit status and its own last words";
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
    // A real process is needed because the hang-up sends a real signal. The sleep is limited to 30
    // seconds, so the child ends by itself if the test stops early.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves at once, without running the exit handlers the
        // child copied from the test program.
        _exit(127);
    }
    fs::path proc = base_ / "proc";
    fs::path entry = proc / std::to_string(child);
    fs::create_directories(entry / "fd");
    std::ofstream(entry / "comm") << "pppd\n";
    // The arguments are separated by null bytes, so the length is given explicitly; without it the
    // string would end after "/usr/sbin/pppd" and the peer would be lost.
    std::ofstream(entry / "cmdline") << std::string("/usr/sbin/pppd\0call\0myisp\0", 27);
    // The link's target need not exist, since the target's name is what identifies the port.
    // Descriptor 0 points at a device that is not a port and must not be reported as one.
    fs::create_symlink("/dev/ttyUSB7", entry / "fd" / "5");
    fs::create_symlink("/dev/null", entry / "fd" / "0");
    fs::create_directories(proc / "self");  // not a process number
    std::ofstream(base_ / "run" / "ppp3.pid") << child << "\nppp3\n";
    fs::create_directories(base_ / "net" / "ppp3" / "statistics");
    std::ofstream(base_ / "net" / "ppp3" / "statistics" / "tx_bytes") << "77\n";
    // The value is 2^32 + 100 (4294967296 + 100), so the 32-bit counter read below must be 100.
    std::ofstream(base_ / "net" / "ppp3" / "statistics" / "rx_bytes") << "4294967396\n";  // past 32 bits

    PppdPaths paths = Paths();
    paths.proc = proc.string();
    auto backend = MakePppdBackend(paths);

    auto conns = backend->EnumConnections();
    ASSERT_EQ(conns.size(), 1u);
    // For a connection found this way the handle's id is the process number, which is also what
    // the hang-up has to signal.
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
    // Reaping the child confirms how it ended and removes it; an unreaped child would remain as a
    // zombie whose process number still exists. sleep does not handle SIGTERM, so it must be
    // reported as killed by that signal.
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
    // Every state is kept in order, under the mutex, because the manager may report from its
    // worker while the test reads.
    void UpdateState(int, int state, const QString*) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
    }
    // Only the latest reason is kept, so an empty one replaces an earlier failure text.
    void SetReason(int, const QString& why) override {
        std::lock_guard lock(mutex);
        reason = why;
    }
    QString Reason() {
        std::lock_guard lock(mutex);
        return reason;
    }
    void NotifySignal(int, int) override {}
    void PostConnNotify(int, int, twl::LPARAM) override {}
    int GetManagerState(int) override { return 0; }
    void GetProfiles(std::vector<DialProfile>&, QString&) override {}
    bool IsMbim() const override { return true; }
    // Searches the whole history, so it finds a state that passed too quickly to be caught by
    // polling GetState.
    bool Saw(int state) {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    std::mutex mutex;
    std::vector<int> states;
    QString reason;
};

// The dial-up manager on the pppd service with the modem on sys's ttyUSB0,
// started with a default profile and the network ready.
std::unique_ptr<CPppMgr> StartManager(fake::System& sys, const PppdPaths& paths, StateLog& log) {
    // Makes the port of COM 1 a character device, which the service requires before it calls the
    // modem ready. The dial's options must later name this path.
    std::filesystem::create_symlink("/dev/null", sys.Dev() / "ttyUSB0");
    CPppMgr::Deps deps;
    deps.backend = MakePppdBackend(paths);
    deps.store = std::make_unique<DialStore>(nullptr, twl::MakeFileSecretStore((sys.Home() / "s").string()));
    deps.findModem = [](int& com, QString& name) {
        com = 1;
        name = "Tarnwell Sim Modem";
        return true;
    };
    deps.pollMs = 20;
    auto mgr = std::make_unique<CPppMgr>(std::move(deps));
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns the manager. The profile is added before it is made the default, and
    // the network is reported last, once there is something to dial.
    EXPECT_TRUE(mgr->Init(&log));
    EXPECT_TRUE(mgr->AddProfile({"Home", "internet", "", "alice", "Secr3t-pw"}));
    EXPECT_TRUE(mgr->SetDefaultProfile("Home"));
    mgr->SetSysState(3);
    return mgr;
}

// The dial-up manager on the pppd service: dial, link up, hang-up by SIGTERM.
TEST_F(PppdServiceTest, DialUpManagerDialsAndHangsUpThroughPppd) {
    fake::System sys;
    // Declared before the manager so that it is destroyed after it: the manager keeps reporting to
    // this log while it runs.
    StateLog log;
    auto owned = StartManager(sys, Paths(), log);
    CPppMgr& mgr = *owned;
    ASSERT_TRUE(Eventually([&] { return mgr.GetState() == CONN_STATE_READY; }));
    ASSERT_TRUE(mgr.Connect(nullptr));
    ASSERT_TRUE(Eventually([&] { return mgr.GetState() == CONN_STATE_CONNECTED; }));
    // The password has gone from the saved profile through the manager to the descriptor. It can
    // be read without waiting because the script stores it before it brings the link up.
    EXPECT_EQ(fake::ReadText(base_ / "password"), "Secr3t-pw");
    EXPECT_NE(fake::ReadText(base_ / "options").find(sys.Dev().string() + "/ttyUSB0"), std::string::npos);
    // The counters are taken by the manager's poll and can lag behind the connected state, so they
    // are awaited.
    ASSERT_TRUE(Eventually([&] { return mgr.GetStatistics().bytesReceived == 98765; }));

    ASSERT_TRUE(mgr.Disconnect());
    ASSERT_TRUE(Eventually([&] { return mgr.GetState() == CONN_STATE_READY; }));
    EXPECT_EQ(fake::ReadText(base_ / "signal"), "term\n");
    // Disconnecting lasts only until pppd has ended, so it is looked up in the log and not in the
    // current state.
    EXPECT_TRUE(log.Saw(CONN_STATE_DISCONNECTING));
    mgr.DeInit();
}

// The dial-up manager says why it cannot dial, and passes on pppd's reason
// when a dial fails, instead of a bare state.
TEST_F(PppdServiceTest, DialUpManagerGivesTheReasonItCannotDialOrFailed) {
    fake::System sys;
    PppdPaths paths = Paths();
    // The path lies in the test's own directory, so the device can be made to appear later,
    // whatever the machine has.
    paths.devPpp = (base_ / "ppp").string();  // no ppp device yet
    StateLog log;
    auto owned = StartManager(sys, paths, log);
    CPppMgr& mgr = *owned;
    const QString noPpp = QString::fromStdString("Unavailable: no " + paths.devPpp);
    ASSERT_TRUE(Eventually([&] { return log.Reason().startsWith(noPpp); })) << qPrintable(log.Reason());
    EXPECT_EQ(mgr.GetState(), CONN_STATE_UNAVAILABLE);

    // No call tells the manager about this: its poll has to notice that dialling has become
    // possible.
    std::ofstream(base_ / "ppp") << "";  // the device appears
    ASSERT_TRUE(Eventually([&] { return mgr.GetState() == CONN_STATE_READY; }));
    EXPECT_EQ(log.Reason(), "") << "ready needs no reason";

    // Setting this after the manager has started is early enough, because pppd is started at the
    // dial and takes the environment as it is then.
    setenv("FAKE_PPPD_FAIL", "1", 1);
    ASSERT_TRUE(mgr.Connect(nullptr));
    ASSERT_TRUE(Eventually([&] { return mgr.GetState() == CONN_STATE_FAILED; }));
    EXPECT_EQ(log.Reason(), "Failed to connect: the modem did not connect (Connect script failed)");
    mgr.DeInit();
}

}  // namespace
