/*
 * Exercises the twl ini-file functions against real files: how text is parsed, which bytes a
 * rewrite leaves, and what survives a failed or interrupted save. Fixture tests put exact bytes
 * into test.ini in a temporary directory of their own, call the functions, then compare the
 * returned values and the raw bytes on disk. Failures are provoked with child processes, a lowered
 * file size limit and replaceable hooks for write, fsync, rename and folder sync. Those hooks are
 * set for the whole process, so a test that installs one has to reset it before its captured
 * locals go away. The last tests record the steps of one save and rebuild each state a power cut
 * could leave.
 */
#include "platform/ini.h"

#include "platform/folder_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The bytes are decoded as UTF-8 whatever the locale, so the accented names in the tests compare
// by code unit. A raw Latin-1 byte must not be passed here, as it would not decode to its letter.
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A byte-order mark and the text's code units in its order.
QByteArray Utf16(const char* mark, const QString& text) {
    // The first byte of the mark alone picks the order: FF means little-endian, anything else
    // big-endian. For Ł, U+0141, the little-endian pair is 41 01 and the big-endian one 01 41.
    const bool little = mark[0] == '\xFF';
    // The mark is copied by explicit length and without any check, so callers must pass at least
    // two bytes.
    QByteArray bytes(mark, 2);
    for (QChar c : text) {
        // The code unit is split as it is, with no check of surrogate pairs. That lets a test
        // build a file holding a lone surrogate, which an encoder might replace.
        const char low = static_cast<char>(c.unicode() & 0xFF), high = static_cast<char>(c.unicode() >> 8);
        bytes.append(little ? low : high);
        bytes.append(little ? high : low);
    }
    return bytes;
}

// Fixture whose directory is made anew for each test and deleted with the fixture object. Code
// that forks must therefore end the child without returning from the test body, or the child would
// delete the directory while the parent still uses it.
class IniFile : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs against a
    // directory that could not be made.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path() const { return dir_.filePath(QStringLiteral("test.ini")); }

    // Replaces the whole content in place, without going through the functions under test. The
    // ASSERT macros return only from this helper: after a failure the test is marked failed but
    // its body carries on.
    void writeRaw(const QByteArray& bytes) const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // A file that cannot be opened gives a marker text instead of empty bytes, so a comparison can
    // tell a missing file from an empty one.
    QByteArray readRaw() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Files in the directory other than the ini file itself (temporaries).
    QStringList strayFiles() const {
        // The hidden flag is needed because temporary files begin with a dot, and QDir leaves such
        // names out of a listing by default.
        QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("test.ini"));
        return names;
    }

    // An empty optional means there is no such key, while a present but empty value means the key
    // has nothing after its '='. Tests rely on keeping the two apart.
    std::optional<QString> value(const char* section, const char* key) const {
        return twl::ReadProfileValue(Q(section), Q(key), path());
    }

    bool write(const char* section, const char* key, const char* value) const {
        return twl::WritePrivateProfileString(Q(section), Q(key), Q(value), path());
    }

    QTemporaryDir dir_;
};

TEST_F(IniFile, ReadsByTheProfileRules) {
    // The text packs one parsing trap into each line. The second [software] shows that a later
    // section of the same name is not merged into the first, "[a]b]" shows that the last bracket
    // closes the name, and the final line has no line end at all.
    writeRaw(
        "; leading comment\n"
        "orphan=before any section\n"
        "[Software]\n"
        "Name =  Value One  \n"
        "Quoted=\"  padded  \"\n"
        "Single='x'\n"
        "Mismatched=\"abc'\n"
        "LoneQuote=\"\n"
        "EmptyQuotes=\"\"\n"
        "Empty=\n"
        "NoEquals\n"
        "  Indented\t=\tyes\n"
        ";Commented=no\n"
        "dup=first\n"
        "dup=second\n"
        "eq=a=b\n"
        " [ Spaced Name ] \n"
        "k=v\n"
        "[software]\n"
        "Late=only the first section of a name counts\n"
        "[a]b]\n"
        "inner=1");
    // The expected value is optional so that a key that must be absent is not confused with one
    // that must read as empty: "Empty=" expects "", but "NoEquals" expects nothing.
    struct Case { const char* section; const char* key; std::optional<const char*> expected; };
    // Names are looked up in another case, or with blanks around them, than the file has. Quotes
    // go only as a matching pair: 'x' reads as x, while "abc' and a single " stay as written.
    // Blanks inside a removed pair are kept, and only the first '=' splits a line, so eq gives
    // a=b.
    const Case cases[] = {
        {"software", "name", "Value One"},
        {"SOFTWARE", "NAME", "Value One"},
        {" software ", " name ", "Value One"},
        {"software", "quoted", "  padded  "},
        {"software", "single", "x"},
        {"software", "mismatched", "\"abc'"},
        {"software", "lonequote", "\""},
        {"software", "emptyquotes", ""},
        {"software", "empty", ""},
        {"software", "noequals", std::nullopt},
        {"software", "indented", "yes"},
        {"software", ";commented", std::nullopt},
        {"software", "dup", "first"},
        {"software", "eq", "a=b"},
        {"spaced name", "K", "v"},
        {"software", "late", std::nullopt},
        {"a]b", "inner", "1"},
        {"", "orphan", std::nullopt},
        {"missing", "name", std::nullopt},
        {"software", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const std::optional<QString> got = value(c.section, c.key);
        // Presence is asserted before the value is looked at. When both sides have a value the
        // comparison below can dereference both optionals.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, Q(*c.expected));
        }
    }
}

// Digits are read up to the first other character and the result wraps to 32 bits. So 42abc gives
// 42, 0x1A stops at the x and gives 0, and 4294967297, which is 2^32 + 1, gives 1. The value
// 2147483648 wraps to the lowest int, spelled here as a subtraction because its positive half does
// not fit an int.
TEST_F(IniFile, IntegersReadAsTheSystemCallDid) {
    struct Case { const char* text; int expected; };
    const Case cases[] = {
        {"1", 1}, {"+1", 1}, {"-1", -1}, {"42abc", 42}, {"abc", 0}, {"-", 0},
        {"0x1A", 0},                                  // decimal only
        {"\"12\"", 12},                               // quotes go first
        {"4294967296", 0}, {"4294967297", 1}, {"-4294967297", -1},  // modulo 2^32
        {"2147483648", -2147483647 - 1},
        {"", 7},                                      // empty reads as missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeRaw(QByteArray("[s]\nk=") + c.text + "\n");
        // The file has "k" and the query "K", so each case also depends on key names matching
        // without regard to case. The default 7 is not the result of any numeric case, so a
        // default returned by mistake would show.
        EXPECT_EQ(twl::GetPrivateProfileInt(Q("s"), Q("K"), 7, path()), c.expected);
    }
    // A missing key and a missing section both give the caller's default unchanged, a negative one
    // included.
    EXPECT_EQ(twl::GetPrivateProfileInt(Q("s"), Q("other"), 7, path()), 7);
    EXPECT_EQ(twl::GetPrivateProfileInt(Q("t"), Q("k"), -5, path()), -5);
}

