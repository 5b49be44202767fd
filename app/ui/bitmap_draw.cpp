#include "app/ui/bitmap_draw.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QtMath>

#include <cmath>

#include <algorithm>
#include <vector>

namespace twl {

namespace {

// The buffers of finished MemDCs on this thread, for the next ones: a page's
// buffer is otherwise allocated, mapped and faulted in again on every paint.
// A few are kept, since paints nest (a control painted inside another's).
constexpr size_t kSpareBuffers = 2;
thread_local std::vector<QImage> t_spareBuffers;

QImage TakeBuffer(const QSize& size) {
    auto& spare = t_spareBuffers;
    auto best = spare.end();
    for (auto it = spare.begin(); it != spare.end(); ++it) {
        if (it->width() >= size.width() && it->height() >= size.height() &&
            (best == spare.end() || qint64(it->width()) * it->height() < qint64(best->width()) * best->height())) {
            best = it;
        }
    }
    if (best == spare.end()) {
        QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
        MapPixelsAhead(buffer);  // cleared whole before each paint
        return buffer;
    }
    QImage buffer = std::move(*best);
    spare.erase(best);
    return buffer;
}

void GiveBackBuffer(QImage buffer) {
    auto& spare = t_spareBuffers;
    if (spare.size() < kSpareBuffers) {
        spare.push_back(std::move(buffer));
        return;
    }
    // Keep the larger ones: they serve every size below them.
    auto smallest = std::min_element(spare.begin(), spare.end(), [](const QImage& a, const QImage& b) {
        return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
    });
    if (qint64(smallest->width()) * smallest->height() < qint64(buffer.width()) * buffer.height()) {
        *smallest = std::move(buffer);
    }
}

// Qt's raster engine splits a draw of about a hundred rows or more into parts
// for its global thread pool and waits for them. The first such draw starts
// the pool's threads, and on a busy machine the window thread then waits
// until each is scheduled, for a skin bitmap that one thread copies in less
// time. Drawn in bands of fewer rows, an unscaled draw stays on the calling
// thread and leaves the same pixels.
constexpr int kBandRows = 64;

// Whether the image lands on whole pixels of the target (PaintsWholePixels)
// at one pixel per unit of its own.
bool DrawsUnscaled(QPainter& p, const QImage& image) {
    return image.devicePixelRatio() == 1.0 && PaintsWholePixels(p);
}

// The rows of the band that starts with `left` rows still to draw. A last
// band of one row joins the band before it: Qt draws a one-pixel source as a
// fill, which rounds differently from the blit of one draw.
int BandRows(int left) { return left == kBandRows + 1 ? left : std::min(kBandRows, left); }

}  // namespace

bool PaintsWholePixels(QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    const QPaintDevice* device = p.device();
    // With the widget's offset in what it is drawn on, or the transform of
    // a painter it is rendered through.
    const QTransform toDevice = p.deviceTransform();
    return engine && engine->type() == QPaintEngine::Raster && device && device->devicePixelRatio() == 1.0 &&
           toDevice.type() <= QTransform::TxTranslate && toDevice.dx() == std::floor(toDevice.dx()) &&
           toDevice.dy() == std::floor(toDevice.dy());
}

void DrawImagePart(QPainter& p, const QPoint& at, const QImage& image, const QRect& source) {
    // A null image and a source without width or height (drawn to the
    // image's edge) are left to QPainter as they are.
    if (image.isNull() || source.isEmpty() || source.height() <= kBandRows ||
        !image.rect().contains(source.topLeft()) || !DrawsUnscaled(p, image)) {
        p.drawImage(at, image, source);
        return;
    }
    // What lies outside the image draws nothing, as in one draw.
    const QRect part = source.intersected(image.rect());
    for (int y = 0, rows = 0; y < part.height(); y += rows) {
        rows = BandRows(part.height() - y);
        p.drawImage(at + QPoint(0, y), image, QRect(part.x(), part.y() + y, part.width(), rows));
    }
}

MemDC::MemDC(QPainter& target, const QRect& rect, bool copyBack)
    : target_(target), copyBack_(copyBack) {
    QPaintDevice* device = target.device();
    const bool printer = target.paintEngine() && target.paintEngine()->type() == QPaintEngine::Pdf;
    const bool printerDevice = device && device->devType() == QInternal::Printer;
    rect_ = rect.isValid() ? rect : target.clipBoundingRect().toAlignedRect();
    if (!rect_.isValid() && device) rect_ = QRect(0, 0, device->width(), device->height());
    if (printer || printerDevice || rect_.isEmpty()) return;
    buffered_ = true;
    // The buffer has the target's pixels, not one per unit: on a screen that
    // draws 1.25 or 2 pixels per unit a buffer of units would be stretched
    // on the copy-back, blurring every line and text drawn into it.
    const qreal ratio = device != nullptr ? device->devicePixelRatio() : 1.0;
    const QSize pixels(qCeil(rect_.width() * ratio), qCeil(rect_.height() * ratio));
    // A raster target copies the pixels when drawn on, so a kept buffer can
    // serve; any other may hold on to the image.
    pooled_ = target.paintEngine() && target.paintEngine()->type() == QPaintEngine::Raster;
    if (pooled_) {
        pool_ = TakeBuffer(pixels);
        // The buffer's top-left part, on the buffer's own pixels.
        buffer_ = QImage(pool_.bits(), pixels.width(), pixels.height(), pool_.bytesPerLine(),
                         QImage::Format_ARGB32_Premultiplied);
    } else {
        buffer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    buffer_.setDevicePixelRatio(ratio);
    buffer_.fill(Qt::transparent);
    bufferPainter_ = std::make_unique<QPainter>(&buffer_);
    bufferPainter_->translate(-rect_.topLeft());
    bufferPainter_->setFont(target.font());
    bufferPainter_->setPen(target.pen());
}

MemDC::~MemDC() {
    if (!buffered_) return;
    bufferPainter_.reset();
    if (copyBack_) DrawImagePart(target_, rect_.topLeft(), buffer_, buffer_.rect());
    if (pooled_) {
        buffer_ = QImage();
        GiveBackBuffer(std::move(pool_));
    }
}

QImage LoadBitmapObject(ImageId id) { return LoadSkinImage(id); }

QPixmap ToPixmap(const QImage& bitmap) {
    return bitmap.isNull() ? QPixmap() : QPixmap::fromImage(KeyToAlpha(bitmap));
}

void DrawBitmapInRect(QPainter& p, const QImage& bitmap, const QRect& rect) {
    if (bitmap.isNull() || rect.isEmpty()) return;
    DrawImagePart(p, rect.topLeft(), bitmap, QRect(QPoint(0, 0), rect.size()));
}

void DrawBitmapInRect(QPainter& p, const QImage& bitmap, int x, int y, int w, int h) {
    DrawBitmapInRect(p, bitmap, QRect(x, y, w, h));
}

void StretchBitmapInRect(QPainter& p, const QImage& bitmap, int x, int y, int w, int h) {
    if (bitmap.isNull() || w <= 0 || h <= 0) return;
    const QRect target(x, y, w, h);
    // Nothing to stretch when the bitmap's pixels are its units and fill the
    // rectangle; at another pixel ratio its units differ from its pixels.
    if (bitmap.size() == target.size() && bitmap.devicePixelRatio() == 1.0) {
        DrawImagePart(p, target.topLeft(), bitmap, bitmap.rect());
        return;
    }
    if (h <= kBandRows || !DrawsUnscaled(p, bitmap)) {
        p.drawImage(target, bitmap);
        return;
    }
    // The whole stretch each time, clipped to one band of rows: every pixel
    // comes from the same place of the bitmap as in one draw.
    for (int top = y; top < y + h; top += kBandRows) {
        p.save();
        p.setClipRect(QRect(x, top, w, std::min(kBandRows, y + h - top)), Qt::IntersectClip);
        p.drawImage(target, bitmap);
        p.restore();
    }
}

void TileBitmap(QPainter& p, const QImage& bitmap, const QRect& rect) {
    if (bitmap.isNull() || rect.isEmpty()) return;
    for (int y = rect.top(); y <= rect.bottom(); y += bitmap.height()) {
        const int h = std::min(bitmap.height(), rect.bottom() + 1 - y);
        for (int x = rect.left(); x <= rect.right(); x += bitmap.width()) {
            const int w = std::min(bitmap.width(), rect.right() + 1 - x);
            DrawImagePart(p, QPoint(x, y), bitmap, QRect(0, 0, w, h));
        }
    }
}

void DrawTransparentBitmapInRect(QPainter& p, const QImage& bitmap, const QRect& rect,
                                 QRgb transparent) {
    if (bitmap.isNull()) return;
    QRect target = rect;
    if (target.width() <= 0 || target.height() <= 0) target.setSize(bitmap.size());
    const QImage keyed = KeyToAlpha(bitmap, transparent);
    DrawImagePart(p, target.topLeft(), keyed, QRect(QPoint(0, 0), target.size()));
}

bool ImageList::Create(int width, int height) {
    if (created_ || width < 1 || height < 1) return false;
    created_ = true;
    size_ = QSize(width, height);
    images_.clear();
    return true;
}

void ImageList::Destroy() {
    created_ = false;
    size_ = QSize();
    images_.clear();
    icons_.clear();
}

QImage SharedPart(const QImage& image, const QRect& part) {
    if (image.isNull() || image.depth() != 32 || part.isEmpty() || !image.rect().contains(part))
        return image.copy(part);
    auto* holder = new QImage(image);
    return QImage(holder->constScanLine(part.top()) + static_cast<qsizetype>(part.left()) * 4, part.width(),
                  part.height(), holder->bytesPerLine(), holder->format(),
                  [](void* held) { delete static_cast<QImage*>(held); }, holder);
}

int ImageList::AddStrip(const QImage& strip, QRgb mask) {
    if (!created_) return -1;
    // The key goes from the whole strip at once (a kept skin bitmap's key-free
    // form is made once and shared); the cells share its pixels.
    const QImage keyFree = KeyToAlpha(strip, mask);
    const int h = std::min(size_.height(), keyFree.height());
    const int first = Count();
    for (int x = 0; x + size_.width() <= keyFree.width(); x += size_.width())
        images_ << SharedPart(keyFree, QRect(x, 0, size_.width(), h));
    return Count() > first ? first : -1;
}

QImage ImageList::Image(int index) const {
    if (index < 0 || index >= Count()) return {};
    return images_[index];
}

QIcon ImageList::Icon(int index) const {
    if (index < 0 || index >= Count()) return {};
    if (icons_.size() != images_.size()) icons_.resize(images_.size());
    QIcon& icon = icons_[index];
    if (icon.isNull()) icon = QIcon(QPixmap::fromImage(images_[index]));
    return icon;
}

void ImageList::Draw(QPainter& p, int index, const QPoint& topLeft) const {
    if (index < 0 || index >= Count()) return;
    p.drawImage(topLeft, images_[index]);
}

bool CreateImageListFromBitmap(ImageList& list, ImageId id, int width, int height, QRgb mask) {
    if (list.IsCreated()) return false;
    const QImage strip = LoadBitmapObject(id);
    if (strip.isNull()) return false;
    if (!list.Create(width, height)) return false;
    list.AddStrip(strip, mask);
    return true;
}

bool CreateSmallIconList(ImageList& list) {
    return CreateImageListFromBitmap(list, kSmallIconsBitmap, 18, 18);
}

bool CreateCallIconList(ImageList& list) {
    return CreateImageListFromBitmap(list, kCallIconsBitmap, 18, 18);
}

}  // namespace twl
