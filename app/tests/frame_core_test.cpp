// The frame's decisions without a window: panes, tray icon, connection and
// network-type notifications.

#include "app/frame_core.h"

#include "app/frame_messages.h"
#include "modem/agent/agent_types.h"

#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds made-up modem and connection reports to a FrameCore and checks both sides of the result:
// the pane and tray state the core keeps, and the calls it makes on its FrameOutput, which a
// recorder stores in call order. The fixture initialises one core and then drops the pane and tray
// calls of that start, so a test compares only what it caused itself. Tests that need an untouched
// start, or a new one for each case, build another core on the same recorder.
class RecordingOutput : public FrameOutput {
public:
    void PaneChanged(int pane) override { panes.push_back(pane); }
    bool ShowTrayIcon(int iconId, const QString& tip) override {
        trayShown.push_back(iconId);
        lastTip = tip;
        // The failure serves one call: the flag is cleared before false is returned, so a second
        // attempt succeeds. The icon was recorded above in either case, so trayShown lists
        // attempts, not successes.
        if (failNextTray) {
            failNextTray = false;
            return false;
        }
        return true;
    }
    void NotifySignal(int type, int level) override { signals_.push_back({type, level}); }
    void PostWaitConnDown(int wParam) override { connDown.push_back(wParam); }
    void ReattachTray() override { ++reattached; }

    std::vector<int> panes;
    std::vector<int> trayShown;
    QString lastTip;
    bool failNextTray = false;
    std::vector<std::pair<int, int>> signals_;
    std::vector<int> connDown;
    int reattached = 0;
};

class FrameCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        core.Init();
        // Whatever Init reported is dropped here; otherwise exact lists such as {PANE_VOLUME,
        // PANE_SMS} would have to include it.
        out.panes.clear();
        out.trayShown.clear();
    }
    // Packs wParam as one bit for the connection type above a code in the low bits: type 0 gives
    // 0x100 | code, type 1 gives 0x200 | code. A message other than WM_CONN_STATE_PPP is sent as
    // NDIS.
    void Conn(twl::UINT msg, int state, bool exitDialog = false, int code = CONN_CODE_STATE) {
        const int type = msg == WM_CONN_STATE_PPP ? CONN_TYPE_DIALUP : CONN_TYPE_NDIS;
        core.OnConnState(msg, (0x100u << type) | static_cast<unsigned>(code), state, exitDialog);
    }
    // Declared before core because core is constructed from it; members are destroyed in reverse
    // order, so out also outlives core.
    RecordingOutput out;
    FrameCore core{out};
};

TEST_F(FrameCoreTest, InitialPanesAndTray) {
    FrameCore fresh(out);
    fresh.Init();
    EXPECT_EQ(fresh.Pane(PANE_MODEM).icon, 412);
    EXPECT_EQ(fresh.Pane(PANE_NETTYPE).icon, 152);
    EXPECT_EQ(fresh.Pane(PANE_SIGNAL).icon, 406);
    EXPECT_EQ(fresh.Pane(PANE_VOLUME).icon, 155);
    EXPECT_EQ(fresh.Pane(PANE_SMS).icon, 0);
    EXPECT_EQ(fresh.ShownTrayIcon(), 532);
}

TEST_F(FrameCoreTest, SameIconTwiceRepaintsOnce) {
    core.ShowSpeechVolume(100);
    core.ShowSpeechVolume(99);  // the same icon, 453
    core.ShowSmsPaneIcon(true);
    core.ShowSmsPaneIcon(true);
    // Four calls leave two entries: a pane is reported when its icon changes, not each time it is
    // set.
    EXPECT_EQ(out.panes, (std::vector<int>{PANE_VOLUME, PANE_SMS}));
    EXPECT_EQ(core.Pane(PANE_SMS).icon, 547);
}

TEST_F(FrameCoreTest, ImeiTextAndIconBothKept) {
    core.ShowImeiState(false);
    EXPECT_EQ(core.Pane(PANE_IMEI).text, QStringLiteral("*Invalid IMEI*"));
    core.ShowImeiState(true);
    EXPECT_TRUE(core.Pane(PANE_IMEI).text.isEmpty());
}

TEST_F(FrameCoreTest, SignalLevelGoesToPaneAndConnectionManager) {
    // One report is used on two scales: 9 selects icon 411 in the pane, while the connection side
    // gets level 4 under the dial-up type.
    core.ShowSignalLevel(9);
    EXPECT_EQ(core.Pane(PANE_SIGNAL).icon, 411);
    ASSERT_EQ(out.signals_.size(), 1u);
    EXPECT_EQ(out.signals_[0], std::make_pair(CONN_TYPE_DIALUP, 4));
}

TEST_F(FrameCoreTest, ModemReadyChoosesTheTrayIcon) {
    // The count is set before the modem is ready, so both icon and tip must take it up: 535 here,
    // where the next test gets 128 with nothing unread. Losing the modem resets the count as well
    // as the icons.
    core.Tray().unreadMsgs = 2;
    core.ShowConnectionState(true);
    EXPECT_EQ(core.Pane(PANE_MODEM).icon, 150);
    EXPECT_EQ(core.ShownTrayIcon(), 535);
    EXPECT_EQ(out.lastTip, QStringLiteral("Unread msg: 2\nKorvanta - Tarnwell"));
    core.ShowConnectionState(false);
    EXPECT_EQ(core.Pane(PANE_MODEM).icon, 412);
    EXPECT_EQ(core.ShownTrayIcon(), 532);
    EXPECT_EQ(core.Tray().unreadMsgs, 0);
}

