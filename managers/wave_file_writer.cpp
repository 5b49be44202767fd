/*
 * Buffers samples in memory, writes them behind a 56-byte header and completes that header only at
 * the end. Open writes placeholder values, Write gathers bytes and flushes them in 16384-byte
 * blocks, and Close flushes the rest and patches three header fields. A failed flush sets failed_,
 * which stays set until the next successful Open; until then Write takes nothing and Close leaves
 * the placeholders in place.
 */
#include "managers/wave_file_writer.h"

#include <cstring>

namespace {

constexpr size_t kBufferBytes = 16384;
// Offsets in the file: RIFF size, fact value, data size.
constexpr long kRiffSizeAt = 4;
// 12 bytes of RIFF header, 24 of format chunk and 8 of "fact" chunk header come before the value:
// 12 + 24 + 8 = 44.
constexpr long kFactValueAt = 44;
constexpr long kDataSizeAt = 52;
constexpr uint32_t kHeaderBytes = 56;

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void PutTag(std::vector<uint8_t>& v, const char* tag) { v.insert(v.end(), tag, tag + 4); }

// Moves the file position, so it may run only once the last data byte is written.
bool Patch32(std::FILE* f, long at, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

}  // namespace

WaveFileWriter::~WaveFileWriter() { Close(); }

bool WaveFileWriter::Open(const std::string& fileName, const WaveFormat& format) {
    Close();
    file_ = std::fopen(fileName.c_str(), "w+b");
    if (!file_) return false;
    std::vector<uint8_t> h;
    PutTag(h, "RIFF");
    Put32(h, 0);  // filled in at Close
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    Put32(h, 16);
    Put16(h, format.formatTag);
    Put16(h, format.channels);
    Put32(h, format.samplesPerSec);
    Put32(h, format.avgBytesPerSec);
    Put16(h, format.blockAlign);
    Put16(h, format.bitsPerSample);
    PutTag(h, "fact");
    Put32(h, 4);
    Put32(h, 0xFFFFFFFFu);  // 0 once the file is complete
    PutTag(h, "data");
    Put32(h, 0);
    if (h.size() != kHeaderBytes || std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    dataBytes_ = 0;
    failed_ = false;
    return true;
}

bool WaveFileWriter::Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
    return !failed_;
}

size_t WaveFileWriter::Write(const uint8_t* bytes, size_t length) {
    if (!file_ || !bytes || failed_) return 0;
    size_t done = 0;
    while (done < length) {
        // The buffer is below its limit whenever this line is reached, so n is at least 1 and the
        // loop advances.
        size_t n = std::min(length - done, kBufferBytes - buffer_.size());
        buffer_.insert(buffer_.end(), bytes + done, bytes + done + n);
        done += n;
        if (buffer_.size() == kBufferBytes && !Flush()) return 0;
    }
    dataBytes_ += length;
    return length;
}

bool WaveFileWriter::Close() {
    if (!file_) return true;
    bool ok = Flush();
    // A RIFF chunk is even-sized: an odd data chunk takes a pad byte.
    if (ok && (dataBytes_ & 1)) ok = std::fputc(0, file_) != EOF;
    uint32_t data = static_cast<uint32_t>(dataBytes_);
    // The pad byte counts here but not in the data size: 5 data bytes give 48 + 5 + 1 = 54, while
    // the data field says 5.
    uint32_t riff = static_cast<uint32_t>(kHeaderBytes - 8 + dataBytes_ + (dataBytes_ & 1));
    ok = ok && Patch32(file_, kRiffSizeAt, riff) && Patch32(file_, kFactValueAt, 0) && Patch32(file_, kDataSizeAt, data);
    // fclose stands first so that the file is closed even when an earlier step failed.
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
}
