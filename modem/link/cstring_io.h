#pragma once
// The binary forms of the data file: little-endian integers, byte strings and
// the UTF-16 string form (WriteCString / ReadCString).
//
// Every writer and reader does nothing when the stream has already failed, and
// a reader that runs short sets the stream's failbit. Counts read from a
// stream are never trusted for an allocation: the bytes are read in bounded
// chunks, so an over-long count fails at the end of the data instead of
// reserving memory for it.

#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace twl {

// Reads these forms from bytes in memory, or from a source (a file) through
// a small buffer it refills as the reading passes. Every read is checked
// against the end; one that runs short fails the reader, so that every later
// read fails too. Nothing is allocated for a count: the buffer grows only as
// bytes arrive.
class ByteReader {
public:
    // Puts up to room bytes at at; how many it put there (0: no more).
    using Source = std::function<size_t(char* at, size_t room)>;
    static constexpr uint64_t kUnknown = UINT64_MAX;

    // Over bytes in memory.
    ByteReader(const char* data, size_t size) : data_(data), size_(size), total_(size) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}
    // Over a source read chunk bytes at a time (more for one longer item).
    // total: how many bytes the source holds, when known (kUnknown if not).
    ByteReader(Source source, uint64_t total, size_t chunk = 64 * 1024)
        : total_(total), source_(std::move(source)), chunk_(chunk ? chunk : 1) {}
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    explicit operator bool() const { return !failed_; }
    void Fail() { failed_ = true; }
    // The bytes taken so far.
    uint64_t Offset() const { return passed_ + pos_; }
    // The bytes left to take (as far as the total is known).
    uint64_t Left() const { return total_ > Offset() ? total_ - Offset() : 0; }

    // The next count bytes, in place: valid until the next read. False, and
    // the reader failed, when fewer are left.
    bool Take(uint64_t count, const char*& at) {
        if (!failed_ && count <= size_ - pos_) {
            at = data_ + pos_;
            pos_ += static_cast<size_t>(count);
            return true;
        }
        return TakeMore(count, at);
    }


private:
    bool TakeMore(uint64_t count, const char*& at);

    const char* data_ = nullptr;
    size_t size_ = 0;  // the bytes at data_
    size_t pos_ = 0;   // the next of them
    uint64_t passed_ = 0;  // bytes taken before data_
    uint64_t total_;
    bool failed_ = false;
    Source source_;
    std::string buffer_;
    size_t chunk_ = 0;
};

// Writes these forms by appending to a string. With a sink, what is gathered
// is handed to it and dropped whenever it reaches the chunk size, and at
// Flush: the bytes pass through one small buffer that is used again.
class ByteWriter {
public:
    using Sink = std::function<void(std::string_view bytes)>;
    explicit ByteWriter(std::string& bytes, Sink sink = {}, size_t chunk = 64 * 1024)
        : bytes_(bytes), sink_(std::move(sink)), chunk_(chunk) {}

    explicit operator bool() const { return !failed_; }
    // Nothing more is written (the sink gets nothing more either).
    void Fail() { failed_ = true; }

    void Append(const void* data, size_t count) {
        if (failed_)
            return;
        bytes_.append(static_cast<const char*>(data), count);
        if (sink_ && bytes_.size() >= chunk_)
            Flush();
    }
    // count bytes more at the end, for the caller to fill before the next
    // write; null once failed.
    char* Extend(size_t count) {
        if (failed_)
            return nullptr;
        const size_t at = bytes_.size();
        bytes_.resize(at + count);
        return bytes_.data() + at;
    }
    // Hands what is gathered to the sink (without one: nothing to do).
    void Flush() {
        if (sink_ && !failed_ && !bytes_.empty()) {
            sink_(bytes_);
            bytes_.clear();
        }
    }

private:
    std::string& bytes_;
    Sink sink_;
    size_t chunk_;
    bool failed_ = false;
};

}  // namespace twl

// u32 count of UTF-16 units including the terminating zero, then the units
// (little-endian) and the zero. The empty string is the count 1 and one zero.
std::ostream& WriteCString(std::ostream& out, const QString& s);
twl::ByteWriter& WriteCString(twl::ByteWriter& out, const QString& s);

