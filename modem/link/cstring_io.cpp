#include "modem/link/cstring_io.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace twl {

namespace {

// Chunk in which counted data is read: large enough to be quick, small enough
// that a damaged count costs nothing before the data runs out.
constexpr uint64_t kChunk = 64 * 1024;

template <typename T>
void PutLittle(char* b, T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
}

template <typename T>
T GetLittle(const char* b) {
    uint64_t r = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        r |= static_cast<uint64_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    return static_cast<T>(r);
}

template <typename T>
std::ostream& WriteLittle(std::ostream& out, T v) {
    if (!out)
        return out;
    std::array<char, sizeof(T)> b{};
    PutLittle(b.data(), v);
    return out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

template <typename T>
std::istream& ReadLittle(std::istream& in, T& v) {
    if (!in)
        return in;
    std::array<char, sizeof(T)> b{};
    if (in.read(b.data(), static_cast<std::streamsize>(b.size())))
        v = GetLittle<T>(b.data());
    return in;
}

template <typename T>
ByteWriter& WriteLittle(ByteWriter& out, T v) {
    if (char* b = out.Extend(sizeof(T)))
        PutLittle(b, v);
    return out;
}

}  // namespace

bool ByteReader::TakeMore(uint64_t count, const char*& at) {
    if (failed_ || !source_ || count > Left()) {
        failed_ = true;
        return false;
    }
    // What is left moves to the front of the buffer, and the source fills
    // the rest, growing the buffer a chunk at a time for a longer item.
    size_t have = size_ - pos_;
    passed_ += pos_;
    if (have > 0)
        std::memmove(buffer_.data(), data_ + pos_, have);
    pos_ = 0;
    for (;;) {
        data_ = buffer_.data();
        size_ = have;
        if (have >= count)
            break;
        // Made once, with room for what is left of one chunk and the next
        // (more only for one longer item): growing it in small steps would
        // move it to new pages each time.
        if (buffer_.size() < have + chunk_) {
            buffer_.resize(std::max(have + chunk_, 2 * chunk_));
            data_ = buffer_.data();
        }
        const size_t n = source_(buffer_.data() + have, buffer_.size() - have);
        if (n == 0) {
            failed_ = true;
            return false;
        }
        have += n;
    }
    at = data_;
    pos_ = static_cast<size_t>(count);
    return true;
}

ByteWriter& WriteU8(ByteWriter& out, uint8_t v) { return WriteLittle(out, v); }
ByteWriter& WriteU16(ByteWriter& out, uint16_t v) { return WriteLittle(out, v); }
ByteWriter& WriteU32(ByteWriter& out, uint32_t v) { return WriteLittle(out, v); }
ByteWriter& WriteBytes(ByteWriter& out, const void* data, size_t count) {
    out.Append(data, count);
    return out;
}

ByteReader& ReadBytes(ByteReader& in, uint64_t count, std::string& out) {
    const char* at = nullptr;
    if (in.Take(count, at))
        out.assign(at, static_cast<size_t>(count));
    return in;
}

bool ReadView(std::istream& in, uint64_t count, std::string& scratch, std::string_view& view) {
    if (!ReadBytes(in, count, scratch))
        return false;
    view = scratch;
    return true;
}

std::ostream& WriteU8(std::ostream& out, uint8_t v) { return WriteLittle(out, v); }
std::ostream& WriteU16(std::ostream& out, uint16_t v) { return WriteLittle(out, v); }
std::ostream& WriteU32(std::ostream& out, uint32_t v) { return WriteLittle(out, v); }

std::ostream& WriteBytes(std::ostream& out, const void* data, size_t count) {
    if (!out || count == 0)
        return out;
    return out.write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
}

std::istream& ReadU8(std::istream& in, uint8_t& v) { return ReadLittle(in, v); }
std::istream& ReadU16(std::istream& in, uint16_t& v) { return ReadLittle(in, v); }
std::istream& ReadU32(std::istream& in, uint32_t& v) { return ReadLittle(in, v); }

std::istream& ReadBytes(std::istream& in, uint64_t count, std::string& out) {
    if (!in)
        return in;
    std::string buf;
    while (buf.size() < count) {
        const uint64_t step = std::min<uint64_t>(kChunk, count - buf.size());
        const size_t at = buf.size();
        buf.resize(at + static_cast<size_t>(step));
        if (!in.read(buf.data() + at, static_cast<std::streamsize>(step)))
            return in;
    }
    out = std::move(buf);
    return in;
}

}  // namespace twl

