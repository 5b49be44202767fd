/*
 * Checks that the 256 byte values map one to one onto U+0000 to U+00FF and back, and that turning
 * text into bytes gives one question mark for each character above U+00FF.
 */
#include "platform/latin1.h"

#include <gtest/gtest.h>

namespace {

TEST(Latin1, EveryByteSurvivesTheRoundTrip) {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    const QString text = twl::AnsiToQString(bytes);
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(text.at(b).unicode(), b);
    }
    EXPECT_EQ(twl::QStringToAnsi(text), bytes);
}

TEST(Latin1, CharactersAboveFFBecomeOneQuestionMarkEach) {
    struct Case { const char16_t* text; const char* ansi; };
    const Case cases[] = {
        {u"caf\u00E9", "caf\xE9"},
        {u"\u0141\u20AC", "??"},
        {u"a\U0001F600b", "a?b"},      // a surrogate pair is one character
        {u"x\xD800y", "x?y"},         // a lone surrogate too
        {u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ansi);
        // fromUtf16 without a length reads up to the terminating zero, so a case cannot hold
        // U+0000 itself.
        EXPECT_EQ(twl::QStringToAnsi(QString::fromUtf16(c.text)), std::string(c.ansi));
    }
}

}  // namespace
