// Uncompressed Windows bitmaps (1, 4, 8, 24 and 32 bits per pixel). Indexed
// pictures keep their palette (4 bpp widens to 8); the others become RGBA.
#include "platform/imaging/picture_decoder.h"

#include <cmath>

namespace twl::img {
namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The result
// is 32 bits wide so that U32 can shift it by 16 without losing bits.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

struct BmpHeader {
    uint32_t pixelOffset = 0;
    uint32_t infoSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored from the top
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t xppm = 0, yppm = 0;
    uint32_t colorsUsed = 0;
};

constexpr size_t kFileHeader = 14;

PicStatus ParseHeader(std::span<const uint8_t> d, BmpHeader& h) {
    // These 54 bytes cover the fixed offsets read below, the last of which ends at 50.
    if (d.size() < kFileHeader + 40 || d[0] != 'B' || d[1] != 'M')
        return PicStatus::Error(PicErr::kWrongSignature, "BMP: not a Windows bitmap.");
    const uint8_t* p = d.data();
    h.pixelOffset = U32(p + 10);
    h.infoSize = U32(p + 14);
    // Longer headers are accepted: their extra fields are ignored, and ReadPalette uses infoSize
    // to step over them.
    if (h.infoSize < 40)
        return PicStatus::Error(PicErr::kFormatNotSupported, "BMP: old header form not supported.");
    h.width = int32_t(U32(p + 18));
    h.height = int32_t(U32(p + 22));
    h.bitCount = U16(p + 28);
    h.compression = U32(p + 30);
    h.xppm = U32(p + 38);
    h.yppm = U32(p + 42);
    h.colorsUsed = U32(p + 46);
    bool depthOk = h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 24 ||
                   h.bitCount == 32;
    if (h.compression != 0 || !depthOk)
        return PicStatus::Error(PicErr::kFormatNotSupported,
                                "BMP: compressed or unusual bitmaps are not supported.");
    // INT32_MIN is refused because DecodeBmp negates a negative height, and that value has no
    // positive counterpart.
    if (h.width < 1 || h.height == 0 || h.height == INT32_MIN)
        return PicStatus::Error(PicErr::kWrongSignature, "BMP: bad picture size.");
    return PicStatus::Ok();
}

PicStatus ReadPalette(std::span<const uint8_t> d, const BmpHeader& h, Bitmap& bmp) {
    uint32_t max = 1u << h.bitCount;
    // Zero stands for a full table, and a larger count is cut to it: at 4 bpp both 0 and 300 give
    // 16 entries.
    uint32_t count = h.colorsUsed == 0 || h.colorsUsed > max ? max : h.colorsUsed;
    size_t start = kFileHeader + h.infoSize;
    // The first test keeps the subtraction from wrapping. Each entry takes four bytes.
    if (start > d.size() || (d.size() - start) / 4 < count)
        return PicStatus::Error(PicErr::kEndOfFile, "BMP: palette cut short.");
    std::vector<Rgba> palette;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* c = d.data() + start + 4 * i;
        // Entries are stored blue, green, red and a reserved byte, which is not taken as alpha.
        palette.push_back(Rgba{c[2], c[1], c[0], 255});
    }
    bmp.SetPalette(std::move(palette));
    return PicStatus::Ok();
}

// Converts one row of 4 bpp or more; DecodeBmp copies 1 bpp rows itself, since they stay packed.
void ConvertRow(const uint8_t* in, uint8_t* out, int width, uint32_t bitCount) {
    for (int x = 0; x < width; ++x) {
        switch (bitCount) {
        case 4:
            // The left pixel sits in the high half: the byte 0x3A gives 3, then 10.
            out[x] = (x % 2 == 0) ? in[x / 2] >> 4 : in[x / 2] & 0x0F;
            break;
        case 8:
            out[x] = in[x];
            break;
        default: {  // 24 or 32: B, G, R[, unused]
            const uint8_t* px = in + size_t(x) * (bitCount / 8);
            uint8_t* o = out + size_t(x) * 4;
            o[0] = px[2];
            o[1] = px[1];
            o[2] = px[0];
            o[3] = 255;
        }
        }
    }
}

}  // namespace

PicStatus DecodeBmp(std::span<const uint8_t> d, Bitmap& bmp) {
    bmp.Clear();
    BmpHeader h;
    PicStatus st = ParseHeader(d, h);
    if (!st.ok())
        return st;
    bool topDown = h.height < 0;
    int height = topDown ? -h.height : h.height;
    int outBpp = h.bitCount == 1 ? 1 : h.bitCount <= 8 ? 8 : 32;
    if (h.width > Bitmap::kMaxSide || height > Bitmap::kMaxSide)
        return PicStatus::Error(PicErr::kFormatNotSupported, "BMP: unsupported picture size.");
    // The rows must be in the file before memory is taken for them.
    size_t stride = (size_t(h.width) * h.bitCount + 31) / 32 * 4;
    // File rows are padded to four bytes: 5 pixels at 24 bpp are 120 bits, so the stride is 16
    // bytes, not 15. ParseHeader guarantees a width of at least 1, so the divisor is not zero.
    // Dividing instead of multiplying avoids overflow with a large height.
    if (h.pixelOffset > d.size() || (d.size() - h.pixelOffset) / stride < size_t(height))
        return PicStatus::Error(PicErr::kEndOfFile, "BMP: pixel data cut short.");
    st = bmp.Create(h.width, height, outBpp);
    if (st.ok() && h.bitCount <= 8)
        st = ReadPalette(d, h, bmp);
    // Handles a failure of either step above, so a bitmap without its palette is not left behind.
    if (!st.ok()) {
        bmp.Clear();
        return st;
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = d.data() + h.pixelOffset + stride * size_t(y);
        uint8_t* out = bmp.Line(topDown ? y : height - 1 - y);
        if (h.bitCount == 1)
            std::copy(in, in + bmp.Stride(), out);
        else
            ConvertRow(in, out, h.width, h.bitCount);
    }
    // Pixels per metre to dots per inch.
    bmp.SetResolution(int(std::lround(h.xppm * 0.0254)), int(std::lround(h.yppm * 0.0254)));
    return PicStatus::Ok();
}

}  // namespace twl::img
