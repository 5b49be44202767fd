// Sizes a file states are checked against the caps before memory is taken:
// a small file that claims a huge chunk or picture fails without a large
// allocation. The allocations are watched through the address sanitizer's
// allocation hook, so these tests need a sanitizer build.
#include "platform/imaging/picture_decoder.h"
#include "platform/imaging/tests/external_tool.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TWL_HAVE_ALLOC_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TWL_HAVE_ALLOC_HOOK 1
#endif
#endif

#ifdef TWL_HAVE_ALLOC_HOOK
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

using twl::img::Bitmap;
using twl::img::PicErr;
using twl::img::PicStatus;

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

#ifdef TWL_HAVE_ALLOC_HOOK
void OnMalloc(const volatile void*, size_t size) {
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}
void OnFree(const volatile void*) {}
#endif

// The largest single allocation made while fn runs; false when this build
// cannot watch allocations.
bool LargestAllocation(const std::function<void()>& fn, size_t& largest) {
#ifdef TWL_HAVE_ALLOC_HOOK
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    if (!installed)
        return false;
    g_largest = 0;
    g_watching = true;
    fn();
    g_watching = false;
    largest = g_largest;
    return true;
#else
    (void)fn;
    (void)largest;
    return false;
#endif
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8)
        v.push_back(uint8_t(x >> shift));
}

// A PNG chunk with its length and CRC; statedLength replaces the real length
// when given (the data then need not be there).
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data,
           uint32_t statedLength = 0) {
    Put32(png, statedLength ? statedLength : uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Put32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

std::vector<uint8_t> Png(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    Chunk(png, "IHDR", ihdr);
    return png;
}

std::vector<uint8_t> LittleBmp(int32_t width, int32_t height) {
    std::vector<uint8_t> bmp(54 + 64, 0);
    auto put = [&](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = uint8_t(x >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(10, 54);
    put(14, 40);
    put(18, uint32_t(width));
    put(22, uint32_t(height));
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

// A small JPEG made by ImageMagick with its frame header claiming another size.
std::vector<uint8_t> JpegClaiming(bool progressive, uint16_t width, uint16_t height) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("twl-limits-" + std::to_string(::getpid()) + ".jpg");
    std::vector<std::string> args = {"convert", "-size", "16x16", "xc:#3366cc"};
    if (progressive)
        args.insert(args.end(), {"-interlace", "Plane"});
    args.push_back(file.string());
    if (twl::testing::RunTool(args).exitCode != 0)
        return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(file);
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    return {};
}

TEST(ImagingLimits, StatedSizesAreCheckedBeforeMemoryIsTaken) {
    // 54 bytes: a 1x1 picture, then a text chunk that claims 2 GiB.
    std::vector<uint8_t> hugeText = Png(1, 1);
    Chunk(hugeText, "tEXt", {'T', 'i', 't', 'l', 'e', 0, 'a', 'b', 'c'}, 0x7FFFFFF0);
    ASSERT_EQ(hugeText.size(), 54u);
    // 30000 x 2000 RGBA rows from a file of 60 bytes.
    std::vector<uint8_t> hugeRows = Png(30000, 2000);
    Chunk(hugeRows, "IDAT", {0x78, 0x9C, 0x03, 0, 0, 0, 0, 1});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        PicStatus (*fn)(std::span<const uint8_t>, Bitmap&);
        PicErr expected;
    };
    std::vector<Case> cases = {
        {"png text chunk of 2 GiB", hugeText, &twl::img::DecodePng, PicErr::kEndOfFile},
        {"png rows the file cannot hold", hugeRows, &twl::img::DecodePng, PicErr::kEndOfFile},
        {"bmp 8000 x 8000 in 118 bytes", LittleBmp(8000, 8000), &twl::img::DecodeBmp, PicErr::kEndOfFile},
    };
    if (twl::testing::HaveTool("convert")) {
        cases.push_back({"baseline jpeg 8000 x 8000", JpegClaiming(false, 8000, 8000), &twl::img::DecodeJpeg,
                         PicErr::kEndOfFile});
        cases.push_back({"progressive jpeg 30000 x 30000", JpegClaiming(true, 30000, 30000),
                         &twl::img::DecodeJpeg, PicErr::kEndOfFile});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        Bitmap out;
        PicStatus st;
        size_t largest = 0;
        if (!LargestAllocation([&] { st = c.fn(c.bytes, out); }, largest))
            GTEST_SKIP() << "allocations can be watched only in an address-sanitizer build";
        EXPECT_EQ(st.code, c.expected) << st.text;
        EXPECT_TRUE(out.Empty());
        EXPECT_LT(largest, size_t{16} << 20);
    }
}

}  // namespace
