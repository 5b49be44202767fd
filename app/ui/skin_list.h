#pragma once
// Report lists of the skinned interface: a header drawn over a bitmap tile
// with a sort mark, sorting by a header click in natural text order, a
// default item drawing that shortens texts with an ellipsis, and (in
// ColumnListCtrl) columns from string-table titles whose widths are kept in
// the application options.

#include "app/ui/ids.h"

#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <functional>
#include <vector>

namespace twl {

// How a header item is drawn: the shortened text, where it goes and where
// the sort mark goes (markShown false when there is none or it does not fit).
struct HeaderItemLayout {
    QString text;
    QRect textRect;
    bool rightAligned = false;
    QRect markRect;
    bool markShown = false;
};
HeaderItemLayout LayoutHeaderItem(const QRect& item, const QString& title, bool rightAligned,
                                  const QSize& markSize, const QFontMetrics& fm);

// Compares two texts for sorting; negative, zero or positive. By default the
// natural order (digit runs by value, letters without regard to case); a
// replacement may be installed (null restores the default).
using TextCompare = std::function<int(const QString&, const QString&)>;
void SetListTextCompare(TextCompare compare);
int CompareListTexts(const QString& a, const QString& b);

inline constexpr ImageId kSortAscendingBitmap{319};
inline constexpr ImageId kSortDescendingBitmap{320};
inline constexpr ImageId kHeaderTileBitmap{482};

class SkinHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit SkinHeaderCtrl(QWidget* parent = nullptr);
    // The column that carries the mark (-1 none) and its direction.
    void SetMark(int column, bool ascending);
    int MarkedColumn() const { return marked_; }
    bool MarkAscending() const { return ascending_; }
    HeaderItemLayout LayoutOf(int section) const;

signals:
    // A column resize by the user has ended.
    void ResizeEnded(int section, int width);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage ascendingMark_;
    QImage descendingMark_;
    QImage tile_;
    int marked_ = -1;
    bool ascending_ = true;
    int resizing_ = -1;
};

class SkinListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit SkinListCtrl(QWidget* parent = nullptr);

    SkinHeaderCtrl* Header() const { return header_; }
    int InsertColumn(int index, const QString& title, Qt::Alignment align, int width);
    // Adds a row with its texts, item data (the record it shows) and, when
    // not null, the icon of its first column.
    QTreeWidgetItem* AddRow(const QStringList& texts, quintptr itemData, const QIcon& icon = QIcon());
    // Adds a row that keeps no texts: each is RowText of its item data,
    // asked whenever the text is wanted (painting, sorting by the item,
    // text()). A text set on the row later takes precedence.
    QTreeWidgetItem* AddAskingRow(quintptr itemData, const QIcon& icon = QIcon());
    // The item data of a row; 0 once its record is forgotten.
    static quintptr ItemData(const QTreeWidgetItem* item);
    // A row whose record went: from now on it asks for no text and its item
    // data is 0, so that nothing reads the record through it.
    static void ForgetRecordOf(QTreeWidgetItem* row);
    static bool RecordForgotten(const QTreeWidgetItem* row);
    // The texts an asking row shows have changed: the view asks again
    // (itemChanged is sent).
    static void RowTextsChanged(QTreeWidgetItem* row);

    // A column below 0 sorts again by the kept state.
    void SortByColumn(int column, bool ascending);
    void ClearSortMark();
    void SelectAll();
    // Selects the rows that show these records (item data) and no other; the
    // row of the first record listed becomes the current one. Returns how
    // many rows it selected. A context menu chooses what it was opened for
    // again this way when one of its commands runs: the menu's event loop
    // lets reports in that may have refilled the list.
    int SelectRowsOf(const std::vector<quintptr>& records);
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return ascending_; }

    // The text one item is compared by in one column: by default its text,
    // found by item data (the empty text when no item has it).
    virtual QString GetSortText(quintptr itemData, int column) const;
    // Whether the natural order of a column is found through a collation key
    // made once per row rather than by collating pairs of texts: the
    // cheaper way for texts that share long beginnings or digit runs (names
    // and numbers). The order is the same either way.
    virtual bool SortsByCollationKey(int column) const;
    // The text of a column of an asking row (by default the empty text).
    // Called before it, BeforeRowsRead lets the list forget the records
    // that went since it last looked (by default nothing).
    virtual QString RowText(quintptr itemData, int column) const;
    virtual void BeforeRowsRead() const;

    // Lists that draw their own rows: DrawItem paints each cell.
    void SetOwnerDraw(bool ownerDraw);
    // Default: for the first five columns the text, shortened with "..." to
    // the cell less 5 pixels left and 1 right, on one line, vertically centred.
    virtual void DrawItem(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    void OnHeaderClicked(int section);

private:
    SkinHeaderCtrl* header_;
    int sortColumn_ = -1;
    bool ascending_ = true;
    // While SortByColumn takes the sort texts: the first row of each item
    // data, made on the default GetSortText's first call, so that a sort
    // looks each row up once instead of walking the list for it.
    bool sorting_ = false;
    mutable QHash<quintptr, const QTreeWidgetItem*> sortRows_;
};

class ColumnListCtrl : public SkinListCtrl {
    Q_OBJECT
public:
    explicit ColumnListCtrl(QWidget* parent = nullptr);

    void SetColumns(const QList<StringId>& titles, const QList<int>& defaultWidths);
    // Binds the option's width list and how to save it (both may be null).
    void BindWidthOption(QList<int>* widths, std::function<void()> save);
    void SyncColumnWidths();
    void InsertColumns();
    bool HasSelection() const;
    // A column's width has been changed to width: kept in the option.
    void OnEndTrack(int section, int width);

private:
    QList<StringId> titles_;
    QList<int> defaultWidths_;
    QList<int>* widths_ = nullptr;
    std::function<void()> save_;
};

}  // namespace twl
