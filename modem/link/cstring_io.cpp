#include "modem/link/cstring_io.h"

#include <algorithm>
#include <array>

namespace twl {

namespace {

// Chunk in which counted data is read: large enough to be quick, small enough
// that a damaged count costs nothing before the data runs out.
constexpr uint64_t kChunk = 64 * 1024;

template <typename T>
std::ostream& WriteLittle(std::ostream& out, T v) {
    if (!out)
        return out;
    std::array<char, sizeof(T)> b{};
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
    return out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

template <typename T>
std::istream& ReadLittle(std::istream& in, T& v) {
    if (!in)
        return in;
    std::array<char, sizeof(T)> b{};
    if (!in.read(b.data(), static_cast<std::streamsize>(b.size())))
        return in;
    uint64_t r = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        r |= static_cast<uint64_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    v = static_cast<T>(r);
    return in;
}

}  // namespace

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

std::istream& ReadUnits(std::istream& in, uint64_t count, std::u16string& out) {
    if (count > UINT64_MAX / 2) {
        in.setstate(std::ios::failbit);
        return in;
    }
    std::string bytes;
    if (!ReadBytes(in, count * 2, bytes))
        return in;
    std::u16string units(static_cast<size_t>(count), u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    out = std::move(units);
    return in;
}

}  // namespace twl

std::ostream& WriteCString(std::ostream& out, const QString& s) {
    if (!out)
        return out;
    twl::WriteU32(out, static_cast<uint32_t>(s.size() + 1));
    std::string bytes;
    bytes.reserve(static_cast<size_t>(s.size() + 1) * 2);
    for (const QChar c : s) {
        bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<char>(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return twl::WriteBytes(out, bytes.data(), bytes.size());
}

std::istream& ReadCString(std::istream& in, QString& s) {
    uint32_t count = 0;
    if (!twl::ReadU32(in, count))
        return in;
    std::u16string units;
    if (!twl::ReadUnits(in, count, units))
        return in;
    const size_t end = std::min(units.find(u'\0'), units.size());
    // The units as they were written: a leading U+FEFF or U+FFFE is text, not
    // a byte-order mark (QString::fromUtf16 would drop or honour one).
    s = QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(end));
    return in;
}
