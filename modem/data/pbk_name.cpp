/*
 * Converts contact names between UTF-16 text and the forms used on the AT link and in SIM alpha
 * fields. Outgoing names pass through PbkNameText, which picks plain bytes, the half-page form
 * built by Ucs2To0x81, or UCS2 text. Incoming ones pass through DecodePbkText, which turns
 * half-page hexadecimal into octets and lets SimAlphaToUcs2 choose a decoder by the first octet.
 * Both directions rely on the same GSM default table, the encoder through an inverse computed from
 * it at compile time. The tables are constant, so calls share no changing state and need no order.
 */
#include "modem/data/pbk_name.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/link/base_services.h"
#include "platform/latin1.h"

#include <array>
#include <cstdio>

namespace {

// The default alphabet, code by code (gsm_alphabet.h holds the one table).
constexpr const std::array<char16_t, 128>& kGsmDefault = kGsmDefaultAlphabet;

struct GsmExtension {
    uint8_t code;
    char16_t ch;
};

// The extension table reached through the escape code.
constexpr GsmExtension kGsmExtensions[] = {
    {0x0A, 0x000C}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
    {0x3C, u'['},   {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, 0x20AC},
};

// Inverts the default table for characters below 0x80. Code 0 is a real code ("@"), so -1 marks a
// character without one; codes up to 127 still fit int8_t.
constexpr std::array<int8_t, 128> MakeAsciiToGsm() {
    std::array<int8_t, 128> t{};
    for (auto& v : t) {
        v = -1;
    }
    for (int code = 0; code < 128; ++code) {
        if (code != kGsmEscape && kGsmDefault[code] < 0x80) {
            t[kGsmDefault[code]] = static_cast<int8_t>(code);
        }
    }
    return t;
}

constexpr std::array<int8_t, 128> kAsciiToGsm = MakeAsciiToGsm();

// Each page starts at a multiple of 128, which the encoder needs because it sends only base / 128
// in one octet. A page may end early: U+0E60 belongs to none.
struct HalfPage {
    char16_t first;
    char16_t last;
};

// Tested in this order; the base of a page is its first character.
constexpr HalfPage kHalfPages[] = {
    {0x0E00, 0x0E5F}, {0x0080, 0x00FF}, {0x0100, 0x017F}, {0x0180, 0x01FF},
    {0x0400, 0x047F}, {0x0600, 0x067F}, {0x0980, 0x09FF}, {0x0A00, 0x0A7F},
    {0x0B00, 0x0B7F}, {0x0B80, 0x0BFF}, {0x0C00, 0x0C7F},
};

struct CodingName {
    int coding;
    const char* charset;
};

constexpr CodingName kCharsets[] = {
    {kPbkNameIra, "IRA"}, {kPbkNameUcs2, "UCS2"}, {kPbkName0x81, "UCS2_0x81"},
};

// The mask keeps the output at exactly two digits, which with the terminator fill the buffer.
void AppendOctet(std::string& out, unsigned value) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", value & 0xFFu);
    out += hex;
}

// One character of a GSM or half-page field at octets[i]; i moves past it.
char16_t NextAlphaChar(std::string_view octets, size_t& i, char16_t base) {
    const auto o = static_cast<uint8_t>(octets[i++]);
    if (o >= 0x80) {
        // The low seven bits are the offset in the half-page: octet 0x81 with base 0x0E00 gives
        // U+0E01.
        return static_cast<char16_t>(base + (o & 0x7F));
    }
    // An escape as the last octet has no partner to read, so it is decoded as a character by
    // itself.
    if (o != kGsmEscape || i >= octets.size()) {
        return GsmDefaultToUcs2(o);
    }
    const auto ext = static_cast<uint8_t>(octets[i++]);
    for (const GsmExtension& e : kGsmExtensions) {
        if (e.code == ext) {
            return e.ch;
        }
    }
    // An unknown extension shows as the default character of its code.
    return GsmDefaultToUcs2(ext & 0x7F);
}

// The 0x81 and 0x82 forms: count, base, then count characters.
QString DecodeHalfPage(std::string_view octets, size_t start, int count, char16_t base) {
    QString out;
    size_t i = start;
    // The count is of decoded characters, so an escape pair uses two octets but counts once. The
    // second test stops a count larger than the field from reading past its end.
    while (out.size() < count && i < octets.size()) {
        out.append(QChar(NextAlphaChar(octets, i, base)));
    }
    return out;
}

QString DecodeUcs2Field(std::string_view octets) {
    QString out;
    // Starts after the form octet. An odd octet left at the end is ignored.
    for (size_t i = 1; i + 1 < octets.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<uint8_t>(octets[i]) << 8 |
                                                static_cast<uint8_t>(octets[i + 1]));
        if (unit == 0xFFFF) {
            break;  // padding of the record
        }
        out.append(QChar(unit));
    }
    return out;
}

