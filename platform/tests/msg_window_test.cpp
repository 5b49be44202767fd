/*
 * Drives message windows on a manually stepped loop and checks posting, sending, destruction,
 * timers and waits on the loop's clock. Posts queue until RunPending or Advance handles them on
 * the calling thread; the fixture's handler records each message with the loop's time, then passes
 * it to the test's own reaction. Advance moves the clock, so the timer tests expect exact times
 * and need no sleeping. Where a second thread takes part, a join, WaitForPosted or an event
 * usually brings it to a known point before the test goes on.
 */
#include "platform/event.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using twl::HWND;
using twl::LPARAM;
using twl::LRESULT;
using twl::UINT;
using twl::WPARAM;

struct Delivery {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::int64_t at;  // loop time of delivery
    // Compares all four fields, so a test that matches whole lists checks the delivery times as
    // well as the order.
    bool operator==(const Delivery&) const = default;
};

// A manual loop with one window that records what it receives; a test may
// add its own reaction to each message.
class MsgWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One test calls SetUp a second time to get a fresh window, so this must keep working when
        // got_ and react_ are already in use.
        hwnd_ = twl::CreateMessageWindow(loop_, [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            // Relies on hwnd_ being assigned before the first delivery, which holds because the
            // loop is run only after CreateMessageWindow has returned.
            EXPECT_EQ(h, hwnd_);
            EXPECT_EQ(std::this_thread::get_id(), loopThread_);
            // Recorded before the reaction runs, so a message whose reaction destroys the window
            // is still counted.
            got_.push_back({msg, w, l, loop_.Now()});
            return react_ ? react_(msg, w, l) : 0;
        });
        ASSERT_NE(hwnd_, nullptr);
    }
    // Some tests have destroyed the window already; the call then just returns false. Otherwise
    // the window goes here, before the members its handler uses.
    void TearDown() override { twl::DestroyWindow(hwnd_); }

    // A timer message carries its timer's id in wParam, so a timer that ticks three times gives
    // its id three times, in delivery order.
    std::vector<WPARAM> TimerIds() const {
        std::vector<WPARAM> ids;
        for (const Delivery& d : got_) {
            if (d.msg == twl::WM_TIMER)
                ids.push_back(d.wParam);
        }
        return ids;
    }

    twl::ManualLoop loop_;
    // Taken when the fixture is built, on the same thread that later runs the test body and with
    // it the loop.
    const std::thread::id loopThread_ = std::this_thread::get_id();
    HWND hwnd_ = nullptr;
    std::vector<Delivery> got_;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> react_;
};

// Tests also use kMsg + 1 to kMsg + 3 as distinct messages.
constexpr UINT kMsg = twl::WM_USER + 25;

// Each payload counts itself, so a test sees any that is leaked or freed twice.
struct Payload {
    // Shared by all tests in the program, so a payload leaked by one also upsets the counts that
    // later ones expect.
    static inline std::atomic<int> alive{0};
    explicit Payload(int v) : value(v) { ++alive; }
    ~Payload() { --alive; }
    int value;
};

LPARAM ToLParam(Payload* p) {
    return reinterpret_cast<LPARAM>(p);
}

// Given to PostMessage as the drop callback: it frees the payload of a message that was accepted
// but will not reach a handler.
void DropPayload(UINT, WPARAM, LPARAM l) {
    delete reinterpret_cast<Payload*>(l);
}

TEST_F(MsgWindowTest, PostsFromSeveralThreadsKeepEachPostersOrder) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 300;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([this, t] {
            for (int i = 0; i < kPosts; ++i)
                EXPECT_TRUE(twl::PostMessage(hwnd_, kMsg, static_cast<WPARAM>(t), i));
        });
    for (auto& p : posters)
        p.join();
    EXPECT_TRUE(got_.empty());  // nothing is delivered before the loop runs
    EXPECT_EQ(loop_.RunPending(), static_cast<std::size_t>(kThreads * kPosts));
    ASSERT_EQ(got_.size(), static_cast<std::size_t>(kThreads * kPosts));
    // next[t] is the number expected next from poster t. Posters may interleave freely, so 0:0,
    // 1:0, 0:1 passes, but 0:1 ahead of 0:0 fails.
    std::vector<LPARAM> next(kThreads, 0);
    for (const Delivery& d : got_) {
        // Must stop the test, since a wrong wParam would index past the end of next.
        ASSERT_LT(d.wParam, static_cast<WPARAM>(kThreads));
        EXPECT_EQ(d.lParam, next[d.wParam]) << "poster " << d.wParam;
        next[d.wParam] = d.lParam + 1;
    }
}

