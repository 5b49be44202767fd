// The skin's kept images against a plain rendering of each SVG: every image,
// its key-free form and the image lists cut from it hold exactly the pixels
// of the plain path (render alone, untouched pixels become the key, the key
// becomes transparent cell by cell).
#include "app/ui/bitmap_draw.h"
#include "app/ui/skin.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <sys/resource.h>

namespace twl {
namespace {

QImage PlainRender(std::uint32_t id) {
    QSvgRenderer renderer(QStringLiteral(":/twl/skin/%1.svg").arg(id));
    if (!renderer.isValid() || renderer.defaultSize().isEmpty()) return {};
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 0) image.setPixel(x, y, kMagentaKey);
    return image;
}

QImage PlainKeyFree(QImage image, QRgb key = kMagentaKey) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == (key | 0xFF000000u)) image.setPixel(x, y, 0);
    return image;
}

// The cells of a strip as image lists held them: cut, then keyed one by one.
QList<QImage> PlainCells(const QImage& strip, int w, int h) {
    QList<QImage> cells;
    for (int x = 0; x + w <= strip.width(); x += w)
        cells << PlainKeyFree(strip.copy(x, 0, w, std::min(h, strip.height())));
    return cells;
}

::testing::AssertionResult SamePixels(const QImage& got, const QImage& want) {
    if (got.isNull() || want.isNull()) {
        return got.isNull() == want.isNull() ? ::testing::AssertionSuccess()
                                             : ::testing::AssertionFailure() << "one image is null";
    }
    if (got.format() != want.format())
        return ::testing::AssertionFailure() << "format " << got.format() << " against " << want.format();
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << got.width() << "x" << got.height() << " against " << want.width()
                                             << "x" << want.height();
    }
    const auto bytes = static_cast<size_t>(got.width()) * 4;
    for (int y = 0; y < got.height(); ++y) {
        if (std::memcmp(got.constScanLine(y), want.constScanLine(y), bytes) != 0)
            return ::testing::AssertionFailure() << "line " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(SkinImages, EveryImageAndItsKeyFreeFormAreThePlainRenderingsPixels) {
    const QList<std::uint32_t> ids = AllSkinImageIds();
    ASSERT_GT(ids.size(), 100);
    for (std::uint32_t id : ids) {
        const QImage plain = PlainRender(id);
        ASSERT_FALSE(plain.isNull()) << id;
        const QImage kept = LoadSkinImage(ImageId(id));
        EXPECT_TRUE(SamePixels(kept, plain)) << "image " << id;
        EXPECT_TRUE(SamePixels(KeyToAlpha(kept), PlainKeyFree(plain))) << "image " << id;
        // Another key (the menus use white) is not taken from the magenta form.
        EXPECT_TRUE(SamePixels(KeyToAlpha(kept, 0xFFFFFFFF), PlainKeyFree(plain, 0xFFFFFFFF))) << "image " << id;
        // Asked again: the same pixels, the kept image untouched by the conversions.
        EXPECT_TRUE(SamePixels(LoadSkinImage(ImageId(id)), plain)) << "image " << id;
    }
}

TEST(SkinImages, RenderedAheadOnWorkerThreadsTheyAreThePlainRenderingsPixels) {
    const QList<std::uint32_t> ids = AllSkinImageIds();
    SkinImageCache cache;
    {
        std::vector<SkinPrefetch::Item> items;
        for (std::uint32_t id : ids) items.push_back({id, true});
        SkinPrefetch ahead(cache, items, 3);
        ahead.Wait();
    }
    EXPECT_EQ(cache.Renders(), ids.size());
    for (std::uint32_t id : ids) {
        const QImage plain = PlainRender(id);
        EXPECT_TRUE(SamePixels(cache.Image(ImageId(id)), plain)) << "image " << id;
        EXPECT_TRUE(SamePixels(cache.KeyFree(ImageId(id)), PlainKeyFree(plain))) << "image " << id;
        EXPECT_EQ(cache.KeyFree(ImageId(id)).cacheKey(), cache.KeyFreeOf(cache.Image(ImageId(id))).cacheKey()) << id;
    }
    // Asking for them rendered nothing again.
    EXPECT_EQ(cache.Renders(), ids.size());
}

// The first request renders (held at a gate); a second one for the same
// image arrives meanwhile and waits for it instead of rendering it again.
TEST(SkinImageCache, ASecondRequestDuringTheRenderingWaitsForItsImage) {
    constexpr ImageId kId{413};
    const QImage plain = PlainRender(kId.value);
    for (const bool firstIsPrefetch : {false, true}) {
        SCOPED_TRACE(firstIsPrefetch ? "prefetch worker first" : "request first");
        std::promise<void> started, release, waiting;
        std::shared_future<void> gate = release.get_future().share();
        std::atomic<int> renders{0};
        SkinImageCache cache([&](ImageId id) {
            ++renders;
            started.set_value();
            gate.wait();
            return RenderSkinImage(id);
        });
        cache.OnWait([&](ImageId id) {
            EXPECT_EQ(id.value, kId.value);
            waiting.set_value();
        });
        QImage first, second;
        std::optional<std::thread> requester;
        std::optional<SkinPrefetch> ahead;
        if (firstIsPrefetch) ahead.emplace(cache, std::vector<SkinPrefetch::Item>{{kId.value, true}}, 1);
        else requester.emplace([&] { first = cache.Image(kId); });
        started.get_future().wait();
        std::thread other([&] { second = cache.Image(kId); });
        waiting.get_future().wait();
        release.set_value();
        other.join();
        if (requester) requester->join();
        if (ahead) {
            ahead->Wait();
            EXPECT_TRUE(SamePixels(cache.KeyFree(kId), PlainKeyFree(plain)));
        }
        EXPECT_EQ(renders.load(), 1);
        EXPECT_EQ(cache.Renders(), 1);
        EXPECT_TRUE(SamePixels(second, plain));
        if (!firstIsPrefetch) {
            EXPECT_EQ(first.cacheKey(), second.cacheKey());
        }
        EXPECT_EQ(cache.Image(kId).cacheKey(), second.cacheKey());
    }
}

// A worker calls the caller's gate right before each bitmap it renders that
// draws text, never for one that draws none or that is kept already, and
// renders it only once the gate let it through.
TEST(SkinPrefetch, ABitmapThatDrawsTextWaitsForTheCallersGate) {
    struct Case {
        const char* name;
        std::vector<SkinPrefetch::Item> items;
        std::vector<std::uint32_t> kept;  // rendered before the prefetch starts
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"text first", {{474, false, true}, {470, false, false}}, {}, {"gate", "474", "470"}},
        {"text between", {{470, false, false}, {474, true, true}, {309, false, false}}, {}, {"470", "gate", "474", "309"}},
        {"no text", {{470, false, false}, {309, true, false}}, {}, {"470", "309"}},
        {"text kept already", {{474, false, true}, {309, false, false}}, {474}, {"474", "309"}},
        {"twice listed", {{474, false, true}, {474, true, true}}, {}, {"gate", "474"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<std::string> events;
        const auto note = [&](std::string what) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(what));
        };
        SkinImageCache cache([&](ImageId id) {
            note(std::to_string(id.value));
            return QImage(2, 2, QImage::Format_ARGB32);
        });
        for (std::uint32_t id : c.kept) (void)cache.Image(ImageId(id));
        SkinPrefetch ahead(cache, c.items, 1, [&] { note("gate"); });
        ahead.Wait();
        EXPECT_EQ(events, c.expected);
    }
}

