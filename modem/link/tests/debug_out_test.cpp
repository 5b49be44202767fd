/*
 * Checks the text that DebugOutA and DebugOutW write to the trace: how long lines are cut, and
 * that no prefix or line end is added.
 */
#include "modem/link/debug_out.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugOut, LinesUpTo1023CharactersAreWholeLongerOnesEndInDots) {
    struct Case { int length; int expected; bool cut; };
    const Case cases[] = {{0, 0, false}, {1023, 1023, false}, {1024, 1023, true}, {5000, 1023, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(static_cast<size_t>(c.length), 'a');
        twl::TraceCapture narrow;
        DebugOutA("%s", text.c_str());
        std::string a = narrow.text();
        // The dots count towards the limit: 1024 characters become 1020 of text and three dots.
        ASSERT_EQ(a.size(), static_cast<size_t>(c.expected));
        EXPECT_EQ(a.ends_with("..."), c.cut);

        twl::TraceCapture wide;
        QString w(c.length, QChar(0x20AC));  // three UTF-8 bytes, one UTF-16 unit
        DebugOutW("%ls", qUtf16Printable(w));
        QString got = QString::fromStdString(wide.text());
        // The limit counts UTF-16 units, not bytes: 1023 euro signs stay whole although they take
        // 3069 bytes.
        ASSERT_EQ(got.size(), c.expected);
        EXPECT_EQ(got.endsWith(QStringLiteral("...")), c.cut);
    }
}

TEST(DebugOut, AddsNothingToTheFormattedText) {
    twl::TraceCapture capture;
    DebugOutA("[medrv] %d\n", 42);
    DebugOutW("[VoiceMgr]: %s %ls\n", "x", u"y");
    EXPECT_EQ(capture.text(), "[medrv] 42\n[VoiceMgr]: x y\n");
}

}  // namespace
