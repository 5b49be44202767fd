// The frame's decisions without a window: panes, tray icon, connection and
// network-type notifications.

#include "app/frame_core.h"

#include "app/frame_messages.h"

#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingOutput : public FrameOutput {
public:
    void PaneChanged(int pane) override { panes.push_back(pane); }
    bool ShowTrayIcon(int iconId, const QString& tip) override {
        trayShown.push_back(iconId);
        lastTip = tip;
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
        out.panes.clear();
        out.trayShown.clear();
    }
    void Conn(twl::UINT msg, int state, bool exitDialog = false, int code = CONN_CODE_STATE) {
        const int type = msg == WM_CONN_STATE_PPP ? CONN_TYPE_DIALUP : CONN_TYPE_NDIS;
        core.OnConnState(msg, (0x100u << type) | static_cast<unsigned>(code), state, exitDialog);
    }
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
    core.ShowSignalLevel(9);
    EXPECT_EQ(core.Pane(PANE_SIGNAL).icon, 411);
    ASSERT_EQ(out.signals_.size(), 1u);
    EXPECT_EQ(out.signals_[0], std::make_pair(CONN_TYPE_DIALUP, 4));
}

TEST_F(FrameCoreTest, ModemReadyChoosesTheTrayIcon) {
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
    EXPECT_EQ(out.trayShown, (std::vector<int>{128, 0, 128}));
}

TEST_F(FrameCoreTest, NetTypeShowsOnlyWhileDialUpIsUp) {
    core.OnNetType(4);
    EXPECT_EQ(core.NetTypeIcon(), 549);
    EXPECT_EQ(core.Pane(PANE_NETTYPE).icon, 549);  // differs from the shown one
    Conn(WM_CONN_STATE_PPP, 3);                      // not connected
    EXPECT_EQ(core.Pane(PANE_NETTYPE).icon, 152);
    Conn(WM_CONN_STATE_PPP, CONN_STATE_CONNECTED);
    EXPECT_TRUE(core.PppUp());
    EXPECT_EQ(core.Pane(PANE_NETTYPE).icon, 549);
    core.OnNetType(18);
    EXPECT_EQ(core.Pane(PANE_NETTYPE).icon, 596);
}

TEST_F(FrameCoreTest, ConnectionGoingDownTellsTheExitDialog) {
    Conn(WM_CONN_STATE_PPP, CONN_STATE_CONNECTED);
    Conn(WM_CONN_STATE_NDIS, CONN_STATE_CONNECTED);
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
    Conn(WM_CONN_STATE_PPP, CONN_STATE_CONNECTED, false, 10);  // a signal notification
    EXPECT_FALSE(core.PppUp());
}

}  // namespace
