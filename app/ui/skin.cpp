#include "app/ui/skin.h"

#include "platform/allocator.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>

namespace twl {

namespace {

QString SkinPath(ImageId id) { return QStringLiteral(":/twl/skin/%1.svg").arg(id.value); }

bool IsMagenta(QRgb key) { return (key | 0xFF000000u) == kMagentaKey; }

// keyedBack, when given, is set to whether KeyedCopy of the result gives the
// image back pixel for pixel: an ARGB32 image none of whose pixels lacks alpha.
QImage KeyFreeCopy(const QImage& image, QRgb key, bool* keyedBack = nullptr) {
    const QImage in = image.convertToFormat(QImage::Format_ARGB32);
    // Written in one pass beside the source: no copy first, no detach.
    QImage out(in.size(), QImage::Format_ARGB32);
    if (keyedBack) *keyedBack = false;
    if (out.isNull()) return out;
    MapPixelsAhead(out);
    out.setDevicePixelRatio(in.devicePixelRatio());
    out.setDotsPerMeterX(in.dotsPerMeterX());
    out.setDotsPerMeterY(in.dotsPerMeterY());
    const QRgb opaqueKey = key | 0xFF000000u;
    QRgb alphas = 0xFF000000u;
    for (int y = 0; y < in.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < in.width(); ++x) {
            to[x] = from[x] == opaqueKey ? 0 : from[x];
            // Stays all ones only while every pixel has some alpha.
            if (qAlpha(from[x]) == 0) alphas = 0;
        }
    }
    if (keyedBack) *keyedBack = image.format() == QImage::Format_ARGB32 && alphas != 0 && IsMagenta(key);
    return out;
}

// The keyed form back from a key-free one KeyFreeCopy made: every pixel
// without alpha becomes the key.
QImage KeyedCopy(const QImage& keyFree) {
    QImage out(keyFree.size(), QImage::Format_ARGB32);
    if (out.isNull()) return out;
    MapPixelsAhead(out);
    out.setDevicePixelRatio(keyFree.devicePixelRatio());
    out.setDotsPerMeterX(keyFree.dotsPerMeterX());
    out.setDotsPerMeterY(keyFree.dotsPerMeterY());
    for (int y = 0; y < keyFree.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(keyFree.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < keyFree.width(); ++x) to[x] = qAlpha(from[x]) == 0 ? kMagentaKey : from[x];
    }
    return out;
}

}  // namespace

void MapPixelsAhead(QImage& image) {
    // Pixels another image shares are mapped already. The pixels are read
    // through constBits(): bits() would copy shared or read-only pixels and
    // change the image's cacheKey(), and the advice writes nothing. Only whole
    // pages inside the pixels are touched: a page they share stays as it is.
    if (image.isNull() || !image.isDetached()) return;
    PopulatePages(image.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
}

QImage RenderSkinImage(ImageId id) {
    QSvgRenderer renderer(SkinPath(id));
    if (!renderer.isValid()) return {};
    const QSize size = renderer.defaultSize();
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    MapPixelsAhead(image);
    image.fill(Qt::transparent);
    {
        // Painted through a second image on the same pixels: the paint engine
        // a painter leaves with its image goes with that one, here. Kept with
        // the bitmap, it would be freed by the thread that drops the bitmap
        // (the window thread) into the heap of the thread that rendered it,
        // waiting for that heap's lock among the start-up's other threads.
        QImage canvas(image.bits(), size.width(), size.height(), image.bytesPerLine(), image.format());
        QPainter painter(&canvas);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    image.convertTo(QImage::Format_ARGB32);
    // Untouched pixels become the key colour, as in a bitmap with a key.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) line[x] = kMagentaKey;
        }
    }
    return image;
}

QImage SkinImageCache::Image(ImageId id) { return Load(id, false).image; }

QImage SkinImageCache::KeyFree(ImageId id) { return Load(id, true).keyFree; }

