/*
 * Exercises the two list types behind the program's options and the options' trip through an ini
 * file. The list tests work in memory: values go in through AddFront, AddUnique, Parse, Append or
 * Set and are checked through Get, Items or the comma-ended Join. The file tests give each case a
 * temporary directory, fill an AppOptions from a handwritten file or save its items one at a time,
 * and look at the result through a second AppOptions or a plain QSettings, because the saving
 * object would show its own memory rather than the file.
 */
#include "app/core/app_options.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(StringHistoryList, AddFrontKeepsTheElevenNewest) {
    StringHistoryList h;
    h.AddFront(QString());
    EXPECT_EQ(h.Count(), 0) << "an empty text is ignored";
    // Twelve texts are added to a list that holds eleven, so "1", the oldest, falls off the end.
    for (int i = 1; i <= 12; ++i)
        h.AddFront(QString::number(i));
    EXPECT_EQ(h.Count(), 11);
    EXPECT_EQ(h.Join(), QStringLiteral("12,11,10,9,8,7,6,5,4,3,2,"));
    h.AddFront(QStringLiteral("12"));
    EXPECT_EQ(h.Items().front(), QStringLiteral("12"));
    EXPECT_EQ(h.Items()[1], QStringLiteral("12")) << "AddFront does not look for duplicates";
}

TEST(StringHistoryList, AddUniqueMovesAnExistingTextToTheFront) {
    StringHistoryList h;
    // Added in this order the list reads a,b,B,a from the front, with "a" in it twice.
    for (const char* s : {"a", "B", "b", "a"})
        h.AddFront(QString::fromLatin1(s));
    h.AddUnique(QStringLiteral("b"));
    EXPECT_EQ(h.Join(), QStringLiteral("b,a,B,a,"));
    // From b,a,B,a both "a" entries are taken out before the one new "a" goes to the front.
    h.AddUnique(QStringLiteral("a"));
    EXPECT_EQ(h.Join(), QStringLiteral("a,b,B,")) << "every equal entry goes; B is another text";
    EXPECT_EQ(StringHistoryList().Join(), QString());
}

TEST(IntListHelper, ParsesCommaEndedPieces) {
    struct Case {
        const char* text;
        std::vector<int32_t> values;
    };
    // A comma ends a value, so ",," is two empty pieces that read as 0. A piece is read up to its
    // first unfitting character (" 7x" gives 7, "abc" gives 0), and a number too large for 32 bits
    // stops at the nearest limit.
    const Case cases[] = {
        {"", {}},
        {"120,80,200,", {120, 80, 200}},
        {"120,80,200", {120, 80}},  // text after the last comma is dropped
        {",,", {0, 0}},
        {" 7x,-3,+4,abc,", {7, -3, 4, 0}},
        {"99999999999,-99999999999,", {INT32_MAX, INT32_MIN}},
    };
    for (const Case& c : cases) {
        IntListHelper l;
        l.Append(5);  // Parse starts from an empty list
        l.Parse(QString::fromLatin1(c.text));
        std::vector<int32_t> got;
        for (int i = 0; i < l.Count(); ++i) {
            int32_t v = 0;
            ASSERT_TRUE(l.Get(i, v));
            got.push_back(v);
        }
        EXPECT_EQ(got, c.values) << c.text;
    }
}

TEST(IntListHelper, JoinGetSetStayInsideTheList) {
    IntListHelper l;
    l.Parse(QStringLiteral("120,80,200,"));
    EXPECT_EQ(l.Join(), QStringLiteral("120,80,200,"));
    int32_t v = 42;
    EXPECT_FALSE(l.Get(3, v));
    EXPECT_FALSE(l.Get(-1, v));
    EXPECT_EQ(v, 42);
    // Index 3 is one past the end here. Setting it must not lengthen the list: the 1 appended
    // below lands at index 3 itself.
    l.Set(3, 9);
    l.Set(-1, 9);
    l.Set(1, -8);
    l.Append(1);
    EXPECT_EQ(l.Join(), QStringLiteral("120,-8,200,1,"));
}

class AppOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.path() + QStringLiteral("/options.ini");
    }
    // Opening for writing empties the file first, so each case starts from its own text alone. The
    // file is closed when f goes out of scope, before anything loads it.
    void WriteIni(const char* text) {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir_;
    QString path_;
};

TEST_F(AppOptionsTest, LoadTakesPresentValuesAndTreatsEmptyAsMissing) {
    struct Case {
        const char* ini;
        const char* memory;
        int columns;
    };
    // The word "Empty" and a value with nothing after the equals sign both leave the default "SM".
    // QSettings hands back an unquoted value with commas as a list of strings, not as one text,
    // and its 4 columns must still be counted.
    const Case cases[] = {
        {"", "SM", 0},
        {"[Option]\nMemory=ME\n[Column]\nPhonebook=\"10,20,30,\"\n", "ME", 3},
        {"[Option]\nMemory=Empty\n", "SM", 0},
        {"[Column]\nPhonebook=10,20,30,40,\n", "SM", 4},  // unquoted, as a hand edit leaves it
        {"[Option]\nMemory=\n", "SM", 0},
    };
    for (const Case& c : cases) {
        WriteIni(c.ini);
        AppOptions o(path_);
        o.Load();
        EXPECT_EQ(o.GetText(kOptionMemory), QString::fromLatin1(c.memory)) << c.ini;
        EXPECT_EQ(o.columns.Count(), c.columns) << c.ini;
        EXPECT_EQ(o.GetText(kOptionColumns), QString()) << "only the memory has a text";
    }
}

TEST_F(AppOptionsTest, SaveWritesOneValueAndLoadReadsItBack) {
    AppOptions o(path_);
    o.memory = QStringLiteral("ME");
    o.columns.Parse(QStringLiteral("100,50,"));
    o.findHistory.AddFront(QStringLiteral("anna"));
    o.findHistory.AddFront(QStringLiteral("bo"));
    // Three options are filled but one is saved, so the second object can show that the other two
    // stayed out of the file.
    o.Save(kOptionColumns);
    o.Save(99);  // unknown: nothing

    AppOptions back(path_);
    back.Load();
    EXPECT_EQ(back.memory, QStringLiteral("SM")) << "the memory was not saved";
    EXPECT_EQ(back.columns.Join(), QStringLiteral("100,50,"));

    o.Save(kOptionMemory);
    o.Save(kOptionFindHistory);
    back.Load();
    EXPECT_EQ(back.memory, QStringLiteral("ME"));
    EXPECT_EQ(back.findHistory.Count(), 0) << "the history is not read back";
    // Load skips the history, so the file is read directly to see that it was written, newest text
    // first.
    QSettings s(path_, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("FindHistory/Phonebook")).toString(), QStringLiteral("bo,anna,"));
}

TEST_F(AppOptionsTest, DefaultFileLivesUnderTheXdgConfigDirectory) {
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore at the end relies on that difference.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    EXPECT_EQ(AppOptions::SettingsPath(), dir_.path() + QStringLiteral("/tarnwell/tarnwell.ini"));
    AppOptions o;
    o.memory = QStringLiteral("ME");
    o.Save(kOptionMemory);
    EXPECT_TRUE(QFile::exists(dir_.path() + QStringLiteral("/tarnwell/tarnwell.ini")));
    if (old.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

}  // namespace
