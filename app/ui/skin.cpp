#include "app/ui/skin.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <mutex>

namespace twl {

namespace {

QString SkinPath(ImageId id) { return QStringLiteral(":/twl/skin/%1.svg").arg(id.value); }

// Rendered bitmaps are kept for the whole run; the animated picture thread
// may load frames too, so the cache is locked.
std::mutex g_cacheMutex;
QHash<std::uint32_t, QImage> g_cache;

QImage Render(ImageId id) {
    QSvgRenderer renderer(SkinPath(id));
    if (!renderer.isValid()) return {};
    const QSize size = renderer.defaultSize();
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Untouched pixels become the key colour, as in a bitmap with a key.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) line[x] = kMagentaKey;
        }
    }
    return image;
}

}  // namespace

QImage LoadSkinImage(ImageId id) {
    {
        std::lock_guard lock(g_cacheMutex);
        const auto it = g_cache.constFind(id.value);
        if (it != g_cache.cend()) return *it;
    }
    QImage image = Render(id);
    if (image.isNull()) return image;
    std::lock_guard lock(g_cacheMutex);
    g_cache.insert(id.value, image);
    return image;
}

bool HasSkinImage(ImageId id) { return QFile::exists(SkinPath(id)); }

QSize SkinImageSize(ImageId id) {
    if (!HasSkinImage(id)) return {};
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
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb opaqueKey = key | 0xFF000000u;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (line[x] == opaqueKey) line[x] = 0;
        }
    }
    return out;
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