QString DecodeGsmField(std::string_view octets) {
    QString out;
    size_t i = 0;
    while (i < octets.size() && static_cast<uint8_t>(octets[i]) != 0xFF) {
        if (static_cast<uint8_t>(octets[i]) >= 0x80) {
            out.append(QChar(0xFFFD));  // not a septet: a damaged record
            ++i;
            continue;
        }
        // Only octets below 0x80 get here, so the base of 0 is never used.
        out.append(QChar(NextAlphaChar(octets, i, 0)));
    }
    return out;
}

// On failure out may hold old or partial octets, so use it only after true. Empty text succeeds
// with no octets.
bool HexToOctets(std::string_view hex, std::string& out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]);
        const int lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out += static_cast<char>(hi << 4 | lo);
    }
    return true;
}

}  // namespace

const char* PbkCharsetName(int coding) {
    for (const CodingName& c : kCharsets) {
        if (c.coding == coding) {
            return c.charset;
        }
    }
    return "UCS2";
}

char16_t Ucs2BasePage(char16_t ch) {
    for (const HalfPage& page : kHalfPages) {
        if (ch >= page.first && ch <= page.last) {
            return page.first;
        }
    }
    return 0;
}

char16_t GsmDefaultToUcs2(uint8_t code) {
    return kGsmDefault[code & 0x7F];
}

int AsciiToGsmDefault(char16_t ch) {
    return ch < 0x80 ? kAsciiToGsm[ch] : -1;
}

// Example: U+0E01 alone gives "81011c81", that is count 1, base 0x0E00 / 128 = 0x1C, then 0x01 +
// 0x80.
bool Ucs2To0x81(const QString& name, std::string& out) {
    out.clear();
    // The count travels in one octet, hence the limit of 255 UTF-16 units.
    if (name.isEmpty() || name.size() > 255) {
        return false;
    }
    char16_t base = 0;
    // The first character at or above 0x80 fixes the base; the loop below rejects the name if a
    // later one lies in another page.
    for (QChar c : name) {
        if (c.unicode() >= 0x80) {
            base = Ucs2BasePage(c.unicode());
            break;
        }
    }
    if (base == 0) {
        return false;
    }
    std::string text = "81";
    AppendOctet(text, static_cast<unsigned>(name.size()));
    AppendOctet(text, base / 128u);
    for (QChar c : name) {
        const char16_t ch = c.unicode();
        if (ch < 0x80) {
            const int gsm = AsciiToGsmDefault(ch);
            if (gsm < 0) {
                return false;
            }
            AppendOctet(text, static_cast<unsigned>(gsm));
        } else if (Ucs2BasePage(ch) == base) {
            AppendOctet(text, ch - base + 128u);
        } else {
            return false;
        }
    }
    // The text is built apart and moved only here, so every earlier return leaves out empty.
    out = std::move(text);
    return true;
}

bool IsPlainPbkName(const QString& name) {
    for (QChar c : name) {
        const char16_t ch = c.unicode();
        if (ch < 0x20 || ch > 0x7E || ch == u'"' || ch == u'\\') {
            return false;
        }
    }
    return true;
}

// An unlisted coding gives UCS2 text, matching the fallback in PbkCharsetName, so the character
// set and the text agree.
std::string PbkNameText(const QString& name, int coding) {
    if (coding == kPbkNameIra) {
        return NarrowCString(name);
    }
    if (coding == kPbkName0x81) {
        std::string text;
        Ucs2To0x81(name, text);
        return text;
    }
    return EncodeUCS2txt(name);
}

bool SimAlphaToUcs2(std::string_view octets, QString& out) {
    out.clear();
    if (octets.empty()) {
        return true;
    }
    switch (static_cast<uint8_t>(octets[0])) {
    case 0x80:
        out = DecodeUcs2Field(octets);
        return true;
    case 0x81:
        if (octets.size() < 3) {
            return false;
        }
        // Shifting by 7 undoes the division by 128: 0x1C becomes 0x0E00. Characters start at octet
        // 3, after form, count and base.
        out = DecodeHalfPage(octets, 3, static_cast<uint8_t>(octets[1]),
                             static_cast<char16_t>(static_cast<uint8_t>(octets[2]) << 7));
        return true;
    case 0x82:
        if (octets.size() < 4) {
            return false;
        }
        // The base comes whole as two octets, high one first, so it need not be a multiple of 128
        // and the characters start one octet later.
        out = DecodeHalfPage(octets, 4, static_cast<uint8_t>(octets[1]),
                             static_cast<char16_t>(static_cast<uint8_t>(octets[2]) << 8 |
                                                   static_cast<uint8_t>(octets[3])));
        return true;
    default:
        // This form has no header: the first octet is already text, so the whole field is passed
        // on.
        out = DecodeGsmField(octets);
        return true;
    }
}

QString DecodePbkText(std::string_view text, int coding) {
    if (coding == kPbkNameUcs2) {
        return DecodeUCS2txt(std::string(text));
    }
    if (coding == kPbkName0x81) {
        std::string octets;
        QString out;
        // If either step fails, control falls through to the plain reading of the original text.
        if (HexToOctets(text, octets) && SimAlphaToUcs2(octets, out)) {
            return out;
        }
    }
    return twl::AnsiToQString(text);
}
