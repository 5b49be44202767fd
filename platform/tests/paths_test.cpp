/*
 * Checks how the program directory is chosen: from TWL_HOME when it is set and not empty,
 * otherwise from the place of the executable. The answer is kept after the first call, so a test
 * that changes the variable has to call ResetProgramDirForTests before the change shows.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ProgramDir : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("TWL_HOME");
        twl::ResetProgramDirForTests();
    }
    void TearDown() override {
        unsetenv("TWL_HOME");
        // Without this a later test in the same process could still get the directory kept here.
        twl::ResetProgramDirForTests();
    }
};

TEST_F(ProgramDir, IsTheExecutablesDirectoryWithoutTwlHome) {
    const QString dir = twl::ProgramDir();
    ASSERT_TRUE(dir.endsWith(u'/')) << dir.toStdString();
    // The test program itself is the marker, so this depends on the executable being named
    // platform_tests.
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("platform_tests")).isFile()) << dir.toStdString();

    setenv("TWL_HOME", "", 1);  // empty counts as unset
    twl::ResetProgramDirForTests();
    EXPECT_EQ(twl::ProgramDir(), dir);
}

TEST_F(ProgramDir, TwlHomeIsMadeAbsoluteWithOneTrailingSlash) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    struct Case { QString env; QString expected; };
    // The root is the edge case: it already ends in a slash, and adding another would give "//".
    const Case cases[] = {
        {home.path(), home.path() + u'/'},
        {home.path() + u'/', home.path() + u'/'},
        {QStringLiteral("relative/dir"), QDir::current().absoluteFilePath(QStringLiteral("relative/dir")) + u'/'},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.toStdString());
        setenv("TWL_HOME", c.env.toLocal8Bit().constData(), 1);
        twl::ResetProgramDirForTests();
        EXPECT_EQ(twl::ProgramDir(), c.expected);
    }
}

TEST_F(ProgramDir, IsKeptUntilReset) {
    setenv("TWL_HOME", "/first", 1);
    EXPECT_EQ(twl::ProgramDir(), QStringLiteral("/first/"));
    setenv("TWL_HOME", "/second", 1);
    EXPECT_EQ(twl::ProgramDir(), QStringLiteral("/first/"));
    twl::ResetProgramDirForTests();
    EXPECT_EQ(twl::ProgramDir(), QStringLiteral("/second/"));
}

}  // namespace