TEST_F(MsgWindowTest, PostsToSeveralWindowsKeepPostingOrder) {
    std::vector<std::pair<int, LPARAM>> order;
    HWND other = twl::CreateMessageWindow(loop_, [&](HWND, UINT, WPARAM, LPARAM l) -> LRESULT {
        order.emplace_back(2, l);
        return 0;
    });
    react_ = [&](UINT, WPARAM, LPARAM l) -> LRESULT {
        order.emplace_back(1, l);
        return 0;
    };
    for (LPARAM i = 0; i < 6; ++i)
        twl::PostMessage(i % 3 == 0 ? other : hwnd_, kMsg, 0, i);
    loop_.RunPending();
    // Posts 0 and 3 go to the second window, the rest to the fixture's. Draining one window at a
    // time would bring 0 and 3 together and fail here.
    const std::vector<std::pair<int, LPARAM>> expected{{2, 0}, {1, 1}, {1, 2}, {2, 3}, {1, 4}, {1, 5}};
    EXPECT_EQ(order, expected);
    twl::DestroyWindow(other);
}

TEST_F(MsgWindowTest, MessagesPostedByAHandlerAreDeliveredInTheSameRun) {
    react_ = [this](UINT, WPARAM w, LPARAM) -> LRESULT {
        if (w < 3)
            twl::PostMessage(hwnd_, kMsg, w + 1, 0);
        return 0;
    };
    twl::PostMessage(hwnd_, kMsg, 0, 0);
    // The first message posts 1, which posts 2, which posts 3; RunPending goes on until the queue
    // is empty and counts all four.
    EXPECT_EQ(loop_.RunPending(), 4u);
    EXPECT_EQ(got_.size(), 4u);
    EXPECT_EQ(loop_.RunPending(), 0u);
}

TEST_F(MsgWindowTest, SendOnTheLoopThreadCallsTheHandlerAtOnce) {
    react_ = [](UINT, WPARAM w, LPARAM l) -> LRESULT { return static_cast<LRESULT>(w) + l; };
    // No RunPending follows: a send that queued and waited here would never end, as this thread is
    // the one that runs the loop.
    EXPECT_EQ(twl::SendMessage(hwnd_, kMsg, 40, 2), 42);
    EXPECT_EQ(got_.size(), 1u);
    EXPECT_EQ(loop_.PendingCount(), 0u);
}

TEST_F(MsgWindowTest, SendFromAnotherThreadWaitsForTheLoopAndGoesAheadOfPosts) {
    react_ = [](UINT, WPARAM w, LPARAM l) -> LRESULT { return static_cast<LRESULT>(w) + l; };
    twl::PostMessage(hwnd_, kMsg, 1, 1);
    LRESULT result = -1;
    std::thread sender([&] { result = twl::SendMessage(hwnd_, kMsg + 1, 40, 2); });
    // A waiting send counts like a post. Running the loop before both are in could deliver the
    // post alone and leave the sender blocked, so that join never returns.
    ASSERT_TRUE(loop_.WaitForPosted(2));
    loop_.RunPending();
    sender.join();
    EXPECT_EQ(result, 42);
    ASSERT_EQ(got_.size(), 2u);
    EXPECT_EQ(got_[0].msg, kMsg + 1);  // the handler ran on the loop thread (checked in SetUp)
    EXPECT_EQ(got_[1].msg, kMsg);
}

