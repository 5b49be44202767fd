/*
 * Keeps a message's segments in one heap block and works on it through small helpers that know its
 * layout. The stored ends are cumulative offsets into the byte area, so a segment's length is its
 * end minus the one before, and the last end is the total. Each change to the contents builds a
 * complete new block, fills it and only then frees the old one. A null block is the only form of
 * an empty list, since empty() tests the pointer; no code here may leave a block with count 0
 * behind.
 */
#include "modem/data/sms_segments.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

// Goes through memcpy because reading a char block through a uint32_t pointer would break the
// aliasing rules. The byte order is the machine's own.
uint32_t U32At(const char* at) {
    uint32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void PutU32(char* at, uint32_t v) {
    std::memcpy(at, &v, sizeof v);
}

// A new block for count segments of total bytes, its count set (its ends
// and bytes for the caller to fill).
char* NewBlock(size_t count, size_t total) {
    // Two segments of 3 and 5 bytes take 4 + 8 + 8 = 20 bytes.
    char* block = new char[4 + 4 * count + total];
    PutU32(block, static_cast<uint32_t>(count));
    return block;
}

size_t CountOf(const char* block) {
    return block ? U32At(block) : 0;
}

// The index is not checked: i must be below the count and the block not null.
size_t EndOf(const char* block, size_t i) {
    return U32At(block + 4 + 4 * i);
}

size_t TotalOf(const char* block) {
    const size_t count = CountOf(block);
    // Testing the count first keeps count - 1 from wrapping on an empty list.
    return count ? EndOf(block, count - 1) : 0;
}

size_t BlockBytes(const char* block) {
    const size_t count = CountOf(block);
    return block ? 4 + 4 * count + TotalOf(block) : 0;
}

// Finds the byte area from the stored count, so the count must be set first; NewBlock does that
// before any end is written.
char* BytesOf(char* block) {
    return block + 4 + 4 * CountOf(block);
}

char* CopyBlock(const char* block) {
    if (!block)
        return nullptr;
    const size_t bytes = BlockBytes(block);
    char* copy = new char[bytes];
    std::memcpy(copy, block, bytes);
    return copy;
}

}  // namespace

SmsSegments::SmsSegments(std::initializer_list<std::string_view> segments) {
    if (segments.size() == 0)
        return;
    // The sizes are summed first so that the block is allocated once at its exact size.
    size_t total = 0;
    for (std::string_view s : segments)
        total += s.size();
    block_ = NewBlock(segments.size(), total);
    char* bytes = BytesOf(block_);
    size_t end = 0, i = 0;
    for (std::string_view s : segments) {
        std::memcpy(bytes + end, s.data(), s.size());
        end += s.size();
        // For "ab" and "cde" the ends stored are 2 and 5.
        PutU32(block_ + 4 + 4 * i++, static_cast<uint32_t>(end));
    }
}

SmsSegments::SmsSegments(std::span<const uint32_t> ends, std::string_view bytes) {
    if (ends.empty())
        return;
    // Bytes beyond the last end are dropped, and an end beyond the bytes is cut back.
    const size_t total = std::min<size_t>(ends.back(), bytes.size());
    block_ = NewBlock(ends.size(), total);
    uint32_t last = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        // Keeps the ends rising and within total, which operator[] needs for its subtraction. Ends
        // 4, 2, 9 over 6 bytes become 4, 4, 6: segments of 4, 0 and 2 bytes.
        last = std::clamp<uint32_t>(ends[i], last, static_cast<uint32_t>(total));
        PutU32(block_ + 4 + 4 * i, last);
    }
    std::memcpy(BytesOf(block_), bytes.data(), total);
}

SmsSegments::SmsSegments(const SmsSegments& other) : block_(CopyBlock(other.block_)) {}

SmsSegments& SmsSegments::operator=(const SmsSegments& other) {
    if (this != &other) {
        // Copied before the old block is freed, so a failed allocation leaves this list as it was.
        char* copy = CopyBlock(other.block_);
        delete[] block_;
        block_ = copy;
    }
    return *this;
}

SmsSegments& SmsSegments::operator=(SmsSegments&& other) noexcept {
    if (this != &other) {
        delete[] block_;
        block_ = other.block_;
        // The source becomes an empty list; otherwise both destructors would free the same block.
        other.block_ = nullptr;
    }
    return *this;
}

