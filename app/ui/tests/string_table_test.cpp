/*
 * Feeds small tables to ParseStringTable and checks its rows and errors, then looks up texts in
 * the built-in table. A row is an id, a text and an origin parted by tabs. Parsing goes on past a
 * bad row, so the tests check errors and rows together.
 */
#include "app/ui/string_table.h"

#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

namespace twl {
namespace {

// A doubled backslash here is a single one in the table, so the parser itself turns \n and \t into
// characters. The first row ends in \r\n, and its \r must not stick to the origin.
TEST(StringTableParse, ReadsRowsWithEscapesAndOrigins) {
    const auto t = ParseStringTable(
        "# comment\n"
        "\n"
        "57345\tReady\tquoted\r\n"
        "32771\tShow the main page\\nMain\tours\n"
        "7\ta\\tb\\\\c\tquoted\n");
    EXPECT_TRUE(t.errors.isEmpty()) << t.errors.join("; ").toStdString();
    ASSERT_EQ(t.rows.size(), 3);
    EXPECT_EQ(t.rows[57345].text, "Ready");
    EXPECT_FALSE(t.rows[57345].ours);
    EXPECT_EQ(t.rows[32771].text, "Show the main page\nMain");
    EXPECT_TRUE(t.rows[32771].ours);
    EXPECT_EQ(t.rows[7].text, "a\tb\\c");
}

TEST(StringTableParse, ReportsEveryBadRowAndKeepsTheGoodOnes) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"12\tno origin", "expected 3"},
        {"x12\ttext\tquoted", "bad id"},
        {"-3\ttext\tquoted", "bad id"},
        {"12\tbad \\q escape\tquoted", "bad escape"},
        {"12\ttrailing \\\tquoted", "bad escape"},
        {"12\ttext\tborrowed", "not quoted or ours"},
    };
    for (const Case& c : cases) {
        const auto t = ParseStringTable(QString("1\tok\tquoted\n") + c.line + "\n");
        ASSERT_EQ(t.errors.size(), 1) << c.line;
        EXPECT_TRUE(t.errors[0].contains(c.error)) << c.line << " -> " << t.errors[0].toStdString();
        EXPECT_TRUE(t.errors[0].startsWith("line 2:")) << t.errors[0].toStdString();
        EXPECT_EQ(t.rows.size(), 1) << c.line;
    }
}

TEST(StringTableParse, DuplicateIdKeepsTheFirstText) {
    const auto t = ParseStringTable("5\tfirst\tquoted\n5\tsecond\tours\n");
    ASSERT_EQ(t.errors.size(), 1);
    EXPECT_TRUE(t.errors[0].contains("twice"));
    EXPECT_EQ(t.rows[5].text, "first");
}

TEST(StringTableBuiltIn, LooksUpTextsById) {
    EXPECT_EQ(LoadString(StringId{57345}), "Ready");
    EXPECT_EQ(LoadString(StringId{57344}), "Tarnwell");
    EXPECT_TRUE(HasString(StringId{34715}));
    EXPECT_FALSE(HasString(StringId{1}));
    // An empty text alone does not show that the id is missing; HasString and FindString do.
    EXPECT_EQ(LoadString(StringId{1}), QString());
    EXPECT_FALSE(FindString(StringId{1}).has_value());
}

TEST(StringTableBuiltIn, CommandTextSplitsIntoPromptAndTip) {
    EXPECT_EQ(PromptPart("Open the message\nOpen"), "Open the message");
    EXPECT_EQ(TipPart("Open the message\nOpen"), "Open");
    // Without a line break the whole text serves as both prompt and tip.
    EXPECT_EQ(PromptPart("Call"), "Call");
    EXPECT_EQ(TipPart("Call"), "Call");
}

}  // namespace
}  // namespace twl
