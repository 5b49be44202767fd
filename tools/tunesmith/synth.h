#pragma once
// Tones to 16-bit PCM samples, and the WAV file that carries them.

#include "tools/tunesmith/melody.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tunesmith {

constexpr int kSampleRate = 44100;  // mono; the highest note (*8b) is near 15.8 kHz

// Renders the melody as sine tones. A note sounds for all of its length in
// the continuous style, for 9/10 in the natural style and for half in the
// staccato style, with short fades so that notes do not click.
std::vector<int16_t> Render(const Melody& melody, int sampleRate = kSampleRate);

// A complete WAV file: RIFF header, PCM format chunk (mono, 16-bit), data.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, int sampleRate = kSampleRate);

// Writes the bytes through a temporary file beside the path and renames it
// into place, so a reader never sees half a file. False with a reason.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tunesmith
