/*
 * Checks the conversions between text and the GSM 7-bit default alphabet, where a std::string
 * holds one unpacked code per byte. The single-byte functions are compared with Latin-1 first,
 * then whole QString texts are encoded and decoded, and last comes the SMS byte form, which gives
 * the Greek capitals and the euro sign one byte each. Code 0x5F plays two parts throughout: it is
 * the section sign and also what a character without a code turns into.
 */
#include "modem/data/gsm_alphabet.h"

#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(GsmAlphabet, CodeTablesMatchTheDefaultAlphabet) {
    struct Case { uint8_t gsm; uint8_t latin1; };
    const Case toLatin1[] = {
        {0x00, '@'}, {0x01, 0xA3}, {0x02, '$'}, {0x10, '_'}, {0x11, '_'}, {0x1A, '_'},
        {0x1B, '_'}, {0x1F, 0xC9}, {0x24, 0xA4}, {0x40, 0xA1}, {0x5F, 0xA7}, {0x60, 0xBF},
        {0x7F, 0xE0}, {0x80, '_'}, {0xFF, '_'}, {'A', 'A'}, {0x0A, 0x0A},
    };
    for (const auto& c : toLatin1) {
        SCOPED_TRACE(int(c.gsm));
        // Both sides are compared as uint8_t: where char is signed, 0xA3 would come back negative
        // and never equal the table's value.
        EXPECT_EQ(uint8_t(GsmToLatin1(std::string(1, char(c.gsm)))[0]), c.latin1);
    }
    // The same pairs read the other way, from Latin-1 to code. The brackets and the tilde need two
    // septets, so this one-code conversion gives 0x5F for them; accented letters such as 0xC1 fall
    // back to their base letter.
    const Case fromLatin1[] = {
        {0x00, '@'}, {0x5F, '{'}, {0x5F, '['}, {0x5F, '~'}, {0x11, '_'}, {0x02, '$'},
        {0x5F, 0x01}, {0x0D, 0x0D}, {0x09, 0xE7}, {'A', 0xC1}, {'y', 0xFF}, {0x5F, 0xA2},
        {0x60, 0xBF}, {0x7E, 0xFC}, {0x5F, 0xA7},
    };
    for (const auto& c : fromLatin1) {
        SCOPED_TRACE(int(c.latin1));
        EXPECT_EQ(uint8_t(Latin1ToGsm(std::string(1, char(c.latin1)))[0]), c.gsm);
    }
}

TEST(GsmAlphabet, EveryLatin1CharacterWithACodeRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        const uint8_t code = uint8_t(Latin1ToGsm(one)[0]);
        // 0x5F is the section sign's real code as well as the substitute, so of the bytes that
        // give it only 0xA7 goes on to the check below.
        if (code == 0x5F && b != 0xA7)
            continue;  // no code of its own
        const uint8_t back = uint8_t(GsmToLatin1(std::string(1, char(code)))[0]);
        const bool folded = back != b;  // accented letters fold onto their base letter
        if (folded) {
            // 0xC7 is allowed because byte 0xE7 takes code 0x09, which reads back as the capital
            // letter with the cedilla.
            EXPECT_TRUE((back >= 'A' && back <= 'Z') || (back >= 'a' && back <= 'z') || back == 0xC7)
                << "byte " << b;
        }
    }
}

