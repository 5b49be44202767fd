#include "platform/event.h"

#include <gtest/gtest.h>

#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using twl::Event;

TEST(Event, AutoResetIsConsumedByOneWait) {
    Event event(Event::Mode::AutoReset, Event::Initial::Set);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set();  // setting twice still wakes one wait only
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event event(Event::Mode::ManualReset);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, TimedWaitReturnsFalseOnTimeOut) {
    Event event(Event::Mode::AutoReset);
    EXPECT_FALSE(event.Wait(20));
    std::array<Event*, 1> events{&event};
    EXPECT_EQ(twl::WaitForAny(events, 20), -1);
}

// A timed wait sleeps out its time rather than spinning, and ends within
// its time when another thread sets the event.
TEST(Event, TimedWaitSleepsUntilItsTimeOrASet) {
    const auto threadCpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
    Event event(Event::Mode::AutoReset);
    const auto cpuBefore = threadCpu();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(300));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
    EXPECT_LT(threadCpu() - cpuBefore, std::chrono::milliseconds(100));  // asleep, not spinning

    Event started(Event::Mode::ManualReset);
    std::thread setter([&] {
        started.Wait(-1);
        event.Set();
    });
    started.Set();
    EXPECT_TRUE(event.Wait(60000));
    setter.join();
}

TEST(Event, WaitWakesWhenSetFromAnotherThread) {
    Event event(Event::Mode::AutoReset);
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.Wait(-1));
    setter.join();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, WaitForAnyReturnsIndexOfTheSetEvent) {
    Event a(Event::Mode::AutoReset), b(Event::Mode::AutoReset), c(Event::Mode::ManualReset);
    std::array<Event*, 3> events{&a, &b, &c};
    for (int index : {2, 1, 0}) {
        SCOPED_TRACE(index);
        events[static_cast<std::size_t>(index)]->Set();
        EXPECT_EQ(twl::WaitForAny(events, 1000), index);
    }
    // The manual event set above is still set; the auto ones were consumed.
    EXPECT_EQ(twl::WaitForAny(events, 0), 2);
    c.Reset();
    EXPECT_EQ(twl::WaitForAny(events, 0), -1);
}

TEST(Event, WaitForAnyConsumesOnlyTheReturnedEvent) {
    Event a(Event::Mode::AutoReset), b(Event::Mode::AutoReset);
    a.Set();
    b.Set();
    std::array<Event*, 2> events{&a, &b};
    EXPECT_EQ(twl::WaitForAny(events, 0), 0);  // the lowest set index wins
    EXPECT_EQ(twl::WaitForAny(events, 0), 1);  // b was not consumed by the first wait
    EXPECT_EQ(twl::WaitForAny(events, 0), -1);
}

TEST(Event, WaitForAnyWakesOnALaterSet) {
    Event work(Event::Mode::AutoReset), stop(Event::Mode::AutoReset);
    std::array<Event*, 2> events{&work, &stop};
    std::thread setter([&] { stop.Set(); });
    EXPECT_EQ(twl::WaitForAny(events, -1), 1);
    setter.join();
}

// One Set of an auto-reset event is taken by exactly one of many waiters; the
// others keep waiting until the manual-reset stop event lets them go.
TEST(Event, AutoResetSetIsTakenByExactlyOneWaiter) {
    constexpr int kWaiters = 8;
    Event work(Event::Mode::AutoReset);
    Event stop(Event::Mode::ManualReset);
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&] {
            std::array<Event*, 2> events{&work, &stop};
            for (;;) {
                const int index = twl::WaitForAny(events, 10000);
                if (index != 0)
                    return;
                taken.fetch_add(1);
            }
        });
    work.Set();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (taken.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(taken.load(), 1);
    EXPECT_FALSE(work.Wait(0));
}

// Two threads hand a turn back and forth: each wait is matched by exactly one
// Set, so a single lost wake-up shows as a time-out.
TEST(Event, PingPongNeverLosesAWakeUp) {
    constexpr int kRounds = 2000;
    Event ping(Event::Mode::AutoReset), pong(Event::Mode::AutoReset), idle(Event::Mode::AutoReset);
    int missedByB = 0;
    std::thread b([&] {
        std::array<Event*, 2> events{&idle, &ping};
        for (int i = 0; i < kRounds; ++i) {
            if (twl::WaitForAny(events, 10000) != 1)
                ++missedByB;
            pong.Set();
        }
    });
    int missedByA = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        if (!pong.Wait(10000))
            ++missedByA;
    }
    b.join();
    EXPECT_EQ(missedByA, 0);
    EXPECT_EQ(missedByB, 0);
}

// Many threads wait on one event while another keeps setting it: every wait
// is served, none times out.
TEST(Event, ManyWaitersAreAllServedUnderContention) {
    constexpr int kWaiters = 8;
    constexpr int kRounds = 200;
    Event event(Event::Mode::AutoReset);
    Event other(Event::Mode::AutoReset);  // never set: half the waiters use WaitForAny
    std::atomic<int> woken{0};
    std::atomic<int> timedOut{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&, w] {
            std::array<Event*, 2> events{&other, &event};
            for (int i = 0; i < kRounds; ++i) {
                const bool got = w % 2 == 0 ? event.Wait(10000) : twl::WaitForAny(events, 10000) == 1;
                (got ? woken : timedOut).fetch_add(1);
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (woken.load() + timedOut.load() < kWaiters * kRounds &&
           std::chrono::steady_clock::now() < deadline) {
        event.Set();
        std::this_thread::yield();
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), kWaiters * kRounds);
    EXPECT_EQ(timedOut.load(), 0);
    EXPECT_FALSE(other.Wait(0));
}

TEST(Event, ManualResetWakesEveryWaiter) {
    constexpr int kWaiters = 8;
    Event gate(Event::Mode::ManualReset);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&] {
            if (gate.Wait(10000))
                passed.fetch_add(1);
        });
    gate.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(passed.load(), kWaiters);
}

// A thread that waits once and ends at once, while other threads' Sets are
// still waking it: every wait sees its Set, and no wake-up reaches a thread
// after its end (the test runs under the address sanitizer). A timed wait
// that comes after a wake-up meant for an earlier wait still waits.
TEST(Event, WaitersThatEndRightAfterTheirWaitAndLaterWaitsAfterAnEarlyWakeUp) {
    constexpr int kRounds = 100;
    constexpr int kWaiters = 4;
    int missed = 0;
    for (int round = 0; round < kRounds; ++round) {
        Event gate(Event::Mode::ManualReset);
        Event other(Event::Mode::AutoReset);
        std::atomic<int> passed{0};
        std::vector<std::thread> waiters;
        for (int w = 0; w < kWaiters; ++w)
            waiters.emplace_back([&] {
                std::array<Event*, 2> events{&other, &gate};
                if (twl::WaitForAny(events, 10000) == 1)
                    passed.fetch_add(1);
            });
        std::thread setter([&] { gate.Set(); });
        gate.Set();
        setter.join();
        for (auto& t : waiters)
            t.join();
        missed += kWaiters - passed.load();
    }
    EXPECT_EQ(missed, 0);

    // One thread: woken for the first of two events, it then waits for the
    // second, which is never set, and must time out rather than return early.
    Event first(Event::Mode::AutoReset), second(Event::Mode::AutoReset);
    std::array<Event*, 2> both{&second, &first};
    std::thread setter([&] {
        first.Set();
        first.Set();  // may land while the waiter has left the first wait
    });
    EXPECT_EQ(twl::WaitForAny(both, 10000), 1);
    setter.join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.Wait(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
