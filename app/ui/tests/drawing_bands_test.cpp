// Skin drawing in bands of rows, pre-mapped pixel buffers and rendered skin
// images, checked against what one plain Qt call leaves: odd sizes, painter
// states, targets that are not raster images, shared and read-only pixels.
#include "app/ui/bitmap_draw.h"
#include "app/ui/skin.h"
#include "app/ui/skin_controls.h"

#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>
#include <QPicture>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace twl {
namespace {

// Every pixel different; every third partly transparent.
QImage BandVaried(int w, int h, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) & 0xff, (y * 5) & 0xff, (x ^ y) & 0xff, (x + y) % 3 ? 255 : 90));
    return format == QImage::Format_ARGB32 ? image : image.convertToFormat(format);
}

// The painter states a caller may leave set before a skin draw.
using Setup = std::function<void(QPainter&)>;

struct PainterCase {
    const char* name;
    Setup setup;
};

const PainterCase kPainterCases[] = {
    {"plain", [](QPainter&) {}},
    {"half opacity", [](QPainter& p) { p.setOpacity(0.5); }},
    {"source composition", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Source); }},
    {"source-in composition", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_SourceIn); }},
    {"destination-over composition",
     [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_DestinationOver); }},
    {"multiply composition", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }},
    {"xor raster op", [](QPainter& p) { p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); }},
    {"antialiased", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing); }},
    {"smooth", [](QPainter& p) { p.setRenderHint(QPainter::SmoothPixmapTransform); }},
    {"whole-unit translation", [](QPainter& p) { p.translate(7, -13); }},
    {"half-unit translation", [](QPainter& p) { p.translate(0.5, 0.5); }},
    {"scaled 2x", [](QPainter& p) { p.scale(2, 2); }},
    {"rotated", [](QPainter& p) { p.rotate(7); }},
    {"viewport scale 1.3",
     [](QPainter& p) {
         p.setWindow(0, 0, 100, 100);
         p.setViewport(0, 0, 130, 130);
     }},
    {"viewport scale 1.3, smooth",
     [](QPainter& p) {
         p.setWindow(0, 0, 100, 100);
         p.setViewport(0, 0, 130, 130);
         p.setRenderHint(QPainter::SmoothPixmapTransform);
     }},
    {"viewport scale 1.3, antialiased",
     [](QPainter& p) {
         p.setWindow(0, 0, 100, 100);
         p.setViewport(0, 0, 130, 130);
         p.setRenderHint(QPainter::Antialiasing);
     }},
    {"viewport moved", [](QPainter& p) { p.setViewport(5, 9, p.device()->width(), p.device()->height()); }},
    {"negative clip rect", [](QPainter& p) { p.setClipRect(QRect(-50, -50, 40, 40)); }},
    {"huge clip rect", [](QPainter& p) { p.setClipRect(QRect(-INT_MAX / 2, -INT_MAX / 2, INT_MAX, INT_MAX)); }},
    {"elliptic clip path",
     [](QPainter& p) {
         QPainterPath path;
         path.addEllipse(QRectF(3, 10, 70, 230));
         p.setClipPath(path);
     }},
    {"clip set but disabled",
     [](QPainter& p) {
         p.setClipRect(QRect(0, 0, 10, 10));
         p.setClipping(false);
     }},
};

struct SizeCase {
    const char* name;
    QSize bitmap;
    QRect source;  // for an unscaled draw; the target rectangle for a stretch
};

const SizeCase kSizeCases[] = {
    {"one row", {40, 1}, {0, 0, 40, 1}},
    {"63 rows", {40, 63}, {0, 0, 40, 63}},
    {"64 rows", {40, 64}, {0, 0, 40, 64}},
    {"65 rows", {40, 65}, {0, 0, 40, 65}},
    {"one column, 65 rows", {1, 65}, {0, 0, 1, 65}},
    {"one column, 129 rows", {1, 129}, {0, 0, 1, 129}},
    {"not a multiple of 64", {33, 201}, {0, 0, 33, 201}},
    {"source below the top", {33, 201}, {5, 70, 20, 130}},
    {"last band one row", {6, 129}, {0, 0, 6, 129}},
    {"smaller than the source", {20, 30}, {0, 0, 60, 260}},
};

