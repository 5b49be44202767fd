// The channel a second start uses to bring the running copy forward.

#include "app/activation_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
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
    const QByteArray path = QFile::encodeName(Path());
    // A socket whose program ended without removing it.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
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

}  // namespace
