/*
 * Shows a ChannelList as a two-column list and edits its cells through a line edit laid over the
 * cell. The model is the authority: EndEdit commits the text to it, and Reload then rebuilds the
 * items from it. Each item carries its row's index in the model, so edits and deletions reach the
 * right row in a sorted view. Item pointers do not survive Reload; row numbers are passed between
 * the methods instead.
 */
#include "pages/settings/channel_list_ctrl.h"

#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_texts.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>

namespace twl::settings {

namespace {
// The columns' designed widths: the least each gets.
constexpr int kChannelColumnWidths[2] = {200, 150};
}  // namespace

EditableListCtrl::EditableListCtrl(ChannelList& list, QWidget* parent) : SkinListCtrl(parent), list_(list) {
    InsertColumn(0, SettingsText(kStrNameMax25Characters), Qt::AlignLeft, kChannelColumnWidths[0]);
    InsertColumn(1, SettingsText(kStrNumber065535), Qt::AlignLeft, kChannelColumnWidths[1]);
    // Runs after the list's own handler has moved the sort mark.
    connect(header(), &QHeaderView::sectionClicked, this, [this] { FitColumns(); });
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(false);
    // The box would stay in place while the cells move under it, so scrolling commits and closes
    // it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { EndEdit(false); });
}

void EditableListCtrl::Reload() {
    clear();
    for (int i = 0; i < list_.Count(); ++i) {
        QTreeWidgetItem* item = AddRow({list_.Rows()[i].name, list_.Rows()[i].number}, i);
        // A height of 0, the initial value, leaves the rows at their natural height.
        if (rowHeight_ >= 1) {
            for (int c = 0; c < 2; ++c) item->setSizeHint(c, QSize(0, rowHeight_));
        }
    }
    // Rows keep the list's sort; each row's data is its index in the model.
    SortByColumn(-1, SortAscending());
}

int EditableListCtrl::ColumnWidthFor(int column, int marked) const {
    return std::max(kChannelColumnWidths[column], conn::ColumnTitleWidth(this, column, column == marked));
}

int EditableListCtrl::NeededWidth() const {
    int widest = 0;
    // The sort mark can sit on either column, so each is tried. With titles needing 180 and 140
    // pixels, or 190 and 160 with the mark, the sums are 200 + 150 = 350 and 200 + 160 = 360, and
    // 360 counts.
    for (int marked = 0; marked < columnCount(); ++marked) {
        int sum = 0;
        for (int c = 0; c < columnCount(); ++c) sum += ColumnWidthFor(c, marked);
        widest = std::max(widest, sum);
    }
    return widest + 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void EditableListCtrl::FitColumns() {
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, ColumnWidthFor(c, SortColumn()));
}

QTreeWidgetItem* EditableListCtrl::ItemOfRow(int row) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (static_cast<int>(ItemData(topLevelItem(i))) == row) return topLevelItem(i);
    }
    return nullptr;
}

QLineEdit* EditableListCtrl::EditSubItem(int row, int column) {
    // This comes before the item lookup, because ending an open edit rebuilds the items.
    EndEdit(false);
    QTreeWidgetItem* item = ItemOfRow(row);
    if (item == nullptr || column < 0 || column > 1) return nullptr;
    // Scrolling is done before edit_ is set; otherwise the scroll bar's handler would close the
    // new box at once.
    scrollToItem(item);
    QRect cell = visualRect(indexFromItem(item, column));
    cell.setRight(std::min(cell.right(), viewport()->width() - 1));
    auto* edit = new QLineEdit(item->text(column), viewport());
    edit->setObjectName(ControlName(4660));
    edit->setGeometry(cell);
    // Five characters are enough for the largest number, 65535.
    edit->setMaxLength(column == 0 ? kChannelNameMax : 5);
    edit->setCursorPosition(0);
    edit->show();
    edit->setFocus();
    edit_ = edit;
    editRow_ = row;
    editColumn_ = column;
    connect(edit, &QLineEdit::editingFinished, this, [this] { EndEdit(false); });
    // The box widens with its text, up to the list's right edge.
    connect(edit, &QLineEdit::textChanged, edit, [this, edit](const QString& text) {
        const int textWidth = edit->fontMetrics().horizontalAdvance(text);
        const int width = InPlaceEditWidth(edit->width(), textWidth, edit->x(), viewport()->width());
        if (width != edit->width()) edit->resize(width, edit->height());
    });
    return edit;
}

void EditableListCtrl::EndEdit(bool cancelled) {
    if (edit_ == nullptr) return;
    QLineEdit* edit = edit_;
    // Cleared first, because hiding the box or rebuilding the list can raise signals that call
    // EndEdit again; the nested call then returns at once and the text is committed once.
    edit_ = nullptr;
    list_.CommitEdit(editRow_, editColumn_, edit->text(), cancelled);
    edit->hide();
    // The call may come from the box's own signal, so it is deleted later and not here.
    edit->deleteLater();
    Reload();
    setFocus();
}

void EditableListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    setFocus();
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    int column = header()->logicalIndexAt(event->position().toPoint().x());
    // A click to the right of the last column gives -1 and edits the name.
    if (column < 0) column = 0;
    int row = 0;
    if (item == nullptr) {
        row = list_.AppendEmpty();
        Reload();
    } else {
        row = static_cast<int>(ItemData(item));
    }
    EditSubItem(row, column);
}

void EditableListCtrl::keyPressEvent(QKeyEvent* event) {
    if (edit_ != nullptr && event->key() == Qt::Key_Escape) {
        EndEdit(true);
        return;
    }
    if (event->key() == Qt::Key_Delete && currentItem() != nullptr) {
        // Later rows move down by one index: after row 1 is removed, old row 2 is row 1. The
        // reload gives the items their new indices.
        list_.Remove(static_cast<int>(ItemData(currentItem())));
        Reload();
        return;
    }
    SkinListCtrl::keyPressEvent(event);
}

}  // namespace twl::settings