const QImage::Format kImageFormats[] = {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
                                        QImage::Format_RGB32, QImage::Format_Indexed8};

const char* BandFormatName(QImage::Format f) {
    switch (f) {
    case QImage::Format_ARGB32: return "ARGB32";
    case QImage::Format_ARGB32_Premultiplied: return "ARGB32 premultiplied";
    case QImage::Format_RGB32: return "RGB32";
    case QImage::Format_Indexed8: return "indexed";
    case QImage::Format_RGB16: return "RGB16";
    default: return "other";
    }
}

QImage BandBackground(QImage::Format format) {
    QImage target(160, 300, format);
    target.fill(QColor(20, 90, 160, 200));
    return target;
}

std::string BandWhere(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (count++ == 0)
                    first = "first at " + std::to_string(x) + "," + std::to_string(y) + " " +
                            std::to_string(a.pixel(x, y)) + " vs " + std::to_string(b.pixel(x, y));
            }
    return std::to_string(count) + " pixels differ, " + first;
}

std::string BandJoined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// An unscaled draw of each size, bitmap format and painter state leaves the
// pixels of one QPainter::drawImage of the same part.
TEST(DrawingBands, UnscaledDrawLeavesThePixelsOfOneDraw) {
    std::vector<std::string> differ;
    for (const QImage::Format target : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                        QImage::Format_ARGB32, QImage::Format_RGB16}) {
        for (const QImage::Format format : kImageFormats) {
            for (const SizeCase& s : kSizeCases) {
                const QImage bitmap = BandVaried(s.bitmap.width(), s.bitmap.height(), format);
                for (const PainterCase& pc : kPainterCases) {
                    QImage once = BandBackground(target), banded = once;
                    {
                        QPainter p(&once);
                        pc.setup(p);
                        p.drawImage(QPoint(4, 6), bitmap, s.source);
                    }
                    {
                        QPainter p(&banded);
                        pc.setup(p);
                        DrawImagePart(p, QPoint(4, 6), bitmap, s.source);
                    }
                    if (banded != once)
                        differ.push_back(std::string(BandFormatName(target)) + " target, " + BandFormatName(format) + " " +
                                         s.name + ", " + pc.name + ": " + BandWhere(banded, once));
                }
            }
        }
    }
    EXPECT_TRUE(differ.empty()) << BandJoined(differ);
}

// A stretch drawn band by band leaves the pixels of one stretched draw, with
// each painter state and for a bitmap of two pixels per unit too.
TEST(DrawingBands, StretchLeavesThePixelsOfOneDraw) {
    std::vector<std::string> differ;
    struct StretchCase {
        const char* name;
        QSize bitmap;
        qreal ratio;  // the bitmap's pixels per unit
        QRect target;
    };
    const StretchCase cases[] = {
        {"taller", {13, 37}, 1.0, {3, 5, 40, 201}},
        {"shorter", {50, 290}, 1.0, {0, 2, 33, 170}},
        {"own size", {30, 200}, 1.0, {2, 2, 30, 200}},
        {"65 rows from one", {9, 1}, 1.0, {1, 1, 20, 65}},
        {"two pixels a unit, its pixel size", {40, 200}, 2.0, {2, 2, 40, 200}},
        {"two pixels a unit, stretched", {40, 200}, 2.0, {2, 2, 50, 240}},
    };
    for (const StretchCase& c : cases) {
        QImage bitmap = BandVaried(c.bitmap.width(), c.bitmap.height());
        bitmap.setDevicePixelRatio(c.ratio);
        for (const PainterCase& pc : kPainterCases) {
            QImage once = BandBackground(QImage::Format_RGB32), banded = once;
            {
                QPainter p(&once);
                pc.setup(p);
                p.drawImage(c.target, bitmap);
            }
            {
                QPainter p(&banded);
                pc.setup(p);
                StretchBitmapInRect(p, bitmap, c.target.x(), c.target.y(), c.target.width(), c.target.height());
            }
            if (banded != once) differ.push_back(std::string(c.name) + ", " + pc.name + ": " + BandWhere(banded, once));
        }
    }
    EXPECT_TRUE(differ.empty()) << BandJoined(differ);
}

