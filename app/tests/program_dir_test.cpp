// The user's program directory: $XDG_DATA_HOME/tarnwell seeded with the
// shipped defaults, or TWL_HOME when set.

#include "app/tarnwell_app.h"

#include "modem/link/base_services.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Calls PrepareProgramDir on two temporary directories, one for the shipped defaults and one for
// the user's data home, and checks what is copied, kept, set aside or told in the notice. The
// directories reach the code through environment variables, and the call itself leaves TWL_HOME
// set to the directory it chose, so a test that acts out a later start unsets it first. The read
// helper returns a marker text for a file it cannot open, so a missing file is not mistaken for an
// empty one.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Opening with WriteOnly truncates, so each call replaces the whole file. A failed ASSERT here
// leaves this helper only; the calling test records the failure and runs on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class ProgramDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(defaults.isValid() && data.isValid());
        // The defaults hold both kinds of file: config.ini, plmnlist.txt and the .wav are to be
        // copied, strings.tsv and readme.txt are to be left behind.
        WriteFile(defaults.filePath("config.ini"), "[software]\nOSVersion=6.1\n");
        WriteFile(defaults.filePath("plmnlist.txt"), "list");
        WriteFile(defaults.filePath("strings.tsv"), "not a default");
        ASSERT_TRUE(QDir(defaults.path()).mkpath("Tones"));
        WriteFile(defaults.filePath("Tones/notify.wav"), "RIFF");
        WriteFile(defaults.filePath("Tones/readme.txt"), "not a sound");
        setenv("TWL_RESOURCES", qPrintable(defaults.path()), 1);
        setenv("XDG_DATA_HOME", qPrintable(data.path()), 1);
        // TWL_HOME takes precedence over XDG_DATA_HOME, so a value from the surrounding
        // environment would lead the tests away from the temporary directory.
        unsetenv("TWL_HOME");
        twl::ResetProgramDirForTests();
    }
    void TearDown() override {
        // The variables belong to the process, and the directories they name are deleted with the
        // fixture; left set, they would mislead later tests.
        unsetenv("TWL_RESOURCES");
        unsetenv("XDG_DATA_HOME");
        unsetenv("TWL_HOME");
        twl::ResetProgramDirForTests();
    }
    QTemporaryDir defaults, data;
};

TEST_F(ProgramDirTest, FirstRunSeedsTheUsersDirectoryAndNamesIt) {
    const QString dir = PrepareProgramDir();
    EXPECT_EQ(dir, data.path() + "/tarnwell");
    EXPECT_EQ(ReadFile(dir + "/config.ini"), "[software]\nOSVersion=6.1\n");
    EXPECT_EQ(ReadFile(dir + "/plmnlist.txt"), "list");
    EXPECT_FALSE(QFile::exists(dir + "/strings.tsv"));  // only settings files are the user's
    EXPECT_EQ(ReadFile(dir + "/Tones/notify.wav"), "RIFF") << "the warning alert the page plays";
    EXPECT_FALSE(QFile::exists(dir + "/Tones/readme.txt"));
    // The chosen directory is published through TWL_HOME, and twl::ProgramDir() gives the same
    // path with a slash at its end.
    EXPECT_EQ(qEnvironmentVariable("TWL_HOME"), dir);
    EXPECT_EQ(twl::ProgramDir(), dir + "/");
}

TEST_F(ProgramDirTest, UserDataSurvivesLaterRuns) {
    const QString dir = PrepareProgramDir();
    WriteFile(dir + "/config.ini", "[software]\nActivePage=3\n");
    WriteFile(dir + "/Tones/notify.wav", "mine");
    // With the first call's value gone, the second has to work the directory out from
    // XDG_DATA_HOME again, as a new process would.
    unsetenv("TWL_HOME");
    EXPECT_EQ(PrepareProgramDir(), dir);
    EXPECT_EQ(ReadFile(dir + "/config.ini"), "[software]\nActivePage=3\n");
    EXPECT_EQ(ReadFile(dir + "/Tones/notify.wav"), "mine");
}

TEST_F(ProgramDirTest, TwlHomeOverrides) {
    QTemporaryDir home;
    setenv("TWL_HOME", qPrintable(home.path()), 1);
    EXPECT_EQ(PrepareProgramDir(), home.path());
    // The override directory is seeded like the usual one, and the usual one is not even created.
    EXPECT_TRUE(QFile::exists(home.filePath("config.ini")));
    EXPECT_FALSE(QFile::exists(data.path() + "/tarnwell"));
}