TEST(SkinImageCache, MissingImagesAndChangedCopies) {
    SkinImageCache cache;
    EXPECT_TRUE(cache.Image(ImageId{1}).isNull());
    EXPECT_TRUE(cache.Image(ImageId{1}).isNull());
    EXPECT_TRUE(cache.KeyFree(ImageId{1}).isNull());
    EXPECT_EQ(cache.Renders(), 1);
    EXPECT_FALSE(cache.KeptSize(ImageId{1}).isValid());
    EXPECT_FALSE(cache.KeptSize(ImageId{413}).isValid());
    const QSize size = cache.Image(ImageId{413}).size();
    EXPECT_EQ(cache.KeptSize(ImageId{413}), size);

    // A copy changed by its holder is keyed by its own pixels, not by the
    // kept form of the bitmap it came from; the kept bitmap stays as it was.
    const QImage plain = PlainRender(413);
    QImage changed = LoadSkinImage(ImageId{413});
    int x = 0;
    while (changed.pixel(x, 9) == kMagentaKey) ++x;
    changed.setPixel(x, 9, kMagentaKey);
    EXPECT_EQ(qAlpha(KeyToAlpha(changed).pixel(x, 9)), 0);
    EXPECT_NE(qAlpha(KeyToAlpha(LoadSkinImage(ImageId{413})).pixel(x, 9)), 0);
    EXPECT_TRUE(SamePixels(LoadSkinImage(ImageId{413}), plain));
    EXPECT_TRUE(SamePixels(KeyToAlpha(LoadSkinImage(ImageId{413})), PlainKeyFree(plain)));
}