// The drawing functions leave the painter as they found it: clip, transform,
// opacity and composition.
TEST(DrawingBands, PainterStateIsKept) {
    const QImage tall = BandVaried(30, 200);
    const std::pair<const char*, std::function<void(QPainter&)>> draws[] = {
        {"copy", [&](QPainter& p) { DrawBitmapInRect(p, tall, QRect(0, 0, 30, 200)); }},
        {"stretch", [&](QPainter& p) { StretchBitmapInRect(p, tall, 0, 0, 45, 260); }},
        {"tile", [&](QPainter& p) { TileBitmap(p, tall, QRect(0, 0, 90, 290)); }},
        {"part", [&](QPainter& p) { DrawImagePart(p, QPoint(1, 1), tall, tall.rect()); }},
    };
    for (const auto& [name, draw] : draws) {
        for (const bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(name) + (clipped ? ", clipped" : ", unclipped"));
            QImage target = BandBackground(QImage::Format_RGB32);
            QPainter p(&target);
            p.translate(3, 4);
            p.setOpacity(0.75);
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            if (clipped) p.setClipRect(QRect(0, 10, 100, 150));
            const QRegion clip = p.clipRegion();
            const bool hasClip = p.hasClipping();
            const QTransform world = p.worldTransform();
            draw(p);
            EXPECT_EQ(p.hasClipping(), hasClip);
            EXPECT_TRUE(p.clipRegion() == clip);
            EXPECT_TRUE(p.worldTransform() == world);
            EXPECT_EQ(p.opacity(), 0.75);
            EXPECT_EQ(p.compositionMode(), QPainter::CompositionMode_Plus);
        }
    }
}

// On targets that are not a raster image, the pixels still come out as one
// draw leaves them: a pixmap, and a picture recorded and played back.
TEST(DrawingBands, OtherTargetsGetThePixelsOfOneDraw) {
    const QImage bitmap = BandVaried(37, 211);
    const QRect rect(3, 5, 37, 211);
    const std::pair<const char*, std::function<void(QPainter&)>> draws[] = {
        {"copy", [&](QPainter& p) { DrawBitmapInRect(p, bitmap, rect); }},
        {"stretch", [&](QPainter& p) { StretchBitmapInRect(p, bitmap, 3, 5, 50, 250); }},
        {"tile", [&](QPainter& p) { TileBitmap(p, bitmap, QRect(0, 0, 100, 290)); }},
    };
    const std::pair<const char*, std::function<void(QPainter&)>> plain[] = {
        {"copy", [&](QPainter& p) { p.drawImage(rect.topLeft(), bitmap); }},
        {"stretch", [&](QPainter& p) { p.drawImage(QRect(3, 5, 50, 250), bitmap); }},
        {"tile",
         [&](QPainter& p) {
             for (int y = 0; y < 290; y += 211)
                 for (int x = 0; x < 100; x += 37)
                     p.drawImage(QPoint(x, y), bitmap, QRect(0, 0, std::min(37, 100 - x), std::min(211, 290 - y)));
         }},
    };
    for (size_t i = 0; i < std::size(draws); ++i) {
        SCOPED_TRACE(draws[i].first);
        // A pixmap.
        QPixmap once(160, 300), banded(160, 300);
        once.fill(Qt::darkCyan);
        banded.fill(Qt::darkCyan);
        {
            QPainter p(&once);
            plain[i].second(p);
        }
        {
            QPainter p(&banded);
            draws[i].second(p);
        }
        EXPECT_TRUE(banded.toImage() == once.toImage()) << "pixmap: " << BandWhere(banded.toImage(), once.toImage());
        // A picture, played back onto an image.
        QPicture recordedOnce, recordedBanded;
        {
            QPainter p(&recordedOnce);
            plain[i].second(p);
        }
        {
            QPainter p(&recordedBanded);
            draws[i].second(p);
        }
        QImage a = BandBackground(QImage::Format_RGB32), b = a;
        {
            QPainter p(&a);
            p.drawPicture(0, 0, recordedOnce);
        }
        {
            QPainter p(&b);
            p.drawPicture(0, 0, recordedBanded);
        }
        EXPECT_TRUE(b == a) << "picture: " << BandWhere(b, a);
    }
}

