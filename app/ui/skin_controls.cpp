/*
 * Implements a vertical slider and a tab bar painted from skin bitmaps, and a tab widget that uses
 * that bar. In the slider, mouse events turn a y into a position through SliderPositionFromY, and
 * painting turns the position back into a thumb rectangle through SliderThumbRect, so position_ is
 * all that passes between input and drawing. The tab bar gets each tab's geometry from PlanTab,
 * but only after EnableOwnerDraw; until then Qt paints it. The tab widget paints its own pane
 * frame in short bands and falls back to Qt's painting where banding does not fit.
 */
#include "app/ui/skin_controls.h"

#include "app/ui/palette.h"
#include "app/ui/skin_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>

namespace twl {

// The thumb's top moves over the client height less the thumb's own height, so at the maximum the
// thumb ends at the bottom edge. With height 100, a 20-row bitmap and position 5 of 0 to 10, f is
// 0.5 and the top lies 40 rows down. A bitmap thumb takes the middle half of the width; without
// one the thumb is full width and 11 rows high. An empty range keeps it at the top.
QRect SliderThumbRect(const QRect& client, int position, int minimum, int maximum, int thumbBitmapHeight) {
    QRect r = client;
    if (thumbBitmapHeight > 0) r.adjust(client.width() / 4, 0, -(client.width() / 4), 0);
    const int thumbHeight = thumbBitmapHeight > 0 ? thumbBitmapHeight : 11;
    double f = maximum > minimum ? static_cast<double>(position - minimum) / (maximum - minimum) : 0.0;
    int top = client.top();
    if (f > 0) top += static_cast<int>((client.height() - thumbHeight) * f);
    return QRect(r.left(), top, r.width(), thumbHeight);
}

// Scales y by the whole client height in integers, rounding towards zero: with height 100 and
// range 0 to 10, y 57 gives 5. A drag may run past the widget's edges, so y 130 gives 13 and is
// clamped to 10.
int SliderPositionFromY(const QRect& client, int y, int minimum, int maximum) {
    if (client.height() <= 0) return minimum;
    const int pos = (y - client.top()) * (maximum - minimum) / client.height() + minimum;
    return std::clamp(pos, minimum, maximum);
}

SkinSlider::SkinSlider(QWidget* parent) : QWidget(parent), background_(QColor::fromRgb(kSliderBackground)) {
    // Qt does not erase the background first, so paintEvent has to cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

// Each slot is loaded only while it is null: a later call with other ids leaves loaded bitmaps in
// place. Keying happens here, so painting needs no colour key.
void SkinSlider::SetBitmaps(ImageId thumb, ImageId channel, ImageId disabledThumb, ImageId disabledChannel) {
    if (thumb_.isNull()) thumb_ = KeyToAlpha(LoadBitmapObject(thumb));
    if (channel_.isNull()) channel_ = KeyToAlpha(LoadBitmapObject(channel));
    if (disabledThumb_.isNull()) disabledThumb_ = KeyToAlpha(LoadBitmapObject(disabledThumb));
    if (disabledChannel_.isNull()) disabledChannel_ = KeyToAlpha(LoadBitmapObject(disabledChannel));
    update();
}

void SkinSlider::SetBkColor(QColor colour) {
    background_ = colour;
    update();
}

void SkinSlider::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    // std::clamp needs ordered bounds, so a reversed range collapses: 5 to 2 becomes 5 to 5.
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
    update();
}

void SkinSlider::SetPos(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
    update();
}

QRect SkinSlider::ThumbRect() const {
    const QImage& thumb = isEnabled() ? thumb_ : disabledThumb_;
    return SliderThumbRect(rect(), position_, minimum_, maximum_, thumb.isNull() ? 0 : thumb.height());
}

void SkinSlider::paintEvent(QPaintEvent*) {
    QPainter target(this);
    MemDC dc(target, rect());
    QPainter& p = dc.painter();
    p.fillRect(rect(), background_);
    const bool enabled = isEnabled();
    const QImage& channel = enabled ? channel_ : disabledChannel_;
    const QImage& thumb = enabled ? thumb_ : disabledThumb_;
    StretchBitmapInRect(p, channel, 0, 0, width(), height());
    const QRect t = ThumbRect();
    StretchBitmapInRect(p, thumb, t.x(), t.y(), t.width(), t.height());
}

void SkinSlider::SetFromPoint(int y) {
    SetPos(SliderPositionFromY(rect(), y, minimum_, maximum_));
    // Painted at once, so the thumb already shows the new position while the signal's receivers
    // run.
    repaint();
    emit ThumbTrack(position_);
}

void SkinSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mouseEnabled_ || !isEnabled()) return;
    dragging_ = true;
    SetFromPoint(event->position().toPoint().y());
}

void SkinSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isEnabled()) {
        dragging_ = false;
        return;
    }
    if (mouseEnabled_ && dragging_) SetFromPoint(event->position().toPoint().y());
}

void SkinSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mouseEnabled_) return;
    dragging_ = false;
    emit EndScroll(position_);
    update();
}

