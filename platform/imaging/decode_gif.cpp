// GIF through giflib: the first picture of the file on its logical screen,
// 8 bpp with the file's colour table. Animations are walked by their users.
#include "platform/imaging/picture_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace twl::img {
namespace {

// The read position over the caller's bytes. giflib holds a pointer to it, so it must outlive the
// open file.
struct GifReader {
    std::span<const uint8_t> data;
    size_t pos = 0;
};

// giflib's input callback. At the end of the data it returns fewer bytes than asked for, which
// giflib takes as a read error.
int ReadGif(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    // A negative request counts as zero, since the cast to size_t would make it huge.
    size_t k = std::min(size_t(std::max(n, 0)), r->data.size() - r->pos);
    if (k > 0)
        std::memcpy(buf, r->data.data() + r->pos, k);
    r->pos += k;
    return int(k);
}

// Closing also frees the colour maps, so a map must be used before this runs. The error code has
// no one to go to and is dropped.
struct GifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

PicStatus GifError(PicErr code, int gifErr) {
    // giflib returns null for a code it does not know.
    const char* text = GifErrorString(gifErr);
    return PicStatus::Error(code, std::string("GIF: ") + (text ? text : "decode error"));
}

// Reads extensions up to the first image; the graphic control block's
// transparent colour index is kept (-1 without one).
PicStatus SkipToImage(GifFileType* gif, int& transparent) {
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return GifError(PicErr::kEndOfFile, gif->Error);
        // The descriptor itself is still unread; ReadImage continues from exactly this point.
        if (type == IMAGE_DESC_RECORD_TYPE)
            return PicStatus::Ok();
        if (type == TERMINATE_RECORD_TYPE)
            return PicStatus::Error(PicErr::kWrongSignature, "GIF: no picture in the file.");
        if (type != EXTENSION_RECORD_TYPE)
            continue;
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
            return GifError(PicErr::kEndOfFile, gif->Error);
        // ext[0] is the block's length and its data starts at ext + 1. A later control block
        // replaces the index of an earlier one.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
            GraphicsControlBlock gcb;
            if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor;
        }
        // The remaining sub-blocks must be read out until ext is null, or the next record type
        // would be looked for inside the extension's data.
        while (ext)
            if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                return GifError(PicErr::kEndOfFile, gif->Error);
    }
}

std::vector<Rgba> MakePalette(const ColorMapObject* map, int transparent) {
    std::vector<Rgba> palette;
    for (int i = 0; i < map->ColorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        // Without a transparent colour the index is -1, which no entry matches, so the whole table
        // is opaque.
        palette.push_back(Rgba{c.Red, c.Green, c.Blue, uint8_t(i == transparent ? 0 : 255)});
    }
    return palette;
}

// Rows of an interlaced picture arrive in four passes.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> order;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    // For a height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

// Reads the frame's descriptor and pixels onto the logical screen. SkipToImage must have stopped
// at an image record, and the bitmap must already have the screen's size.
PicStatus ReadImage(GifFileType* gif, Bitmap& bmp) {
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return GifError(PicErr::kEndOfFile, gif->Error);
    const GifImageDesc& d = gif->Image;
    std::vector<GifPixelType> line(size_t(std::max(d.Width, 1)));
    for (int y : RowOrder(d.Height, d.Interlace)) {
        // A line is decoded even when it will not be shown, because the compressed data can only
        // be read in sequence.
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
            return GifError(PicErr::kEndOfFile, gif->Error);
        int row = d.Top + y;
        // On a screen 100 wide, a frame 50 wide at Left 80 shows 20 pixels per row; one starting
        // at 100 or beyond shows none.
        int count = std::clamp(bmp.Width() - d.Left, 0, d.Width);
        if (row >= bmp.Height() || count == 0)
            continue;  // parts of a frame outside the logical screen are not shown
        std::memcpy(bmp.Line(row) + d.Left, line.data(), size_t(count));
    }
    return PicStatus::Ok();
}

}  // namespace

PicStatus DecodeGif(std::span<const uint8_t> data, Bitmap& bmp) {
    bmp.Clear();
    GifReader reader{data};
    int err = 0;
    GifPtr gif(DGifOpen(&reader, &ReadGif, &err));
    if (!gif)
        return GifError(PicErr::kWrongSignature, err);
    int transparent = -1;
    PicStatus st = SkipToImage(gif.get(), transparent);
    if (st.ok())
        st = bmp.Create(gif->SWidth, gif->SHeight, 8);
    if (!st.ok())
        return st;
    // What the frame does not cover shows the background: transparent when
    // the picture has a transparent colour.
    uint8_t fill = uint8_t(transparent >= 0 ? transparent : gif->SBackGroundColor);
    // Filled before the frame is read, as ReadImage overwrites only the part the frame covers.
    for (int y = 0; y < bmp.Height(); ++y)
        std::memset(bmp.Line(y), fill, bmp.Stride());
    st = ReadImage(gif.get(), bmp);
    // The frame's own table takes precedence over the file's shared one. It is known only once
    // ReadImage has read the descriptor.
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (st.ok() && !map)
        st = PicStatus::Error(PicErr::kWrongSignature, "GIF: no colour table.");
    if (!st.ok()) {
        bmp.Clear();
        return st;
    }
    bmp.SetPalette(MakePalette(map, transparent));
    return PicStatus::Ok();
}

}  // namespace twl::img
