#include "platform/event.h"
#include "platform/msg_loop_qt.h"
#include "platform/msg_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using twl::HWND;
using twl::LPARAM;
using twl::LRESULT;
using twl::UINT;
using twl::WPARAM;

constexpr UINT kMsg = twl::WM_USER + 3;

// A Qt application for the test, whose event loop runs until the test's
// window says it is done, or a generous safety time-out ends it.
class QtLoopTest : public ::testing::Test {
protected:
    // Runs the Qt event loop; false when it had to be ended by the time-out.
    bool RunUntilQuit() {
        bool timedOut = false;
        QTimer::singleShot(20000, &app_, [&] {
            timedOut = true;
            app_.quit();
        });
        app_.exec();
        return !timedOut;
    }

    int argc_ = 1;
    char name_[16] = "msg_loop_qt";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    const std::thread::id mainThread_ = std::this_thread::get_id();
};

TEST_F(QtLoopTest, PostsFromOtherThreadsAreDeliveredOnTheMainThreadInOrder) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 100;
    twl::QtLoop loop;
    int delivered = 0;
    int offThread = 0;
    std::vector<LPARAM> next(kThreads, 0);
    int outOfOrder = 0;
    HWND hwnd = twl::CreateMessageWindow(loop, [&](HWND, UINT, WPARAM w, LPARAM l) -> LRESULT {
        offThread += std::this_thread::get_id() != mainThread_;
        outOfOrder += next[w] != l;
        next[w] = l + 1;
        if (++delivered == kThreads * kPosts)
            app_.quit();
        return 0;
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([=] {
            for (int i = 0; i < kPosts; ++i)
                twl::PostMessage(hwnd, kMsg, static_cast<WPARAM>(t), i);
        });
    EXPECT_TRUE(RunUntilQuit());
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(delivered, kThreads * kPosts);
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(outOfOrder, 0);
    twl::DestroyWindow(hwnd);
}

TEST_F(QtLoopTest, TimerArmedFromAnotherThreadRepeatsUntilKilled) {
    twl::QtLoop loop;
    std::vector<WPARAM> ticks;
    HWND hwnd = twl::CreateMessageWindow(loop, [&](HWND h, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        EXPECT_EQ(std::this_thread::get_id(), mainThread_);
        if (msg == twl::WM_TIMER) {
            ticks.push_back(w);
            if (ticks.size() == 3) {
                twl::KillTimer(h, w);
                app_.quit();
            }
        }
        return 0;
    });
    std::thread armer([=] { EXPECT_TRUE(twl::SetTimer(hwnd, 9, 5)); });
    EXPECT_TRUE(RunUntilQuit());
    armer.join();
    EXPECT_EQ(ticks, (std::vector<WPARAM>{9, 9, 9}));
    twl::DestroyWindow(hwnd);
}

TEST_F(QtLoopTest, SendFromAnotherThreadIsAnsweredByTheMainThread) {
    twl::QtLoop loop;
    HWND hwnd = twl::CreateMessageWindow(loop, [&](HWND, UINT, WPARAM w, LPARAM l) -> LRESULT {
        EXPECT_EQ(std::this_thread::get_id(), mainThread_);
        return static_cast<LRESULT>(w) * l;
    });
    std::atomic<LRESULT> result{0};
    std::thread sender([&] {
        result = twl::SendMessage(hwnd, kMsg, 6, 7);
        QMetaObject::invokeMethod(&app_, [this] { app_.quit(); }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(RunUntilQuit());
    sender.join();
    EXPECT_EQ(result.load(), 42);
    twl::DestroyWindow(hwnd);
}

TEST_F(QtLoopTest, DestroyingTheLoopDropsWhatIsStillQueued) {
    int dropped = 0;
    HWND hwnd = nullptr;
    {
        twl::QtLoop loop;
        hwnd = twl::CreateMessageWindow(loop, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        twl::PostMessage(hwnd, kMsg, 0, 0, [&](UINT, WPARAM, LPARAM) { ++dropped; });
        twl::SetTimer(hwnd, 1, 1);
    }
    QCoreApplication::processEvents();  // the loop's queued wake-up is gone with it
    EXPECT_EQ(dropped, 1);
    EXPECT_FALSE(twl::IsWindow(hwnd));
}

}  // namespace

namespace {

// The program's loop keeps real time: a worker's wait for its clock ends
// once the clock has reached the time, and at once for a set event.
TEST(QtLoopClockWait, EndsAtTheClocksTimeOrForAnEvent) {
    int argc = 1;
    char name[] = "msg_loop_qt";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    twl::QtLoop loop;
    twl::Event work(twl::Event::Mode::AutoReset);
    twl::Event* const events[] = {&work};
    const std::int64_t due = loop.Now() + 30;
    EXPECT_EQ(-1, loop.WaitForAnyUntil(events, due));
    EXPECT_GE(loop.Now(), due);
    work.Set();
    EXPECT_EQ(0, loop.WaitForAnyUntil(events, loop.Now() + 60000));
}

}  // namespace