SmsSegments::~SmsSegments() {
    delete[] block_;
}

size_t SmsSegments::size() const {
    return CountOf(block_);
}

std::string_view SmsSegments::operator[](size_t i) const {
    // The first segment has no end before it and starts at 0. The caller must keep i below size().
    const size_t begin = i ? EndOf(block_, i - 1) : 0;
    return {block_ + 4 + 4 * CountOf(block_) + begin, EndOf(block_, i) - begin};
}

size_t SmsSegments::TotalBytes() const {
    return TotalOf(block_);
}

void SmsSegments::clear() {
    delete[] block_;
    block_ = nullptr;
}

void SmsSegments::push_back(std::string_view segment) {
    const size_t count = size();
    const size_t total = TotalBytes();
    // The old block lives until the segment is copied, so the segment may be a view into this same
    // list.
    char* grown = NewBlock(count + 1, total + segment.size());
    if (count)
        std::memcpy(grown + 4, block_ + 4, 4 * count);
    // The earlier ends are copied unchanged, because they count from the start of the byte area
    // and not of the block.
    PutU32(grown + 4 + 4 * count, static_cast<uint32_t>(total + segment.size()));
    char* bytes = BytesOf(grown);
    if (total)
        std::memcpy(bytes, BytesOf(block_), total);
    std::memcpy(bytes + total, segment.data(), segment.size());
    delete[] block_;
    block_ = grown;
}

void SmsSegments::assign(size_t count, std::string_view segment) {
    // A count of 0 gives the null block, hence an empty list.
    char* made = count ? NewBlock(count, count * segment.size()) : nullptr;
    for (size_t i = 0; i < count; ++i) {
        // Three copies of a 4-byte segment end at 4, 8 and 12.
        PutU32(made + 4 + 4 * i, static_cast<uint32_t>((i + 1) * segment.size()));
        std::memcpy(made + 4 + 4 * count + i * segment.size(), segment.data(), segment.size());
    }
    delete[] block_;
    block_ = made;
}

void SmsSegments::Set(size_t i, std::string_view segment) {
    const size_t count = size();
    // The three views point into the old block, which must stay until the copies below are done.
    const std::string_view before((*this)[0].data(), i ? EndOf(block_, i - 1) : 0);
    const std::string_view old = (*this)[i];
    const std::string_view after(old.data() + old.size(), TotalBytes() - EndOf(block_, i));
    char* made = NewBlock(count, before.size() + segment.size() + after.size());
    for (size_t k = 0; k < count; ++k) {
        size_t end = EndOf(block_, k);
        // Ends from i on shift by the change in length. With ends 2, 5, 9, putting 5 bytes in
        // place of segment 1 (3 bytes) gives 2, 7, 11.
        if (k >= i)
            end = end - old.size() + segment.size();
        PutU32(made + 4 + 4 * k, static_cast<uint32_t>(end));
    }
    char* bytes = BytesOf(made);
    std::memcpy(bytes, before.data(), before.size());
    std::memcpy(bytes + before.size(), segment.data(), segment.size());
    std::memcpy(bytes + before.size() + segment.size(), after.data(), after.size());
    delete[] block_;
    block_ = made;
}

bool operator==(const SmsSegments& a, const SmsSegments& b) {
    // Comparing whole blocks covers the cuts as well as the bytes: "ab", "c" and "a", "bc" both
    // take 15 bytes but differ in their first end.
    const size_t bytes = BlockBytes(a.block_);
    return bytes == BlockBytes(b.block_) && (bytes == 0 || std::memcmp(a.block_, b.block_, bytes) == 0);
}

std::ostream& operator<<(std::ostream& out, const SmsSegments& segments) {
    out << '{';
    const char* separator = "";
    for (std::string_view s : segments) {
        out << separator << '"';
        for (const char c : s) {
            // Unsigned, so that a byte of 0x80 or more gives hex digit indexes of 0 to 15 and not
            // negative ones.
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
                out << c;
            } else {
                const char hex[] = "0123456789ABCDEF";
                out << "\\x" << hex[u >> 4] << hex[u & 15];
            }
        }
        out << '"';
        separator = ", ";
    }
    return out << '}';
}