// The size counts a terminator, as for a C buffer: size 4 leaves room for three characters, so
// val1 comes back as val with a count of 3, and size 1 leaves room for none. A default is cut by
// the same rule.
TEST_F(IniFile, StringReadsCopyAtMostBufferSizeLessOne) {
    writeRaw("[section1]\r\nname1=val1\r\nname4=a\r\n");
    struct Case { const char* key; const char* def; int size; const char* out; int copied; };
    const Case cases[] = {
        {"name1", "default", 4, "val", 3},
        {"name1", "default", 5, "val1", 4},
        {"name1", "default", 260, "val1", 4},
        {"name4", "default", 1, "", 0},
        {"missing", "default  ", 260, "default", 7},   // trailing blanks of the default go
        {"missing", "one two", 4, "one", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.size));
        // The output starts with a text that no case expects, so a call that forgets to set it
        // fails the comparison.
        QString out = Q("kumquat");
        EXPECT_EQ(twl::GetPrivateProfileString(Q("section1"), Q(c.key), Q(c.def), out, c.size, path()),
                  c.copied);
        EXPECT_EQ(out, Q(c.out));
    }
    // Size 0 differs from size 1: with 1 the output is emptied, with 0 it must stay untouched.
    // Both return 0, so the output has to be checked as well as the count.
    QString out = Q("kumquat");
    EXPECT_EQ(twl::GetPrivateProfileString(Q("section1"), Q("name1"), Q("d"), out, 0, path()), 0);
    EXPECT_EQ(out, Q("kumquat")) << "a zero-size buffer is left alone";
    // A null default is accepted and counts as an empty one: nothing is copied, yet the old
    // content of the output is cleared.
    EXPECT_EQ(twl::GetPrivateProfileString(Q("section1"), Q("missing"), QString(), out, 10, path()), 0);
    EXPECT_EQ(out, QString());
}

TEST_F(IniFile, MissingFileReadsDefaultsAndDeletesCreateNothing) {
    QString out;
    EXPECT_EQ(twl::GetPrivateProfileInt(Q("s"), Q("k"), 9, path()), 9);
    EXPECT_EQ(twl::GetPrivateProfileString(Q("s"), Q("k"), Q("dflt"), out, 10, path()), 4);
    EXPECT_EQ(out, Q("dflt"));
    // Deleting from a file that does not exist counts as success, since the key is already absent.
    // The check on the path afterwards makes sure that this success did not create an empty file.
    EXPECT_TRUE(twl::DeleteProfileKey(Q("s"), Q("k"), path()));
    EXPECT_TRUE(twl::DeleteProfileSection(Q("s"), path()));
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_EQ(twl::GetPrivateProfileInt(Q("s"), Q("k"), 9, QString()), 9) << "empty path";
    // An empty path is harmless for a read, which falls back to the default, but a write has
    // nowhere to go and must say so.
    EXPECT_FALSE(twl::WritePrivateProfileString(Q("s"), Q("k"), Q("v"), QString()));
}

TEST_F(IniFile, WritesBuildTheFileAndDeletesRemoveKeysAndSections) {
    ASSERT_TRUE(write("App1", "key1", "string1"));
    ASSERT_TRUE(write("App1", "key2", "string2"));
    ASSERT_TRUE(write("App1", "key3", "string3"));
    ASSERT_TRUE(write("App2", "key4", "string4"));
    ASSERT_TRUE(write("App3", "key5", "string5"));
    EXPECT_EQ(readRaw(),
              "[App1]\nkey1=string1\nkey2=string2\nkey3=string3\n[App2]\nkey4=string4\n"
              "[App3]\nkey5=string5\n");

    // Section and key are given in other case than the file has. The line has to be found all the
    // same and only its value changed, so neither a second key nor a second section appears.
    ASSERT_TRUE(write("app1", "KEY2", "changed"));
    EXPECT_EQ(readRaw(),
              "[App1]\nkey1=string1\nkey2=changed\nkey3=string3\n[App2]\nkey4=string4\n"
              "[App3]\nkey5=string5\n")
        << "a key is replaced in place, keeping its own spelling";

    // The second round deletes a key that is already gone. It must report success again and leave
    // the same bytes, so deleting is repeatable.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(twl::DeleteProfileKey(Q("App1"), Q("key2"), path()));
        EXPECT_EQ(readRaw(),
                  "[App1]\nkey1=string1\nkey3=string3\n[App2]\nkey4=string4\n[App3]\nkey5=string5\n");
    }
    EXPECT_TRUE(twl::DeleteProfileSection(Q("APP1"), path()));
    EXPECT_EQ(readRaw(), "[App2]\nkey4=string4\n[App3]\nkey5=string5\n");
    EXPECT_TRUE(twl::DeleteProfileKey(Q("App3"), Q("key5"), path()));
    EXPECT_EQ(readRaw(), "[App2]\nkey4=string4\n[App3]\n") << "an emptied section stays";
    EXPECT_TRUE(write("App3", "empty", ""));
    EXPECT_EQ(value("App3", "empty"), std::optional<QString>(Q("")));
}

// A new key goes after the last line of its section that is not blank, so z lands after the junk
// line and before the blank line that sets off the next section. A replaced line is written
// without blanks around '=', which turns "x = 1" into "x=9".
TEST_F(IniFile, RewritesKeepOtherLinesAndTheFilesLineEnds) {
    writeRaw(
        "; settings\r\n"
        "[a]\r\n"
        "x = 1\r\n"
        "junk line\r\n"
        "\r\n"
        "; about b\r\n"
        "[b]\r\n"
        "y=2");
    ASSERT_TRUE(write("a", "z", "3"));
    ASSERT_TRUE(write("A", "X", "9"));
    // The last line, y=2, has no line end. Adding a section after it must first close that line,
    // and with the \r\n used in the rest of the file, otherwise the header would be glued to the
    // value.
    ASSERT_TRUE(write("c", "w", "4"));
    EXPECT_EQ(readRaw(),
              "; settings\r\n"
              "[a]\r\n"
              "x=9\r\n"
              "junk line\r\n"
              "z=3\r\n"
              "\r\n"
              "; about b\r\n"
              "[b]\r\n"
              "y=2\r\n"
              "[c]\r\n"
              "w=4\r\n");
}

