// The animated picture control: its drawing thread starts once, always ends
// before the frames go, and the control copes with cut-off data.

#include "app/ui/animated_picture.h"

#include "gif_maker.h"
#include "platform/imaging/tests/external_tool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

using giftest::FrameSpec;

// Runs events until pred holds (the drawing thread works on its own clock).
template <class Pred>
bool WaitFor(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0. Events are processed on every round because a plain wait would keep this
    // thread's queued work from running.
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents();
    }
    return true;
}

std::vector<uint8_t> Blink(std::optional<int> delay) {
    // Two full-size frames, red then green, so the pixel at (0, 0) alone tells which frame is
    // showing. Without a value for delay, the frames carry none.
    return giftest::MakeGif(6, 4, {{0, 0, 6, 4, giftest::kRed, delay, 1}, {0, 0, 6, 4, giftest::kGreen, delay, 1}});
}

TEST(AnimatedPicture, OneFrameIsShownAtOnceWithoutAThread) {
    twl::AnimatedPicture pic;
    ASSERT_TRUE(pic.LoadFromMemory(giftest::MakeGif(5, 3, {{0, 0, 5, 3, giftest::kRed, 10, 0}})));
    EXPECT_FALSE(pic.IsAnimated());
    EXPECT_EQ(pic.GetSize(), QSize(5, 3));
    EXPECT_EQ(pic.size(), QSize(5, 3)) << "the control takes the picture's size";
    EXPECT_TRUE(pic.Draw());
    EXPECT_FALSE(pic.Running());
    // (4, 2) is the last pixel of a 5 by 3 picture, so a frame drawn only in part fails here.
    EXPECT_EQ(pic.Snapshot().pixelColor(4, 2), QColor(Qt::red));
    pic.Unload();
    EXPECT_FALSE(pic.Draw()) << "nothing loaded";
}

TEST(AnimatedPicture, PlaysOnOneThreadAndStopsBeforeTheFramesGo) {
    twl::AnimatedPicture pic;
    ASSERT_TRUE(pic.LoadFromMemory(Blink(1)));
    EXPECT_TRUE(pic.IsAnimated());
    EXPECT_FALSE(pic.Draw()) << "an animation answers 0 and plays";
    EXPECT_TRUE(pic.Running());
    EXPECT_FALSE(pic.Draw()) << "a second Draw while playing starts no second thread";
    // Green is waited for first because it is the second frame: seeing it proves that the thread
    // moved on. Red after that can only come from starting over; asked for first, it would already
    // hold on the opening frame.
    EXPECT_TRUE(WaitFor([&] { return pic.Snapshot().pixelColor(0, 0) == QColor(Qt::green); }));
    EXPECT_TRUE(WaitFor([&] { return pic.Snapshot().pixelColor(0, 0) == QColor(Qt::red); })) << "starts again";
    pic.Stop();
    EXPECT_FALSE(pic.Running());
    pic.Stop();  // without a thread only the flags are reset
    EXPECT_FALSE(pic.Draw());
    EXPECT_TRUE(pic.Running()) << "plays again after a stop";
    // Loading another picture stops the thread first; the old frames go after.
    ASSERT_TRUE(pic.LoadFromMemory(giftest::MakeGif(2, 2, {{0, 0, 2, 2, giftest::kWhite, 10, 0}})));
    EXPECT_FALSE(pic.Running());
    // The new picture has a single frame, so Draw() answers true again and needs no thread.
    EXPECT_TRUE(pic.Draw());
}

TEST(AnimatedPicture, FramesWithoutDelayWaitUntilStoppedAndDestructionJoins) {
    auto pic = std::make_unique<twl::AnimatedPicture>();
    ASSERT_TRUE(pic->LoadFromMemory(Blink(std::nullopt)));
    pic->Draw();
    // Red shows that the first frame has been drawn. With no delay given the thread then waits to
    // be stopped, which is the state the destructor has to cope with.
    ASSERT_TRUE(WaitFor([&] { return pic->Snapshot().pixelColor(0, 0) == QColor(Qt::red); }));
    QElapsedTimer t;
    t.start();
    pic.reset();  // joins the sleeping thread, then frees the frames
    // The limit catches a destructor that sits out a long wait instead of waking the thread.
    EXPECT_LT(t.elapsed(), 2000);
}

