/*
 * Checks the two steps that lead from a version text to a small class number: parsing
 * "major.minor", and reading the setting from an INI file. In both tables 0 stands for no class,
 * whether the text cannot be parsed or names a version that has none.
 */
#include "platform/os_version.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(OsVersion, TextMapsToTheVersionClass) {
    struct Case { const char* text; int versionClass; };
    const Case cases[] = {
        {"5.0", 1}, {"5.1", 2}, {"5.2", 2}, {"5.9", 2}, {"6.0", 3}, {"6.1", 4}, {"6.2", 5},
        {"6.3", 0}, {"10.0", 0}, {"4.0", 0}, {"7.1", 0}, {"05.00", 1},
        // Not "major.minor": no class.
        {"", 0}, {"6", 0}, {"6.", 0}, {".1", 0}, {"6.1.7601", 0}, {"-6.1", 0}, {"6,1", 0},
        {"six.one", 0}, {"6.1x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<twl::OsVersion> v = twl::ParseOsVersion(QString::fromLatin1(c.text));
        // A failed parse counts as 0 here, so a row expecting 0 passes in either case.
        EXPECT_EQ(v ? twl::OsVersionClass(*v) : 0, c.versionClass);
    }
}

TEST(OsVersion, SettingInConfigIniWithDefault61) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    EXPECT_EQ(twl::ReadOsVersionClass(path), 4) << "missing file";

    struct Case { const char* content; int versionClass; };
    const Case cases[] = {
        {"[software]\nOSVersion=5.2\n", 2},
        {"[SOFTWARE]\nosversion = 6.0\n", 3},
        {"[software]\nOther=1\n", 4},
        {"[software]\nOSVersion=6.3\n", 0},
        {"[software]\nOSVersion=\n", 0},  // present but empty is no version
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        QFile f(path);
        // The rows share one path, so an answer kept from an earlier call would fail the next row.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        EXPECT_EQ(twl::ReadOsVersionClass(path), c.versionClass);
    }
}

}  // namespace