TEST_F(IniFile, MixedAndOldLineEndsAreReadAndKeptPerLine) {
    // Three kinds of line end in one file: a lone \r, \r\n and \n. Each line carries its own end,
    // so replacing b keeps its \n and leaves the ends of its neighbours alone.
    writeRaw("[s]\ra=1\r\nb=2\nc=3\r");
    EXPECT_EQ(value("s", "a"), std::optional<QString>(Q("1")));
    EXPECT_EQ(value("s", "b"), std::optional<QString>(Q("2")));
    EXPECT_EQ(value("s", "c"), std::optional<QString>(Q("3")));
    ASSERT_TRUE(write("s", "b", "20"));
    EXPECT_EQ(readRaw(), "[s]\ra=1\r\nb=20\nc=3\r");
}

// A key written twice in its section reads as its first line; deleting it
// removes every line of it, so no older value shows through afterwards.
TEST_F(IniFile, DuplicatedKeyReadsTheFirstLineAndDeletesWhole) {
    // The second key line differs in case and has blanks around its name, yet it is the same key
    // and must go too. The k under [t] belongs to another section and has to survive.
    writeRaw("[s]\nk=1\nother=x\n K = 2\nk\n[t]\nk=3\n");
    EXPECT_EQ(value("s", "k"), std::optional<QString>(Q("1")));
    ASSERT_TRUE(twl::DeleteProfileKey(Q("S"), Q("k"), path()));
    EXPECT_EQ(value("s", "k"), std::nullopt);
    EXPECT_EQ(readRaw(), "[s]\nother=x\nk\n[t]\nk=3\n") << "a line without '=' is no key line";
}

// Reads use only the first section of a name. If a removal took only that one, [X] would become
// the first and its c=3 would suddenly be read, so both have to go whatever their case.
TEST_F(IniFile, SectionRemovalTakesEverySectionOfTheName) {
    writeRaw("[x]\na=1\n[keep]\nb=2\n[X]\nc=3\n");
    ASSERT_TRUE(twl::DeleteProfileSection(Q("x"), path()));
    EXPECT_EQ(readRaw(), "[keep]\nb=2\n");
}

TEST_F(IniFile, NamesAndValuesThatWouldChangeTheFileAreRefused) {
    writeRaw("[s]\nk=v\n");
    struct Case { QString section; QString key; QString value; };
    // Each refused entry would read back as something else. A line break in a value would start
    // new lines, here a whole section, a key with '=' would be split too early, and a key starting
    // with ';' or '[' would read as a comment or a header. Blank or null names and a null value
    // are refused as well.
    const Case cases[] = {
        {Q("s"), Q("k"), Q("v\n[evil]\npassword=x")},
        {Q("s"), Q("k"), Q("v\rw")},
        {Q("s\n"), Q("k"), Q("v")},
        {Q("s"), Q("a=b"), Q("v")},
        {Q("s"), Q(";k"), Q("v")},
        {Q("s"), Q("[k"), Q("v")},
        {Q("s"), Q("  "), Q("v")},
        {Q("s"), QString(), Q("v")},
        {QString(), Q("k"), Q("v")},
        {Q("s"), Q("k"), QString(QChar(0))},
        {Q("s"), Q("k"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.section + u'|' + c.key + u'|' + c.value).toStdString());
        EXPECT_FALSE(twl::WritePrivateProfileString(c.section, c.key, c.value, path()));
        // A refusal must also leave the file as it was: returning false after a partial change
        // would be just as wrong.
        EXPECT_EQ(readRaw(), "[s]\nk=v\n");
    }
}

TEST_F(IniFile, TextEncodings) {
    writeRaw("[s]\nname=caf\xE9\n");  // not UTF-8: read as Latin-1
    EXPECT_EQ(value("s", "name"), std::optional<QString>(Q("café")));
    // The euro sign does not exist in Latin-1, so the file cannot keep its encoding. The rewrite
    // turns the untouched line into UTF-8 too, E9 becoming C3 A9, so that the whole file reads the
    // same way afterwards.
    ASSERT_TRUE(write("s", "other", "€"));
    EXPECT_EQ(readRaw(), "[s]\nname=caf\xC3\xA9\nother=\xE2\x82\xAC\n") << "rewritten as UTF-8";

    // The letter d is written as \x64 because a plain d after \xB3 would be taken as another hex
    // digit of that escape.
    writeRaw("\xEF\xBB\xBF[s]\nname=\xC5\x81\xC3\xB3\x64\xC5\xBA\n");
    EXPECT_EQ(value("S", "NAME"), std::optional<QString>(Q("Łódź")));
    ASSERT_TRUE(write("s", "k", "v"));
    EXPECT_EQ(readRaw(), "\xEF\xBB\xBF[s]\nname=\xC5\x81\xC3\xB3\x64\xC5\xBA\nk=v\n") << "mark kept";

    writeRaw(Utf16("\xFF\xFE", Q("[Default_profile]\r\nname=Łódź\r\n")));
    EXPECT_EQ(value("default_profile", "name"), std::optional<QString>(Q("Łódź")));
    ASSERT_TRUE(write("Default_profile", "name", "x"));
    EXPECT_EQ(readRaw(), Utf16("\xFF\xFE", Q("[Default_profile]\r\nname=x\r\n"))) << "UTF-16 stays UTF-16";
    writeRaw(Utf16("\xFE\xFF", Q("[s]\nname=Łódź\n")));
    EXPECT_EQ(value("s", "name"), std::optional<QString>(Q("Łódź")));
    ASSERT_TRUE(write("s", "k", "€"));
    EXPECT_EQ(readRaw(), Utf16("\xFE\xFF", Q("[s]\nname=Łódź\nk=€\n"))) << "big-endian too";
}

