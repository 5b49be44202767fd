// Pictures made by ImageMagick must decode to the pixels they were made from
// (lossy ones: to the pixels ImageMagick itself reads from them).
#include "platform/imaging/picture_decoder.h"
#include "platform/imaging/tests/external_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A file that cannot be opened comes back as an empty vector, not as a failure.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The odd width makes BMP rows need padding: 23 pixels of 24 bits take 69 bytes, padded to 72.
// Nine rows are enough to put at least one row in each of the four passes of an interlaced GIF.
constexpr int kWidth = 23;
constexpr int kHeight = 9;

// Source pictures, RGBA, row by row. Seven colours at most, so that palette
// formats hold them exactly; alpha from half to full.
enum class Source { kColour, kAlpha, kGrey, kMono };

// Every pixel is computed from its position alone, so a second call with the same kind gives
// identical bytes. The tests rely on this to rebuild the expected picture instead of keeping the
// one written to disk.
std::vector<uint8_t> MakeSource(Source kind) {
    static constexpr uint8_t kColours[7][3] = {{0x20, 0x40, 0xE0}, {0xE0, 0xC0, 0x10}, {0x10, 0xE0, 0x20},
                                               {0xFF, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF},
                                               {0x80, 0x30, 0x90}};
    std::vector<uint8_t> px;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The x / 4 term breaks up the regular step. At (4,1) the index is 12 + 5 + 1 = 18,
            // and 18 % 7 picks entry 4, black.
            const uint8_t* c = kColours[(x * 3 + y * 5 + x / 4) % 7];
            // Wraps past 255: at (22,8) the sum is 242 + 232 = 474, which gives 218.
            uint8_t grey = uint8_t((x * 11 + y * 29) % 256);
            uint8_t mono = ((x + y) % 3 == 0) ? 0 : 255;
            switch (kind) {
            case Source::kColour: px.insert(px.end(), {c[0], c[1], c[2], 255}); break;
            // Alpha stays within 128 to 255, so no pixel is fully transparent and its colour can
            // still be compared. At (4,1) it is 128 + 159 % 128 = 159.
            case Source::kAlpha: px.insert(px.end(), {c[0], c[1], c[2], uint8_t(128 + (x * 37 + y * 11) % 128)}); break;
            case Source::kGrey: px.insert(px.end(), {grey, grey, grey, 255}); break;
            case Source::kMono: px.insert(px.end(), {mono, mono, mono, 255}); break;
            }
        }
    return px;
}

// ImageMagick's own reading of a file, as RGBA bytes (for lossy formats).
std::vector<uint8_t> Reference(const fs::path& file) {
    // The rgba: output is bare samples without a header, four bytes a pixel, so a 23 x 9 picture
    // gives 828 bytes.
    auto run = RunTool({"convert", file.string(), "-depth", "8", "rgba:-"});
    EXPECT_EQ(run.exitCode, 0);
    return {run.out.begin(), run.out.end()};
}

// The size check guards the indexing below. Being fatal, it returns from this helper only; the
// calling test goes on with its next case.
void ExpectPixels(const Bitmap& bmp, const std::vector<uint8_t>& ref, int tolerance) {
    ASSERT_EQ(ref.size(), size_t(bmp.Width()) * bmp.Height() * 4);
    int bad = 0;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            const uint8_t* r = ref.data() + (size_t(y) * bmp.Width() + x) * 4;
            Rgba got = bmp.Pixel(x, y);
            // The channels are promoted to int before the subtraction, so a negative difference is
            // kept and abs sees the true distance.
            bool same = std::abs(got.r - r[0]) <= tolerance && std::abs(got.g - r[1]) <= tolerance &&
                        std::abs(got.b - r[2]) <= tolerance && std::abs(got.a - r[3]) <= tolerance;
            // The counter moves only on a mismatch, and just the first three are printed. The
            // check after the loops then reports the full count.
            if (!same && bad++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int(got.r) << " " << int(got.g)
                              << " " << int(got.b) << " " << int(got.a) << ", expected " << int(r[0])
                              << " " << int(r[1]) << " " << int(r[2]) << " " << int(r[3]);
        }
    EXPECT_EQ(bad, 0);
}

