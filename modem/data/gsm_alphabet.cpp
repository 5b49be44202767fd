/*
 * Characters are translated by look-up, in tables worked out at compile time from
 * kGsmDefaultAlphabet and the lists below. One pair of functions maps code for code, a second also
 * writes and reads escape sequences, and a third uses single bytes in which values from 0x80 up
 * stand for the euro sign and the Greek capitals. Nothing here changes after compilation, so calls
 * may come in any order. The septet counts and the encoder share ExtensionCode, which keeps them
 * in agreement.
 */
#include "modem/data/gsm_alphabet.h"

#include <array>

namespace {

constexpr char16_t kEuro = 0x20AC;
constexpr uint8_t kEuroSmsByte = 0x80;
constexpr uint8_t kNoCode = 0x5F;  // the alphabet's section sign

// The default alphabet as Latin-1: '_' for the characters beyond it (the
// Greek capitals) and for the escape.
constexpr std::array<uint8_t, 128> MakeGsmLatin1() {
    std::array<uint8_t, 128> t{};
    for (size_t code = 0; code < t.size(); ++code) {
        const char16_t c = kGsmDefaultAlphabet[code];
        // The escape needs its own test, because its table entry U+00A0 would fit in Latin-1 and
        // pass as a character.
        t[code] = code == kGsmEscape || c > 0xFF ? uint8_t{'_'} : static_cast<uint8_t>(c);
    }
    return t;
}

constexpr std::array<uint8_t, 128> kGsmLatin1 = MakeGsmLatin1();

// The Greek capitals sit at 0x10 and 0x12..0x1A.
constexpr uint8_t kGreekFirst = 0x10;
constexpr uint8_t kGreekLast = 0x1A;

// The code of a character beyond Latin-1 that the default alphabet holds, or -1.
int GreekCode(char16_t c) {
    // The range test is only a quick way out. U+0391 passes it but has no code, so the search
    // gives -1, while U+03A9 is found at 0x15. The underscore at 0x11 lies inside the searched
    // codes but cannot match a character in this range.
    if (c < 0x0391 || c > 0x03A9)
        return -1;
    for (uint8_t code = kGreekFirst; code <= kGreekLast; ++code) {
        if (kGsmDefaultAlphabet[code] == c)
            return code;
    }
    return -1;
}

struct Pair { uint8_t from, to; };

// Latin-1 characters that the alphabet holds outside the printable ASCII
// range, or in another place, and the accented letters mapped to their base.
constexpr Pair kLatin1Overrides[] = {
    {0x0A, 0x0A}, {0x0D, 0x0D}, {0x24, 0x02}, {0x40, 0x00}, {0x5F, 0x11},
    {0x5B, kNoCode}, {0x5C, kNoCode}, {0x5D, kNoCode}, {0x5E, kNoCode}, {0x60, kNoCode},
    {0x7B, kNoCode}, {0x7C, kNoCode}, {0x7D, kNoCode}, {0x7E, kNoCode}, {0x7F, kNoCode},
    {0xA1, 0x40}, {0xA3, 0x01}, {0xA4, 0x24}, {0xA5, 0x03}, {0xA7, 0x5F}, {0xBF, 0x60},
    {0xC4, 0x5B}, {0xC5, 0x0E}, {0xC6, 0x1C}, {0xC7, 0x09}, {0xC9, 0x1F}, {0xD1, 0x5D},
    {0xD6, 0x5C}, {0xD8, 0x0B}, {0xDC, 0x5E}, {0xDF, 0x1E}, {0xE0, 0x7F}, {0xE4, 0x7B},
    {0xE5, 0x0F}, {0xE6, 0x1D}, {0xE8, 0x04}, {0xE9, 0x05}, {0xEC, 0x07}, {0xF1, 0x7D},
    {0xF2, 0x08}, {0xF6, 0x7C}, {0xF8, 0x0C}, {0xF9, 0x06}, {0xFC, 0x7E}, {0xE7, 0x09},
    {0xC0, 'A'}, {0xC1, 'A'}, {0xC2, 'A'}, {0xC3, 'A'}, {0xC8, 'E'}, {0xCA, 'E'}, {0xCB, 'E'},
    {0xCC, 'I'}, {0xCD, 'I'}, {0xCE, 'I'}, {0xCF, 'I'}, {0xD2, 'O'}, {0xD3, 'O'}, {0xD4, 'O'},
    {0xD5, 'O'}, {0xD9, 'U'}, {0xDA, 'U'}, {0xDB, 'U'}, {0xDD, 'Y'},
    {0xE1, 'a'}, {0xE2, 'a'}, {0xE3, 'a'}, {0xEA, 'e'}, {0xEB, 'e'}, {0xED, 'i'}, {0xEE, 'i'},
    {0xEF, 'i'}, {0xF3, 'o'}, {0xF4, 'o'}, {0xF5, 'o'}, {0xFA, 'u'}, {0xFB, 'u'}, {0xFD, 'y'},
    {0xFF, 'y'},
};

// Printable ASCII first maps to itself and everything else to kNoCode; the overrides are written
// last so that they win. '@' thus changes from 0x40 to 0x00, and the line feed, which lies below
// 0x20, gets its code back only through its override.
constexpr std::array<uint8_t, 256> MakeLatin1ToGsm() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = (i >= 0x20 && i <= 0x7E) ? static_cast<uint8_t>(i) : kNoCode;
    for (const Pair& p : kLatin1Overrides)
        t[p.from] = p.to;
    return t;
}

