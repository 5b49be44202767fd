// The channel a second start uses to bring the running copy forward, and a
// start asking for the instance lock: it runs, brings the running copy
// forward, or waits for a copy whose exit is under way.

#include "app/activation_channel.h"
#include "app/tarnwell_app.h"

#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

class ActivationChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QCoreApplication(argc, argv);  // lives until the process ends
    }

    // Runs the event loop until done() holds; false when it never does
    // (the bound only stops a broken test, nothing waits for it).
    static bool RunUntil(const std::function<bool()>& done) {
        QDeadlineTimer bound(30000);
        while (!done() && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }

    QString Path() const { return dir_.filePath(QStringLiteral("copy.sock")); }

    // A socket at Path() whose program ended without removing it.
    void LeaveStaleSocket() const {
        const QByteArray path = QFile::encodeName(Path());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }

    QTemporaryDir dir_;
};

TEST_F(ActivationChannelTest, EachRequestOfTheUserReachesTheRunningCopy) {
    int requests = 0;
    ActivationServer server([&] { ++requests; });
    ASSERT_TRUE(server.Listen(Path()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "others may not connect";

    // Two starts in a row, before the copy's loop has run: both count.
    EXPECT_TRUE(SendActivationRequest(Path(), 2000));
    EXPECT_TRUE(SendActivationRequest(Path(), 2000));
    EXPECT_TRUE(RunUntil([&] { return requests == 2; }));
    EXPECT_EQ(requests, 2);
}

TEST_F(ActivationChannelTest, WhatAnEndedCopyLeftIsReplaced) {
    LeaveStaleSocket();
    EXPECT_FALSE(SendActivationRequest(Path(), 2000)) << "nobody listens on a left-over socket";

    int requests = 0;
    {
        ActivationServer server([&] { ++requests; });
        ASSERT_TRUE(server.Listen(Path()));
        EXPECT_TRUE(SendActivationRequest(Path(), 2000));
        EXPECT_TRUE(RunUntil([&] { return requests == 1; }));
    }
    // The copy removes its socket when it ends.
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_FALSE(SendActivationRequest(Path(), 2000));
}

// The running copy acts on the connection itself and closes it at once, so
// it may be gone before the second start has written its line: the request
// still reached it and counts as sent.
TEST_F(ActivationChannelTest, ACopyThatClosesBeforeTheLineArrivesStillCountsAsReached) {
    const QByteArray path = QFile::encodeName(Path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    // The copy: takes each connection the moment it is made and closes it.
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::thread copy([&] {
        while (!stop.load()) {
            const int client = ::accept4(listener, nullptr, nullptr, 0);
            if (client >= 0) {
                ::close(client);
                ++accepted;
            }
        }
    });
    constexpr int kStarts = 3000;
    int reached = 0;
    for (int i = 0; i < kStarts; ++i)
        reached += SendActivationRequest(Path(), 2000) ? 1 : 0;
    while (accepted.load() < kStarts && reached == kStarts)
        std::this_thread::yield();
    stop = true;
    copy.join();
    ::close(listener);
    EXPECT_EQ(reached, kStarts);
    EXPECT_EQ(accepted.load(), kStarts);
}

TEST_F(ActivationChannelTest, APathTheSocketCannotTakeIsRefused) {
    const QString tooLong = dir_.filePath(QString(120, QLatin1Char('x')));
    ActivationServer server([] {});
    EXPECT_FALSE(server.Listen(tooLong));
    EXPECT_FALSE(SendActivationRequest(tooLong, 2000));
    EXPECT_FALSE(server.Listen(dir_.filePath(QStringLiteral("missing/copy.sock"))));
}

constexpr char kLockName[] = "instance-turn-test";

// A start of the program on a thread of its own, since its wait blocks:
// the test's thread plays the running copy, with the event loop its
// channel needs.
class Start {
public:
    explicit Start(const QString& channel, int waitMs)
        : thread_([this, channel, waitMs] {
              InstanceTurn turn = TakeInstanceTurn(kLockName, channel, waitMs, [this] { ++waits; });
              lock_ = std::move(turn.lock);
              result_ = turn.result;
              done = true;
          }) {}
    ~Start() { thread_.join(); }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    InstanceTurn::Result Result() const { return result_; }
    bool HoldsLock() const { return lock_ && lock_->IsHeld(); }
    void ReleaseLock() { lock_.reset(); }

    std::atomic<int> waits{0};
    std::atomic<bool> done{false};

private:
    std::unique_ptr<twl::NamedMutex> lock_;
    InstanceTurn::Result result_ = InstanceTurn::kNoLock;
    std::thread thread_;  // last: it uses the members above
};

class InstanceTurnTest : public ActivationChannelTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", qPrintable(dir_.path()), 1);  // the lock is the test's own
    }
    void TearDown() override {
        if (oldRuntime_)
            setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    std::optional<std::string> oldRuntime_;
};

// A start waits 30 s for a copy that holds the lock without answering;
// only a test setting within that span shortens it.
TEST_F(InstanceTurnTest, TheWaitForACopyThatDoesNotAnswerIsShortenedOnlyWithinItsSpan) {
    const struct {
        const char* knob;  // TWL_TEST_EXIT_WAIT_MS; null: not set
        int ms;
    } cases[] = {
        {nullptr, 30000}, {"", 30000},    {"0", 0},       {"1000", 1000},
        {"30000", 30000}, {"30001", 30000}, {"-1", 30000}, {"5s", 30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob ? c.knob : "unset");
        if (c.knob)
            setenv("TWL_TEST_EXIT_WAIT_MS", c.knob, 1);
        else
            unsetenv("TWL_TEST_EXIT_WAIT_MS");
        EXPECT_EQ(CTWLApp::ExitWaitMs(), c.ms);
    }
    unsetenv("TWL_TEST_EXIT_WAIT_MS");
}

// What the running copy does once the start waits for it.
enum class Then {
    kNothing,   // it never ends and never answers
    kEnds,      // its exit ends: the lock is free
    kListens,   // its exit stopped short: it listens again
};

TEST_F(InstanceTurnTest, AStartRunsBringsTheCopyForwardOrWaitsForItsEnd) {
    const struct {
        const char* what;
        bool held;         // a running copy holds the lock
        bool listening;    // and listens from the start (it is not exiting)
        bool staleSocket;  // a socket a copy that ended left behind
        Then then;
        int waitMs;
        InstanceTurn::Result expected;
        bool waits;
    } cases[] = {
        {"a running copy", true, true, false, Then::kNothing, 30000, InstanceTurn::kBroughtForward, false},
        {"an exiting copy that ends", true, false, false, Then::kEnds, 30000, InstanceTurn::kTaken, true},
        {"an exiting copy whose socket is left", true, false, true, Then::kEnds, 30000, InstanceTurn::kTaken, true},
        {"an exit that stops short", true, false, false, Then::kListens, 30000, InstanceTurn::kBroughtForward,
         true},
        {"a copy that never answers nor ends", true, false, false, Then::kNothing, 300, InstanceTurn::kNoAnswer,
         true},
        {"a stale socket and no copy", false, false, true, Then::kNothing, 30000, InstanceTurn::kTaken, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path());
        if (c.staleSocket)
            LeaveStaleSocket();
        int requests = 0;
        ActivationServer server([&] { ++requests; });
        if (c.listening) {
            ASSERT_TRUE(server.Listen(Path()));
        }
        auto copy = std::make_unique<twl::NamedMutex>(kLockName);
        if (c.held) {
            ASSERT_TRUE(copy->TryLock());
        }
        {
            Start start(Path(), c.waitMs);
            if (c.then != Then::kNothing) {
                ASSERT_TRUE(RunUntil([&] { return start.waits > 0 || start.done; }));
                ASSERT_FALSE(start.done) << "the start did not wait for the copy";
                if (c.then == Then::kEnds) {
                    copy.reset();
                } else {
                    ASSERT_TRUE(server.Listen(Path()));
                }
            }
            ASSERT_TRUE(RunUntil([&] { return start.done.load(); }));
            EXPECT_EQ(start.Result(), c.expected);
            EXPECT_EQ(start.waits, c.waits ? 1 : 0);
            EXPECT_EQ(start.HoldsLock(), c.expected == InstanceTurn::kTaken);
            if (start.HoldsLock()) {
                EXPECT_TRUE(twl::NamedMutex::IsHeldElsewhere(kLockName));
                EXPECT_FALSE(twl::NamedMutex(kLockName).TryLock()) << "a third start finds it taken";
            }
        }
        EXPECT_EQ(twl::NamedMutex::IsHeldElsewhere(kLockName), copy != nullptr && copy->IsHeld())
            << "the start left the lock held";
        if (c.expected == InstanceTurn::kBroughtForward) {
            EXPECT_TRUE(RunUntil([&] { return requests == 1; })) << "the copy was not asked to come forward";
        } else {
            EXPECT_EQ(requests, 0);
        }
    }
}

// Two starts at once: one takes the lock and listens, the other brings it
// forward; neither gives up because the other had not listened yet.
TEST_F(InstanceTurnTest, TwoStartsAtOnceEndWithOneCopy) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        int requests = 0;
        ActivationServer server([&] { ++requests; });
        Start a(Path(), 30000);
        Start b(Path(), 30000);
        Start* winner = nullptr;
        ASSERT_TRUE(RunUntil([&] {
            for (Start* s : {&a, &b})
                if (s->done && s->Result() == InstanceTurn::kTaken)
                    winner = s;
            return winner != nullptr || (a.done && b.done);
        }));
        ASSERT_NE(winner, nullptr) << "neither start took the lock";
        ASSERT_TRUE(server.Listen(Path()));  // as the copy that runs does
        Start* loser = winner == &a ? &b : &a;
        ASSERT_TRUE(RunUntil([&] { return loser->done.load(); }));
        EXPECT_EQ(loser->Result(), InstanceTurn::kBroughtForward);
        EXPECT_TRUE(RunUntil([&] { return requests == 1; }));
        winner->ReleaseLock();
        server.Stop();
    }
}

