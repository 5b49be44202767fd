// Events used across threads: what a wait that returns may rely on.

#include "platform/event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using twl::Event;

// A thread sets a "done" event as its last touch of it; the owner tests it
// with Wait(0) and, once it is set, frees the event before it joins the
// thread (a pool's finished job, a detached helper). A Wait(0) that sees
// the event set must mean that Set has let go of it. The thread sanitizer
// shows a fault here at once; the address sanitizer only when the owner's
// free lands inside Set.
TEST(EventRace, AnEventSeenSetByATestMayBeFreedAtOnce) {
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds; ++round) {
        auto done = std::make_unique<Event>(Event::Mode::ManualReset);
        Event* const event = done.get();
        std::thread worker([event] { event->Set(); });
        while (!done->Wait(0))
            std::this_thread::yield();
        done.reset();
        worker.join();
    }
}

// Data written before a Set is seen by the thread whose wait returned for
// it, whichever way that thread waited: blocking, by a test, or on several
// events. Under the thread sanitizer a wait that does not order memory
// shows as a race on the plain payload.
TEST(EventRace, WhatIsWrittenBeforeASetIsSeenAfterTheWait) {
    constexpr int kRounds = 600;
    Event ready(Event::Mode::AutoReset);
    Event taken(Event::Mode::AutoReset);
    Event never(Event::Mode::AutoReset);
    int payload = 0;  // plain on purpose: the events alone order it
    int wrong = 0;
    std::thread consumer([&] {
        std::array<Event*, 2> events{&never, &ready};
        for (int i = 1; i <= kRounds; ++i) {
            switch (i % 3) {
            case 0:
                ready.Wait(-1);
                break;
            case 1:
                while (!ready.Wait(0))
                    std::this_thread::yield();
                break;
            default:
                twl::WaitForAny(events, -1);
                break;
            }
            wrong += payload != i;
            payload = -i;
            taken.Set();
        }
    });
    for (int i = 1; i <= kRounds; ++i) {
        payload = i;
        ready.Set();
        ASSERT_TRUE(taken.Wait(10000)) << "round " << i;
        wrong += payload != -i;
    }
    consumer.join();
    EXPECT_EQ(wrong, 0);
}

// One auto-reset Set at a time, each awaited before the next, against two
// takers: one tests the event in a loop, the other waits for it with a
// second event. Every Set is taken exactly once, never twice and never by
// nobody.
TEST(EventRace, EachSetIsTakenOnceByTestsAndWaitsTogether) {
    constexpr int kSets = 3000;
    Event work(Event::Mode::AutoReset);
    Event stop(Event::Mode::ManualReset);
    Event ack(Event::Mode::AutoReset);
    std::atomic<int> taken{0};
    std::atomic<bool> ending{false};
    std::thread tester([&] {
        while (!ending.load()) {
            if (work.Wait(0)) {
                taken.fetch_add(1);
                ack.Set();
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::thread waiter([&] {
        std::array<Event*, 2> events{&stop, &work};
        while (twl::WaitForAny(events, -1) == 1) {
            taken.fetch_add(1);
            ack.Set();
        }
    });
    int missed = 0;
    for (int i = 0; i < kSets; ++i) {
        work.Set();
        missed += !ack.Wait(10000);
    }
    ending.store(true);
    stop.Set();
    tester.join();
    waiter.join();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(taken.load(), kSets);
    EXPECT_FALSE(work.Wait(0));
    EXPECT_FALSE(ack.Wait(0));
}

// A manual-reset event set and reset again and again by one thread, while
// another waits on it with a second event that is set last: the waiter
// always ends, by one or the other, and a Reset never undoes a Set made
// after it.
TEST(EventRace, ResetsRacingSetsNeverSwallowALaterSet) {
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        Event gate(Event::Mode::ManualReset);
        Event last(Event::Mode::AutoReset);
        std::thread toggler([&] {
            for (int i = 0; i < 20; ++i) {
                gate.Set();
                gate.Reset();
            }
            gate.Set();  // stays set
            last.Set();
        });
        std::array<Event*, 2> events{&last, &gate};
        const int first = twl::WaitForAny(events, 10000);
        toggler.join();
        ASSERT_GE(first, 0) << "round " << round;
        EXPECT_TRUE(gate.Wait(0)) << "round " << round;
    }
}

}  // namespace
