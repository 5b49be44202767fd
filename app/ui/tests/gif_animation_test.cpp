// The GIF frames of the animated picture: the block walk (also over cut-off
// data), frame timing, disposal and the wrap to the first frame.

#include "app/ui/gif_animation.h"

#include "gif_maker.h"

#include <gtest/gtest.h>

namespace {

using giftest::FrameSpec;
using namespace std::chrono_literals;

// Equal to none of the four palette colours MakeGif writes, so a pixel of this colour can only
// come from clearing the canvas, not from a frame.
const QColor kBackground(10, 20, 30);

QColor At(const twl::GifAnimation& a, int x, int y) {
    return a.Canvas().pixelColor(x, y);
}

// Each frame has its own colour, delay and disposal (1 leave, 3 restore, 2 clear), so a mix-up
// shows. The red square covers pixels 2 to 5 and the white corner 0 to 1, so the two do not
// overlap.
std::vector<uint8_t> ThreeFrames() {
    return giftest::MakeGif(8, 8, {{0, 0, 8, 8, giftest::kGreen, 3, 1},
                                   {2, 2, 4, 4, giftest::kRed, 5, 3},
                                   {0, 0, 2, 2, giftest::kWhite, 20, 2}});
}

TEST(GifAnimation, RefusesWhatIsNotAPictureWithFrames) {
    // A complete file with extensions and trailer but no image. Signature and screen descriptor
    // take 13 bytes, so the 15-byte cut below ends two bytes into the colour table.
    const std::vector<uint8_t> header = giftest::MakeGif(4, 4, {});
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"not GIF", {'P', 'N', 'G', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, ';'}},
        {"header without image", header},
        {"header cut inside the colour table", std::vector<uint8_t>(header.begin(), header.begin() + 15)},
    };
    for (const Case& c : cases) {
        twl::GifAnimation a;
        EXPECT_FALSE(a.Load(c.data, kBackground)) << c.name;
        EXPECT_FALSE(a.Loaded()) << c.name;
        EXPECT_FALSE(a.DrawSingle()) << c.name;
    }
}

