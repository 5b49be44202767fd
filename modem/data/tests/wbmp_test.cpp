/*
 * Checks the WBMP decoder first on hand-written bytes, then against pictures made by outside
 * programs. The byte tests fix the number format, row padding and the error given for each kind of
 * bad file. The tool tests draw a pattern, write it as PBM, let the tool convert it and compare
 * the decoded pixels with the drawing. They are skipped when the tool is absent.
 */
#include "modem/data/wbmp.h"
#include "platform/imaging/tests/external_tool.h"

#include "picture_art.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using twl::img::Bitmap;
using twl::img::DataSource;
using twl::img::PicErr;
using picturetest::Art;
using picturetest::Draw;
using twl::testing::HaveTool;
using twl::testing::RunTool;

twl::img::PicStatus Decode(const std::vector<uint8_t>& file, Bitmap& bmp) {
    DataSource src("picture.wbmp", file);
    PLWBMPDecoder dec;
    return dec.MakeBitmap(src, bmp);
}

// The marked last column sits right beside the padding bits, and the uneven scatter makes a
// shifted or swapped row show up.
std::vector<std::string> Pattern(int w, int h) {
    return Art(w, h, [w](int x, int y) { return x == y || x == w - 1 || (x * 5 + y * 3) % 7 == 0; });
}

TEST(WbmpInteger, SevenBitsAByteMostSignificantFirst) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::optional<uint32_t> value;
        size_t consumed;
    };
    // 0x82 0x2C is 2 * 128 + 44 = 300, and the 0x55 after it must stay unread. Four bytes of 0xFF
    // give 4 * 7 = 28 set bits, and the fifth byte is left alone. A number cut short has still
    // used up the bytes it read.
    const Case cases[] = {
        {{0x0A}, 10, 1},
        {{0x81, 0x00}, 128, 2},
        {{0x82, 0x2C, 0x55}, 300, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},  // the fourth byte ends it
        {{0x81}, std::nullopt, 1},
        {{}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        DataSource src("x", c.bytes);
        EXPECT_EQ(ReadWbmpInteger(src), c.value);
        EXPECT_EQ(src.Position(), c.consumed);
    }
}

TEST(Wbmp, RowsArePaddedToWholeBytesAndCopiedUnchanged) {
    // 10 wide: two bytes a row.
    Bitmap bmp;
    // A set bit is white. 0x7F starts with a 0 bit, so pixel 0 of the first row is black; 0x40
    // starts with 01, so pixel 8 of the second row is. The low six bits of each row's second byte
    // are padding and are not drawn.
    ASSERT_TRUE(Decode({0, 0, 10, 2, 0x7F, 0xC0, 0xFF, 0x40}, bmp).ok());
    EXPECT_EQ(bmp.Line(0)[0], 0x7F);
    EXPECT_EQ(bmp.Line(0)[1], 0xC0);
    EXPECT_EQ(Draw(bmp), (std::vector<std::string>{"#.........", "........#."}));
}

TEST(Wbmp, ShortOrImpossiblePicturesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        PicErr expected;
    };
    // The expected codes also fix the order of the checks. 0x81 0x80 0x00 is 16384, an accepted
    // side, so that file fails for its missing rows. 0x83 0x80 0x00 is 49152, and its size is
    // refused although its row data is short as well.
    const Case cases[] = {
        {"no height", {0, 0, 10}, PicErr::kEndOfFile},
        {"height cut inside its bytes", {0, 0, 10, 0x81}, PicErr::kEndOfFile},
        {"last row cut", {0, 0, 10, 2, 1, 2, 3}, PicErr::kEndOfFile},
        {"rows missing for a large claim", {0, 0, 0x81, 0x80, 0x00, 0x81, 0x80, 0x00, 1, 2}, PicErr::kEndOfFile},
        {"zero width", {0, 0, 0, 2}, PicErr::kFormatNotSupported},
        {"wider than a bitmap holds", {0, 0, 0x83, 0x80, 0x00, 1, 0xFF}, PicErr::kFormatNotSupported},
        {"empty", {}, PicErr::kEndOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bmp;
        EXPECT_EQ(Decode(c.file, bmp).code, c.expected);
        // A refused file must leave no half-made picture behind.
        EXPECT_TRUE(bmp.Empty());
    }
}

class WbmpTools : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/twl-wbmp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A plain PBM (1 is black) of the drawing.
    fs::path WritePbm(const std::vector<std::string>& art) {
        fs::path p = dir_ / "in.pbm";
        std::ofstream out(p);
        // PBM gives the width before the height. The width is taken from the first row, so the
        // drawing needs at least one row, with all rows equally long.
        out << "P1\n" << art[0].size() << " " << art.size() << "\n";
        for (const std::string& row : art) {
            for (char c : row)
                out << (c == '#' ? "1 " : "0 ");
            out << "\n";
        }
        return p;
    }
    fs::path dir_;
};

// Sizes that need one, two and (past 255) more header bytes, and rows that
// end inside a byte.
constexpr int kSizes[][2] = {{10, 3}, {16, 4}, {130, 5}, {300, 2}};

// A width of 10 leaves 6 padding bits in two bytes, and 300 leaves 4 in 38 bytes, while 16 fills
// its rows exactly. PBM and WBMP use opposite bit values for black, so equal drawings also prove
// the polarity.
TEST_F(WbmpTools, NetpbmPicturesDecodeToTheSamePixels) {
    if (!HaveTool("pbmtowbmp"))
        GTEST_SKIP() << "netpbm is not installed";
    for (const auto& size : kSizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        std::vector<std::string> art = Pattern(size[0], size[1]);
        auto run = RunTool({"pbmtowbmp", WritePbm(art).string()});
        ASSERT_EQ(run.exitCode, 0);
        Bitmap bmp;
        twl::img::PicStatus st = Decode({run.out.begin(), run.out.end()}, bmp);
        ASSERT_TRUE(st.ok()) << st.text;
        EXPECT_EQ(Draw(bmp), art);
    }
}

TEST_F(WbmpTools, ImageMagickPicturesDecodeToTheSamePixels) {
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick convert is not installed";
    // ImageMagick's WBMP writer is slow to start: one size within a byte's
    // range and one beyond.
    for (const auto& size : {kSizes[0], kSizes[3]}) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        std::vector<std::string> art = Pattern(size[0], size[1]);
        // The wbmp: prefix picks the output format, since a dash for standard output has no file
        // extension to tell it.
        auto run = RunTool({"convert", WritePbm(art).string(), "wbmp:-"});
        ASSERT_EQ(run.exitCode, 0);
        Bitmap bmp;
        twl::img::PicStatus st = Decode({run.out.begin(), run.out.end()}, bmp);
        ASSERT_TRUE(st.ok()) << st.text;
        EXPECT_EQ(Draw(bmp), art);
    }
}

}  // namespace
