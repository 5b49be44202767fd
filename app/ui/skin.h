#pragma once
// The skin: every bitmap of the program, looked up by id.
//
// Each bitmap is an SVG file resources/skin/<id>.svg (built into the program)
// whose width and height attributes give the bitmap's size in pixels; a strip
// holds its cells side by side. The SVG is rendered once with QtSvg and kept.
// Wherever the drawing leaves a pixel empty the bitmap holds the transparent
// key, magenta (255, 0, 255), as the skinned controls expect; drawing with the
// key (DrawTransparentBitmap, image lists) leaves those pixels out.
//
// Bitmaps are kept for the whole run, each rendered once by the first thread
// that asks for it; another thread asking meanwhile waits for that rendering.
// The start-up renders the bitmaps its first window needs ahead, on a few
// worker threads (SkinPrefetch), while the main thread does other work.

#include "app/ui/ids.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class QIODevice;

namespace twl {

inline constexpr QRgb kMagentaKey = 0xFFFF00FF;

// The rendered bitmap (ARGB32, key colour where nothing is drawn); a null
// image when the skin has no such id.
QImage LoadSkinImage(ImageId id);

// Renders the bitmap of an id from its SVG, keeping nothing; a null image
// when the skin has no such id. Any thread.
QImage RenderSkinImage(ImageId id);

// Maps the pixel memory of an image about to be written whole in one step,
// leaving its pixels as they are: the pages of a new buffer are otherwise
// mapped one fault at a time as the first write reaches each. Memory already
// mapped, or a system that cannot, takes nothing more. An image that shares
// its pixels is left alone; none is copied, and cacheKey() stays the same.
void MapPixelsAhead(QImage& image);

// The kept bitmaps of one skin. The program has one (TheSkinCache, behind
// LoadSkinImage); tests make their own with a render function of their own.
class SkinImageCache {
public:
    using RenderFn = std::function<QImage(ImageId)>;
    explicit SkinImageCache(RenderFn render = RenderSkinImage) : render_(std::move(render)) {}
    SkinImageCache(const SkinImageCache&) = delete;
    SkinImageCache& operator=(const SkinImageCache&) = delete;

    // The bitmap, rendered on the first request; a request for one another
    // thread is rendering waits for it. Null when the skin has no such id.
    QImage Image(ImageId id);
    // The bitmap with the magenta key fully transparent (KeyToAlpha), made
    // once and kept.
    QImage KeyFree(ImageId id);
    // KeyFree of the bitmap when the image is one this cache gave out, not
    // changed since; a null image otherwise. The first time, the cache lets
    // go of its keyed form: what holds the keyed image keys it through here
    // and draws the key-free one, and one copy of the pixels is kept; should
    // the keyed form be asked for again, it is made from the key-free one
    // and kept from then on.
    QImage KeyFreeOf(const QImage& image);
    // The size of a kept bitmap; invalid when it is not kept (yet).
    QSize KeptSize(ImageId id) const;
    // True when the id is kept or being rendered.
    bool Started(ImageId id) const;
    // How many renderings ran (each id once).
    int Renders() const;
    // Called, off the lock, each time a request starts waiting for an image
    // another thread is rendering (tests).
    void OnWait(std::function<void(ImageId)> hook);
    // Called, off the lock, on the rendering thread each time a rendering
    // starts (tests).
    void OnRender(std::function<void(ImageId)> hook);
    // Tests only: forgets every kept bitmap and the count of renderings, as
    // in a fresh process. No other thread may use the cache meanwhile.
    void ResetForTests();

private:
    friend class SkinPrefetch;
    struct Forms {
        QImage image;
        QImage keyFree;  // null until asked for
    };
    struct Entry {
        bool ready = false;
        // The keyed form can be made back from the key-free one pixel for
        // pixel (ARGB32, every pixel without alpha was the key).
        bool keyedFromKeyFree = false;
        // The keyed form was let go once; made again, it is kept for good.
        bool keyedLetGo = false;
        Forms forms;  // forms.image null once let go, until asked for again
    };
    // The kept forms of a ready entry, the keyed one made again when let go.
    Forms KeptForms(std::uint32_t id, std::unique_lock<std::mutex>& lock);
    // The kept forms, rendering the bitmap first when no thread has begun it
    // (with its key-free form when keyFree); keyFree also makes that form
    // of a bitmap kept without it.
    Forms Load(ImageId id, bool keyFree);
    RenderFn render_;
    mutable std::mutex mutex_;
    std::condition_variable rendered_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    std::unordered_map<qint64, std::uint32_t> byCacheKey_;
    int renders_ = 0;
    std::function<void(ImageId)> onWait_;
    std::function<void(ImageId)> onRender_;
};

SkinImageCache& TheSkinCache();

// Renders a list of bitmaps ahead on worker threads, in the list's order
// (ids already kept or being rendered are passed by), with the key-free form
// of those that ask for it (image lists, pixmaps). A worker calls beforeText,
// when given, before it renders a bitmap that draws text (the caller's way
// to have the fonts ready first). Destruction drops what has not started and
// waits for what has.
class SkinPrefetch {
public:
    struct Item {
        std::uint32_t id = 0;
        bool keyFree = false;
        bool drawsText = false;
    };
    SkinPrefetch(SkinImageCache& cache, const std::vector<Item>& items, int threads,
                 std::function<void()> beforeText = {});
    ~SkinPrefetch();
    SkinPrefetch(const SkinPrefetch&) = delete;
    SkinPrefetch& operator=(const SkinPrefetch&) = delete;
    // Waits until the workers have taken every id and finished (tests).
    void Wait();

private:
    void Work();
    SkinImageCache& cache_;
    const std::function<void()> beforeText_;
    std::mutex mutex_;
    std::deque<Item> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

bool HasSkinImage(ImageId id);

// The bitmap's size from its SVG, without rendering it; invalid when missing.
QSize SkinImageSize(ImageId id);
// The size an SVG document declares on its root element, when its width and
// height are both whole pixel numbers ("16", "16px"): read from the first
// element alone. Invalid otherwise (other units, a view box alone, not an
// SVG), for a full parse to work out.
QSize DeclaredSvgSize(QIODevice& device);

// Every id of the built-in skin (tests).
QList<std::uint32_t> AllSkinImageIds();

// A copy in which every pixel of the key colour is fully transparent.
QImage KeyToAlpha(const QImage& image, QRgb key = kMagentaKey);

// Cuts a strip into cells of the given size, left to right (a partial last
// cell is dropped). Empty for a null image or a cell size below 1.
QList<QImage> CutStrip(const QImage& strip, int cellWidth, int cellHeight);

// The frames of an animation: a strip of equal square-or-given-width cells.
QList<QImage> LoadAnimationFrames(ImageId id, int frameWidth);

}  // namespace twl
