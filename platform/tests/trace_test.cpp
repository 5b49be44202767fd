/*
 * Checks that a trace capture gathers writes from several threads and that nested captures divert
 * text only while they live.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(TraceCapture, CollectsWritesFromEveryThread) {
    twl::TraceCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i)
                twl::TraceWrite("x");
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 100 writes; identical letters make the result independent of interleaving.
    EXPECT_EQ(capture.text(), std::string(400, 'x'));
    EXPECT_TRUE(twl::TraceEnabled());
}

TEST(TraceCapture, InnermostCaptureReceivesAndOuterResumes) {
    twl::TraceCapture outer;
    twl::TraceWrite("a");
    {
        twl::TraceCapture inner;
        twl::TraceWrite("b");
        EXPECT_EQ(inner.text(), "b");
    }
    // The inner destructor has made outer the current capture again.
    twl::TraceWrite("c");
    EXPECT_EQ(outer.text(), "ac");
}

}  // namespace