TEST_F(FrameCoreTest, FailedTrayShowReattachesAndShowsAgain) {
    out.failNextTray = true;
    core.ShowConnectionState(true);
    EXPECT_EQ(out.reattached, 1);
    // The refused attempt, a call with icon 0, then the attempt that succeeds. One failure leads
    // to one reattach, not to a loop.
    EXPECT_EQ(out.trayShown, (std::vector<int>{128, 0, 128}));
}

// Pane 4 follows the modem, not the dial-up connection: the bearer's type
// while registered (a network of unknown type until a bearer is reported),
// no service while the modem is gone or not registered. The bearer and the
// registration may arrive in either order; a lower state does not forget the
// bearer, an empty bearer report (the agent's when the device stops) does.
TEST_F(FrameCoreTest, NetTypeFollowsTheRegistrationAndTheBearerInEitherOrder) {
    // Both markers are negative because 0 is a bearer value of its own, used in a case below.
    constexpr int kEmpty = -1;  // an empty bearer report
    constexpr int kNoBearer = -2;
    struct Step {
        int state;   // a system-state report, or -1
        int bearer;  // a bearer report, kEmpty, or kNoBearer for none
        int shown;
    };
    // The icon is checked after each step, not just at the end. In the first case bearer 4 arrives
    // at PIN ready and shows 152, as the modem is not registered; SYS_NETHOME alone then shows
    // 549, the icon of the remembered 4.
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"the bearer before the registration",
         {{SYS_PINREADY, 4, 152}, {SYS_NETHOME, kNoBearer, 549}}},
        {"the registration before the bearer",
         {{SYS_NETHOME, kNoBearer, 569}, {-1, 4, 549}}},
        {"a state below the registration on the way keeps the bearer",
         {{-1, 4, 152}, {SYS_PINREADY, kNoBearer, 152}, {SYS_NETSEARCH, kNoBearer, 152},
          {SYS_NETROAMING, kNoBearer, 549}}},
        {"the type changes while registered",
         {{SYS_NETHOME, 4, 549}, {-1, 18, 596}, {-1, 7, 569}, {-1, 0, 152}}},
        {"no network, then registered again",
         {{SYS_NETHOME, 1, 546}, {SYS_NONETWORK, kNoBearer, 152}, {SYS_NETHOME, kNoBearer, 546}}},
        {"unplugged, the bearer cleared, plugged in",
         {{SYS_NETHOME, 2, 545}, {SYS_NODEV, kEmpty, 152}, {SYS_NETHOME, kNoBearer, 569}, {-1, 3, 548}}},
        {"the bearer cleared after the unplug's state",
         {{SYS_NETHOME, 2, 545}, {-1, kEmpty, 569}, {SYS_NODEV, kNoBearer, 152}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new core for each case, or the bearer remembered from one would decide the icons of
        // the next.
        FrameCore fresh(out);
        fresh.Init();
        int i = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(i++);
            if (step.state >= 0) fresh.OnSysState(step.state);
            // The second argument makes the report empty, not the 0: while registered, a plain 0
            // shows 152 but an empty report shows 569.
            if (step.bearer == kEmpty) fresh.OnNetType(0, false);
            else if (step.bearer != kNoBearer) fresh.OnNetType(step.bearer);
            EXPECT_EQ(fresh.Pane(PANE_NETTYPE).icon, step.shown);
        }
    }
}

// The dial-up connection going up or down leaves the pane to the modem.
TEST_F(FrameCoreTest, DialUpStateLeavesTheNetTypeAlone) {
    core.OnSysState(SYS_NETHOME);
    core.OnNetType(4);
    Conn(WM_CONN_STATE_PPP, 3);  // not connected
    EXPECT_EQ(core.Pane(PANE_NETTYPE).icon, 549);
    Conn(WM_CONN_STATE_PPP, CONN_STATE_CONNECTED);
    EXPECT_TRUE(core.PppUp());
    EXPECT_EQ(core.Pane(PANE_NETTYPE).icon, 549);
}

TEST_F(FrameCoreTest, ConnectionGoingDownTellsTheExitDialog) {
    Conn(WM_CONN_STATE_PPP, CONN_STATE_CONNECTED);
    Conn(WM_CONN_STATE_NDIS, CONN_STATE_CONNECTED);
    // Going down without an exit posts nothing, so PPP has to be connected again before the exit
    // case can see it fall.
    Conn(WM_CONN_STATE_PPP, 5, /*exitDialog=*/false);  // down, but no exit runs
    EXPECT_TRUE(out.connDown.empty());
    Conn(WM_CONN_STATE_PPP, CONN_STATE_CONNECTED);
    Conn(WM_CONN_STATE_PPP, 3, true);
    Conn(WM_CONN_STATE_NDIS, 3, true);
    Conn(WM_CONN_STATE_NDIS, 3, true);  // already down: nothing more
    EXPECT_EQ(out.connDown, (std::vector<int>{CONN_TYPE_DIALUP, CONN_TYPE_NDIS}));
    EXPECT_FALSE(core.PppUp());
    EXPECT_FALSE(core.NdisUp());
}

TEST_F(FrameCoreTest, OnlyStateNotificationsCount) {
    // The state value is that of a real connect and only the code differs, so the core must check
    // the code before it believes the state.
    Conn(WM_CONN_STATE_PPP, CONN_STATE_CONNECTED, false, 10);  // a signal notification
    EXPECT_FALSE(core.PppUp());
}

}  // namespace
