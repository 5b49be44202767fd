// Behaviour of the skinned controls offscreen: which state they draw, what
// they report, what they ignore.
#include "app/ui/bitmap_button.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "app/ui/skin_menu.h"
#include "app/ui/skin_text.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_services.h"

#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace twl {
namespace {

void Enter(QWidget* w) {
    // The event is sent straight to the widget and the real cursor stays where it is, so hover
    // changes at once and does not depend on the window system.
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
}

void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

TEST(BitmapButtonStates, DrawTheStateOfHoverPressCheckAndEnable) {
    QCursor::setPos(2000, 2000);  // away from every button
    QWidget parent;
    SkinButton button("OK", &parent);
    parent.show();
    EXPECT_EQ(button.CurrentState(), DrawState::Normal);
    EXPECT_FALSE(button.Bitmaps().IsEmpty());

    Enter(&button);
    EXPECT_TRUE(button.IsHover());
    EXPECT_EQ(button.CurrentState(), DrawState::Hover);
    EXPECT_EQ(button.CurrentTextColor(), QColor(0, 101, 202));
    Leave(&button);
    EXPECT_EQ(button.CurrentState(), DrawState::Normal);

    // A checked button looks pressed with the mouse elsewhere.
    button.SetChecked(true);
    EXPECT_EQ(button.CurrentState(), DrawState::Pressed);
    EXPECT_EQ(button.CurrentTextColor(), QColor(0, 77, 157));
    // Unchecked first, so that the pressed look tested next can come only from setDown().
    button.SetChecked(false);

    button.setDown(true);
    EXPECT_EQ(button.CurrentState(), DrawState::Pressed);
    button.setDown(false);

    // Disabled wins over everything, with the light grey caption.
    button.SetChecked(true);
    // The button is still checked at this point, so Inactive shows that disabling outranks the
    // pressed look.
    button.setEnabled(false);
    EXPECT_EQ(button.CurrentState(), DrawState::Inactive);
    EXPECT_EQ(button.CurrentTextColor(), QColor(192, 192, 192));
}

// Each state draws its own bitmap with the key left out; new bitmaps replace
// the faces drawn before.
TEST(BitmapButtonStates, DrawTheirBitmapsWithoutTheKey) {
    QCursor::setPos(2000, 2000);
    // Makes a one-colour image with a single key pixel at (1, 1). Any other pixel shows the
    // state's colour, and that one must let the parent's or button's background through.
    const auto keyed = [](QRgb colour) {
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(colour);
        image.setPixel(1, 1, kMagentaKey);
        return image;
    };
    QWidget parent;
    BitmapButton button(&parent);
    // The button is exactly as large as the images, so a widget coordinate is also an image
    // coordinate.
    button.setFixedSize(8, 6);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Window, QColor(10, 20, 30));
    button.setPalette(palette);
    // The third image is the one for the disabled state: its blue, 200 or 0xC8, is what the
    // disabled button is expected to draw below. The first is the normal one.
    button.SetBitmapObjects(keyed(qRgb(200, 0, 0)), keyed(qRgb(0, 200, 0)), keyed(qRgb(0, 0, 200)), keyed(qRgb(9, 9, 9)));
    parent.show();
    // The mask removes the alpha byte, leaving 0xRRGGBB. The window colour (10, 20, 30) therefore
    // reads 0x0A141E.
    const auto drawn = [&button](int x, int y) { return button.grab().toImage().pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(drawn(5, 4), 0xC80000u);
    EXPECT_EQ(drawn(1, 1), 0x0A141Eu);
    button.setEnabled(false);
    EXPECT_EQ(drawn(5, 4), 0x0000C8u);
    EXPECT_EQ(drawn(1, 1), 0x0A141Eu);
    button.setEnabled(true);
    button.SetBitmapObjects(keyed(qRgb(1, 2, 3)), keyed(qRgb(4, 5, 6)), keyed(qRgb(7, 8, 9)), keyed(qRgb(9, 9, 9)));
    // The red of the first set was already drawn above, so a face kept from then would show
    // 0xC80000 here.
    EXPECT_EQ(drawn(5, 4), 0x010203u);
    EXPECT_EQ(drawn(1, 1), 0x0A141Eu);
}

TEST(BitmapButtonStates, LeavesTheLitStateOnClickHideAndRequest) {
    QCursor::setPos(2000, 2000);
    QWidget parent;
    BitmapButton a(&parent), b(&parent);
    a.SetBitmaps(kButtonNormal, kButtonHover, kButtonDisabled, kButtonPressed);
    b.SetBitmaps(kButtonNormal, kButtonHover, kButtonDisabled, kButtonPressed);
    a.setGeometry(0, 0, 40, 20);
    b.setGeometry(40, 0, 40, 20);
    parent.show();

    Enter(&a);
    Leave(&a);
    Enter(&b);  // quickly onto the neighbour: only the second is lit
    EXPECT_FALSE(a.IsHover());
    EXPECT_TRUE(b.IsHover());

    b.hide();  // hidden while lit
    EXPECT_FALSE(b.IsHover());

    Enter(&a);
    QTest::mousePress(&a, Qt::LeftButton, {}, QPoint(5, 5));
    // The press alone ends the lit state; the mouse has not left the button and is not yet
    // released.
    EXPECT_FALSE(a.IsHover());
    QTest::mouseRelease(&a, Qt::LeftButton, {}, QPoint(5, 5));

    Enter(&a);
    a.LeaveHover();  // what a dialog asks once its message box has closed
    EXPECT_FALSE(a.IsHover());
}

TEST(BitmapButtonStates, ShownOrMovedUnderTheCursorLightsAwayUnlights) {
    QWidget parent;
    parent.setGeometry(0, 0, 200, 100);
    BitmapButton button(&parent);
    button.SetBitmaps(kButtonNormal, kButtonHover, kButtonDisabled, kButtonPressed);
    button.setGeometry(10, 10, 40, 20);
    parent.show();
    QCursor::setPos(button.mapToGlobal(QPoint(5, 5)));
    // The button was already visible when the cursor was placed over it. Hiding and showing it
    // again tests that show() itself looks at the cursor position, without an enter event being
    // sent.
    button.hide();
    button.show();
    EXPECT_TRUE(button.IsHover());
    // The cursor stays at parent position (15, 15), which the button no longer covers once it
    // starts at (100, 60).
    button.move(100, 60);
    EXPECT_FALSE(button.IsHover());
    // The cursor position is shared by the whole process, so it is parked away again for the tests
    // that follow.
    QCursor::setPos(2000, 2000);
}

TEST(EnableIfChanged, OnlyChangesWhatDiffers) {
    QWidget w;
    // In all three calls the result equals the requested state; it does not tell whether anything
    // changed. The first call changes nothing and gives true, the second disables the widget and
    // gives false, and a null widget is accepted.
    EXPECT_TRUE(EnableWindowIfChanged(&w, true));
    EXPECT_FALSE(EnableWindowIfChanged(&w, false));
    EXPECT_FALSE(w.isEnabled());
    EXPECT_TRUE(EnableWindowIfChanged(nullptr, true));
}

// A bar of the phonebook kind: New, gap, Cut, Copy, Paste, with a status sink.
class BarTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* list : {&normal_, &hot_, &disabled_, &checked_}) ASSERT_TRUE(list->Create(25, 24));
        // 125 pixels make five cells of 25, as wide as the cells the lists were created with.
        const QImage strip(125, 24, QImage::Format_ARGB32);
        for (auto* list : {&normal_, &hot_, &disabled_, &checked_}) list->AddStrip(strip, kMagentaKey);
        bar_.setGeometry(0, 0, 300, 25);
        // The 0 is the gap. It still takes an index, so in the tests below 57635 is button 2,
        // 57634 is button 3 and 57637 is button 4.
        bar_.SetButtons({34686, 0, 57635, 57634, 57637});
        bar_.SetImageList(&normal_);
        bar_.SetHotImageList(&hot_);
        bar_.SetDisabledImageList(&disabled_);
        bar_.SetCheckedImageList(&checked_);
        // The first two numbers are the left and top of the first button, (5, 1). The fourth
        // matches the number of entries given to SetButtons, gap included.
        bar_.AddItemRecord({5, 1, 0, 5, 0});
        bar_.SetStatusSink([this](const QString& s) { status_ = s; });
        bar_.show();
    }
    QPoint Centre(int index) const { return bar_.ButtonRect(index).center(); }

    // The bar is given pointers to these lists. Declared before it, they are destroyed after it.
    ImageList normal_, hot_, disabled_, checked_;
    ImageButtonBar bar_;
    QString status_;
};

