/*
 * Drives ConnListCore without widgets, over a fake connection backend, a fake timer and a
 * config.ini in a temporary directory. A test typically sets up the backend's records, calls Start
 * to load settings and rows, then plays the user through Select and OnConnect, the manager through
 * Report, and the clock through OnTick. Results are read from the core's getters, the backend's
 * call log and the stored settings. Records changed after Start reach the core by a report or
 * another Reload.
 */
#include "pages/settings/conn_list_core.h"
#include "pages/settings/tests/fake_conn_backend.h"

#include "libs/testing/ini_kill_states.h"
#include "platform/ini.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace twl::conn {
namespace {

// Only notes what the core asked for. No tick comes by itself; tests call OnTick, so a countdown
// of 30 seconds runs at once.
class FakeTimer : public TickTimer {
public:
    void Start(int periodMs) override {
        running = true;
        period = periodMs;
    }
    void Stop() override { running = false; }
    bool running = false;
    int period = 0;
};

// Member order matters: config is built from dir, and the core from backend, timer and config, so
// each has to be declared before its user.
class ConnListCoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void Start(bool autoReconnect) {
        // The setting is written before LoadSettings, which is where the core picks it up.
        WritePrivateProfileString("connection", "auto_reconnect", autoReconnect ? "1" : "0", config);
        core.LoadSettings();
        core.Reload();
    }
    // The manager reports a new state of one type.
    void Report(int type, int state) {
        // The record changes before the notification, so the core finds the same state whether it
        // looks at the message or at the record.
        backend.records[type].state = state;
        core.OnConnNotify(ConnNotifyWParam(type, CONN_NOTIFY_STATE), state);
    }
    QString Ini(const char* section, const char* key) {
        // The marker tells a key that is absent from one stored with an empty value.
        return ReadProfileValue(section, key, config).value_or("<missing>");
    }

    QTemporaryDir dir;
    QString config = dir.filePath("config.ini");
    FakeBackend backend;
    FakeTimer timer;
    ConnListCore core{backend, timer, config};
};

// A connect the manager refuses starts nothing: the page keeps nothing
// alive for it, so no countdown follows, and it says why.
TEST_F(ConnListCoreTest, ARefusedConnectKeepsNothingAliveAndSaysWhy) {
    // Three ways to ask for a connection: a chosen row, no selection, and a network picked by
    // name. Each names what the user should read when it is refused.
    const struct {
        const char* name;
        std::function<void(ConnListCore&)> connect;
        const char* refusal;
    } cases[] = {
        {"selected row", [](ConnListCore& c) { c.Select(2); c.OnConnect(0); },
         "NDIS cannot connect now: Unavailable: the mobile-broadband service (ModemManager) is not running"},
        {"automatic choice", [](ConnListCore& c) { c.Select(-1); c.OnConnect(0); },
         "None of the checked connections can connect now."},
        {"Wi-Fi menu", [](ConnListCore& c) { c.ConnectWifi(QStringLiteral("cafe")); },
         "Wi-Fi cannot connect now: No network"},
    };
    // Automatic reconnecting is on, so a connection wrongly kept alive would show up as a
    // countdown below.
    Start(true);
    backend.connectResult = false;
    backend.records[CONN_TYPE_NDIS].reason =
        QStringLiteral("Unavailable: the mobile-broadband service (ModemManager) is not running");
    backend.records[CONN_TYPE_WIFI].state = 2;
    // The cases share one core, so each also depends on the one before having left nothing behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.connect(core);
        EXPECT_FALSE(core.UserConnection());
        // The refused type must not be remembered as the last one used, even when its row was
        // selected.
        EXPECT_EQ(core.LastKind(), kLastKindSmart);
        EXPECT_EQ(core.TakeRefusal().toStdString(), c.refusal);
        EXPECT_TRUE(core.TakeRefusal().isEmpty()) << "cleared by the reader";
        // The same report that starts a countdown after a real drop; here there is no user
        // connection to restore.
        Report(CONN_TYPE_PPP, CONN_STATE_READY);
        EXPECT_EQ(core.Countdown(), 0);
        EXPECT_FALSE(timer.running);
    }
}

