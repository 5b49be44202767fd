/*
 * Checks by example the bitmap's size limits, row packing and palette lookup, the data source's
 * all-or-nothing reads, and the test that names a file's kind from its first bytes. Inputs are
 * built by hand in memory, and the one path used is expected to be missing. The tests share no
 * state and can run in any order.
 */
#include "platform/imaging/bitmap.h"
#include "platform/imaging/data_source.h"
#include "platform/imaging/file_type.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using twl::img::Bitmap;
using twl::img::PicErr;
using twl::img::PicFileType;
using twl::img::Rgba;

TEST(Bitmap, CreateRefusesSizesAndDepthsItCannotHold) {
    struct Case {
        int w, h, bpp;
        PicErr expected;
    };
    // The side limit is inclusive: kMaxSide passes and kMaxSide + 1 is refused. The last case
    // passes each side's check but fails on the total, hence kNoMemory instead of
    // kFormatNotSupported.
    const Case cases[] = {
        {16, 16, 1, PicErr::kOk},
        {Bitmap::kMaxSide, 1, 32, PicErr::kOk},
        {0, 5, 8, PicErr::kFormatNotSupported},
        {5, -1, 8, PicErr::kFormatNotSupported},
        {Bitmap::kMaxSide + 1, 1, 1, PicErr::kFormatNotSupported},
        {8, 8, 24, PicErr::kFormatNotSupported},
        {Bitmap::kMaxSide, Bitmap::kMaxSide, 32, PicErr::kNoMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.bpp));
        Bitmap bmp;
        EXPECT_EQ(bmp.Create(c.w, c.h, c.bpp).code, c.expected);
        EXPECT_EQ(bmp.Empty(), c.expected != PicErr::kOk);
    }
}

TEST(Bitmap, OneBitRowsPackLeftmostPixelInTheHighBit) {
    Bitmap bmp;
    ASSERT_TRUE(bmp.Create(10, 2, 1).ok());
    // Ten pixels of one bit need two bytes, and the stride is exactly that, with no padding to
    // four.
    EXPECT_EQ(bmp.Stride(), 2u);
    bmp.Line(1)[0] = 0x80;
    bmp.Line(1)[1] = 0x40;  // pixel 9
    // No palette was set, so a 1 bit reads as white and a 0 bit as black.
    EXPECT_EQ(bmp.Pixel(0, 1), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(bmp.Pixel(1, 1), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(bmp.Index(9, 1), 1);
    EXPECT_EQ(bmp.Index(8, 1), 0);
    EXPECT_EQ(bmp.Index(0, 0), 0);
}

TEST(Bitmap, IndexOutsideThePaletteReadsAsBlack) {
    Bitmap bmp;
    ASSERT_TRUE(bmp.Create(2, 1, 8).ok());
    // A new 8-bit bitmap counts as greyscale until a palette with colour replaces the default.
    EXPECT_TRUE(bmp.IsGreyscale());
    bmp.SetPalette({Rgba{1, 2, 3, 255}});
    bmp.Line(0)[1] = 7;
    EXPECT_EQ(bmp.Pixel(0, 0), (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(bmp.Pixel(1, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_FALSE(bmp.IsGreyscale());
}

TEST(DataSource, ReadConsumesOnlyWhatIsThere) {
    twl::img::DataSource src("x", {1, 2, 3});
    ASSERT_NE(src.Read(2), nullptr);
    // A short Read answers null and leaves the position alone, while Peek below hands out whatever
    // remains, one byte of the five asked for.
    EXPECT_EQ(src.Read(2), nullptr);  // one byte left: nothing consumed
    EXPECT_EQ(src.Remaining(), 1u);
    EXPECT_EQ(src.Peek(5).size(), 1u);
    ASSERT_NE(src.Read(1), nullptr);
    EXPECT_EQ(src.Remaining(), 0u);
}

TEST(DataSource, MissingFileIsReported) {
    twl::img::DataSource src;
    EXPECT_EQ(twl::img::DataSource::FromFile("/nonexistent/dir/x.png", src).code, PicErr::kFileNotFound);
}

TEST(FileType, ContentTestKnowsEachSignature) {
    struct Case {
        std::string head;
        PicFileType expected;
    };
    std::string emf(44, '\0');
    emf.replace(40, 4, " EMF");
    std::string pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    // The TIFF heads state their length because a plain literal would end at the embedded zero,
    // cutting "MM\0*" to two bytes.
    const Case cases[] = {
        {"\x89PNG\r\n\x1a\n....", PicFileType::kPng},
        {"\xff\xd8\xff\xe0", PicFileType::kJpeg},
        {"GIF89a", PicFileType::kGif},
        {std::string("II*\0", 4), PicFileType::kTiff},
        {std::string("MM\0*", 4), PicFileType::kTiff},
        {"BM....", PicFileType::kBmp},
        {"8BPS", PicFileType::kPsd},
        {"P5\n3 3\n255\n", PicFileType::kPgm},
        {"P6 1 1 255 ", PicFileType::kPpm},
        {"P4\n1 1\n", PicFileType::kUnknown},  // bitmap form: not a kind of the list
        {emf, PicFileType::kEmf},
        {pcx, PicFileType::kPcx},
        {pcx.substr(0, 100), PicFileType::kUnknown},  // a PCX header is 128 bytes
        {"B", PicFileType::kUnknown},
        {"", PicFileType::kUnknown},
        {"hello world", PicFileType::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.substr(0, 8));
        std::vector<uint8_t> bytes(c.head.begin(), c.head.end());
        EXPECT_EQ(twl::img::DetectFileType(bytes), c.expected);
    }
}

}  // namespace