TEST_F(MsgWindowTest, SendToAWindowDestroyedBeforeHandlingReturnsZero) {
    // Returns 7 so that the 0 expected below cannot have come from the handler.
    react_ = [](UINT, WPARAM, LPARAM) -> LRESULT { return 7; };
    LRESULT result = -1;
    std::thread sender([&] { result = twl::SendMessage(hwnd_, kMsg, 0, 0); });
    // Makes sure the send is already waiting; otherwise the window might be gone first, and the
    // test would only show a send to no window.
    ASSERT_TRUE(loop_.WaitForPosted(1));
    EXPECT_TRUE(twl::DestroyWindow(hwnd_));
    // The loop is never run here, so the join can end only because DestroyWindow released the
    // sender.
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(got_.empty());
}

TEST_F(MsgWindowTest, NoWindowMeansFailedPostAndZeroSend) {
    const HWND never = reinterpret_cast<HWND>(std::uintptr_t{0x7fffffffffff});
    for (HWND h : {HWND{nullptr}, never}) {
        EXPECT_FALSE(twl::IsWindow(h));
        EXPECT_FALSE(twl::PostMessage(h, kMsg, 0, 0));
        EXPECT_EQ(twl::SendMessage(h, kMsg, 0, 0), 0);
        EXPECT_FALSE(twl::SetTimer(h, 1, 100));
        EXPECT_FALSE(twl::KillTimer(h, 1));
        EXPECT_FALSE(twl::DestroyWindow(h));
    }
    EXPECT_EQ(twl::CreateMessageWindow(loop_, nullptr), nullptr);
}

TEST_F(MsgWindowTest, PostToADestroyedWindowFailsAndItsHandleIsNotReused) {
    EXPECT_TRUE(twl::IsWindow(hwnd_));
    const HWND old = hwnd_;
    EXPECT_TRUE(twl::DestroyWindow(old));
    EXPECT_FALSE(twl::IsWindow(old));
    EXPECT_FALSE(twl::DestroyWindow(old));
    auto* payload = new Payload(1);
    EXPECT_FALSE(twl::PostMessage(old, kMsg, 0, ToLParam(payload), DropPayload));
    EXPECT_EQ(Payload::alive.load(), 1);  // refused: the poster still owns it
    delete payload;
    // Makes a second window in hwnd_, which TearDown then destroys; the first one is already gone.
    SetUp();
    EXPECT_NE(hwnd_, old);
    EXPECT_FALSE(twl::PostMessage(old, kMsg, 0, 0));
    EXPECT_TRUE(twl::PostMessage(hwnd_, kMsg, 0, 0));
}

TEST_F(MsgWindowTest, PendingMessagesOfADestroyedWindowAreDroppedNotDelivered) {
    react_ = [](UINT, WPARAM, LPARAM l) -> LRESULT {
        delete reinterpret_cast<Payload*>(l);  // the receiver owns what it got
        return 0;
    };
    std::vector<UINT> dropped;
    const auto drop = [&](UINT msg, WPARAM w, LPARAM l) {
        dropped.push_back(msg);
        DropPayload(msg, w, l);
    };
    ASSERT_TRUE(twl::PostMessage(hwnd_, kMsg, 0, ToLParam(new Payload(1)), drop));
    loop_.RunPending();
    for (UINT m = 1; m <= 3; ++m)
        ASSERT_TRUE(twl::PostMessage(hwnd_, kMsg + m, 0, ToLParam(new Payload(2)), drop));
    // The drop callbacks run before DestroyWindow returns, oldest message first. The plain kMsg is
    // not among them because its handler received it and freed its payload.
    EXPECT_TRUE(twl::DestroyWindow(hwnd_));
    EXPECT_EQ(dropped, (std::vector<UINT>{kMsg + 1, kMsg + 2, kMsg + 3}));
    EXPECT_EQ(loop_.RunPending(), 0u);
    EXPECT_EQ(got_.size(), 1u);
    EXPECT_EQ(Payload::alive.load(), 0);
}