// The name is also the output file's name, and its extension tells convert which format to write
// unless prefix names one. The expected bpp is compared with both the bitmap and the decoder's
// announced info.
struct FormatCase {
    const char* name;
    Source source;
    std::vector<std::string> options;
    std::function<std::unique_ptr<twl::img::PictureDecoder>()> decoder;
    int bpp;
    bool lossy = false;  // compared with ImageMagick's reading, within 8 levels
    std::string prefix = "";
    int tolerance = 0;  // for exact formats
};

template <typename D>
std::function<std::unique_ptr<twl::img::PictureDecoder>()> Make() {
    // Returns a factory, not a decoder, so each use of a case starts with a fresh one. The pointer
    // converts to the base type, whose virtual destructor makes deleting through it correct.
    return [] { return std::make_unique<D>(); };
}

// The expected depth follows the decoder, not the file: 24-bit colour comes out as 32 bpp and
// 16-bit grey as 8. The grey16 case can still be exact because its samples were widened from 8-bit
// ones.
std::vector<FormatCase> Cases() {
    using namespace twl::img;
    const std::string off = "off";
    return {
        {"rgb.png", Source::kColour, {"-alpha", off}, Make<PngDecoder>(), 32},
        {"alpha.png", Source::kAlpha, {}, Make<PngDecoder>(), 32},
        {"grey.png", Source::kGrey, {"-alpha", off, "-type", "Grayscale", "-depth", "8"}, Make<PngDecoder>(), 8},
        {"grey16.png", Source::kGrey, {"-alpha", off, "-type", "Grayscale", "-depth", "16"}, Make<PngDecoder>(), 8},
        {"palette.gif", Source::kColour, {"-alpha", off}, Make<GifDecoder>(), 8},
        {"interlaced.gif", Source::kColour, {"-alpha", off, "-interlace", "GIF"}, Make<GifDecoder>(), 8},
        {"colour.jpg", Source::kColour, {"-alpha", off, "-quality", "90"}, Make<JpegDecoder>(), 32, true},
        {"grey.jpg", Source::kGrey, {"-alpha", off, "-type", "Grayscale"}, Make<JpegDecoder>(), 8, true},
        {"rgb.tif", Source::kColour, {"-alpha", off, "-compress", "None"}, Make<TiffDecoder>(), 32},
        {"lzw.tif", Source::kColour, {"-alpha", off, "-compress", "LZW"}, Make<TiffDecoder>(), 32},
        // libtiff hands alpha over premultiplied; undoing it costs a level.
        {"alpha.tif", Source::kAlpha, {"-compress", "LZW"}, Make<TiffDecoder>(), 32, false, "", 1},
        {"rgb.bmp", Source::kColour, {"-alpha", off, "-type", "TrueColor"}, Make<BmpDecoder>(), 32, false, "BMP3:"},
        {"palette.bmp", Source::kColour, {"-alpha", off, "-type", "Palette"}, Make<BmpDecoder>(), 8, false, "BMP3:"},
        {"mono.bmp", Source::kMono, {"-alpha", off, "-type", "Bilevel"}, Make<BmpDecoder>(), 1, false, "BMP3:"},
    };
}

class ImageMagickFormats : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs, with dir_
        // empty.
        if (!HaveTool("convert"))
            GTEST_SKIP() << "ImageMagick convert is not installed";
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/twl-imaging-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // dir_ is set only once the directory exists, so an empty path means there is nothing to
        // remove.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // Writes each case's file with convert, from a PAM file of its source
    // picture: one convert run per source, writing every file of it.
    void MakeFiles(const std::vector<FormatCase>& cases);
    fs::path File(const FormatCase& c) const { return dir_ / c.name; }

    fs::path dir_;
};