TEST(GsmAlphabet, ExtensionCharactersTakeTwoSeptetsAndRoundTrip) {
    struct Case { const char* text; std::string codes; };
    const Case cases[] = {
        {"[", "\x1B\x3C"}, {"]", "\x1B\x3E"}, {"\\", "\x1B\x2F"}, {"^", "\x1B\x14"},
        {"{", "\x1B\x28"}, {"}", "\x1B\x29"}, {"|", "\x1B\x40"}, {"~", "\x1B\x3D"},
        {"\xE2\x82\xAC", "\x1B\x65"}, {"a{b}", "a\x1B\x28" "b\x1B\x29"},
        // Mixed with the Greek capitals.
        {"\xCE\x94[\xCE\xA9]", "\x10\x1B\x3C\x15\x1B\x3E"},
        {"\xE2\x82\xAC\xCE\xA3{_}\xCE\x9E", "\x1B\x65\x18\x1B\x28\x11\x1B\x29\x1A"},
        {"\xCE\xA6|\xCE\x93~\xCE\x9B^\xCE\xA0\\\xCE\xA8\xCE\x98",
         "\x12\x1B\x40\x13\x1B\x3D\x14\x1B\x14\x16\x1B\x2F\x17\x19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = U(c.text);
        EXPECT_EQ(GsmEncodeText(text), c.codes);
        EXPECT_EQ(GsmDecodeText(c.codes), text);
        // An escape pair counts as two septets: the text with the euro sign, sigma, braces,
        // underscore and xi has six characters and nine codes.
        EXPECT_EQ(GsmSeptetCount(text), int(c.codes.size()));
        EXPECT_EQ(SmsBytesToText(TextToSmsBytes(text)), text);
    }
}

// The Greek capitals of the default alphabet and their codes.
struct Greek { char16_t ch; uint8_t code; };
constexpr Greek kGreek[] = {
    {0x0394, 0x10}, {0x03A6, 0x12}, {0x0393, 0x13}, {0x039B, 0x14}, {0x03A9, 0x15},
    {0x03A0, 0x16}, {0x03A8, 0x17}, {0x03A3, 0x18}, {0x0398, 0x19}, {0x039E, 0x1A},
};

TEST(GsmAlphabet, GreekCapitalsHaveTheirOwnCodesBothWays) {
    for (const Greek& g : kGreek) {
        SCOPED_TRACE(int(g.code));
        const QString text(QChar(g.ch));
        EXPECT_EQ(GsmEncodeText(text), std::string(1, char(g.code)));
        EXPECT_EQ(GsmDecodeText(std::string(1, char(g.code))), text);
        EXPECT_EQ(GsmSeptetCount(text), 1);
        EXPECT_TRUE(GsmTextNeedsWide(text));
        // SMS bytes: a C1 byte of its own, and back.
        const std::string bytes = TextToSmsBytes(text);
        // Delta, code 0x10, becomes byte 0x90, and the list ends at 0x9A, clear of the 0x80 that
        // the euro sign takes.
        EXPECT_EQ(bytes, std::string(1, char(0x80 + g.code)));
        EXPECT_EQ(SmsBytesToText(bytes), text);
        // Latin-1 cannot show it.
        EXPECT_EQ(GsmToLatin1(std::string(1, char(g.code))), "_");
    }
    // 0x11 stays the underscore, and the lower-case letters have no code.
    EXPECT_EQ(GsmDecodeText(std::string("\x11", 1)), U("_"));
    EXPECT_EQ(GsmEncodeText(U("\xCE\xB4")), std::string("\x5F"));  // small delta
    // The small delta does not ask for wide text although Latin-1 lacks it, because encoding
    // replaces it anyway.
    EXPECT_FALSE(GsmTextNeedsWide(U("Caf\xC3\xA9 \xCE\xB4")));
}

TEST(GsmAlphabet, DecodeHandlesUnknownAndTrailingEscapes) {
    // An escape before a code the extension table lacks shows the default character.
    EXPECT_EQ(GsmDecodeText(std::string("\x1B" "A", 2)), U("A"));
    EXPECT_EQ(GsmDecodeText(std::string("ab\x1B", 3)), U("ab_"));
    // The explicit length keeps code 0x00, the at sign, which would otherwise end the string.
    EXPECT_EQ(GsmDecodeText(std::string("\x00\x01\x5F", 3)), U("@£§"));
}

TEST(GsmAlphabet, CharactersWithoutCodeBecomeSectionSign) {
    EXPECT_EQ(GsmEncodeText(U("\xE4\xBD\xA0")), std::string("\x5F"));
    EXPECT_EQ(GsmEncodeText(U("\xC2\xA2")), std::string("\x5F"));
}

TEST(GsmAlphabet, SmsBytesCarryTheEuroAsByte0x80) {
    const QString text = U("5\xE2\x82\xAC Caf\xC3\xA9");
    const std::string bytes = TextToSmsBytes(text);
    EXPECT_EQ(bytes, std::string("5\x80 Caf\xE9"));
    EXPECT_EQ(SmsBytesToText(bytes), text);
    EXPECT_TRUE(IsLatin1Text(U("Caf\xC3\xA9")));
    EXPECT_FALSE(IsLatin1Text(text));
}

}  // namespace