namespace {

// How many of the little-endian UTF-16 units at bytes come before the first
// zero unit (all of them when there is none), four units at a time. In
// (w - 0x0001...) & ~w & 0x8000... a lane with no borrow from below is
// flagged exactly when it is zero, and a borrow leaves a lane only when it is
// zero or was itself borrowed from: the lowest flagged lane is the first zero.
size_t UnitsBeforeZero(const char* bytes, size_t units) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= units; i += 4) {
            uint64_t w = 0;
            std::memcpy(&w, bytes + 2 * i, sizeof w);
            const uint64_t zero = (w - 0x0001000100010001ULL) & ~w & 0x8000800080008000ULL;
            if (zero)
                return i + static_cast<size_t>(std::countr_zero(zero)) / 16;
        }
    }
    for (; i < units; ++i) {
        if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0)
            return i;
    }
    return units;
}

// The empty text a count of 0 or a leading zero gives: empty, not null, and
// shared, so that the many empty fields of a load allocate nothing.
const QString& EmptyText() {
    static const QString empty(reinterpret_cast<const QChar*>(u""), 0);
    return empty;
}

// The text of little-endian UTF-16 units up to the first zero, built in
// place: one allocation of the right size and one copy. The units are taken
// as they stand: a leading U+FEFF or U+FFFE is text, not a byte-order mark
// (QString::fromUtf16 would drop or honour one), and unpaired surrogates stay.
QString TextOfUnits(std::string_view bytes, std::span<const QString> shared) {
    const size_t end = UnitsBeforeZero(bytes.data(), bytes.size() / 2);
    if (end == 0)
        return EmptyText();
    if constexpr (std::endian::native == std::endian::little) {
        for (const QString& text : shared) {
            if (static_cast<size_t>(text.size()) == end && std::memcmp(text.constData(), bytes.data(), end * 2) == 0)
                return text;
        }
    }
    QString s(static_cast<qsizetype>(end), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, bytes.data(), end * 2);
    } else {
        for (size_t i = 0; i < end; ++i)
            out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return s;
}

template <class In>
In& ReadCStringFrom(In& in, QString& s, std::span<const QString> shared = {}) {
    uint32_t count = 0;
    if (!twl::ReadU32(in, count))
        return in;
    std::string scratch;
    std::string_view bytes;
    if (!twl::ReadView(in, uint64_t{count} * 2, scratch, bytes))
        return in;
    // Most of a record's texts are empty: those take the shared empty text
    // without the search.
    if (bytes.size() < 2 || (bytes[0] == 0 && bytes[1] == 0))
        s = QString(EmptyText());  // an inline copy of a text without a reference count
    else
        s = TextOfUnits(bytes, shared);
    return in;
}

}  // namespace

twl::ByteWriter& WriteCString(twl::ByteWriter& out, const QString& s) {
    const size_t units = static_cast<size_t>(s.size()) + 1;
    twl::WriteU32(out, static_cast<uint32_t>(units));
    char* b = out.Extend(units * 2);
    if (!b)
        return out;
    const char16_t* text = reinterpret_cast<const char16_t*>(s.utf16());
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(b, text, (units - 1) * 2);
    } else {
        for (size_t i = 0; i + 1 < units; ++i) {
            b[2 * i] = static_cast<char>(text[i] & 0xFF);
            b[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
    }
    b[2 * units - 2] = b[2 * units - 1] = 0;
    return out;
}

std::ostream& WriteCString(std::ostream& out, const QString& s) {
    if (!out)
        return out;
    std::string bytes;
    twl::ByteWriter writer(bytes);
    WriteCString(writer, s);
    return twl::WriteBytes(out, bytes.data(), bytes.size());
}

std::istream& ReadCString(std::istream& in, QString& s) { return ReadCStringFrom(in, s); }
twl::ByteReader& ReadCString(twl::ByteReader& in, QString& s) { return ReadCStringFrom(in, s); }
std::istream& ReadCString(std::istream& in, QString& s, std::span<const QString> shared) {
    return ReadCStringFrom(in, s, shared);
}
twl::ByteReader& ReadCString(twl::ByteReader& in, QString& s, std::span<const QString> shared) {
    return ReadCStringFrom(in, s, shared);
}
