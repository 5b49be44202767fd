#pragma once
// The cell broadcast channel list shown with in-place editing of its cells,
// over the channel list of channel_list.h.

#include "app/ui/skin_list.h"
#include "pages/settings/channel_list.h"

#include <QPointer>

class QLineEdit;

namespace twl {
namespace settings {

// The channel list with in-place editing of its cells.
class EditableListCtrl final : public SkinListCtrl {
    Q_OBJECT
public:
    EditableListCtrl(ChannelList& list, QWidget* parent);
    void Reload();
    // Opens the in-place edit over a cell; returns it.
    QLineEdit* EditSubItem(int row, int column);
    void SetRowHeight(int height) { rowHeight_ = height; }
    // The width the list needs to show every column title whole, whichever
    // column carries the sort mark, with room for a scroll bar.
    int NeededWidth() const;
    // Sizes each column to its title (the sorted one with room for the
    // mark), never below its designed width.
    void FitColumns();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int ColumnWidthFor(int column, int markedColumn) const;
    void EndEdit(bool cancelled);
    QTreeWidgetItem* ItemOfRow(int row) const;
    ChannelList& list_;
    QPointer<QLineEdit> edit_;
    int editRow_ = -1;
    int editColumn_ = -1;
    int rowHeight_ = 0;
};

}  // namespace settings
}  // namespace twl