// Whatever the file's encoding, a write changes the key written and nothing
// another key reads: UTF-8 cannot hold a lone surrogate of a UTF-16 file,
// nor may a Latin-1 file be read otherwise once rewritten.
TEST_F(IniFile, WritingOneKeyNeverChangesAnother) {
    // DE00 is a low surrogate with no high one before it, and D800 a high one followed by a line
    // end. Neither has a UTF-8 form, so a rewrite that passes through UTF-8 would replace them and
    // change the keys odd and high.
    const QString loneSurrogate = Q("[s]\r\nodd=a") + QChar(char16_t(0xDE00)) + Q("b\r\nhigh=") +
                                  QChar(char16_t(0xD800)) + Q("\r\n[t]\r\nname=Łódź\r\n");
    const struct {
        const char* file;
        QByteArray bytes;
    } files[] = {
        {"UTF-16 with a lone surrogate", Utf16("\xFF\xFE", loneSurrogate)},
        {"big-endian UTF-16 with a lone surrogate", Utf16("\xFE\xFF", loneSurrogate)},
        {"UTF-16 of an odd length", Utf16("\xFF\xFE", loneSurrogate) + 'x'},
        {"Latin-1", "; caf\xE9\n[s]\nname=caf\xE9\n[t]\nother=\xC3\xA9 as Latin-1\n"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF[s]\nname=\xC5\x81\xC3\xB3\x64\xC5\xBA\n"},
    };
    // Every key's value but the one written.
    const auto otherValues = [this] {
        std::vector<std::pair<QString, QString>> values;
        // The sections are read back through the parser and not compared as bytes, since a rewrite
        // may change the encoding but not what a key reads as. The key being written is left out,
        // so the lists taken before and after should be equal.
        for (const twl::ProfileSection& section : twl::ReadProfileSections(path()))
            for (const auto& [key, value] : section.values)
                if (section.name != Q("t") || key != Q("added"))
                    values.emplace_back(section.name + u'/' + key, value);
        return values;
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        writeRaw(f.bytes);
        const auto before = otherValues();
        // Two empty lists would compare equal and prove nothing, so at least one value must have
        // been read before the write.
        ASSERT_GE(before.size(), 1u);
        ASSERT_TRUE(write("t", "added", "x"));
        EXPECT_EQ(value("t", "added"), std::optional<QString>(Q("x")));
        EXPECT_EQ(otherValues(), before);
        // The delete rewrites the file a second time, now from the form the write left. Where [t]
        // did not exist before, its emptied header may remain, which adds no value to the list.
        ASSERT_TRUE(twl::DeleteProfileKey(Q("t"), Q("added"), path()));
        EXPECT_EQ(value("t", "added"), std::nullopt);
        EXPECT_EQ(otherValues(), before);
    }
}

TEST(IniText, ASettingsFileIsTextInAnyEncodingTheReaderReads) {
    // Without its mark, UTF-16 is bytes with a NUL beside each ASCII character and must not pass
    // as text, while a stray Latin-1 byte is still acceptable. The binary case gives its length
    // explicitly because its first NUL would otherwise end the literal.
    const struct {
        const char* what;
        QByteArray bytes;
        bool text;
    } cases[] = {
        {"empty", "", true},
        {"UTF-8", "[software]\nActivePage=3\n", true},
        {"Latin-1", "; caf\xE9\n[software]\nActivePage=3\n", true},
        {"UTF-16 with its mark", Utf16("\xFF\xFE", Q("; café\r\n[software]\r\nActivePage=3\r\n")), true},
        {"big-endian UTF-16 with its mark", Utf16("\xFE\xFF", Q("[software]\nActivePage=3\n")), true},
        {"UTF-16 without a mark", Utf16("\xFF\xFE", Q("[software]\n")).mid(2), false},
        {"binary", QByteArray("\x00\xff\xfe[hard\x00ware]\x81", 12), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(twl::IsProfileText(c.bytes), c.text) << c.what;
}

TEST_F(IniFile, WritesGoThroughSymlinksAndKeepTheMode) {
    writeRaw("[s]\nk=1\n");
    // An unusual mode is set first. A save that renames a new file over the old one loses the old
    // mode unless it is copied, and 0640 would show that.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
    const QString link = dir_.filePath(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(path(), link));
    ASSERT_TRUE(twl::WritePrivateProfileString(Q("s"), Q("k"), Q("2"), link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readRaw(), "[s]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field, leaving only the
    // permission bits to compare.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link is the user's: written through where the folder it names is
// there (its file made when missing), left alone where it is not.
TEST_F(IniFile, ALinkIsWrittenThroughAlsoWhenItsFileIsNotThereYet) {
    const QString link = dir_.filePath(QStringLiteral("link.ini"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("synced")));
    // A relative target counts from the folder the link is in, not from the current directory. The
    // loop names itself and so never reaches a file; it is reported in the same way as a link into
    // a missing folder.
    const struct {
        const char* what;
        QString target;  // what the link names
        bool written;
        QString file;  // where the text lands
    } cases[] = {
        {"absolute, file not there yet", dir_.filePath(QStringLiteral("synced/a.ini")), true,
         dir_.filePath(QStringLiteral("synced/a.ini"))},
        {"relative, file not there yet", QStringLiteral("synced/b.ini"), true,
         dir_.filePath(QStringLiteral("synced/b.ini"))},
        {"a drive not mounted", dir_.filePath(QStringLiteral("media/drive/c.ini")), false, QString()},
        {"a loop", QStringLiteral("link.ini"), false, QString()},
    };
    for (const auto& c : cases) {
        // Removing by this name deletes the link itself and not the file it points to, which frees
        // the name for the next case.
        QFile::remove(link);
        // The system call stores the target text as given, so relative, dangling and looping links
        // can all be made.
        ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(), QFile::encodeName(link).constData()), 0);
        EXPECT_EQ(twl::ReplaceableState(link),
                  c.written ? twl::Replaceable::Yes : twl::Replaceable::LinkToMissingFolder)
            << c.what;
        EXPECT_EQ(twl::WritePrivateProfileString(Q("s"), Q("k"), Q("v"), link), c.written) << c.what;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.what << ": the link was replaced";
        // readlink adds no terminator. The zeroed buffer and the one byte held back guarantee one,
        // so the name can be decoded as a C string.
        char named[4096] = {};
        ASSERT_GT(::readlink(QFile::encodeName(link).constData(), named, sizeof named - 1), 0);
        EXPECT_EQ(QFile::decodeName(named), c.target) << c.what;
        if (c.written) {
            QFile file(c.file);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.what;
            EXPECT_EQ(file.readAll(), "[s]\nk=v\n") << c.what;
            EXPECT_EQ(twl::ReadProfileValue(Q("s"), Q("k"), link), Q("v")) << c.what;
        }
    }
    // The refused write must not create the missing folders either: on a real mount point that
    // would hide a file under the drive's later contents.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("media")))) << "a folder was made";
}

// A file the user made read-only is not replaced, by a process of any
// rights; a FIFO in the file's place is neither waited on nor replaced.
TEST_F(IniFile, AReadOnlyFileOrAFifoIsNeverReplaced) {
    writeRaw("[s]\nk=1\n");
    const QByteArray native = QFile::encodeName(path());
    ASSERT_EQ(::chmod(native.constData(), 0444), 0);
    // A rename needs write permission on the folder and not on the file, so the system alone would
    // let a read-only file be replaced. The refusal therefore has to come from a look at the
    // file's own mode.
    EXPECT_EQ(twl::ReplaceableState(path()), twl::Replaceable::ReadOnly);
    EXPECT_FALSE(write("s", "k", "2"));
    EXPECT_EQ(readRaw(), "[s]\nk=1\n");
    EXPECT_EQ(value("s", "k"), Q("1"));
    EXPECT_TRUE(strayFiles().isEmpty()) << qPrintable(strayFiles().join(u' '));

    // Root passes permission checks that stop other users, so a run as root proves only half the
    // rule. The child repeats it as an ordinary user who owns both folder and file, and whom the
    // system would therefore allow to rename over it.
    if (::geteuid() == 0) {
        // As a user without root's rights (nobody), owning file and folder.
        ASSERT_EQ(::chown(QFile::encodeName(dir_.path()).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is changed first, because once the user id is no longer root the process
            // may not change its group. The effective id is then checked, so a failed drop is
            // reported as 2 and not mistaken for a refusal.
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::geteuid() == 65534;
            const bool refused = !write("s", "k", "3") && twl::ReplaceableState(path()) == twl::Replaceable::ReadOnly;
            ::_exit(!dropped ? 2 : refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced as nobody; 2: could not become nobody";
        EXPECT_EQ(readRaw(), "[s]\nk=1\n");
    }

    ASSERT_EQ(::chmod(native.constData(), 0644), 0);
    EXPECT_TRUE(write("s", "k", "4")) << "writable again";

    ASSERT_TRUE(QFile::remove(path()));
    // Opening a FIFO for reading normally blocks until a writer comes, so a read that opened it
    // carelessly would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    EXPECT_EQ(twl::ReplaceableState(path()), twl::Replaceable::NotAFile);
    EXPECT_EQ(value("s", "k"), std::nullopt);
    EXPECT_FALSE(write("s", "k", "5"));
    struct stat st {};
    // lstat looks at the name itself without opening it, so the check cannot block and shows
    // whether the FIFO is still in place.
    ASSERT_EQ(::lstat(native.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Reads see every change of the file: one in place of the same size (an
// editor's save), a rewrite, a file that goes and comes back; also for a
// file last changed long ago.
TEST_F(IniFile, ReadsSeeEveryChangeOfTheFile) {
    writeRaw("[a]\nk=0\n[s]\nk=1\n[S]\nk=x\n");
    // Access and modification time are both set to one moment far in the past. A reader that
    // trusts a cached copy because the file has been unchanged for long would be caught by the
    // edit that follows.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path()).constData(), old, 0), 0);
    EXPECT_EQ(value("s", "k"), Q("1"));
    EXPECT_EQ(value("a", "k"), Q("0"));
    EXPECT_EQ(value("S", "k"), Q("1")) << "the first section of a name";
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Offset 14 is the value under [s]: "[a]\n" and "k=0\n" take 8 bytes, "[s]\n" brings it to
        // 12, and "k=" to 14. One byte is overwritten, so neither size nor inode changes and only
        // the times can tell of the edit.
        ASSERT_TRUE(f.seek(14));
        ASSERT_EQ(f.write("2"), 1);
    }
    EXPECT_EQ(value("s", "k"), Q("2"));
    EXPECT_TRUE(write("s", "k", "3"));
    EXPECT_EQ(value("s", "k"), Q("3"));
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_EQ(value("s", "k"), std::nullopt);
    writeRaw("[s]\nk=4\n");
    EXPECT_EQ(value("s", "k"), Q("4"));
}

// A save that changes no byte writes nothing: no rename, the same file.
TEST_F(IniFile, AWriteThatChangesNothingWritesNothing) {
    writeRaw("; mine\n[a]\nk=1\n[Session0]\nStartTime=1\nEndTime=2\n[b]\nx=y\n");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
    int renames = 0;
    twl::IniFileIo io;
    // Counting renames shows whether a save replaced the file, which equal bytes could not show.
    // The real rename still runs, and the lambda refers to a local counter, so the hook has to be
    // removed before the test ends.
    io.rename = [&](const char* from, const char* to) {
        ++renames;
        return ::rename(from, to);
    };
    twl::SetIniFileIoForTests(io);
    EXPECT_TRUE(write("a", "k", "1"));
    EXPECT_TRUE(twl::DeleteProfileKey(Q("a"), Q("none"), path()));
    // A section dropped and given again keeps its place and its text.
    EXPECT_TRUE(twl::ReplaceProfileSections(
        path(), [](const QString& name) { return name.startsWith(u"Session"); },
        {{Q("Session0"), {{Q("StartTime"), Q("1")}, {Q("EndTime"), Q("2")}}}}));
    EXPECT_EQ(renames, 0);
    // Now EndTime goes from 2 to 3, which makes exactly one rename. The section must still stand
    // between [a] and [b] and not move to the end.
    EXPECT_TRUE(twl::ReplaceProfileSections(
        path(), [](const QString& name) { return name.startsWith(u"Session"); },
        {{Q("Session0"), {{Q("StartTime"), Q("1")}, {Q("EndTime"), Q("3")}}}}));
    twl::SetIniFileIoForTests({});
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(readRaw(), "; mine\n[a]\nk=1\n[Session0]\nStartTime=1\nEndTime=3\n[b]\nx=y\n");
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &after), 0);
    // The new file was created while the old one still existed, so the two cannot share an inode
    // number. A changed number proves that the file was replaced and not overwritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_F(IniFile, WriteIntoAMissingDirectoryFails) {
    EXPECT_FALSE(twl::WritePrivateProfileString(Q("s"), Q("k"), Q("v"),
                                                dir_.filePath(QStringLiteral("no/such.ini"))));
}

// Lowers the file size limit for this process and lets writes past it fail
// with EFBIG instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The old limit is read first because the new one is built from it and the destructor puts
        // it back.
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit is kept, since a process without
        // privileges could not raise it again afterwards.
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // The limit is lifted before the signal handler returns. In the other order a large write
        // in between could kill the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(IniFile, AFailedWriteReportsFalseAndLeavesTheOldFileWhole) {
    const QByteArray old = "[s]\nk=old\n; a comment\n";
    writeRaw(old);
    {
        // The old file has 22 bytes and fits under 64, while the new text with its 500 characters
        // does not, so the write fails partway. The block ends before the checks below, so they
        // run with the normal limit.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(twl::WritePrivateProfileString(Q("s"), Q("k"), QString(500, u'x'), path()));
    }
    EXPECT_EQ(readRaw(), old);
    EXPECT_EQ(strayFiles(), QStringList()) << "the temporary file is removed";
    EXPECT_EQ(value("s", "k"), std::optional<QString>(Q("old")));
}

TEST_F(IniFile, AProcessKilledBeforeTheRenameLeavesTheOldFileWhole) {
    const QByteArray old = "[s]\nk=old\n";
    writeRaw(old);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child dies at the worst moment: the new text is complete in the
        // temporary file, the rename has not happened.
        twl::SetIniBeforeRenameHookForTests([](const std::string&) { raise(SIGKILL); });
        twl::WritePrivateProfileString(Q("s"), Q("k"), Q("new"), path());
        // Reached only if the hook never ran. The exit is then a normal one, and the parent's
        // check for death by SIGKILL fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    EXPECT_EQ(readRaw(), old);
    const QStringList strays = strayFiles();
    // SIGKILL leaves no chance to clean up, so the temporary file has to be there. Its complete
    // text, checked next, shows that the kill came after the writing and before the rename.
    ASSERT_EQ(strays.size(), 1) << "the child got as far as the temporary file";
    QFile temp(dir_.filePath(strays.front()));
    ASSERT_TRUE(temp.open(QIODevice::ReadOnly));
    EXPECT_EQ(temp.readAll(), "[s]\nk=new\n");

    // The leftover temporary file must not get in the way of later saves.
    EXPECT_TRUE(write("s", "k", "after"));
    EXPECT_EQ(value("s", "k"), std::optional<QString>(Q("after")));
}

// A write reads the whole file, changes one key and replaces the file, so two unguarded writers
// could each start from the same old text and one key would be lost. The final loop therefore
// looks for all 40 keys.
TEST_F(IniFile, ConcurrentWritersOfDifferentKeysLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kKeys = 10;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock. They are read only
    // after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &failures] {
            // Threads 0 and 2 share section t0, and 1 and 3 share t1, so writers meet both within
            // one section and across two. Key names include the thread number and never collide;
            // key 7 of thread 3 is k3_7 in t1 and holds 307.
            const QString section = QStringLiteral("t%1").arg(t % 2);
            for (int k = 0; k < kKeys; ++k) {
                const QString key = QStringLiteral("k%1_%2").arg(t).arg(k);
                if (!twl::WritePrivateProfileString(section, key, QString::number(t * 100 + k), path()))
                    ++failures[t];
                // The value is read back at once while other threads keep saving, so a thread must
                // see its own write even when the file is replaced in between.
                if (twl::GetPrivateProfileInt(section, key, -1, path()) != t * 100 + k)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(failures[t], 0);
        for (int k = 0; k < kKeys; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(twl::GetPrivateProfileInt(QStringLiteral("t%1").arg(t % 2),
                                                QStringLiteral("k%1_%2").arg(t).arg(k), -1, path()),
                      t * 100 + k);
        }
    }
    EXPECT_EQ(strayFiles(), QStringList());
}

}  // namespace

namespace {

// Round trips of files as editors and older versions leave them: what each
// key reads before a write, and the bytes after writing one key.
TEST_F(IniFile, RoundTripsOfMixedEncodingsMarksAndLineEnds) {
    // The lone CR case expects k=v to end in \r\n: with only the \r of the first line, the \n of
    // the blank line after it would join it as one line end and the blank line would vanish. In
    // the last case the odd byte 41 is half a code unit and must stay last, after the inserted
    // line.
    const struct {
        const char* what;
        QByteArray before;
        const char* section;
        const char* key;
        const char* readsAs;  // UTF-8
        QByteArray after;     // after writing [s] k=v
    } cases[] = {
        {"one Latin-1 line among UTF-8 ones", "[s]\nname=\xC5\x81\xC3\xB3\x64\xC5\xBA\n; caf\xE9\n", "s", "name",
         "Łódź", "[s]\nname=\xC5\x81\xC3\xB3\x64\xC5\xBA\nk=v\n; caf\xC3\xA9\n"},
        {"a Latin-1 value beside a UTF-8 one", "[s]\na=\xE9t\xE9\nb=\xE2\x82\xAC\n", "s", "b", "€",
         "[s]\na=\xC3\xA9t\xC3\xA9\nb=\xE2\x82\xAC\nk=v\n"},
        {"a UTF-8 mark with a Latin-1 line", "\xEF\xBB\xBF[software]\nOSVersion=6\n; caf\xE9\n[s]\n", "software",
         "OSVersion", "6", "\xEF\xBB\xBF[software]\nOSVersion=6\n; caf\xC3\xA9\n[s]\nk=v\n"},
        {"a first line ending in a lone CR", "[s]\ra=1\n\n[t]\n", "s", "a", "1", "[s]\ra=1\nk=v\r\n\n[t]\n"},
        {"an odd last byte of UTF-16", Utf16("\xFF\xFE", Q("[s]\r\na=1\r\n")) + "\x41", "s", "a", "1",
         Utf16("\xFF\xFE", Q("[s]\r\na=1\r\nk=v\r\n")) + "\x41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeRaw(c.before);
        EXPECT_EQ(value(c.section, c.key), std::optional<QString>(Q(c.readsAs)));
        ASSERT_TRUE(write("s", "k", "v"));
        EXPECT_EQ(readRaw(), c.after);
        EXPECT_EQ(value(c.section, c.key), std::optional<QString>(Q(c.readsAs))) << "the same after the write";
    }
}

// A key removed between a lone-CR line and a blank line leaves the blank line.
TEST_F(IniFile, ADeleteBetweenALoneCrAndABlankLineKeepsTheBlankLine) {
    // Once k=1 is gone, the lone \r of the header would meet the \n of the blank line and the two
    // would read as one line end. The header is therefore expected to end in \r\n, which keeps the
    // blank line separate.
    writeRaw("[s]\rk=1\n\n[t]\nx=2\n");
    ASSERT_TRUE(twl::DeleteProfileKey(Q("s"), Q("k"), path()));
    EXPECT_EQ(readRaw(), "[s]\r\n\n[t]\nx=2\n");
}

TEST_F(IniFile, AFailedFolderSyncIsAFailedWrite) {
    writeRaw("[s]\nk=old\n");
    // Stands for a disk error while the folder is synced. The rename may already have been made,
    // but it is not known to be on the disk, so the write must not report success.
    twl::SetFolderSyncForTests([](int) {
        errno = EIO;
        return -1;
    });
    const bool written = write("s", "k", "new");
    // The normal sync is restored before anything is checked, because the next write in this test
    // has to succeed with it.
    twl::SetFolderSyncForTests(nullptr);
    EXPECT_FALSE(written);
    EXPECT_TRUE(write("s", "k", "new"));
}

// Bytes a power cut left: the whole lines before a tail of NULs are the
// file's text; a line the NULs cut short goes.
TEST(IniText, TheLinesBeforeATailOfNuls) {
    // The optional separates two answers: no value means the rule does not apply, and empty bytes
    // mean that it applies but no whole line was left. Lengths are explicit because a literal
    // would end at its first NUL, so 8 bytes of text and 4 NULs are given as 12. UTF-16 text has
    // NUL bytes of its own and is left alone.
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<QByteArray> kept;
    } cases[] = {
        {"whole lines, then NULs", QByteArray("[s]\nk=1\n\0\0\0\0", 12), QByteArray("[s]\nk=1\n")},
        {"a cut line", QByteArray("[s]\nk=1\nj=12\0\0", 14), QByteArray("[s]\nk=1\n")},
        {"NULs only", QByteArray(4096, '\0'), QByteArray()},
        {"no NULs", "[s]\nk=1\n", std::nullopt},
        {"a NUL inside the text", QByteArray("[s]\0\nk=1\n\0", 10), std::nullopt},
        {"UTF-16", Utf16("\xFF\xFE", Q("[s]\n")) + QByteArray(2, '\0'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(twl::LinesBeforeNulTail(c.bytes), c.kept) << c.what;
}

TEST_F(IniFile, TemporaryFilesOfKilledWritersAreRemoved) {
    // A child that has ended stands for the killed writer.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    // Waiting for the child also reaps it. Until then it would remain as a zombie and its process
    // id would still count as existing.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const QString dead = QStringLiteral(".config.ini.tmp.%1.0").arg(child);
    // The parent of the test process stands for a running writer: its id is in use, so a file
    // carrying it has to stay.
    const QString living = QStringLiteral(".config.ini.tmp.%1.3").arg(getppid());
    // Names that only resemble a temporary file: one lacks the leading dot, one has a word where
    // the numbers belong, and one belongs to another file name. Deleting any of them would destroy
    // a file of the user's.
    const QString users[] = {QStringLiteral("config.ini.tmp.1.0"), QStringLiteral(".config.ini.tmp.backup"),
                             QStringLiteral("notes.tmp.1.0")};
    for (const QString& name : QStringList{dead, living} + QStringList(std::begin(users), std::end(users))) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(twl::RemoveStaleProfileTemps(dir_.path()), 1);
    EXPECT_FALSE(QFile::exists(dir_.filePath(dead)));
    EXPECT_TRUE(QFile::exists(dir_.filePath(living))) << "its writer may still run";
    for (const QString& name : users)
        EXPECT_TRUE(QFile::exists(dir_.filePath(name))) << qPrintable(name);
}

// A power cut at any point of a save leaves the old file or the new one
// whole. The save's steps are recorded (the temporary file's text when it is
// synced, then the rename); each state a cut could leave is built and read:
// before the sync the temporary file holds any prefix of the text, or that
// prefix followed by NULs; until the rename, config.ini is the old file.
TEST_F(IniFile, APowerCutDuringASaveLeavesTheOldOrTheNewFileWhole) {
    const QByteArray old = "[software]\nActivePage=1\n[connection]\nauto_reconnect=0\nretry_period=30\n";
    writeRaw(old);
    QByteArray synced;
    std::string tempPath;
    // The hook runs when the temporary file is finished but not yet renamed, so reading it here
    // captures what the rename is about to put in place. Its path is kept for rebuilding the cut
    // states below.
    twl::SetIniBeforeRenameHookForTests([&](const std::string& temp) {
        tempPath = temp;
        QFile f(QString::fromStdString(temp));
        if (f.open(QIODevice::ReadOnly))
            synced = f.readAll();
    });
    ASSERT_TRUE(write("connection", "auto_reconnect", "1"));
    twl::SetIniBeforeRenameHookForTests(nullptr);
    const QByteArray written = readRaw();
    ASSERT_EQ(synced, written) << "the text was whole in the temporary file before the rename";

    auto expectWhole = [&](const QByteArray& file, const char* state) {
        SCOPED_TRACE(state);
        writeRaw(file);
        ASSERT_TRUE(twl::IsProfileText(file));
        const auto reconnect = value("connection", "auto_reconnect");
        ASSERT_TRUE(reconnect);
        // The value found decides which of the two texts the whole file must equal. A file that
        // mixes old and new parts matches neither and fails.
        const bool isNew = *reconnect == Q("1");
        EXPECT_EQ(value("software", "ActivePage"), std::optional<QString>(Q("1")));
        EXPECT_EQ(value("connection", "retry_period"), std::optional<QString>(Q("30")));
        EXPECT_EQ(file, isNew ? written : old);
    };
    // The upper bound is included, so the cuts run from an empty temporary file to a complete one.
    // At the full length the padding is empty and both variants are the same.
    for (qsizetype cut = 0; cut <= synced.size(); ++cut) {
        // Before the rename: config.ini is the old file, the temporary file
        // (which the next start removes) holds a prefix or a NUL-padded one.
        for (const QByteArray& temp : {synced.left(cut), synced.left(cut) + QByteArray(synced.size() - cut, '\0')}) {
            QFile t(QString::fromStdString(tempPath));
            ASSERT_TRUE(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
            t.write(temp);
            t.close();
            expectWhole(old, "before the rename");
        }
    }
    // The rebuilt temporary file is removed, since after a rename that name would no longer exist.
    QFile::remove(QString::fromStdString(tempPath));
    // After the rename, synced or not: the old name or the new whole file.
    expectWhole(written, "after the rename");
}

// The file operations of one ini write, in order, as the disk would take
// them.
struct IniStep {
    enum Kind { kWrite, kSyncFile, kSyncFolder, kRename } kind;
    std::string path;  // the file written or synced; a rename's source
    std::string to;    // a rename's target
    QByteArray bytes;  // what a write wrote
};

// Gives the path behind an open descriptor through Linux's /proc, or an empty string if the link
// cannot be read. The hooks for write and sync get only a descriptor, and this is how their steps
// are matched to the names in a rename.
std::string PathOfFd(int fd) {
    char buffer[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer - 1);
    // readlink does not terminate the buffer, so the string is built from the returned length.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// What config.ini may hold after a cut that came after the first `done`
// steps: a file's bytes reach the disk only by its sync (until then none,
// part of them, part padded with NULs, or all may be there), a rename only by
// its folder's sync (until then the old entry may be back).
std::vector<QByteArray> IniStatesAfter(const std::vector<IniStep>& steps, size_t done, const std::string& target,
                                       const QByteArray& old) {
    // Content is kept under the path it was written to, so the bytes of the temporary file can be
    // found again through the source of the rename.
    std::map<std::string, QByteArray> written;
    std::set<std::string> synced;
    std::optional<std::string> renamedFrom;
    bool entryOnDisk = false;
    for (size_t i = 0; i < done; ++i) {
        const IniStep& s = steps[i];
        switch (s.kind) {
        case IniStep::kWrite:
            // Bytes are appended because a text may be written in several calls. Each further
            // write also makes the file unsynced again, since an earlier sync does not cover it.
            written[s.path] += s.bytes;
            synced.erase(s.path);
            break;
        case IniStep::kSyncFile: synced.insert(s.path); break;
        // A folder sync secures the rename only if the rename came first. One made earlier leaves
        // this false, and a later rename onto the target resets it.
        case IniStep::kSyncFolder: entryOnDisk = renamedFrom.has_value(); break;
        case IniStep::kRename:
            if (s.to == target) {
                renamedFrom = s.path;
                entryOnDisk = false;
            }
            break;
        }
    }
    // Until something is renamed onto the target its entry is untouched, so only the old text is
    // possible, whatever the temporary file holds.
    if (!renamedFrom)
        return {old};
    const QByteArray& bytes = written[*renamedFrom];
    std::vector<QByteArray> states;
    // A synced file has one possible content. Without the sync, 80 bytes could come back as
    // nothing, the first 40, those 40 followed by 40 NULs, or all 80.
    if (synced.count(*renamedFrom)) {
        states.push_back(bytes);
    } else {
        const QByteArray half = bytes.left(bytes.size() / 2);
        states = {QByteArray(), half, half + QByteArray(bytes.size() - half.size(), '\0'), bytes};
    }
    // With the steps write, file sync, rename and folder sync, a cut after the third gives the new
    // text or the old, and after the fourth only the new.
    if (!entryOnDisk)
        states.push_back(old);
    return states;
}

// Each state a power cut could leave at any step of an ini write reads as
// the old settings or the new, whole; once the write said it wrote, only as
// the new.
TEST_F(IniFile, APowerCutAtAnyStepOfAWriteLeavesTheOldSettingsOrTheNewWhole) {
    const QByteArray old = "[software]\nActivePage=1\n[connection]\nauto_reconnect=0\nretry_period=30\n";
    writeRaw(old);
    std::vector<IniStep> steps;
    twl::IniFileIo io;
    io.write = [&steps](int fd, const void* data, size_t count) -> long {
        // The real write runs first and only the bytes it took are recorded, so a short write
        // followed by another call is not counted twice.
        const ssize_t n = ::write(fd, data, count);
        if (n > 0)
            steps.push_back({IniStep::kWrite, PathOfFd(fd), {}, QByteArray(static_cast<const char*>(data), n)});
        return n;
    };
    io.fsync = [&steps](int fd) {
        steps.push_back({IniStep::kSyncFile, PathOfFd(fd), {}, {}});
        return ::fsync(fd);
    };
    io.rename = [&steps](const char* from, const char* to) {
        // Named as the writes name it (their descriptor's path).
        const auto canonical = [](const char* name) {
            return QFileInfo(QString::fromLocal8Bit(name)).canonicalFilePath().toStdString();
        };
        // The source path is resolved before the rename, because afterwards the name no longer
        // exists and would resolve to an empty string. The target is resolved after it, when the
        // file is certain to be there.
        const std::string source = canonical(from);
        const int rc = ::rename(from, to);
        if (rc == 0)
            steps.push_back({IniStep::kRename, source, canonical(to), {}});
        return rc;
    };
    twl::SetIniFileIoForTests(io);
    twl::SetFolderSyncForTests([&steps](int fd) {
        steps.push_back({IniStep::kSyncFolder, PathOfFd(fd), {}, {}});
        return ::fsync(fd);
    });
    const bool wrote = write("connection", "auto_reconnect", "1");
    // Both hooks refer to the local list of steps. They are removed before the first assertion,
    // which could leave the test early and let them outlive the list.
    twl::SetIniFileIoForTests({});
    twl::SetFolderSyncForTests(nullptr);
    ASSERT_TRUE(wrote);
    const QByteArray written = readRaw();
    ASSERT_FALSE(steps.empty());
    const std::string target = QFileInfo(path()).canonicalFilePath().toStdString();
    // Zero steps and all steps are both included: the first is a cut before anything was written,
    // the last a cut after the call had returned.
    for (size_t done = 0; done <= steps.size(); ++done) {
        SCOPED_TRACE("cut after step " + std::to_string(done) + " of " + std::to_string(steps.size()));
        for (const QByteArray& state : IniStatesAfter(steps, done, target, old)) {
            writeRaw(state);
            const bool isOld = state == old;
            // A state must equal one of the two texts byte for byte. An empty, halved or
            // NUL-padded one matches neither, so a save that renamed before syncing the file would
            // fail here.
            const bool isNew = state == written;
            EXPECT_TRUE(isOld || isNew) << "a state of " << state.size() << " bytes";
            EXPECT_EQ(value("connection", "auto_reconnect"), std::optional<QString>(Q(isNew ? "1" : "0")));
            EXPECT_EQ(value("connection", "retry_period"), std::optional<QString>(Q("30")));
            // After the last step the old text is no longer acceptable. This fails if the folder
            // sync is dropped or made before the rename, because the old entry then remains among
            // the possible states.
            if (done == steps.size()) {
                EXPECT_TRUE(isNew) << "the setting may be lost after the write said it wrote";
            }
        }
    }
}

}  // namespace