// Reads the count and that many units; the string is the units up to the
// first zero (a count of 0 gives the empty string), taken as they stand:
// there is no byte-order mark. On a short read the stream fails and s is left
// as it was.
std::istream& ReadCString(std::istream& in, QString& s);
twl::ByteReader& ReadCString(twl::ByteReader& in, QString& s);
// As ReadCString, but a text equal to one of shared becomes that text (its
// data shared, nothing allocated) instead of a string of its own: for the
// few texts that thousands of records carry.
std::istream& ReadCString(std::istream& in, QString& s, std::span<const QString> shared);
twl::ByteReader& ReadCString(twl::ByteReader& in, QString& s, std::span<const QString> shared);

namespace twl {

std::ostream& WriteU8(std::ostream& out, uint8_t v);
std::ostream& WriteU16(std::ostream& out, uint16_t v);
std::ostream& WriteU32(std::ostream& out, uint32_t v);
std::ostream& WriteBytes(std::ostream& out, const void* data, size_t count);
ByteWriter& WriteU8(ByteWriter& out, uint8_t v);
ByteWriter& WriteU16(ByteWriter& out, uint16_t v);
ByteWriter& WriteU32(ByteWriter& out, uint32_t v);
ByteWriter& WriteBytes(ByteWriter& out, const void* data, size_t count);

// Marks the stream (or reader, writer) as failed: damage found, or a form
// that cannot be written.
inline void Fail(std::istream& in) { in.setstate(std::ios::failbit); }
inline void Fail(std::ostream& out) { out.setstate(std::ios::failbit); }
inline void Fail(ByteReader& in) { in.Fail(); }
inline void Fail(ByteWriter& out) { out.Fail(); }

// On a short read the stream fails and v is left as it was.
std::istream& ReadU8(std::istream& in, uint8_t& v);
std::istream& ReadU16(std::istream& in, uint16_t& v);
std::istream& ReadU32(std::istream& in, uint32_t& v);
// Inline: a data file's load reads a few dozen of these per record.
template <typename T>
inline ByteReader& ReadLittle(ByteReader& in, T& v) {
    const char* b = nullptr;
    if (in.Take(sizeof(T), b)) {
        T r = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&r, b, sizeof r);
        } else {
            for (size_t i = 0; i < sizeof(T); ++i)
                r = static_cast<T>(r | static_cast<T>(static_cast<unsigned char>(b[i])) << (8 * i));
        }
        v = r;
    }
    return in;
}
inline ByteReader& ReadU8(ByteReader& in, uint8_t& v) { return ReadLittle(in, v); }
inline ByteReader& ReadU16(ByteReader& in, uint16_t& v) { return ReadLittle(in, v); }
inline ByteReader& ReadU32(ByteReader& in, uint32_t& v) { return ReadLittle(in, v); }

// Reads exactly count bytes into out (replacing it), growing the buffer only
// as the data arrives. On a short read the stream fails and out is left as it was.
std::istream& ReadBytes(std::istream& in, uint64_t count, std::string& out);
ByteReader& ReadBytes(ByteReader& in, uint64_t count, std::string& out);

// Puts bytes in out, in place of what it held: in its own buffer when they
// fit (no allocation for a short text), a new one of the right size otherwise.
inline void AssignBytes(std::string& out, std::string_view bytes) {
    out.clear();
    out.append(bytes.data(), bytes.size());
}

// The next count bytes as a view: of the bytes in place (ByteReader), or of
// scratch, which the stream's bytes are read into. False on a short read.
bool ReadView(std::istream& in, uint64_t count, std::string& scratch, std::string_view& view);
// Inline for the reader: the load takes a few of these per record.
inline bool ReadView(ByteReader& in, uint64_t count, std::string&, std::string_view& view) {
    const char* at = nullptr;
    if (!in.Take(count, at))
        return false;
    view = std::string_view(at, static_cast<size_t>(count));
    return true;
}
}  // namespace twl
