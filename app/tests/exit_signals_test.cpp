// The exit signals: caught while the program runs, and a signal the program
// was started with ignored (nohup's SIGHUP) stays ignored.

#include "app/exit_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

void (*HandlerOf(int signo))(int) {
    struct sigaction now {};
    ::sigaction(signo, nullptr, &now);
    return now.sa_handler;
}

TEST(ExitSignals, ASignalIgnoredAtStartStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);  // as nohup starts it
    {
        ExitSignals watch([](int) {});
        ASSERT_TRUE(watch.Installed());
        EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN) << "nohup's SIGHUP would end the program";
        EXPECT_NE(HandlerOf(SIGTERM), SIG_DFL) << "SIGTERM is caught";
        EXPECT_NE(HandlerOf(SIGTERM), SIG_IGN);
    }
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL) << "restored";
    ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