TEST_F(MsgWindowTest, AWindowDestroyingItselfDropsWhatFollows) {
    int drops = 0;
    // The default handling of WM_CLOSE destroys the window from inside its own handler, so
    // destruction on the loop's thread must not wait for that handler to finish.
    react_ = [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == twl::WM_CLOSE)
            return twl::DefWindowProc(hwnd_, msg, 0, 0);
        return 0;
    };
    twl::PostMessage(hwnd_, kMsg, 0, 0);
    twl::PostMessage(hwnd_, twl::WM_CLOSE, 0, 0);
    twl::PostMessage(hwnd_, kMsg + 1, 0, 0, [&](UINT, WPARAM, LPARAM) { ++drops; });
    loop_.RunPending();
    EXPECT_FALSE(twl::IsWindow(hwnd_));
    // kMsg and WM_CLOSE were delivered; kMsg + 1 was still queued when the window went, so it was
    // dropped.
    EXPECT_EQ(got_.size(), 2u);
    EXPECT_EQ(drops, 1);
}

TEST_F(MsgWindowTest, DestroyingTheLoopDestroysItsWindowsAndDropsTheirMessages) {
    HWND inner = nullptr;
    {
        twl::ManualLoop loop;
        inner = twl::CreateMessageWindow(loop, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        ASSERT_TRUE(twl::PostMessage(inner, kMsg, 0, ToLParam(new Payload(3)), DropPayload));
        ASSERT_TRUE(twl::SetTimer(inner, 1, 10));
    }
    EXPECT_EQ(Payload::alive.load(), 0);
    EXPECT_FALSE(twl::IsWindow(inner));
    // The handle outlives its loop here, so a late post must be refused without reaching for the
    // loop.
    EXPECT_FALSE(twl::PostMessage(inner, kMsg, 0, 0));
}

// A handler still running on the loop thread when another thread destroys
// the window finishes before DestroyWindow returns, so the destroying thread
// may free what the handler uses.
TEST_F(MsgWindowTest, DestroyFromAnotherThreadWaitsForTheRunningHandler) {
    twl::Event entered(twl::Event::Mode::ManualReset);
    std::atomic<bool> handlerDone{false};
    react_ = [&](UINT, WPARAM, LPARAM) -> LRESULT {
        entered.Set();
        // Holds the handler until the other thread's DestroyWindow has made the handle invalid.
        // The count bounds the wait, so the test fails rather than hangs if that does not happen.
        for (int i = 0; i < 1'000'000 && twl::IsWindow(hwnd_); ++i)
            std::this_thread::yield();
        // Gives a DestroyWindow that did not wait time to return while handlerDone is still false.
        for (int i = 0; i < 100; ++i)
            std::this_thread::yield();
        handlerDone = true;
        return 0;
    };
    bool doneWhenDestroyReturned = false;
    std::thread destroyer([&] {
        // Destroying before the handler has started would drop the message, and there would be no
        // running handler to wait for.
        ASSERT_TRUE(entered.Wait(10000));
        EXPECT_TRUE(twl::DestroyWindow(hwnd_));
        doneWhenDestroyReturned = handlerDone.load();
    });
    twl::PostMessage(hwnd_, kMsg, 0, 0);
    loop_.RunPending();
    destroyer.join();
    EXPECT_TRUE(doneWhenDestroyReturned);
}

TEST_F(MsgWindowTest, WaitForPostedTimesOutWhenNothingComes) {
    EXPECT_FALSE(loop_.WaitForPosted(1, 10));
    twl::PostMessage(hwnd_, kMsg, 0, 0);
    // A post already made satisfies a wait with no time allowed, while asking for two runs out
    // because only one was made.
    EXPECT_TRUE(loop_.WaitForPosted(1, 0));
    EXPECT_FALSE(loop_.WaitForPosted(2, 10));
}

TEST_F(MsgWindowTest, TimerRepeatsEveryPeriodInVirtualTime) {
    ASSERT_TRUE(twl::SetTimer(hwnd_, 7, 5000));
    loop_.Advance(4999);
    EXPECT_TRUE(got_.empty());
    loop_.Advance(1);
    // One step crosses three due times, and each tick sees the clock at its own time, 10000, 15000
    // and 20000, not at the step's end.
    loop_.Advance(15000);
    const std::vector<Delivery> expected{{twl::WM_TIMER, 7, 0, 5000},
                                         {twl::WM_TIMER, 7, 0, 10000},
                                         {twl::WM_TIMER, 7, 0, 15000},
                                         {twl::WM_TIMER, 7, 0, 20000}};
    EXPECT_EQ(got_, expected);
    EXPECT_EQ(loop_.Now(), 20000);
    EXPECT_TRUE(twl::KillTimer(hwnd_, 7));
    EXPECT_FALSE(twl::KillTimer(hwnd_, 7));
    loop_.Advance(60000);
    EXPECT_EQ(got_.size(), expected.size());
}

TEST_F(MsgWindowTest, SettingATimerAgainRestartsItsPeriod) {
    twl::SetTimer(hwnd_, 1, 1000);
    loop_.Advance(800);
    // Set again at 800, the timer is due at 1800 instead of 1000, so the next 999 bring the clock
    // to 1799 with no tick.
    twl::SetTimer(hwnd_, 1, 1000);
    loop_.Advance(999);
    EXPECT_TRUE(got_.empty());
    loop_.Advance(1);
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].at, 1800);
    twl::SetTimer(hwnd_, 1, 300);  // a new period too
    loop_.Advance(600);
    // Restarted at 1800 with a period of 300, it ticks at 2100 and 2400, which makes three with
    // the tick before.
    EXPECT_EQ(got_.size(), 3u);
    EXPECT_EQ(got_.back().at, 2400);
}

