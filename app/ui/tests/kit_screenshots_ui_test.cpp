// Lays out each set of skinned controls offscreen, checks that no control is
// clipped by its parent or overlaps a sibling, and grabs each set to a PNG:
// into $TWL_SCREENSHOT_DIR when set (docs/screenshots is kept that way),
// else into a temporary directory.
#include "app/ui/bitmap_button.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/popup_dialog.h"
#include "app/ui/skin.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/skin_list.h"
#include "app/ui/skin_menu.h"
#include "app/ui/skin_text.h"
#include "app/ui/string_table.h"
#include "app/ui/sub_panel.h"
#include "app/ui/yes_no_all_dlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>

namespace twl {
namespace {

// An unset or empty variable selects the temporary directory. That one is static, so it lasts for
// all tests of the run and is removed with its PNGs when the process ends.
QString ShotDir() {
    static QTemporaryDir temp;
    const char* dir = std::getenv("TWL_SCREENSHOT_DIR");
    const QString path = dir && *dir ? QString::fromLocal8Bit(dir) : temp.path();
    QDir().mkpath(path);
    return path;
}

// Visible children lie inside their parent and do not overlap each other.
void ExpectTidy(const QWidget* parent) {
    QList<const QWidget*> kids;
    for (const QObject* o : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        // isVisibleTo asks whether the child would show once the parent does, so the check also
        // works before Save has shown the page. Child dialogs and other windows have their own
        // place on the screen and are left out.
        if (w && !w->isWindow() && w->isVisibleTo(parent)) kids << w;
    }
    for (int i = 0; i < kids.size(); ++i) {
        EXPECT_TRUE(parent->rect().contains(kids[i]->geometry()))
            << kids[i]->objectName().toStdString() << " is clipped by " << parent->objectName().toStdString();
        // Starting after i tests each pair once. Rectangles that merely touch do not intersect, so
        // neighbours may share an edge. Only direct children are looked at; a nested panel needs
        // its own call.
        for (int j = i + 1; j < kids.size(); ++j) {
            EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                << kids[i]->objectName().toStdString() << " overlaps " << kids[j]->objectName().toStdString();
        }
    }
}

// A failed ASSERT leaves only this function, so the calling test goes on with its next step. The
// name is the file name without its extension.
void Save(QWidget& w, const QString& name) {
    w.show();
    const QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(ShotDir() + "/" + name + ".png")) << name.toStdString();
}

TEST(KitScreenshots, Skin) {
    // Every bitmap of the skin at its own size, in rows.
    const QList<std::uint32_t> ids = AllSkinImageIds();
    const int width = 860;
    // Places are worked out first and drawn later, because the sheet's height is known only after
    // the last row.
    QList<QPoint> at;
    int x = 8, y = 8, rowHeight = 0;
    for (std::uint32_t id : ids) {
        const QSize s = SkinImageSize(ImageId(id));
        // Starts a new row when the image and its margin of 8 would pass the sheet's width: at x =
        // 800 an image 60 wide needs 868 of 860, so it moves to x = 8, below the tallest image of
        // the row before.
        if (x + s.width() + 8 > width) {
            x = 8;
            y += rowHeight + 8;
            rowHeight = 0;
        }
        at << QPoint(x, y);
        x += s.width() + 8;
        rowHeight = std::max(rowHeight, s.height());
    }
    // The last row has not been added to y yet, hence its height and the bottom margin here.
    QImage sheet(width, y + rowHeight + 8, QImage::Format_RGB32);
    sheet.fill(QColor(219, 234, 239));
    QPainter p(&sheet);
    for (int i = 0; i < ids.size(); ++i) p.drawImage(at[i], KeyToAlpha(LoadSkinImage(ImageId(ids[i]))));
    // Painting must be finished before the sheet is saved.
    p.end();
    ASSERT_TRUE(sheet.save(ShotDir() + "/skin.png"));
}

TEST(KitScreenshots, Buttons) {
    SkinDialog page(130, nullptr);
    page.SetDesignSize(QSize(450, 150));
    // Controls made with new belong to the page, which deletes them at the end of the test.
    auto* normal = new SkinButton("OK", &page);
    normal->setGeometry(10, 10, 75, 23);
    auto* disabled = new SkinButton("Cancel", &page);
    disabled->setGeometry(95, 10, 75, 23);
    disabled->setEnabled(false);
    auto* checked = new SkinButton("Apply", &page);
    checked->setGeometry(180, 10, 75, 23);
    checked->SetChecked(true);
    auto* call = new BitmapButton(&page);
    call->SetBitmaps(ImageId{419}, ImageId{425}, ImageId{424}, ImageId{426});
    call->setGeometry(10, 50, 60, 36);
    auto* end = new BitmapButton(&page);
    end->SetBitmaps(ImageId{420}, ImageId{422}, ImageId{421}, ImageId{423});
    end->setGeometry(80, 50, 60, 36);
    const QImage keys = LoadSkinImage(ImageId{474});
    for (int k = 0; k < 4; ++k) {
        auto* key = new BitmapButton(&page);
        // Image 474 is one sheet of 65x36 cells: the row picks the key and the column one of its
        // four pictures. For k = 2, cell(1) is cut at (65, 72).
        const auto cell = [&](int col) { return keys.copy(col * 65, k * 36, 65, 36); };
        key->SetBitmapObjects(cell(0), cell(1), cell(2), cell(3));
        // A step of 67 leaves 2 pixels between keys 65 wide. The last key ends at 150 + 201 + 65 =
        // 416, clear of the slider at 426.
        key->setGeometry(150 + k * 67, 50, 65, 36);
        // The name identifies the control in a failure message of ExpectTidy.
        key->setObjectName(ControlName(1540 + k));
        if (k == 3) key->setEnabled(false);
    }
    auto* slider = new SkinSlider(&page);
    slider->SetBitmaps(ImageId{476}, ImageId{477}, ImageId{479}, ImageId{478});
    slider->setGeometry(426, 10, 16, 130);
    slider->SetPos(40);
    ExpectTidy(&page);
    Save(page, "buttons");
}

TEST(KitScreenshots, BarsListsAndLabels) {
    SkinDialog page(134, nullptr);
    page.SetDesignSize(QSize(600, 330));
    // Static, so the image lists outlive the page and the bar they are attached to.
    static BarImageLists lists;
    ASSERT_TRUE(lists.Load(ImageId{444}, ImageId{446}, ImageId{445}, ImageId{447}, 25, 24));
    auto* bar = new ImageButtonBar(&page);
    bar->setObjectName(ControlName(65535));
    bar->setGeometry(0, 0, 600, 25);
    bar->SetButtons({34686, 0, 57635, 57634, 57637, 57632, 34687, 0, 32886, 32912, 32913});
    lists.AttachTo(*bar);
    // The 11 equals the number of entries given to SetButtons, zeros included, just as the 6 does
    // for the page toolbar below.
    bar->AddItemRecord({0, 0, 0, 11, 0});
    bar->SetButtonState(57637, 0);
    bar->SetChecked(32912, true, true);
    auto* caption = new PaintedLabel(&page);
    caption->setObjectName(ControlName(1573));
    caption->setGeometry(0, 30, 600, 24);
    caption->SetFont(120, true);
    caption->SetText(LoadString(StringId{32773}));
    auto* tree = new SkinTreeCtrl(&page);
    tree->setObjectName(ControlName(1596));
    tree->setGeometry(0, 60, 150, 200);
    tree->setHeaderHidden(true);
    static ImageList folderIcons;
    // The static list survives a repeated run of the test in the same process, so it is filled
    // only once.
    if (!folderIcons.IsCreated()) CreateSmallIconList(folderIcons);
    int icon = 0;
    for (StringId id : {StringId{34658}, StringId{34659}, StringId{34660}}) {
        auto* item = new QTreeWidgetItem(tree, {LoadString(id)});
        item->setIcon(0, QIcon(QPixmap::fromImage(folderIcons.Image(icon++))));
    }
    auto* list = new ColumnListCtrl(&page);
    list->setObjectName(ControlName(1597));
    list->setGeometry(155, 60, 445, 200);
    // The widths add up to 410, which fits into the list's 445.
    list->SetColumns({StringId{34606}, StringId{34607}, StringId{34554}}, {170, 120, 120});
    list->SyncColumnWidths();
    // As plain text "10" sorts before "2", while by number it comes after. The picture therefore
    // shows which order SortByColumn gives.
    list->AddRow({"Ann Example 10", "OK", "12:01"}, 1);
    list->AddRow({"Ann Example 2", "Failed", "12:02"}, 2);
    list->AddRow({"A very long recipient name that does not fit its column", "...", "12:03"}, 3);
    list->SortByColumn(0, true);
    auto* label = new TransparentStatic(&page);
    label->setObjectName(ControlName(1605));
    label->setGeometry(0, 270, 300, 20);
    label->SetText("Transparent label with a text far too long for the room it was given here");
    auto* tabs = new SkinTabCtrl(&page);
    tabs->setObjectName(ControlName(1599));
    tabs->EnableOwnerDraw(QColor(219, 234, 239));
    tabs->addTab(LoadString(StringId{32771}));
    tabs->addTab(LoadString(StringId{32776}));
    // Ends at x = 600, exactly the page's width; one pixel more and ExpectTidy would report the
    // tabs as clipped.
    tabs->setGeometry(310, 270, 290, 26);
    ExpectTidy(&page);
    Save(page, "bars_lists_labels");
}

TEST(KitScreenshots, PageToolbarAndStatusIcons) {
    SkinDialog frame(0, nullptr);
    frame.SetDesignSize(QSize(834, 90));
    static BarImageLists lists;
    // Six buttons of 139 pixels make 834, the width of the frame and of the bar.
    ASSERT_TRUE(lists.Load(ImageId{137}, ImageId{138}, ImageId{139}, ImageId{480}, 139, 60));
    auto* bar = new ImageButtonBar(&frame);
    bar->setObjectName("toolbar");
    bar->setGeometry(0, 0, 834, 60);
    bar->SetButtons({32771, 32772, 32773, 32774, 32775, 32776});
    lists.AttachTo(*bar);
    bar->SetBkColor(QColor(219, 234, 239));
    bar->AddItemRecord({0, 0, 0, 6, 0});
    bar->SetChecked(32773, true, true);
    bar->SetButtonState(32775, 0);
    // The status bar's icons: ready, network type, signal, volume, message storage.
    struct Icons : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            // The background is tiled first, since the icons are drawn over it.
            TileBitmap(p, LoadSkinImage(ImageId{475}), rect());
            int x = 4;
            for (std::uint32_t id : {150u, 412u, 152u, 546u, 545u, 548u, 549u, 596u, 569u, 406u, 409u, 411u,
                                     155u, 450u, 453u, 547u}) {
                const QImage image = KeyToAlpha(LoadSkinImage(ImageId(id)));
                p.drawImage(x, 2, image);
                // Moves on by each image's own width, as the icons differ in width, plus a gap of
                // 6.
                x += image.width() + 6;
            }
        }
    };
    auto* icons = new Icons(&frame);
    icons->setObjectName("status");
    // The bar above ends at y = 60 and this strip covers 66 to 87, inside the frame's height of
    // 90.
    icons->setGeometry(0, 66, 834, 22);
    ExpectTidy(&frame);
    Save(frame, "toolbar_status");
}