TEST_F(ProgramDirTest, ShippedSettingsComeFromTheShippedFileAndTheUsersOnlyAdd) {
    WriteFile(defaults.filePath("config.ini"), "[software]\nOSVersion=6.1\n[hardware]\nDeviceID_1=VID_1209&PID_7A57\n");
    const QString dir = PrepareProgramDir();
    // An old copy: cut in the middle, with what the user set and an outdated
    // hardware ID.
    WriteFile(dir + "/config.ini", "[software]\nActivePage=3\n[hardware]\nDeviceID_1=VID_0000&PID_0000\nPPPIPTY");
    QString value;
    // Both files have DeviceID_1 and the shipped value wins over the user's VID_0000. ActivePage
    // is missing from the shipped file, so the user's 3 is read.
    GetConfigString("hardware", "DeviceID_1", QString(), value, 260);
    EXPECT_EQ(value, "VID_1209&PID_7A57");
    EXPECT_EQ(GetConfigInt("software", "ActivePage", -1), 3);
    // The user's file ends in the fragment PPPIPTY without a line end. The key written after it
    // must still be found: 2 comes back, not the fallback 1.
    WriteConfigInt("hardware", "PPPIPTYPE", 2);
    EXPECT_EQ(GetConfigInt("hardware", "PPPIPTYPE", 1), 2) << "what the user sets is the user's";
    SetShippedConfigPath(QString());
}

// The byte-order mark and the UTF-16 code units of text.
QByteArray Utf16(bool little, const QString& text) {
    QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (QChar c : text) {
        // Example: é is U+00E9, so low is E9 and high is 00, giving E9 00 in little-endian and 00
        // E9 in big-endian order.
        const char low = static_cast<char>(c.unicode() & 0xFF), high = static_cast<char>(c.unicode() >> 8);
        bytes.append(little ? low : high);
        bytes.append(little ? high : low);
    }
    return bytes;
}

TEST_F(ProgramDirTest, ASettingsFileInAnyEncodingTheIniFilesReadIsKept) {
    // The é tells the encodings apart: it is the single byte E9 in Latin-1 and C3 A9 in UTF-8. E9
    // followed by g is not valid UTF-8, so the Latin-1 file cannot pass as UTF-8.
    const QString text = QString::fromUtf8("; réglages\r\n[software]\r\nActivePage=3\r\n");
    const struct {
        const char* encoding;
        QByteArray bytes;
    } cases[] = {
        {"Latin-1", text.toLatin1()},
        {"UTF-16", Utf16(true, text)},
        {"big-endian UTF-16", Utf16(false, text)},
        {"UTF-8", text.toUtf8()},
    };
    const QString dir = PrepareProgramDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        WriteFile(dir + "/config.ini", c.bytes);
        unsetenv("TWL_HOME");
        QString notice;
        PrepareProgramDir(&notice);
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
        EXPECT_TRUE(QDir(dir).entryList({"config.ini.damaged-*"}, QDir::Files).isEmpty());
        EXPECT_EQ(GetConfigInt("software", "ActivePage", -1), 3);
        // The exit writes the settings: the comment and the page stay.
        WriteConfigInt("software", "mini_to_tray", 1);
        EXPECT_EQ(GetConfigInt("software", "ActivePage", -1), 3);
        EXPECT_EQ(GetConfigInt("software", "mini_to_tray", -1), 1);
        // UTF-16 is written back as UTF-16, the others as UTF-8.
        const QString comment = QString::fromUtf8("; réglages\r\n");
        // The byte-order mark of the input decides what is expected back, including the byte
        // order. Only the start of the file is compared: the mark, if there is one, and the
        // comment line.
        const bool utf16 = c.bytes.startsWith("\xFF\xFE") || c.bytes.startsWith("\xFE\xFF");
        const QByteArray expected = utf16 ? Utf16(c.bytes.startsWith("\xFF\xFE"), comment) : comment.toUtf8();
        const QByteArray written = ReadFile(dir + "/config.ini");
        EXPECT_TRUE(written.startsWith(expected)) << written.toHex().toStdString();
    }
    SetShippedConfigPath(QString());
}

