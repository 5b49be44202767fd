/*
 * Recognises a picture format from the first bytes of its data and gives formats a printable name.
 * Detection tries the table of fixed signatures first, then the Netpbm and PCX checks, which test
 * ranges of values and so need code. PCX comes last because its check is the loosest, with just
 * one fixed byte.
 */
#include "platform/imaging/file_type.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace twl::img {
namespace {

// The magic is a string_view because several signatures contain zero bytes, which would end a C
// string early.
struct Signature {
    PicFileType type;
    size_t offset;
    std::string_view magic;
};

using namespace std::string_view_literals;

// Tested in order; the first match wins.
constexpr Signature kSignatures[] = {
    {PicFileType::kPng, 0, "\x89PNG\r\n\x1a\n"sv},
    {PicFileType::kJpeg, 0, "\xff\xd8\xff"sv},
    {PicFileType::kGif, 0, "GIF8"sv},
    {PicFileType::kTiff, 0, "II*\0"sv},
    {PicFileType::kTiff, 0, "MM\0*"sv},
    {PicFileType::kEpsTiff, 0, "\xc5\xd0\xd3\xc6"sv},
    {PicFileType::kBmp, 0, "BM"sv},
    {PicFileType::kPsd, 0, "8BPS"sv},
    {PicFileType::kWmf, 0, "\xd7\xcd\xc6\x9a"sv},
    {PicFileType::kWmf, 0, "\x01\0\x09\0\0\x03"sv},
    {PicFileType::kWmf, 0, "\x02\0\x09\0\0\x03"sv},
    {PicFileType::kEmf, 40, " EMF"sv},
};

bool Matches(std::span<const uint8_t> head, const Signature& s) {
    // Data too short for a signature simply does not match: EMF, with four bytes at offset 40,
    // needs 44.
    if (head.size() < s.offset + s.magic.size())
        return false;
    // char may be signed, so 0x89 could compare as -119 against 137 without the cast.
    return std::equal(s.magic.begin(), s.magic.end(), head.begin() + s.offset,
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
}

// Netpbm: "P" and the form digit, then white space.
PicFileType NetpbmType(std::span<const uint8_t> head) {
    if (head.size() < 3 || head[0] != 'P' || !std::isspace(head[2]))
        return PicFileType::kUnknown;
    if (head[1] == '2' || head[1] == '5')
        return PicFileType::kPgm;
    if (head[1] == '3' || head[1] == '6')
        return PicFileType::kPpm;
    return PicFileType::kUnknown;
}

// PCX: manufacturer 10, a known version, encoding 0 or 1.
bool IsPcx(std::span<const uint8_t> head) {
    // The full 128-byte header must be present, although only its first three bytes are examined.
    if (head.size() < 128 || head[0] != 0x0A || head[2] > 1)
        return false;
    return head[1] == 0 || (head[1] >= 2 && head[1] <= 5);
}

}  // namespace

PicFileType DetectFileType(std::span<const uint8_t> head) {
    head = head.first(std::min<size_t>(head.size(), 512));
    for (const Signature& s : kSignatures)
        if (Matches(head, s))
            return s.type;
    if (PicFileType t = NetpbmType(head); t != PicFileType::kUnknown)
        return t;
    return IsPcx(head) ? PicFileType::kPcx : PicFileType::kUnknown;
}

const char* FileTypeName(PicFileType type) {
    // Indexed by the enumerator's value, so the order here must follow PicFileType.
    static constexpr const char* kNames[] = {"unknown", "BMP", "PICT", "TGA", "TIFF", "JPEG",
                                             "PNG",     "EPS", "WMF",  "EMF", "PCX",  "PGM",
                                             "GIF",     "PPM", "PSD",  "WBMP", "EMS"};
    // A value outside the table gets the same name as an unknown type.
    int i = static_cast<int>(type);
    return i >= 0 && i < int(std::size(kNames)) ? kNames[i] : "unknown";
}

}  // namespace twl::img
