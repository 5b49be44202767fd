// The running application and a second start during its exit: once the exit
// is under way the copy no longer answers a second start (which then waits
// for its end); an exit that stops short answers again.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"
#include "app/tests/ui/exit_prompter.h"
#include "app/tests/ui/test_app_setup.h"

#include "app/activation_channel.h"
#include "app/main_frame.h"
#include "app/page_api.h"
#include "app/tarnwell_app.h"
#include "app/ui/tests/qt_pump.h"
#include "platform/named_mutex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// What a second start sends; true when the copy took it.
bool SecondStartReaches() { return SendActivationRequest(CTWLApp::ActivationChannel(), 2000); }

// Typed text the exit asks about: each question takes the next answer of
// the list (then kGoOn); a save the exit waits for ends when the test says.
class TypedText : public ExitGuardApi {
public:
    explicit TypedText(std::deque<Answer> answers) : answers_(std::move(answers)) { AddExitGuard(this); }
    ~TypedText() override { RemoveExitGuard(this); }
    TypedText(const TypedText&) = delete;
    TypedText& operator=(const TypedText&) = delete;

    Answer ConfirmExit(std::function<void(bool)> done) override {
        ++asked;
        const Answer answer = answers_.empty() ? Answer::kGoOn : answers_.front();
        if (!answers_.empty())
            answers_.pop_front();
        if (answer == Answer::kWait)
            saveDone = std::move(done);
        return answer;
    }
    void KeepTypedAtExit() override {
        if (onKeep)
            onKeep();
    }

    int asked = 0;
    std::function<void(bool)> saveDone;
    std::function<void()> onKeep;  // inside the exit's work

private:
    std::deque<Answer> answers_;
};

class ExitActivationTest : public ::testing::Test, public ProgramOnSimulator {
protected:
    ExitActivationTest() : ProgramOnSimulator("TWL_UI_TEST_DEVICE") {}
    void SetUp() override {
        ASSERT_TRUE(StartSimulator());
        ASSERT_TRUE(runtime_.isValid());
        setenv("XDG_RUNTIME_DIR", qPrintable(runtime_.path()), 1);  // the instance lock is the test's own
    }
    void TearDown() override {
        app.reset();  // before the simulator goes
        Stop();
        unsetenv("XDG_RUNTIME_DIR");
    }

    // The application, started to the end of its start-up.
    ::testing::AssertionResult StartApp() {
        app = std::make_unique<CTWLApp>(TestAppSetup(devMgr));
        if (!app->InitInstance())
            return ::testing::AssertionFailure() << "the start was refused";
        if (!twl_test::PumpEvents([&] { return app->Frame()->StartupComplete(); }))
            return ::testing::AssertionFailure() << "the start-up did not complete";
        return ::testing::AssertionSuccess();
    }

    // A second start brings the hidden window forward.
    ::testing::AssertionResult BroughtForward() {
        app->Frame()->hide();
        if (!SecondStartReaches())
            return ::testing::AssertionFailure() << "the copy does not answer";
        if (!twl_test::PumpEvents([&] { return app->Frame()->isVisible(); }))
            return ::testing::AssertionFailure() << "the window did not come forward";
        return ::testing::AssertionSuccess();
    }

    // Every box of the exit is kept; its wait dialog runs.
    twl_test::ExitPrompter boxes{QString{}};
    std::unique_ptr<CTWLApp> app;
    QTemporaryDir runtime_;
};

// A data folder that cannot be made (a file stands in its way, for root
// too) ends the start with a box that says so, not a line nobody sees.
TEST_F(ExitActivationTest, ADataFolderThatCannotBeMadeIsSaidInABox) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    QFile inTheWay(base.filePath("file"));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const QByteArray home = qgetenv("TWL_HOME");
    const QString folder = base.filePath("file/tarnwell");
    setenv("TWL_HOME", qPrintable(folder), 1);
    app = std::make_unique<CTWLApp>(TestAppSetup(devMgr));
    const bool started = app->InitInstance();
    setenv("TWL_HOME", home.constData(), 1);
    EXPECT_FALSE(started);
    EXPECT_EQ(app->StartExitCode(), 1);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(folder) && boxes.texts[0].contains("cannot be made or written"))
        << boxes.texts[0].toStdString();
    app.reset();
}

