/*
 * Checks what a device manager reports, which switch commands it sends and when it holds the
 * device mutex while a simulated machine changes. A rescan reports role 0 and then role 4 in a
 * pass: a port number for a port that appeared, 0 for no change, -1 for one that is gone. After
 * the first pass a reset forgets the known ports, and a CD-ROM may then be switched if no control
 * port is known; a successful switch skips the second pass. Registering the callback runs the
 * first rescan, with reset, so tests arrange the machine before registering.
 */
#include "managers/dev_mgr.h"
#include "managers/tests/fake_system.h"
#include "modem/link/base_services.h"
#include "platform/named_mutex.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Reports = std::vector<std::pair<int, int>>;
using Bytes = std::vector<uint8_t>;

// Sent before kSwitch, and left out when IsCMUXSupported is 1.
const Bytes kSetMode = {0xF0, 0x01, 0x10};
const Bytes kSwitch = {0xF0, 0x01, 0x01};

// The context is the Reports vector given at registration, which has to outlive the rescans that
// write to it.
int record(int role, int com, void* context) {
    static_cast<Reports*>(context)->emplace_back(role, com);
    return 0;
}

// A machine of its own, with the device mutex's lock file inside it so that
// tests running side by side do not share the mutex. The device mutex is
// machine-wide, so its file is in the temporary directory, not the runtime
// directory: both point into this machine.
class Rescan : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kDirs) {
            // The old value is copied into a string before setenv runs, since the pointer from
            // getenv may not survive the change.
            if (const char* old = std::getenv(name))
                oldDirs_.emplace_back(name, old);
            setenv(name, system.Home().c_str(), 1);
        }
    }
    void TearDown() override {
        // Both names are unset first and then only those that had a value are restored, so a
        // variable that was absent is absent again.
        for (const char* name : kDirs)
            unsetenv(name);
        for (const auto& [name, value] : oldDirs_)
            setenv(name, value.c_str(), 1);
    }

    // Registers the recorder; returns what the first rescan reported.
    Reports Register() {
        // The rescan runs inside this call, so the reports are complete when it returns.
        devMgr.SetDevChangeCallBack(record, &reports);
        return Take();
    }
    Reports RescanOnce(bool reset = false) {
        devMgr.Rescan(reset);
        return Take();
    }
    // Empties the record as it hands it over, so each expectation covers the reports of one rescan
    // only.
    Reports Take() { return std::exchange(reports, {}); }

    // Makes the modem's own CD-ROM function (interface 5) count as the CD-ROM
    // that the switch looks for, as an installation may configure it.
    void ConfigureCdromOfModemMode() {
        system.SetHardwareKey("CDROM_VID_PID", "USB\\VID_1209&PID_7A57&MI_05");
    }

    fake::System system;
    fake::RecordingTransport transport;
    // Declared after the machine and the transport, so it is destroyed before them. It is also
    // constructed before SetUp redirects the directories, so a lock file opened in its constructor
    // would not lie in this machine.
    DevMgr devMgr{transport};
    Reports reports;

private:
    static constexpr const char* kDirs[] = {"XDG_RUNTIME_DIR", "TMPDIR"};
    // The names point at the literals in kDirs; the values are copies of their own.
    std::vector<std::pair<const char*, std::string>> oldDirs_;
};

