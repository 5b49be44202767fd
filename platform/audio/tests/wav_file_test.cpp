#include "platform/audio/wav_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using twl::audio::ParseWav;
using twl::audio::WavData;

void Put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
void PutId(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

struct WavRecipe {
    unsigned tag = 1, channels = 1, rate = 16000, bits = 16;
    std::vector<uint8_t> data = {1, 0, 2, 0, 3, 0};
    uint32_t claimedData = 0;  // 0: the true size
    bool extraChunk = false;
};

std::vector<uint8_t> MakeWav(const WavRecipe& s) {
    std::vector<uint8_t> v;
    PutId(v, "RIFF");
    Put32(v, 0);  // the RIFF size is not relied on
    PutId(v, "WAVE");
    if (s.extraChunk) {  // an odd-sized chunk before the format, padded to even
        PutId(v, "LIST");
        Put32(v, 3);
        v.insert(v.end(), {'a', 'b', 'c', 0});
    }
    PutId(v, "fmt ");
    Put32(v, 16);
    Put16(v, s.tag);
    Put16(v, s.channels);
    Put32(v, s.rate);
    Put32(v, s.rate * s.channels * s.bits / 8);
    Put16(v, s.channels * s.bits / 8);
    Put16(v, s.bits);
    PutId(v, "data");
    Put32(v, s.claimedData ? s.claimedData : uint32_t(s.data.size()));
    v.insert(v.end(), s.data.begin(), s.data.end());
    return v;
}

TEST(WavFile, ParsesPcmFilesAndRefusesOthers) {
    struct Case {
        const char* name;
        WavRecipe recipe;
        bool ok;
        size_t frames;
    };
    WavRecipe stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    stereo8.data = {128, 128, 0, 255, 7};  // a half frame at the end is dropped
    WavRecipe claimsMore;
    claimsMore.claimedData = 0xFFFFFFFF;
    WavRecipe padded;
    padded.extraChunk = true;
    WavRecipe adpcm;
    adpcm.tag = 2;
    WavRecipe bits24;
    bits24.bits = 24;
    WavRecipe noChannels;
    noChannels.channels = 0;
    const Case cases[] = {
        {"mono 16-bit", WavRecipe{}, true, 3},
        {"stereo 8-bit", stereo8, true, 2},
        {"data size past the end", claimsMore, true, 3},
        {"odd chunk before the format", padded, true, 3},
        {"ADPCM", adpcm, false, 0},
        {"24-bit", bits24, false, 0},
        {"no channels", noChannels, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavData wav;
        std::string error;
        EXPECT_EQ(ParseWav(MakeWav(c.recipe), wav, error), c.ok) << error;
        EXPECT_EQ(wav.Frames(), c.frames);
    }
}

TEST(WavFile, TruncatedHeadersAreRefused) {
    std::vector<uint8_t> wav = MakeWav(WavRecipe{});
    for (size_t cut : {size_t(0), size_t(4), size_t(11), size_t(20), size_t(36), size_t(43)}) {
        SCOPED_TRACE(cut);
        WavData out;
        std::string error;
        EXPECT_FALSE(ParseWav(std::span(wav).first(cut), out, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(WavFile, MissingFileIsAnError) {
    WavData out;
    std::string error;
    EXPECT_FALSE(twl::audio::ReadWavFile("/nonexistent/x.wav", out, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
