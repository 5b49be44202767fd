// The program as a process against the modem simulator, started again while
// the copy that runs is still inside its exit: the new start waits for that
// copy to end and then shows its own window.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "app/tests/program_process.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

using program_test::ReadFile;
using program_test::WaitFor;

class ProgramRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        sim.setSignal({20, 60, -320, -255, -255, -40, -380, 7});
        ASSERT_TRUE(home.isValid() && runtime.isValid() && out.isValid());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("TWL_DEV_ROOT", QString::fromStdString(sim.devRoot()));
        env.insert("TWL_SYSFS_ROOT", QString::fromStdString(sim.sysfsRoot()));
        env.insert("TWL_HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());  // the instance lock and channel are this test's
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TWL_AUDIO", "null");
        env.insert(modemsim::kPinPauseVariable, "0");
    }
    void TearDown() override {
        for (QProcess* p : {&first, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        sim.stop();
    }

    // Starts the program with a trace of its own.
    void Launch(QProcess& program, const QString& trace, const QStringList& args) {
        QProcessEnvironment own = env;
        own.insert("TWL_TRACE", trace);
        program.setProcessEnvironment(own);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(TWL_TARNWELL_EXE, args);
    }

    modemsim::Simulator sim;
    QTemporaryDir home, runtime, out;
    QProcessEnvironment env;
    QProcess first, second;
};

TEST_F(ProgramRestartTest, AStartDuringTheExitWaitsForItsEndAndShowsItsWindow) {
    const QString firstTrace = out.filePath("first.txt");
    const QString secondTrace = out.filePath("second.txt");
    const QString shot = out.filePath("main.png");
    Launch(first, firstTrace, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(firstTrace).contains("Tool version: "); }, 60000))
        << "the first copy did not finish its start-up";
    // The exit powers the modem's session down: it must be open.
    ASSERT_TRUE(sim.waitForCommand("AT+CNMI=", 60000)) << "the first copy's session did not open";

    // The first copy's exit powers the modem down and holds on the answer to
    // one of its commands (one the network answers: it may take minutes)
    // until the second start waits.
    sim.withholdNext("AT+CCWA=0");
    const size_t before = sim.commandCount();
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
    ASSERT_TRUE(sim.waitForCommand("AT+CCWA=0", 60000, before)) << "the exit never reached the modem";
    EXPECT_TRUE(ReadFile(firstTrace).contains("exit under way"));

    Launch(second, secondTrace, {"--screenshot", shot});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(WaitFor(
        [&] {
            return ReadFile(secondTrace).contains("waiting up to 30 s for it to end") || second.waitForFinished(0);
        },
        60000));
    ASSERT_EQ(second.state(), QProcess::Running) << "the second start ended at once, status " << second.exitCode();

    ASSERT_FALSE(first.waitForFinished(0)) << "the first copy's exit did not wait for the modem";

    // The first copy's exit goes on and ends; the second start takes over.
    EXPECT_EQ(sim.releaseWithheld(), 1u);
    ASSERT_TRUE(first.waitForFinished(90000)) << "the first copy did not end";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(ReadFile(firstTrace).contains("brought to the front by a second start"));

    ASSERT_TRUE(second.waitForFinished(120000)) << "the second copy's screenshot run did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(ReadFile(secondTrace).contains("Tool version: "));
    EXPECT_EQ(QImage(shot).size(), QSize(830, 550)) << "the second copy showed no window";
}

}  // namespace