// A widget that paints a tall bitmap, the skin's way or with one plain draw.
class TallBitmapWidget final : public QWidget {
public:
    TallBitmapWidget(QImage bitmap, bool skinWay) : bitmap_(std::move(bitmap)), skinWay_(skinWay) {
        resize(bitmap_.size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (skinWay_)
            DrawBitmapInRect(p, bitmap_, rect());
        else
            p.drawImage(QPoint(0, 0), bitmap_);
    }

private:
    QImage bitmap_;
    bool skinWay_;
};

// A widget rendered through a painter that scales (a zoomed preview, a
// scaled screenshot) shows its bitmap as one draw shows it.
TEST(DrawingBands, WidgetRenderedThroughAScaledPainter) {
    const QImage bitmap = BandVaried(40, 200);
    for (const qreal scale : {1.0, 1.3, 2.0}) {
        SCOPED_TRACE(std::to_string(scale));
        TallBitmapWidget skin(bitmap, true), plain(bitmap, false);
        QImage once = BandBackground(QImage::Format_RGB32), banded = once;
        {
            QPainter p(&once);
            p.scale(scale, scale);
            plain.render(&p);
        }
        {
            QPainter p(&banded);
            p.scale(scale, scale);
            skin.render(&p);
        }
        EXPECT_TRUE(banded == once) << BandWhere(banded, once);
    }
}

// The application's style, counting the tab widget frames it draws.
class FrameCountingStyle final : public QProxyStyle {
public:
    FrameCountingStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameTabWidget) ++frames;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    mutable int frames = 0;
};

// A property sheet that paints as the plain tab widget does when asked to.
class PlainOrBandedSheet final : public CCustomSheet {
public:
    bool plain = false;

protected:
    void paintEvent(QPaintEvent* event) override {
        if (plain)
            QTabWidget::paintEvent(event);
        else
            CCustomSheet::paintEvent(event);
    }
};