constexpr std::array<uint8_t, 256> kLatin1Gsm = MakeLatin1ToGsm();

struct ExtChar { char16_t ch; uint8_t code; };

// The extension table (after the escape code) of 3GPP TS 23.038.
constexpr ExtChar kExtension[] = {
    {u'^', 0x14}, {u'{', 0x28}, {u'}', 0x29}, {u'\\', 0x2F}, {u'[', 0x3C},
    {u'~', 0x3D}, {u']', 0x3E}, {u'|', 0x40}, {kEuro, 0x65},
};

int ExtensionCode(char16_t c) {
    for (const ExtChar& e : kExtension) {
        if (e.ch == c)
            return e.code;
    }
    return -1;
}

// Returns int, not char16_t, so that -1 for an unknown code cannot be mistaken for a character.
int ExtensionChar(uint8_t code) {
    for (const ExtChar& e : kExtension) {
        if (e.code == code)
            return e.ch;
    }
    return -1;
}

// The character of a code read from a message: the escape and codes of 0x80
// or above (which septets never give) show as '_'.
char16_t DefaultChar(uint8_t code) {
    return code < 0x80 && code != kGsmEscape ? kGsmDefaultAlphabet[code] : u'_';
}

}  // namespace

std::string GsmToLatin1(std::string_view codes) {
    std::string out(codes.size(), '\0');
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint8_t code = static_cast<uint8_t>(codes[i]);
        out[i] = static_cast<char>(code < 0x80 ? kGsmLatin1[code] : uint8_t{'_'});
    }
    return out;
}

std::string Latin1ToGsm(std::string_view text) {
    std::string out(text.size(), '\0');
    // Without the cast to uint8_t, bytes from 0x80 up would be negative indexes where char is
    // signed.
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(kLatin1Gsm[static_cast<uint8_t>(text[i])]);
    return out;
}

// A character without any code also counts as 1, because GsmEncodeText writes a single kNoCode for
// it.
int GsmCharSeptets(char16_t c) {
    return ExtensionCode(c) >= 0 ? 2 : 1;
}

// An "a", a "[" and a euro sign together take 1 + 2 + 2 = 5 septets.
int GsmSeptetCount(const QString& text) {
    int n = 0;
    for (const QChar c : text)
        n += GsmCharSeptets(c.unicode());
    return n;
}