TEST_F(BarTest, GapsTakeNoRoom) {
    EXPECT_EQ(bar_.ButtonRect(0), QRect(5, 1, 25, 24));
    EXPECT_TRUE(bar_.ButtonRect(1).isNull());
    // The gap adds no width: button 0 covers 25 pixels from x = 5, so button 2 starts at 5 + 25 =
    // 30, and button 4 at 30 + 2 * 25 = 80.
    EXPECT_EQ(bar_.ButtonRect(2), QRect(30, 1, 25, 24));
    EXPECT_EQ(bar_.ButtonRect(4), QRect(80, 1, 25, 24));
    EXPECT_EQ(bar_.FindButton(57634), 3);
    EXPECT_EQ(bar_.FindButton(1), -1);
    EXPECT_EQ(bar_.ListFor(1), ImageButtonBar::ListKind::None);
}

TEST_F(BarTest, HotButtonShowsPromptAndTipAndOffTheBarReady) {
    QTest::mouseMove(&bar_, Centre(2));
    EXPECT_EQ(bar_.HotIndex(), 2);
    EXPECT_EQ(bar_.ListFor(2), ImageButtonBar::ListKind::Hot);
    EXPECT_EQ(bar_.ListFor(0), ImageButtonBar::ListKind::Normal);
    const QString text = LoadString(StringId{57635});
    EXPECT_EQ(status_, PromptPart(text));
    EXPECT_EQ(bar_.TipText(), TipPart(text));
    const QRect r = bar_.ButtonRect(2);
    // The tip hangs below the button's middle: half the width of 25 in whole pixels is 12, plus 5
    // to the right, and the height of 24 plus 4 down. For button 2 at (30, 1) that is (47, 29)
    // within the bar.
    EXPECT_EQ(bar_.TipPosition(), bar_.mapToGlobal(QPoint(r.left() + 12 + 5, r.top() + 24 + 4)));

    // The last button ends at 80 + 25 = 105, so x = 250 is bare bar.
    QTest::mouseMove(&bar_, QPoint(250, 10));  // on the bar, on no button
    EXPECT_EQ(bar_.HotIndex(), -1);
    EXPECT_EQ(status_, "Ready");
    EXPECT_TRUE(bar_.TipText().isEmpty());

    // A button is made hot again first; otherwise the highlight would already be gone and the
    // leave event would have nothing to clear.
    QTest::mouseMove(&bar_, Centre(0));
    Leave(&bar_);  // off the bar
    EXPECT_EQ(bar_.HotIndex(), -1);
    EXPECT_EQ(status_, "Ready");
}

