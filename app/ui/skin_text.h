#pragma once
// Text controls of the skinned interface: the transparent and the filled
// label, and three edits with restricted input.

#include "app/ui/ids.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace twl {

// A label drawn straight onto its parent's background, each line shortened
// with "..." when too wide.
class TransparentStatic : public QWidget {
    Q_OBJECT
public:
    explicit TransparentStatic(QWidget* parent = nullptr);
    void SetText(const QString& text);
    void SetTextById(StringId id);
    QString Text() const { return text_; }
    void SetTextColor(QColor colour);
    QColor TextColor() const { return colour_; }
    // Left, centre or right; vertical centring.
    void SetAlignment(Qt::Alignment alignment);
    void MoveTo(const QRect& rect);
    // Paints the label into a painter of its own, in the coordinates of
    // other (this label's when null).
    void DrawOnto(QPainter& p, const QWidget* other = nullptr) const;
    // The lines as drawn (after shortening).
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor colour_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
};

// A caption strip: text in its own font on a fill colour, at a margin.
class PaintedLabel : public QWidget {
    Q_OBJECT
public:
    explicit PaintedLabel(QWidget* parent = nullptr);
    // Point size in tenths of a point.
    void SetFont(int tenthsOfPoint, bool bold);
    void SetText(const QString& text);
    QString Text() const { return text_; }
    void SetFillColor(QColor colour);
    QColor FillColor() const { return fill_; }
    void SetRightAligned(bool right);
    int Margin() const { return margin_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor fill_;
    int margin_ = 7;
    bool rightAligned_ = false;
};

// The call sub-panels' text: not editable, not selectable, transparent, with
// a scroll bar only when the text needs more height than it has.
class ReadOnlyEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ReadOnlyEdit(QWidget* parent = nullptr);
    void SetTextAutoScroll(const QString& text);
    bool ScrollBarShown() const;

signals:
    // The text was scrolled (the parent repaints what shows through).
    void Scrolled();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

// The message preview: the text cannot change, but selecting and Ctrl+C
// copying work; no context menu.
class PreviewEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PreviewEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The in-place edit of folder names: Enter, a click outside it, commit; the
// Delete key deletes a character and never reaches the frame's accelerators.
class FolderLabelEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FolderLabelEdit(QWidget* parent = nullptr);
    ~FolderLabelEdit() override;

signals:
    void Commit();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace twl