TEST(AnimatedPicture, CutOffDataLoadsWhatIsWholeOrNothing) {
    const std::vector<uint8_t> full = Blink(2);
    twl::AnimatedPicture pic;
    // Lengths run 0, 3, 6 and so on, starting with empty data. The one control is reused
    // throughout, so a failed load must also drop the picture of an earlier successful one, or the
    // size check below fails.
    for (size_t n = 0; n <= full.size(); n += 3) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
        if (pic.LoadFromMemory(cut)) {
            pic.Draw();
            EXPECT_FALSE(pic.GetSize().isEmpty());
        } else {
            EXPECT_FALSE(pic.Draw()) << "an empty control draws nothing";
            EXPECT_TRUE(pic.GetSize().isEmpty());
        }
    }
    pic.Unload();
    EXPECT_FALSE(pic.Running());
}

}  // namespace

namespace {

// The pictures the phone panel's sub-panels show: each is built in, loads,
// and has the frames and size ImageMagick reads in the shipped file.
TEST(AnimatedPicture, ShippedPicturesLoadAsImageMagickReadsThem) {
    struct Case {
        int id;
        const char* what;
        bool animated;
    };
    const Case cases[] = {
        {465, "warning", false}, {466, "error", false},         {467, "question", false}, {468, "information", false},
        {469, "progress", true}, {500, "incoming call", true}, {501, "calling", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file =
            std::string(std::getenv("TWL_SOURCE_DIR")) + "/resources/gif/" + std::to_string(c.id) + ".gif";
        // The format string ends in a line feed and identify applies it to each frame, so the
        // number of output lines is the number of frames.
        const twl::testing::ToolRun info = twl::testing::RunTool({"identify", "-format", "%m %w %h\n", file});
        ASSERT_EQ(info.exitCode, 0) << file;
        std::istringstream lines(info.out);
        std::string format;
        int frames = 0, width = 0, height = 0;
        // The frame count goes up once per line, while format, width and height are overwritten
        // and end up holding the last line's values.
        for (std::string line; std::getline(lines, line); ++frames)
            std::istringstream(line) >> format >> width >> height;
        EXPECT_EQ(format, "GIF");
        EXPECT_EQ(frames > 1, c.animated) << frames << " frames";

        twl::AnimatedPicture pic;
        ASSERT_TRUE(pic.LoadFromResource(c.id));
        EXPECT_EQ(pic.GetSize(), QSize(width, height));
        EXPECT_EQ(pic.IsAnimated(), c.animated);
        // The built-in copy is also decoded directly, because the frame count is compared through
        // GifAnimation and not through the control.
        QFile built(QStringLiteral(":/twl/gif/%1.gif").arg(c.id));
        ASSERT_TRUE(built.open(QIODevice::ReadOnly));
        twl::GifAnimation anim;
        const QByteArray bytes = built.readAll();
        ASSERT_TRUE(anim.Load({reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())}, Qt::white));
        if (c.animated) {
            EXPECT_EQ(int(anim.Frames().size()), frames) << "every frame decodes";
        } else {
            // Drawn: the middle of the picture is not the background.
            ASSERT_TRUE(pic.Draw());
            const QImage shown = pic.Snapshot();
            // The corner pixel stands for the background. A picture that loaded but drew nothing
            // would have the same colour in both places.
            EXPECT_NE(shown.pixelColor(width / 2, height / 2 + 1), shown.pixelColor(0, 0));
        }
    }
    twl::AnimatedPicture none;
    EXPECT_FALSE(none.LoadFromResource(464)) << "no such picture";
}

}  // namespace