// A property sheet's frame, drawn in bands, leaves the pixels of the tab
// widget's own paint: sizes around the band and the engine's threshold, the
// tab bar on each side, right to left, disabled, part of the sheet repainted,
// and a painter that scales (drawn at once there).
TEST(DrawingBands, PropertySheetFrameLeavesThePixelsOfOneDraw) {
    struct SheetCase {
        const char* name;
        QSize size;
        QTabWidget::TabPosition position;
        QRect part;  // empty: the whole sheet
        bool rightToLeft;
        bool disabled;
        qreal scale;
    };
    const SheetCase cases[] = {
        {"low", {220, 40}, QTabWidget::North, {}, false, false, 1},
        {"tall", {320, 451}, QTabWidget::North, {}, false, false, 1},
        {"band rows exactly", {160, 97}, QTabWidget::North, {}, false, false, 1},
        {"tabs below", {300, 300}, QTabWidget::South, {}, false, false, 1},
        {"tabs left", {300, 300}, QTabWidget::West, {}, false, false, 1},
        {"tabs right", {300, 300}, QTabWidget::East, {}, false, false, 1},
        {"right to left", {300, 300}, QTabWidget::North, {}, true, false, 1},
        {"disabled", {300, 300}, QTabWidget::North, {}, false, true, 1},
        {"part across bands", {300, 300}, QTabWidget::North, {13, 37, 150, 101}, false, false, 1},
        {"one row of a side", {300, 300}, QTabWidget::North, {0, 150, 4, 1}, false, false, 1},
        {"scaled painter", {300, 300}, QTabWidget::North, {}, false, false, 1.3},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCountingStyle style;
        PlainOrBandedSheet sheet;
        sheet.setStyle(&style);
        sheet.setTabPosition(c.position);
        if (c.rightToLeft) sheet.setLayoutDirection(Qt::RightToLeft);
        for (const char* name : {"General", "Calls", "Network"}) sheet.addTab(new QWidget, QString::fromLatin1(name));
        sheet.setEnabled(!c.disabled);
        sheet.resize(c.size);
        sheet.show();
        const QRegion part = c.part.isEmpty() ? QRegion(sheet.rect()) : QRegion(c.part);
        const auto paint = [&](bool plain) {
            sheet.plain = plain;
            QImage image(qCeil(c.size.width() * c.scale), qCeil(c.size.height() * c.scale), QImage::Format_RGB32);
            image.fill(QColor(200, 40, 90));
            QPainter p(&image);
            p.scale(c.scale, c.scale);
            sheet.render(&p, QPoint(), part);
            return image;
        };
        style.frames = 0;
        const QImage once = paint(true);
        const int plainFrames = std::exchange(style.frames, 0);
        const QImage banded = paint(false);
        EXPECT_EQ(plainFrames, 1);
        // Where bands meet on whole pixels, none is taller than 48 rows: the
        // frame's two sides stay under the engine's threshold.
        const int partRows = part.boundingRect().height();
        if (c.scale == 1)
            EXPECT_GE(style.frames, (partRows + 47) / 48) << "rows " << partRows;
        else
            EXPECT_EQ(style.frames, 1);
        EXPECT_TRUE(banded == once) << BandWhere(banded, once);
    }
}

// A paint buffer copied back onto a target of more than one pixel per unit
// leaves what one draw of the buffer leaves.
TEST(DrawingBands, BufferCopiedBackAtAnyPixelRatio) {
    const QImage bitmap = BandVaried(40, 200);
    for (const qreal ratio : {1.0, 1.25, 2.0}) {
        SCOPED_TRACE(std::to_string(ratio));
        QImage once(200, 520, QImage::Format_RGB32);
        once.fill(Qt::darkCyan);
        once.setDevicePixelRatio(ratio);
        QImage banded = once;
        const QRect rect(3, 5, 40, 200);
        {
            QPainter p(&banded);
            MemDC dc(p, rect);
            dc.painter().drawImage(rect.topLeft(), bitmap);
        }
        {
            QPainter p(&once);
            QImage buffer(qCeil(rect.width() * ratio), qCeil(rect.height() * ratio),
                          QImage::Format_ARGB32_Premultiplied);
            buffer.setDevicePixelRatio(ratio);
            buffer.fill(Qt::transparent);
            {
                QPainter b(&buffer);
                b.drawImage(QPoint(0, 0), bitmap);
            }
            p.drawImage(rect.topLeft(), buffer);
        }
        EXPECT_TRUE(banded == once) << BandWhere(banded, once);
    }
}

// A source that QPainter::drawImage reads as "to the bitmap's edge" (no
// width or no height) is drawn as QPainter draws it.
TEST(DrawingBands, DegenerateSourceIsDrawnAsQPainterDrawsIt) {
    const QImage bitmap = BandVaried(30, 200);
    const QRect sources[] = {{0, 0, 0, 200}, {0, 0, 30, 0}, {5, 5, 0, 0}};
    for (const QRect& source : sources) {
        SCOPED_TRACE(std::to_string(source.width()) + "x" + std::to_string(source.height()));
        QImage once = BandBackground(QImage::Format_RGB32), banded = once;
        {
            QPainter p(&once);
            p.drawImage(QPoint(2, 2), bitmap, source);
        }
        {
            QPainter p(&banded);
            DrawImagePart(p, QPoint(2, 2), bitmap, source);
        }
        EXPECT_TRUE(banded == once) << BandWhere(banded, once);
    }
}

