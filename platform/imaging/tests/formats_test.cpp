// Pictures made by ImageMagick must decode to the pixels ImageMagick itself
// reads from them.
#include "platform/imaging/picture_decoder.h"
#include "platform/imaging/tests/external_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;
using twl::img::Bitmap;
using twl::img::PicErr;
using twl::img::Rgba;
using twl::testing::HaveTool;
using twl::testing::RunTool;

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ImageMagickFormats : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert"))
            GTEST_SKIP() << "ImageMagick convert is not installed";
        char tmpl[] = "/tmp/twl-imaging-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // Makes a picture with convert: a colour gradient with a few marked pixels.
    // prefix names the output format where the file name does not ("BMP3:").
    fs::path Make(const std::string& name, const std::vector<std::string>& options,
                  const std::string& prefix = "") {
        fs::path out = dir_ / name;
        std::vector<std::string> args = {"convert", "-size", "23x9", "gradient:#2040e0-#e0c010", "-strip",
                                          "-fill", "#10e020", "-draw", "point 3,2",
                                          "-fill", "#ff0000", "-draw", "point 22,8"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(prefix + out.string());
        EXPECT_EQ(RunTool(args).exitCode, 0) << name;
        return out;
    }
    fs::path dir_;
};

// ImageMagick's own reading of the file, as RGBA bytes.
std::vector<uint8_t> Reference(const fs::path& file) {
    auto run = RunTool({"convert", file.string(), "-depth", "8", "rgba:-"});
    EXPECT_EQ(run.exitCode, 0);
    return {run.out.begin(), run.out.end()};
}

void ExpectPixels(const Bitmap& bmp, const std::vector<uint8_t>& ref, int tolerance) {
    ASSERT_EQ(ref.size(), size_t(bmp.Width()) * bmp.Height() * 4);
    int bad = 0;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            const uint8_t* r = ref.data() + (size_t(y) * bmp.Width() + x) * 4;
            Rgba got = bmp.Pixel(x, y);
            bool same = std::abs(got.r - r[0]) <= tolerance && std::abs(got.g - r[1]) <= tolerance &&
                        std::abs(got.b - r[2]) <= tolerance && std::abs(got.a - r[3]) <= tolerance;
            if (!same && bad++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int(got.r) << " " << int(got.g)
                              << " " << int(got.b) << " " << int(got.a) << ", ImageMagick " << int(r[0])
                              << " " << int(r[1]) << " " << int(r[2]) << " " << int(r[3]);
        }
    EXPECT_EQ(bad, 0);
}

struct FormatCase {
    const char* name;
    std::vector<std::string> options;
    std::function<std::unique_ptr<twl::img::PictureDecoder>()> decoder;
    int bpp;
    int tolerance;
    std::string prefix = "";
};

template <typename D>
std::function<std::unique_ptr<twl::img::PictureDecoder>()> Make() {
    return [] { return std::make_unique<D>(); };
}

std::vector<FormatCase> Cases() {
    using namespace twl::img;
    return {
        {"rgb.png", {}, Make<PngDecoder>(), 32, 0},
        {"alpha.png", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel"},
         Make<PngDecoder>(), 32, 1},
        {"grey.png", {"-colorspace", "Gray", "-depth", "8"}, Make<PngDecoder>(), 8, 0},
        {"grey16.png", {"-colorspace", "Gray", "-depth", "16"}, Make<PngDecoder>(), 8, 1},
        {"palette.gif", {"+dither", "-colors", "7"}, Make<GifDecoder>(), 8, 0},
        {"interlaced.gif", {"+dither", "-colors", "16", "-interlace", "GIF"}, Make<GifDecoder>(), 8, 0},
        {"colour.jpg", {"-quality", "90"}, Make<JpegDecoder>(), 32, 8},
        {"grey.jpg", {"-colorspace", "Gray"}, Make<JpegDecoder>(), 8, 8},
        {"rgb.tif", {"-compress", "None"}, Make<TiffDecoder>(), 32, 0},
        {"lzw.tif", {"-compress", "LZW"}, Make<TiffDecoder>(), 32, 0},
        {"rgb.bmp", {"-type", "TrueColor"}, Make<BmpDecoder>(), 32, 0, "BMP3:"},
        {"palette.bmp", {"+dither", "-colors", "9", "-type", "Palette"}, Make<BmpDecoder>(), 8, 0, "BMP3:"},
        {"mono.bmp", {"-monochrome"}, Make<BmpDecoder>(), 1, 0, "BMP3:"},
    };
}