TEST_F(BarTest, AMoveToTheSamePointIsNotTrackedAgain) {
    QTest::mouseMove(&bar_, Centre(2));
    ASSERT_EQ(status_, PromptPart(LoadString(StringId{57635})));
    // Emptied so that a repeated report would be noticed. The prompt would be the same text, and
    // comparing it with the old value could not show a second call.
    status_.clear();
    QTest::mouseMove(&bar_, Centre(2));
    EXPECT_EQ(status_, "");
    QTest::mouseMove(&bar_, Centre(3));
    EXPECT_EQ(status_, PromptPart(LoadString(StringId{57634})));
}

TEST_F(BarTest, ClickReportsTheCommandOnlyOverThePressedButton) {
    QSignalSpy spy(&bar_, &ImageButtonBar::BarCommand);
    QTest::mouseMove(&bar_, Centre(3));
    QTest::mousePress(&bar_, Qt::LeftButton, {}, Centre(3));
    EXPECT_EQ(bar_.PressedIndex(), 3);
    // Pressed outranks hot: the mouse is still over the button, yet it draws from the checked
    // list.
    EXPECT_EQ(bar_.ListFor(3), ImageButtonBar::ListKind::Checked);
    QTest::mouseRelease(&bar_, Qt::LeftButton, {}, Centre(3));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 57634);
    // The second argument is the button's left edge in screen coordinates, not the mouse position.
    EXPECT_EQ(spy[0][1].toInt(), bar_.mapToGlobal(bar_.ButtonRect(3).topLeft()).x());
    EXPECT_EQ(bar_.PressedIndex(), -1);

    // Released outside the pressed button: nothing.
    QTest::mousePress(&bar_, Qt::LeftButton, {}, Centre(2));
    QTest::mouseRelease(&bar_, Qt::LeftButton, {}, Centre(4));
    // Still 1 from the first click. Neither the pressed button 2 nor button 4, where the mouse
    // came up, may report.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(BarTest, DisabledButtonNeitherPressesNorCommandsAndLosesTheHighlight) {
    QSignalSpy spy(&bar_, &ImageButtonBar::BarCommand);
    QTest::mouseMove(&bar_, Centre(4));
    EXPECT_EQ(bar_.HotIndex(), 4);
    // State 0 disables the button. The result says whether something changed, so the same call
    // repeated gives false, as does an id the bar does not have.
    EXPECT_TRUE(bar_.SetButtonState(57637, 0));
    EXPECT_EQ(bar_.HotIndex(), -1) << "disabling the hot button clears the highlight";
    EXPECT_EQ(bar_.ListFor(4), ImageButtonBar::ListKind::Disabled);
    EXPECT_FALSE(bar_.SetButtonState(57637, 0)) << "unchanged";
    EXPECT_FALSE(bar_.SetButtonState(1, 0)) << "unknown id";
    QTest::mousePress(&bar_, Qt::LeftButton, {}, Centre(4));
    EXPECT_EQ(bar_.PressedIndex(), -1);
    QTest::mouseRelease(&bar_, Qt::LeftButton, {}, Centre(4));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(BarTest, ExclusiveCheckUnchecksTheOthers) {
    // The last argument chooses exclusive checking. With false, 57635 and 57634 stay checked side
    // by side; with true, 34686 clears both.
    bar_.SetChecked(57635, true, false);
    bar_.SetChecked(57634, true, false);
    EXPECT_TRUE(bar_.IsChecked(2));
    EXPECT_TRUE(bar_.IsChecked(3));
    bar_.SetChecked(34686, true, true);
    EXPECT_TRUE(bar_.IsChecked(0));
    EXPECT_FALSE(bar_.IsChecked(2));
    EXPECT_FALSE(bar_.IsChecked(3));
    EXPECT_EQ(bar_.ListFor(0), ImageButtonBar::ListKind::Checked);
    bar_.SetChecked(34686, false, false);
    EXPECT_EQ(bar_.ListFor(0), ImageButtonBar::ListKind::Normal);
}