TEST_F(ProgramDirTest, AnUnreadableSettingsFileIsKeptAsideAndToldOnce) {
    const QString dir = PrepareProgramDir();
    // The length is given because the data begins with a NUL, where a length found by searching
    // for the terminator would be 0. The FF FE stands after that NUL, so it is no byte-order mark.
    const QByteArray garbled("\x00\xff\xfe[hard\x00ware]\x81", 12);
    WriteFile(dir + "/config.ini", garbled);
    unsetenv("TWL_HOME");
    QString notice;
    PrepareProgramDir(&notice);
    const QStringList aside = QDir(dir).entryList({"config.ini.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadFile(dir + "/" + aside[0]), garbled);
    EXPECT_EQ(ReadFile(dir + "/config.ini"), "[software]\nOSVersion=6.1\n") << "seeded again";
    EXPECT_TRUE(notice.contains(aside[0])) << notice.toStdString();
    unsetenv("TWL_HOME");
    // The first of these starts replaced the file with a readable one, so this one finds nothing
    // to report.
    QString again;
    PrepareProgramDir(&again);
    EXPECT_TRUE(again.isEmpty()) << "told once";
    SetShippedConfigPath(QString());
}

// A power cut's leftover: the text, then NUL bytes. The whole file is kept
// aside; the lines before the NULs stay the user's settings.
// The user's config.ini stands as they arranged it: a link (its file not
// there, or its drive not mounted) is not replaced by a copy of the
// defaults, a read-only file is not written; either is said once at start.
TEST_F(ProgramDirTest, ALinkedOrReadOnlySettingsFileStaysTheUsers) {
    const QString dir = data.path() + "/tarnwell";
    const QString config = dir + "/config.ini";
    // Only synced is created; media/drive is not. That is the whole difference between the two
    // link cases: a file can be created through the first link but not through the second.
    ASSERT_TRUE(QDir().mkpath(dir + "/synced"));
    const struct {
        const char* what;
        QString linkTo;     // empty: a read-only file
        const char* noticeHolds;  // empty: nothing is said
    } cases[] = {
        {"link, file not there yet", dir + "/synced/config.ini", ""},
        {"link to a drive not mounted", dir + "/media/drive/config.ini", "media/drive/config.ini"},
        {"read-only file", QString(), "read-only"},
    };
    for (const auto& c : cases) {
        // Removes the link itself, not what it points to, so each case starts without a
        // config.ini.
        QFile::remove(config);
        if (c.linkTo.isEmpty()) {
            WriteFile(config, "[software]\nmine=1\n");
            QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        } else {
            ASSERT_TRUE(QFile::link(c.linkTo, config)) << c.what;
        }
        QString notice;
        PrepareProgramDir(&notice);
        if (c.linkTo.isEmpty()) {
            EXPECT_EQ(ReadFile(config), "[software]\nmine=1\n") << c.what;
        } else {
            EXPECT_TRUE(QFileInfo(config).isSymLink()) << c.what << ": the link was replaced";
            EXPECT_EQ(QFileInfo(config).symLinkTarget(), c.linkTo) << c.what;
            // A copy made through the link would leave the link in place and create its target, so
            // the two checks above would not notice it.
            EXPECT_FALSE(QFileInfo::exists(c.linkTo)) << c.what << ": the defaults were copied over the link";
        }
        // noticeHolds also gives the write result expected below: an empty text means that nothing
        // is told and that the write succeeds.
        if (*c.noticeHolds) {
            EXPECT_TRUE(notice.contains(QString::fromLatin1(c.noticeHolds)) && notice.contains("not saved"))
                << c.what << ": " << notice.toStdString();
        } else {
            EXPECT_TRUE(notice.isEmpty()) << c.what << ": " << notice.toStdString();
        }
        // A setting written now is refused, but where the link's folder is.
        EXPECT_EQ(WriteConfigString("software", "ActivePage", "2"), *c.noticeHolds == '\0') << c.what;
        if (c.linkTo.isEmpty()) {
            EXPECT_EQ(ReadFile(config), "[software]\nmine=1\n") << c.what;
        }
        unsetenv("TWL_HOME");
        twl::ResetProgramDirForTests();
    }
}

TEST_F(ProgramDirTest, ASettingsFileEndingInNulsKeepsTheLinesBeforeThem) {
    const QString dir = PrepareProgramDir();
    // The text breaks off inside a key, before the NULs. OSVer has no line end, so it is dropped
    // along with them and the kept text ends after mini_to_tray=1; the copy set aside has every
    // byte.
    const QByteArray cut = QByteArray("[software]\nActivePage=3\nmini_to_tray=1\nOSVer") + QByteArray(4096, '\0');
    WriteFile(dir + "/config.ini", cut);
    unsetenv("TWL_HOME");
    QString notice;
    PrepareProgramDir(&notice);
    EXPECT_EQ(ReadFile(dir + "/config.ini"), "[software]\nActivePage=3\nmini_to_tray=1\n");
    const QStringList aside = QDir(dir).entryList({"config.ini.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadFile(dir + "/" + aside[0]), cut);
    EXPECT_TRUE(notice.contains(aside[0])) << notice.toStdString();
    SetShippedConfigPath(QString());
}

}  // namespace