TEST_F(ImageMagickFormats, DecodeToTheSamePixels) {
    for (const FormatCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        fs::path file = Make(c.name, c.options, c.prefix);
        Bitmap bmp;
        auto decoder = c.decoder();
        twl::img::PicStatus st = decoder->MakeBitmapFromFile(file.string(), bmp);
        ASSERT_TRUE(st.ok()) << st.text;
        EXPECT_EQ(bmp.Width(), 23);
        EXPECT_EQ(bmp.Height(), 9);
        EXPECT_EQ(bmp.Bpp(), c.bpp);
        EXPECT_EQ(decoder->Info().bpp, c.bpp);
        ExpectPixels(bmp, Reference(file), c.tolerance);
    }
}

TEST_F(ImageMagickFormats, TruncatedFilesFailAndLeaveNoPicture) {
    const std::set<std::string> oneEach = {"rgb.png", "interlaced.gif", "colour.jpg", "rgb.tif", "rgb.bmp"};
    for (const FormatCase& c : Cases()) {
        if (!oneEach.count(c.name))
            continue;
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = ReadAll(Make(c.name, c.options, c.prefix));
        bytes.resize(bytes.size() / 2);
        twl::img::DataSource src(c.name, bytes);
        Bitmap bmp;
        twl::img::PicStatus st = c.decoder()->MakeBitmap(src, bmp);
        EXPECT_FALSE(st.ok());
        EXPECT_TRUE(bmp.Empty());
    }
}

TEST(GifScreen, WhatTheFrameDoesNotCoverIsTransparent) {
    // A 4x3 screen, colours red and green, green transparent, and one red
    // 2x1 frame at (1,1).
    const std::vector<uint8_t> gif = {
        'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0x80, 0, 0,   // screen, 2-colour table
        0xFF, 0, 0, 0, 0xFF, 0,                                  // red, green
        0x21, 0xF9, 4, 1, 0, 0, 1, 0,                            // transparent index 1
        0x2C, 1, 0, 1, 0, 2, 0, 1, 0, 0,                         // frame 2x1 at (1,1)
        2, 2, 0x04, 0x0A, 0, ';'};                               // LZW: clear, 0, 0, end
    Bitmap bmp;
    ASSERT_TRUE(twl::img::DecodeGif(gif, bmp).ok());
    ASSERT_EQ(bmp.Width(), 4);
    ASSERT_EQ(bmp.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            bool inFrame = y == 1 && (x == 1 || x == 2);
            EXPECT_EQ(bmp.Pixel(x, y), inFrame ? (Rgba{255, 0, 0, 255}) : (Rgba{0, 255, 0, 0}));
        }
}

// Headers that claim more than a bitmap can hold, or more than the file
// carries, are refused before anything large is allocated.
TEST(ImagingHeaders, OversizeAndShortPicturesAreRefused) {
    auto u16 = [](std::vector<uint8_t>& v, size_t at, unsigned x) {
        v[at] = uint8_t(x);
        v[at + 1] = uint8_t(x >> 8);
    };
    std::vector<uint8_t> bmp(54 + 16, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    u16(bmp, 10, 54);
    u16(bmp, 14, 40);
    u16(bmp, 18, 40000);  // width 40000
    u16(bmp, 22, 2);
    u16(bmp, 26, 1);
    u16(bmp, 28, 24);
    std::vector<uint8_t> shortBmp = bmp;
    u16(shortBmp, 18, 4);
    u16(shortBmp, 22, 100);  // 100 rows of 12 bytes claimed, 16 bytes present
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                                ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, ';'};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        twl::img::PicStatus (*fn)(std::span<const uint8_t>, Bitmap&);
        PicErr expected;
    };
    const Case cases[] = {
        {"bmp 40000 wide", bmp, &twl::img::DecodeBmp, PicErr::kFormatNotSupported},
        {"bmp rows missing", shortBmp, &twl::img::DecodeBmp, PicErr::kEndOfFile},
        {"gif 65535 square", gif, &twl::img::DecodeGif, PicErr::kFormatNotSupported},
        {"garbage as png", {1, 2, 3, 4, 5, 6, 7, 8}, &twl::img::DecodePng, PicErr::kWrongSignature},
        {"garbage as jpeg", {1, 2, 3, 4, 5, 6, 7, 8}, &twl::img::DecodeJpeg, PicErr::kWrongSignature},
        {"garbage as tiff", {1, 2, 3, 4, 5, 6, 7, 8}, &twl::img::DecodeTiff, PicErr::kWrongSignature},
        {"empty gif", {}, &twl::img::DecodeGif, PicErr::kWrongSignature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap out;
        twl::img::PicStatus st = c.fn(c.bytes, out);
        EXPECT_EQ(st.code, c.expected) << st.text;
        EXPECT_TRUE(out.Empty());
    }
}

TEST(ImagingHeaders, DecodeWithoutOpenIsAnError) {
    twl::img::PngDecoder png;
    Bitmap bmp;
    EXPECT_EQ(png.Decode(bmp).code, PicErr::kInternal);
}

}  // namespace