TEST(BarLists, LoadedFromFourStripsOrFewer) {
    BarImageLists lists;
    // Id 0 in the third place means there is no disabled strip. Loading still succeeds and that
    // list is left uncreated.
    ASSERT_TRUE(lists.Load(ImageId{344}, ImageId{345}, ImageId{0}, ImageId{346}, 25, 24));
    EXPECT_EQ(lists.normal.Count(), 3);
    EXPECT_FALSE(lists.disabled.IsCreated());
    ImageButtonBar bar;
    bar.SetButtons({34538, 34540, 34541});
    bar.AddItemRecord({5, 2, 0, 3, 0});
    lists.AttachTo(bar);
    EXPECT_EQ(bar.ButtonRect(2), QRect(55, 2, 25, 24));
    bar.SetButtonState(34540, 0);
    // The kind follows the button's state even though no list of that kind is attached.
    EXPECT_EQ(bar.ListFor(1), ImageButtonBar::ListKind::Disabled);  // no list: nothing drawn
    // An id other than 0 that cannot be loaded fails the whole call, unlike the 0 that is accepted
    // as a strip left out.
    EXPECT_FALSE(lists.Load(ImageId{344}, ImageId{1}, ImageId{0}, ImageId{346}, 25, 24));
}

TEST_F(BarTest, TextWithoutLineFeedIsPromptAndTip) {
    // Replaces the fixture's five entries with one whose text has no line feed, so both halves
    // must be the entire text.
    bar_.SetButtons({57344});
    bar_.AddItemRecord({0, 0, 0, 1, 0});
    QTest::mouseMove(&bar_, bar_.ButtonRect(0).center());
    EXPECT_EQ(status_, "Tarnwell");
    EXPECT_EQ(bar_.TipText(), "Tarnwell");
}