// Once what holds a bitmap has keyed it, the cache keeps the key-free form
// alone (one copy of the pixels) when the keyed form can be made back from
// it exactly; asked for again, the keyed form is made back once and kept.
// A rendering that cannot be made back (pixels without alpha that are not the
// key, another format) keeps both forms.
TEST(SkinImageCache, KeyingAKeptBitmapKeepsOneCopyOfItsPixels) {
    constexpr ImageId kId{413};
    struct Case {
        const char* name;
        std::function<QImage(ImageId)> render;
        bool oneCopy;
    };
    const Case cases[] = {
        {"skin bitmap", RenderSkinImage, true},
        {"pixel without alpha",
         [](ImageId id) {
             QImage image = RenderSkinImage(id);
             image.setPixel(0, 0, 0x00102030);
             return image;
         },
         false},
        {"RGB32", [](ImageId id) { return RenderSkinImage(id).convertToFormat(QImage::Format_RGB32); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkinImageCache cache(c.render);
        const QImage rendered = c.render(kId);
        QImage held = cache.Image(kId);
        const QImage keyFree = cache.KeyFreeOf(held);
        EXPECT_TRUE(SamePixels(keyFree, PlainKeyFree(rendered)));
        // The holder's image is its own copy now only when the cache let go.
        EXPECT_EQ(held.isDetached(), c.oneCopy);
        EXPECT_EQ(cache.KeptSize(kId), rendered.size());
        // Keyed again through the image it holds: the kept key-free form.
        EXPECT_EQ(cache.KeyFreeOf(held).cacheKey(), keyFree.cacheKey());
        EXPECT_TRUE(SamePixels(held, rendered));

        // Asked for again: the same pixels, made once and kept from then on,
        // without rendering again; keying it lets go of nothing more.
        QImage again = cache.Image(kId);
        EXPECT_TRUE(SamePixels(again, rendered));
        EXPECT_EQ(cache.Image(kId).cacheKey(), again.cacheKey());
        EXPECT_EQ(cache.KeyFreeOf(again).cacheKey(), keyFree.cacheKey());
        EXPECT_FALSE(again.isDetached());
        EXPECT_EQ(cache.KeyFree(kId).cacheKey(), keyFree.cacheKey());
        EXPECT_EQ(cache.Renders(), 1);
    }
}

// A part shares the image's pixels where it can and reads as copy() gives it
// everywhere; a change to it, or to the image, leaves the other as it was.
TEST(SkinImages, SharedPartsReadAsCopies) {
    const QImage keypad = LoadSkinImage(ImageId{474});
    const QImage plain = PlainRender(474);
    QImage indexed = plain.convertToFormat(QImage::Format_Indexed8);
    const QRect parts[] = {{0, 0, 65, 36}, {195, 504, 65, 36}, {130, 72, 65, 36},
                           {200, 520, 65, 36} /* past the edge */, {0, 0, 0, 0}};
    for (const QRect& part : parts) {
        SCOPED_TRACE(testing::Message() << part.x() << "," << part.y() << " " << part.width() << "x" << part.height());
        const QImage shared = SharedPart(keypad, part);
        EXPECT_TRUE(SamePixels(shared, plain.copy(part)));
        EXPECT_TRUE(SamePixels(KeyToAlpha(shared), PlainKeyFree(plain.copy(part))));
        EXPECT_EQ(SharedPart(indexed, part), indexed.copy(part));
    }
    QImage part = SharedPart(keypad, QRect(65, 36, 65, 36));
    part.fill(Qt::red);
    EXPECT_TRUE(SamePixels(LoadSkinImage(ImageId{474}), plain));
    QImage changed = plain;
    const QImage before = SharedPart(changed, QRect(0, 0, 65, 36));
    changed.fill(Qt::blue);
    EXPECT_TRUE(SamePixels(before, plain.copy(0, 0, 65, 36)));
}

// Every image list the program cuts from the skin, with its cell size.
struct ListCase {
    std::uint32_t id;
    int width, height;
};
constexpr ListCase kLists[] = {
    {137, 139, 60}, {138, 139, 60}, {139, 139, 60}, {480, 139, 60},  // page toolbar
    {413, 18, 18},  {492, 18, 18},  {339, 18, 18},  {481, 18, 18},   // folders, history, rows, badges
    {552, 16, 16},  {314, 16, 16},  {464, 32, 32},  {435, 17, 18},   // connections, call list, animation
    {344, 25, 24},  {345, 25, 24},  {346, 25, 24},                   // reader bar
    {415, 26, 26},  {416, 26, 26},  {417, 26, 26},  {418, 26, 26},   // message dialog bar
    {315, 25, 24},  {316, 25, 24},  {317, 25, 24},  {318, 25, 24},   // message page bar
    {493, 25, 24},  {494, 25, 24},  {495, 25, 24},  {496, 25, 24},   // call history bar
    {444, 25, 24},  {445, 25, 24},  {446, 25, 24},  {447, 25, 24},   // phonebook bar
};

TEST(SkinImages, ImageListsHoldThePlainCells) {
    for (const ListCase& c : kLists) {
        const QList<QImage> want = PlainCells(PlainRender(c.id), c.width, c.height);
        ASSERT_FALSE(want.isEmpty()) << c.id;
        ImageList list;
        ASSERT_TRUE(CreateImageListFromBitmap(list, ImageId(c.id), c.width, c.height)) << c.id;
        ASSERT_EQ(list.Count(), want.size()) << c.id;
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_TRUE(SamePixels(list.Image(i), want[i])) << "image " << c.id << " cell " << i;
        // A second list of the same strip holds the same cells.
        ImageList again;
        ASSERT_TRUE(CreateImageListFromBitmap(again, ImageId(c.id), c.width, c.height)) << c.id;
        for (int i = 0; i < again.Count(); ++i)
            EXPECT_TRUE(SamePixels(again.Image(i), want[i])) << "image " << c.id << " cell " << i;
    }
    // A cell changed by its holder leaves the list, its neighbours and the
    // kept bitmap as they were.
    ImageList list;
    ASSERT_TRUE(CreateImageListFromBitmap(list, ImageId{413}, 18, 18));
    QImage cell = list.Image(0);
    cell.fill(Qt::red);
    const QList<QImage> cells = PlainCells(PlainRender(413), 18, 18);
    EXPECT_TRUE(SamePixels(list.Image(0), cells[0]));
    EXPECT_TRUE(SamePixels(list.Image(1), cells[1]));
    EXPECT_TRUE(SamePixels(LoadSkinImage(ImageId{413}), PlainRender(413)));
    // A strip of the program's own with a white key is cut as before.
    const QImage strip = PlainRender(413);
    ImageList white;
    ASSERT_TRUE(white.Create(18, 18));
    ASSERT_EQ(white.AddStrip(strip, 0xFFFFFFFF), 0);
    QList<QImage> whiteCells;
    for (int x = 0; x + 18 <= strip.width(); x += 18) whiteCells << PlainKeyFree(strip.copy(x, 0, 18, 18), 0xFFFFFFFF);
    ASSERT_EQ(white.Count(), whiteCells.size());
    for (int i = 0; i < white.Count(); ++i) EXPECT_TRUE(SamePixels(white.Image(i), whiteCells[i])) << i;
}

// The size read from the root element alone is the renderer's wherever it
// gives one; anything it cannot tell so is left to the renderer.
TEST(SkinImages, DeclaredSizeIsTheRenderersOrNone) {
    const struct {
        const char* svg;
        QSize size;
    } cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="18"/>)", QSize(16, 18)},
        {R"(<?xml version="1.0"?><!-- faces --><svg width=" 40px " height="30px" viewBox="0 0 4 3"></svg>)",
         QSize(40, 30)},
        {R"(<svg width="10.5" height="8"/>)", QSize()},
        {R"(<svg width="10mm" height="8mm"/>)", QSize()},
        {R"(<svg width="100%" height="100%" viewBox="0 0 20 10"/>)", QSize()},
        {R"(<svg viewBox="0 0 20 10"/>)", QSize()},
        {R"(<svg width="0" height="8"/>)", QSize()},
        {R"(<svg width="-4" height="8"/>)", QSize()},
        {R"(<svg height="8"/>)", QSize()},
        {R"(<html width="16" height="16"/>)", QSize()},
        {"not xml at all", QSize()},
        {"", QSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.svg);
        QByteArray bytes(c.svg);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const QSize declared = DeclaredSvgSize(buffer);
        EXPECT_EQ(declared, c.size);
        if (declared.isValid()) {
            EXPECT_EQ(QSvgRenderer(bytes).defaultSize(), declared);
        }
    }
    // The shipped skin declares whole pixels: every size is read so, and is
    // the size its rendering has.
    for (std::uint32_t id : AllSkinImageIds()) {
        QFile file(QStringLiteral(":/twl/skin/%1.svg").arg(id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << id;
        EXPECT_EQ(DeclaredSvgSize(file), PlainRender(id).size()) << id;
    }
}

}  // namespace
}  // namespace twl

