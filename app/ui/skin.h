#pragma once
// The skin: every bitmap of the program, looked up by id.
//
// Each bitmap is an SVG file resources/skin/<id>.svg (built into the program)
// whose width and height attributes give the bitmap's size in pixels; a strip
// holds its cells side by side. The SVG is rendered once with QtSvg and kept.
// Wherever the drawing leaves a pixel empty the bitmap holds the transparent
// key, magenta (255, 0, 255), as the skinned controls expect; drawing with the
// key (DrawTransparentBitmap, image lists) leaves those pixels out.

#include "app/ui/ids.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>

namespace twl {

inline constexpr QRgb kMagentaKey = 0xFFFF00FF;

// The rendered bitmap (ARGB32, key colour where nothing is drawn); a null
// image when the skin has no such id.
QImage LoadSkinImage(ImageId id);

bool HasSkinImage(ImageId id);

// The bitmap's size from its SVG, without rendering it; invalid when missing.
QSize SkinImageSize(ImageId id);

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
