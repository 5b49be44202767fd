/*
 * Checks the two text filters for AT command arguments, dial text and quoted text, against tables
 * of accepted and refused strings. A sweep over all 256 byte values then backs up the quoted-text
 * table.
 */
#include "modem/link/at_args.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AtArgs, DialTextAcceptsNumbersAndRejectsCommandCharacters) {
    struct Case { std::string text; bool number; bool dial; };
    // Only "12345I" and "12345g" separate the two charsets: DialString takes them, Number does
    // not. The NUL case passes its length, 4, since a plain literal would stop at "12"; splitting
    // the literal keeps \0 and 3 from merging into the single escape \03.
    const Case cases[] = {
        {"+8613800000000", true, true},
        {"*#06#", true, true},
        {"**21*0123456#", true, true},
        {"0123p45w6,7", true, true},
        {"ABCDabcd", true, true},
        {"12345I", false, true},
        {"12345g", false, true},
        {"", false, false},
        {"123;", false, false},
        {"123\r", false, false},
        {"123\rAT+CFUN=0", false, false},
        {"12\"3", false, false},
        {"12 3", false, false},
        {"12\x1a", false, false},
        {std::string("12\0" "3", 4), false, false},
        {"1-2", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsDialText(c.text, DialCharset::Number), c.number);
        EXPECT_EQ(IsDialText(c.text, DialCharset::DialString), c.dial);
    }
}

TEST(AtArgs, QuotableTextRefusesOnlyWhatBreaksTheQuotes) {
    struct Case { std::string text; bool ok; };
    // Unlike dial text, empty text passes here, as do bytes above 0x7f.
    const Case cases[] = {
        {"", true},
        {"internet", true},
        {"my apn.example", true},
        {"p@ss,w0rd;'x'", true},
        {"\xe4\xb8\xad", true},
        {"a\"b", false},
        {"a\rb", false},
        {"a\nb", false},
        {"a\x1a", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsQuotableText(c.text), c.ok);
    }
}

TEST(AtArgs, QuotableTextRefusesEveryControlCharacter) {
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int c = 0; c < 0x100; ++c) {
        const std::string text = std::string("a") + static_cast<char>(c) + "b";
        const bool control = c < 0x20 || c == 0x7f;
        EXPECT_EQ(IsQuotableText(text), !control && c != '"') << "byte " << c;
    }
}

}  // namespace