void ImageMagickFormats::MakeFiles(const std::vector<FormatCase>& cases) {
    for (Source kind : {Source::kColour, Source::kAlpha, Source::kGrey, Source::kMono}) {
        // Sources that no case uses cost neither a file nor a process. The truncation test picks
        // only kColour cases, so it runs convert once.
        if (std::none_of(cases.begin(), cases.end(), [&](const FormatCase& c) { return c.source == kind; }))
            continue;
        fs::path src = dir_ / ("source" + std::to_string(int(kind)) + ".pam");
        std::vector<uint8_t> px = MakeSource(kind);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before convert reads it. The pixels go out as a string with a known length,
        // which keeps their zero bytes.
        std::ofstream(src, std::ios::binary)
            << "P7\nWIDTH " << kWidth << "\nHEIGHT " << kHeight
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" << std::string(px.begin(), px.end());
        // Each output is written from its own copy of the source, with
        // settings that end at its closing parenthesis.
        std::vector<std::string> args = {"convert", "-respect-parentheses", src.string()};
        for (const FormatCase& c : cases) {
            if (c.source != kind)
                continue;
            // The clone is changed and written, then deleted inside the parentheses, so the image
            // list holds just the untouched source when the next case begins.
            args.insert(args.end(), {"(", "+clone"});
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {"-write", c.prefix + File(c).string(), "+delete", ")"});
        }
        // convert needs a final output argument. The real files are already written by then, so
        // the remaining source image is discarded.
        args.push_back("null:");
        EXPECT_EQ(RunTool(args).exitCode, 0);
    }
}

TEST_F(ImageMagickFormats, DecodeToTheSamePixels) {
    MakeFiles(Cases());
    for (const FormatCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source = MakeSource(c.source);
        fs::path file = File(c);
        Bitmap bmp;
        auto decoder = c.decoder();
        twl::img::PicStatus st = decoder->MakeBitmapFromFile(file.string(), bmp);
        // Fatal, so the first file that does not decode ends the loop and later cases are not
        // tried.
        ASSERT_TRUE(st.ok()) << st.text;
        EXPECT_EQ(bmp.Width(), kWidth);
        EXPECT_EQ(bmp.Height(), kHeight);
        EXPECT_EQ(bmp.Bpp(), c.bpp);
        // Info is still valid here although MakeBitmap has closed the decoder, because Close drops
        // the source and leaves the announced values.
        EXPECT_EQ(decoder->Info().bpp, c.bpp);
        // Lossy encoding has already altered the pixels, so the source picture would be the wrong
        // yardstick; a second reader of the same file is used.
        if (c.lossy)
            ExpectPixels(bmp, Reference(file), 8);
        else
            ExpectPixels(bmp, source, c.tolerance);
    }
}

TEST_F(ImageMagickFormats, TruncatedFilesFailAndLeaveNoPicture) {
    // One case for each of the five decoders, with the interlaced form chosen for GIF.
    const std::set<std::string> oneEach = {"rgb.png", "interlaced.gif", "colour.jpg", "rgb.tif", "rgb.bmp"};
    std::vector<FormatCase> cases;
    for (const FormatCase& c : Cases())
        if (oneEach.count(c.name))
            cases.push_back(c);
    MakeFiles(cases);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = ReadAll(File(c));
        // The first half keeps the signature, so the failure has to come from the missing data and
        // not from an unrecognised file.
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
            // Uncovered pixels keep the colour of the transparent index, green, with alpha 0; they
            // are not cleared to black.
            EXPECT_EQ(bmp.Pixel(x, y), inFrame ? (Rgba{255, 0, 0, 255}) : (Rgba{0, 255, 0, 0}));
        }
}

// Headers that claim more than a bitmap can hold, or more than the file
// carries, are refused before anything large is allocated.
TEST(ImagingHeaders, OversizeAndShortPicturesAreRefused) {
    // Stores the low 16 bits, low byte first: 40000 is 0x9C40 and is written as 0x40, 0x9C. The
    // upper halves of the 32-bit header fields stay zero from the vector's fill.
    auto u16 = [](std::vector<uint8_t>& v, size_t at, unsigned x) {
        v[at] = uint8_t(x);
        v[at + 1] = uint8_t(x >> 8);
    };
    // 14 bytes of file header and 40 of info header make the 54, followed by 16 bytes of pixel
    // data.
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
    // The 40000-wide BMP lacks most of its rows as well, yet the expected answer is
    // kFormatNotSupported, so its size must be judged before its length. Empty input counts as a
    // wrong signature, not as an early end.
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

// A new decoder has an empty pending_, which Decode takes as the sign that no open succeeded.
// PngDecoder can speak for the other four, since they all inherit this Decode unchanged.
TEST(ImagingHeaders, DecodeWithoutOpenIsAnError) {
    twl::img::PngDecoder png;
    Bitmap bmp;
    EXPECT_EQ(png.Decode(bmp).code, PicErr::kInternal);
}

}  // namespace
