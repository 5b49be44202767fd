#pragma once
// The rules that turn modem and program state into status-bar panes, tray
// icons and signal bars. Pure functions: no widgets, no agent.

#include <QString>

#include <array>
#include <cstdint>

// Status-bar panes and their fixed widths (pane 0 takes the rest).
constexpr int kPaneCount = 7;
enum StatusPane : int {
    PANE_MESSAGE = 0,
    PANE_IMEI = 1,
    PANE_SMS = 2,
    PANE_MODEM = 3,
    PANE_NETTYPE = 4,
    PANE_SIGNAL = 5,
    PANE_VOLUME = 6,
};
constexpr std::array<int, kPaneCount> kPaneWidths{0, 85, 35, 35, 35, 55, 55};

// Bitmap ids of the panes.
constexpr int BMP_MODEM_READY = 150;
constexpr int BMP_MODEM_NOT_READY = 412;
constexpr int BMP_NETTYPE_NONE = 152;
constexpr int kNetTypeUnknownIcon = 569;  // registered, the bearer not reported
constexpr int BMP_SIGNAL_0 = 406;  // .. 411 for five bars
constexpr int BMP_NEW_SMS = 547;
constexpr int BMP_STATUS_BACKGROUND = 475;

// Pane 0's width: what is left of the bar after panes 1-6 with their
// 8-pixel gaps and a 10-pixel margin; 0 when nothing is left.
int MessagePaneWidth(int barWidth);

// Pane 1's text.
QString ImeiStateText(bool valid);
// Pane 3's bitmap.
int ModemStateIcon(bool ready);
// Pane 5's bitmap for a level (clamped to 0-5).
int SignalLevelIcon(int level);
// The level handed to the connection manager: clamped to 0-5, 5 passed as 4.
int SignalLevelForConnMgr(int level);
// Pane 6's bitmap for a speech volume (clamped to 0-100):
// index (volume * 5 + 85) / 90 into 155, 448-453.
int SpeechVolumeIcon(int volume);
// Pane 4's bitmap for the bearer code of the network-type report.
int NetTypeIcon(int bearer);

// The bar count 0-5 from the access technology and the first two values of
// the extended signal report.
int SignalBars(int act, int a, int b);

// The eight values of a signal report as the view keeps them.
using SignalRecord = std::array<int32_t, 8>;
// Bars for a signal report: modem type 1 reads the access technology (the
// eighth value) with the record, other types take the first value as bars.
// An empty report (the agent reset it: no modem) is no signal.
int BarsForReport(int modemType, const SignalRecord& values, bool empty);

// Tray icons.
constexpr int ICON_TRAY_READY = 128;
constexpr int ICON_TRAY_NOT_READY = 532;
constexpr int ICON_TRAY_RING_A = 533;
constexpr int ICON_TRAY_RING_B = 534;
constexpr int ICON_TRAY_UNREAD = 535;
constexpr int ICON_TRAY_MISSED = 536;
constexpr int kTrayChoose = 1;  // UpdateTrayIcon: pick the icon from the state

// What the tray icon rule reads and updates.
struct TrayState {
    bool modemReady = false;
    int unreadMsgs = 0;
    int missedCalls = 0;
    int lastAlertIcon = 0;
};
// The icon to show for a request (an icon id, 0 to remove, kTrayChoose to
// choose); updates the remembered alert icon and, while the modem is not
// ready, clears the counts.
int ChooseTrayIcon(TrayState& state, int requested);
// The tray tooltip: the counts while the modem is ready, then the title.
QString BuildTrayTip(const TrayState& state, const QString& title);

// Page commands and their clamp.
int ClampPageCommand(int command);
bool IsPageCommand(int command);