TEST_F(ConnListCoreTest, DropWithAutoReconnectCountsDownAndReconnectsTheSameType) {
    Start(true);
    core.Select(0);
    // The argument ends up in config.ini as DeviceType, which the next line checks.
    core.OnConnect(5);
    EXPECT_EQ(Ini("hardware", "DeviceType"), "5");
    Report(CONN_TYPE_PPP, CONN_STATE_CONNECTED);
    EXPECT_EQ(core.Rows()[0].status, QStringLiteral("Connected"));
    EXPECT_TRUE(core.Buttons().connectReadsDisconnect);
    EXPECT_FALSE(core.Buttons().ipBoxesEnabled);
    EXPECT_EQ(core.Countdown(), 0);

    // Going from connected to ready without the user asking is what counts as a drop.
    Report(CONN_TYPE_PPP, CONN_STATE_READY);
    EXPECT_EQ(core.Rows()[0].status, QStringLiteral("Disconnected"));
    EXPECT_EQ(core.CountdownText(), QStringLiteral("Connection lost. Retry in 30 second(s)..."));
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(timer.period, 1000);
    // Clears the first connect from the log, so the checks below see only what the ticks cause.
    backend.calls.clear();
    // 29 ticks take the count from 30 to 1 without a call; the 30th reconnects, stops the timer
    // and clears the text.
    for (int i = 0; i < 29; ++i)
        core.OnTick();
    EXPECT_EQ(core.CountdownText(), QStringLiteral("Connection lost. Retry in 1 second(s)..."));
    EXPECT_TRUE(backend.calls.empty());
    core.OnTick();
    EXPECT_EQ(backend.calls, std::vector<std::string>{"connect 0"});
    EXPECT_FALSE(timer.running);
    EXPECT_TRUE(core.CountdownText().isEmpty());
}

// Unlike a refused connect by the user, a refused automatic retry keeps the connection wanted and
// begins again at 30.
TEST_F(ConnListCoreTest, FailedReconnectStartsAgain) {
    Start(true);
    core.Select(2);
    core.OnConnect(0);
    Report(CONN_TYPE_NDIS, CONN_STATE_CONNECTED);
    Report(CONN_TYPE_NDIS, CONN_STATE_READY);
    // Refusal is switched on only now, so that the user's own connect at the start still succeeds.
    backend.connectResult = false;
    for (int i = 0; i < 30; ++i)
        core.OnTick();
    EXPECT_EQ(backend.calls.back(), "connect 2");
    EXPECT_EQ(core.Countdown(), 30);
    EXPECT_TRUE(timer.running);
}

TEST_F(ConnListCoreTest, DropWithoutAutoReconnectClearsTheUserConnection) {
    Start(false);
    core.Select(0);
    core.OnConnect(0);
    EXPECT_TRUE(core.UserConnection());
    Report(CONN_TYPE_PPP, CONN_STATE_CONNECTED);
    Report(CONN_TYPE_PPP, CONN_STATE_READY);
    EXPECT_FALSE(core.UserConnection());
    EXPECT_EQ(core.Countdown(), 0);
    EXPECT_FALSE(timer.running);
}

TEST_F(ConnListCoreTest, UncheckingEveryRowStopsTheCountdown) {
    Start(true);
    core.Select(1);
    core.OnConnect(0);
    Report(CONN_TYPE_WIFI, CONN_STATE_CONNECTED);
    Report(CONN_TYPE_WIFI, CONN_STATE_READY);
    ASSERT_GT(core.Countdown(), 0);
    // Row 0 is not the dropped type, so the countdown for row 1 goes on.
    core.SetRowChecked(0, false);
    EXPECT_GT(core.Countdown(), 0) << "the last type is still checked";
    core.SetRowChecked(1, false);
    core.SetRowChecked(2, false);
    EXPECT_EQ(core.Countdown(), 0);
    EXPECT_FALSE(timer.running);
    EXPECT_FALSE(core.UserConnection());
}

TEST_F(ConnListCoreTest, FailedSmartAttemptStartsTheCountdown) {
    Start(true);
    core.OnConnect(0);  // no selection: smart connection
    EXPECT_EQ(backend.calls.back(), "smart");
    EXPECT_EQ(core.LastKind(), kLastKindSmart);
    // The smart attempt ends in failure for the manager as a whole rather than for one type, and
    // that alone must start the countdown.
    core.OnConnNotify(ConnNotifyWParam(CONN_TYPE_SELF, CONN_NOTIFY_ATTEMPT_END), CONN_STATE_FAILED);
    EXPECT_EQ(core.Countdown(), 30);
    // Giving up also forgets the user connection, so a later ready report has nothing to restore.
    core.StopReconnect();
    EXPECT_EQ(core.Countdown(), 0);
    EXPECT_FALSE(core.UserConnection());
    EXPECT_FALSE(timer.running);
}

