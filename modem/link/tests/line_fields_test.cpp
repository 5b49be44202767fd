#include "modem/link/line_fields.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(LineFields, FindNthCharCountsFromOneAndReportsAbsence) {
    EXPECT_EQ(FindNthChar("a,b,c", ',', 1), 1);
    EXPECT_EQ(FindNthChar("a,b,c", ',', 2), 3);
    EXPECT_EQ(FindNthChar("a,b,c", ',', 3), -1);
    EXPECT_EQ(FindNthChar("a,b,c", ',', 0), -1);
    EXPECT_EQ(FindNthChar("", ',', 1), -1);
}

TEST(LineFields, ParseIntFieldSpans) {
    struct Case {
        const char* text;
        int from, to;
        int expected;
    };
    const Case cases[] = {
        {"+CREG: 2,1", 5, 8, 2},          // after the colon, up to the comma
        {"+CREG: 2,1", 8, -1, 1},         // absent end: to the end of the line
        {"+CREG: 2", -1, -1, 0},          // absent start: the line's own "+" then a letter
        {"+X: -12abc", 3, -1, -12},       // sign, digits up to another character
        {"+X: +7", 3, -1, 7},
        {"+X:   ", 3, -1, 0},             // no digits
        {"+X: 1,2", 5, 2, 2},             // an end before the start is never reached
        {"+X: 12", 3, 4, 0},              // empty span
        {"+X: 99999999999999", 3, -1, INT_MAX},
        {"+X: -99999999999999", 3, -1, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.from << "," << c.to);
        EXPECT_EQ(ParseIntField(c.text, c.from, c.to), c.expected);
    }
}

TEST(LineFields, ParseIntFieldReadsAtMost63CharactersAfterBlanks) {
    const std::string zeros(62, '0');
    EXPECT_EQ(ParseIntField(":" + zeros + "12", 0, -1), 1);             // the 2 is the 64th
    EXPECT_EQ(ParseIntField(":   " + zeros + "12", 0, -1), 1);          // leading blanks do not count
    EXPECT_EQ(ParseIntField(":" + zeros.substr(1) + "12", 0, -1), 12);
}

TEST(LineFields, CopyFieldDropsLeadingBlanksOnlyAndReturnsStop) {
    std::string out;
    EXPECT_EQ(CopyField("+C: \"  ab  \",1", out, 4, 11), 11);
    EXPECT_EQ(out, "ab  ");
    EXPECT_EQ(CopyField("abc", out, -1, -1), 3);
    EXPECT_EQ(out, "abc");
}

TEST(LineFields, TrimRightAndCountChar) {
    std::string t = "NW DEACT  ";
    EXPECT_EQ(TrimRight(t), 8);
    EXPECT_EQ(t, "NW DEACT");
    EXPECT_EQ(CountChar("a,\"b,c\",d", ','), 3);
}

// A field's number: only a plain, unquoted number counts, read as
// ParseIntField reads it (saturating, at most 63 characters); anything else
// gives the fallback.
TEST(LineFields, FieldNumberIsAPlainNumberOrTheFallback) {
    struct Case {
        std::string text;
        bool quoted;
        int value;
    };
    const std::string zeros(70, '0');
    const Case cases[] = {
        {"0", false, 0},
        {"+7", false, 7},
        {"-12", false, -12},
        {"2147483647", false, INT_MAX},
        {"2147483648", false, INT_MAX},
        {"99999999999999999999", false, INT_MAX},
        {"-2147483648", false, INT_MIN},
        {"-99999999999999999999", false, INT_MIN},
        {zeros + "5", false, 0},  // the digits past the 63rd do not count
        {"", false, -1},
        {"-", false, -1},
        {"+", false, -1},
        {"1 2", false, -1},
        {"12a", false, -1},
        {"--1", false, -1},
        {"5", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ((FieldView{c.text, c.quoted}.Int(-1)), c.value);
        EXPECT_EQ((LineField{c.text, c.quoted}.Int(-1)), c.value);
        if (c.value != -1) {
            EXPECT_EQ(ParseIntField(c.text, -1, static_cast<int>(c.text.size())), c.value);
        }
    }
}

// The fields of a line, copied and as views alike: quotes removed, blanks
// around unquoted fields dropped, commas inside quotes kept, every position
// a field; rendered as text|text, a quoted one in <>.
TEST(LineFields, SplitFieldsAndTheirViewsAgree) {
    struct Case {
        const char* line;
        const char* fields;
        int firstInt;  // Int(-1) of the first field
    };
    const Case cases[] = {
        {"+CPBR: 1,\"+4670\",145,\"Name, B\"", "1|<+4670>|145|<Name, B>", 1},
        {"+CPBR: 2,\"1\",129,\"\",\"2024/01/02\"", "2|<1>|129|<>|<2024/01/02>", 2},
        {"+X:  7 , ,x ", "7||x", 7},
        {"+X: \"a\"junk,b", "<a>|b", -1},
        {"+X: \"open,b", "<open,b>", -1},
        {"+X: -12,+3", "-12|+3", -12},
        {"+X: 1a,2", "1a|2", -1},
        {"+X:   ", "", -1},
        {"no colon,2", "no colon|2", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<LineField> copied = SplitFields(c.line);
        FieldView views[8];
        const size_t count = SplitFieldViews(c.line, views, std::size(views));
        ASSERT_EQ(count, copied.size());
        std::string rendered;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(views[i].text, copied[i].text);
            EXPECT_EQ(views[i].quoted, copied[i].quoted);
            EXPECT_EQ(views[i].Int(-1), copied[i].Int(-1));
            rendered += (i ? "|" : "") + (copied[i].quoted ? "<" + copied[i].text + ">" : copied[i].text);
        }
        EXPECT_EQ(rendered, c.fields);
        EXPECT_EQ(copied.empty() ? -1 : copied[0].Int(-1), c.firstInt);
    }
    FieldView two[2];
    EXPECT_EQ(SplitFieldViews("+X: 1,2,3", two, 2), 3u) << "the count of all fields, only two stored";
    EXPECT_EQ(two[1].text, "2");
}

}  // namespace
