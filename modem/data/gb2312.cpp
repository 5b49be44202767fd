/*
 * Text is converted between GB2312 bytes and UTF-16 through two tables, which iconv fills on first
 * use and which do not change afterwards. The two buffer functions do the conversion, while the
 * string forms give them buffers large enough for any result and then drop the terminating zero.
 * If iconv has no converter, the tables stay empty and only ASCII gets through.
 */
#include "modem/data/gb2312.h"

#include "modem/link/debug_out.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr int kFirstByte = 0xA1;
constexpr int kRowSize = 94;  // second bytes 0xA1..0xFE
constexpr char16_t kNoCode = 0;
constexpr char16_t kBadPair = 0xFFFF;

struct Gb2312Tables {
    // GB2312 code (lead - 0xA1, trail - 0xA1) to its character; 0 for none.
    std::array<char16_t, kRowSize * kRowSize> toUcs{};
    // UTF-16 unit to its GB2312 code (lead << 8 | trail); 0 for none.
    std::vector<uint16_t> toGb = std::vector<uint16_t>(0x10000, 0);
    int count = 0;
};

// One code through the converter; 0 when it is not a GB2312 character.
char16_t ConvertPair(iconv_t cd, unsigned char lead, unsigned char trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = sizeof in;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed pair leaves no state behind
    // A pair counts only if it is used up whole and gives exactly one UTF-16 unit.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        sizeof out - outLeft != 2) {
        return kNoCode;
    }
    // The converter writes the low byte first on any host: B0 A1 gives 4A 55, which is U+554A.
    return static_cast<char16_t>(out[0] | (out[1] << 8));
}

Gb2312Tables BuildTables() {
    Gb2312Tables t;
    iconv_t cd = iconv_open("UTF-16LE", "EUC-CN");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        DebugOutA("[GB2312] no EUC-CN converter: non-ASCII text is unmappable\r\n");
        return t;
    }
    for (int lead = kFirstByte; lead <= 0xF7; ++lead) {
        for (int trail = kFirstByte; trail <= 0xFE; ++trail) {
            const char16_t ch = ConvertPair(cd, static_cast<unsigned char>(lead),
                                            static_cast<unsigned char>(trail));
            // Characters below 0x80 are left out because both conversions handle them as single
            // bytes without the tables.
            if (ch == kNoCode || ch < 0x80) {
                continue;
            }
            t.toUcs[(lead - kFirstByte) * kRowSize + (trail - kFirstByte)] = ch;
            // If two codes give the same character, the lower one is kept for the way back. Both
            // still count in t.count.
            if (t.toGb[ch] == 0) {
                t.toGb[ch] = static_cast<uint16_t>(lead << 8 | trail);
            }
            ++t.count;
        }
    }
    iconv_close(cd);
    return t;
}

const Gb2312Tables& Tables() {
    // A local static is initialized once even when several threads make the first call together.
    static const Gb2312Tables tables = BuildTables();
    return tables;
}

char16_t LookUpPair(const Gb2312Tables& t, unsigned char lead, unsigned char trail) {
    // The second byte needs its own check, since it may be ASCII or the terminating zero and would
    // give an index outside its row. B0 A1 gives 15 * 94 + 0 = 1410.
    if (lead < kFirstByte || lead > 0xFE || trail < kFirstByte || trail > 0xFE) {
        return kNoCode;
    }
    return t.toUcs[(lead - kFirstByte) * kRowSize + (trail - kFirstByte)];
}

}  // namespace

int Gb2312ToUcs2(char16_t* out, int outBytes, const char* in, const char** inEnd) {
    const Gb2312Tables& t = Tables();
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    int units = 0;
    // Two bytes are set aside for the zero unit and an odd byte is unused, so 7 bytes hold 2
    // characters.
    const int maxUnits = outBytes >= 2 ? (outBytes - 2) / 2 : 0;
    while (*p != 0 && units < maxUnits) {
        if (*p < 0x80) {
            out[units++] = *p++;
            continue;
        }
        // Reading p[1] stays inside the input, because p[0] is not zero and at worst the
        // terminator follows.
        const char16_t ch = LookUpPair(t, p[0], p[1]);
        if (ch != kNoCode) {
            out[units++] = ch;
        } else if (p[1] == 0) {
            break;  // a lone high byte at the end: nothing to pair it with
        } else {
            out[units++] = kBadPair;
        }
        p += 2;
    }
    if (inEnd != nullptr) {
        *inEnd = reinterpret_cast<const char*>(p);
    }
    if (outBytes < 2) {
        return 0;
    }
    out[units] = 0;
    return (units + 1) * 2;
}

int Ucs2ToGb2312(char* out, int outBytes, const char16_t* in, const char16_t** inEnd) {
    const Gb2312Tables& t = Tables();
    const char16_t* p = in;
    int n = 0;
    const int limit = outBytes - 1;  // the last byte is kept for the zero
    while (*p != 0 && n < limit) {
        if (*p < 0x80) {
            out[n++] = static_cast<char>(*p++);
            continue;
        }
        // A code is never split: with 4 bytes of output and 2 written, the limit of 3 leaves one
        // byte, so the conversion stops before this character.
        if (n + 2 > limit) {
            break;
        }
        const uint16_t code = t.toGb[*p];
        out[n++] = static_cast<char>(code != 0 ? code >> 8 : 0xFF);
        out[n++] = static_cast<char>(code != 0 ? code & 0xFF : 0xFF);
        ++p;
    }
    if (inEnd != nullptr) {
        *inEnd = p;
    }
    if (outBytes < 1) {
        return 0;
    }
    out[n] = 0;
    return n + 1;
}

QString Gb2312ToQString(std::string_view gb) {
    // The view need not end in a zero, but the buffer form relies on one; the copy supplies it.
    const std::string text(gb.substr(0, gb.find('\0')));
    // Each unit uses up at least one input byte, so one unit per byte plus the zero is always
    // enough.
    std::vector<char16_t> buffer(text.size() + 1);
    const int bytes = Gb2312ToUcs2(buffer.data(), static_cast<int>(buffer.size() * 2), text.c_str(), nullptr);
    return QString(reinterpret_cast<const QChar*>(buffer.data()), bytes / 2 - 1);
}

std::string QStringToGb2312(const QString& text) {
    const std::u16string units = text.toStdU16String();
    // A unit takes at most two bytes, and one more is needed for the zero.
    std::vector<char> buffer(units.size() * 2 + 1);
    const int bytes = Ucs2ToGb2312(buffer.data(), static_cast<int>(buffer.size()), units.c_str(), nullptr);
    return std::string(buffer.data(), static_cast<size_t>(bytes - 1));
}

int Gb2312CodeCount() {
    return Tables().count;
}
