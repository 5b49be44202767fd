/*
 * Holds what the main frame shows and tells the FrameOutput what to redraw. Setters turn modem
 * values into pane icons or texts and report a pane only when its content differs. Tray updates
 * are worked out from the tray state as a whole, while connection and network reports are first
 * stored as flags, from which the exit notice and the network pane follow.
 */
#include "app/frame_core.h"

#include "app/frame_messages.h"

#include "modem/agent/agent_types.h"

FrameCore::FrameCore(FrameOutput& out) : out_(out) {}

void FrameCore::Init() {
    SetPaneIcon(PANE_IMEI, 0);
    SetPaneIcon(PANE_SMS, 0);
    SetPaneIcon(PANE_MODEM, BMP_MODEM_NOT_READY);
    SetPaneIcon(PANE_NETTYPE, BMP_NETTYPE_NONE);
    SetPaneIcon(PANE_SIGNAL, BMP_SIGNAL_0);
    SetPaneIcon(PANE_VOLUME, SpeechVolumeIcon(0));
    UpdateTrayIcon(ICON_TRAY_NOT_READY);
}

void FrameCore::SetPaneIcon(int pane, int bitmapId) {
    // at() throws for a pane number outside the array.
    PaneContent& p = panes_.at(pane);
    if (p.icon == bitmapId) {
        return;
    }
    p.icon = bitmapId;
    out_.PaneChanged(pane);
}

void FrameCore::SetPaneText(int pane, const QString& text) {
    PaneContent& p = panes_.at(pane);
    if (p.text == text) {
        return;
    }
    p.text = text;
    out_.PaneChanged(pane);
}

void FrameCore::ShowImeiState(bool valid) {
    SetPaneText(PANE_IMEI, ImeiStateText(valid));
}

void FrameCore::ShowSmsPaneIcon(bool on) {
    SetPaneIcon(PANE_SMS, on ? BMP_NEW_SMS : 0);
}

void FrameCore::ShowConnectionState(bool ready) {
    // Stored before the tray update below, which chooses the icon from this state.
    tray_.modemReady = ready;
    SetPaneIcon(PANE_MODEM, ModemStateIcon(ready));
    UpdateTrayIcon(kTrayChoose);
}

void FrameCore::ShowSignalLevel(int level) {
    SetPaneIcon(PANE_SIGNAL, SignalLevelIcon(level));
    // The connection manager gets the level on its own scale, not the pane's icon, and under the
    // dial-up type.
    out_.NotifySignal(CONN_TYPE_DIALUP, SignalLevelForConnMgr(level));
}

void FrameCore::ShowSpeechVolume(int volume) {
    SetPaneIcon(PANE_VOLUME, SpeechVolumeIcon(volume));
}

bool FrameCore::UpdateTrayIcon(int iconId) {
    const int icon = ChooseTrayIcon(tray_, iconId);
    const QString tip = TrayTip();
    if (!out_.ShowTrayIcon(icon, tip)) {
        // The shell lost the icon (restarted): register again and retry once.
        out_.ShowTrayIcon(0, QString());
        out_.ReattachTray();
        out_.ShowTrayIcon(icon, tip);
    }
    shownTrayIcon_ = icon;
    return true;
}

QString FrameCore::TrayTip() const {
    return BuildTrayTip(tray_, QStringLiteral("Korvanta - Tarnwell"));
}

void FrameCore::OnConnState(twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam, bool exitDialogRuns) {
    // The low byte of wParam holds the notification code; higher bits are ignored, and other codes
    // change nothing.
    if ((wParam & 0xFF) != CONN_CODE_STATE) {
        return;
    }
    const bool connected = lParam == CONN_STATE_CONNECTED;
    if (msg == WM_CONN_STATE_PPP) {
        // Compares with the old flag before it is overwritten, so only a change from up to down is
        // posted: a second down report finds pppUp_ false and posts nothing.
        if (pppUp_ && !connected && exitDialogRuns) {
            out_.PostWaitConnDown(CONN_TYPE_DIALUP);
        }
        pppUp_ = connected;
    } else if (msg == WM_CONN_STATE_NDIS) {
        if (ndisUp_ && !connected && exitDialogRuns) {
            out_.PostWaitConnDown(CONN_TYPE_NDIS);
        }
        ndisUp_ = connected;
    }
}

void FrameCore::OnNetType(int bearer, bool reported) {
    bearerReported_ = reported;
    // The leading :: is needed: inside the class, the plain name finds the member getter that
    // takes no argument.
    netTypeIcon_ = reported ? ::NetTypeIcon(bearer) : BMP_NETTYPE_NONE;
    ShowNetType();
}

void FrameCore::OnSysState(int state) {
    registered_ = state >= SYS_NETREADY;
    ShowNetType();
}

// The bearer and the registration are kept apart and the pane is worked out
// from both, so the order in which their reports arrive does not matter.
void FrameCore::ShowNetType() {
    // Missing registration wins over a known bearer. A bearer reported first shows no service, and
    // its stored icon appears once OnSysState gets SYS_NETREADY or higher.
    const int icon = !registered_ ? BMP_NETTYPE_NONE : bearerReported_ ? netTypeIcon_ : kNetTypeUnknownIcon;
    SetPaneIcon(PANE_NETTYPE, icon);
}
