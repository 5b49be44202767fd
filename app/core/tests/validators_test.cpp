/*
 * Exercises the input checks at their limits: the last accepted value beside the first refused
 * one, and characters just outside the allowed sets. The tests are tables of text and expected
 * result, and those for the text measures also compare the count. Number lengths rest on the same
 * count that the UCS-2 test checks directly, so a change to how a carriage return is counted shows
 * up in both.
 */
#include "app/core/validators.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

namespace {

// Non-ASCII input is written as UTF-8 byte escapes, which keeps the source plain ASCII; "\xc3\xa9"
// is one character, e with an acute accent.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct BoolCase {
    const char* text;
    bool valid;
};

// A plus sign is accepted at the front alone, so "123+" and "++1" fail. Pause and wait letters may
// stand inside a number, as in "12w34p5", but not begin it.
TEST(Validators, DialNumbers) {
    const BoolCase cases[] = {
        {"+", true},         {"", true},           {"+4930*#1", true}, {"12w34p5", true},
        {"123+", false},     {"++1", false},       {"P123", false},    {"w1", false},
        {"12 34", false},    {"12-34", false},     {"1a", false},      {"#31#", true},
    };
    for (const BoolCase& c : cases)
        EXPECT_EQ(IsValidDialNumber(U(c.text)), c.valid) << '"' << c.text << '"';
}