TEST(GifAnimation, ReadsFramesWithTheirPlaceDelayAndDisposal) {
    twl::GifAnimation a;
    ASSERT_TRUE(a.Load(ThreeFrames(), kBackground));
    EXPECT_TRUE(a.IsAnimated());
    EXPECT_EQ(a.Size(), QSize(8, 8));
    ASSERT_EQ(a.Frames().size(), 3u);
    const twl::GifFrame& f = a.Frames()[1];
    EXPECT_EQ(f.left, 2);
    EXPECT_EQ(f.top, 2);
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(f.height, 4);
    EXPECT_EQ(f.delay, 5u);
    EXPECT_EQ(f.disposal, 3);
    EXPECT_EQ(f.image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(a.Frames()[2].disposal, 2);

    // Frames without a control extension wait until stopped.
    twl::GifAnimation plain;
    ASSERT_TRUE(plain.Load(giftest::MakeGif(2, 2, {{0, 0, 2, 2, giftest::kRed, std::nullopt, 0}, {0, 0, 1, 1, giftest::kWhite, std::nullopt, 0}}),
                           kBackground));
    EXPECT_EQ(plain.Frames()[0].delay, 0xFFFFFFFFu);
    EXPECT_EQ(plain.Frames()[0].disposal, 0);
}

// Delays are in hundredths of a second: 5 gives 50 ms. Very short ones (0 and 3 here) are raised
// to 100 ms, and the all-ones value of a frame without a control extension gives an empty
// optional, so no timed step.
TEST(GifAnimation, FrameWaitFollowsTheDelay) {
    EXPECT_EQ(twl::FrameWait(0), 100ms);
    EXPECT_EQ(twl::FrameWait(3), 100ms);
    EXPECT_EQ(twl::FrameWait(5), 50ms);
    EXPECT_EQ(twl::FrameWait(20), 200ms);
    EXPECT_EQ(twl::FrameWait(0xFFFF), 655350ms);
    EXPECT_FALSE(twl::FrameWait(0xFFFFFFFF).has_value());
}

TEST(GifAnimation, CutOffDataKeepsOnlyWholeFramesAndReadsNothingBeyondIt) {
    const std::vector<uint8_t> full = ThreeFrames();
    twl::GifLayout whole;
    ASSERT_TRUE(twl::WalkGifBlocks(full, whole));
    ASSERT_EQ(whole.frames.size(), 3u);
    size_t previous = 0;
    for (size_t n = 0; n < full.size(); ++n) {
        // An exact-size copy, so that a read past the end is caught.
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
        twl::GifLayout layout;
        // The result is ignored, since a cut walk may fail and must still leave the whole frames
        // it passed in the layout.
        twl::WalkGifBlocks(cut, layout);
        // A frame counts once its last byte is in: with its end at 100, a cut at 99 drops it and a
        // cut at 100 keeps it.
        size_t expected = 0;
        for (const twl::GifLayout::Frame& f : whole.frames)
            expected += f.end <= n ? 1 : 0;
        EXPECT_EQ(layout.frames.size(), expected) << "cut at " << n;
        EXPECT_GE(layout.frames.size(), previous);
        previous = layout.frames.size();
        twl::GifAnimation a;
        const bool loaded = a.Load(cut, kBackground);
        EXPECT_EQ(loaded, expected > 0) << "cut at " << n;
        if (loaded) {
            // Load succeeds with one whole frame but leaves Frames() empty; from two frames on the
            // list holds them all.
            EXPECT_EQ(a.Frames().size(), expected == 1 ? 0u : expected) << "one frame is a still picture";
        }
    }
}

TEST(GifAnimation, DisposalRestoresClearsAndTheLastFrameWrapsToTheBackground) {
    twl::GifAnimation a;
    ASSERT_TRUE(a.Load(ThreeFrames(), kBackground));
    EXPECT_EQ(At(a, 0, 0), kBackground);
    a.Begin();
    a.Show();  // frame 0: all green, left in place
    EXPECT_EQ(At(a, 3, 3), QColor(Qt::green));
    // Advance disposes of the frame shown and steps on without drawing; the next frame appears
    // only with Show, hence the pairs.
    a.Advance();
    a.Show();  // frame 1: red square, restored afterwards
    EXPECT_EQ(At(a, 3, 3), QColor(Qt::red));
    EXPECT_EQ(At(a, 0, 0), QColor(Qt::green));
    a.Advance();
    EXPECT_EQ(At(a, 3, 3), QColor(Qt::green)) << "the area looks as before the frame";
    a.Show();  // frame 2: white corner, cleared to the background afterwards
    EXPECT_EQ(At(a, 1, 1), QColor(Qt::white));
    a.Advance();
    EXPECT_EQ(a.Current(), 0u);
    // (7, 7) lies outside the last frame's 2x2 corner and was green, so disposal 2 alone would not
    // clear it; the wrap clears the whole canvas.
    EXPECT_EQ(At(a, 7, 7), kBackground) << "after the last frame the picture is cleared";

    // Disposal 2 on its own clears only its rectangle.
    twl::GifAnimation b;
    ASSERT_TRUE(b.Load(giftest::MakeGif(4, 4, {{0, 0, 4, 4, giftest::kRed, 10, 1},
                                               {0, 0, 2, 2, giftest::kWhite, 10, 2},
                                               {3, 3, 1, 1, giftest::kGreen, 10, 1}}),
                       kBackground));
    b.Show();
    b.Advance();
    b.Show();
    // The third frame keeps this step from being the wrap, which would clear (2, 2) too.
    b.Advance();
    EXPECT_EQ(At(b, 1, 1), kBackground);
    EXPECT_EQ(At(b, 2, 2), QColor(Qt::red));
}

TEST(GifAnimation, OneFrameIsDrawnWholeAndUnloadEmpties) {
    twl::GifAnimation a;
    ASSERT_TRUE(a.Load(giftest::MakeGif(3, 2, {{1, 0, 2, 2, giftest::kRed, 10, 0}}), kBackground));
    EXPECT_FALSE(a.IsAnimated());
    ASSERT_TRUE(a.DrawSingle());
    // The 2x2 frame starts at (1, 0), so this is its last pixel; it would stay background if the
    // offset were ignored.
    EXPECT_EQ(At(a, 2, 1), QColor(Qt::red));
    a.Unload();
    EXPECT_FALSE(a.Loaded());
    EXPECT_EQ(a.Size(), QSize(0, 0));
    EXPECT_FALSE(a.DrawSingle());
}

}  // namespace
