/*
 * Runs the record lists: a tiled header with a sort mark, rows that carry a record value as item
 * data, and sorting by one text per row. A header click reaches SortByColumn, which collects the
 * texts through GetSortText, reorders the rows and marks the column. Rows made by AddAskingRow get
 * their texts from the virtual RowText, after BeforeRowsRead has had its chance to mark records as
 * gone. ColumnListCtrl builds its columns from title and width lists and writes dragged widths
 * back to a bound option.
 */
#include "app/ui/skin_list.h"

#include "app/core/core_services.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_services.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace twl {

namespace {

// One comparison shared by all lists. As a static inside the function it is made on the first
// call, so it exists whenever another initialiser sets it.
TextCompare& CompareFunction() {
    static TextCompare compare;
    return compare;
}

// Routes the view's cell painting to the list's DrawItem.
class OwnerDrawDelegate final : public QStyledItemDelegate {
public:
    explicit OwnerDrawDelegate(SkinListCtrl* list) : QStyledItemDelegate(list), list_(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        list_->DrawItem(*painter, option, index);
    }

private:
    SkinListCtrl* list_;
};

}  // namespace

// An empty function brings NaturalCompare back. Lists already in order are not sorted again by
// this.
void SetListTextCompare(TextCompare compare) { CompareFunction() = std::move(compare); }

int CompareListTexts(const QString& a, const QString& b) {
    if (CompareFunction()) return CompareFunction()(a, b);
    return NaturalCompare(a, b);
}

// Leaves 4 pixels free on each side, and the mark's width plus 4 more when there is a mark. For an
// item 100 wide at 0 with a mark 8 wide, the text has 100 - 8 - 12 = 80. A title 30 wide starts at
// 4 with the mark at 44; right-aligned it starts at 54, and the mark, wanted at 94, is held at 90.
HeaderItemLayout LayoutHeaderItem(const QRect& item, const QString& title, bool rightAligned,
                                  const QSize& markSize, const QFontMetrics& fm) {
    HeaderItemLayout out;
    out.rightAligned = rightAligned;
    const bool hasMark = markSize.isValid() && !markSize.isEmpty();
    int width = item.width() - 8;
    if (hasMark) width -= markSize.width() + 4;
    out.text = title.left(127);
    FitLineWithEllipsis(fm, out.text, std::max(width, 0));
    // The rectangle never exceeds the room, even if the fitted text should measure wider; in an
    // item narrower than the margins the room is negative and counts as 0.
    const int textWidth = std::min(fm.horizontalAdvance(out.text), std::max(width, 0));
    const int textLeft = rightAligned ? item.left() + 4 + std::max(width, 0) - textWidth : item.left() + 4;
    out.textRect = QRect(textLeft, item.top(), textWidth, item.height());
    if (hasMark) {
        const int itemRight = item.left() + item.width();
        int x = textLeft + textWidth + 10;
        x = std::min(x, itemRight - 2 - markSize.width());
        // The left limit is applied last and wins. With a mark 8 wide in an item 10 wide, x
        // becomes 4, the mark would end at 12, and markShown stays false.
        x = std::max(x, item.left() + 4);
        const int y = item.top() + (item.height() - markSize.height()) / 2;
        out.markRect = QRect(QPoint(x, y), markSize);
        out.markShown = x + markSize.width() <= itemRight;
    }
    return out;
}

SkinHeaderCtrl::SkinHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    ascendingMark_ = LoadBitmapObject(kSortAscendingBitmap);
    descendingMark_ = LoadBitmapObject(kSortDescendingBitmap);
    tile_ = LoadBitmapObject(kHeaderTileBitmap);
    setSectionsClickable(true);
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Without a tile the height is left to Qt.
    if (!tile_.isNull()) setFixedHeight(tile_.height());
    // This signal comes repeatedly during a drag, so just the section is noted; mouseReleaseEvent
    // turns it into a single ResizeEnded.
    connect(this, &QHeaderView::sectionResized, this,
            [this](int section, int, int) { resizing_ = section; });
}

void SkinHeaderCtrl::SetMark(int column, bool ascending) {
    marked_ = column;
    ascending_ = ascending;
    viewport()->update();
}