SkinImageCache::Forms SkinImageCache::KeptForms(std::uint32_t id, std::unique_lock<std::mutex>& lock) {
    Entry& entry = entries_.at(id);
    if (!entry.forms.image.isNull() || entry.forms.keyFree.isNull()) return entry.forms;
    // Let go earlier and asked for again: made back once, kept from now on.
    const QImage keyFree = entry.forms.keyFree;
    lock.unlock();
    const QImage made = KeyedCopy(keyFree);
    lock.lock();
    if (entry.forms.image.isNull()) {
        entry.forms.image = made;
        byCacheKey_[made.cacheKey()] = id;
    }
    return entry.forms;
}

SkinImageCache::Forms SkinImageCache::Load(ImageId id, bool keyFree) {
    std::unique_lock lock(mutex_);
    auto [it, added] = entries_.try_emplace(id.value);
    if (added) {
        // This thread renders it (and its key-free form when asked for);
        // others asking meanwhile wait for both.
        const auto hook = onRender_;
        lock.unlock();
        if (hook) hook(id);
        Forms made{render_(id), {}};
        bool keyedBack = false;
        if (keyFree && !made.image.isNull()) made.keyFree = KeyFreeCopy(made.image, kMagentaKey, &keyedBack);
        lock.lock();
        Entry& entry = entries_.at(id.value);
        entry.forms = made;
        entry.keyedFromKeyFree = keyedBack;
        entry.ready = true;
        ++renders_;
        if (!made.image.isNull()) byCacheKey_[made.image.cacheKey()] = id.value;
        lock.unlock();
        rendered_.notify_all();
        return made;
    }
    if (!it->second.ready) {
        if (onWait_) {
            const auto hook = onWait_;
            lock.unlock();
            hook(id);
            lock.lock();
        }
        // Entries are never removed, so the look-up stays good.
        rendered_.wait(lock, [&] { return entries_.at(id.value).ready; });
    }
    Forms kept = keyFree ? entries_.at(id.value).forms : KeptForms(id.value, lock);
    if (!keyFree || !kept.keyFree.isNull() || kept.image.isNull()) return kept;
    // Made off the lock; should two threads make it at once, the first kept wins.
    lock.unlock();
    bool keyedBack = false;
    const QImage made = KeyFreeCopy(kept.image, kMagentaKey, &keyedBack);
    lock.lock();
    Entry& entry = entries_.at(id.value);
    if (entry.forms.keyFree.isNull()) {
        entry.forms.keyFree = made;
        entry.keyedFromKeyFree = keyedBack;
    }
    kept.keyFree = entry.forms.keyFree;
    return kept;
}

QImage SkinImageCache::KeyFreeOf(const QImage& image) {
    if (image.isNull()) return {};
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = byCacheKey_.find(image.cacheKey());
        if (found == byCacheKey_.end()) return {};
        id = found->second;
    }
    const QImage keyFree = KeyFree(ImageId(id));
    std::lock_guard lock(mutex_);
    Entry& entry = entries_.at(id);
    if (entry.keyedFromKeyFree && !entry.keyedLetGo && entry.forms.keyFree.cacheKey() == keyFree.cacheKey()) {
        entry.keyedLetGo = true;
        entry.forms.image = QImage();
    }
    return keyFree;
}

QSize SkinImageCache::KeptSize(ImageId id) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id.value);
    if (it == entries_.end() || !it->second.ready) return {};
    const Forms& forms = it->second.forms;
    return forms.image.isNull() ? (forms.keyFree.isNull() ? QSize() : forms.keyFree.size()) : forms.image.size();
}

bool SkinImageCache::Started(ImageId id) const {
    std::lock_guard lock(mutex_);
    return entries_.count(id.value) != 0;
}

int SkinImageCache::Renders() const {
    std::lock_guard lock(mutex_);
    return renders_;
}

void SkinImageCache::OnRender(std::function<void(ImageId)> hook) {
    std::lock_guard lock(mutex_);
    onRender_ = std::move(hook);
}