TEST_F(Rescan, FirstRescanInModemModeReportsThePortsInBothPasses) {
    system.Plug(fake::SimModem());
    twl::TraceCapture trace;
    // The ports come twice because the reset between the passes makes them count as new in the
    // second.
    EXPECT_EQ(Register(), (Reports{{0, 2}, {4, 3}, {0, 2}, {4, 3}}));
    EXPECT_FALSE(devMgr.HoldsDeviceMutex()) << "released when the first port appeared";
    EXPECT_TRUE(transport.commands.empty());
    // The order matters here: the mutex is released as soon as the control port is seen, before
    // its insertion is announced and before the voice port is looked up. The comparison stops at
    // the reset message, leaving the second pass open.
    const std::string expectedStart =
        "\n[DevMgr] info: AT/URC<com2> is visible\n"
        "\n[DevMgr] info: Release CD-ROM mutex.\n"
        "\n[DevMgr] info: device[com2] inserted.\n"
        "\n[DevMgr] info: Voice<com3> is visible\n"
        "\n[DevMgr] info: device[com3] inserted.\n"
        "\n[DevMgr] info: To reset com port.\n";
    EXPECT_EQ(trace.text().substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(devMgr.ControlPort(), 2);
    EXPECT_EQ(devMgr.VoicePort(), 3);
}

TEST_F(Rescan, NoChangeReportsZeroFourTimes) {
    system.Plug(fake::SimModem());
    Register();
    // The number is reported only when a port appears; a port that stays gives 0, just like one
    // that stays away.
    EXPECT_EQ(RescanOnce(), (Reports{{0, 0}, {4, 0}, {0, 0}, {4, 0}}));
}

TEST_F(Rescan, UnpluggedModemIsReportedGoneOnce) {
    system.Plug(fake::SimModem());
    Register();
    system.Unplug("1-2");
    twl::TraceCapture trace;
    // The first pass reports the loss and forgets the ports, so the second has nothing left to
    // report.
    EXPECT_EQ(RescanOnce(), (Reports{{0, -1}, {4, -1}, {0, 0}, {4, 0}}));
    EXPECT_NE(trace.text().find("\n[DevMgr] info: device[com2] removed.\n"), std::string::npos);
    EXPECT_NE(trace.text().find("\n[DevMgr] info: AT/URC port is invisible\n"), std::string::npos);
    EXPECT_EQ(devMgr.ControlPort(), -1);
}

TEST_F(Rescan, PortThatAppearsLaterIsReportedInTheFirstPass) {
    // With no modem and no CD-ROM there is nothing to switch, yet the mutex is taken and kept
    // until a port appears.
    EXPECT_EQ(Register(), (Reports{{0, 0}, {4, 0}, {0, 0}, {4, 0}}));
    EXPECT_TRUE(devMgr.HoldsDeviceMutex()) << "no port yet: this process may switch";
    system.Plug(fake::SimModem());
    EXPECT_EQ(RescanOnce(), (Reports{{0, 2}, {4, 3}, {0, 0}, {4, 0}}));
    EXPECT_FALSE(devMgr.HoldsDeviceMutex());
}

TEST_F(Rescan, PortThatChangesItsNumberIsReportedGoneThenNew) {
    system.Plug(fake::SimModem());
    Register();
    system.Unplug("1-2");
    // No rescan runs between the unplugging and this call. Nodes now start at ttyUSB4, so control
    // is ttyUSB5 or com6 and voice is ttyUSB6 or com7. The first pass reports just the loss, even
    // though the new ports exist already; the second finds them.
    system.Plug(fake::SimModem("1-2", 4));
    EXPECT_EQ(RescanOnce(), (Reports{{0, -1}, {4, -1}, {0, 6}, {4, 7}}));
    EXPECT_EQ(RescanOnce(), (Reports{{0, 0}, {4, 0}, {0, 0}, {4, 0}}));
}

TEST_F(Rescan, PortWhoseNodeVanishesIsGone) {
    system.Plug(fake::SimModem());
    Register();
    // ttyUSB2 is com3, the voice port. Roles are followed separately, so control still reports no
    // change.
    system.RemoveNode("ttyUSB2");
    EXPECT_EQ(RescanOnce(), (Reports{{0, 0}, {4, -1}, {0, 0}, {4, 0}}));
}

TEST_F(Rescan, ResetReportsPresentPortsAgainAsAppeared) {
    system.Plug(fake::SimModem());
    Register();
    // The first pass still compares with the known ports and gives 0; the reset then forgets them,
    // and the second pass reports 2 and 3 as new.
    EXPECT_EQ(RescanOnce(true), (Reports{{0, 0}, {4, 0}, {0, 2}, {4, 3}}));
}

TEST_F(Rescan, NothingIsReportedOrSwitchedBeforeACallbackIsRegistered) {
    system.Plug(fake::SimCdromOnly());
    // Even a reset with a switchable CD-ROM present does nothing without a callback, and the mutex
    // is not taken either.
    devMgr.Rescan(true);
    EXPECT_TRUE(transport.opened.empty());
    EXPECT_FALSE(devMgr.HoldsDeviceMutex());
}

TEST_F(Rescan, CdromAloneIsSwitchedAndTheSecondPassSkipped) {
    system.Plug(fake::SimCdromOnly());
    twl::TraceCapture trace;
    EXPECT_EQ(Register(), (Reports{{0, 0}, {4, 0}}));
    // The CD-ROM is opened through its sg node, once for both commands.
    EXPECT_EQ(transport.opened, std::vector<std::string>{(system.Dev() / "sg0").string()});
    EXPECT_EQ(transport.commands, (std::vector<Bytes>{kSetMode, kSwitch}));
    EXPECT_FALSE(devMgr.HoldsDeviceMutex());
    EXPECT_NE(trace.text().find("\n[DevMgr] info: FriendlyName: TWL Sim CD-ROM USB Device\n"), std::string::npos);
    // Releasing the mutex is the last step of a rescan that switched, as no second pass follows.
    EXPECT_TRUE(trace.text().ends_with("\n[DevMgr] info: Release CD-ROM mutex.\n"));

    // The modem comes back in modem mode.
    system.Unplug("1-2");
    system.Plug(fake::SimModem());
    EXPECT_EQ(RescanOnce(), (Reports{{0, 2}, {4, 3}, {0, 0}, {4, 0}}));
    EXPECT_EQ(transport.commands.size(), 2u);
}

TEST_F(Rescan, CmuxSupportSendsTheSwitchCommandAlone) {
    system.Plug(fake::SimCdromOnly());
    // Written before Register, because the switch already happens in the first rescan.
    ASSERT_TRUE(WriteConfigInt(QStringLiteral("software"), QStringLiteral("IsCMUXSupported"), 1));
    Register();
    EXPECT_EQ(transport.commands, std::vector<Bytes>{kSwitch});
}

TEST_F(Rescan, FailedSwitchIsReportedAsFailureAndTriedAgain) {
    system.Plug(fake::SimCdromOnly());
    // One error for each command. Both are still sent, so a failure of the first does not hold
    // back the second. The errors are then used up, and the next rescan succeeds.
    transport.commandErrors = {EIO, EIO};
    EXPECT_EQ(Register(), (Reports{{0, 0}, {4, 0}, {0, 0}, {4, 0}})) << "not switched: second pass runs";
    EXPECT_TRUE(devMgr.HoldsDeviceMutex()) << "kept for the next attempt";
    EXPECT_EQ(transport.commands.size(), 2u);

    EXPECT_EQ(RescanOnce(), (Reports{{0, 0}, {4, 0}}));
    EXPECT_EQ(transport.commands, (std::vector<Bytes>{kSetMode, kSwitch, kSetMode, kSwitch}));
    EXPECT_FALSE(devMgr.HoldsDeviceMutex());
}

TEST_F(Rescan, CdromThatCannotBeOpenedIsNotSwitched) {
    system.Plug(fake::SimCdromOnly());
    transport.openError = EACCES;
    twl::TraceCapture trace;
    EXPECT_EQ(Register(), (Reports{{0, 0}, {4, 0}, {0, 0}, {4, 0}}));
    // A failed open ends the attempt before a command is sent, and the mutex stays with this
    // process as after a failed command.
    EXPECT_NE(trace.text().find("\n[DevMgr] CreateFile for CD-ROM failed\n"), std::string::npos);
    EXPECT_TRUE(devMgr.HoldsDeviceMutex());
    EXPECT_TRUE(transport.commands.empty());
}

TEST_F(Rescan, CdromOfAnotherNameIsLeftAlone) {
    system.Plug(fake::SimCdromOnly());
    // The ID fits but the name does not, so the device is not even opened. Further down the name
    // fits again while the ID names a device that is not plugged in.
    system.SetHardwareKey("CDROM_FriendlyName", "Other CD-ROM USB Device");
    EXPECT_EQ(Register(), (Reports{{0, 0}, {4, 0}, {0, 0}, {4, 0}}));
    EXPECT_TRUE(transport.opened.empty());
    system.SetHardwareKey("CDROM_FriendlyName", "TWL Sim CD-ROM USB Device");
    system.SetHardwareKey("CDROM_VID_PID", "USB\\VID_1209&PID_7A51");
    EXPECT_EQ(RescanOnce(), (Reports{{0, 0}, {4, 0}, {0, 0}, {4, 0}})) << "not present: never tried";
    EXPECT_TRUE(transport.opened.empty());
}

TEST_F(Rescan, ResetInModemModeWithItsCdromPresentSwitchesAgain) {
    ConfigureCdromOfModemMode();
    system.Plug(fake::SimModem());
    // The first pass finds com2 and com3, the reset forgets them, and with no control port known
    // the CD-ROM is switched.
    EXPECT_EQ(Register(), (Reports{{0, 2}, {4, 3}})) << "reset forgot the port: switched, second pass skipped";
    EXPECT_EQ(transport.commands, (std::vector<Bytes>{kSetMode, kSwitch}));
    EXPECT_FALSE(devMgr.HoldsDeviceMutex());

    // The ports never left, but the earlier reset forgot them, so they are reported as new.
    // Control is then known and this rescan has no reset, which rules out a switch.
    EXPECT_EQ(RescanOnce(), (Reports{{0, 2}, {4, 3}, {0, 0}, {4, 0}})) << "port known: no switch";
    EXPECT_EQ(transport.commands.size(), 2u);
}

// Runs body in a child process and returns its exit status.
template <typename Body>
int inChild(Body body) {
    // The child leaves through _exit, which runs no destructors, so its copies of the test's
    // objects clean up nothing that the parent still uses.
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 255, so a crash cannot pass for a result of 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// A pipe whose ends close with the object, so that a process that ends or
// returns early is seen by the other side as the end of the pipe, not waited
// for forever.
struct Pipe {
    // -1 marks an end that is closed or was never opened; the test checks fd[0] to learn whether
    // the pipe exists.
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe(fd) != 0)
            fd[0] = fd[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() { closeEnd(0); }
    void CloseWrite() { closeEnd(1); }
    // May be called again for the same end: the reset to -1 keeps the destructor from closing a
    // number that has since been given to another file.
    void closeEnd(int i) {
        if (fd[i] >= 0)
            close(fd[i]);
        fd[i] = -1;
    }
};

TEST_F(Rescan, ProcessThatFindsTheMutexHeldNeverSwitches) {
    system.Plug(fake::SimCdromOnly());
    Pipe toChild, fromChild;
    ASSERT_TRUE(toChild.fd[0] >= 0 && fromChild.fd[0] >= 0);
    pid_t holder = fork();
    if (holder == 0) {  // another process that holds the device mutex until told
        // The child drops its copy of the writing end. If it kept it, its read below would never
        // see the end of the pipe when the test returns early.
        toChild.CloseWrite();
        fromChild.CloseRead();
        twl::NamedMutex mutex(kDeviceMutexName);
        char c = mutex.TryLock() ? 'y' : 'n';
        (void)!write(fromChild.fd[1], &c, 1);
        (void)!read(toChild.fd[0], &c, 1);  // a byte, or the end when the test returned early
        _exit(0);
    }
    ASSERT_GT(holder, 0);
    toChild.CloseRead();
    // Without this the read below would block forever if the holder died before writing, because
    // the parent itself would keep the pipe open.
    fromChild.CloseWrite();
    // However this test ends, the holder is told (its pipe closes) and reaped.
    struct Reap {
        pid_t pid;
        Pipe& pipe;
        ~Reap() {
            // Closing comes before waiting: the holder sits in its read until then, and the
            // opposite order would leave both processes waiting for each other.
            pipe.CloseWrite();
            if (pid > 0)
                waitpid(pid, nullptr, 0);
        }
    } reap{holder, toChild};
    char held = 0;
    // Blocks until the holder has tried the lock, so the rescan below cannot get to the mutex
    // first.
    ASSERT_EQ(read(fromChild.fd[0], &held, 1), 1) << "the holder ended before it said";
    ASSERT_EQ(held, 'y');

    // The CD-ROM is present, but without the mutex it is not switched, so the second pass runs. A
    // direct call to SwitchCdrom is refused as well.
    EXPECT_EQ(Register(), (Reports{{0, 0}, {4, 0}, {0, 0}, {4, 0}}));
    EXPECT_FALSE(devMgr.HoldsDeviceMutex());
    EXPECT_FALSE(devMgr.SwitchCdrom());
    EXPECT_TRUE(transport.opened.empty());

    char go = 'x';
    ASSERT_EQ(write(toChild.fd[1], &go, 1), 1);
    toChild.CloseWrite();
    // Waiting for the exit makes sure the lock is gone before the next rescan. The pid is then
    // cleared so that the guard does not wait for a process already collected.
    waitpid(holder, nullptr, 0);
    reap.pid = -1;
    EXPECT_EQ(RescanOnce(), (Reports{{0, 0}, {4, 0}})) << "the holder is gone: this process switches";
    EXPECT_EQ(transport.commands.size(), 2u);
}

TEST_F(Rescan, SecondInstanceDoesNotSwitchWhileTheFirstHoldsTheMutex) {
    // The first instance has no modem yet and holds the mutex.
    Register();
    ASSERT_TRUE(devMgr.HoldsDeviceMutex());
    // Plugged in after registering, so the first instance holds the mutex but has not yet met the
    // CD-ROM.
    system.Plug(fake::SimCdromOnly());
    int childCommands = inChild([] {
        fake::RecordingTransport childTransport;
        DevMgr second(childTransport);
        Reports childReports;
        second.SetDevChangeCallBack(record, &childReports);
        // Packs two answers into one exit status: two commands without the mutex would give 2, the
        // mutex alone 100. Only 0 means that the second instance neither sent a command nor got
        // the mutex.
        return static_cast<int>(childTransport.commands.size()) + (second.HoldsDeviceMutex() ? 100 : 0);
    });
    EXPECT_EQ(childCommands, 0);
    // The first instance still holds the mutex and does the switch on its own next rescan.
    EXPECT_EQ(RescanOnce(), (Reports{{0, 0}, {4, 0}}));
    EXPECT_EQ(transport.commands.size(), 2u);
}

}  // namespace
