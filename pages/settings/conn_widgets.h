#pragma once
// The controls the settings and connection pages build themselves from: a
// control named by its dialog control id (so tests and the layout find it)
// and placed at its designed rectangle, group frames, labels, text-measured
// widths, list columns sized to their titles, and the delete question.

#include "app/ui/bitmap_button.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/ids.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_list.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QRect>
#include <QStyle>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace twl::conn {

template <class W>
W* Named(W* widget, int id) {
    widget->setObjectName(ControlName(id));
    return widget;
}

template <class W>
W* Named(W* widget, int id, const QRect& r) {
    Named(widget, id)->setGeometry(r);
    return widget;
}

// The width the Connection page's tabs lay their controls out in (the
// frame's page area less the tab sheet's margins).
inline constexpr int kConnTabWidth = 560;

// A button named by its control id at its rectangle.
inline SkinButton* Button(QWidget* parent, int id, const QString& text, const QRect& r) {
    return Named(new SkinButton(text, parent), id, r);
}

inline QRadioButton* Radio(QWidget* parent, int id, const QString& text, const QRect& r) {
    return Named(new QRadioButton(text, parent), id, r);
}

// A radio button of a table: its control id, its text and the value it picks.
struct RadioSpec {
    int id;
    StringId text;
    int value;
};

// A row of buttons from x, each as wide as its text needs (at least
// minWidth); y is the row's top.
void ButtonRow(QWidget* parent, int x, int y, std::initializer_list<std::pair<int, StringId>> buttons,
               int minWidth = 95);

// A group frame behind the controls placed over it.
inline QGroupBox* Group(QWidget* parent, const QString& title, const QRect& r) {
    auto* g = new QGroupBox(title, parent);
    g->setGeometry(r);
    g->lower();
    return g;
}

// A label, named when it has a control id.
inline QLabel* Label(QWidget* parent, const QString& text, const QRect& r, int id = -1) {
    auto* l = new QLabel(text, parent);
    if (id >= 0)
        l->setObjectName(ControlName(id));
    l->setGeometry(r);
    return l;
}

// A field that shows a value without taking one: read-only, and drawn on
// the page's own background rather than an entry field's white, so it does
// not look as if typing changed it.
inline void ShowReadOnly(QLineEdit* e) {
    e->setReadOnly(true);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, QColor(219, 234, 239));
    e->setPalette(p);
}

// Asks whether the named entry is to be deleted; true for yes.
bool AskDelete(QWidget* parent, const QString& name);

// The width a text needs at the widget's font, with room for a button's or
// label's margins.
inline int TextWidth(const QWidget* w, const QString& text, int margin = 0) {
    return QFontMetrics(w->font()).horizontalAdvance(text) + margin;
}

// The width of a button column: wide enough for the widest of its texts
// (with the face's margins), never narrower than minWidth.
inline int ButtonWidth(const QWidget* w, const QStringList& texts, int minWidth) {
    int width = minWidth;
    for (const QString& t : texts)
        width = std::max(width, TextWidth(w, t, 16));
    return width;
}

// Widens a widget to its text when the designed width is too small; returns
// its right edge (one past).
inline int FitWidth(QWidget* w, const QString& text, int margin = 4) {
    w->resize(std::max(w->width(), TextWidth(w, text, margin)), w->height());
    return w->x() + w->width();
}

// The width a list column needs to show its title whole, with the sort mark
// beside it when marked.
inline int ColumnTitleWidth(const SkinListCtrl* list, int column, bool marked) {
    static const int mark = LoadBitmapObject(kSortAscendingBitmap).width();
    const int text = list->Header()->fontMetrics().horizontalAdvance(list->headerItem()->text(column));
    return marked ? text + 12 + mark : text + 8;
}

// Gives the first column what the other columns leave of the list's width
// (less a vertical scroll bar's), when that is more than it has.
inline void FillFirstColumn(SkinListCtrl* list) {
    int others = 0;
    for (int c = 1; c < list->columnCount(); ++c)
        others += list->columnWidth(c);
    const int room = list->width() - 2 * list->frameWidth() -
                     list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) - others;
    list->setColumnWidth(0, std::max(list->columnWidth(0), room));
}

// A list that shows an order of its own (the order Up and Down change):
// a click on a column title does not sort it.
inline void KeepListOrder(SkinListCtrl* list) {
    list->Header()->setSectionsClickable(false);
    QObject::disconnect(list->Header(), &QHeaderView::sectionClicked, list, nullptr);
}

// Gives each row of a list that wraps its texts the height its wrapped
// texts need at the columns' widths (the view itself keeps one line).
void FitRowHeights(SkinListCtrl* list);

// Widens each column that is narrower than its title with the sort mark
// (a click on any title sorts by it).
inline void WidenColumnsToTitles(SkinListCtrl* list) {
    for (int c = 0; c < list->columnCount(); ++c)
        list->setColumnWidth(c, std::max(list->columnWidth(c), ColumnTitleWidth(list, c, true)));
}

}  // namespace twl::conn
