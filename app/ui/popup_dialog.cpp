/*
 * Gives dialogs a caption drawn from skin bitmaps, with its own close button and dragging, or
 * leaves all that to the window system when standardCaption_ is set. The height of the caption
 * background drives the layout: it sets the top margin, the drag area and the place of the close
 * button. Mouse events record hover, press and drag state, and repaints of the button's rectangle
 * show it. The derived dialogs at the end only supply their bitmaps.
 */
#include "app/ui/popup_dialog.h"

#include "app/ui/bitmap_draw.h"
#include "app/ui/palette.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/string_table.h"
#include "platform/os_version.h"
#include "platform/paths.h"

#include <QMouseEvent>
#include <QPainter>

namespace twl {

namespace {
// The frame height the close button keeps clear of the window's right edge,
// and the width of a small caption button.
constexpr int kSystemFrameHeight = 4;
constexpr int kSmallCaptionButtonWidth = 16;
}

CToolTipDialog::CToolTipDialog(QWidget* parent) : QDialog(parent) {
    captionFont_ = QFont(QStringLiteral("Arial"), 12, QFont::Bold);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kFrameBackground));
    setPalette(pal);
    setAutoFillBackground(true);
    setMouseTracking(true);
    standardCaption_ = ReadOsVersionClass(ProgramDir() + QStringLiteral("config.ini")) >= 3;
    ApplyCaptionKind();
}

CToolTipDialog::~CToolTipDialog() = default;

void CToolTipDialog::SetStandardCaption(bool standard) {
    standardCaption_ = standard;
    ApplyCaptionKind();
}

// Changing the window flags hides a visible window, so visibility is read first and the dialog
// shown again. That runs showEvent once more and so centres the dialog anew.
void CToolTipDialog::ApplyCaptionKind() {
    const bool visible = isVisible();
    if (standardCaption_) {
        setWindowFlags(Qt::Dialog);
        setContentsMargins(0, 0, 0, 0);
    } else {
        // Without the system menu and caption: the dialog draws its own.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setContentsMargins(0, captionBackHeight_, 0, 0);
    }
    if (visible) show();
}

void CToolTipDialog::SetTitleBitmap(ImageId id) { titleBitmap_ = LoadBitmapObject(id); }

void CToolTipDialog::SetTitleBackBitmap(ImageId id) {
    captionBack_ = LoadBitmapObject(id);
    // A missing bitmap gives height 0: no margin, no drawn caption and nothing to drag by.
    captionBackHeight_ = captionBack_.height();
    if (!standardCaption_) setContentsMargins(0, captionBackHeight_, 0, 0);
}

void CToolTipDialog::SetCloseButtonBitmaps(ImageId normal, ImageId hover, ImageId inactive,
                                           ImageId pressed) {
    closeButton_.Load(normal, hover, inactive, pressed);
}

// Worked out afresh on each call, so it follows the window's width. With width 400, a 20 x 18
// button and a caption of 30 it starts at 366, 6. It is empty when there is no drawn button, and
// hit tests then fail.
QRect CToolTipDialog::CloseButtonRect() const {
    if (standardCaption_ || closeButton_.IsEmpty()) return {};
    const int left = width() - closeButton_.width() - kSystemFrameHeight - 10;
    const int top = captionBackHeight_ - closeButton_.height() - 6;
    return QRect(left, top, closeButton_.width(), closeButton_.height());
}

bool CToolTipDialog::IsCaptionDragPoint(const QPoint& point) const {
    if (standardCaption_ || point.y() < 0 || point.y() >= captionBackHeight_) return false;
    if (CloseButtonRect().contains(point)) return false;
    // The right end does not drag even beside the close button: at width 400 dragging stops at x
    // 374.
    return point.x() < width() - kSmallCaptionButtonWidth - 10;
}

// Uses a control's id as a string id as well. Only direct children are visited, and one without a
// string keeps the tooltip it has.
void CToolTipDialog::ApplyControlTooltips() {
    for (QObject* obj : children()) {
        auto* child = qobject_cast<QWidget*>(obj);
        const int id = ControlIdOf(child);
        if (id < 0) continue;
        if (const auto text = FindString(StringId(static_cast<std::uint32_t>(id)))) {
            child->setToolTip(*text);
        }
    }
    tooltipsApplied_ = true;
}

void CToolTipDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Left until the first show because derived constructors add their controls after the base
    // constructor has run. Controls added later are not visited.
    if (!tooltipsApplied_) ApplyControlTooltips();
    CentreOverParent();
}

void CToolTipDialog::CentreOverParent() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    // A top-level parent counts with its frame; a child widget's rectangle is first mapped to the
    // screen.
    const QRect pr = parent->window() == parent ? parent->frameGeometry()
                                                : QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    const QRect own = frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1. A parent at 100 with width 800 and a
    // dialog 300 wide give (100 + 899 + 1 - 300) / 2 = 350. Negative results become 0.
    const int x = (pr.left() + pr.right() + 1 - own.width()) / 2;
    const int y = (pr.top() + pr.bottom() + 1 - own.height()) / 2;
    move(x > 0 ? x : 0, y > 0 ? y : 0);
}

void CToolTipDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (standardCaption_) return;
    QPainter p(this);
    // The height is at least 1 so that the buffer's rectangle is not empty. The buffer goes away
    // before p does and is copied while p is still painting.
    MemDC dc(p, QRect(0, 0, width(), std::max(captionBackHeight_, 1)));
    DrawCaption(dc.painter());
}

void CToolTipDialog::DrawCaption(QPainter& p) {
    const int h = captionBackHeight_;
    if (h <= 0) return;
    // The background goes first, since title picture, text and button are laid over it.
    StretchBitmapInRect(p, captionBack_, 0, 0, width(), h);
    int textLeft = 10;
    if (!titleBitmap_.isNull()) {
        DrawTransparentBitmapInRect(p, titleBitmap_,
                                    QRect(10, (h - titleBitmap_.height()) / 2, titleBitmap_.width(),
                                          titleBitmap_.height()));
        // A title picture 24 wide puts the text at 10 + 24 + 18 = 52; without one it starts at 10.
        textLeft = 10 + titleBitmap_.width() + 18;
    }
    p.setFont(captionFont_);
    p.setPen(Qt::white);
    p.drawText(QRect(textLeft, -1, width() - textLeft, h), Qt::AlignVCenter | Qt::AlignLeft,
               windowTitle());
    const QRect button = CloseButtonRect();
    if (!button.isEmpty()) {
        DrawTransparentBitmapInRect(p, closeButton_.Pick(closeHover_, closePressed_, active_), button);
    }
}

void CToolTipDialog::mousePressEvent(QMouseEvent* event) {
    if (!standardCaption_ && event->button() == Qt::LeftButton &&
        CloseButtonRect().contains(event->position().toPoint())) {
        closePressed_ = true;
        update(CloseButtonRect());
        return;
    }
    if (event->button() == Qt::LeftButton && IsCaptionDragPoint(event->position().toPoint())) {
        // The grip point relative to the window's corner. A window at 200, 100 pressed at 260, 110
        // gives 60, 10; with the mouse at 300, 150 it moves to 240, 140.
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CToolTipDialog::mouseMoveEvent(QMouseEvent* event) {
    // An x of -1 means no drag. While dragging, the hover state is left as it is.
    if (dragOffset_.x() >= 0 && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    if (!standardCaption_) {
        const bool on = CloseButtonRect().contains(event->position().toPoint());
        if (on != closeHover_) {
            closeHover_ = on;
            update(CloseButtonRect());
        }
        // Moving off the button while it is held ends the press at once.
        if (!on && closePressed_) {
            closePressed_ = false;
            update(CloseButtonRect());
        }
    }
    QDialog::mouseMoveEvent(event);
}

void CToolTipDialog::mouseReleaseEvent(QMouseEvent* event) {
    dragOffset_ = QPoint(-1, -1);
    // closePressed_ is already false if the mouse left the button while held, so coming back and
    // releasing there does not close the dialog.
    if (closePressed_ && event->button() == Qt::LeftButton) {
        closePressed_ = false;
        if (CloseButtonRect().contains(event->position().toPoint())) {
            close();
            return;
        }
        update(CloseButtonRect());
    }
    QDialog::mouseReleaseEvent(event);
}

void CToolTipDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        active_ = isActiveWindow();
        // Only the caption depends on active_, so only its strip is repainted.
        if (!standardCaption_) update(0, 0, width(), captionBackHeight_);
    }
    QDialog::changeEvent(event);
}

// The base constructor has already applied the caption kind, so SetTitleBackBitmap itself brings
// the top margin to the bitmap's height. The normal close bitmap also serves as the inactive one.
CPbDialog::CPbDialog(QWidget* parent) : CToolTipDialog(parent) {
    SetTitleBitmap(kPbTitleBitmap);
    SetTitleBackBitmap(kCaptionBackBitmap);
    SetCloseButtonBitmaps(kCloseNormalBitmap, kCloseHoverBitmap, kCloseNormalBitmap,
                          kClosePressedBitmap);
}

// The three calls do not depend on each other's order, because sizes are combined only when
// painting or hit testing.
CSmsDialog::CSmsDialog(QWidget* parent) : CToolTipDialog(parent) {
    SetTitleBitmap(kSmsTitleBitmap);
    SetTitleBackBitmap(kCaptionBackBitmap);
    SetCloseButtonBitmaps(kCloseNormalBitmap, kCloseHoverBitmap, kCloseNormalBitmap,
                          kClosePressedBitmap);
}

}  // namespace twl
