/*
 * Holds the larger helpers of the control toolkit: a row of buttons placed by measured text, row
 * heights for wrapped lists, and the delete question.
 */
#include "pages/settings/conn_widgets.h"

#include "app/ui/ui_services.h"
#include "pages/settings/settings_texts.h"

#include <QStyleOptionViewItem>

namespace twl::conn {

void ButtonRow(QWidget* parent, int x, int y, std::initializer_list<std::pair<int, StringId>> buttons, int minWidth) {
    for (const auto& [id, text] : buttons) {
        const QString t = SettingsText(text);
        const int w = ButtonWidth(parent, {t}, minWidth);
        Button(parent, id, t, QRect(x, y, w, 26));
        // The next button starts 10 pixels after this one: at x 18 and width 95 it starts at 123.
        x += w + 10;
    }
}

void FitRowHeights(SkinListCtrl* list) {
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.font = list->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(16, 16);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.features |= QStyleOptionViewItem::WrapText;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        int height = 0;
        for (int c = 0; c < list->columnCount(); ++c) {
            // The delegate returns a stored size hint before measuring, so the hint of an earlier
            // call must be cleared or the row would keep its old height.
            item->setSizeHint(c, QSize());
            // The column's width forces the wrapping; the height of 1000 just leaves room for the
            // lines.
            option.rect = QRect(0, 0, list->columnWidth(c), 1000);
            const QModelIndex index = list->model()->index(row, c);
            height = std::max(height, list->itemDelegateForIndex(index)->sizeHint(option, index).height());
        }
        // Every cell gets the tallest cell's height.
        for (int c = 0; c < list->columnCount(); ++c)
            item->setSizeHint(c, QSize(0, height));
    }
}

bool AskDelete(QWidget* parent, const QString& name) {
    return AppMessageBox(parent, SettingsText(kStrDoYouWantToDelete).arg(name), QString(),
                         kMbYesNo | kMbIconQuestion) == kIdYes;
}

}  // namespace twl::conn