// Several timers fire in time order, and what a tick's handler posts is
// handled before the next timer fires.
TEST_F(MsgWindowTest, TimersFireInTimeOrderWithWhatTheyPost) {
    react_ = [this](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == twl::WM_TIMER)
            twl::PostMessage(hwnd_, kMsg, w, 0);
        return 0;
    };
    twl::SetTimer(hwnd_, 1, 300);
    twl::SetTimer(hwnd_, 2, 500);
    loop_.Advance(1000);
    // The end of the step counts: timer 2 ticks at exactly 1000, while timer 1 would next be due
    // at 1200. Each post bears the time of the tick that made it.
    const std::vector<Delivery> expected{
        {twl::WM_TIMER, 1, 0, 300}, {kMsg, 1, 0, 300},  {twl::WM_TIMER, 2, 0, 500},
        {kMsg, 2, 0, 500},          {twl::WM_TIMER, 1, 0, 600}, {kMsg, 1, 0, 600},
        {twl::WM_TIMER, 1, 0, 900}, {kMsg, 1, 0, 900},  {twl::WM_TIMER, 2, 0, 1000},
        {kMsg, 2, 0, 1000},
    };
    EXPECT_EQ(got_, expected);
}

// The agent's pattern: each tick kills its timer and may arm another, so a
// one-shot chain runs in virtual time.
TEST_F(MsgWindowTest, OneShotTimerChainRunsInVirtualTime) {
    react_ = [this](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg != twl::WM_TIMER)
            return 0;
        // Timers repeat until killed, so this is what makes each one fire once. Timer 14 is armed
        // at 5000 and fires at 7000.
        twl::KillTimer(hwnd_, w);
        if (w == 13)
            twl::SetTimer(hwnd_, 14, 2000);
        return 0;
    };
    twl::SetTimer(hwnd_, 13, 5000);
    loop_.Advance(60000);
    EXPECT_EQ(TimerIds(), (std::vector<WPARAM>{13, 14}));
    ASSERT_EQ(got_.size(), 2u);
    EXPECT_EQ(got_[1].at, 7000);
}