void SkinImageCache::ResetForTests() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    byCacheKey_.clear();
    renders_ = 0;
}

void SkinImageCache::OnWait(std::function<void(ImageId)> hook) {
    std::lock_guard lock(mutex_);
    onWait_ = std::move(hook);
}

SkinImageCache& TheSkinCache() {
    // Kept for the whole run; never destroyed, so no thread can find it gone.
    static auto* cache = new SkinImageCache;
    return *cache;
}

SkinPrefetch::SkinPrefetch(SkinImageCache& cache, const std::vector<Item>& items, int threads,
                           std::function<void()> beforeText)
    : cache_(cache), beforeText_(std::move(beforeText)), queue_(items.begin(), items.end()) {
    const int count = std::clamp(threads, 1, std::max(1, static_cast<int>(items.size())));
    threads_.reserve(count);
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

SkinPrefetch::~SkinPrefetch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    Wait();
}

void SkinPrefetch::Wait() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void SkinPrefetch::Work() {
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (stop_ || queue_.empty()) return;
            item = queue_.front();
            queue_.pop_front();
        }
        // One another thread has begun is its own; asking would only wait.
        const ImageId id(item.id);
        if (cache_.Started(id)) continue;
        if (item.drawsText && beforeText_) beforeText_();
        cache_.Load(id, item.keyFree);
    }
}

QImage LoadSkinImage(ImageId id) { return TheSkinCache().Image(id); }

bool HasSkinImage(ImageId id) { return QFile::exists(SkinPath(id)); }

QSize DeclaredSvgSize(QIODevice& device) {
    QXmlStreamReader xml(&device);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() != QLatin1String("svg")) return {};
        const QXmlStreamAttributes attributes = xml.attributes();
        const auto pixels = [&](QLatin1String name) {
            QStringView value = attributes.value(name).trimmed();
            if (value.endsWith(QLatin1String("px"))) value.chop(2);
            bool ok = false;
            const int n = value.toInt(&ok);
            return ok && n > 0 ? n : -1;
        };
        const int width = pixels(QLatin1String("width"));
        const int height = pixels(QLatin1String("height"));
        return width > 0 && height > 0 ? QSize(width, height) : QSize();
    }
    return {};
}

QSize SkinImageSize(ImageId id) {
    const QSize kept = TheSkinCache().KeptSize(id);
    if (kept.isValid()) return kept;
    QFile file(SkinPath(id));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The shipped skin declares whole pixels; anything else takes a full parse.
    const QSize declared = DeclaredSvgSize(file);
    if (declared.isValid()) return declared;
    QSvgRenderer renderer(SkinPath(id));
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

QList<std::uint32_t> AllSkinImageIds() {
    QList<std::uint32_t> ids;
    const QStringList names = QDir(QStringLiteral(":/twl/skin")).entryList({QStringLiteral("*.svg")});
    for (const QString& name : names) {
        bool ok = false;
        const uint id = name.chopped(4).toUInt(&ok);
        if (ok) ids << id;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QImage KeyToAlpha(const QImage& image, QRgb key) {
    if (image.isNull()) return image;
    if (IsMagenta(key)) {
        // A kept skin bitmap: its key-free form is made once.
        QImage kept = TheSkinCache().KeyFreeOf(image);
        if (!kept.isNull()) return kept;
    }
    return KeyFreeCopy(image, key);
}

QList<QImage> CutStrip(const QImage& strip, int cellWidth, int cellHeight) {
    QList<QImage> cells;
    if (strip.isNull() || cellWidth < 1 || cellHeight < 1) return cells;
    const int h = std::min(cellHeight, strip.height());
    for (int x = 0; x + cellWidth <= strip.width(); x += cellWidth) {
        cells << strip.copy(x, 0, cellWidth, h);
    }
    return cells;
}

QList<QImage> LoadAnimationFrames(ImageId id, int frameWidth) {
    const QImage strip = LoadSkinImage(id);
    return CutStrip(strip, frameWidth, strip.height());
}

}  // namespace twl
