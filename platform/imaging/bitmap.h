#pragma once
// A picture in memory: width, height, bits per pixel, palette and pixel rows.
//
// Rows run from the top. 1 and 8 bits per pixel index the palette (1 bit per
// pixel packs eight pixels a byte, the leftmost in bit 7, as WBMP and EMS
// pictures do); 32 bits per pixel hold R, G, B, A bytes in that order.
// Each row is (width * bpp + 7) / 8 bytes, without padding.

#include "platform/imaging/status.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace twl::img {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

class Bitmap {
public:
    // Largest side and largest pixel buffer a bitmap accepts, so that a header
    // that claims an absurd size is refused before anything is allocated.
    static constexpr int kMaxSide = 32767;
    static constexpr size_t kMaxBytes = size_t{256} << 20;

    // Makes a bitmap of the size, every pixel 0. bpp is 1, 8 or 32. The
    // palette starts as black and white for 1 bpp and a grey ramp for 8 bpp.
    PicStatus Create(int width, int height, int bpp);
    void Clear();

    bool Empty() const { return width_ == 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Bpp() const { return bpp_; }
    size_t Stride() const { return stride_; }

    uint8_t* Line(int y) { return pixels_.data() + size_t(y) * stride_; }
    const uint8_t* Line(int y) const { return pixels_.data() + size_t(y) * stride_; }

    const std::vector<Rgba>& Palette() const { return palette_; }
    void SetPalette(std::vector<Rgba> palette) { palette_ = std::move(palette); }

    // The colour of one pixel; an index outside the palette reads as black.
    Rgba Pixel(int x, int y) const;
    // The palette index of one pixel of a 1 or 8 bpp bitmap.
    int Index(int x, int y) const;
    // An 8 bpp bitmap whose palette holds only greys.
    bool IsGreyscale() const;

    int XResolution() const { return xres_; }
    int YResolution() const { return yres_; }
    void SetResolution(int x, int y) { xres_ = x; yres_ = y; }

private:
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    size_t stride_ = 0;
    int xres_ = 0;
    int yres_ = 0;
    std::vector<Rgba> palette_;
    std::vector<uint8_t> pixels_;
};

// The bytes of one row of a bitmap with this width and depth.
size_t RowBytes(int width, int bpp);

}  // namespace twl::img