// A list whose rows carry their number as item data.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_.InsertColumn(0, "Name", Qt::AlignLeft, 120);
        list_.InsertColumn(1, "Number", Qt::AlignLeft, 120);
        // The rows are added out of order in both columns, so a sort that did nothing cannot pass.
        list_.AddRow({"item 10", "b"}, 1);
        list_.AddRow({"item 2", "a"}, 2);
        list_.AddRow({"Item 1", "c"}, 3);
        list_.resize(300, 200);
        list_.show();
        // The comparison is set through a free function and not on the list, so one left installed
        // by another test could change the order here.
        SetListTextCompare(nullptr);
    }
    // Reads the rows from top to bottom as the list holds them, so the result shows the current
    // sort order.
    QStringList Column(int c) const {
        QStringList out;
        for (int i = 0; i < list_.topLevelItemCount(); ++i) out << list_.topLevelItem(i)->text(c);
        return out;
    }
    void ClickHeader(int section, Qt::MouseButton button = Qt::LeftButton) {
        SkinHeaderCtrl* h = list_.Header();
        // Ten pixels into the section keeps clear of its edge, where a press would begin a column
        // resize. The click goes to the viewport because that is the widget that receives a
        // header's mouse events.
        const QPoint p(h->sectionViewportPosition(section) + 10, h->height() / 2);
        QTest::mouseClick(h->viewport(), button, {}, p);
    }
    SkinListCtrl list_;
};

TEST_F(ListTest, HeaderClicksSortAscendingThenDescendingAndMoveTheMark) {
    ClickHeader(1);
    EXPECT_EQ(Column(1), QStringList({"a", "b", "c"}));
    EXPECT_EQ(list_.Header()->MarkedColumn(), 1);
    EXPECT_TRUE(list_.Header()->MarkAscending());
    ClickHeader(1);
    EXPECT_EQ(Column(1), QStringList({"c", "b", "a"}));
    EXPECT_FALSE(list_.Header()->MarkAscending());
    // Column 1 was left descending, so this also shows that the direction is not carried over to
    // another column.
    ClickHeader(0);  // a new column always starts ascending
    EXPECT_TRUE(list_.SortAscending());
    EXPECT_EQ(list_.Header()->MarkedColumn(), 0);
    // Had it counted as a click on the sorted column, it would have turned the order to
    // descending.
    ClickHeader(0, Qt::RightButton);  // ignored
    EXPECT_TRUE(list_.SortAscending());
    list_.ClearSortMark();
    EXPECT_EQ(list_.Header()->MarkedColumn(), -1);
    EXPECT_EQ(list_.SortColumn(), 0) << "the sort state stays";
}

TEST_F(ListTest, NaturalOrderAndMissingItemsCompareEmpty) {
    // Digit runs by value, letters without regard to case: 2 before 10.
    list_.SortByColumn(0, true);
    EXPECT_EQ(Column(0), QStringList({"Item 1", "item 2", "item 10"}));
    // An installed order replaces it; null restores the natural order.
    SetListTextCompare([](const QString& a, const QString& b) { return QString::compare(a, b); });
    list_.SortByColumn(0, true);
    EXPECT_EQ(Column(0), QStringList({"Item 1", "item 10", "item 2"}));
    SetListTextCompare(nullptr);
    EXPECT_EQ(list_.GetSortText(99, 0), QString());
    EXPECT_EQ(list_.GetSortText(2, 1), "a");
    // Re-sorting by the kept state after new rows arrive.
    list_.AddRow({"aaa", "z"}, 4);
    // Column -1 means sort again as before, and the false passed with it is ignored. The kept
    // state is column 0 ascending, which puts "aaa" first; a descending sort would put it last.
    list_.SortByColumn(-1, false);
    EXPECT_EQ(Column(0).first(), "aaa");
}

