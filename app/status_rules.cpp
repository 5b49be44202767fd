/*
 * Maps modem and program state to bitmap numbers, texts and bar counts. The results depend only on
 * the arguments, and ChooseTrayIcon alone changes one of them, the TrayState its caller keeps
 * between calls. BarsForReport reduces a signal report to a bar count, through SignalBars for
 * modem type 1; SignalLevelIcon turns such a level into a bitmap.
 */
#include "app/status_rules.h"

#include "app/frame_messages.h"

#include <algorithm>

int MessagePaneWidth(int barWidth) {
    // Panes 1-6 total 300 pixels and their gaps 48, so 358 is used: a bar of 830 leaves 472.
    int used = 10;
    for (int pane = 1; pane < kPaneCount; ++pane) {
        used += 8 + kPaneWidths[pane];
    }
    return std::max(0, barWidth - used);
}

QString ImeiStateText(bool valid) {
    return valid ? QString() : QStringLiteral("*Invalid IMEI*");
}

int ModemStateIcon(bool ready) {
    return ready ? BMP_MODEM_READY : BMP_MODEM_NOT_READY;
}

int SignalLevelIcon(int level) {
    return BMP_SIGNAL_0 + std::clamp(level, 0, 5);
}

int SignalLevelForConnMgr(int level) {
    const int clamped = std::clamp(level, 0, 5);
    return clamped == 5 ? 4 : clamped;
}

int SpeechVolumeIcon(int volume) {
    static constexpr std::array<int, 7> kIcons{155, 448, 449, 450, 451, 452, 453};
    // Rounds up in steps of 18, so only volume 0 gives the off icon: 1 gives 90 / 90 = 1, 19 gives
    // 180 / 90 = 2, and 100 gives 585 / 90 = 6, the last index.
    const int index = (std::clamp(volume, 0, 100) * 5 + 85) / 90;
    return kIcons[index];
}

int NetTypeIcon(int bearer) {
    switch (bearer) {
    case 0:
        return 152;
    case 1:
        return 546;
    case 2:
        return 545;
    case 3:
        return 548;
    case 4:
    case 5:
    case 6:
        return 549;
    case 18:
        return 596;
    default:
        return 569;
    }
}

namespace {

// 1-4 for b in the bands 1-19, 20-38, 39-57, 58-76; 0 outside them.
int QualityBand(int b) {
    if (b < 1 || b > 76) {
        return 0;
    }
    return (b - 1) / 19 + 1;
}

}  // namespace

int SignalBars(int act, int a, int b) {
    switch (act) {
    case 0:
    case 1:
    case 3:
        // Twelve values to a bar: 13 gives 12 / 12 + 1 = 2. From 61 on the sum is 6, hence the
        // cap.
        return (a >= 1 && a <= 63) ? std::min(5, (a - 1) / 12 + 1) : 0;
    case 2:
    case 4:
    case 5:
    case 6:
        if (a < 1 || a > 96) {
            return 0;
        }
        if (const int band = QualityBand(b)) {
            return band;
        }
        // With b outside its bands, a alone decides between five bars and none.
        return a >= 77 ? 5 : 0;
    case 7:
        if (const int band = QualityBand(b)) {
            return band;
        }
        return (b >= 77 && b <= 97) ? 5 : 0;
    default:
        return 0;
    }
}

int BarsForReport(int modemType, const SignalRecord& values, bool empty) {
    if (empty) {
        return 0;
    }
    if (modemType != 1) {
        return values[0];
    }
    return SignalBars(values[7], values[0], values[1]);
}

int ChooseTrayIcon(TrayState& state, int requested) {
    // An alert is remembered even while the modem is not ready, hence before that check.
    if (requested == ICON_TRAY_UNREAD || requested == ICON_TRAY_MISSED) {
        state.lastAlertIcon = requested;
    }
    if (!state.modemReady) {
        state.unreadMsgs = 0;
        state.missedCalls = 0;
        return ICON_TRAY_NOT_READY;
    }
    if (requested != kTrayChoose) {
        return requested;
    }
    int icon;
    if (state.missedCalls <= 0) {
        icon = state.unreadMsgs > 0 ? ICON_TRAY_UNREAD : ICON_TRAY_READY;
    } else if (state.unreadMsgs > 0) {
        // Both wait: keep the alert icon shown last. Before any alert icon
        // was shown, the unread one (never 0, which would remove the icon).
        const bool alert = state.lastAlertIcon == ICON_TRAY_UNREAD || state.lastAlertIcon == ICON_TRAY_MISSED;
        icon = alert ? state.lastAlertIcon : ICON_TRAY_UNREAD;
    } else {
        icon = ICON_TRAY_MISSED;
    }
    // ICON_TRAY_READY can be stored here too, so the case where both wait has to test the
    // remembered icon.
    state.lastAlertIcon = icon;
    return icon;
}

QString BuildTrayTip(const TrayState& state, const QString& title) {
    QString tip;
    if (state.modemReady) {
        if (state.unreadMsgs > 0) {
            tip += QStringLiteral("Unread msg: %1\n").arg(state.unreadMsgs);
        }
        if (state.missedCalls > 0) {
            tip += QStringLiteral("Missed call: %1\n").arg(state.missedCalls);
        }
    }
    return tip + title;
}

int ClampPageCommand(int command) {
    return std::clamp(command, ID_PAGE_MAIN, ID_PAGE_SETTINGS);
}

// Tells whether a command names a page at all, which ClampPageCommand cannot: it turns any number
// into one.
bool IsPageCommand(int command) {
    return command >= ID_PAGE_MAIN && command <= ID_PAGE_SETTINGS;
}