namespace twl {
namespace {

long FaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A buffer mapped ahead is written whole without a page fault for each of its
// pages; an image's pixels stay as they are, and a null image is passed by.
TEST(SkinPixels, MappedAheadANewBufferIsWrittenWithoutAFaultAPage) {
    QImage drawn(70, 50, QImage::Format_ARGB32);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) drawn.setPixel(x, y, qRgba(x, y, x ^ y, 200));
    const QImage before = drawn.copy();
    MapPixelsAhead(drawn);
    EXPECT_TRUE(drawn == before);
    QImage none;
    MapPixelsAhead(none);
    EXPECT_TRUE(none.isNull());

    constexpr int kSide = 1024;  // 4 MiB: a mapping of its own
    constexpr long kPages = kSide * kSide * 4 / 4096;
    QImage fresh(kSide, kSide, QImage::Format_ARGB32);
    ASSERT_FALSE(fresh.isNull());
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool mapsAhead = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    munmap(probe, 4096);
    if (!mapsAhead) GTEST_SKIP() << "the system maps no pages ahead";
    MapPixelsAhead(fresh);
    const long faultsBefore = FaultsOfThisThread();
    fresh.fill(qRgb(10, 200, 30));
    const long faults = FaultsOfThisThread() - faultsBefore;
    EXPECT_LT(faults, kPages / 10) << "of " << kPages << " pages";
    EXPECT_EQ(fresh.pixel(kSide - 1, kSide - 1), qRgb(10, 200, 30));
}

}  // namespace
}  // namespace twl
