/*
 * Encodes a palette GIF in memory: EGifOpen gets Write as its output, and the EGifPut calls append
 * through it to the vector that MakeGif returns. The order of calls is the order in the file:
 * version and screen first, then extensions, then each frame's control block before its image.
 */
#include "gif_maker.h"

#include <gif_lib.h>

namespace giftest {
namespace {

int Write(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    // giflib takes a smaller count as a failed write.
    return count;
}

}  // namespace

std::vector<uint8_t> MakeGif(int width, int height, const std::vector<FrameSpec>& frames) {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, &Write, &err);
    if (!gif)
        return out;
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    GifByteType app[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    GifByteType loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, app);
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
    GifByteType comment[] = {'t', 'e', 's', 't'};
    EGifPutExtension(gif, COMMENT_EXT_FUNC_CODE, 4, comment);
    for (const FrameSpec& f : frames) {
        // Without a delay no control block is written, so the frame's disposal is dropped too.
        if (f.delay) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = f.disposal;
            gcb.DelayTime = *f.delay;
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        }
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        // One row serves every line, as the frame is a single colour.
        std::vector<GifPixelType> line(size_t(f.width), f.colour);
        for (int y = 0; y < f.height; ++y)
            EGifPutLine(gif, line.data(), f.width);
    }
    EGifCloseFile(gif, &err);
    // The screen descriptor took a copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    return out;
}

}  // namespace giftest
