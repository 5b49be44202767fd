// The program as a process against the modem simulator: a second start
// brings the first one forward and ends; the first one's screenshot run
// settles, writes the window and ends through the exit procedure.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "app/tests/program_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using program_test::ReadFile;
using program_test::WaitFor;

TEST(Program, SecondStartActivatesTheFirstAndTheScreenshotRunExits) {
    modemsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    sim.setSignal({20, 60, -320, -255, -255, -40, -380, 7});
    QTemporaryDir home, runtime, out;
    ASSERT_TRUE(home.isValid() && runtime.isValid() && out.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString trace = out.filePath("trace.txt");
    const QString shot = out.filePath("main.png");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TWL_DEV_ROOT", QString::fromStdString(sim.devRoot()));
    env.insert("TWL_SYSFS_ROOT", QString::fromStdString(sim.sysfsRoot()));
    env.insert("TWL_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());  // the instance lock and channel are this test's
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TWL_AUDIO", "null");
    env.insert("TWL_TRACE", trace);
    env.insert(modemsim::kPinPauseVariable, "0");

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(TWL_TARNWELL_EXE, {"--screenshot", shot, "--page", "2"});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(trace).contains("Tool version: Tarnwell Version 1.1332.00"); }, 60000))
        << "the first copy did not finish its start-up";

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // why a refused start ended
    second.start(TWL_TARNWELL_EXE, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(trace).contains("brought to the front by a second start"); }, 10000));

    ASSERT_TRUE(first.waitForFinished(90000)) << "the screenshot run did not end";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(ReadFile(trace).contains("[Tarnwell] exit: closing the modem session"));
    EXPECT_TRUE(sim.waitForCommand("AT+PSBEARER=0", 1000));  // the modem's reports went off
    const QImage image(shot);
    EXPECT_EQ(image.size(), QSize(830, 550));
    // The settings and the data file were written at the exit (page 2: Phonebook).
    EXPECT_TRUE(ReadFile(home.filePath("config.ini")).contains("ActivePage=2"));
    EXPECT_TRUE(QFile::exists(home.filePath("TWL.bin")));
}

}  // namespace
