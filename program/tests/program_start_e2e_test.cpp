// The program started as a process many times over: however the threads of
// its start-up meet, Qt never takes another thread for the main thread.

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

TEST(ProgramStart, TwoHundredStartsNeverGiveQtAnotherMainThread) {
    constexpr int kStarts = 200;
    constexpr int kAtOnce = 4;  // the machine's other work makes the threads meet in other orders
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // --help ends through exit(): what the start-up holds then is no leak.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    std::deque<std::unique_ptr<QProcess>> running;
    int started = 0, warned = 0, failed = 0;
    QByteArray firstWarning;
    while (started < kStarts || !running.empty()) {
        while (started < kStarts && static_cast<int>(running.size()) < kAtOnce) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(env);
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->start(TWL_TARNWELL_EXE, {"--help"});
            ++started;
            running.push_back(std::move(process));
        }
        QProcess& oldest = *running.front();
        ASSERT_TRUE(oldest.waitForFinished(60000)) << "start " << started - running.size() + 1 << " did not end";
        const QByteArray output = oldest.readAll();
        if (output.contains("main() thread")) {
            ++warned;
            if (firstWarning.isEmpty()) {
                firstWarning = output;
            }
        }
        if (oldest.exitStatus() != QProcess::NormalExit || oldest.exitCode() != 0 || !output.contains("--screenshot")) {
            ++failed;
        }
        running.pop_front();
    }
    EXPECT_EQ(warned, 0) << firstWarning.toStdString();
    EXPECT_EQ(failed, 0) << "starts that did not print the help and end with 0";
}

}  // namespace
