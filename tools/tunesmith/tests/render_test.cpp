/*
 * Checks rendered audio by measuring it instead of comparing it with stored samples: length, peak
 * level, zero crossings and the size of the samples at note edges. Melodies are built by hand from
 * tones, so the iMelody parser plays no part. The last test encodes three known samples and checks
 * header fields and data bytes at fixed offsets.
 */
#include "tools/tunesmith/melody.h"
#include "tools/tunesmith/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using tunesmith::Melody;
using tunesmith::Style;
using tunesmith::Tone;

// A low round rate keeps the sample indexes below easy to follow: half a second is 4000 samples.
constexpr int kRate = 8000;

// Covers samples from "from" up to but not including "to". An empty range gives 0, so the
// continuous style, with no silent tail, passes the silence check.
int Peak(const std::vector<int16_t>& s, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::abs(int(s[i])));
    return peak;
}

TEST(Render, LengthFollowsTheTonesWithoutDrift) {
    Melody m;
    // 1000 tones of a third of a second each: boundaries land on the nearest
    // sample of the running time.
    for (int i = 0; i < 1000; ++i)
        m.tones.push_back(Tone{440, 1.0 / 3, 7});
    // One tone is 2666.67 samples. Rounding each tone by itself to 2667 would give 2667000
    // samples, while rounding the running time gives 2666667.
    EXPECT_EQ(tunesmith::Render(m, kRate).size(), size_t(std::llround(1000.0 * kRate / 3)));
}

TEST(Render, StyleDecidesHowMuchOfANoteSounds) {
    struct Case {
        Style style;
        size_t silentTail;  // samples of a 1-second note left silent
    };
    const Case cases[] = {{Style::kContinuous, 0}, {Style::kNatural, 800}, {Style::kStaccato, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        Melody m;
        m.style = c.style;
        m.tones = {Tone{440, 1.0, 15}};
        std::vector<int16_t> s = tunesmith::Render(m, kRate);
        ASSERT_EQ(s.size(), size_t(kRate));
        size_t soundEnd = s.size() - c.silentTail;
        EXPECT_GT(Peak(s, 0, soundEnd), 20000);
        EXPECT_EQ(Peak(s, soundEnd, s.size()), 0);
    }
}

TEST(Render, VolumeScalesAndRestsAreSilent) {
    Melody m;
    m.style = Style::kContinuous;
    // Each tone fills 4000 samples. The last check below covers both a rest at full volume and a
    // note at volume 0, since either must give silence.
    m.tones = {Tone{440, 0.5, 15}, Tone{440, 0.5, 5}, Tone{0, 0.5, 15}, Tone{440, 0.5, 0}};
    std::vector<int16_t> s = tunesmith::Render(m, kRate);
    int loud = Peak(s, 0, 4000);
    int soft = Peak(s, 4000, 8000);
    EXPECT_LE(loud, 32767);
    EXPECT_NEAR(double(soft) / loud, 5.0 / 15, 0.01);
    EXPECT_EQ(Peak(s, 8000, 16000), 0);
}

TEST(Render, PitchIsTheNoteFrequency) {
    Melody m;
    m.style = Style::kContinuous;
    m.tones = {Tone{tunesmith::NoteFrequency(3, 9), 1.0, 10}};  // A, 440 Hz
    std::vector<int16_t> s = tunesmith::Render(m, kRate);
    // A sine changes sign twice a cycle, so 440 Hz gives about 880 crossings in a second. The
    // continuous style matters: a silent tail would lose some of them.
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    EXPECT_NEAR(crossings, 880, 4);
}

TEST(Render, NotesStartAndEndWithoutAClick) {
    Melody m;
    m.tones = {Tone{1000, 0.25, 15}};
    std::vector<int16_t> s = tunesmith::Render(m, kRate);
    // At 1000 Hz there are 8 samples to a cycle, so without a fade the second sample would already
    // be at 0.7 of the peak.
    EXPECT_LT(std::abs(s[1]), 3000);
    // 0.25 s is 2000 samples, of which the natural style sounds 1800, so the last sounding index
    // is 1799.
    size_t lastSounding = size_t(0.25 * kRate * 0.9) - 1;
    EXPECT_LT(std::abs(s[lastSounding]), 3000);
}

TEST(EncodeWav, HeaderDescribesMono16BitPcm) {
    std::vector<uint8_t> wav = tunesmith::EncodeWav({1, -1, 256}, 22050);
    ASSERT_EQ(wav.size(), 44u + 6u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(wav[4], 42);  // 36 + 6 data bytes
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    // Multi-byte fields are little-endian, low byte first. The same order puts sample -1 in the
    // data as FF FF and 256 as 00 01.
    EXPECT_EQ(wav[24] | wav[25] << 8, 22050);
    EXPECT_EQ(wav[34], 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(wav[40], 6);
    EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()),
              (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0xFF, 0x00, 0x01}));
}

}  // namespace