// The rectangle is in viewport coordinates, so the layout follows horizontal scrolling. A section
// other than the marked one passes an invalid mark size, which LayoutHeaderItem takes as no mark.
// Without a model the title is empty and left-aligned.
HeaderItemLayout SkinHeaderCtrl::LayoutOf(int section) const {
    const QRect rect(sectionViewportPosition(section), 0, sectionSize(section), height());
    const QString title = model() ? model()->headerData(section, orientation()).toString() : QString();
    const auto align = model() ? model()->headerData(section, orientation(), Qt::TextAlignmentRole).toInt() : 0;
    const QImage& mark = ascending_ ? ascendingMark_ : descendingMark_;
    const QSize markSize = section == marked_ && !mark.isNull() ? mark.size() : QSize();
    return LayoutHeaderItem(rect, title, (align & Qt::AlignRight) != 0, markSize, fontMetrics());
}

void SkinHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    TileBitmap(*painter, tile_, rect);
    const HeaderItemLayout layout = LayoutOf(logicalIndex);
    painter->setPen(Qt::black);
    // AlignLeft serves right-aligned titles too, since LayoutHeaderItem has already moved their
    // rectangle.
    painter->drawText(layout.textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, layout.text);
    if (layout.markShown) {
        DrawTransparentBitmapInRect(*painter, ascending_ ? ascendingMark_ : descendingMark_, layout.markRect);
    }
    painter->restore();
}

void SkinHeaderCtrl::paintEvent(QPaintEvent* event) {
    {
        // The area right of the last item shows the tile too.
        QPainter p(viewport());
        // Sections 300 wide in total, scrolled by 50, end at 250; in a viewport 400 wide the tile
        // fills the remaining 150. The enclosing block ends this painter before the base class
        // opens its own on the viewport, as a device takes one painter at a time.
        const int end = length() - offset();
        if (end < viewport()->width()) TileBitmap(p, tile_, QRect(end, 0, viewport()->width() - end, height()));
    }
    QHeaderView::paintEvent(event);
}

void SkinHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes the drag first, so that sectionSize gives the final width below.
    QHeaderView::mouseReleaseEvent(event);
    if (resizing_ >= 0) {
        const int section = resizing_;
        // Reset before the signal, so that the next release does not report the same drag again.
        resizing_ = -1;
        emit ResizeEnded(section, sectionSize(section));
    }
}

