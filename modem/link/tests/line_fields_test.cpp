#include "modem/link/line_fields.h"

#include <gtest/gtest.h>

#include <climits>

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

}  // namespace
