// JPEG through libjpeg: grey pictures as 8 bpp, colour ones as RGBA.
#include "platform/imaging/picture_decoder.h"
#include "platform/late_symbol.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>


namespace twl::img {
namespace {

// libjpeg is loaded when the first JPEG picture is decoded: most runs
// decode none, and the program's start would otherwise map it.
struct JpegLib {
    decltype(&::jpeg_std_error) std_error = nullptr;
    decltype(&::jpeg_CreateDecompress) create_decompress = nullptr;
    decltype(&::jpeg_destroy_decompress) destroy_decompress = nullptr;
    decltype(&::jpeg_mem_src) mem_src = nullptr;
    decltype(&::jpeg_read_header) read_header = nullptr;
    decltype(&::jpeg_start_decompress) start_decompress = nullptr;
    decltype(&::jpeg_read_scanlines) read_scanlines = nullptr;
    decltype(&::jpeg_finish_decompress) finish_decompress = nullptr;
};

// Null when the library or one of its functions is missing.
const JpegLib* Jpeg() {
    static const JpegLib* const lib = []() -> const JpegLib* {
        void* library = ::dlopen(TWL_JPEG_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static JpegLib found;
        const bool all = FindSymbol(library, "jpeg_std_error", found.std_error) &&
                         FindSymbol(library, "jpeg_CreateDecompress", found.create_decompress) &&
                         FindSymbol(library, "jpeg_destroy_decompress", found.destroy_decompress) &&
                         FindSymbol(library, "jpeg_mem_src", found.mem_src) &&
                         FindSymbol(library, "jpeg_read_header", found.read_header) &&
                         FindSymbol(library, "jpeg_start_decompress", found.start_decompress) &&
                         FindSymbol(library, "jpeg_read_scanlines", found.read_scanlines) &&
                         FindSymbol(library, "jpeg_finish_decompress", found.finish_decompress);
        return all ? &found : nullptr;
    }();
    return lib;
}

// libjpeg reports fatal errors through a callback that must not return; it
// jumps back to the decode step, which then cleans up.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool hitEnd;  // the data ended before the picture did
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are not printed. A truncated file is only a warning to libjpeg
// (it pads the picture with grey); it is noted and refused afterwards.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegError*>(cinfo->err)->hitEnd = true;
}

void ExpandRgbRow(const JSAMPLE* rgb, uint8_t* out, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x) {
        out[4 * x] = rgb[3 * x];
        out[4 * x + 1] = rgb[3 * x + 1];
        out[4 * x + 2] = rgb[3 * x + 2];
        out[4 * x + 3] = 255;
    }
}

// Makes the bitmap; kept out of line so that no string of a status lives in
// the frame that holds the error jump.
[[gnu::noinline]] bool CreateBitmap(Bitmap& bmp, JDIMENSION w, JDIMENSION h, int bpp) {
    if (w > JDIMENSION(Bitmap::kMaxSide) || h > JDIMENSION(Bitmap::kMaxSide))
        return false;
    return bmp.Create(int(w), int(h), bpp).ok();
}

enum class JpegOutcome { kDone, kLibraryError, kSizeRefused, kTooShort };

// libjpeg's own working memory (a progressive picture's coefficients, for
// one) is capped; past it the library stops with an error.
constexpr long kMaxLibraryMemory = long(Bitmap::kMaxBytes);

// Huffman coding spends at least one bit on every block of the first scan,
// so a file with fewer bits than the picture has MCUs cannot hold it.
// Arithmetic coding has no such floor.
bool CouldHoldScan(const jpeg_decompress_struct* cinfo, size_t fileBytes) {
    if (cinfo->arith_code || cinfo->max_h_samp_factor < 1 || cinfo->max_v_samp_factor < 1)
        return true;
    const uint64_t mcuWidth = 8u * unsigned(cinfo->max_h_samp_factor);
    const uint64_t mcuHeight = 8u * unsigned(cinfo->max_v_samp_factor);
    const uint64_t mcus = (cinfo->image_width + mcuWidth - 1) / mcuWidth *
                          ((cinfo->image_height + mcuHeight - 1) / mcuHeight);
    return mcus <= 8 * uint64_t(fileBytes);
}

// The decode proper. No object with a destructor lives in this frame, so
// the error jump skips nothing.
JpegOutcome RunJpeg(const JpegLib& jpeg, jpeg_decompress_struct* cinfo, JpegError* err,
                    std::span<const uint8_t> data, Bitmap& bmp) {
    if (setjmp(err->jump))
        return JpegOutcome::kLibraryError;
    jpeg.mem_src(cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg.read_header(cinfo, TRUE);
    if (!CouldHoldScan(cinfo, data.size()))
        return JpegOutcome::kTooShort;
    bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    if (!CreateBitmap(bmp, cinfo->image_width, cinfo->image_height, grey ? 8 : 32))
        return JpegOutcome::kSizeRefused;
    jpeg.start_decompress(cinfo);
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                cinfo->output_width * cinfo->output_components, 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        int y = int(cinfo->output_scanline);
        jpeg.read_scanlines(cinfo, row, 1);
        if (grey)
            std::memcpy(bmp.Line(y), row[0], cinfo->output_width);
        else
            ExpandRgbRow(row[0], bmp.Line(y), cinfo->output_width);
    }
    jpeg.finish_decompress(cinfo);
    if (cinfo->density_unit == 1)
        bmp.SetResolution(cinfo->X_density, cinfo->Y_density);
    return JpegOutcome::kDone;
}

}  // namespace

PicStatus DecodeJpeg(std::span<const uint8_t> data, Bitmap& bmp) {
    bmp.Clear();
    const JpegLib* jpeg = Jpeg();
    if (!jpeg)
        return PicStatus::Error(PicErr::kFormatNotSupported, "JPEG: libjpeg could not be loaded.");
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg->std_error(&err.mgr);
    err.mgr.error_exit = &OnJpegError;
    err.mgr.emit_message = &OnJpegMessage;
    jpeg->create_decompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    JpegOutcome outcome = RunJpeg(*jpeg, &cinfo, &err, data, bmp);
    jpeg->destroy_decompress(&cinfo);
    if (outcome == JpegOutcome::kDone && !err.hitEnd)
        return PicStatus::Ok();
    bmp.Clear();
    if (outcome == JpegOutcome::kSizeRefused)
        return PicStatus::Error(PicErr::kFormatNotSupported, "JPEG: unsupported picture size.");
    if (outcome == JpegOutcome::kDone || outcome == JpegOutcome::kTooShort)
        return PicStatus::Error(PicErr::kEndOfFile, "JPEG: premature end of data.");
    return PicStatus::Error(PicErr::kWrongSignature, std::string("JPEG: ") + err.message);
}

}  // namespace twl::img