// The limit itself is reserved for numbers with a plus sign: with flag 0, 31 characters pass as
// "+" and 30 digits but not as 31 digits. In the last row sixteen CRs become eight CR LF pairs,
// which count 16 rather than 32.
TEST(Validators, NumberLengths) {
    const QString d30(30, u'1'), d31(31, u'1'), d40(40, u'1'), d41(41, u'1');
    struct Case {
        QString text;
        int international;
        bool valid;
    };
    const Case cases[] = {
        {d30, 0, true},
        {QStringLiteral("+") + d30, 0, true},  // 31 with "+"
        {d31, 0, false},                       // 31 without "+"
        {QStringLiteral("+") + d31, 0, false}, // 32 is never valid
        {d40, 1, true},
        {QStringLiteral("+") + d40, 1, true},
        {d41, 1, false},
        {QStringLiteral("+") + d41, 1, false},
        {U("12\xc3\xa9"), 1, false},              // needs UCS-2
        {QString(15, u'\r'), 0, true},            // 30 counted
        {QString(16, u'\r'), 0, false},           // 32 counted: a bare CR counts two
        {QString(16, u'\r').replace(QStringLiteral("\r\r"), QStringLiteral("\r\n")), 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidNumberLength(c.text, c.international), c.valid)
            << c.text.toStdString() << " flag " << c.international;
    EXPECT_TRUE(CheckNumberFieldA(d30) && CheckNumberFieldB(d30) && CheckNumberFieldC(d30));
    // Joined with "or", so the line fails if even one of the three checks accepts 31 digits.
    EXPECT_FALSE(CheckNumberFieldA(d31) || CheckNumberFieldB(d31) || CheckNumberFieldC(d31));
    EXPECT_TRUE(CheckTextLength20(QString(20, u'x')));
    EXPECT_FALSE(CheckTextLength20(QString(21, u'x')));
    // Nineteen letters and a bare CR are 20 characters but count as 21.
    EXPECT_FALSE(CheckTextLength20(QString(19, u'x') + u'\r'));
}

// The rows cover a missing, leading, trailing and repeated "@", dots at the edge of either part,
// and both length limits. The underscore is allowed before the "@" but not after it.
TEST(Validators, EmailAddresses) {
    const BoolCase cases[] = {
        {"", true},
        {"a@b", true},
        {"@ab", false},
        {"ab@", false},
        {"a.@b", false},
        {".a@b", false},
        {"a@.b", false},
        {"a@b.", false},
        {"a@b@c", false},
        {"a..b@c..d", true},  // consecutive dots are let through
        {"x!#$%&\\*+-/=?^_`{|}~@d-1.org", true},
        {"it's@x.org", false},
        {"a b@c", false},
        {"a@b_c", false},
        {"ab", false},
        {"abcdefghijklmnopqrstuvwxy@z.com", false},  // 31 characters
        {"abcdefghijklmnopqrstuvwx@z.com", true},    // 30
        {"\xc3\xa9@b.c", false},
    };
    for (const BoolCase& c : cases)
        EXPECT_EQ(IsValidEmailAddress(U(c.text)), c.valid) << '"' << c.text << '"';
}

TEST(Validators, DateTexts) {
    struct Case {
        const char* text;
        bool valid;
        DateValue date;
    };
    const Case cases[] = {
        {"", true, {}},
        {"2024/02/29", true, {2024, 2, 29}},
        {"2023/2/3", true, {2023, 2, 3}},
        {"1900/01/01", true, {1900, 1, 1}},
        {"2023/02/29", false, {}},
        {"2000/02/30", false, {}},
        {"1899/12/31", false, {}},
        {"2023/13/01", false, {}},
        {"2023/00/10", false, {}},
        {"2023/04/31", false, {}},
        {"2023-01-01", false, {}},
        {"2023/01", false, {}},
        {"birthday", false, {}},
    };
    for (const Case& c : cases) {
        // The seed values show that the date is reset on failure and for the empty text, not just
        // overwritten on success.
        DateValue d{7, 7, 7};
        EXPECT_EQ(ParseDateText(U(c.text), d), c.valid) << c.text;
        EXPECT_EQ(d, c.date) << c.text;
    }
}

TEST(Validators, ForbiddenNameCharacters) {
    const BoolCase cases[] = {
        {"Anna Berg", true}, {"a\"b", false}, {"a;b", false}, {"a`b", false}, {"a\\b", false}, {"", true},
    };
    for (const BoolCase& c : cases)
        EXPECT_EQ(HasNoForbiddenNameChars(U(c.text)), c.valid) << c.text;
}

// In class 0 the eight extension signs count twice, so "[abc]" is 5 + 2 = 7. Mixing Cyrillic with
// Thai needs two half-pages and falls back to class 1, while ASCII between Cyrillic letters does
// not disturb class 2.
TEST(Validators, NameCodingClassesAndCounts) {
    struct Case {
        const char* text;
        int coding;
        int count;
    };
    const Case cases[] = {
        {"[abc]", 0, 7},
        {"\\|[]{}^~", 0, 16},
        {"plain", 0, 5},
        {"", 0, 0},
        {"\xd0\x96\xd0\xb8", 2, 2},          // two Cyrillic letters of one half-page
        {"\xd0\x96[\xd0\xb8", 2, 3},         // a bracket does not count twice outside class 0
        {"\xd0\x96\xe0\xb8\x81", 1, 2},      // Cyrillic and Thai
        {"\xe4\xbd\xa0", 1, 1},              // a character no half-page holds
    };
    for (const Case& c : cases) {
        int count = -1;
        EXPECT_EQ(CountGsmSeptets(U(c.text), count), c.coding) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
    // Characters beyond the first 4,095 are not counted, so 5,000 letters give 4,095.
    int count = 0;
    CountGsmSeptets(QString(5000, u'a'), count);
    EXPECT_EQ(count, 4095);
}

// A CR counts twice unless a line feed follows, also at the very end: "a\r" is 1 + 2. Extension
// signs count once here, unlike in CountGsmSeptets, so the eleven characters of the bracket row
// give 11.
TEST(Validators, Ucs2TextMeasure) {
    struct Case {
        const char* text;
        bool ucs2;
        int count;
    };
    const Case cases[] = {
        {"abc", false, 3},
        {"a\r\nb", false, 4},
        {"a\rb", false, 4},
        {"a\r", false, 3},
        {"caf\xc3\xa9", true, 4},
        {"\xe2\x82\xac", true, 1},
        // Plain ASCII the GSM alphabet lacks needs UCS-2 too; its extension
        // table's signs and the form feed do not.
        {"quote `this`", true, 12},
        {"Name:\tTom", true, 9},
        {"a\x7f", true, 2},
        {"a\x01", true, 2},
        {"[x]{y}\\^|~\f", false, 11},
        {"@$_!?#%&", false, 8},
    };
    for (const Case& c : cases) {
        int count = -1;
        EXPECT_EQ(IsUcs2Text(U(c.text), count), c.ucs2) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

}  // namespace
