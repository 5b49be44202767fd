#pragma once
// Small GIFs written by giflib's encoder for the animated picture tests.

#include <cstdint>
#include <optional>
#include <vector>

namespace giftest {

// Palette indexes of the test GIFs.
enum Colour : uint8_t { kBlack = 0, kWhite = 1, kRed = 2, kGreen = 3 };

struct FrameSpec {
    int left = 0, top = 0, width = 1, height = 1;
    Colour colour = kBlack;
    std::optional<int> delay;  // with a graphic control extension
    int disposal = 0;
};

// A GIF of the given logical size with the frames in order (plus an
// application extension and a comment, which the walker must step over).
std::vector<uint8_t> MakeGif(int width, int height, const std::vector<FrameSpec>& frames);

}  // namespace giftest
