#pragma once
// Finds the texts a page shows cut off: a label, button, check box, radio
// button, group title, drop-down entry, list row or list cell whose text (at
// the font it is drawn with) is wider or taller than the room its widget
// gives it, a list's column title drawn shortened or past the list's edge,
// a cell behind the list's edge, a control that reaches past its page (its
// parent cuts it), and a control that crosses the frame or title of a group
// it stands over.

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QWidget>

namespace twl::testing {

inline QString Describe(const QWidget* w, const QString& text, int need, int have) {
    return QStringLiteral("%1 %2 \"%3\": needs %4, has %5")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
        .arg(need)
        .arg(have);
}

// The room a text needs on one line; mnemonic markers ("&") do not show.
inline int LineWidth(const QFontMetrics& fm, QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(u'&').replace(u'\x01', u'&');
    int width = 0;
    for (const QString& line : text.split(u'\n'))
        width = std::max(width, fm.horizontalAdvance(line));
    return width;
}

// What a widget shows as its text, for the messages; empty for none.
inline QString ShownText(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return {};
}

// The cells of a list's rows that do not show whole: wider than their
// column (taller, where the list wraps its texts), or behind the list's
// right edge (a horizontal scroll bar).
inline QStringList ClippedCells(SkinListCtrl* list) {
    QStringList out;
    const int edge = list->viewport()->width();
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (list->isColumnHidden(column))
                continue;
            const QModelIndex index = model->index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const QRect cell = list->visualRect(index);
            // What the text needs, not the height the page gave the row.
            QTreeWidgetItem* item = list->topLevelItem(row);
            const QSize given = item != nullptr ? item->sizeHint(column) : QSize();
            if (item != nullptr && given.isValid())
                item->setSizeHint(column, QSize());
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.font = list->font();
            option.fontMetrics = QFontMetrics(option.font);
            option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(16, 16);
            option.decorationPosition = QStyleOptionViewItem::Left;
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            option.rect = cell;
            if (list->wordWrap())
                option.features |= QStyleOptionViewItem::WrapText;
            const QSize need = list->itemDelegateForIndex(index)->sizeHint(option, index);
            if (item != nullptr && given.isValid())
                item->setSizeHint(column, given);
            const QString where = QStringLiteral(" (row %1, column %2)").arg(row).arg(column);
            if (list->wordWrap() ? need.height() > cell.height() : need.width() > cell.width())
                out << Describe(list, text, list->wordWrap() ? need.height() : need.width(),
                                list->wordWrap() ? cell.height() : cell.width()) +
                           where;
            else if (cell.left() + std::min(need.width(), cell.width()) > edge)
                out << Describe(list, text, cell.left() + need.width(), edge) + where + " (behind the list's edge)";
        }
    }
    return out;
}

