/*
 * Checks the conversions between phonebook names and their coded forms, working from tables of
 * inputs and expected results. The first tests cover the lookups for single characters, the next
 * ones the 0x81 encoder, and the later ones the decoders for raw SIM octets and for text from the
 * modem. One table of names serves both the encoder and the round trip, so a new row there tests
 * both directions. The last test feeds seeded random octets to the raw decoder and checks that the
 * hexadecimal path agrees with it.
 */
#include "modem/data/pbk_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// A hex escape in a literal swallows every hex digit after it, so literals here are split where
// such a character follows, as in "\xad" "A".
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Appends octet by octet, so a 0x00 in the list stays in the string instead of ending it as it
// would in a C literal.
std::string Octets(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}

TEST(Ucs2BasePage, FindsTheHalfPageOfEveryRangeEdge) {
    struct Case {
        char16_t ch;
        // 0 means that no half page can be used, which holds for ASCII too. Otherwise it is the
        // start of a block of 128 characters: 0x0411 lies in 0x0400 to 0x047F and gives 0x0400.
        char16_t base;
    };
    const Case cases[] = {
        {0x007F, 0},      {0x0080, 0x0080}, {0x00FF, 0x0080}, {0x0100, 0x0100},
        {0x017F, 0x0100}, {0x0180, 0x0180}, {0x01FF, 0x0180}, {0x0200, 0},
        {0x03FF, 0},      {0x0400, 0x0400}, {0x0411, 0x0400}, {0x047F, 0x0400},
        {0x0480, 0},      {0x0600, 0x0600}, {0x067F, 0x0600}, {0x0980, 0x0980},
        {0x09FF, 0x0980}, {0x0A00, 0x0A00}, {0x0A7F, 0x0A00}, {0x0B00, 0x0B00},
        {0x0B80, 0x0B80}, {0x0BFF, 0x0B80}, {0x0C00, 0x0C00}, {0x0C7F, 0x0C00},
        {0x0C80, 0},      {0x0E00, 0x0E00}, {0x0E5F, 0x0E00}, {0x0E60, 0},
        {0x4E2D, 0},      {0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<int>(c.ch));
        EXPECT_EQ(static_cast<int>(Ucs2BasePage(c.ch)), static_cast<int>(c.base));
    }
}

TEST(GsmDefaultAlphabet, MapsTheCharactersThatDifferFromAscii) {
    struct Case {
        char16_t ch;
        // -1 means no single-octet code. '[' and '{' exist in GSM only behind the escape 0x1B, so
        // they count as missing here.
        int code;
    };
    const Case cases[] = {
        {u'@', 0x00}, {u'$', 0x02}, {u'_', 0x11}, {u'\n', 0x0A}, {u'\r', 0x0D},
        {u' ', 0x20}, {u'A', 0x41}, {u'z', 0x7A}, {u'"', 0x22}, {u'[', -1},
        {u'\\', -1},  {u'`', -1},   {u'{', -1},   {u'~', -1},   {u'\t', -1},
        {0x7F, -1},   {0x00A3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.ch));
        EXPECT_EQ(AsciiToGsmDefault(c.ch), c.code);
        // The way back is checked only for real codes, since -1 would be cast to 0xFF.
        if (c.code >= 0) {
            EXPECT_EQ(GsmDefaultToUcs2(static_cast<uint8_t>(c.code)), c.ch);
        }
    }
    // These codes stand for characters outside ASCII, so only decoding knows them: 0x01 gives
    // U+00A3, while the table above expects -1 for U+00A3.
    EXPECT_EQ(GsmDefaultToUcs2(0x01), 0x00A3);
    EXPECT_EQ(GsmDefaultToUcs2(0x10), 0x0394);
    EXPECT_EQ(GsmDefaultToUcs2(0x24), 0x00A4);
    EXPECT_EQ(GsmDefaultToUcs2(0x7F), 0x00E0);
}

// Names and their SIM 0x81 form; an empty form means the name does not fit.
struct FormCase {
    const char* name;
    QString text;
    // Hex digits for 81, the character count, the base shifted right by 7, then one octet per
    // character. In 810308416291 the count is 3, 08 is 0x0400 >> 7, 41 and 62 are GSM codes, and
    // 91 is 0x80 plus the offset 0x11 of U+0411. Pure ASCII and empty names are refused as well.
    std::string form;
};

