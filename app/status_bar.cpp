#include "app/status_bar.h"

#include "app/skin.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/ui_services.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

constexpr int kBarHeight = 22;
constexpr int kGap = 8;     // between panes
constexpr int kMargin = 2;  // left of pane 0

}  // namespace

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