std::string GsmEncodeText(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // The extension table must be asked first: kLatin1Gsm has only kNoCode for '[', whereas
        // the escape sequence 1B 3C preserves it.
        const int ext = ExtensionCode(c);
        if (ext >= 0) {
            out.push_back(static_cast<char>(kGsmEscape));
            out.push_back(static_cast<char>(ext));
        } else {
            const int greek = c <= 0xFF ? -1 : GreekCode(c);
            // Text is handled one UTF-16 unit at a time, so a character made of a surrogate pair
            // gives two kNoCode codes.
            out.push_back(static_cast<char>(c <= 0xFF ? kLatin1Gsm[c] : greek >= 0 ? greek : kNoCode));
        }
    }
    return out;
}

QString GsmDecodeText(std::string_view codes) {
    // Never longer than the codes: written in place, then cut to size.
    QString out(static_cast<qsizetype>(codes.size()), Qt::Uninitialized);
    QChar* to = out.data();
    qsizetype n = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint8_t code = static_cast<uint8_t>(codes[i]);
        if (code != kGsmEscape) {
            to[n++] = QChar(DefaultChar(code));
            continue;
        }
        // An escape with nothing after it has no code to combine with; stopping here keeps the
        // read below inside the input.
        if (i + 1 >= codes.size()) {
            to[n++] = QChar(u'_');
            break;
        }
        // Takes the code after the escape as well, so two codes give one character: 1B 65 is the
        // euro sign, 1B 41 is 'A', and 1B 1B is a single '_'.
        const uint8_t next = static_cast<uint8_t>(codes[++i]);
        const int ext = ExtensionChar(next);
        to[n++] = QChar(ext >= 0 ? static_cast<char16_t>(ext) : DefaultChar(next));
    }
    out.truncate(n);
    return out;
}

char16_t SmsByteToChar(uint8_t b) {
    if (b == kEuroSmsByte)
        return kEuro;
    // The subtraction wraps for bytes below 0x80, so 0x41 becomes 0xC1 and falls outside the Greek
    // range. 0x90 becomes 0x10 and gives U+0394. 0x91 lands on the underscore, which the test for
    // values above 0xFF turns away, so that byte stays as it is.
    const uint8_t code = b - kEuroSmsByte;
    if (code >= kGreekFirst && code <= kGreekLast && kGsmDefaultAlphabet[code] > 0xFF)
        return kGsmDefaultAlphabet[code];
    return b;
}

uint8_t SmsCharToByte(char16_t c) {
    if (c == kEuro)
        return kEuroSmsByte;
    if (c <= 0xFF)
        return static_cast<uint8_t>(c);
    const int greek = GreekCode(c);
    // U+0394 has code 0x10 and becomes 0x90, which SmsByteToChar turns back. A character with no
    // such code keeps just its low byte.
    return static_cast<uint8_t>(greek >= 0 ? kEuroSmsByte + greek : c & 0xFF);
}

QString SmsBytesToText(std::string_view bytes) {
    // The string starts with undefined contents, which is fine because the loop writes every
    // position: one byte gives one character.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    for (size_t i = 0; i < bytes.size(); ++i)
        out[static_cast<qsizetype>(i)] = QChar(SmsByteToChar(static_cast<uint8_t>(bytes[i])));
    return out;
}

std::string TextToSmsBytes(const QString& text) {
    std::string out(static_cast<size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(SmsCharToByte(text[i].unicode()));
    return out;
}

// Empty text counts as Latin-1.
bool IsLatin1Text(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

bool GsmTextNeedsWide(const QString& text) {
    for (const QChar c : text) {
        // The euro sign is tested by name because GreekCode does not know it. Characters that the
        // alphabet lacks altogether, such as U+4E2D, do not make the result true.
        if (c.unicode() == kEuro || (c.unicode() > 0xFF && GreekCode(c.unicode()) >= 0))
            return true;
    }
    return false;
}