TEST_F(MsgWindowTest, ATimerKilledOrItsWindowDestroyedByAnEarlierTickNeverFires) {
    struct Case {
        const char* name;
        bool destroy;
    };
    // The destroy case must come last, as it leaves no window for another round.
    for (const Case& c : {Case{"kill", false}, Case{"destroy", true}}) {
        SCOPED_TRACE(c.name);
        got_.clear();
        react_ = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
            if (msg == twl::WM_TIMER && w == 1) {
                if (c.destroy)
                    twl::DestroyWindow(hwnd_);
                else
                    twl::KillTimer(hwnd_, 2);
            }
            return 0;
        };
        twl::SetTimer(hwnd_, 1, 100);
        twl::SetTimer(hwnd_, 2, 100);  // due at the same moment, after timer 1
        loop_.Advance(1000);
        // After the kill, timer 1 goes on alone and ticks at 100, 200 and so on to 1000, ten
        // times. After the destroy, its first tick is also its last.
        EXPECT_EQ(TimerIds(), c.destroy ? std::vector<WPARAM>{1} : std::vector<WPARAM>(10, 1));
        twl::KillTimer(hwnd_, 1);
    }
}

TEST_F(MsgWindowTest, ADestroyedWindowsTimersNeverFire) {
    twl::SetTimer(hwnd_, 1, 100);
    loop_.Advance(100);
    EXPECT_EQ(got_.size(), 1u);
    twl::DestroyWindow(hwnd_);
    loop_.Advance(10000);
    EXPECT_EQ(got_.size(), 1u);
    // Destroying the window removes its timer too, so advancing the clock leaves nothing queued
    // for the old handle.
    EXPECT_EQ(loop_.PendingCount(), 0u);
}

TEST_F(MsgWindowTest, TimersCanBeArmedFromAnotherThread) {
    std::thread armer([this] {
        EXPECT_TRUE(twl::SetTimer(hwnd_, 3, 5000));
        EXPECT_TRUE(twl::SetTimer(hwnd_, 4, 5000));
        EXPECT_TRUE(twl::KillTimer(hwnd_, 4));
    });
    // Joined first, so that both timers are set and timer 4 is killed again before the clock
    // moves.
    armer.join();
    loop_.Advance(5000);
    EXPECT_EQ(TimerIds(), (std::vector<WPARAM>{3}));
}

}  // namespace

namespace {

// A worker's wait for the manual loop's clock: it ends when Advance brings
// the clock to its time, not before, and at once for a set event.
TEST(ManualLoopClockWait, EndsAtTheClocksTimeOrForAnEvent) {
    struct Row {
        const char* name;
        // A time on the loop's clock, which starts at 0, not a length of wait; a worker that
        // starts late therefore ends with the same result.
        std::int64_t due;
        bool setEvent;
        std::vector<std::int64_t> steps;  // Advance steps after the wait began
        // The index of the event that ended the wait, or -1 when the clock reached the due time.
        int expected;
        std::int64_t clockAtEnd;  // the clock when the wait ended
    } rows[] = {
        {"due reached in steps", 100, false, {40, 59, 1}, -1, 100},
        {"due passed in one step", 100, false, {250}, -1, 250},
        {"due already passed", 0, false, {}, -1, 0},
        {"event before due", 100, true, {}, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        twl::ManualLoop loop;
        twl::Event work(twl::Event::Mode::AutoReset);
        twl::Event* const events[] = {&work};
        // -2 is neither an event's index nor the time-out's -1, so it means that the wait has not
        // returned.
        std::atomic<int> result{-2};
        std::atomic<std::int64_t> endedAt{-1};
        std::thread worker([&] {
            result.store(loop.WaitForAnyUntil(events, r.due));
            endedAt.store(loop.Now());
        });
        // With steps 40, 59 and 1 the last check is made at 99, one short of the due time of 100.
        for (std::int64_t step : r.steps) {
            // The wait has not ended before the clock reached its time.
            EXPECT_EQ(-2, result.load());
            loop.Advance(step);
        }
        // The event stays set until a wait takes it, so it does not matter whether the worker is
        // waiting yet.
        if (r.setEvent)
            work.Set();
        worker.join();
        EXPECT_EQ(r.expected, result.load());
        EXPECT_EQ(r.clockAtEnd, endedAt.load());
    }
}

}  // namespace
