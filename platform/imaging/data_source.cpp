/*
 * Loads a whole file into memory and hands out its bytes from front to back. Read moves the
 * position on and Peek leaves it; both return views into the source's own buffer, so these must
 * not outlive it.
 */
#include "platform/imaging/data_source.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace twl::img {

PicStatus DataSource::FromFile(const std::string& path, DataSource& out) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f)
        return PicStatus::Error(PicErr::kFileNotFound, "Cannot open " + path + ".");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        if (bytes.size() + n > kMaxFileBytes)
            return PicStatus::Error(PicErr::kNoMemory, "File too large: " + path + ".");
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end and on failure; only ferror tells them apart.
    if (std::ferror(f.get()))
        return PicStatus::Error(PicErr::kFileNotFound, "Cannot read " + path + ".");
    // Assigned last, so a failed load leaves the caller's source as it was.
    out = DataSource(path, std::move(bytes));
    return PicStatus::Ok();
}

const uint8_t* DataSource::Read(size_t n) {
    // Comparing with what remains, not adding n to the position, keeps a huge n from wrapping.
    if (n > Remaining())
        return nullptr;
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
}

std::span<const uint8_t> DataSource::Peek(size_t n) const {
    return {bytes_.data() + pos_, std::min(n, Remaining())};
}

}  // namespace twl::img
