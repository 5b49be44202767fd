/*
 * Provides the labels and restricted edits that sit on the skinned background. The see-through
 * controls, TransparentStatic and ReadOnlyEdit, do not paint what is behind them, so a change of
 * text, place or scroll position makes the parent repaint that area; PaintedLabel fills its own.
 * The edits limit input by swallowing events in their handlers instead of passing them to the base
 * class. FolderLabelEdit also watches the whole application's mouse presses, to notice a click
 * elsewhere.
 */
#include "app/ui/skin_text.h"

#include "app/ui/bitmap_draw.h"
#include "app/ui/palette.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

namespace twl {

TransparentStatic::TransparentStatic(QWidget* parent)
    : QWidget(parent), colour_(QColor::fromRgb(kLabelText)) {}

void TransparentStatic::SetText(const QString& text) {
    text_ = text;
    // Repaint what lies behind the label at once, so no old text shows through.
    if (parentWidget() && parentWidget()->isVisible()) {
        // repaint works at once, unlike update, and takes the parent's coordinates, which
        // geometry() is in.
        parentWidget()->repaint(geometry());
    }
    update();
}

void TransparentStatic::SetTextById(StringId id) { SetText(LoadString(id)); }

void TransparentStatic::SetTextColor(QColor colour) {
    colour_ = colour;
    update();
}

void TransparentStatic::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TransparentStatic::MoveTo(const QRect& rect) {
    // Taken before the move, so that the repaint covers both the place left and the new one.
    const QRect old = geometry();
    setGeometry(rect);
    if (parentWidget() && parentWidget()->isVisible()) parentWidget()->repaint(old.united(rect));
}

// One line that is too wide sends the whole text through the shortening; if all lines fit, the
// text comes back as stored.
QString TransparentStatic::ShownText() const {
    QString text = text_;
    const QFontMetrics fm(font());
    bool tooWide = false;
    for (const QString& line : text.split(u'\n')) tooWide |= fm.horizontalAdvance(line) > width();
    if (tooWide) {
        FitTextWithEllipsis(fm, text, width());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return text;
}

void TransparentStatic::DrawOnto(QPainter& p, const QWidget* other) const {
    QRect r = rect();
    // Both positions are taken within other's window, so the label must lie in that window too. A
    // label at (50, 30) and other at (40, 10) give a rectangle at (10, 20).
    if (other && other != this) r.moveTopLeft(mapTo(other->window(), QPoint(0, 0)) -
                                              other->mapTo(other->window(), QPoint(0, 0)));
    p.save();
    p.setFont(font());
    p.setPen(colour_);
    p.drawText(r, static_cast<int>(alignment_), ShownText());
    p.restore();
}

void TransparentStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawOnto(p);
}

PaintedLabel::PaintedLabel(QWidget* parent) : QWidget(parent), fill_(QColor::fromRgb(kFillLabel)) {
    // Tells Qt not to clear the widget first, which holds only while paintEvent fills the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintedLabel::SetFont(int tenthsOfPoint, bool bold) {
    QFont f(QStringLiteral("Arial"));
    // Divided as a floating-point number to keep the fraction: 105 gives 10.5 points.
    f.setPointSizeF(tenthsOfPoint / 10.0);
    f.setBold(bold);
    setFont(f);
    update();
}

void PaintedLabel::SetText(const QString& text) {
    text_ = text;
    update();
}

void PaintedLabel::SetFillColor(QColor colour) {
    fill_ = colour;
    update();
}

void PaintedLabel::SetRightAligned(bool right) {
    rightAligned_ = right;
    update();
}

void PaintedLabel::paintEvent(QPaintEvent*) {
    QPainter target(this);
    // Declared after target, so it is destroyed first, while the painter it was given still
    // exists.
    MemDC dc(target, rect());
    QPainter& p = dc.painter();
    p.fillRect(rect(), fill_);
    p.setFont(font());
    p.setPen(Qt::black);
    const QRect area = rect().adjusted(margin_, 0, -margin_, 0);
    p.drawText(area, Qt::AlignVCenter | (rightAligned_ ? Qt::AlignRight : Qt::AlignLeft), text_);
}

ReadOnlyEdit::ReadOnlyEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // Has to follow setReadOnly, which sets interaction flags of its own and would allow selecting
    // by mouse again.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, QColor::fromRgb(kLabelText));
    // The base colour is what the edit would fill its viewport with; transparent, it lets the
    // parent show through.
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    // The background is the parent's: it is painted again behind the text.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (parentWidget()) parentWidget()->update(geometry());
        emit Scrolled();
    });
}

void ReadOnlyEdit::SetTextAutoScroll(const QString& text) {
    setPlainText(text);
    // The scroll bar only when the word-wrapped text needs more height.
    QTextDocument measure;
    // A separate document is measured because the plain text edit's own layout gives its height in
    // lines, not pixels. Font, margin and width are made equal to the edit's, or the wrapping
    // would differ. The choice is made only here: a later resize does not renew it.
    measure.setDefaultFont(font());
    measure.setDocumentMargin(document()->documentMargin());
    measure.setPlainText(text);
    measure.setTextWidth(viewport()->width());
    const bool needs = measure.size().height() > viewport()->height();
    setVerticalScrollBarPolicy(needs ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (isVisible() && parentWidget()) parentWidget()->update(geometry());
}

bool ReadOnlyEdit::ScrollBarShown() const {
    return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

// Accepting without the base class keeps a drag from selecting or scrolling, and the event from
// going on to the parent.
void ReadOnlyEdit::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void ReadOnlyEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) event->accept();
    else QPlainTextEdit::mousePressEvent(event);
}
void ReadOnlyEdit::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ReadOnlyEdit::keyPressEvent(QKeyEvent* event) { event->accept(); }
void ReadOnlyEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
void ReadOnlyEdit::focusInEvent(QFocusEvent* event) {
    // The base class goes first; then the selection is dropped and the caret hidden by a width of
    // 0.
    QPlainTextEdit::focusInEvent(event);
    QTextCursor c = textCursor();
    c.clearSelection();
    setTextCursor(c);
    setCursorWidth(0);
    ensureCursorVisible();
}

PreviewEdit::PreviewEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // Set after setReadOnly, which would otherwise leave its own flags without keyboard selection.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void PreviewEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
        copy();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PreviewEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

FolderLabelEdit::FolderLabelEdit(QWidget* parent) : QLineEdit(parent) {
    // Installed on the application because a click outside the edit is delivered to other widgets.
    qApp->installEventFilter(this);
}

FolderLabelEdit::~FolderLabelEdit() { qApp->removeEventFilter(this); }

bool FolderLabelEdit::event(QEvent* event) {
    // Every key is the edit's: Delete, Enter, Escape and Tab never reach an
    // accelerator of the frame.
    if (event->type() == QEvent::ShortcutOverride) {
        // An accepted override makes Qt deliver the key as an ordinary key press instead of trying
        // it as a shortcut.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

bool FolderLabelEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* me = static_cast<QMouseEvent*>(event);
        if (widget && widget->isWindow() == false && widget != this) {
            const QPoint global = me->globalPosition().toPoint();
            // Compared in screen coordinates, since the event's local position belongs to the
            // watched widget. The press is not swallowed here, so the click still does its work
            // where it landed.
            if (!QRect(mapToGlobal(QPoint(0, 0)), size()).contains(global)) emit Commit();
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

void FolderLabelEdit::keyPressEvent(QKeyEvent* event) {
    // The base handler still runs after the signal, so a receiver must not delete the edit
    // directly; deleteLater is the way.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) emit Commit();
    QLineEdit::keyPressEvent(event);
}

}  // namespace twl