// The item data and icon a row is added with read back as set, also from a
// copy of the row; set again once the row is listed, they are replaced and
// the change is signalled, as on any item.
TEST_F(ListTest, ARowKeepsItsItemDataAndIconAndTheirLaterChanges) {
    QPixmap red(8, 8), blue(8, 8);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const QIcon redIcon(red), blueIcon(blue);
    QTreeWidgetItem* row = list_.AddRow({"iconed", "x"}, 7, redIcon);
    QTreeWidgetItem* plain = list_.AddRow({"plain", "y"}, 8);
    EXPECT_EQ(SkinListCtrl::ItemData(row), 7u);
    // Equal cache keys mean the same icon data, which is stricter than two icons that merely look
    // alike.
    EXPECT_EQ(row->icon(0).cacheKey(), redIcon.cacheKey());
    EXPECT_EQ(SkinListCtrl::ItemData(plain), 8u);
    EXPECT_TRUE(plain->icon(0).isNull());
    // A row added without an icon must hold no value at all for this role, not an empty icon.
    EXPECT_FALSE(plain->data(0, Qt::DecorationRole).isValid());
    EXPECT_FALSE(row->data(1, Qt::UserRole).isValid()) << "only the first column has them";
    // The clone belongs to no list, so it has to be freed here; the rows returned by AddRow belong
    // to the list.
    const std::unique_ptr<QTreeWidgetItem> copy(row->clone());
    EXPECT_EQ(SkinListCtrl::ItemData(copy.get()), 7u);
    EXPECT_EQ(copy->icon(0).cacheKey(), redIcon.cacheKey());
    EXPECT_EQ(copy->text(0), "iconed");

    // Created after the rows were added, so the 3 expected below counts just the three changes
    // that follow.
    QSignalSpy changed(&list_, &QTreeWidget::itemChanged);
    row->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(9));
    row->setIcon(0, blueIcon);
    plain->setIcon(0, redIcon);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(SkinListCtrl::ItemData(row), 9u);
    EXPECT_EQ(row->icon(0).cacheKey(), blueIcon.cacheKey());
    EXPECT_EQ(plain->icon(0).cacheKey(), redIcon.cacheKey());
}

TEST(ColumnList, StoredWidthsOfAnotherLengthAreReplacedByTheDefaults) {
    struct Case {
        QList<int> stored;
        QList<int> expectedStored;
        QList<int> expectedColumns;
    };
    // There are two columns, so a stored list is kept only when it has two entries. {50} is not
    // padded to {50, 150}; the whole list becomes {96, 150}, and so do the visible columns.
    const Case cases[] = {
        {{50, 60}, {50, 60}, {50, 60}},
        {{50}, {96, 150}, {96, 150}},
        {{}, {96, 150}, {96, 150}},
    };
    for (const Case& c : cases) {
        ColumnListCtrl list;
        QList<int> stored = c.stored;
        int saves = 0;
        list.SetColumns({StringId{34606}, StringId{34607}}, {96, 150});
        // The list works on the caller's variable through this pointer, which is why the later
        // checks read stored itself.
        list.BindWidthOption(&stored, [&] { ++saves; });
        list.SyncColumnWidths();
        EXPECT_EQ(stored, c.expectedStored);
        ASSERT_EQ(list.columnCount(), 2);
        EXPECT_EQ(list.headerItem()->text(0), "Recipient(s)");
        EXPECT_EQ(list.Header()->sectionSize(0), c.expectedColumns[0]);
        EXPECT_EQ(list.Header()->sectionSize(1), c.expectedColumns[1]);
        list.OnEndTrack(1, 77);
        EXPECT_EQ(stored[1], 77);
        // Exactly one save, from the end of the drag. Replacing an unsuitable stored list by the
        // defaults changes the variable but does not call the save function.
        EXPECT_EQ(saves, 1);
    }
}

