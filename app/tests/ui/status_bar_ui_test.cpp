// The status bar's panes tell what they show in a tooltip.

#include "app/frame_core.h"
#include "app/status_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

namespace {

// Gives FrameCore the output it must be constructed with and drops what the core reports, since
// the hover test reads its result from the bar and the tooltip.
class NoOutput : public FrameOutput {
public:
    void PaneChanged(int) override {}
    bool ShowTrayIcon(int, const QString&) override { return true; }
    void NotifySignal(int, int) override {}
    void PostWaitConnDown(int) override {}
    void ReattachTray() override {}
};

// PaneTip is called without a bar or a core, so each row supplies the text and icon itself. The
// icon's offset carries the number: BMP_SIGNAL_0 + 4 must read "4 of 5 bars". Empty IMEI and SMS
// panes must give an empty tip.
TEST(StatusBarTips, EachIconPaneSaysWhatItShows) {
    const struct {
        int pane;
        PaneContent content;
        const char* tip;
    } cases[] = {
        {PANE_IMEI, {QStringLiteral("*Invalid IMEI*"), 0}, "The modem reports an invalid IMEI"},
        {PANE_IMEI, {}, ""},
        {PANE_SMS, {{}, BMP_NEW_SMS}, "New messages have arrived"},
        {PANE_SMS, {}, ""},
        {PANE_MODEM, {{}, BMP_MODEM_READY}, "The modem is ready"},
        {PANE_MODEM, {{}, BMP_MODEM_NOT_READY}, "The modem is not ready"},
        {PANE_NETTYPE, {{}, BMP_NETTYPE_NONE}, "No dial-up connection"},
        {PANE_NETTYPE, {{}, 548}, "The network type of the dial-up connection"},
        {PANE_SIGNAL, {{}, BMP_SIGNAL_0}, "Signal strength: 0 of 5 bars"},
        {PANE_SIGNAL, {{}, BMP_SIGNAL_0 + 4}, "Signal strength: 4 of 5 bars"},
        {PANE_VOLUME, {{}, 155}, "Speech volume: off"},
        {PANE_VOLUME, {{}, 450}, "Speech volume: 3 of 6"},
        {PANE_MESSAGE, {QStringLiteral("Ready"), 0}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkinStatusBar::PaneTip(c.pane, c.content).toStdString(), c.tip) << c.pane << " " << c.content.icon;
}

// Hovering a pane shows its tip; the bar's own state decides the text.
TEST(StatusBarTips, HoveringAPaneShowsItsTip) {
    // Locals end in reverse order, so the bar goes before the core and the core before its output.
    NoOutput out;
    FrameCore core(out);
    core.Init();
    SkinStatusBar bar(core, nullptr);
    bar.resize(830, 22);
    bar.show();
    core.ShowSignalLevel(3);
    const QRect signal = bar.PaneRect(PANE_SIGNAL);
    EXPECT_EQ(bar.PaneAt(signal.center()), PANE_SIGNAL);
    // The event is sent directly, with no wait for a real hover; sendEvent returns after delivery,
    // so the text can be checked at once.
    QHelpEvent hover(QEvent::ToolTip, signal.center(), bar.mapToGlobal(signal.center()));
    QApplication::sendEvent(&bar, &hover);
    EXPECT_EQ(QToolTip::text().toStdString(), "Signal strength: 3 of 5 bars");
    // The tooltip is shared by the whole application, not owned by this bar.
    QToolTip::hideText();
}

}  // namespace
