/*
 * Keeps an embedded dialog's children in proportion to its size and handles the dialog's keys.
 * SetDesignSize records the size the children are placed for in a hidden marker widget. A later
 * resize goes through resizeEvent to Relayout, which scales the children by new size over marker
 * size and then gives the marker the new size. Until SetDesignSize has run there is no marker, and
 * a resize leaves the children alone.
 */
#include "app/ui/skin_dialog.h"

#include "app/ui/palette.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QResizeEvent>

namespace twl {

namespace {
const char kDropRectProperty[] = "twlDropDownRect";
}

QString ControlName(int controlId) { return QStringLiteral("ctl_%1").arg(controlId); }

// All that follows the prefix must be a number: "ctl_1600" gives 1600, while "ctl_12a", "ctl_" and
// a null widget give -1.
int ControlIdOf(const QObject* widget) {
    if (!widget) return -1;
    const QString name = widget->objectName();
    if (!name.startsWith(u"ctl_")) return -1;
    bool ok = false;
    const int id = name.mid(4).toInt(&ok);
    return ok ? id : -1;
}

SkinDialog::SkinDialog(int dialogId, QWidget* parent) : QWidget(parent), dialogId_(dialogId) {
    setObjectName(QStringLiteral("dlg_%1").arg(dialogId));
    // The frame's colour rule: the frame's background; labels draw on it transparently.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kFrameBackground));
    setPalette(pal);
    setAutoFillBackground(true);
}

SkinDialog::~SkinDialog() = default;

void SkinDialog::SetDesignSize(const QSize& size) {
    if (!marker_) {
        marker_ = new QWidget(this);
        marker_->setObjectName(ControlName(kLayoutMarkerId));
        marker_->hide();
    }
    // The marker takes the size before the dialog does, so the resize event that follows finds
    // both equal and Relayout leaves the children as designed.
    marker_->setGeometry(QRect(QPoint(0, 0), size));
    resize(size);
}

void SkinDialog::ShowOwnedWindows(bool) {}

QRect SkinDialog::DropDownRect(const QComboBox* combo) {
    return combo ? combo->property(kDropRectProperty).toRect() : QRect();
}

void SkinDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout(event->size());
}

void SkinDialog::Relayout(const QSize& size) {
    const int cx = size.width();
    const int cy = size.height();
    if (cx == 0 || cy == 0 || !marker_) return;
    // While minimized the marker keeps the last real size, and scaling goes on from there.
    if (window()->isMinimized()) return;
    marker_->hide();
    const int w0 = marker_->width();
    const int h0 = marker_->height();
    if (w0 == cx && h0 == cy) return;
    // A marker without area cannot be divided by; it takes the new size and the children stay put
    // this time.
    if (w0 <= 0 || h0 <= 0) {
        marker_->setGeometry(0, 0, cx, cy);
        return;
    }
    const double fx = static_cast<double>(cx) / w0;
    const double fy = static_cast<double>(cy) / h0;
    for (QObject* obj : children()) {
        auto* child = qobject_cast<QWidget*>(obj);
        if (!child || child == marker_ || child->isWindow()) continue;
        const QRect r = child->geometry();
        // The edges are scaled, not the widths, so children that touch still touch after
        // truncation. The + 1 is there because QRect::right() is left + width - 1. At fx 1.5 a
        // child at 11, 10 wide, gets left 16 and right 31, so width 15.
        const int left = static_cast<int>(r.left() * fx);
        const int top = static_cast<int>(r.top() * fy);
        const int right = static_cast<int>((r.right() + 1) * fx);
        const int bottom = static_cast<int>((r.bottom() + 1) * fy);
        const QRect scaled(left, top, right - left, bottom - top);
        child->setGeometry(scaled);
        // A combo box keeps room for its list below the scaled rectangle. The
        // room is added to this layout's rectangle once; it is not fed back
        // into the next layout, so the combo never grows from re-layouts.
        if (auto* combo = qobject_cast<QComboBox*>(child)) {
            combo->setProperty(kDropRectProperty,
                               scaled.adjusted(0, 0, 0, kComboDropRoom));
        }
        child->update();
    }
    // The children now fit this size, so the next factors must start from it; with the old size
    // kept, the same growth would be applied twice.
    marker_->setGeometry(0, 0, cx, cy);
}

void SkinDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        event->accept();
        return;
    case Qt::Key_Escape:
        OnCancel();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool SkinDialog::event(QEvent* event) {
    // F1 is not the page's: it travels on to the main frame's Help command.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        // An ignored key event is offered to the parent widget next, which is how the key climbs
        // from here.
        event->ignore();
        return false;
    }
    return QWidget::event(event);
}

}  // namespace twl
