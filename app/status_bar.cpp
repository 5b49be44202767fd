/*
 * Paints seven sunken panes over a tiled background and answers tooltip requests for them. The bar
 * keeps no pane content: painting and tooltips read it from the FrameCore given at construction,
 * so a change there shows only after a repaint. PaneRect is the one source of the layout, shared
 * by painting, hit testing, partial repaints and tooltips. For signal and volume, PaneTip works
 * the level back out of the bitmap number.
 */
#include "app/status_bar.h"

#include "app/skin.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_services.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int kBarHeight = 22;
constexpr int kGap = 8;     // between panes
constexpr int kMargin = 2;  // left of pane 0

// The panes' tooltips (texts of ours).
constexpr twl::StringId kTipInvalidImei{64691};
constexpr twl::StringId kTipNewMessages{64692};
constexpr twl::StringId kTipModemReady{64693};
constexpr twl::StringId kTipModemNotReady{64694};
constexpr twl::StringId kTipNoDialup{64695};
constexpr twl::StringId kTipDialupNetwork{64696};
constexpr twl::StringId kTipSignal{64697};
constexpr twl::StringId kTipVolume{64698};
constexpr twl::StringId kTipVolumeOff{64699};

// A bitmap's position is its volume step, 0 for off. The order must match the table in
// SpeechVolumeIcon, or the tooltip names another step than the one shown.
constexpr std::array<int, 7> kVolumeIcons{155, 448, 449, 450, 451, 452, 453};

}  // namespace

QString SkinStatusBar::PaneTip(int pane, const PaneContent& c) {
    using twl::LoadString;
    switch (pane) {
    case PANE_IMEI:
        return c.text.isEmpty() ? QString() : LoadString(kTipInvalidImei);
    case PANE_SMS:
        return c.icon == BMP_NEW_SMS ? LoadString(kTipNewMessages) : QString();
    case PANE_MODEM:
        return c.icon == BMP_MODEM_READY       ? LoadString(kTipModemReady)
               : c.icon == BMP_MODEM_NOT_READY ? LoadString(kTipModemNotReady)
                                               : QString();
    case PANE_NETTYPE:
        return c.icon == 0 ? QString() : c.icon == BMP_NETTYPE_NONE ? LoadString(kTipNoDialup)
                                                                    : LoadString(kTipDialupNetwork);
    case PANE_SIGNAL:
        // The level is read back from the bitmap number: 409 gives 409 - 406 = 3.
        return c.icon >= BMP_SIGNAL_0 && c.icon <= BMP_SIGNAL_0 + 5 ? LoadString(kTipSignal).arg(c.icon - BMP_SIGNAL_0)
                                                                    : QString();
    case PANE_VOLUME:
        // Icon 450 is found at index 3, so the tip gets 3 and 6, the highest step.
        for (size_t i = 0; i < kVolumeIcons.size(); ++i)
            if (kVolumeIcons[i] == c.icon)
                return i == 0 ? LoadString(kTipVolumeOff) : LoadString(kTipVolume).arg(i).arg(kVolumeIcons.size() - 1);
        return QString();
    default:
        return QString();  // the message pane says it itself
    }
}

int SkinStatusBar::PaneAt(const QPoint& at) const {
    for (int pane = 0; pane < kPaneCount; ++pane)
        if (PaneRect(pane).contains(at))
            return pane;
    return -1;
}

bool SkinStatusBar::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip)
        return QWidget::event(e);
    auto* help = static_cast<QHelpEvent*>(e);
    const int pane = PaneAt(help->pos());
    const QString tip = pane >= 0 ? PaneTip(pane, core_.Pane(pane)) : QString();
    if (tip.isEmpty()) {
        // Over a gap or a pane with nothing to say, a tip left from another pane is taken down.
        QToolTip::hideText();
        e->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, this, PaneRect(pane));
    }
    return true;
}

SkinStatusBar::SkinStatusBar(const FrameCore& core, QWidget* parent) : QWidget(parent), core_(core) {
    setObjectName(QStringLiteral("ctl_statusbar"));
    setFixedHeight(kBarHeight);
}

QSize SkinStatusBar::sizeHint() const {
    return {830, kBarHeight};
}

QRect SkinStatusBar::PaneRect(int pane) const {
    // Panes 1-6 have fixed widths from the right edge; pane 0 takes the rest.
    int right = width() - kMargin;
    // Walks leftwards from the right margin: in a bar 830 wide, pane 6 spans x 773 to 828 and pane
    // 5 ends 8 pixels before it, at 765.
    for (int p = kPaneCount - 1; p >= 1; --p) {
        const QRect r(right - kPaneWidths[p], 2, kPaneWidths[p], kBarHeight - 4);
        if (p == pane) {
            return r;
        }
        right -= kPaneWidths[p] + kGap;
    }
    return {kMargin, 2, std::max(0, MessagePaneWidth(width())), kBarHeight - 4};
}

void SkinStatusBar::RepaintPane(int pane) {
    // at() throws for a pane outside 0-6 before anything is queued. update() only schedules the
    // paint, so several requests may share one paintEvent while each is counted.
    ++repaints_.at(pane);
    update(PaneRect(pane));
}

void SkinStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap background = twl::ToPixmap(twl::LoadBitmapObject(twl::ImageId(BMP_STATUS_BACKGROUND)));
    if (background.isNull()) {
        p.fillRect(rect(), QColor(219, 234, 239));
    } else {
        p.drawTiledPixmap(rect(), background);
    }
    p.setFont(font());
    for (int pane = 0; pane < kPaneCount; ++pane) {
        const QRect r = PaneRect(pane);
        // Pane 0 has no width in a bar of 358 pixels or less.
        if (r.width() <= 0) {
            continue;
        }
        p.setPen(QColor(160, 176, 184));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Qt::white);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        const PaneContent& c = core_.Pane(pane);
        if (!c.text.isEmpty()) {
            const QRect textRect = pane == 0 ? r.adjusted(3, 0, 0, 0) : r.adjusted(0, 0, -3, 0);
            // A copy is shortened, so the core keeps the full text; the width allows for the
            // 3-pixel inset of textRect.
            QString shown = c.text;
            twl::FitTextWithEllipsis(p.fontMetrics(), shown, r.width() - 3);
            p.setPen(Qt::black);
            p.drawText(textRect, Qt::AlignVCenter | (pane == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::TextSingleLine,
                       shown);
        } else if (c.icon != 0) {
            const QPixmap icon = twl::ToPixmap(twl::LoadBitmapObject(twl::ImageId(static_cast<uint32_t>(c.icon))));
            if (!icon.isNull()) {
                const QPoint at(r.x() + (r.width() - icon.width()) / 2, r.y() + (r.height() - icon.height()) / 2);
                p.drawPixmap(at, icon);
            }
        }
    }
}
