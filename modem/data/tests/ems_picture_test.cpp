/*
 * Checks that PLEMSDecoder turns EMS picture files into one-bit bitmaps and refuses files that are
 * cut short or claim impossible sizes. The tests build their files in memory, mostly with EmsFile
 * around literal bytes or rows from Pack, and Decode runs a fresh decoder over them. The result is
 * compared either as raw bytes, whose bits are inverted against the file, or as text art that Draw
 * makes from the bitmap.
 */
#include "modem/data/ems_picture.h"
#include "platform/trace.h"

#include "picture_art.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using twl::img::Bitmap;
using twl::img::DataSource;
using twl::img::PicErr;
using picturetest::Art;
using picturetest::Draw;

// An EMS picture file: the 8-byte header around width and height, then rows.
std::vector<uint8_t> EmsFile(int width, int height, const std::vector<uint8_t>& rows) {
    // Width and height are stored low byte first in 16 bits: 32000 becomes 0x00 0x7D, and -16
    // becomes 0xF0 0xFF, which the decoder has to read as negative.
    std::vector<uint8_t> f = {0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                              uint8_t(height >> 8), 0, 0};
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

// Picture rows drawn as text ('#' black), packed 1 bit a pixel with 1 for
// black, as EMS picture elements carry them.
std::vector<uint8_t> Pack(const std::vector<std::string>& art) {
    std::vector<uint8_t> bytes;
    for (const std::string& row : art)
        for (size_t x = 0; x < row.size(); x += 8) {
            uint8_t b = 0;
            // The leftmost pixel ends in the highest bit. Columns past the end of the row shift in
            // zeros, so a row "#.#" packs to 0xA0 and every row starts on a new byte.
            for (size_t i = 0; i < 8; ++i)
                b = uint8_t(b << 1 | (x + i < row.size() && row[x + i] == '#'));
            bytes.push_back(b);
        }
    return bytes;
}

std::vector<std::string> Pattern(int w, int h) {
    // The last term breaks the left-right symmetry of the two diagonals, so a mirrored picture
    // would not pass: in row 1 it blackens x = 9, as 7 * 9 + 3 = 66.
    return Art(w, h, [w](int x, int y) { return x == y || x == w - 1 - y || y == 0 || (x * 7 + y * 3) % 11 == 0; });
}

twl::img::PicStatus Decode(const std::vector<uint8_t>& file, Bitmap& bmp) {
    DataSource src("picture.ems", file);
    PLEMSDecoder dec;
    return dec.MakeBitmap(src, bmp);
}

TEST(EmsPicture, RowsAreStoredWithTheirBitsInverted) {
    Bitmap bmp;
    ASSERT_TRUE(Decode(EmsFile(16, 2, {0xFF, 0x00, 0x00, 0xFF}), bmp).ok());
    ASSERT_EQ(bmp.Bpp(), 1);
    EXPECT_EQ(bmp.Line(0)[0], 0x00);
    EXPECT_EQ(bmp.Line(0)[1], 0xFF);
    EXPECT_EQ(bmp.Line(1)[0], 0xFF);
    EXPECT_EQ(bmp.Line(1)[1], 0x00);
}

// Small (16x16), large (32x32) and variable pictures as their elements carry
// them, each saved in the picture file form.
TEST(EmsPicture, PictureElementsDecodeToTheirPixels) {
    struct Case {
        const char* name;
        int width, height;
        size_t elementBytes;
    };
    const Case cases[] = {
        {"small picture", 16, 16, 32},
        {"large picture", 32, 32, 128},
        {"variable picture 24x5", 24, 5, 15},
        {"variable picture 8x1", 8, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> art = Pattern(c.width, c.height);
        std::vector<uint8_t> data = Pack(art);
        // This checks the test's own packing first: 24x5 pixels make 3 bytes a row, 15 in all.
        ASSERT_EQ(data.size(), c.elementBytes);
        Bitmap bmp;
        twl::img::PicStatus st = Decode(EmsFile(c.width, c.height, data), bmp);
        ASSERT_TRUE(st.ok()) << st.text;
        EXPECT_EQ(bmp.Width(), c.width);
        EXPECT_EQ(bmp.Height(), c.height);
        EXPECT_EQ(Draw(bmp), art);
    }
}

TEST(EmsPicture, PixelsWithoutDataInAPartialByteAreWhite) {
    // 12 wide: one byte a row, the last four pixels have no bits.
    Bitmap bmp;
    // The rows are literal because Pack would round 12 pixels up to two bytes a row.
    ASSERT_TRUE(Decode(EmsFile(12, 2, {0xAA, 0xFF}), bmp).ok());
    EXPECT_EQ(Draw(bmp), (std::vector<std::string>{"#.#.#.#.....", "########...."}));
}

TEST(EmsPicture, ShortOrImpossiblePicturesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        PicErr expected;
    };
    // The cut header has 5 of its 8 bytes, and the cut row leaves 3 of 4. The large claim would
    // need 4000 * 32000 = 128,000,000 bytes but brings 4, and must end as a short file.
    const Case cases[] = {
        {"header cut", {0, 0, 16, 0, 2}, PicErr::kEndOfFile},
        {"last row cut", EmsFile(16, 2, {1, 2, 3}), PicErr::kEndOfFile},
        {"rows missing for a large claim", EmsFile(32000, 32000, {1, 2, 3, 4}), PicErr::kEndOfFile},
        {"negative width", EmsFile(-16, 2, {1, 2, 3, 4}), PicErr::kWrongSignature},
        {"zero height", EmsFile(16, 0, {}), PicErr::kWrongSignature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bmp;
        EXPECT_EQ(Decode(c.file, bmp).code, c.expected);
        EXPECT_TRUE(bmp.Empty());
    }
}

TEST(EmsPicture, OpenTracesAndAnnouncesOneBitPerPixel) {
    twl::TraceCapture trace;
    DataSource src("x.ems", EmsFile(24, 3, std::vector<uint8_t>(9, 0)));
    PLEMSDecoder dec;
    ASSERT_TRUE(dec.Open(src).ok());
    EXPECT_EQ(trace.text(), "Decoding EMS.\n");
    EXPECT_EQ(dec.HeaderWidth(), 24);
    EXPECT_EQ(dec.HeaderHeight(), 3);
    EXPECT_EQ(dec.Info().bpp, 1);
    EXPECT_FALSE(dec.Info().alpha);
    EXPECT_FALSE(dec.Info().greyscale);
}

}  // namespace