// Stopped, the copy's socket is gone and a start waits; listening again, it
// is reached again. A request that stops the server from inside its own
// callback ends the server's round of connections there; one that stops it
// and listens again leaves it listening.
TEST_F(InstanceTurnTest, AServerStoppedAndStartedAgain) {
    ActivationServer* self = nullptr;
    int requests = 0;
    bool listenAgain = false;
    ActivationServer server([&] {
        ++requests;
        self->Stop();
        if (listenAgain) {
            EXPECT_TRUE(self->Listen(Path()));
        }
    });
    self = &server;
    ASSERT_TRUE(server.Listen(Path()));
    ASSERT_TRUE(SendActivationRequest(Path(), 2000));
    ASSERT_TRUE(SendActivationRequest(Path(), 2000));
    ASSERT_TRUE(RunUntil([&] { return requests > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 1) << "the stopped server took another request";
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_FALSE(SendActivationRequest(Path(), 2000));

    listenAgain = true;
    ASSERT_TRUE(server.Listen(Path()));
    EXPECT_TRUE(SendActivationRequest(Path(), 2000));
    EXPECT_TRUE(RunUntil([&] { return requests == 2; }));
    EXPECT_TRUE(SendActivationRequest(Path(), 2000));
    EXPECT_TRUE(RunUntil([&] { return requests == 3; })) << "not listening after it started again";
}

// A lock file that cannot be opened (here a directory stands at its path):
// the start says so at once instead of waiting.
TEST_F(InstanceTurnTest, ALockThatCannotBeTakenIsToldAtOnce) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(twl::NamedMutexPath(kLockName))));
    Start start(Path(), 30000);
    ASSERT_TRUE(RunUntil([&] { return start.done.load(); }));
    EXPECT_EQ(start.Result(), InstanceTurn::kNoLock);
    EXPECT_EQ(start.waits, 0);
}

}  // namespace