TEST(KitScreenshots, Popups) {
    CPbDialog popup;
    popup.SetStandardCaption(false);
    popup.setWindowTitle("Contact");
    popup.resize(320, 140);
    auto* ok = new SkinButton("OK", &popup);
    ok->setObjectName(ControlName(1));
    ok->setGeometry(150, 100, 75, 23);
    auto* cancel = new SkinButton("Cancel", &popup);
    cancel->setObjectName(ControlName(2));
    cancel->setGeometry(235, 100, 75, 23);
    ExpectTidy(&popup);
    Save(popup, "popup_caption");

    // No geometry is set here, so the check covers the layout the dialog makes itself.
    YesNoAllDlg ask("Copy contacts", "The contact \"Ann Example\" exists already. Do you want to replace it?",
                    kAnswerAll);
    ExpectTidy(&ask);
    Save(ask, "yes_no_all");
}

TEST(KitScreenshots, Menu) {
    QMenu menu;
    menu.setObjectName("tray");
    for (const char* text : {"&Open Tarnwell", "&About Tarnwell..."}) menu.addAction(text);
    menu.addSeparator();
    for (StringId id : {StringId{32771}, StringId{32772}, StringId{32773}}) {
        QAction* a = menu.addAction(LoadString(id));
        a->setCheckable(true);
        // One of the three is checked, so the picture shows both states side by side.
        a->setChecked(id == StringId{32772});
    }
    menu.addAction("E&xit")->setEnabled(false);
    ConvertToSkinMenu(&menu);
    // The menu is shown by Save and not popped up at a position, so it is given the size of its
    // entries here. ExpectTidy is not used, as the entries are actions and not child widgets.
    menu.adjustSize();
    Save(menu, "menu");
}

TEST(KitScreenshots, PageWithSubPanel) {
    SkinDialog panel(140, nullptr);
    panel.SetDesignSize(QSize(240, 220));
    // Declared after its parent on purpose: locals are destroyed in reverse order, so sub goes
    // first and takes itself off the panel. The other way round the panel would delete an object
    // that lives on the stack.
    SubPanelBase sub(300, &panel);
    sub.setObjectName("subpanel");
    sub.InitPanel();
    sub.MoveTo(QRect(10, 10, 220, 150));
    auto* text = new TransparentStatic(&sub);
    text->setGeometry(10, 10, 200, 40);
    text->SetText("Sub-panel notice\nsecond line");
    auto* ok = new SkinButton("OK", &sub);
    ok->setGeometry(135, 115, 75, 23);
    ExpectTidy(&panel);
    // The call above sees sub only as one child of the panel; this one checks the label and the
    // button inside it.
    ExpectTidy(&sub);
    Save(panel, "sub_panel");
}

}  // namespace
}  // namespace twl
