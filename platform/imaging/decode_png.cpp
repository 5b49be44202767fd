// PNG through libpng: grey pictures without transparency as 8 bpp grey, the
// rest as RGBA; 16-bit samples keep their high byte, as other readers do.
#include "platform/imaging/picture_decoder.h"

#include <cstdint>
#include <cstring>

#include <png.h>

namespace twl::img {
namespace {

struct PngInput {
    std::span<const uint8_t> data;
    size_t pos;
    char message[256];
};

void ReadPng(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (n > in->data.size() - in->pos) {
        in->pos = in->data.size();  // the data ran out: reported as its end
        png_error(png, "premature end of data");
    }
    std::memcpy(out, in->data.data() + in->pos, n);
    in->pos += n;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp msg) {
    auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
    std::snprintf(in->message, sizeof in->message, "%s", msg);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

[[gnu::noinline]] bool CreateBitmap(Bitmap& bmp, png_uint_32 w, png_uint_32 h, int bpp) {
    if (w > png_uint_32(Bitmap::kMaxSide) || h > png_uint_32(Bitmap::kMaxSide))
        return false;
    return bmp.Create(int(w), int(h), bpp).ok();
}

enum class PngOutcome { kDone, kLibraryError, kSizeRefused, kTooShort };

constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedChunks = 128;
// Names of five bytes each (four letters and a zero).
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0pCAL\0sCAL\0eXIf\0hIST";
// Deflate expands at most 1032 times; a file smaller than its rows' bytes
// over that cannot hold them, so nothing is allocated for them.
constexpr uint64_t kMaxDeflateRatio = 1032;

bool CouldHoldRows(png_structp png, png_infop info, size_t fileBytes) {
    const uint64_t rowBytes = png_get_rowbytes(png, info);
    const uint64_t rows = png_get_image_height(png, info);
    return rowBytes * rows <= kMaxDeflateRatio * fileBytes;
}

// Sets the reader up to deliver 8-bit grey or 8-bit RGBA; answers the depth.
int ChooseOutput(png_structp png, png_infop info) {
    int type = png_get_color_type(png, info);
    bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_expand(png);  // palette to RGB, small grey to 8 bits, tRNS to alpha
    if (type == PNG_COLOR_TYPE_GRAY && !hasTrns)
        return 8;
    if (!(type & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !hasTrns)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    return 32;
}

// No object with a destructor lives in this frame, so libpng's error jump
// skips nothing.
PngOutcome RunPng(png_structp png, png_infop info, const PngInput* input, Bitmap& bmp) {
    if (setjmp(png_jmpbuf(png)))
        return PngOutcome::kLibraryError;
    png_set_user_limits(png, Bitmap::kMaxSide, Bitmap::kMaxSide);
    // Ancillary chunks are read whole into memory: their stated length is
    // capped (a longer one is skipped), and so is their number.
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    // libpng only warns about an over-long chunk and then reads it into a
    // buffer of its stated length all the same: the chunks that are read
    // whole and that a picture does not need are skipped unread instead.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, int(sizeof kSkippedChunks / 5));
    png_read_info(png, info);
    if (!CouldHoldRows(png, info, input->data.size()))
        return PngOutcome::kTooShort;
    int bpp = ChooseOutput(png, info);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (!CreateBitmap(bmp, png_get_image_width(png, info), png_get_image_height(png, info), bpp))
        return PngOutcome::kSizeRefused;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < bmp.Height(); ++y)
            png_read_row(png, bmp.Line(y), nullptr);
    png_read_end(png, nullptr);
    return PngOutcome::kDone;
}

}  // namespace

PicStatus DecodePng(std::span<const uint8_t> data, Bitmap& bmp) {
    bmp.Clear();
    PngInput input{data, 0, {}};
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        return PicStatus::Error(PicErr::kWrongSignature, "PNG: not a PNG file.");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, &OnPngError, &OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PicStatus::Error(PicErr::kNoMemory, "PNG: out of memory.");
    }
    png_set_read_fn(png, &input, &ReadPng);
    PngOutcome outcome = RunPng(png, info, &input, bmp);
    png_destroy_read_struct(&png, &info, nullptr);
    if (outcome == PngOutcome::kDone)
        return PicStatus::Ok();
    bmp.Clear();
    if (outcome == PngOutcome::kSizeRefused)
        return PicStatus::Error(PicErr::kFormatNotSupported, "PNG: unsupported picture size.");
    if (outcome == PngOutcome::kTooShort)
        return PicStatus::Error(PicErr::kEndOfFile, "PNG: the file is too short for its picture size.");
    bool ended = input.pos >= data.size();
    return PicStatus::Error(ended ? PicErr::kEndOfFile : PicErr::kWrongSignature,
                            std::string("PNG: ") + input.message);
}

}  // namespace twl::img
