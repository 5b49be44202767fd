/*
 * Turns a melody into 16-bit mono samples, wraps them in a WAV image in memory and writes the
 * bytes to a file. The three steps share no state, so the caller must give rendering and encoding
 * the same sample rate, or the header would make the tune play at another pitch and speed. Only
 * the writing step reports failure.
 */
#include "tools/tunesmith/synth.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunesmith {
namespace {

constexpr double kFullScale = 0.8 * 32767;  // headroom below clipping
constexpr double kFadeSeconds = 0.005;

// The part of a tone's time that is heard. The remainder is silence, which separates repeated
// notes.
double SoundingShare(Style style) {
    switch (style) {
    case Style::kContinuous: return 1.0;
    case Style::kStaccato: return 0.5;
    case Style::kNatural: break;
    }
    return 0.9;
}

// Appends exactly frames samples. With 8000 frames and a share of 0.9, 7200 sound and 800 are
// zero, and a rest is all zeros.
void AppendTone(std::vector<int16_t>& out, const Tone& tone, size_t frames, double share, int rate) {
    size_t sounding = tone.frequency > 0 ? size_t(double(frames) * share) : 0;
    // Capped at half the sounding part so that fade-in and fade-out cannot overlap in a very short
    // tone.
    size_t fade = std::min(size_t(kFadeSeconds * rate), sounding / 2);
    double amplitude = kFullScale * tone.volume / 15.0;
    double step = 2 * std::numbers::pi * tone.frequency / rate;
    for (size_t i = 0; i < frames; ++i) {
        if (i >= sounding) {
            out.push_back(0);
            continue;
        }
        double gain = 1.0;
        if (fade > 0 && i < fade)
            gain = double(i) / double(fade);
        else if (fade > 0 && sounding - i <= fade)
            gain = double(sounding - i) / double(fade);
        out.push_back(int16_t(std::lround(amplitude * gain * std::sin(step * double(i)))));
    }
}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

}  // namespace

std::vector<int16_t> Render(const Melody& melody, int sampleRate) {
    std::vector<int16_t> out;
    double share = SoundingShare(melody.style);
    // Tone boundaries fall on the nearest sample of the running time, so
    // rounding does not pile up over a long melody.
    double time = 0;
    size_t written = 0;
    for (const Tone& tone : melody.tones) {
        time += tone.seconds;
        // For tones of 1000.4 samples the ends fall at 1000, 2001 and 3001, so the lengths vary by
        // one but the error stays below a sample.
        size_t end = size_t(std::llround(time * sampleRate));
        AppendTone(out, tone, end - written, share, sampleRate);
        written = end;
    }
    return out;
}

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, int sampleRate) {
    uint32_t dataBytes = uint32_t(samples.size() * 2);
    // The array type admits only four-letter literals, and the loop leaves out their terminating
    // zero.
    auto putTag = [](std::vector<uint8_t>& out, const char (&tag)[5]) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(tag[i]));
    };
    std::vector<uint8_t> v;
    v.reserve(44 + dataBytes);
    putTag(v, "RIFF");
    // The size excludes the RIFF tag and this field itself: 44 header bytes less 8 leaves 36.
    Put32(v, 36 + dataBytes);
    putTag(v, "WAVE");
    putTag(v, "fmt ");
    Put32(v, 16);
    Put16(v, 1);  // PCM
    Put16(v, 1);  // mono
    Put32(v, uint32_t(sampleRate));
    Put32(v, uint32_t(sampleRate) * 2);
    Put16(v, 2);   // bytes per frame
    Put16(v, 16);  // bits per sample
    putTag(v, "data");
    Put32(v, dataBytes);
    for (int16_t s : samples)
        Put16(v, uint16_t(s));
    return v;
}

// Writes a temporary file in the target's own directory, so the final rename stays on one file
// system and replaces the target in one step. On failure the old file is left as it was.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    int failure = 0;
    while (done < bytes.size() && !failure) {
        // write may take only part of the data, so the loop goes on from done. An interrupted call
        // is simply tried again.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EINTR)
            failure = errno;
        else if (n == 0)
            failure = EIO;
    }
    // mkstemp makes the file private; the output gets the usual permissions.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old value is put back at once. A mask of 022
    // gives mode 0644.
    umask(mask);
    // The data is flushed before the rename, so the final name does not appear ahead of its
    // content.
    if (!failure && (fchmod(fd, 0666 & ~mask) != 0 || fsync(fd) != 0))
        failure = errno;
    // Closes in either case but keeps the first error, which is the one reported.
    if (close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && std::rename(tmp.c_str(), path.c_str()) != 0)
        failure = errno;
    if (!failure)
        return true;
    error = "cannot write " + path + ": " + std::strerror(failure);
    unlink(tmp.c_str());
    return false;
}

}  // namespace tunesmith
