#pragma once
// The bytes a decoder reads: a name (the file name, used to choose a decoder)
// and the data, read front to back.

#include "platform/imaging/status.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace twl::img {

class DataSource {
public:
    // Files larger than this are refused rather than read into memory.
    static constexpr size_t kMaxFileBytes = size_t{64} << 20;

    DataSource() = default;
    DataSource(std::string name, std::vector<uint8_t> bytes)
        : name_(std::move(name)), bytes_(std::move(bytes)) {}

    // Reads a whole file; the source's name is the path.
    static PicStatus FromFile(const std::string& path, DataSource& out);

    const std::string& Name() const { return name_; }
    size_t Size() const { return bytes_.size(); }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return bytes_.size() - pos_; }

    // The next n bytes, consumed; null when fewer remain (nothing is consumed).
    const uint8_t* Read(size_t n);
    // Up to n bytes from the current position, not consumed.
    std::span<const uint8_t> Peek(size_t n) const;
    // Everything from the current position to the end, not consumed.
    std::span<const uint8_t> Rest() const { return Peek(Remaining()); }
    void Rewind() { pos_ = 0; }

private:
    std::string name_;
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace twl::img
