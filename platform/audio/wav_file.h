#pragma once
// WAV files of PCM samples: the parse that the sound player uses.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace twl::audio {

struct WavFormat {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)

    int FrameBytes() const { return channels * bitsPerSample / 8; }
};

struct WavData {
    WavFormat format;
    std::vector<uint8_t> samples;  // whole frames, interleaved

    size_t Frames() const { return format.FrameBytes() ? samples.size() / format.FrameBytes() : 0; }
};

// Parses a RIFF WAVE file with 8- or 16-bit PCM samples, 1 to 8 channels.
// A data chunk that claims more than the file holds keeps what is there.
// False with a reason when the bytes are not such a file.
bool ParseWav(std::span<const uint8_t> bytes, WavData& out, std::string& error);

// Reads and parses a file; files above 256 MiB are refused.
bool ReadWavFile(const std::string& path, WavData& out, std::string& error);

}  // namespace twl::audio
