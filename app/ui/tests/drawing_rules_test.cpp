// The font-free drawing rules: state picks, the transparent key, tiling,
// strips and image lists, slider geometry, tab and header placement, text
// fitting and rectangle fitting.
#include "app/ui/bitmap_draw.h"
#include "app/ui/palette.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "app/ui/state_sets.h"
#include "app/ui/ui_services.h"

#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <future>

namespace twl {
namespace {

QImage Solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(StatePick, DisabledWinsThenPressedThenHover) {
    struct Case {
        bool hover, pressed, enabled;
        DrawState expected;
    };
    const Case cases[] = {
        {false, false, true, DrawState::Normal},  {true, false, true, DrawState::Hover},
        {false, true, true, DrawState::Pressed},  {true, true, true, DrawState::Pressed},
        {false, false, false, DrawState::Inactive}, {true, true, false, DrawState::Inactive},
    };
    StateColors colours;
    for (const Case& c : cases) {
        EXPECT_EQ(PickState(c.hover, c.pressed, c.enabled), c.expected)
            << c.hover << c.pressed << c.enabled;
        EXPECT_EQ(colours.Pick(c.hover, c.pressed, c.enabled), colours.Get(c.expected));
    }
    // The default caption colours: black, bright blue, light grey, dark blue.
    EXPECT_EQ(colours.Get(DrawState::Normal), QColor(0, 0, 0));
    EXPECT_EQ(colours.Get(DrawState::Hover), QColor(0, 101, 202));
    EXPECT_EQ(colours.Get(DrawState::Inactive), QColor(192, 192, 192));
    EXPECT_EQ(colours.Get(DrawState::Pressed), QColor(0, 77, 157));
}

TEST(StateBitmapsSet, LoadsFourOrNone) {
    StateBitmaps set;
    EXPECT_TRUE(set.Load(ImageId{178}, ImageId{179}, ImageId{177}, ImageId{180}));
    EXPECT_EQ(set.width(), 75);
    EXPECT_EQ(set.height(), 23);
    EXPECT_EQ(set.Pick(true, true, false).cacheKey(), set.Get(DrawState::Inactive).cacheKey());
    // One missing bitmap leaves the whole set empty.
    EXPECT_FALSE(set.Load(ImageId{178}, ImageId{179}, ImageId{1}, ImageId{180}));
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.width(), 0);
}

TEST(ColorRef, BlueIsTheHighByte) {
    EXPECT_EQ(QColor::fromRgb(FromColorRef(0xCA6500)), QColor(0, 101, 202));
    EXPECT_EQ(QColor::fromRgb(kFrameBackground), QColor(219, 234, 239));
    EXPECT_EQ(QColor::fromRgb(kLabelText), QColor(255, 0, 128));
}

TEST(BitmapDrawing, TransparentKeyLeavesTheTargetUnchanged) {
    QImage bitmap = Solid(4, 2, kMagentaKey);
    bitmap.setPixel(1, 0, qRgb(10, 20, 30));
    bitmap.setPixel(2, 1, qRgb(40, 50, 60));
    QImage target = Solid(6, 4, qRgb(200, 200, 200));
    {
        QPainter p(&target);
        DrawTransparentBitmapInRect(p, bitmap, QRect(1, 1, 0, 0));  // empty rect: the bitmap's size
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            QRgb expected = qRgb(200, 200, 200);
            if (x == 2 && y == 1) expected = qRgb(10, 20, 30);
            if (x == 3 && y == 2) expected = qRgb(40, 50, 60);
            EXPECT_EQ(target.pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(BitmapDrawing, TileCutsTheLastColumnAndRow) {
    // A 4 x 2 bitmap, left half red and right half blue, over 10 x 3 pixels
    // (2.5 widths, 1.5 heights).
    QImage bitmap = Solid(4, 2, qRgb(255, 0, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) bitmap.setPixel(x, y, qRgb(0, 0, 255));
    QImage target = Solid(12, 5, qRgb(0, 255, 0));
    {
        QPainter p(&target);
        TileBitmap(p, bitmap, QRect(1, 1, 10, 3));
    }
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 1 && x <= 10 && y >= 1 && y <= 3;
            const int u = (x - 1) % 4;
            const QRgb expected = !inside ? qRgb(0, 255, 0) : u < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
            EXPECT_EQ(target.pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(BitmapDrawing, CopyIsUnscaledAndStretchCoversTheRectangle) {
    QImage bitmap = Solid(2, 2, qRgb(255, 0, 0));
    bitmap.setPixel(1, 1, qRgb(0, 0, 255));
    QImage target = Solid(6, 6, qRgb(0, 0, 0));
    {
        QPainter p(&target);
        DrawBitmapInRect(p, bitmap, 0, 0, 5, 5);  // only the bitmap's own 2 x 2 pixels
        StretchBitmapInRect(p, bitmap, 2, 2, 4, 4);
    }
    EXPECT_EQ(target.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(0, 2), qRgb(0, 0, 0));  // beyond the bitmap: unchanged
    EXPECT_EQ(target.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(5, 5), qRgb(0, 0, 255));
}

// A bitmap with every pixel different, some of them partly transparent.
QImage Varied(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) & 0xff, (y * 5) & 0xff, (x ^ y) & 0xff, (x + y) % 3 ? 255 : 90));
    return image;
}

// Drawn in bands on the calling thread, a tall bitmap leaves the pixels that
// one QPainter::drawImage leaves, on either kind of target, moved, clipped,
// partly outside the bitmap or the target, copied or stretched, through each
// of the drawing functions.
TEST(BitmapDrawing, ATallBitmapLeavesThePixelsOfOneDraw) {
    enum class Via { kPart, kCopy, kTile, kStretchSameSize, kMemDC, kStretch };
    struct Case {
        const char* name;
        QImage::Format target;
        QSize bitmap;
        QRect source;  // the part drawn
        QPoint at;
        QPoint moved;  // the painter's translation
        QRegion clip;  // none when empty
        Via via;
    };
    const Case cases[] = {
        {"one band", QImage::Format_RGB32, {40, 64}, {0, 0, 40, 64}, {3, 4}, {}, {}, Via::kPart},
        {"one row over a band", QImage::Format_RGB32, {40, 65}, {0, 0, 40, 65}, {3, 4}, {}, {}, Via::kPart},
        {"a panel's height", QImage::Format_RGB32, {120, 440}, {0, 0, 120, 440}, {0, 0}, {}, {}, Via::kPart},
        {"premultiplied target", QImage::Format_ARGB32_Premultiplied, {50, 300}, {0, 0, 50, 300}, {5, 2}, {}, {},
         Via::kPart},
        {"part of the bitmap", QImage::Format_RGB32, {60, 400}, {7, 33, 40, 250}, {1, 1}, {}, {}, Via::kPart},
        {"beyond the bitmap", QImage::Format_RGB32, {30, 200}, {0, 0, 50, 330}, {2, 2}, {}, {}, Via::kPart},
        {"beyond the target", QImage::Format_RGB32, {60, 300}, {0, 0, 60, 300}, {100, 250}, {}, {}, Via::kPart},
        {"moved painter", QImage::Format_RGB32, {60, 300}, {0, 0, 60, 300}, {3, 4}, {11, -20}, {}, Via::kPart},
        {"clipped", QImage::Format_RGB32, {60, 300}, {0, 0, 60, 300}, {0, 0}, {}, {10, 70, 30, 100}, Via::kPart},
        {"copy in a rectangle", QImage::Format_RGB32, {80, 260}, {0, 0, 70, 300}, {9, 6}, {}, {}, Via::kCopy},
        {"tiles", QImage::Format_RGB32, {30, 110}, {0, 0, 100, 380}, {4, 4}, {}, {}, Via::kTile},
        {"stretched to its own size", QImage::Format_RGB32, {70, 230}, {0, 0, 70, 230}, {6, 3}, {}, {},
         Via::kStretchSameSize},
        {"buffer copied back", QImage::Format_RGB32, {90, 280}, {0, 0, 90, 280}, {5, 7}, {}, {}, Via::kMemDC},
        {"stretched taller", QImage::Format_RGB32, {13, 37}, {0, 0, 40, 301}, {3, 5}, {}, {}, Via::kStretch},
        {"stretched shorter", QImage::Format_RGB32, {50, 400}, {0, 0, 33, 170}, {0, 2}, {}, {}, Via::kStretch},
        {"stretched onto premultiplied", QImage::Format_ARGB32_Premultiplied, {9, 100}, {0, 0, 25, 333}, {4, 4},
         {}, {}, Via::kStretch},
        {"stretched, moved and clipped", QImage::Format_RGB32, {17, 60}, {0, 0, 31, 250}, {2, 3}, {9, 12},
         {5, 40, 20, 150}, Via::kStretch},
        {"stretched into a paint region", QImage::Format_RGB32, {21, 50}, {0, 0, 60, 280}, {0, 0}, {},
         QRegion(0, 30, 25, 60).united(QRegion(10, 150, 40, 90)), Via::kStretch},
        {"copied into a paint region", QImage::Format_RGB32, {60, 280}, {0, 0, 60, 280}, {0, 0}, {},
         QRegion(0, 30, 25, 60).united(QRegion(10, 150, 40, 90)), Via::kPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage bitmap = Varied(c.bitmap.width(), c.bitmap.height());
        QImage once(160, 460, c.target);
        once.fill(qRgb(20, 90, 160));
        QImage banded = once;
        const QRect rect(c.at, c.source.size());
        auto paint = [&](QImage& target, bool inBands) {
            QPainter p(&target);
            p.translate(c.moved);
            if (!c.clip.isEmpty()) p.setClipRegion(c.clip);
            if (!inBands) {
                switch (c.via) {
                case Via::kTile:
                    for (int y = rect.top(); y <= rect.bottom(); y += bitmap.height())
                        for (int x = rect.left(); x <= rect.right(); x += bitmap.width())
                            p.drawImage(QPoint(x, y), bitmap,
                                        QRect(0, 0, std::min(bitmap.width(), rect.right() + 1 - x),
                                              std::min(bitmap.height(), rect.bottom() + 1 - y)));
                    break;
                case Via::kStretchSameSize: p.drawImage(rect, bitmap); break;
                case Via::kStretch: p.drawImage(rect, bitmap); break;
                case Via::kMemDC: {
                    QImage buffer(rect.size(), QImage::Format_ARGB32_Premultiplied);
                    buffer.fill(Qt::transparent);
                    QPainter(&buffer).drawImage(QPoint(0, 0), bitmap);
                    p.drawImage(rect.topLeft(), buffer);
                    break;
                }
                default: p.drawImage(c.at, bitmap, c.source); break;
                }
                return;
            }
            switch (c.via) {
            case Via::kPart: DrawImagePart(p, c.at, bitmap, c.source); break;
            case Via::kCopy: DrawBitmapInRect(p, bitmap, rect); break;
            case Via::kTile: TileBitmap(p, bitmap, rect); break;
            case Via::kStretchSameSize:
            case Via::kStretch:
                StretchBitmapInRect(p, bitmap, rect.x(), rect.y(), rect.width(), rect.height());
                break;
            case Via::kMemDC: {
                MemDC dc(p, rect);
                dc.painter().drawImage(rect.topLeft(), bitmap);
                break;
            }
            }
        };
        paint(once, false);
        paint(banded, true);
        ASSERT_EQ(banded.size(), once.size());
        EXPECT_TRUE(banded == once);
    }
}

// Qt's raster engine hands a tall draw to its global thread pool in parts and
// waits for them. The skin's copies are made on the drawing thread alone: with
// every thread of that pool busy, a panel's bitmap is still drawn.
TEST(BitmapDrawing, ATallBitmapIsDrawnWhileQtsThreadPoolIsBusy) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::max(1, pool->maxThreadCount());
    QSemaphore busy;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < threads; ++i) {
        pool->start([&busy, released] {
            busy.release();
            released.wait();
        });
    }
    busy.acquire(threads);
    const QImage bitmap = Varied(240, 440);
    const auto draw = [&bitmap](bool inBands) {
        QImage target(240, 440, QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter p(&target);
        if (inBands)
            DrawBitmapInRect(p, bitmap, target.rect());
        else
            p.drawImage(QPoint(0, 0), bitmap);
        p.end();
        return target;
    };
    auto drawn = std::async(std::launch::async, draw, true);
    // Waited for with a bound only so that a draw stuck behind the pool fails
    // the test instead of hanging it.
    const bool done = drawn.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    pool->waitForDone();
    ASSERT_TRUE(done) << "the draw waited for Qt's thread pool";
    EXPECT_TRUE(drawn.get() == draw(false));
}

TEST(BitmapDrawing, MemDCCopiesBackOnceAndOnlyWhenAsked) {
    QImage target = Solid(8, 8, qRgb(0, 0, 0));
    {
        QPainter p(&target);
        {
            MemDC dc(p, QRect(2, 2, 4, 4));
            EXPECT_TRUE(dc.IsBuffered());
            dc.painter().fillRect(QRect(0, 0, 8, 8), Qt::white);  // clipped to the buffer
            EXPECT_EQ(target.pixel(3, 3), qRgb(0, 0, 0)) << "drawn before the copy-back";
        }
        {
            MemDC dc(p, QRect(0, 0, 8, 8), false);
            dc.painter().fillRect(QRect(0, 0, 8, 8), Qt::red);
        }
    }
    EXPECT_EQ(target.pixel(3, 3), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(1, 1), qRgb(0, 0, 0));
}

// The buffers are kept from one paint to the next: what an earlier paint
// drew never shows in a later one, whatever the sizes, and a buffer painted
// inside another's lifetime is a buffer of its own.
TEST(BitmapDrawing, MemDCBuffersKeptBetweenPaintsStartClearAndStayApart) {
    QImage target = Solid(40, 30, qRgb(0, 0, 0));
    QPainter p(&target);
    {
        MemDC big(p, QRect(0, 0, 40, 30));
        big.painter().fillRect(QRect(0, 0, 40, 30), Qt::red);
    }
    p.fillRect(QRect(0, 0, 40, 30), Qt::black);
    const struct {
        QRect rect;
    } sizes[] = {{QRect(0, 0, 40, 30)}, {QRect(5, 5, 10, 7)}, {QRect(1, 2, 39, 28)}, {QRect(0, 0, 3, 30)}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1x%2").arg(s.rect.width()).arg(s.rect.height())));
        {
            MemDC dc(p, s.rect);  // draws nothing: only its cleared buffer goes back
            ASSERT_TRUE(dc.IsBuffered());
        }
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(target.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
    }
    {
        MemDC outer(p, QRect(0, 0, 20, 30));
        outer.painter().fillRect(QRect(0, 0, 20, 30), Qt::blue);
        {
            MemDC inner(p, QRect(20, 0, 20, 30));
            inner.painter().fillRect(QRect(20, 0, 20, 30), Qt::green);
        }
        outer.painter().fillRect(QRect(0, 0, 5, 5), Qt::white);
    }
    p.end();
    EXPECT_EQ(target.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(30, 10), qRgb(0, 255, 0));
}

// On a screen that draws more than one pixel per unit (a desktop at 120 or
// 192 dpi) the buffer has the target's own pixels: what is drawn through it
// comes out as sharp as when drawn straight onto the target, not drawn at
// one pixel per unit and stretched (blurred, strokes doubled).
TEST(BitmapDrawing, MemDCDrawsAtTheTargetsPixelRatio) {
    auto paint = [](QPainter& p) {
        p.fillRect(QRect(1, 1, 6, 3), Qt::blue);
        p.setPen(QPen(Qt::red, 0));  // one device pixel wide
        p.drawLine(QPointF(2, 6), QPointF(14, 6));
        p.drawLine(QPointF(10, 0), QPointF(10, 11));
    };
    for (const qreal ratio : {1.25, 2.0}) {
        SCOPED_TRACE(ratio);
        auto blank = [ratio] {
            QImage image = Solid(qCeil(16 * ratio), qCeil(12 * ratio), qRgb(255, 255, 255));
            image.setDevicePixelRatio(ratio);
            return image;
        };
        QImage straight = blank(), buffered = blank();
        {
            QPainter p(&straight);
            paint(p);
        }
        {
            QPainter p(&buffered);
            MemDC dc(p, QRect(0, 0, 16, 12));
            ASSERT_TRUE(dc.IsBuffered());
            paint(dc.painter());
        }
        ASSERT_EQ(buffered.size(), straight.size());
        int differing = 0;
        for (int y = 0; y < straight.height(); ++y)
            for (int x = 0; x < straight.width(); ++x)
                differing += buffered.pixel(x, y) != straight.pixel(x, y);
        EXPECT_EQ(differing, 0) << "of " << straight.width() * straight.height() << " pixels";
    }
}

TEST(BitmapDrawing, MemDCOverAPrinterDrawsStraightToIt) {
    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath("out.pdf"));
    QPainter p(&pdf);
    MemDC dc(p, QRect(0, 0, 100, 100));
    EXPECT_FALSE(dc.IsBuffered());
    EXPECT_EQ(&dc.painter(), &p);
}

TEST(ImageLists, CutFromStripsWithTheMaskColour) {
    ImageList list;
    ASSERT_TRUE(CreateSmallIconList(list));
    EXPECT_EQ(list.ImageSize(), QSize(18, 18));
    EXPECT_EQ(list.Count(), 10);
    // Magenta became transparent; the drawing is kept.
    const QImage first = list.Image(0);
    bool transparent = false, opaque = false;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x) {
            transparent |= qAlpha(first.pixel(x, y)) == 0;
            opaque |= qAlpha(first.pixel(x, y)) == 255;
        }
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(opaque);
    // An existing list is left as it is.
    EXPECT_FALSE(CreateImageListFromBitmap(list, ImageId{492}, 18, 18));
    EXPECT_EQ(list.Count(), 10);
    ImageList missing;
    EXPECT_FALSE(CreateImageListFromBitmap(missing, ImageId{1}, 18, 18));
    EXPECT_FALSE(missing.IsCreated());
}

TEST(ImageLists, AnimationFramesAndMissingImages) {
    const QList<QImage> frames = LoadAnimationFrames(ImageId{464}, 32);
    ASSERT_EQ(frames.size(), 8);
    EXPECT_EQ(frames[7].size(), QSize(32, 32));
    EXPECT_TRUE(LoadAnimationFrames(ImageId{1}, 32).isEmpty());
    EXPECT_TRUE(LoadSkinImage(ImageId{1}).isNull());
    EXPECT_FALSE(HasSkinImage(ImageId{1}));
    EXPECT_FALSE(SkinImageSize(ImageId{1}).isValid());
    // Loading again gives the kept image, not a new rendering.
    EXPECT_EQ(LoadSkinImage(ImageId{178}).cacheKey(), LoadSkinImage(ImageId{178}).cacheKey());
}

TEST(ImageLists, StripCellsAndWhiteMask) {
    QImage strip = Solid(10, 3, qRgb(255, 255, 255));
    strip.setPixel(6, 1, qRgb(1, 2, 3));
    const QList<QImage> cells = CutStrip(strip, 4, 3);
    ASSERT_EQ(cells.size(), 2);  // the partial third cell is dropped
    EXPECT_EQ(cells[1].pixel(2, 1), qRgb(1, 2, 3));
    ImageList list;
    ASSERT_TRUE(list.Create(4, 3));
    EXPECT_EQ(list.AddStrip(strip, 0xFFFFFFFF), 0);
    EXPECT_EQ(qAlpha(list.Image(1).pixel(0, 0)), 0);
    EXPECT_EQ(list.Image(1).pixel(2, 1), qRgb(1, 2, 3));
    EXPECT_TRUE(list.Image(2).isNull());
}

TEST(SliderGeometry, ThumbFollowsThePosition) {
    const QRect client(0, 0, 16, 111);
    struct Case {
        int pos, thumbHeight;
        QRect expected;
    };
    const Case cases[] = {
        {0, 11, QRect(4, 0, 8, 11)},     // quarter of the width off each side
        {100, 11, QRect(4, 100, 8, 11)}, // (111 - 11) * 1
        {50, 11, QRect(4, 50, 8, 11)},
        {33, 0, QRect(0, 33, 16, 11)},   // no thumb bitmap: full width, 11 high
        {-5, 11, QRect(4, 0, 8, 11)},    // before the minimum: at the top
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SliderThumbRect(client, c.pos, 0, 100, c.thumbHeight), c.expected) << c.pos;
    }
}

TEST(SliderGeometry, PositionFromPointIsClampedIntegerArithmetic) {
    const QRect client(0, 0, 16, 120);
    EXPECT_EQ(SliderPositionFromY(client, 0, 0, 100), 0);
    EXPECT_EQ(SliderPositionFromY(client, 60, 0, 100), 50);
    EXPECT_EQ(SliderPositionFromY(client, 119, 0, 100), 99);  // 119 * 100 / 120
    EXPECT_EQ(SliderPositionFromY(client, -30, 0, 100), 0);   // above the top: the minimum
    EXPECT_EQ(SliderPositionFromY(client, 500, 0, 100), 100);
}

TEST(TabDrawing, SelectedIsTiledOthersFilledWithRoomForTheImage) {
    const QRect tab(10, 0, 80, 20);
    const TabDrawPlan selected = PlanTab(tab, true, false);
    EXPECT_FALSE(selected.fillBackground);
    EXPECT_EQ(selected.tileRect, QRect(10, 0, 80, 22));  // 2 pixels further down
    EXPECT_EQ(selected.textRect.left(), 13);
    EXPECT_EQ(selected.textRect.top(), 4);
    const TabDrawPlan other = PlanTab(tab, false, true);
    EXPECT_TRUE(other.fillBackground);
    EXPECT_TRUE(other.tileRect.isNull());
    EXPECT_EQ(other.imagePos, QPoint(15, 2));
    EXPECT_EQ(other.textRect.left(), 13 + 21);
}

// Widths are measured in whatever font the system has, so the rules are
// checked exactly without depending on one font being installed.
class TextRules : public ::testing::Test {
protected:
    QFont font_{QStringLiteral("sans"), 10};
    QFontMetrics fm_{font_};
    int W(const char* text) const { return fm_.horizontalAdvance(QString::fromLatin1(text)); }
};

TEST_F(TextRules, FitLineKeepsFittingTextAndCutsWithEllipsis) {
    QString fits = "abc";
    EXPECT_EQ(FitLineWithEllipsis(fm_, fits, W("abc")), 3);
    EXPECT_EQ(fits, "abc");
    QString two = "abcdef";
    EXPECT_EQ(FitLineWithEllipsis(fm_, two, W("ab")), 2);
    EXPECT_EQ(two, "a...");  // at least one character
    QString six = "abcdefghij";
    EXPECT_EQ(FitLineWithEllipsis(fm_, six, W("abcdef")), 6);
    EXPECT_EQ(six, "abc...");
}

TEST_F(TextRules, FitTextCutsEachLineAndJoinsWithCrLf) {
    QString text = "abcdefghij\r\nab\nabcdefgh";
    FitTextWithEllipsis(fm_, text, W("abcdef"));
    EXPECT_EQ(text, "abc...\r\nab\r\nabc...");
}

TEST_F(TextRules, HeaderTextAndSortMarkPlacement) {
    const QSize mark(8, 8);
    // Short title: the mark 10 pixels after the text.
    HeaderItemLayout l = LayoutHeaderItem(QRect(0, 0, 200, 22), "Name", false, mark, fm_);
    EXPECT_EQ(l.text, "Name");
    EXPECT_EQ(l.textRect.left(), 4);
    EXPECT_EQ(l.markRect.left(), 4 + W("Name") + 10);
    EXPECT_EQ(l.markRect.top(), 7);
    EXPECT_TRUE(l.markShown);
    // Long title: shortened to leave room for the mark, which stays inside.
    const int width = W("abcdef") + 8 + 12;
    l = LayoutHeaderItem(QRect(100, 0, width, 22), "abcdefghijklmnop", false, mark, fm_);
    EXPECT_EQ(l.text, "abc...");
    EXPECT_LE(l.markRect.right() + 1, 100 + width - 2);
    // Right-aligned: the text ends before the mark's room.
    l = LayoutHeaderItem(QRect(0, 0, 200, 22), "Signal", true, QSize(), fm_);
    EXPECT_EQ(l.textRect.right() + 1, 200 - 4);
    EXPECT_FALSE(l.markShown);
    // Too narrow for the mark: not drawn.
    l = LayoutHeaderItem(QRect(0, 0, 10, 22), "x", false, mark, fm_);
    EXPECT_FALSE(l.markShown);
}

TEST(RectFitting, CentresOrShrinksToTheAspectRatio) {
    struct Case {
        QRect rect;
        int w, h;
        bool ok;
        QRect expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 100, 50), 20, 10, true, QRect(40, 20, 20, 10)},    // fits: centred
        {QRect(0, 0, 100, 50), 200, 50, true, QRect(0, 12, 100, 25)},   // too wide: full width
        {QRect(10, 10, 100, 50), 50, 100, true, QRect(47, 10, 25, 50)}, // too tall: full height
        {QRect(0, 0, 0, 50), 20, 10, false, QRect(0, 0, 0, 50)},
        {QRect(0, 0, 100, 50), 0, 10, false, QRect(0, 0, 100, 50)},
    };
    for (const Case& c : cases) {
        QRect r = c.rect;
        EXPECT_EQ(FitRectCentered(r, c.w, c.h), c.ok);
        EXPECT_EQ(r, c.expected) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace twl