const FormCase kForms[] = {
    {"Cyrillic with Latin (A b U+0411)", U("Ab\xd0\x91"), "810308416291"},
    {"Latin-1 page", U("Jos\xc3\xa9"), "810401" "4a6f73e9"},
    {"Cyrillic", U("\xd0\x91\xd0\xbe\xd1\x80\xd0\xb8\xd1\x81"), "81050891bec0b8c1"},
    {"Thai", U("\xe0\xb8\x81\xe0\xb8\x82"), "81021c8182"},
    {"Latin Extended-A", U("\xc5\x81\xc3\xb3"), ""},  // U+0141 and U+00F3: two pages
    {"Latin Extended-A only", U("\xc5\x81od\xc5\xba"), "810402c16f64fa"},
    {"GSM characters @ $ _", U("@$_\xd0\x96"), "81040800021196"},
    {"blank and punctuation", U("a-b.c/1 \xd0\x96"), "810908612d622e632f312096"},
    {"line feed is a GSM code", U("a\n\xd0\x96"), "810308610a96"},
    {"Chinese", U("\xe5\xbc\xa0\xe4\xbc\x9f"), ""},
    {"Cyrillic and Thai", U("\xd0\x91\xe0\xb8\x81"), ""},
    {"only ASCII", U("Bob"), ""},
    {"empty", QString(), ""},
    {"square bracket has no single GSM code", U("[\xd0\x96"), ""},
    {"backquote has no GSM code", U("`\xd0\x96"), ""},
    {"Arabic", U("\xd8\xa8\xd8\xaa"), "81020ca8aa"},
};

TEST(Ucs2To0x81, WritesTheFormOrRefusesWithEmptyOutput) {
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.name);
        // Old content shows whether a refusal really clears the output.
        std::string out = "stale";
        EXPECT_EQ(Ucs2To0x81(c.text, out), !c.form.empty());
        EXPECT_EQ(out, c.form);
    }
}

TEST(Ucs2To0x81, RoundTripsThroughTheDecoder) {
    for (const FormCase& c : kForms) {
        if (c.form.empty()) {
            continue;
        }
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodePbkText(c.form, kPbkName0x81), c.text);
    }
}

TEST(Ucs2To0x81, TakesAtMost255Characters) {
    // The count has to fit one octet, so 255 is the limit. The Cyrillic letter at the end is
    // needed because a name of ASCII alone is refused whatever its length.
    const QString fits = QString(254, QChar(u'a')) + QChar(0x0416);
    std::string out;
    ASSERT_TRUE(Ucs2To0x81(fits, out));
    EXPECT_EQ(out.substr(0, 6), "81ff08");
    // Six digits of header, then two for each character: 516 in all.
    EXPECT_EQ(out.size(), 6u + 2 * 255);
    EXPECT_EQ(DecodePbkText(out, kPbkName0x81), fits);
    EXPECT_FALSE(Ucs2To0x81(fits + QChar(u'a'), out));
    EXPECT_EQ(out, "");
}