// Accepted so that Qt does not pass the key on to the parent; the wheel below is treated the same
// way.
void SkinSlider::keyPressEvent(QKeyEvent* event) { event->accept(); }

void SkinSlider::wheelEvent(QWheelEvent* event) { event->accept(); }

void SkinSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Ends a drag, so that moves arriving after the slider is enabled again do not resume it.
        dragging_ = false;
        update();
    }
    QWidget::changeEvent(event);
}

// Text starts 3 pixels in, or 24 with an image. A tab at x 10, 80 wide, with an image puts the
// image at x 15 and the text at x 34, 56 wide; the + 1 is there because QRect::right() is the last
// column inside. A selected tab's tile reaches two rows below the tab.
TabDrawPlan PlanTab(const QRect& tab, bool selected, bool hasImage) {
    TabDrawPlan plan;
    plan.fillBackground = !selected;
    if (selected) plan.tileRect = tab.adjusted(0, 0, 0, 2);
    plan.imagePos = QPoint(tab.left() + 5, tab.top() + 2);
    const int textLeft = tab.left() + 3 + (hasImage ? 21 : 0);
    plan.textRect = QRect(textLeft, tab.top() + 4, tab.right() + 1 - textLeft, tab.height() - 4);
    return plan;
}

SkinTabCtrl::SkinTabCtrl(QWidget* parent)
    : QTabBar(parent), background_(palette().color(QPalette::Button)) {
    setDrawBase(false);
}

void SkinTabCtrl::EnableOwnerDraw(QColor background) {
    ownerDraw_ = true;
    background_ = background;
    update();
}

void SkinTabCtrl::SetImageList(const ImageList* list) {
    // Only the pointer is kept, so the list must outlive its use here.
    images_ = list;
    updateGeometry();
    update();
}

QSize SkinTabCtrl::tabSizeHint(int index) const {
    QSize size = QTabBar::tabSizeHint(index);
    // The same 21 pixels by which PlanTab shifts the text; change both together. Images go to tabs
    // by index, so tabs past the list's end stay narrower.
    if (images_ && images_->Count() > index) size.rwidth() += 21;
    return size;
}

void SkinTabCtrl::paintEvent(QPaintEvent* event) {
    if (!ownerDraw_) return QTabBar::paintEvent(event);
    QPainter target(this);
    MemDC dc(target, rect());
    QPainter& p = dc.painter();
    p.fillRect(rect(), background_);
    // The tile is loaded for each tab drawn, as the other skinned controls' bitmaps are not.
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        const bool hasImage = images_ && i < images_->Count();
        const TabDrawPlan plan = PlanTab(r, i == currentIndex(), hasImage);
        if (plan.fillBackground) p.fillRect(r, background_);
        else TileBitmap(p, LoadBitmapObject(kHeaderTileBitmap), plan.tileRect);
        if (hasImage) images_->Draw(p, i, plan.imagePos);
        p.setPen(QColor::fromRgb(kLabelText));
        p.drawText(plan.textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic,
                   tabText(i).left(95));
    }
}

CCustomSheet::CCustomSheet(QWidget* parent) : QTabWidget(parent), tabs_(new SkinTabCtrl(this)) {
    // QTabWidget requires its tab bar to be replaced before any page is added.
    setTabBar(tabs_);
}

bool CCustomSheet::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        // Ignored and reported unhandled, F1 travels on to the parent widget.
        event->ignore();
        return false;
    }
    return QTabWidget::event(event);
}

void CCustomSheet::paintEvent(QPaintEvent* event) {
    // Qt's raster engine hands a draw of about a hundred rows or more to its
    // global thread pool and waits for it; the frame's sides are one such
    // draw, and the first one starts the pool's threads while the window
    // thread waits. Clipped to bands of this many rows, every line and fill
    // of the frame stays on the calling thread (two sides and two edges a
    // band, well under the engine's threshold).
    constexpr int kBandRows = 32;
    if (documentMode() || !isVisible()) {
        QTabWidget::paintEvent(event);
        return;
    }
    // The pane as the tab widget lays itself out; a layout not brought up to
    // date yet (the tab bar elsewhere) is left to the tab widget's own paint.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    if (tabBar()->geometry() != style()->subElementRect(QStyle::SE_TabWidgetTabBar, &option, this)) {
        QTabWidget::paintEvent(event);
        return;
    }
    option.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
    QStylePainter painter(this);
    // Bands join without seams only if their clip edges fall on whole device pixels; otherwise the
    // frame is drawn once, unclipped.
    if (!PaintsWholePixels(painter)) {
        painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
        return;
    }
    const QRect dirty = event->rect();
    // Each pass draws the full frame and the clip keeps one band of it. Dirty rows 10 to 79 give
    // bands at 10, 42 and 74, the last 6 rows high, since bottom() is inclusive.
    for (int top = dirty.top(); top <= dirty.bottom(); top += kBandRows) {
        painter.setClipRect(QRect(dirty.left(), top, dirty.width(), std::min(kBandRows, dirty.bottom() + 1 - top)));
        painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
    }
}

}  // namespace twl
