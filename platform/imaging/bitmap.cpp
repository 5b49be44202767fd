#include "platform/imaging/bitmap.h"

#include <string>

namespace twl::img {

size_t RowBytes(int width, int bpp) {
    return (size_t(width) * size_t(bpp) + 7) / 8;
}

PicStatus Bitmap::Create(int width, int height, int bpp) {
    Clear();
    if (bpp != 1 && bpp != 8 && bpp != 32)
        return PicStatus::Error(PicErr::kFormatNotSupported,
                                "Unsupported bit depth " + std::to_string(bpp) + ".");
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return PicStatus::Error(PicErr::kFormatNotSupported,
                                "Unsupported picture size " + std::to_string(width) + "x" +
                                    std::to_string(height) + ".");
    size_t stride = RowBytes(width, bpp);
    if (stride * size_t(height) > kMaxBytes)
        return PicStatus::Error(PicErr::kNoMemory, "Picture too large.");
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    stride_ = stride;
    pixels_.assign(stride * size_t(height), 0);
    if (bpp == 1) {
        palette_ = {Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}};
    } else if (bpp == 8) {
        palette_.resize(256);
        for (int i = 0; i < 256; ++i)
            palette_[i] = Rgba{uint8_t(i), uint8_t(i), uint8_t(i), 255};
    }
    return PicStatus::Ok();
}

void Bitmap::Clear() {
    *this = Bitmap();
}

int Bitmap::Index(int x, int y) const {
    const uint8_t* row = Line(y);
    if (bpp_ == 1)
        return (row[x / 8] >> (7 - x % 8)) & 1;
    return row[x];
}

bool Bitmap::IsGreyscale() const {
    if (bpp_ != 8)
        return false;
    for (const Rgba& c : palette_)
        if (c.r != c.g || c.g != c.b)
            return false;
    return true;
}

Rgba Bitmap::Pixel(int x, int y) const {
    if (bpp_ == 32) {
        const uint8_t* p = Line(y) + size_t(x) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    }
    size_t i = size_t(Index(x, y));
    return i < palette_.size() ? palette_[i] : Rgba{};
}

}  // namespace twl::img
