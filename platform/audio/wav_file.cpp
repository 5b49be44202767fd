#include "platform/audio/wav_file.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace twl::audio {
namespace {

constexpr size_t kMaxFileBytes = size_t{256} << 20;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

struct Chunk {
    std::string_view id;
    std::span<const uint8_t> body;  // cut to what the file holds
};

// The chunks after the 12-byte RIFF header, in order.
std::vector<Chunk> Chunks(std::span<const uint8_t> bytes) {
    std::vector<Chunk> chunks;
    size_t pos = 12;
    while (bytes.size() - pos >= 8) {
        const uint8_t* h = bytes.data() + pos;
        size_t size = U32(h + 4);
        size_t avail = bytes.size() - pos - 8;
        size_t take = std::min(size, avail);
        chunks.push_back({std::string_view(reinterpret_cast<const char*>(h), 4), bytes.subspan(pos + 8, take)});
        if (size >= avail)
            break;
        pos += 8 + size + (size & 1);  // chunks are padded to even sizes
        if (pos > bytes.size())
            break;
    }
    return chunks;
}

std::optional<WavFormat> ParseFormat(std::span<const uint8_t> fmt, std::string& error) {
    if (fmt.size() < 16) {
        error = "format chunk too short";
        return std::nullopt;
    }
    uint32_t tag = U16(fmt.data());
    // An extensible header names its sample format in the first two bytes of
    // its sub-format identifier.
    if (tag == kFormatExtensible && fmt.size() >= 26)
        tag = U16(fmt.data() + 24);
    WavFormat f;
    f.channels = int(U16(fmt.data() + 2));
    f.sampleRate = int(U32(fmt.data() + 4) & 0x7FFFFFFF);
    f.bitsPerSample = int(U16(fmt.data() + 14));
    if (tag != kFormatPcm)
        error = "not PCM samples";
    else if (f.channels < 1 || f.channels > 8)
        error = "unsupported channel count " + std::to_string(f.channels);
    else if (f.bitsPerSample != 8 && f.bitsPerSample != 16)
        error = "unsupported sample size " + std::to_string(f.bitsPerSample);
    else if (f.sampleRate < 1000 || f.sampleRate > 384000)
        error = "unsupported sample rate " + std::to_string(f.sampleRate);
    else
        return f;
    return std::nullopt;
}

}  // namespace

bool ParseWav(std::span<const uint8_t> bytes, WavData& out, std::string& error) {
    out = WavData();
    if (bytes.size() < 12 || std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + 8, 4) != "WAVE") {
        error = "not a RIFF WAVE file";
        return false;
    }
    std::optional<WavFormat> format;
    for (const Chunk& c : Chunks(bytes)) {
        if (c.id == "fmt " && !format) {
            format = ParseFormat(c.body, error);
            if (!format)
                return false;
        } else if (c.id == "data" && format) {
            out.format = *format;
            size_t whole = c.body.size() / size_t(format->FrameBytes()) * size_t(format->FrameBytes());
            out.samples.assign(c.body.begin(), c.body.begin() + whole);
            return true;
        }
    }
    error = format ? "no data chunk" : "no format chunk before the data";
    return false;
}

bool ReadWavFile(const std::string& path, WavData& out, std::string& error) {
    out = WavData();
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        if (bytes.size() + n > kMaxFileBytes) {
            error = "file too large: " + path;
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (std::ferror(f.get())) {
        error = "cannot read " + path;
        return false;
    }
    return ParseWav(bytes, out, error);
}

}  // namespace twl::audio