TEST_F(ExitActivationTest, AnExitThatStopsShortIsBroughtForwardAgain) {
    using Answer = ExitGuardApi::Answer;
    ASSERT_TRUE(StartApp());
    ASSERT_TRUE(BroughtForward()) << "a normal run";

    {
        SCOPED_TRACE("the save the exit waits for fails");
        TypedText text({Answer::kWait});
        EXPECT_FALSE(app->Frame()->close());
        ASSERT_TRUE(text.saveDone);
        EXPECT_FALSE(SecondStartReaches()) << "answered while the exit's save runs";
        text.saveDone(false);
        EXPECT_TRUE(BroughtForward());
    }
    {
        SCOPED_TRACE("a question after the save is cancelled");
        TypedText first({Answer::kWait});
        TypedText second({Answer::kStay});
        EXPECT_FALSE(app->Frame()->close());
        ASSERT_TRUE(first.saveDone);
        first.saveDone(true);  // the exit asks again, from the event loop
        EXPECT_FALSE(SecondStartReaches()) << "answered between the save and the next question";
        ASSERT_TRUE(twl_test::PumpEvents([&] { return second.asked == 1; }));
        EXPECT_FALSE(app->Frame()->Closed());
        EXPECT_TRUE(BroughtForward());
    }
    {
        SCOPED_TRACE("the exit goes through");
        TypedText text({});
        bool reachedInside = true;
        text.onKeep = [&] { reachedInside = SecondStartReaches(); };
        EXPECT_TRUE(app->Frame()->close());
        EXPECT_EQ(text.asked, 1);
        EXPECT_FALSE(reachedInside) << "answered inside the exit's work";
        EXPECT_TRUE(app->Frame()->Closed());
        // The lock is held until the application ends; nobody answers.
        EXPECT_TRUE(twl::NamedMutex::IsHeldElsewhere(CTWLApp::InstanceName()));
        EXPECT_FALSE(SecondStartReaches());
    }
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
}

// A signal ends the exit while the save it waited for runs; that save then
// fails: the exit went on all the same, and nobody is brought forward.
TEST_F(ExitActivationTest, ASaveThatFailsAfterASignalTookTheExitOverLeavesItUnderWay) {
    using Answer = ExitGuardApi::Answer;
    ASSERT_TRUE(StartApp());
    TypedText text({Answer::kWait});
    EXPECT_FALSE(app->Frame()->close());
    ASSERT_TRUE(text.saveDone);
    app->Frame()->RequestExit("SIGTERM");
    EXPECT_TRUE(app->Frame()->Closed());
    text.saveDone(false);
    EXPECT_FALSE(SecondStartReaches());
    EXPECT_TRUE(twl::NamedMutex::IsHeldElsewhere(CTWLApp::InstanceName()));
}

// The user's exit cannot save the data file (a directory stands in its
// way): the box that tells so waits for a click, and the exit goes on after
// it. While the box waits, a second start is not answered: it waits blind
// for an exit that waits on the user, and gives up after its bound, while
// the box may sit behind other windows. A box that waits for the user should
// be brought forward as the exit's questions are.
class FailureBox : public twl::Prompter {
public:
    FailureBox() : previous_(twl::InstallPrompter(this)) {}
    ~FailureBox() override { twl::InstallPrompter(previous_); }
    FailureBox(const FailureBox&) = delete;
    FailureBox& operator=(const FailureBox&) = delete;
    int MessageBox(QWidget*, const QString& text, const QString&, unsigned) override {
        texts.push_back(text);
        if (during)
            std::exchange(during, nullptr)();
        return twl::kIdOk;
    }
    int RunModal(QDialog& dialog) override { return dialog.exec(); }

    std::vector<QString> texts;
    std::function<void()> during;

private:
    twl::Prompter* previous_;
};

TEST_F(ExitActivationTest, ABoxOfTheExitThatWaitsForTheUserIsBroughtForward) {
    ASSERT_TRUE(StartApp());
    const QString data = QString::fromLocal8Bit(qgetenv("TWL_HOME")) + QStringLiteral("/TWL.bin");
    QFile::remove(data);
    ASSERT_TRUE(QDir().mkpath(data));
    FailureBox box;
    bool reached = false;
    box.during = [&] {
        app->Frame()->hide();
        reached = SecondStartReaches();
    };
    EXPECT_TRUE(app->Frame()->close());
    ASSERT_EQ(box.texts.size(), 1u) << "the failed save was not told";
    EXPECT_TRUE(box.texts.front().contains(QStringLiteral("Failed to save")))
        << box.texts.front().toStdString();
    EXPECT_TRUE(reached) << "a start during the box is not answered";
    QDir(data).removeRecursively();
}

}  // namespace
