/*
 * Keeps the hover and checked flags, combines them with Qt's down and enabled states in
 * CurrentState(), and paints the face and caption colour of the state that gives. The mouse, show,
 * move and hide handlers keep hover_ true to the cursor, and a change of a flag asks for a
 * repaint. Faces are converted on first paint and kept in faces_ until the bitmaps are replaced.
 */
#include "app/ui/bitmap_button.h"

#include "app/ui/bitmap_draw.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace twl {

BitmapButton::BitmapButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover, false);
}

BitmapButton::~BitmapButton() = default;

bool BitmapButton::SetBitmaps(ImageId normal, ImageId hover, ImageId disabled, ImageId pressed) {
    const bool ok = bitmaps_.Load(normal, hover, disabled, pressed);
    ForgetDrawnFaces();
    return ok;
}

// Has to follow every change of bitmaps_: DrawnFace converts only when a face is null and would go
// on painting the old one.
void BitmapButton::ForgetDrawnFaces() {
    faces_ = {};
    update();
}

const QImage& BitmapButton::DrawnFace(DrawState state) {
    QImage& face = faces_[static_cast<int>(state)];
    if (face.isNull()) face = KeyToAlpha(bitmaps_.Get(state));
    return face;
}

bool BitmapButton::SetBitmapObjects(QImage normal, QImage hover, QImage disabled, QImage pressed) {
    const bool ok = bitmaps_.Attach(std::move(normal), std::move(hover), std::move(disabled),
                                    std::move(pressed));
    ForgetDrawnFaces();
    return ok;
}

void BitmapButton::SetColors(QColor normal, QColor hover, QColor disabled, QColor pressed) {
    colors_.Set(normal, hover, disabled, pressed);
    update();
}

// checked_ is separate from Qt's own setChecked state, and a click does not toggle it.
void BitmapButton::SetChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    update();
}

void BitmapButton::SetTooltip(const QString& text, bool activate) {
    setToolTip(activate ? text : QString());
    // The text stays readable in the property even when the tooltip is not active.
    setProperty("twlTooltip", text);
}

void BitmapButton::LeaveHover() {
    if (!hover_) return;
    hover_ = false;
    update();
}

DrawState BitmapButton::CurrentState() const {
    return PickState(hover_, checked_ || isDown(), isEnabled());
}

QColor BitmapButton::CurrentTextColor() const {
    return colors_.Get(CurrentState());
}

QSize BitmapButton::sizeHint() const {
    if (!bitmaps_.IsEmpty()) return QSize(bitmaps_.width(), bitmaps_.height());
    return QSize(75, 23);
}

void BitmapButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Read once, so the face and the caption colour belong to the same state.
    const DrawState state = CurrentState();
    StretchBitmapInRect(p, DrawnFace(state), 0, 0, width(), height());
    if (!text().isEmpty()) {
        p.setPen(colors_.Get(state));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
}

void BitmapButton::enterEvent(QEnterEvent* event) {
    if (!hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void BitmapButton::leaveEvent(QEvent* event) {
    LeaveHover();
    QAbstractButton::leaveEvent(event);
}

void BitmapButton::mousePressEvent(QMouseEvent* event) {
    // A left press puts the light out, and it stays out after the release while the mouse rests
    // there, until the next enter, show or move event.
    if (event->button() == Qt::LeftButton && isEnabled()) LeaveHover();
    QAbstractButton::mousePressEvent(event);
}

void BitmapButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

void BitmapButton::hideEvent(QHideEvent* event) {
    // Otherwise the button could still be lit when shown again; showEvent then checks the cursor
    // afresh.
    LeaveHover();
    QAbstractButton::hideEvent(event);
}

void BitmapButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    FollowCursor();
}

void BitmapButton::moveEvent(QMoveEvent* event) {
    QAbstractButton::moveEvent(event);
    if (isVisible()) FollowCursor();
}

void BitmapButton::FollowCursor() {
    // Qt may send no enter or leave event when the button moves under a resting cursor, so the
    // position is tested. For a 75 by 23 button at screen (100, 50), a cursor at (110, 60) maps to
    // (10, 10), inside; after a move to (200, 50) it maps to (-90, 10), outside.
    const bool over = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
    if (over && !hover_) {
        hover_ = true;
        update();
    } else if (!over) {
        LeaveHover();
    }
}

SkinButton::SkinButton(const QString& text, QWidget* parent) : BitmapButton(parent) {
    setText(text);
    // The arguments run normal, hover, disabled, pressed, but the ids start with disabled at 177;
    // all share one type, so a mix-up would still compile.
    SetBitmaps(kButtonNormal, kButtonHover, kButtonDisabled, kButtonPressed);
}

bool EnableWindowIfChanged(QWidget* window, bool enable) {
    if (!window) return true;
    // isEnabled is also false under a disabled parent, so enabling a window there calls setEnabled
    // and answers false each time.
    if (window->isEnabled() == enable) return true;
    window->setEnabled(enable);
    return false;
}

}  // namespace twl
