/*
 * Exercises the ini-file settings functions and the text conversions. The settings tests run in a
 * fixture that redirects the program directory, so they put raw bytes into a file there and read
 * them through the Get functions, or call the Write functions and compare the bytes left on disk.
 * The conversion tests touch no files and need no fixture.
 */
#include "modem/link/base_services.h"

#include "program_home.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Points the program directory at a fresh temporary directory.
class BaseServices : public ::testing::Test {
protected:
    // A fatal failure inside Enter() only leaves that helper; the wrapper makes SetUp stop as
    // well, and the test body is then skipped. TearDown still runs, so Leave() is also called
    // after a failed Enter().
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(home_.Enter()); }
    void TearDown() override { home_.Leave(); }

    QString dir() const { return home_.dir(); }
    void writeFile(const char* name, const QByteArray& bytes) const { home_.Write(name, bytes); }
    QByteArray readFile(const char* name) const { return home_.Read(name); }

    ProgramHome home_;
};

TEST_F(BaseServices, ConfigPathIsTheFileBesideTheProgram) {
    EXPECT_EQ(ModuleDir(), dir());
    EXPECT_EQ(GetConfigPath(), dir() + Q("config.ini"));
    // An empty name selects the default file. The name is appended without a separator, so dir()
    // has to end in one.
    EXPECT_EQ(GetConfigPath(Q("")), dir() + Q("config.ini"));
    EXPECT_EQ(GetConfigPath(Q("connection.ini")), dir() + Q("connection.ini"));
}

TEST_F(BaseServices, ReadsConfigIniOrTheNamedFile) {
    writeFile("config.ini", "[SMSSetting]\nSaveSentMsg=1\nSCA=\"+8613800100500\"\n");
    writeFile("connection.ini", "[Default_profile]\nname=Office APN\n");
    // Section and key are spelled in another case than in the file, so the lookup must ignore
    // case.
    EXPECT_EQ(GetConfigInt(Q("smssetting"), Q("savesentmsg"), 0), 1);
    EXPECT_EQ(GetConfigInt(Q("SMSSetting"), Q("Missing"), 42), 42);
    QString out;
    // The surrounding quotes are dropped, and the result is the length copied: a plus sign and 13
    // digits make 14.
    EXPECT_EQ(GetConfigString(Q("SMSSetting"), Q("SCA"), QString(), out, 260), 14);
    EXPECT_EQ(out, Q("+8613800100500"));
    EXPECT_EQ(GetConfigString(Q("Default_profile"), Q("name"), QString(), out, 261, Q("connection.ini")), 10);
    EXPECT_EQ(out, Q("Office APN"));
    EXPECT_EQ(GetConfigString(Q("Default_profile"), Q("name"), Q("none"), out, 261), 4)
        << "not in config.ini";
    EXPECT_EQ(out, Q("none"));
}

