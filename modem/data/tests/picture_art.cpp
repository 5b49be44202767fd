/*
 * Turns a decoded bitmap, or a rule that says which pixels are black, into rows of text, so a
 * decoder test can compare result and expectation as string lists.
 */
#include "picture_art.h"

namespace picturetest {

std::vector<std::string> Draw(const twl::img::Bitmap& bmp) {
    std::vector<std::string> art;
    for (int y = 0; y < bmp.Height(); ++y) {
        std::string row;
        // Only black with alpha 255 becomes '#'; transparent black is drawn as '.'.
        for (int x = 0; x < bmp.Width(); ++x)
            row += bmp.Pixel(x, y) == twl::img::Rgba{0, 0, 0, 255} ? '#' : '.';
        art.push_back(row);
    }
    return art;
}

std::vector<std::string> Art(int w, int h, const std::function<bool(int x, int y)>& black) {
    std::vector<std::string> art;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x)
            row += black(x, y) ? '#' : '.';
        art.push_back(row);
    }
    return art;
}

}  // namespace picturetest
