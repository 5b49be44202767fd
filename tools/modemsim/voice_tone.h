#pragma once
// The voice port's test signal: a sine tone as 16 kHz mono signed 16-bit
// little-endian samples, generated in frames that continue one another. Pure.

#include <cstddef>
#include <string>

namespace modemsim {

constexpr int kVoiceSampleRate = 16000;
constexpr int kVoiceFrameMs = 20;
constexpr size_t kVoiceFrameSamples = kVoiceSampleRate * kVoiceFrameMs / 1000;

class ToneGenerator {
public:
    ToneGenerator(int hz, int amplitude) : hz_(hz), amplitude_(amplitude) {}
    // Appends the next samples of the tone, as bytes, to out.
    void append(std::string& out, size_t samples);

private:
    int hz_;
    int amplitude_;
    unsigned long long position_ = 0;  // samples produced so far
};

}  // namespace modemsim