TEST_F(BaseServices, Int64ReadsTheLeadingNumberOrTheDefault) {
    struct Case { const char* text; qint64 expected; };
    // Reading stops at the first character that is not part of the number, and text without any
    // digit gives the default, even a lone minus sign. Values too large are clamped to the
    // maximum. The default is -7 so that it can't be mistaken for a parsed 0.
    const Case cases[] = {
        {"12abc", 12},
        {"abc", -7},
        {"", -7},
        {"-", -7},
        {"+5", 5},
        {"\"77\"", 77},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        // Only 31 characters are read: the trailing 5 is cut off.
        {"00000000000000000000000000000005", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The file is rewritten for each row, so a value remembered from the row before would show
        // up as a failure.
        writeFile("config.ini", QByteArray("[Statistics]\nDailyTx=") + c.text + "\n");
        EXPECT_EQ(GetConfigInt64(Q("Statistics"), Q("DailyTx"), -7), c.expected);
    }
    EXPECT_EQ(GetConfigInt64(Q("Statistics"), Q("Other"), -7), -7);
}

TEST_F(BaseServices, WritesRoundTrip) {
    ASSERT_TRUE(WriteConfigInt(Q("software"), Q("ActivePage"), -3));
    ASSERT_TRUE(WriteConfigInt64(Q("Statistics"), Q("YearlyRx"), std::numeric_limits<qint64>::min(),
                                 Q("connection.ini")));
    // The value is above 4294967295, so a path that cut it to 32 bits would not return it intact.
    ASSERT_TRUE(WriteConfigInt64(Q("Statistics"), Q("YearlyTx"), 5000000000LL, Q("connection.ini")));
    ASSERT_TRUE(WriteConfigString(Q("Office"), Q("apn"), Q("internet"), Q("connection.ini")));
    EXPECT_EQ(readFile("config.ini"), "[software]\nActivePage=-3\n");
    EXPECT_EQ(GetConfigInt(Q("software"), Q("ActivePage"), 0), -3);
    EXPECT_EQ(GetConfigInt64(Q("Statistics"), Q("YearlyRx"), 0, Q("connection.ini")),
              std::numeric_limits<qint64>::min());
    EXPECT_EQ(GetConfigInt64(Q("Statistics"), Q("YearlyTx"), 0, Q("connection.ini")), 5000000000LL);
    // New keys go to the end of their section and new sections to the end of the file, in the
    // order written.
    EXPECT_EQ(readFile("connection.ini"),
              "[Statistics]\nYearlyRx=-9223372036854775808\nYearlyTx=5000000000\n"
              "[Office]\napn=internet\n");
}

TEST_F(BaseServices, NullKeyRemovesTheSectionNullValueRemovesTheKey) {
    writeFile("SessionRecords.ini",
              "[Session0]\nStartTime=1\nEndTime=2\n[Session1]\nStartTime=3\nEndTime=4\n");
    EXPECT_TRUE(WriteConfigString(Q("Session0"), QString(), QString(), Q("SessionRecords.ini")));
    EXPECT_TRUE(WriteConfigString(Q("Session1"), Q("EndTime"), QString(), Q("SessionRecords.ini")));
    EXPECT_EQ(readFile("SessionRecords.ini"), "[Session1]\nStartTime=3\n");
    // Q("") is empty but not null, unlike QString(), and that difference alone decides between
    // storing a blank value and deleting the key.
    EXPECT_TRUE(WriteConfigString(Q("Session1"), Q("StartTime"), Q(""), Q("SessionRecords.ini")));
    EXPECT_EQ(readFile("SessionRecords.ini"), "[Session1]\nStartTime=\n")
        << "an empty value is a value, not a removal";
}

TEST_F(BaseServices, WindowsVersionClassComesFromConfigIni) {
    EXPECT_EQ(GetWindowsVersionClass(), 4) << "no config.ini: 6.1";
    struct Case { const char* version; int versionClass; };
    // Class 0 covers both a version outside the known ones, such as 6.3, and text that is no
    // version at all.
    const Case cases[] = {{"5.0", 1}, {"5.2", 2}, {"6.0", 3}, {"6.2", 5}, {"6.3", 0}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        writeFile("config.ini", QByteArray("[software]\nOSVersion=") + c.version + "\n");
        EXPECT_EQ(GetWindowsVersionClass(), c.versionClass);
    }
}

TEST(TextConversions, Ucs2TextBothWays) {
    struct Case { QString text; const char* hex; };
    // Each UTF-16 unit becomes four lower-case hex digits, high byte first, so U+20AC gives 20ac.
    // A zero unit is kept and does not end the text.
    const Case cases[] = {
        {QString::fromUtf16(u"A\u20AC"), "004120ac"},
        {QString(), ""},
        {QString::fromUtf16(u"\U0001F600"), "d83dde00"},  // each UTF-16 unit on its own
        {QString(QChar(0)) + u'x', "00000078"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(EncodeUCS2txt(c.text), c.hex);
        EXPECT_EQ(DecodeUCS2txt(c.hex), c.text);
    }
}

TEST(TextConversions, Ucs2DecodeIgnoresAShortTailAndFallsBackToText) {
    struct Case { std::string hex; QString text; };
    // Digits are taken in groups of four. One bad full group makes the whole input come back as
    // text: in "00410OK!" the first group would give A, but "0OK!" is not hex, so that A is
    // discarded too.
    const Case cases[] = {
        {"004120AC", QString::fromUtf16(u"A\u20AC")},
        {"00410", Q("A")},
        {"0041zz", Q("A")},  // the short tail is never read
        {"Hello", Q("Hello")},
        {"004g", Q("004g")},
        {"00410OK!", Q("00410OK!")},
        {"caf\xE9", Q("café")},  // widened as Latin-1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(DecodeUCS2txt(c.hex), c.text);
    }
}

TEST(TextConversions, NarrowKeepsTheLowByte) {
    // The conversion loses data above 0xFF: 0x0141 keeps only 0x41, and U+20AC below becomes 0xAC.
    EXPECT_EQ(NarrowCString(QString(QChar(0x0141))), "\x41");
    EXPECT_EQ(NarrowCString(Q("AT+CPIN=\"1234\"")), "AT+CPIN=\"1234\"");
    EXPECT_EQ(NarrowCString(QString::fromUtf16(u"\u00E9\u20AC")), "\xE9\xAC");
}

TEST(TextConversions, HexDigitValues) {
    struct Case { char c; int value; };
    // The rejected characters sit just outside the three accepted ranges. 0xB0 is '0' with the top
    // bit set, so code that dropped that bit would wrongly return 0; 0xFF and 0xB0 are also
    // negative where char is signed.
    const Case cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1},
        {' ', -1}, {'\0', -1}, {'\xFF', -1}, {'\xB0', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_EQ(HexDigitValue(c.c), c.value);
    }
}

}  // namespace
