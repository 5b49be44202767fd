// WAV files as the sound player parses them. A file that parses has a
// format the player can play and whole frames no larger than the file, and
// mono 16-bit samples written again read back the same.

#include "fuzz/fuzz_check.h"
#include "platform/audio/wav_file.h"
#include "tools/tunesmith/synth.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twl::audio::WavData wav;
    std::string error;
    if (!twl::audio::ParseWav(std::span<const uint8_t>(data, size), wav, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const twl::audio::WavFormat& f = wav.format;
    FUZZ_CHECK(f.channels >= 1 && f.channels <= 8, "%d channels", f.channels);
    FUZZ_CHECK(f.bitsPerSample == 8 || f.bitsPerSample == 16, "%d bits", f.bitsPerSample);
    FUZZ_CHECK(f.sampleRate > 0, "rate %d", f.sampleRate);
    FUZZ_CHECK(wav.samples.size() % size_t(f.FrameBytes()) == 0, "a part frame");
    FUZZ_CHECK(wav.samples.size() <= size);
    if (f.channels != 1 || f.bitsPerSample != 16)
        return 0;
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < wav.samples.size(); i += 2)
        samples.push_back(int16_t(wav.samples[i] | wav.samples[i + 1] << 8));
    twl::audio::WavData back;
    FUZZ_CHECK(twl::audio::ParseWav(tunesmith::EncodeWav(samples, f.sampleRate), back, error), "%s",
               error.c_str());
    FUZZ_CHECK(back.samples == wav.samples && back.format.sampleRate == f.sampleRate);
    return 0;
}