TEST(Slider, DragAboveTheTopGivesTheMinimumAndOneEndNotification) {
    SkinSlider slider;
    slider.SetBitmaps(kSliderThumb, kSliderChannel, kSliderDisabledThumb, kSliderDisabledChannel);
    slider.setGeometry(0, 0, 16, 100);
    slider.SetPos(50);
    slider.show();
    QSignalSpy track(&slider, &SkinSlider::ThumbTrack);
    QSignalSpy end(&slider, &SkinSlider::EndScroll);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(8, 80));
    EXPECT_TRUE(slider.Dragging());
    // A press away from the thumb moves it there at once, from 50 to 80, and starts the drag.
    EXPECT_EQ(slider.Pos(), 80);
    // Built by hand so that it can carry the held left button and a point 40 pixels above the
    // slider.
    QMouseEvent move(QEvent::MouseMove, QPointF(8, -40), QPointF(8, -40), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&slider, &move);
    EXPECT_EQ(slider.Pos(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(8, -40));
    EXPECT_FALSE(slider.Dragging());
    // One report for the press and one for the move. The release adds no third; it sends EndScroll
    // with the final position instead.
    EXPECT_EQ(track.count(), 2);
    ASSERT_EQ(end.count(), 1);
    EXPECT_EQ(end[0][0].toInt(), 0);
    EXPECT_EQ(slider.ThumbRect().top(), 0);

    QTest::keyClick(&slider, Qt::Key_Down);
    QWheelEvent wheel(QPointF(8, 50), slider.mapToGlobal(QPointF(8, 50)), {}, QPoint(0, -120), Qt::NoButton,
                      {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    EXPECT_EQ(slider.Pos(), 0) << "keys and the wheel are ignored";

    slider.SetMouseEnabled(false);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(8, 60));
    EXPECT_EQ(slider.Pos(), 0);
}

// The open tab is the raised one (the header tile's light band with its
// white top line); the others lie flat in the strip's colour, whichever tab
// is open.
TEST(TabCtrl, TheOpenTabIsRaisedAndTheOthersFlat) {
    const QColor strip(219, 234, 239);
    SkinTabCtrl tabs;
    tabs.EnableOwnerDraw(strip);
    tabs.addTab(QStringLiteral("Call List"));
    tabs.addTab(QStringLiteral("Keypad"));
    // At its preferred size the bar has room for both tabs, so neither rectangle is cut off or
    // scrolled away.
    tabs.resize(tabs.sizeHint());
    // Each tab is opened in turn, so a look tied to the first position rather than to the open tab
    // would fail.
    for (const int open : {0, 1}) {
        SCOPED_TRACE(open);
        tabs.setCurrentIndex(open);
        const QImage image = tabs.grab().toImage();
        for (const int i : {0, 1}) {
            // Left of the text, clear of it: the top line and the band below.
            const QRect r = tabs.tabRect(i);
            const QColor top = image.pixelColor(r.left() + 1, r.top());
            const QColor band = image.pixelColor(r.left() + 1, r.top() + 3);
            if (i == open) {
                EXPECT_EQ(top, QColor(Qt::white)) << i;
                EXPECT_EQ(band, QColor(0xea, 0xf3, 0xf6)) << i;
            } else {
                EXPECT_EQ(top, strip) << i;
                EXPECT_EQ(band, strip) << i;
            }
        }
    }
}

TEST(Edits, ReadOnlyEditShowsAScrollBarOnlyWhenNeeded) {
    ReadOnlyEdit edit;
    edit.resize(200, 60);
    edit.show();
    // One line fits into 60 pixels of height, twenty do not. The bar must follow the text both
    // ways of this choice.
    edit.SetTextAutoScroll("Call ended");
    EXPECT_FALSE(edit.ScrollBarShown());
    edit.SetTextAutoScroll(QString("line\n").repeated(20));
    EXPECT_TRUE(edit.ScrollBarShown());
    QTest::keyClicks(&edit, "abc");
    EXPECT_EQ(edit.toPlainText(), QString("line\n").repeated(20));
    // Connected after the text is set, so scrolling caused by filling the edit is not counted.
    QSignalSpy scrolled(&edit, &ReadOnlyEdit::Scrolled);
    edit.verticalScrollBar()->setValue(3);
    EXPECT_EQ(scrolled.count(), 1);
}

TEST(Edits, PreviewEditIgnoresTypingButCopies) {
    PreviewEdit edit;
    edit.setPlainText("Hello there");
    edit.show();
    QTest::keyClicks(&edit, "xyz");
    EXPECT_EQ(edit.toPlainText(), "Hello there");
    edit.selectAll();
    // Emptied first, so the text found afterwards can come only from this Ctrl+C.
    QApplication::clipboard()->clear();
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Hello there");
    EXPECT_TRUE(ClipboardHasText());
    QApplication::clipboard()->clear();
    EXPECT_FALSE(ClipboardHasText());
}

TEST(Edits, FolderNameEditKeepsDeleteAndCommitsOnEnter) {
    QWidget page;
    int deletes = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), &page);
    // With window context the shortcut would fire for Delete pressed anywhere in the page, the
    // edit included. The edit has to claim the key before the shortcut gets it.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++deletes; });
    auto* edit = new FolderLabelEdit(&page);
    edit->setText("Folder");
    auto* tree = new QWidget(&page);
    tree->setGeometry(0, 40, 100, 60);
    page.show();
    edit->setFocus();
    // At position 0 Delete removes the F, so "older" proves that the key reached the text.
    edit->setCursorPosition(0);
    QSignalSpy commit(edit, &FolderLabelEdit::Commit);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "older");
    EXPECT_EQ(deletes, 0) << "the folder's Delete command did not run";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(commit.count(), 1);
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, 3));  // inside: editing goes on
    EXPECT_EQ(commit.count(), 1);
    // A plain QWidget takes no focus on a click, so the edit keeps it. The commit must therefore
    // come from noticing the click itself, not from losing focus.
    QTest::mouseClick(tree, Qt::LeftButton, {}, QPoint(10, 10));  // a click elsewhere commits
    EXPECT_EQ(commit.count(), 2);
}

