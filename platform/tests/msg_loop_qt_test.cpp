#include "platform/event.h"
#include "platform/msg_loop_qt.h"
#include "platform/msg_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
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

// A handler that runs a nested event loop (as a modal dialog does) still
// gets the posts that another thread makes meanwhile, in their order and
// inside that nested loop, and a timer tick too; the outer loop goes on
// after it.
TEST_F(QtLoopTest, PostsAndTicksReachAHandlerInsideANestedLoop) {
    constexpr UINT kOpen = twl::WM_USER + 4;
    constexpr int kPosts = 50;
    twl::QtLoop loop;
    QEventLoop* nested = nullptr;
    int inside = 0;
    int outOfOrder = 0;
    int ticksInside = 0;
    bool closedOnTime = false;
    std::thread poster;
    HWND hwnd = nullptr;
    hwnd = twl::CreateMessageWindow(loop, [&](HWND h, UINT msg, WPARAM, LPARAM l) -> LRESULT {
        if (msg == kOpen) {
            QEventLoop modal;
            nested = &modal;
            twl::SetTimer(h, 1, 5);
            poster = std::thread([h] {
                for (int i = 0; i < kPosts; ++i)
                    twl::PostMessage(h, kMsg, 0, i);
            });
            modal.exec();
            nested = nullptr;
            closedOnTime = inside == kPosts && ticksInside > 0;
            app_.quit();
            return 0;
        }
        if (msg == twl::WM_TIMER) {
            ticksInside += nested != nullptr;
            twl::KillTimer(h, 1);
        } else if (msg == kMsg && nested != nullptr) {
            outOfOrder += l != inside;
            ++inside;
        }
        if (nested != nullptr && inside == kPosts && ticksInside > 0)
            nested->quit();
        return 0;
    });
    twl::PostMessage(hwnd, kOpen, 0, 0);
    EXPECT_TRUE(RunUntilQuit());
    if (poster.joinable())
        poster.join();
    EXPECT_TRUE(closedOnTime);
    EXPECT_EQ(inside, kPosts);
    EXPECT_EQ(outOfOrder, 0);
    twl::DestroyWindow(hwnd);
}