SkinListCtrl::SkinListCtrl(QWidget* parent) : QTreeWidget(parent), header_(new SkinHeaderCtrl(this)) {
    setHeader(header_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // The list sorts itself; turning the view's sorting off also made the
    // header unclickable, so that is turned back on after it.
    setSortingEnabled(false);
    header_->setSectionsClickable(true);
    setColumnCount(0);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(header_, &QHeaderView::sectionClicked, this, &SkinListCtrl::OnHeaderClicked);
}

int SkinListCtrl::InsertColumn(int index, const QString& title, Qt::Alignment align, int width) {
    const int count = columnCount();
    // An index out of range lands at the nearest end, so callers must use the returned one: 9 in a
    // list of three columns gives 3.
    index = std::clamp(index, 0, count);
    QTreeWidgetItem* headerItem = this->headerItem();
    setColumnCount(count + 1);
    // Shift the titles right of the new column.
    for (int c = count; c > index; --c) {
        // Working from the right end, each column is copied before it is overwritten: inserting at
        // 1 among three copies 2 to 3, then 1 to 2.
        headerItem->setText(c, headerItem->text(c - 1));
        headerItem->setData(c, Qt::TextAlignmentRole, headerItem->data(c - 1, Qt::TextAlignmentRole));
        header_->resizeSection(c, header_->sectionSize(c - 1));
    }
    headerItem->setText(index, title);
    headerItem->setData(index, Qt::TextAlignmentRole, static_cast<int>(align | Qt::AlignVCenter));
    header_->resizeSection(index, width);
    return index;
}

namespace {

// A row that keeps its item data and first icon, as they are given before
// it joins the list, in members of its own: in the item's role lists they
// would take another allocation per row, which a list of thousands of
// records pays thousands of times. Set later, they go to the role lists as
// on any item (and take precedence there), so that a change is signalled
// as the list's users expect. A row made without texts asks its list for
// them (RowText) each time they are wanted, so that it holds no copy of
// them; a text set on it explicitly takes precedence.
class ListRow final : public QTreeWidgetItem {
public:
    explicit ListRow(const QStringList& texts) : QTreeWidgetItem(texts) {}
    ListRow(const QStringList& texts, bool asksTexts) : QTreeWidgetItem(texts), asksTexts_(asksTexts) {}

    // The role lists are asked first; an invalid value means nothing was set there, and the row's
    // own members or its list answer instead.
    QVariant data(int column, int role) const override {
        QVariant value = QTreeWidgetItem::data(column, role);
        if (value.isValid())
            return value;
        // The value of a forgotten record reads as 0, so users of the row do not get the old one
        // back.
        if (column == 0 && role == Qt::UserRole && hasItemData_)
            return QVariant::fromValue<quintptr>(gone_ ? 0 : itemData_);
        if (column == 0 && role == Qt::DecorationRole && hasIcon_)
            return icon_;
        if (asksTexts_ && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            // A row outside a list has nobody to ask and gives no text. That holds during a sort
            // too, while the rows are taken out.
            if (const auto* list = qobject_cast<const SkinListCtrl*>(treeWidget())) {
                // The list may find now that the record went.
                list->BeforeRowsRead();
                // Tested only after BeforeRowsRead, which may have marked this very row; RowText
                // is then not asked about a record that has gone.
                if (!gone_)
                    return list->RowText(itemData_, column);
            }
        }
        return value;
    }
    void setData(int column, int role, const QVariant& value) override {
        if (column == 0 && !treeWidget()) {
            // The type must match exactly: an int under UserRole, for example, goes to the role
            // lists like any other value.
            if (role == Qt::UserRole && value.metaType() == QMetaType::fromType<quintptr>()) {
                itemData_ = value.value<quintptr>();
                hasItemData_ = true;
                return;
            }
            if (role == Qt::DecorationRole && value.metaType() == QMetaType::fromType<QIcon>()) {
                icon_ = value.value<QIcon>();
                hasIcon_ = true;
                return;
            }
        }
        QTreeWidgetItem::setData(column, role, value);
    }
    QTreeWidgetItem* clone() const override { return new ListRow(*this); }

    // One way only, as nothing in the class clears the flag. No change is signalled, so text
    // already painted stays until the next repaint.
    void Forget() { gone_ = true; }
    bool Gone() const { return gone_; }
    // emitDataChanged is protected in QTreeWidgetItem; this opens it to the list.
    void TextsChanged() { emitDataChanged(); }

private:
    ListRow(const ListRow&) = default;

    quintptr itemData_ = 0;
    QIcon icon_;
    bool hasItemData_ = false;
    bool hasIcon_ = false;
    bool asksTexts_ = false;
    bool gone_ = false;
};

}  // namespace

QTreeWidgetItem* SkinListCtrl::AddRow(const QStringList& texts, quintptr itemData, const QIcon& icon) {
    auto* item = new ListRow(texts);
    // Value and icon are set before the row joins the list, since setData keeps them in the row's
    // members only until then.
    item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(itemData));
    if (!icon.isNull())
        item->setIcon(0, icon);
    addTopLevelItem(item);
    return item;
}

QTreeWidgetItem* SkinListCtrl::AddAskingRow(quintptr itemData, const QIcon& icon) {
    auto* item = new ListRow(QStringList(), true);
    item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(itemData));
    if (!icon.isNull())
        item->setIcon(0, icon);
    addTopLevelItem(item);
    // Joining the list reserves an empty value list for every column, which
    // a row that keeps nothing never fills: taking an empty item's values
    // gives that room back (a value set later makes its own).
    static const QTreeWidgetItem kEmpty;
    // The qualified call assigns the base part alone, so the record value, icon and flags held by
    // ListRow survive, and the row stays in its list.
    item->QTreeWidgetItem::operator=(kEmpty);
    return item;
}

// Asking rows show empty texts unless a derived list overrides this.
QString SkinListCtrl::RowText(quintptr, int) const { return {}; }

// Called for each text an asking row looks up and once at the start of a sort, so an override runs
// very often. It must not read the text of an asking row itself, as that would lead straight back
// here.
void SkinListCtrl::BeforeRowsRead() const {}

