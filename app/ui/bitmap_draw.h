#pragma once
// Bitmap drawing and double buffering for the skinned controls: a buffer
// painter that copies back once, copy/stretch/tile/keyed drawing of skin
// bitmaps, and image lists cut from bitmap strips.

#include "app/ui/ids.h"
#include "app/ui/skin.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QRect>

#include <memory>

namespace twl {

// Paints into an off-screen buffer over a rectangle of the target and copies
// the buffer to the target once, when it goes away (with copyBack set). When
// the target is a printer, painting goes straight to the target. Drawing
// through painter() uses the target's coordinates.
class MemDC {
public:
    MemDC(QPainter& target, const QRect& rect = QRect(), bool copyBack = true);
    ~MemDC();
    MemDC(const MemDC&) = delete;
    MemDC& operator=(const MemDC&) = delete;

    QPainter& painter() { return buffered_ ? *bufferPainter_ : target_; }
    bool IsBuffered() const { return buffered_; }
    const QRect& rect() const { return rect_; }

private:
    QPainter& target_;
    QRect rect_;
    bool buffered_ = false;
    bool copyBack_ = true;
    bool pooled_ = false;  // buffer_ shows part of pool_, a kept buffer
    QImage pool_;
    QImage buffer_;
    std::unique_ptr<QPainter> bufferPainter_;
};

// The skin bitmap of an id; a null image (an empty bitmap object) when the
// skin has none. The one way the program fetches a bitmap.
QImage LoadBitmapObject(ImageId id);
// A part of an image, as image.copy(part) gives it; a part of a 32-bit image
// inside it shares the image's pixels instead (it holds the image; a change
// to it copies it first).
QImage SharedPart(const QImage& image, const QRect& part);
// A bitmap as a pixmap for a label or an icon, its key colour transparent; a
// null pixmap for a null image.
QPixmap ToPixmap(const QImage& bitmap);

// Whether a unit of the painter is a whole pixel of its target: a raster
// target at one pixel per unit, moved by whole units at most (window,
// viewport and a widget's redirection included, not only the world
// transform). Bands of rows clipped there meet without a row between them or
// drawn twice.
bool PaintsWholePixels(QPainter& p);
// Draws the source part of the image unscaled with its top-left corner at
// the point, as QPainter::drawImage does; on a raster target at one pixel per
// unit, in bands that Qt draws on the calling thread (StretchBitmapInRect,
// TileBitmap, DrawBitmapInRect and MemDC's copy-back too).
void DrawImagePart(QPainter& p, const QPoint& at, const QImage& image, const QRect& source);
// Copies the bitmap's top-left part of the rectangle's size to it, unscaled.
void DrawBitmapInRect(QPainter& p, const QImage& bitmap, const QRect& rect);
void DrawBitmapInRect(QPainter& p, const QImage& bitmap, int x, int y, int w, int h);
// Stretches the whole bitmap over the rectangle.
void StretchBitmapInRect(QPainter& p, const QImage& bitmap, int x, int y, int w, int h);
// Covers the rectangle with copies row by row from its top-left corner; the
// last column and row are cut to the rectangle.
void TileBitmap(QPainter& p, const QImage& bitmap, const QRect& rect);
// Copies the bitmap so that pixels of the transparent colour leave the
// target unchanged. A rectangle without width or height takes the bitmap's
// size at its top-left corner.
void DrawTransparentBitmapInRect(QPainter& p, const QImage& bitmap, const QRect& rect,
                                 QRgb transparent = kMagentaKey);

// A list of equal-sized images with a mask colour (pixels of that colour
// are transparent when drawn).
class ImageList {
public:
    bool IsCreated() const { return created_; }
    // Creates an empty list of that image size; false when it exists already
    // or the size is below 1.
    bool Create(int width, int height);
    void Destroy();
    // Cuts a strip into images and appends them with the mask colour; returns
    // the index of the first one added, -1 when nothing was added.
    int AddStrip(const QImage& strip, QRgb mask);
    int Count() const { return static_cast<int>(images_.size()); }
    QSize ImageSize() const { return size_; }
    // The image with its mask applied (transparent pixels); null when out of range.
    QImage Image(int index) const;
    // The image as an icon, converted once and shared by every row that
    // shows it; a null icon when out of range. GUI thread only.
    QIcon Icon(int index) const;
    void Draw(QPainter& p, int index, const QPoint& topLeft) const;

private:
    bool created_ = false;
    QSize size_;
    QList<QImage> images_;
    mutable QList<QIcon> icons_;  // by index; null until first asked for
};

// Creates the list from a bitmap strip of the skin; false when the list
// exists already or the bitmap is missing.
bool CreateImageListFromBitmap(ImageList& list, ImageId id, int width, int height,
                               QRgb mask = kMagentaKey);
// 18 x 18 icons, magenta key: folder icons (413) and call-history icons (492).
bool CreateSmallIconList(ImageList& list);
bool CreateCallIconList(ImageList& list);

inline constexpr ImageId kSmallIconsBitmap{413};
inline constexpr ImageId kCallIconsBitmap{492};

}  // namespace twl
