#include "modem/data/pbk_name.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/link/base_services.h"
#include "platform/latin1.h"

#include <array>
#include <cstdio>

namespace {

// 3GPP TS 23.038 default alphabet, code by code.
constexpr std::array<char16_t, 128> kGsmDefault = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // 00
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // 10
    0x03A3, 0x0398, 0x039E, 0x00A0, 0x00C6, 0x00E6, 0x00DF, 0x00C9,
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,
};

struct GsmExtension {
    uint8_t code;
    char16_t ch;
};

// The extension table reached through the escape code.
constexpr GsmExtension kGsmExtensions[] = {
    {0x0A, 0x000C}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
    {0x3C, u'['},   {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, 0x20AC},
};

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

void AppendOctet(std::string& out, unsigned value) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", value & 0xFFu);
    out += hex;
}

// One character of a GSM or half-page field at octets[i]; i moves past it.
char16_t NextAlphaChar(std::string_view octets, size_t& i, char16_t base) {
    const auto o = static_cast<uint8_t>(octets[i++]);
    if (o >= 0x80) {
        return static_cast<char16_t>(base + (o & 0x7F));
    }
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
    while (out.size() < count && i < octets.size()) {
        out.append(QChar(NextAlphaChar(octets, i, base)));
    }
    return out;
}

QString DecodeUcs2Field(std::string_view octets) {
    QString out;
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
        out.append(QChar(NextAlphaChar(octets, i, 0)));
    }
    return out;
}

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

bool Ucs2To0x81(const QString& name, std::string& out) {
    out.clear();
    if (name.isEmpty() || name.size() > 255) {
        return false;
    }
    char16_t base = 0;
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
        out = DecodeHalfPage(octets, 3, static_cast<uint8_t>(octets[1]),
                             static_cast<char16_t>(static_cast<uint8_t>(octets[2]) << 7));
        return true;
    case 0x82:
        if (octets.size() < 4) {
            return false;
        }
        out = DecodeHalfPage(octets, 4, static_cast<uint8_t>(octets[1]),
                             static_cast<char16_t>(static_cast<uint8_t>(octets[2]) << 8 |
                                                   static_cast<uint8_t>(octets[3])));
        return true;
    default:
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
        if (HexToOctets(text, octets) && SimAlphaToUcs2(octets, out)) {
            return out;
        }
    }
    return twl::AnsiToQString(text);
}
