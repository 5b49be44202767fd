#pragma once
// Writes one WAV file of PCM samples as they arrive: "RIFF" / "WAVE", a
// 16-byte "fmt " chunk, a "fact" chunk and the "data" chunk, whose sizes are
// filled in when the file is closed.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct WaveFormat {
    uint16_t formatTag = 1;  // PCM
    uint16_t channels = 1;
    uint32_t samplesPerSec = 16000;
    uint32_t avgBytesPerSec = 32000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
};

class WaveFileWriter {
public:
    WaveFileWriter() = default;
    ~WaveFileWriter();  // closes the file
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Creates the file anew (replacing an old one) and writes the header.
    // False when the file cannot be created or written; nothing stays open.
    bool Open(const std::string& fileName, const WaveFormat& format);
    // Appends samples; answers the number of bytes taken (0 when not open or
    // the disk refused them).
    size_t Write(const uint8_t* bytes, size_t length);
    // Flushes, fills in the chunk sizes and the "fact" value (0), closes.
    // False when a write failed on the way.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    bool Flush();

    std::FILE* file_ = nullptr;
    std::vector<uint8_t> buffer_;
    uint64_t dataBytes_ = 0;
    bool failed_ = false;
};