// Mapping a buffer ahead leaves the image and every image that shares its
// pixels as they were: no copy is made of shared or read-only pixels, no
// pixel of a sharer changes, and memory that cannot be written is passed by.
TEST(PixelsMappedAhead, SharedAndReadOnlyPixelsAreLeftAlone) {
    const long page = sysconf(_SC_PAGESIZE);
    // Shared: the copy and the original keep one buffer.
    {
        QImage image = BandVaried(256, 256);
        const QImage sharer = image;
        const QImage before = image.copy();
        const uchar* pixels = sharer.constBits();
        MapPixelsAhead(image);
        EXPECT_TRUE(image == before);
        EXPECT_TRUE(sharer == before);
        EXPECT_EQ(sharer.constBits(), pixels);
        EXPECT_EQ(image.constBits(), pixels) << "the shared pixels were copied";
    }
    // Read-only pixels the image does not own.
    {
        const QImage source = BandVaried(256, 256);
        QImage image(source.constBits(), source.width(), source.height(), source.bytesPerLine(), source.format());
        MapPixelsAhead(image);
        EXPECT_TRUE(image == source);
        EXPECT_EQ(image.constBits(), source.constBits()) << "the read-only pixels were copied";
    }
    // Pixels on memory the process may only read: nothing is written, no crash.
    {
        const size_t bytes = static_cast<size_t>(page) * 8;
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        std::memset(memory, 0x5a, bytes);
        ASSERT_EQ(mprotect(memory, bytes, PROT_READ), 0);
        QImage image(static_cast<uchar*>(memory), page / 4, 8, page, QImage::Format_ARGB32);
        MapPixelsAhead(image);
        EXPECT_EQ(image.pixel(3, 3), 0x5a5a5a5au);
        munmap(memory, bytes);
    }
    // Null and tiny images.
    QImage none;
    MapPixelsAhead(none);
    EXPECT_TRUE(none.isNull());
    QImage tiny(1, 1, QImage::Format_ARGB32);
    tiny.fill(qRgba(1, 2, 3, 4));
    MapPixelsAhead(tiny);
    EXPECT_EQ(tiny.pixel(0, 0), qRgba(1, 2, 3, 4));
}

// Mapping a fresh, unshared buffer ahead keeps its identity: a cache keyed on
// the image finds it after as before.
TEST(PixelsMappedAhead, AnUnsharedImageKeepsItsCacheKey) {
    QImage image(300, 300, QImage::Format_ARGB32);
    const qint64 key = image.cacheKey();
    MapPixelsAhead(image);
    EXPECT_EQ(image.cacheKey(), key);
}

// A skin image rendered on another thread owns its pixels, in the skin's
// format at one pixel per unit, and can be painted on and copied like any.
TEST(RenderedSkinImage, OwnsItsPixelsAcrossThreads) {
    const ImageId id{413};
    QImage image = std::async(std::launch::async, [id] { return RenderSkinImage(id); }).get();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
    EXPECT_TRUE(image == RenderSkinImage(id));
    // Writable without a copy: the image is the only owner of its buffer.
    const uchar* pixels = image.constBits();
    EXPECT_EQ(image.bits(), pixels);
    QImage copy = image;
    copy.setPixel(0, 0, qRgba(1, 2, 3, 4));
    EXPECT_NE(image.pixel(0, 0), qRgba(1, 2, 3, 4));
    {
        QPainter p(&image);
        p.fillRect(QRect(0, 0, 2, 2), Qt::red);
    }
    EXPECT_EQ(image.pixel(1, 1), QColor(Qt::red).rgba());
    EXPECT_FALSE(image.paintingActive());
}

}  // namespace
}  // namespace twl
