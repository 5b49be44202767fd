#pragma once
// The main frame's state without its window: the status panes, the tray icon
// rule, the connection and network-type notifications, and the alert timers'
// bookkeeping. The frame widget shows what this decides; tests drive it
// without a display.

#include "app/status_rules.h"

#include "platform/msg_window.h"

#include <QString>

#include <array>

// Where the frame core's decisions go: the widgets in the program, a
// recorder in tests.
class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual void PaneChanged(int pane) = 0;
    // Shows the tray icon (0 removes it); false when the shell refused.
    virtual bool ShowTrayIcon(int iconId, const QString& tip) = 0;
    // The frame's signal notification to the connection manager.
    virtual void NotifySignal(int type, int level) = 0;
    // The exit wait dialog is told that a connection went down.
    virtual void PostWaitConnDown(int wParam) = 0;
    // Re-registers the tray icon with the shell after a failed show.
    virtual void ReattachTray() = 0;
};

struct PaneContent {
    QString text;
    int icon = 0;  // bitmap id, 0 none
};

class FrameCore {
public:
    explicit FrameCore(FrameOutput& out);

    // The initial panes and tray icon of the frame's creation.
    void Init();

    const PaneContent& Pane(int pane) const { return panes_.at(pane); }
    // Records the icon of a pane; reports a change only when it differs.
    void SetPaneIcon(int pane, int bitmapId);
    void SetPaneText(int pane, const QString& text);

    // Entries the pages and the view call.
    void ShowImeiState(bool valid);
    void ShowSmsPaneIcon(bool on);
    void ShowConnectionState(bool ready);
    void ShowSignalLevel(int level);
    void ShowSpeechVolume(int volume);
    bool UpdateTrayIcon(int iconId);
    QString TrayTip() const;

    // Notifications: the connection manager's state (message 7300/7301),
    // the network-type report (its bearer word; reported false for an empty
    // value: the agent knows no bearer) and the agent's system state.
    // Pane 4 follows the modem whichever comes first: no service while the
    // modem is gone or not registered; while registered, the bearer's type,
    // or a network of unknown type when no bearer was reported.
    void OnConnState(twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam, bool exitDialogRuns);
    void OnNetType(int bearer, bool reported = true);
    void OnSysState(int state);

    bool ModemReady() const { return tray_.modemReady; }
    bool PppUp() const { return pppUp_; }
    bool NdisUp() const { return ndisUp_; }
    TrayState& Tray() { return tray_; }
    int ShownTrayIcon() const { return shownTrayIcon_; }
    int NetTypeIcon() const { return netTypeIcon_; }

private:
    FrameOutput& out_;
    std::array<PaneContent, kPaneCount> panes_;
    TrayState tray_;
    bool pppUp_ = false;
    bool ndisUp_ = false;
    void ShowNetType();
    int netTypeIcon_ = BMP_NETTYPE_NONE;
    bool bearerReported_ = false;
    bool registered_ = false;
    int shownTrayIcon_ = 0;
};