TEST_F(ConnListCoreTest, ConnectWithoutSelectionDisconnectsEverythingWhenUp) {
    Start(false);
    // Start has already read the rows, so the changed record needs the Reload below to be seen.
    backend.records[1].state = CONN_STATE_CONNECTED;
    core.Reload();
    // With no selection the connected row is the target, and the connect button therefore acts as
    // a disconnect for all.
    EXPECT_EQ(core.TargetRow(), 1);
    core.OnConnect(0);
    EXPECT_EQ(backend.calls.back(), "disconnect all");
}

TEST_F(ConnListCoreTest, RetryPeriodIsClampedWhenLoaded) {
    // Values outside 30 to 180 are pulled to the nearer end: 5 loads as 30, 500 as 180, and 90
    // stays.
    const std::pair<const char*, int> cases[] = {{"5", 30}, {"500", 180}, {"90", 90}};
    for (auto [stored, loaded] : cases) {
        WritePrivateProfileString("connection", "retry_period", stored, config);
        core.LoadSettings();
        EXPECT_EQ(core.RetryPeriod(), loaded) << stored;
    }
}

TEST_F(ConnListCoreTest, IpChoiceIsStoredAtConnect) {
    struct Case {
        IpChoice choice;
        const char* ppp;
        const char* nic;
    } cases[] = {{{false, false}, "3", "IPV4V6"},
                 {{true, true}, "3", "IPV4V6"},
                 {{true, false}, "1", "IP"},
                 {{false, true}, "2", "IPV6"}};
    Start(false);
    core.Select(0);
    for (const auto& c : cases) {
        core.SetIpChoice(c.choice);
        core.OnConnect(0);
        EXPECT_EQ(Ini("hardware", "PPPIPTYPE"), c.ppp);
        EXPECT_EQ(Ini("hardware", "NICIPTYPE"), c.nic);
    }
    core.SetIpChoice({false, false});
    core.OnConnect(0);
    EXPECT_TRUE(core.Ip().v4 && core.Ip().v6) << "neither box checks both again";
}

// The IP versions are stored for both connection kinds in one replace of
// config.ini: killed at any moment, the next start finds the dial-up's and
// the network interface's choice both as before or both as chosen.
TEST_F(ConnListCoreTest, AKillWhileTheIpChoiceIsStoredLeavesBothKindsAgreeing) {
    Start(false);
    core.Select(0);
    core.SetIpChoice({true, false});
    core.OnConnect(0);
    ASSERT_EQ(Ini("hardware", "NICIPTYPE"), "IP");
    const std::string path = config.toStdString();
    // Watching begins after the first choice is stored, so the recorded states cover only the
    // change from IPv4 to IPv6.
    IniKillStates kill({path});
    core.SetIpChoice({false, true});
    core.OnConnect(0);
    const std::vector<IniKillStates::Files> states = kill.Finish();
    // With one replace per key there would be a moment with the new dial-up value beside the old
    // "IP", matching neither case below.
    EXPECT_EQ(kill.Replaces(path), 1);
    for (size_t i = 0; i < states.size(); ++i) {
        IniKillStates::Restore(states[i]);
        // A fresh core stands for the next program start. Its Ip() gives the dial-up side, while
        // the network side is read straight from the file.
        ConnListCore loaded{backend, timer, config};
        loaded.LoadSettings();
        const QString nic = Ini("hardware", "NICIPTYPE");
        const bool before = loaded.Ip().v4 && !loaded.Ip().v6 && nic == "IP";
        const bool after = !loaded.Ip().v4 && loaded.Ip().v6 && nic == "IPV6";
        EXPECT_TRUE(before || after) << "state " << i << ":\n" << states[i].at(path).value_or("<none>");
    }
}

