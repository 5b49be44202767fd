/*
 * Checks how a parsed reply, stored as lines of tokens, answers lookups by line and token index,
 * and how it behaves when copied or cleared. Most tests start from sample(), whose single line
 * holds text, integer and group tokens. Each test builds its own result, so none depends on
 * another having run.
 */
#include "modem/link/at_result.h"

#include <gtest/gtest.h>

namespace {

ATResult sample() {
    ATResult r;
    r.lines.push_back({ATToken::makeText("+CPBR"), ATToken::makeInt(3), ATToken::makeText("123"),
                       ATToken::makeGroup({ATToken::makeInt(1), ATToken::makeText("x")})});
    return r;
}

TEST(ATResult, NewResultReadsAsSuccessWithNoLines) {
    ATResult r;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.check_key(""));
    EXPECT_FALSE(r.check_key("+CPBR"));
    EXPECT_FALSE(r.check_key(nullptr));
}

TEST(ATResult, AccessorsReportAbsenceForEveryMissingOrWrongKind) {
    const ATResult r = sample();
    struct Case { int line, token; bool hasString; int integer; };
    const Case cases[] = {
        {0, 0, true, -1},    // prefix text
        {0, 1, false, 3},    // integer
        {0, 2, true, -1},    // text
        {0, 3, false, -1},   // group: neither
        {0, 4, false, -1},   // past the end
        {1, 0, false, -1},   // missing line
        {-1, 0, false, -1},
        {0, -1, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << "," << c.token);
        // A failed lookup must leave the caller's string alone; the QString overload, tested next,
        // empties it instead.
        std::string s = "unchanged";
        EXPECT_EQ(r.get_string(s, c.line, c.token), c.hasString);
        if (!c.hasString) {
            EXPECT_EQ(s, "unchanged");
        }
        EXPECT_EQ(r.get_integer(c.line, c.token), c.integer);
    }
}

TEST(ATResult, WideGetStringEmptiesOutputWhenAbsentAndWidensLatin1) {
    ATResult r;
    // Byte 0xE9 widens to U+00E9, which the expected value spells as the UTF-8 bytes C3 A9.
    r.lines.push_back({ATToken::makeText("+COPS"), ATToken::makeText("Caf\xe9")});
    QString out = QStringLiteral("old");
    EXPECT_FALSE(r.get_string(out, 0, 5));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(r.get_string(out, 0, 1));
    EXPECT_EQ(out, QString::fromUtf8("Caf\xc3\xa9"));
}

TEST(ATResult, CheckKeyComparesNonTextTokenAsEmpty) {
    ATResult r;
    // The number is not turned into text for the comparison, so "5" does not match.
    r.lines.push_back({ATToken::makeInt(5)});
    EXPECT_TRUE(r.check_key(""));
    EXPECT_FALSE(r.check_key("5"));
}

TEST(ATResult, CopiesAreDeepAndClearResets) {
    ATResult a = sample();
    a.status = 100;
    ATResult b = a;
    // This changes a text inside the group token, a level where copies sharing their members would
    // also alter a.
    b.lines[0][3].members[1].text = "changed";
    EXPECT_EQ(a.lines[0][3].members[1].text, "x");
    a.Clear();
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(a.lines.empty());
    EXPECT_EQ(b.status, 100);
    EXPECT_TRUE(b.check_key("+CPBR"));
}

}  // namespace
