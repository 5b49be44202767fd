// The program's --page option as a process: a page number 0-5 shows that
// page (the page the program saves at its exit); anything else is refused
// on standard error with status 2 before a window is made.

#include "app/tests/program_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using program_test::ReadFile;

struct PageCase {
    const char* value;
    int shown;  // the page shown, -1 when refused
};

// One run of the program with its own program directory, runtime directory
// and no modem.
struct PageRun {
    explicit PageRun(const PageCase& c) : page(c) {
        EXPECT_TRUE(dir.isValid());
        for (const char* sub : {"home", "runtime", "sys"}) QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The page shown last time is another one, so the page saved at the
        // exit is the one the option chose.
        QSettings config(path("home/config.ini"), QSettings::IniFormat);
        config.setValue(QStringLiteral("software/ActivePage"), (page.shown + 1) % 6);
        config.sync();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TWL_HOME", path("home"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("TWL_SYSFS_ROOT", path("sys"));
        env.insert("TWL_DEV_ROOT", path("sys"));
        env.insert("TWL_TRACE", path("trace.txt"));
        env.insert("TWL_AUDIO", "null");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(TWL_TARNWELL_EXE, {"--screenshot", path("shot.png"), "--page", QString::fromLatin1(page.value)});
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    int SavedPage() const {
        return QSettings(path("home/config.ini"), QSettings::IniFormat).value("software/ActivePage", -1).toInt();
    }

    PageCase page;
    QTemporaryDir dir;
    QProcess process;
};

TEST(PageOption, PagesZeroToFiveAreShownAndOtherValuesRefusedBeforeAnyWindow) {
    const PageCase cases[] = {
        {"0", 0},   {"1", 1},  {"2", 2},    {"3", 3},           {"4", 4},  {"5", 5},
        {"-1", -1}, {"6", -1}, {"139", -1}, {"2147483647", -1}, {"x", -1},
    };
    // All at once: each waits for its own start-up to settle.
    std::vector<std::unique_ptr<PageRun>> runs;
    for (const PageCase& c : cases) runs.push_back(std::make_unique<PageRun>(c));
    for (auto& run : runs) {
        SCOPED_TRACE(std::string("--page ") + run->page.value);
        ASSERT_TRUE(run->process.waitForFinished(120000)) << "the program did not end";
        const QByteArray err = run->process.readAllStandardError();
        EXPECT_EQ(run->process.exitStatus(), QProcess::NormalExit);
        if (run->page.shown >= 0) {
            EXPECT_EQ(run->process.exitCode(), 0) << err.toStdString();
            EXPECT_EQ(run->SavedPage(), run->page.shown);
            EXPECT_TRUE(QFile::exists(run->path("shot.png")));
        } else {
            EXPECT_EQ(run->process.exitCode(), 2);
            EXPECT_TRUE(
                err.contains("tarnwell: --page takes a page number from 0 to 5 (0 Main, 1 Call History, "
                             "2 Phonebook, 3 Message, 4 Connection, 5 Settings), not \"" +
                             QByteArray(run->page.value) + "\""))
                << err.toStdString();
            EXPECT_FALSE(QFile::exists(run->path("shot.png")));
            EXPECT_FALSE(ReadFile(run->path("trace.txt")).contains("Tool version: ")) << "a window was made";
            EXPECT_EQ(run->SavedPage(), (run->page.shown + 1) % 6) << "the settings are untouched";
        }
    }
}

}  // namespace