TEST_F(ConnListCoreTest, ButtonsFollowSelectionAndTargetState) {
    Start(false);
    // Row 0 is busy, row 1 is checked but not ready, and row 2 keeps the fake's defaults, so only
    // row 2 allows a connect.
    backend.records[0].state = CONN_STATE_DISCONNECTING;
    backend.records[1].state = 1;  // no profile: not ready
    backend.records[1].checked = 1;
    core.Reload();
    core.Select(0);
    EXPECT_FALSE(core.Buttons().up);
    EXPECT_TRUE(core.Buttons().down);
    EXPECT_FALSE(core.Buttons().connect) << "disconnecting";
    core.Select(1);
    EXPECT_FALSE(core.Buttons().connect) << "not ready";
    core.Select(2);
    EXPECT_TRUE(core.Buttons().up);
    EXPECT_FALSE(core.Buttons().down);
    EXPECT_TRUE(core.Buttons().connect);
    EXPECT_FALSE(core.Buttons().connectReadsDisconnect);
}

TEST_F(ConnListCoreTest, MoveReloadsAndFollowsTheRow) {
    backend.records[2].text = "internet";
    Start(false);
    core.Select(2);
    // NDIS moves from row 2 to row 1 and Wi-Fi slides down to 2. The selection follows the moved
    // row, not the position.
    EXPECT_TRUE(core.Move(-1));
    EXPECT_EQ(core.Selected(), 1);
    EXPECT_EQ(core.Rows()[1].name, QStringLiteral("NDIS (internet)"));
    EXPECT_EQ(core.Rows()[2].name, QStringLiteral("Wi-Fi"));
    core.Select(0);
    // The top row cannot go higher, and without a selection there is nothing to move; both return
    // false.
    EXPECT_FALSE(core.Move(-1));
    core.Select(-1);
    EXPECT_FALSE(core.Move(1));
}

// On a full disk a setting config.ini does not take is said once (until a
// write works again), and the core holds what is stored, which the controls
// show.
TEST_F(ConnListCoreTest, ASettingTheDiskDoesNotTakeIsSaidAndNotShownAsSet) {
    Start(false);
    // These are written before the hook is set, so the file holds known values that the failed
    // changes must fall back to.
    WritePrivateProfileString("connection", "retry_period", "60", config);
    WritePrivateProfileString("hardware", "PPPIPTYPE", "1", config);
    core.LoadSettings();
    // Every rewrite fails: its new text is gone before it can replace the file.
    SetIniBeforeRenameHookForTests([](const std::string& temp) { std::remove(temp.c_str()); });
    const struct {
        const char* what;
        std::function<void()> act;
        std::function<bool()> showsStored;
    } cases[] = {
        {"reconnect", [&] { core.SetAutoReconnect(true); }, [&] { return !core.AutoReconnect(); }},
        {"retry period", [&] { core.SetRetryPeriod(120); }, [&] { return core.RetryPeriod() == 60; }},
        {"IP versions",
         [&] {
             core.SetIpChoice({false, true});
             core.Select(0);  // the connect stores the choice for the chosen row
             core.OnConnect(0);
         },
         [&] { return core.Ip().v4 && !core.Ip().v6; }},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_TRUE(c.showsStored());
        const QString said = core.TakeWriteFailure();
        // Only the first case may give a message. The next line looks for the file name in that
        // one; for the others it compares 0 with -1 and passes.
        EXPECT_EQ(said.isEmpty(), !first) << "said once for the full disk: " << said.toStdString();
        EXPECT_NE(first ? said.indexOf("config.ini") : 0, -1);
        first = false;
    }
    // The hook is a global setting. Removing it lets the next write succeed, which also arms the
    // message again.
    SetIniBeforeRenameHookForTests(nullptr);
    core.SetAutoReconnect(true);
    EXPECT_TRUE(core.AutoReconnect());
    EXPECT_EQ(Ini("connection", "auto_reconnect"), "1");
    EXPECT_TRUE(core.TakeWriteFailure().isEmpty());
    // Full again after a write that worked: said again.
    SetIniBeforeRenameHookForTests([](const std::string& temp) { std::remove(temp.c_str()); });
    core.SetAutoReconnect(false);
    SetIniBeforeRenameHookForTests(nullptr);
    // The failed change to false leaves the stored true in force.
    EXPECT_TRUE(core.AutoReconnect());
    EXPECT_FALSE(core.TakeWriteFailure().isEmpty());
}

TEST(SysStateLevelTest, Levels) {
    // The pairs sit on the edges of the ranges: 1 and 2, then 16 and 17, are where the level
    // changes.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 2}, {16, 2}, {17, 3}, {30, 3}};
    for (auto [state, level] : cases)
        EXPECT_EQ(SysStateLevel(state), level) << state;
}

}  // namespace
}  // namespace twl::conn