// A post to a window comes before a Qt post made after it, from the loop's
// thread and from another thread, also when a wake-up was already pending:
// the window's messages keep their place among the Qt events.
TEST_F(QtLoopTest, APostKeepsItsPlaceBeforeLaterQtPosts) {
    constexpr int kRounds = 200;
    twl::QtLoop loop;
    std::vector<int> order;
    HWND hwnd = twl::CreateMessageWindow(loop, [&](HWND, UINT, WPARAM, LPARAM l) -> LRESULT {
        order.push_back(static_cast<int>(l));
        return 0;
    });
    QObject sink;
    std::vector<int> expected;
    for (int i = 0; i < kRounds; ++i) {
        const int post = 2 * i;
        const int qt = 2 * i + 1;
        if (i % 2 == 0) {
            twl::PostMessage(hwnd, kMsg, 0, post);
        } else {
            std::thread poster([hwnd, post] { twl::PostMessage(hwnd, kMsg, 0, post); });
            poster.join();
        }
        QMetaObject::invokeMethod(&sink, [&order, qt] { order.push_back(qt); }, Qt::QueuedConnection);
        expected.push_back(post);
        expected.push_back(qt);  // the values made, whose order is checked below
    }
    QMetaObject::invokeMethod(&app_, [this] { app_.quit(); }, Qt::QueuedConnection);
    EXPECT_TRUE(RunUntilQuit());
    // A later window post may join a wake-up already pending and so come
    // before earlier Qt posts; never the other way round.
    ASSERT_EQ(order.size(), expected.size());
    std::vector<int> where(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        where[static_cast<size_t>(order[i])] = static_cast<int>(i);
    int late = 0;
    int unordered = 0;
    for (int i = 0; i < kRounds; ++i) {
        late += where[2 * i] > where[2 * i + 1];
        if (i > 0)
            unordered += where[2 * i] < where[2 * i - 2] || where[2 * i + 1] < where[2 * i - 1];
    }
    EXPECT_EQ(late, 0);
    EXPECT_EQ(unordered, 0);
    twl::DestroyWindow(hwnd);
}

// Many wakes from other threads while a handler runs a nested Qt loop that
// is ended only by the last of them: no wake is lost for good, even though
// each one made while another is pending is folded into it.
TEST_F(QtLoopTest, WakesFoldedWhileANestedLoopRunsLoseNoPost) {
    constexpr UINT kOpen = twl::WM_USER + 5;
    constexpr int kThreads = 4;
    constexpr int kPosts = 500;
    twl::QtLoop loop;
    QEventLoop* nested = nullptr;
    int inside = 0;
    std::vector<std::thread> posters;
    HWND hwnd = nullptr;
    hwnd = twl::CreateMessageWindow(loop, [&](HWND h, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kOpen) {
            QEventLoop modal;
            nested = &modal;
            for (int t = 0; t < kThreads; ++t)
                posters.emplace_back([h] {
                    for (int i = 0; i < kPosts; ++i)
                        twl::PostMessage(h, kMsg, 0, i);
                });
            modal.exec();
            nested = nullptr;
            app_.quit();
            return 0;
        }
        if (++inside == kThreads * kPosts && nested != nullptr)
            nested->quit();
        return 0;
    });
    twl::PostMessage(hwnd, kOpen, 0, 0);
    EXPECT_TRUE(RunUntilQuit());
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(inside, kThreads * kPosts);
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

// Posts taking turns between two other threads and the loop's own (a
// handler posting what comes next) arrive in the order they were made.
TEST_F(QtLoopTest, PostsTakingTurnsAcrossThreadsArriveInTheOrderMade) {
    constexpr int kRounds = 100;
    twl::QtLoop loop;
    std::atomic<int> turn{0};  // posts made and counted: which is to be made next
    std::vector<LPARAM> order;
    HWND hwnd = nullptr;
    hwnd = twl::CreateMessageWindow(loop, [&](HWND h, UINT, WPARAM, LPARAM l) -> LRESULT {
        EXPECT_EQ(std::this_thread::get_id(), mainThread_);
        order.push_back(l);
        if (l % 3 == 1) {  // the loop's own turn
            twl::PostMessage(h, kMsg, 0, l + 1);
            turn.fetch_add(1);  // counted, not stored: its poster may count after it
            turn.notify_all();
        }
        if (order.size() == 3 * kRounds)
            app_.quit();
        return 0;
    });
    const auto poster = [&](int first) {
        for (int next = first; next < 3 * kRounds; next += 3) {
            for (int now = turn.load(); now != next; now = turn.load())
                turn.wait(now);
            twl::PostMessage(hwnd, kMsg, 0, next);
            turn.fetch_add(1);
            turn.notify_all();
        }
    };
    std::thread a(poster, 0);
    std::thread b(poster, 1);
    EXPECT_TRUE(RunUntilQuit());
    a.join();
    b.join();
    std::vector<LPARAM> expected(3 * kRounds);
    for (int i = 0; i < 3 * kRounds; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
    twl::DestroyWindow(hwnd);
}

// Destroying the loop while other threads keep posting to its window: every
// post that was taken is delivered or dropped, none is lost, and the loop
// does not go while a poster is still waking it. Repeated, since the race
// is short.
TEST_F(QtLoopTest, PostsFromOtherThreadsWhileTheLoopGoesAreDeliveredOrDropped) {
    constexpr int kThreads = 4;
    constexpr int kLoops = 25;
    constexpr int kDeliveredFirst = 20;
    for (int round = 0; round < kLoops; ++round) {
        std::atomic<int> taken{0};
        std::atomic<int> dropped{0};
        int delivered = 0;
        auto loop = std::make_unique<twl::QtLoop>();
        HWND hwnd = twl::CreateMessageWindow(*loop, [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
            if (++delivered == kDeliveredFirst)
                app_.quit();
            return 0;
        });
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t)
            posters.emplace_back([&] {
                while (twl::PostMessage(hwnd, kMsg, 0, 0, [&](UINT, WPARAM, LPARAM) { ++dropped; }))
                    ++taken;
            });
        EXPECT_TRUE(RunUntilQuit());
        loop.reset();  // the posters are still at it
        for (auto& p : posters)
            p.join();
        QCoreApplication::processEvents();
        EXPECT_GE(delivered, kDeliveredFirst);
        EXPECT_EQ(delivered + dropped.load(), taken.load());
        EXPECT_FALSE(twl::IsWindow(hwnd));
    }
}

// A timer set on the loop's own thread fires at its own time, also when the
// loop's next wake-up was later, and one set for later leaves an earlier
// timer's time as it is.
TEST_F(QtLoopTest, TimersSetOnTheLoopsThreadFireAtTheirTimes) {
    constexpr std::int64_t kLong = 400;
    twl::QtLoop loop;
    std::int64_t start = 0;
    std::vector<std::pair<WPARAM, std::int64_t>> ticks;
    HWND hwnd = twl::CreateMessageWindow(loop, [&](HWND h, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg != twl::WM_TIMER)
            return 0;
        ticks.emplace_back(w, loop.Now() - start);
        twl::KillTimer(h, w);
        if (w == 1)
            app_.quit();
        return 0;
    });
    // From a Qt event on the loop's thread, outside the loop's own delivery:
    // the long timer first, then a short one and a middle one.
    QTimer::singleShot(0, &app_, [&] {
        start = loop.Now();
        twl::SetTimer(hwnd, 1, static_cast<int>(kLong));
        twl::SetTimer(hwnd, 2, 10);
        twl::SetTimer(hwnd, 3, 60);
    });
    EXPECT_TRUE(RunUntilQuit());
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].first, 2u);
    EXPECT_EQ(ticks[1].first, 3u);
    EXPECT_EQ(ticks[2].first, 1u);
    EXPECT_GE(ticks[0].second, 10);
    EXPECT_GE(ticks[1].second, 60);
    EXPECT_LT(ticks[1].second, kLong);  // not held back until the long one
    EXPECT_GE(ticks[2].second, kLong);
    twl::DestroyWindow(hwnd);
}

// A handler that sets a timer while the loop delivers gets its tick at the
// timer's time, as a timer set from a Qt event does.
TEST_F(QtLoopTest, ATimerSetByAHandlerFiresAtItsTime) {
    twl::QtLoop loop;
    std::int64_t setAt = -1;
    std::int64_t firedAt = -1;
    HWND hwnd = twl::CreateMessageWindow(loop, [&](HWND h, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == kMsg) {
            setAt = loop.Now();
            twl::SetTimer(h, 5, 30);
        } else if (msg == twl::WM_TIMER && w == 5) {
            firedAt = loop.Now();
            twl::KillTimer(h, 5);
            app_.quit();
        }
        return 0;
    });
    std::thread poster([=] { twl::PostMessage(hwnd, kMsg, 0, 0); });
    EXPECT_TRUE(RunUntilQuit());
    poster.join();
    EXPECT_GE(firedAt - setAt, 30);
    twl::DestroyWindow(hwnd);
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