TEST(Labels, TransparentStaticCutsEachLineWithEllipsis) {
    TransparentStatic label;
    label.resize(60, 40);
    label.SetText("short\nA line much too long for sixty pixels");
    // Splitting the shown text again checks that the line feed survives and that each line is
    // shortened by itself, not the text as a whole.
    const QStringList lines = label.ShownText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith("...")) << lines[1].toStdString();
    EXPECT_EQ(label.TextColor(), QColor(255, 0, 128));
    label.SetTextById(StringId{57345});
    EXPECT_EQ(label.Text(), "Ready");
    // This text fits the width, so the shown text equals the full one, without dots.
    EXPECT_EQ(label.ShownText(), "Ready");
    PaintedLabel caption;
    EXPECT_EQ(caption.FillColor(), QColor(245, 204, 0));
    EXPECT_EQ(caption.Margin(), 7);
}

TEST(Menus, ItemSizesAndConversionOfSubmenus) {
    EXPECT_EQ(SkinMenuItemSize(0, false, true).height(), 2);
    // The expected values use whole-number division from left to right. The products must come
    // before the division, since 7 / 36 or 6 / 20 taken alone would be 0. The second argument
    // selects between the two width rules; the height is the same.
    EXPECT_EQ(SkinMenuItemSize(10, false, false), QSize(kMenuHeight * 10 * 7 / 36 + 26, kMenuHeight));
    EXPECT_EQ(SkinMenuItemSize(10, true, false), QSize(kMenuHeight * 10 * 6 / 20 + 6, kMenuHeight));
    QMenu menu;
    QMenu* sub = menu.addMenu("View");
    sub->addAction("Main");
    // Called after the submenu is in place; one call on the outer menu must reach it too, as the
    // last check shows.
    ConvertToSkinMenu(&menu);
    EXPECT_NE(qobject_cast<SkinMenuStyle*>(menu.style()), nullptr);
    EXPECT_NE(qobject_cast<SkinMenuStyle*>(sub->style()), nullptr);
}

}  // namespace
}  // namespace twl
