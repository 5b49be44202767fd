#pragma once
// Pictures as text for the picture decoder tests: one string a row, '#' for
// a black pixel and '.' for any other, so a failure shows both pictures.

#include "platform/imaging/bitmap.h"

#include <functional>
#include <string>
#include <vector>

namespace picturetest {

// The decoded picture as text.
std::vector<std::string> Draw(const twl::img::Bitmap& bmp);

// A w x h test picture, black where black(x, y) holds.
std::vector<std::string> Art(int w, int h, const std::function<bool(int x, int y)>& black);

}  // namespace picturetest
