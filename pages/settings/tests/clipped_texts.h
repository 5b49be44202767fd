#pragma once
// Finds the texts a page shows cut off: a label, button, check box, radio
// button, group title, drop-down entry or list row whose text (at the font
// it is drawn with) is wider or taller than the room its widget gives it,
// or a list's column title drawn shortened or past the list's edge.

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QStringList>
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

}  // namespace twl::testing
