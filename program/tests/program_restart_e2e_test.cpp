// The program as a process against the modem simulator, started again while
// the copy that runs is still inside its exit: the new start waits for that
// copy to end and then shows its own window.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "app/tests/program_process.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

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
        for (QProcess* p : {&first, &second, &third}) {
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

    // The first copy started, then sent SIGTERM: its exit holds on the
    // modem's answer to one of its power-off commands until the test
    // releases it.
    ::testing::AssertionResult HoldFirstInItsExit() {
        const QString trace = out.filePath("first.txt");
        Launch(first, trace, {});
        if (!first.waitForStarted(10000))
            return ::testing::AssertionFailure() << "the first copy did not start";
        if (!WaitFor([&] { return ReadFile(trace).contains("Tool version: "); }, 60000))
            return ::testing::AssertionFailure() << "the first copy did not finish its start-up";
        if (!sim.waitForCommand("AT+CNMI=", 60000))
            return ::testing::AssertionFailure() << "the first copy's session did not open";
        sim.withholdNext("AT+CCWA=0");
        const size_t before = sim.commandCount();
        if (::kill(static_cast<pid_t>(first.processId()), SIGTERM) != 0)
            return ::testing::AssertionFailure() << "no SIGTERM";
        if (!sim.waitForCommand("AT+CCWA=0", 60000, before))
            return ::testing::AssertionFailure() << "the exit never reached the modem";
        if (!ReadFile(trace).contains("exit under way"))
            return ::testing::AssertionFailure() << "the exit is not under way";
        return ::testing::AssertionSuccess();
    }

    // Starts program (a screenshot run) and waits until it waits for the
    // first copy to end.
    ::testing::AssertionResult StartWaiting(QProcess& program, const QString& name) {
        const QString trace = out.filePath(name + ".txt");
        Launch(program, trace, {"--screenshot", out.filePath(name + ".png")});
        if (!program.waitForStarted(10000))
            return ::testing::AssertionFailure() << name.toStdString() << " did not start";
        if (!WaitFor([&] { return ReadFile(trace).contains("waiting up to 30 s for it to end") ||
                                  program.state() == QProcess::NotRunning; },
                     60000) ||
            program.state() != QProcess::Running)
            return ::testing::AssertionFailure() << name.toStdString() << " does not wait";
        return ::testing::AssertionSuccess();
    }

    // The screenshot run ended well and showed its window.
    ::testing::AssertionResult ShowedItsWindow(QProcess& program, const QString& name) {
        if (!program.waitForFinished(120000))
            return ::testing::AssertionFailure() << name.toStdString() << " did not end";
        if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            return ::testing::AssertionFailure() << name.toStdString() << " ended with status " << program.exitCode();
        if (QImage(out.filePath(name + ".png")).size() != QSize(830, 550))
            return ::testing::AssertionFailure() << name.toStdString() << " showed no window";
        return ::testing::AssertionSuccess();
    }

    // The activation sockets in the lock directory.
    QStringList Sockets() const { return QDir(runtime.path()).entryList({"*.sock"}, QDir::System | QDir::Files); }

    modemsim::Simulator sim;
    QTemporaryDir home, runtime, out;
    QProcessEnvironment env;
    QProcess first, second, third;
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

// A start that waits for the exiting copy is ended by a signal (the user
// gave up, the session ends): it ends at once and leaves neither the lock
// nor a socket; once the first copy has ended a start runs at once.
TEST_F(ProgramRestartTest, AWaitingStartEndedBySignalLeavesNothingBehind) {
    ASSERT_TRUE(HoldFirstInItsExit());
    const struct {
        const char* name;
        int signo;
    } cases[] = {{"term", SIGTERM}, {"int", SIGINT}, {"hup", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess waiting;
        ASSERT_TRUE(StartWaiting(waiting, c.name));
        ASSERT_EQ(::kill(static_cast<pid_t>(waiting.processId()), c.signo), 0);
        ASSERT_TRUE(waiting.waitForFinished(10000)) << "the waiting start did not end on the signal";
        EXPECT_EQ(waiting.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(Sockets().isEmpty()) << Sockets().join(' ').toStdString();
    }
    ASSERT_FALSE(first.waitForFinished(0)) << "the first copy's exit did not wait for the modem";
    EXPECT_EQ(sim.releaseWithheld(), 1u);
    ASSERT_TRUE(first.waitForFinished(90000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(Sockets().isEmpty()) << Sockets().join(' ').toStdString();

    Launch(third, out.filePath("third.txt"), {"--screenshot", out.filePath("third.png")});
    EXPECT_TRUE(ShowedItsWindow(third, "third"));
    EXPECT_FALSE(ReadFile(out.filePath("third.txt")).contains("waiting up to"));
}

// The exiting copy dies (SIGKILL) while a start waits for it: the kernel
// frees its lock and the waiting start runs.
TEST_F(ProgramRestartTest, TheExitingCopyKilledWhileAStartWaitsLetsThatStartRun) {
    ASSERT_TRUE(HoldFirstInItsExit());
    ASSERT_TRUE(StartWaiting(second, "second"));
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_TRUE(ShowedItsWindow(second, "second"));
}

// Two starts wait for the exiting copy at once: both end well, one runs
// (the other brings it forward or runs after it), no "does not answer".
TEST_F(ProgramRestartTest, TwoStartsDuringTheExitEndWithAWindowEach) {
    ASSERT_TRUE(HoldFirstInItsExit());
    ASSERT_TRUE(StartWaiting(second, "second"));
    ASSERT_TRUE(StartWaiting(third, "third"));
    EXPECT_EQ(sim.releaseWithheld(), 1u);
    ASSERT_TRUE(first.waitForFinished(90000));
    int windows = 0;
    for (auto [program, name] : {std::pair{&second, QStringLiteral("second")}, std::pair{&third, QStringLiteral("third")}}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(program->waitForFinished(120000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        windows += QImage(out.filePath(name + ".png")).size() == QSize(830, 550);
    }
    EXPECT_GE(windows, 1);
}

// A start from another session of the user (su, ssh, cron: another runtime
// directory, so another lock directory) on the same data folder never runs a
// second copy beside the first: it brings the first forward, and waits for
// it while its exit is under way.
TEST_F(ProgramRestartTest, AStartFromAnotherSessionOnTheSameDataFolderRunsNoSecondCopy) {
    QTemporaryDir otherRuntime;
    ASSERT_TRUE(otherRuntime.isValid());
    QFile::setPermissions(otherRuntime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString firstTrace = out.filePath("first.txt");
    Launch(first, firstTrace, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(firstTrace).contains("Tool version: "); }, 60000))
        << "the first copy did not finish its start-up";
    env.insert("XDG_RUNTIME_DIR", otherRuntime.path());
    {
        SCOPED_TRACE("while the first copy runs");
        Launch(second, out.filePath("second.txt"), {"--screenshot", out.filePath("second.png")});
        ASSERT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(out.filePath("second.png"))) << "a second copy ran on the data folder";
        EXPECT_TRUE(WaitFor([&] { return ReadFile(firstTrace).contains("brought to the front by a second start"); },
                            60000));
    }
    {
        SCOPED_TRACE("while the first copy's exit is under way");
        ASSERT_TRUE(sim.waitForCommand("AT+CNMI=", 60000)) << "the first copy's session did not open";
        sim.withholdNext("AT+CCWA=0");
        const size_t before = sim.commandCount();
        ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
        ASSERT_TRUE(sim.waitForCommand("AT+CCWA=0", 60000, before)) << "the exit never reached the modem";
        ASSERT_TRUE(StartWaiting(third, "third"));
        EXPECT_EQ(sim.releaseWithheld(), 1u);
        ASSERT_TRUE(first.waitForFinished(90000));
        EXPECT_TRUE(ShowedItsWindow(third, "third"));
    }
}

}  // namespace