// Null and rows of another class are passed over.
void SkinListCtrl::ForgetRecordOf(QTreeWidgetItem* row) {
    if (auto* r = dynamic_cast<ListRow*>(row))
        r->Forget();
}

bool SkinListCtrl::RecordForgotten(const QTreeWidgetItem* row) {
    const auto* r = dynamic_cast<const ListRow*>(row);
    return r && r->Gone();
}

void SkinListCtrl::RowTextsChanged(QTreeWidgetItem* row) {
    if (auto* r = dynamic_cast<ListRow*>(row))
        r->TextsChanged();
}

// The answer 0 can mean a null item, a row without item data or a forgotten record; callers cannot
// tell these apart.
quintptr SkinListCtrl::ItemData(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).value<quintptr>() : 0;
}

// Finds the row by its record value, so rows that share a value all sort by the first one's text;
// an unknown value gives an empty text. A single call searches the rows in turn. During a sort the
// first call builds a hash instead, which spares a full search for every row.
QString SkinListCtrl::GetSortText(quintptr itemData, int column) const {
    if (sorting_) {
        if (sortRows_.isEmpty()) {
            sortRows_.reserve(topLevelItemCount());
            for (int i = 0; i < topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = topLevelItem(i);
                const quintptr data = ItemData(item);
                if (!sortRows_.contains(data)) sortRows_.insert(data, item);  // the first row keeps it
            }
        }
        const auto it = sortRows_.constFind(itemData);
        return it == sortRows_.constEnd() ? QString() : (*it)->text(column);
    }
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (ItemData(item) == itemData) return item->text(column);
    }
    return {};
}

// A list that answers true for a column gets one NaturalKey per row in SortByColumn, but only
// while no compare function is set, as the keys know nothing of that function's order.
bool SkinListCtrl::SortsByCollationKey(int) const { return false; }

// A negative column repeats the last sort with its column and direction, whatever is passed as
// ascending; before any sort it does nothing.
void SkinListCtrl::SortByColumn(int column, bool ascending) {
    if (column >= 0) {
        sortColumn_ = column;
        ascending_ = ascending;
    }
    if (sortColumn_ < 0) return;
    BeforeRowsRead();
    // Each item's sort text is taken once (while the rows are still in the
    // list, where GetSortText looks them up), then the rows are put in order.
    QList<std::pair<QString, QTreeWidgetItem*>> rows;
    rows.reserve(topLevelItemCount());
    sorting_ = true;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        rows.append({GetSortText(ItemData(item), sortColumn_), item});
    }
    sorting_ = false;
    // The hash is filled only when empty, so leftovers would give the next sort outdated rows.
    sortRows_.clear();
    // All rows out and back in at once: one by one from the front costs the
    // square of the row count.
    invisibleRootItem()->takeChildren();
    const bool asc = ascending_;
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(rows.size());
    if (CompareFunction() || !SortsByCollationKey(sortColumn_)) {
        // Equal texts must compare false both ways, as the sort needs a strict order. Such rows
        // keep their relative order in either direction, so descending is not simply ascending
        // reversed.
        std::stable_sort(rows.begin(), rows.end(), [asc](const auto& a, const auto& b) {
            const int c = CompareListTexts(a.first, b.first);
            return asc ? c < 0 : c > 0;
        });
        for (const auto& row : rows) sorted.append(row.second);
    } else {
        // The natural order through a collation key per row, made once.
        std::vector<std::pair<NaturalKey, QTreeWidgetItem*>> keyed;
        keyed.reserve(static_cast<size_t>(rows.size()));
        for (const auto& row : rows) keyed.emplace_back(NaturalKey(row.first), row.second);
        std::stable_sort(keyed.begin(), keyed.end(), [asc](const auto& a, const auto& b) {
            const int c = a.first.Compare(b.first);
            return asc ? c < 0 : c > 0;
        });
        for (const auto& row : keyed) sorted.append(row.second);
    }
    // Between takeChildren and this call no tree owns the rows, so every one taken out must be in
    // sorted.
    addTopLevelItems(sorted);
    header_->SetMark(sortColumn_, ascending_);
}

// Column -1 matches no section, so no mark is drawn. The list's sort column and direction stay: a
// click on that column still reverses the last order.
void SkinListCtrl::ClearSortMark() { header_->SetMark(-1, ascending_); }

