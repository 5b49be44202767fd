#pragma once
// The decoder base: open reads a picture's header from a data source and
// announces its size and depth; decode fills a bitmap of that size; close
// forgets the source. MakeBitmap runs the three in order.

#include "platform/imaging/bitmap.h"
#include "platform/imaging/data_source.h"

#include <cstdint>
#include <span>

namespace twl::img {

// What open announces about a picture.
struct PictureInfo {
    int width = 0;
    int height = 0;
    int bpp = 0;
    int xres = 0;
    int yres = 0;
    bool alpha = false;
    bool greyscale = false;
};

class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;

    // Reads the header from the source, which must live until Close.
    virtual PicStatus Open(DataSource& source) = 0;
    // Fills the bitmap, which MakeBitmap has created from Info().
    virtual PicStatus Decode(Bitmap& bmp) = 0;
    virtual void Close();

    const PictureInfo& Info() const { return info_; }

    // Open, create, decode, close. On failure the bitmap is left empty.
    PicStatus MakeBitmap(DataSource& source, Bitmap& bmp);
    PicStatus MakeBitmapFromFile(const std::string& path, Bitmap& bmp);

protected:
    void Announce(const PictureInfo& info) { info_ = info; }
    DataSource* Source() const { return source_; }
    void SetSource(DataSource* source) { source_ = source; }

private:
    PictureInfo info_;
    DataSource* source_ = nullptr;
};

// A decoder over a whole-picture decode function: open decodes everything
// (libraries report the size only after most of their own setup) and decode
// hands the finished bitmap over.
class BufferedDecoder : public PictureDecoder {
public:
    using DecodeFn = PicStatus (*)(std::span<const uint8_t>, Bitmap&);
    explicit BufferedDecoder(DecodeFn fn) : fn_(fn) {}

    PicStatus Open(DataSource& source) override;
    PicStatus Decode(Bitmap& bmp) override;
    void Close() override;

private:
    DecodeFn fn_;
    Bitmap pending_;
};

// Whole-picture decode functions, one per format. Each reads the bytes of one
// file and fills the bitmap (32 bpp RGBA unless said otherwise), or answers
// why it cannot.
PicStatus DecodePng(std::span<const uint8_t> data, Bitmap& bmp);   // grey: 8 bpp
PicStatus DecodeJpeg(std::span<const uint8_t> data, Bitmap& bmp);  // grey: 8 bpp
PicStatus DecodeTiff(std::span<const uint8_t> data, Bitmap& bmp);
PicStatus DecodeGif(std::span<const uint8_t> data, Bitmap& bmp);   // 8 bpp, palette
PicStatus DecodeBmp(std::span<const uint8_t> data, Bitmap& bmp);   // 1/8 or 32 bpp

class PngDecoder : public BufferedDecoder { public: PngDecoder() : BufferedDecoder(&DecodePng) {} };
class JpegDecoder : public BufferedDecoder { public: JpegDecoder() : BufferedDecoder(&DecodeJpeg) {} };
class TiffDecoder : public BufferedDecoder { public: TiffDecoder() : BufferedDecoder(&DecodeTiff) {} };
class GifDecoder : public BufferedDecoder { public: GifDecoder() : BufferedDecoder(&DecodeGif) {} };
class BmpDecoder : public BufferedDecoder { public: BmpDecoder() : BufferedDecoder(&DecodeBmp) {} };

}  // namespace twl::img
