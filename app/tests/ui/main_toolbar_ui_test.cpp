// The page toolbar draws, for each button, the cell of the strip of the
// state it is in (normal 137, hot 138, disabled 139, checked 480), with the
// strip's key colour left out over the bar's grey.
#include "app/frame_messages.h"
#include "app/main_toolbar.h"

#include "app/ui/image_button_bar.h"
#include "app/ui/skin.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The cell as the skin's bitmap holds it, its key made transparent here.
QImage Cell(std::uint32_t strip, int index) {
    QImage cell = twl::LoadSkinImage(twl::ImageId(strip)).copy(index * 139, 0, 139, 60);
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if (cell.pixel(x, y) == twl::kMagentaKey) cell.setPixel(x, y, 0);
    return cell;
}

TEST(MainToolBarImages, EachButtonShowsTheCellOfItsState) {
    MainToolBar toolbar(nullptr);
    std::vector<int> ids;
    for (const PageMenuItem& item : kPageMenu) ids.push_back(item.command);
    toolbar.LoadButtons(ids);
    toolbar.SetImages(139, 137, 138, 139, 480);
    toolbar.resize(834, 60);
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    twl::ImageButtonBar* bar = toolbar.Bar();
    ASSERT_EQ(bar->ButtonCount(), 6);
    bar->SetButtonState(ids[3], 0);
    QTest::mouseMove(bar, bar->ButtonRect(4).center());
    ASSERT_EQ(bar->HotIndex(), 4);

    const std::uint32_t strips[6] = {480, 137, 137, 139, 138, 137};
    QImage want(bar->size(), QImage::Format_ARGB32_Premultiplied);
    want.fill(QColor(223, 223, 223));
    {
        QPainter p(&want);
        for (int i = 0; i < 6; ++i) p.drawImage(bar->ButtonRect(i).topLeft(), Cell(strips[i], i));
    }
    const QImage got = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got, want.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