void SkinListCtrl::SelectAll() {
    selectAll();
    setFocus();
}

int SkinListCtrl::SelectRowsOf(const std::vector<quintptr>& records) {
    // Filled from the back, so that of duplicate records the first position remains: {7, 9, 7}
    // gives 7 position 0 and 9 position 1.
    QHash<quintptr, int> order;
    for (int i = static_cast<int>(records.size()) - 1; i >= 0; --i)
        order.insert(records[static_cast<size_t>(i)], i);
    // One pass over the rows, whatever the count.
    QList<QTreeWidgetItem*> rows;
    QTreeWidgetItem* current = nullptr;
    int currentOrder = static_cast<int>(records.size());
    for (int row = 0; row < topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = topLevelItem(row);
        const auto it = order.constFind(ItemData(item));
        if (it == order.constEnd())
            continue;
        rows.append(item);
        // The current row becomes the one whose record stands earliest in records, not the topmost
        // in the list.
        if (it.value() < currentOrder) {
            current = item;
            currentOrder = it.value();
        }
    }
    clearSelection();
    // Must come before the rows are selected: in extended selection, making an item current
    // selects it alone and would drop the others.
    if (current)
        setCurrentItem(current);
    for (QTreeWidgetItem* item : rows)
        item->setSelected(true);
    // Counts rows, not records: a record shown in two rows counts twice, one without a row not at
    // all.
    return static_cast<int>(rows.size());
}

void SkinListCtrl::OnHeaderClicked(int section) {
    // A click on the sorted column reverses it; another column starts ascending.
    const bool ascending = section == sortColumn_ ? !ascending_ : true;
    SortByColumn(section, ascending);
}

void SkinListCtrl::SetOwnerDraw(bool ownerDraw) {
    if (ownerDraw) setItemDelegate(new OwnerDrawDelegate(this));
    else setItemDelegate(new QStyledItemDelegate(this));
}

void SkinListCtrl::DrawItem(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Columns from the sixth on stay blank under owner drawing.
    if (index.column() >= 5) return;
    // A cell 100 wide leaves 94 for the text, 5 being kept free on the left and 1 on the right.
    const QRect cell = option.rect.adjusted(5, 0, -1, 0);
    QString text = index.data(Qt::DisplayRole).toString();
    FitLineWithEllipsis(option.fontMetrics, text, cell.width());
    p.save();
    p.setFont(option.font);
    p.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    p.restore();
}

ColumnListCtrl::ColumnListCtrl(QWidget* parent) : SkinListCtrl(parent) {
    connect(Header(), &SkinHeaderCtrl::ResizeEnded, this, &ColumnListCtrl::OnEndTrack);
}

void ColumnListCtrl::SetColumns(const QList<StringId>& titles, const QList<int>& defaultWidths) {
    titles_ = titles;
    defaultWidths_ = defaultWidths;
}

// The pointer is kept and written through later, so the width list must outlive this control. save
// may be empty.
void ColumnListCtrl::BindWidthOption(QList<int>* widths, std::function<void()> save) {
    widths_ = widths;
    save_ = std::move(save);
}

// Call once, after SetColumns and BindWidthOption, since each call inserts the columns anew.
// Stored widths count only if there is one per default width: four stored for five columns are
// replaced by the defaults.
void ColumnListCtrl::SyncColumnWidths() {
    if (widths_) {
        if (widths_->size() == defaultWidths_.size()) defaultWidths_ = *widths_;
        else *widths_ = defaultWidths_;
    }
    InsertColumns();
}

void ColumnListCtrl::InsertColumns() {
    // The shorter list decides; a title without a width gets no column.
    const int n = static_cast<int>(std::min(titles_.size(), defaultWidths_.size()));
    for (int i = 0; i < n; ++i) InsertColumn(i, LoadString(titles_[i]), Qt::AlignLeft, defaultWidths_[i]);
}

bool ColumnListCtrl::HasSelection() const { return !selectedItems().isEmpty(); }

void ColumnListCtrl::OnEndTrack(int section, int width) {
    // Without a bound option a dragged width is not kept anywhere but in the header.
    if (!widths_ || section < 0 || section >= widths_->size()) return;
    (*widths_)[section] = width;
    if (save_) save_();
    viewport()->update();
}

}  // namespace twl