TEST(SimAlphaToUcs2, DecodesEveryFormWithinItsOctets) {
    struct Case {
        const char* name;
        std::string octets;
        // False only where the 0x81 or 0x82 header is cut short. A count larger than the octets
        // present still succeeds and yields what is there.
        bool ok;
        // For 0x82 the base is given in full: with 0x0410, octet 0x81 gives U+0411, 0x00 is the
        // GSM code for '@', and 0x82 gives U+0412.
        QString text;
    };
    const Case cases[] = {
        {"empty", "", true, QString()},
        {"GSM default with padding", Octets({0x00, 0x41, 0x02, 0x11, 0xFF, 0xFF}), true, U("@A$_")},
        {"GSM escape to euro and brace", Octets({0x1B, 0x65, 0x1B, 0x28, 0x61}), true, U("\xe2\x82\xac{a")},
        {"GSM lone escape at end", Octets({0x61, 0x1B}), true, U("a\xc2\xa0")},
        {"GSM high octet in a damaged record", Octets({0x61, 0x90, 0x62}), true, U("a\xef\xbf\xbd" "b")},
        {"0x80 UCS2 with padding", Octets({0x80, 0x4E, 0x2D, 0x00, 0x41, 0xFF, 0xFF, 0xFF}), true, U("\xe4\xb8\xad" "A")},
        {"0x80 odd octet left over", Octets({0x80, 0x00, 0x41, 0x00}), true, U("A")},
        {"0x81 count beyond the octets", Octets({0x81, 0x09, 0x08, 0x41, 0x91}), true, U("A\xd0\x91")},
        {"0x81 stops at its count", Octets({0x81, 0x01, 0x08, 0x91, 0x92, 0xFF}), true, U("\xd0\x91")},
        {"0x81 header only", Octets({0x81, 0x00, 0x08}), true, QString()},
        {"0x81 truncated header", Octets({0x81, 0x03}), false, QString()},
        {"0x82 16-bit base", Octets({0x82, 0x03, 0x04, 0x10, 0x81, 0x00, 0x82}), true, U("\xd0\x91@\xd0\x92")},
        {"0x82 truncated header", Octets({0x82, 0x01, 0x04}), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString out = U("stale");
        EXPECT_EQ(SimAlphaToUcs2(c.octets, out), c.ok);
        EXPECT_EQ(out, c.text);
    }
}

TEST(DecodePbkText, ReadsEachCodingAndFallsBackToLatin1) {
    struct Case {
        const char* name;
        std::string text;
        int coding;
        // Text that cannot be decoded comes back as it is, byte for byte as Latin-1. That includes
        // 8101, which is valid hexadecimal but too short for a 0x81 header.
        QString expected;
    };
    const Case cases[] = {
        {"plain", "Tom", kPbkNameIra, U("Tom")},
        {"plain Latin-1 byte", "Jos\xe9", kPbkNameIra, U("Jos\xc3\xa9")},
        {"UCS2", "00410411", kPbkNameUcs2, U("A\xd0\x91")},
        {"UCS2 upper-case digits", "4E2D", kPbkNameUcs2, U("\xe4\xb8\xad")},
        {"UCS2 not hexadecimal", "Tom!", kPbkNameUcs2, U("Tom!")},
        {"0x80 form", "800041FFFF", kPbkName0x81, U("A")},
        {"0x82 form", "820204108190", kPbkName0x81, U("\xd0\x91\xd0\xa0")},
        {"GSM form", "00020211", kPbkName0x81, U("@$$_")},
        {"odd hexadecimal", "810", kPbkName0x81, U("810")},
        {"not hexadecimal", "81zz", kPbkName0x81, U("81zz")},
        {"truncated 0x81 header", "8101", kPbkName0x81, U("8101")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodePbkText(c.text, c.coding), c.expected);
    }
}

TEST(PbkNameText, PlainNamesAreOnlyPrintableAsciiWithoutQuoteOrBackslash) {
    struct Case {
        const char* name;
        QString text;
        // An empty name counts as plain; control characters, DEL and everything beyond ASCII do
        // not.
        bool plain;
    };
    const Case cases[] = {
        {"letters and blanks", U("Tom Li"), true},
        {"punctuation", U("O'Neil, J. (work) #1"), true},
        {"empty", QString(), true},
        {"double quote", U("a\"b"), false},
        {"backslash", U("a\\b"), false},
        {"carriage return", U("a\rb"), false},
        {"line feed", U("a\nb"), false},
        {"ctrl-z", U("a\x1a" "b"), false},
        {"delete", U("a\x7f"), false},
        {"Latin-1", U("Jos\xc3\xa9"), false},
        {"Chinese", U("\xe5\xbc\xa0"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPlainPbkName(c.text), c.plain);
    }
    EXPECT_EQ(PbkNameText(U("Tom"), kPbkNameIra), "Tom");
    EXPECT_EQ(PbkNameText(U("Tom"), kPbkNameUcs2), "0054006f006d");
    EXPECT_EQ(PbkNameText(U("Ab\xd0\x91"), kPbkName0x81), "810308416291");
    EXPECT_STREQ(PbkCharsetName(kPbkNameIra), "IRA");
    EXPECT_STREQ(PbkCharsetName(kPbkNameUcs2), "UCS2");
    EXPECT_STREQ(PbkCharsetName(kPbkName0x81), "UCS2_0x81");
    // An unknown coding number gets the UCS2 name.
    EXPECT_STREQ(PbkCharsetName(7), "UCS2");
}

}  // namespace

namespace {

TEST(SimAlphaToUcs2, RandomFieldsDecodeWithinTheirOctets) {
    // The fixed seed makes each run produce the same fields, so a failing round can be repeated.
    std::mt19937 rng(20240125);
    // A purely random first octet would pick each coded form in only about 12 of 3000 rounds;
    // drawing from this list gives about 500.
    const uint8_t leads[] = {0x80, 0x81, 0x82, 0x41, 0x1B, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        std::string octets(rng() % 24, '\0');
        for (char& c : octets) {
            c = static_cast<char>(rng() & 0xFF);
        }
        if (!octets.empty()) {
            octets[0] = static_cast<char>(leads[rng() % std::size(leads)]);
        }
        SCOPED_TRACE(round);
        QString text;
        const bool ok = SimAlphaToUcs2(octets, text);
        // No form yields more than one UTF-16 unit per octet, so a longer text would mean reading
        // past the field.
        EXPECT_LE(static_cast<size_t>(text.size()), octets.size());
        std::string hex;
        for (char c : octets) {
            char two[3];
            // Without the cast a negative char would be sign-extended: 0x90 would print as
            // FFFFFF90 and be cut to FF.
            std::snprintf(two, sizeof two, "%02X", static_cast<uint8_t>(c));
            hex += two;
        }
        // A refused field is skipped because DecodePbkText then returns the hex digits themselves,
        // not the decoded text.
        if (ok) {
            EXPECT_EQ(DecodePbkText(hex, kPbkName0x81), text);
        }
        // Stops at the first bad round, so one fault does not fill the log with thousands of
        // reports.
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
