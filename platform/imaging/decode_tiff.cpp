// TIFF through libtiff's RGBA reader, from memory.
#include "platform/imaging/picture_decoder.h"
#include "platform/late_symbol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>


namespace twl::img {
namespace {

// libtiff (with the codecs it brings) is loaded when the first TIFF picture
// is decoded: most runs decode none, and the program's start would
// otherwise map it.
struct TiffLib {
    // The types come from the libtiff header, so calls are checked as usual, but decltype does not
    // evaluate its operand and thus creates no link-time reference to the library.
    decltype(&::TIFFOpenOptionsAlloc) options_alloc = nullptr;
    decltype(&::TIFFOpenOptionsFree) options_free = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) set_error_handler = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) set_warning_handler = nullptr;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) set_max_single_alloc = nullptr;
    decltype(&::TIFFClientOpenExt) client_open = nullptr;
    decltype(&::TIFFClose) close = nullptr;
    decltype(&::TIFFGetField) get_field = nullptr;
    decltype(&::TIFFReadRGBAImageOriented) read_rgba = nullptr;
};

// Null when the library or one of its functions is missing.
const TiffLib* Tiff() {
    // Runs once, even when several threads arrive together. A failure is remembered too: later
    // calls return null without trying again.
    static const TiffLib* const lib = []() -> const TiffLib* {
        // The handle is not closed, because the function pointers stay in use until the program
        // ends.
        void* library = ::dlopen(TWL_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static TiffLib found;
        const bool all = FindSymbol(library, "TIFFOpenOptionsAlloc", found.options_alloc) &&
                         FindSymbol(library, "TIFFOpenOptionsFree", found.options_free) &&
                         FindSymbol(library, "TIFFOpenOptionsSetErrorHandlerExtR", found.set_error_handler) &&
                         FindSymbol(library, "TIFFOpenOptionsSetWarningHandlerExtR", found.set_warning_handler) &&
                         FindSymbol(library, "TIFFOpenOptionsSetMaxSingleMemAlloc", found.set_max_single_alloc) &&
                         FindSymbol(library, "TIFFClientOpenExt", found.client_open) &&
                         FindSymbol(library, "TIFFClose", found.close) && FindSymbol(library, "TIFFGetField", found.get_field) &&
                         FindSymbol(library, "TIFFReadRGBAImageOriented", found.read_rgba);
        return all ? &found : nullptr;
    }();
    return lib;
}

// The handle that libtiff passes back to the callbacks below. It views the caller's bytes without
// owning them and collects the error text for the returned status.
struct MemFile {
    std::span<const uint8_t> data;
    toff_t pos = 0;
    std::string error;
};

MemFile* File(thandle_t h) { return static_cast<MemFile*>(h); }

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
    MemFile* f = File(h);
    // SeekProc may have moved past the end; without this test the subtraction below would wrap to
    // a huge count.
    if (n < 0 || f->pos >= f->data.size())
        return 0;
    size_t k = std::min<size_t>(size_t(n), f->data.size() - f->pos);
    std::memcpy(buf, f->data.data() + f->pos, k);
    f->pos += k;
    return tmsize_t(k);
}

// Nothing is written to a file opened for reading, but libtiff insists on having this callback.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    MemFile* f = File(h);
    // toff_t is unsigned, so a negative offset arrives as a huge number and the addition wraps to
    // the right place: position 100 with offset -4 gives 96.
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0;
    f->pos = base + off;  // past the end is allowed; reads there return nothing
    return f->pos;
}

// There is nothing to release: the MemFile belongs to DecodeTiff.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return File(h)->data.size(); }

// libtiff's messages go into the file's error text instead of stderr.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* f = static_cast<MemFile*>(user);
    // Only the first message is kept; later ones do not overwrite it.
    if (f->error.empty())
        f->error = std::string(module ? module : "TIFF") + ": " + text;
    // A nonzero answer tells libtiff the message is dealt with, so its global handler, which
    // prints, is not called.
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's RGBA reader premultiplies colours by alpha; the bitmap holds
// them straight.
void StraightAlpha(uint32_t px, uint8_t* out) {
    // Alpha 0 would divide by zero and alpha 255 needs no change, so both keep the colour as it
    // is. Otherwise a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
    // limit of 255 catches colours larger than their alpha.
    uint32_t a = TIFFGetA(px);
    uint32_t rgb[3] = {TIFFGetR(px), TIFFGetG(px), TIFFGetB(px)};
    for (int i = 0; i < 3; ++i)
        out[i] = uint8_t(a == 0 || a == 255 ? rgb[i] : std::min<uint32_t>(255, (rgb[i] * 255 + a / 2) / a));
    out[3] = uint8_t(a);
}

// Tiff() is not null here, since a file can only have been opened through the loaded library.
struct TiffCloser { void operator()(TIFF* t) const { Tiff()->close(t); } };

}  // namespace

PicStatus DecodeTiff(std::span<const uint8_t> data, Bitmap& bmp) {
    bmp.Clear();
    const TiffLib* tiff = Tiff();
    if (!tiff)
        return PicStatus::Error(PicErr::kFormatNotSupported, "TIFF: libtiff could not be loaded.");
    // Declared before the TIFF handle so that it is destroyed after it: closing still calls back
    // with this address.
    MemFile file{data, 0, {}};
    TIFFOpenOptions* opts = tiff->options_alloc();
    tiff->set_error_handler(opts, &OnError, &file);
    tiff->set_warning_handler(opts, &OnWarning, &file);
    // No single buffer of libtiff's own may be larger than a bitmap may be.
    tiff->set_max_single_alloc(opts, tmsize_t(Bitmap::kMaxBytes));
    // "m": no memory mapping; everything goes through ReadProc.
    std::unique_ptr<TIFF, TiffCloser> tif(tiff->client_open("memory", "rm", &file, &ReadProc, &WriteProc,
                                                            &SeekProc, &CloseProc, &SizeProc, nullptr,
                                                            nullptr, opts));
    // libtiff copies the settings while opening, so the options can go whether or not that
    // succeeded.
    tiff->options_free(opts);
    if (!tif)
        return PicStatus::Error(PicErr::kWrongSignature, "TIFF: " + file.error);
    // A missing tag leaves its zero in place.
    uint32_t w = 0, h = 0;
    tiff->get_field(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    tiff->get_field(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    // Compared as unsigned, before the conversion to int could turn a huge size negative.
    if (w > uint32_t(Bitmap::kMaxSide) || h > uint32_t(Bitmap::kMaxSide))
        return PicStatus::Error(PicErr::kFormatNotSupported, "TIFF: picture too large.");
    PicStatus st = bmp.Create(int(w), int(h), 32);
    if (!st.ok())
        return st;
    std::vector<uint32_t> raster(size_t(w) * h);
    // The requested orientation puts the top row first, so rows are copied below without flipping.
    // The last argument makes libtiff stop at the first error instead of carrying on with a
    // damaged picture.
    if (!tiff->read_rgba(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 1)) {
        bmp.Clear();
        return PicStatus::Error(PicErr::kEndOfFile, "TIFF: " + file.error);
    }
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = bmp.Line(int(y));
        for (uint32_t x = 0; x < w; ++x)
            StraightAlpha(raster[size_t(y) * w + x], out + 4 * x);
    }
    return PicStatus::Ok();
}

}  // namespace twl::img
