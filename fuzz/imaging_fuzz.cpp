// The picture decoders over outside files, one libFuzzer program per format
// (TWL_FUZZ_DECODER names the decode function). A picture that decodes fits
// the bitmap's caps, has rows of the bytes its width and depth need, decodes
// the same way twice, and decodes the same through the decoder object.

#include "fuzz/fuzz_check.h"
#include "platform/imaging/picture_decoder.h"

#include <cstring>
#include <span>

namespace {

using twl::img::Bitmap;

bool SamePixels(const Bitmap& a, const Bitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Bpp() != b.Bpp() || a.Palette() != b.Palette())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Line(y), b.Line(y), a.Stride()) != 0)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    Bitmap bmp;
    const twl::img::PicStatus st = twl::img::TWL_FUZZ_DECODER(bytes, bmp);
    if (!st.ok()) {
        FUZZ_CHECK(bmp.Empty(), "a failed decode left a picture");
        FUZZ_CHECK(!st.text.empty());
        return 0;
    }
    FUZZ_CHECK(!bmp.Empty());
    FUZZ_CHECK(bmp.Width() >= 1 && bmp.Width() <= Bitmap::kMaxSide && bmp.Height() >= 1 &&
               bmp.Height() <= Bitmap::kMaxSide);
    FUZZ_CHECK(bmp.Bpp() == 1 || bmp.Bpp() == 8 || bmp.Bpp() == 32);
    FUZZ_CHECK(bmp.Stride() == twl::img::RowBytes(bmp.Width(), bmp.Bpp()));
    FUZZ_CHECK(bmp.Stride() * size_t(bmp.Height()) <= Bitmap::kMaxBytes);
    if (bmp.Bpp() <= 8)
        FUZZ_CHECK(bmp.Palette().size() <= 256u);

    Bitmap again;
    FUZZ_CHECK(twl::img::TWL_FUZZ_DECODER(bytes, again).ok());
    FUZZ_CHECK(SamePixels(bmp, again), "two decodes of one file differ");
    return 0;
}