// Every text of root's shown widgets that does not fit.
inline QStringList ClippedTexts(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) && w != root)
            continue;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QString text = l->text();
            if (text.isEmpty() || l->textFormat() == Qt::RichText)
                continue;
            const QRect room = l->contentsRect();
            if (l->wordWrap()) {
                const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
                if (need.height() > room.height() || need.width() > room.width())
                    out << Describe(l, text, need.height(), room.height()) + " (height)";
            } else {
                const int need = LineWidth(fm, text);
                const int lines = static_cast<int>(text.count(u'\n')) + 1;
                if (need > room.width())
                    out << Describe(l, text, need, room.width());
                else if (lines * fm.height() > room.height())
                    out << Describe(l, text, lines * fm.height(), room.height()) + " (height)";
            }
        } else if (auto* b = qobject_cast<BitmapButton*>(w)) {
            const int need = LineWidth(fm, b->text()) + 6;
            if (!b->text().isEmpty() && need > b->width())
                out << Describe(b, b->text(), need, b->width());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // Check boxes and radio buttons: the indicator, its gap and the text.
            if (!b->text().isEmpty() && b->sizeHint().width() > b->width())
                out << Describe(b, b->text(), b->sizeHint().width(), b->width());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            const int need = LineWidth(fm, g->title()) + 16;
            if (!g->title().isEmpty() && need > g->width())
                out << Describe(g, g->title(), need, g->width());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // The arrow takes about a line's height on the right.
            const int room = c->width() - fm.height() - 12;
            for (int i = 0; i < c->count(); ++i)
                if (LineWidth(fm, c->itemText(i)) > room)
                    out << Describe(c, c->itemText(i), LineWidth(fm, c->itemText(i)), room);
        } else if (auto* header = qobject_cast<SkinHeaderCtrl*>(w)) {
            for (int s = 0; s < header->count(); ++s) {
                if (header->isSectionHidden(s) || header->sectionSize(s) == 0)
                    continue;
                const HeaderItemLayout layout = header->LayoutOf(s);
                const QString title = header->model()->headerData(s, Qt::Horizontal).toString();
                const int edge = header->viewport()->width();
                if (layout.text != title)
                    out << Describe(header, title, fm.horizontalAdvance(title), layout.textRect.width()) +
                               " (column title shortened)";
                else if (layout.textRect.right() >= edge)
                    out << Describe(header, title, layout.textRect.right() + 1, edge) + " (title past the list's edge)";
                else if (s == header->MarkedColumn() && layout.markRect.isValid() &&
                         (!layout.markShown || layout.markRect.right() >= edge))
                    out << Describe(header, title, layout.markRect.right() + 1, edge) + " (sort mark hidden)";
            }
        } else if (auto* list = qobject_cast<SkinListCtrl*>(w)) {
            out << ClippedCells(list);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem* item = list->item(i);
                const QRect cell = list->visualItemRect(item);
                const bool check = (item->flags() & Qt::ItemIsUserCheckable) != 0;
                const int need = LineWidth(fm, item->text()) + (check ? fm.height() + 10 : 6);
                const int room = std::min(cell.width(), list->viewport()->width());
                if (need > room)
                    out << Describe(list, item->text(), need, room);
            }
        }
    }
    return out;
}

// The controls of root that reach past the widget they stand on (which cuts
// them), and those that cross the frame or the title of a group frame they
// stand over: a control stands either beside a group or inside its frame,
// below its title.
inline QStringList ControlsCut(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(root) || w->parentWidget() == nullptr)
            continue;
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QAbstractItemView*>(w) || qobject_cast<QGroupBox*>(w);
        if (!control || qobject_cast<QAbstractItemView*>(w->parentWidget()) != nullptr ||
            qobject_cast<QAbstractItemView*>(w->parentWidget()->parentWidget()) != nullptr)
            continue;
        const QRect r = w->geometry();
        if (!w->parentWidget()->rect().contains(r))
            out << QStringLiteral("%1 %2 \"%3\" at (%4,%5 %6x%7) reaches past %8 (%9x%10)")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), ShownText(w))
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(QString::fromLatin1(w->parentWidget()->metaObject()->className()))
                       .arg(w->parentWidget()->width())
                       .arg(w->parentWidget()->height());
        if (qobject_cast<QGroupBox*>(w))
            continue;
        for (QObject* o : w->parentWidget()->children()) {
            auto* g = qobject_cast<QGroupBox*>(o);
            if (g == nullptr || !g->isVisibleTo(root))
                continue;
            const QRect inner = g->contentsRect().translated(g->pos());
            if (r.intersects(g->geometry()) && !inner.contains(r))
                out << QStringLiteral("%1 %2 \"%3\" at (%4,%5 %6x%7) crosses the frame of group \"%8\" (inside %9,%10 "
                                      "%11x%12)")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), ShownText(w))
                           .arg(r.x())
                           .arg(r.y())
                           .arg(r.width())
                           .arg(r.height())
                           .arg(g->title())
                           .arg(inner.x())
                           .arg(inner.y())
                           .arg(inner.width())
                           .arg(inner.height());
        }
    }
    return out;
}

}  // namespace twl::testing
