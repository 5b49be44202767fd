#include "modem/link/comm_module.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;  // generous bound for anything that should happen at once

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A pseudo-terminal: the test plays the modem on the master side; CommModule
// opens the slave by its path.
class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            ADD_FAILURE() << "no pseudo-terminal";
        slave_ = name;
    }
    ~PtyPair() { CloseMaster(); }

    const char* slave() const { return slave_.c_str(); }

    void CloseMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    void Send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::write(master_, data.data(), data.size());
            ASSERT_GT(n, 0) << "errno " << errno;
            data.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Reads whatever the pty holds now.
    std::string Drain() {
        std::string got;
        char buf[4096];
        for (pollfd p = {master_, POLLIN, 0}; ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
            const ssize_t r = ::read(master_, buf, sizeof buf);
            if (r <= 0)
                break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }

    bool Readable() {
        pollfd p = {master_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Reads until n bytes came or the bound passed.
    std::string Receive(size_t n) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            const ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
            if (r <= 0)
                break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// Collects what the data callback receives.
struct Received {
    std::mutex mutex;
    std::string data;
    std::vector<int> chunks;
    std::vector<std::thread::id> threads;  // the thread each chunk came on
    int unterminated = 0;  // chunks not followed by a zero byte
    int badKind = 0;

    static int Callback(int kind, const char* bytes, int length, void* user) {
        auto* self = static_cast<Received*>(user);
        std::lock_guard lock(self->mutex);
        self->data.append(bytes, static_cast<size_t>(length));
        self->chunks.push_back(length);
        self->threads.push_back(std::this_thread::get_id());
        self->unterminated += bytes[length] != '\0';
        self->badKind += kind != 0;
        return 0;
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return data.size();
    }
    std::string text() {
        std::lock_guard lock(mutex);
        return data;
    }
    // How many chunks came on the thread.
    size_t On(std::thread::id thread) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count(threads.begin(), threads.end(), thread));
    }
};

// An eventfd, the wake descriptor a caller hands to ReadUntil.
struct WakeFd {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~WakeFd() { ::close(fd); }
    void Signal() const {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    }
};

// Signals the wake descriptor when the caller has not finished within kWait,
// so that a ReadUntil left waiting for bytes another thread took ends.
class Watchdog {
public:
    explicit Watchdog(const WakeFd& wake)
        : thread_([this, &wake] {
              if (finished_.get_future().wait_for(kWait) != std::future_status::ready)
                  wake.Signal();
          }) {}
    ~Watchdog() { Finish(); }
    void Finish() {
        if (!thread_.joinable())
            return;
        finished_.set_value();
        thread_.join();
    }

private:
    std::promise<void> finished_;
    std::thread thread_;
};

// Write timing shortened so that a port that takes nothing fails fast.
class TimedComm : public CommModule {
public:
    TimedComm(int timeoutMs, int retryDelayMs) { SetWriteTiming(timeoutMs, retryDelayMs); }
};

size_t Count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

class CommModuleTest : public ::testing::Test {
protected:
    PtyPair pty;
    Received received;
    twl::TraceCapture trace;
};

TEST_F(CommModuleTest, OpensWritesAndReceives) {
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    const int fd = port.Open(pty.slave());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(port.IsOpen());
    const std::string opened = trace.text();
    EXPECT_NE(opened.find("Open " + std::string(pty.slave()) + " succeeded!!!\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("CommModule: open comport success: " + std::string(pty.slave()) + ",  handle=0x"),
              std::string::npos) << opened;

    EXPECT_TRUE(port.Write("AT+CGSN\r", 8));
    EXPECT_EQ(pty.Receive(8), "AT+CGSN\r");  // raw: no CR to LF mapping on the way out

    const std::string reply = "\r\n355000111222333\r\n\r\nOK\r\n";
    pty.Send(reply);
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= reply.size(); }));
    EXPECT_EQ(received.text(), reply);
    EXPECT_EQ(received.unterminated, 0);
    EXPECT_EQ(received.badKind, 0);
    port.Deinit_Port();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(CommModuleTest, BurstArrivesWholeInOrderInChunksOfAtMost512) {
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    ASSERT_GE(port.Open(pty.slave()), 0);
    std::string burst(10 * 1024, '\0');
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(1 + i % 251);  // no zero bytes, so order errors show
    pty.Send(burst);
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= burst.size(); }));
    port.Deinit_Port();
    EXPECT_TRUE(received.data == burst) << "received " << received.data.size() << " bytes, not the burst";
    for (int length : received.chunks) {
        EXPECT_GT(length, 0);
        EXPECT_LE(length, CommModule::kChunkSize);
    }
    EXPECT_EQ(received.unterminated, 0);
}

TEST_F(CommModuleTest, PeerHangUpEndsTheReadThread) {
    const int before = ThreadCount();
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    ASSERT_GE(port.Open(pty.slave()), 0);
    EXPECT_EQ(ThreadCount(), before + 1);
    pty.Send("RING\r\n");
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 6; }));
    pty.CloseMaster();
    // The thread ends by itself: a thread that spun on the hung-up port would stay.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == before; })) << ThreadCount() << " threads";
    EXPECT_EQ(Count(trace.text(), "read thread ends"), 1u) << trace.text();
    EXPECT_FALSE(port.Write("AT\r", 3));
    port.Deinit_Port();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(CommModuleTest, DeinitIsSafeTwiceAndSilentWhenNeverOpened) {
    {
        CommModule never;
        never.Deinit_Port();
        never.Deinit_Port();
        EXPECT_FALSE(never.IsOpen());
    }
    EXPECT_EQ(trace.text(), "");

    CommModule port;
    const int fd = port.Open(pty.slave());
    ASSERT_GE(fd, 0);
    trace.clear();
    port.Deinit_Port();
    port.Deinit_Port();
    char expected[64];
    std::snprintf(expected, sizeof expected, "\r\n[Deinit_Port] close handle: 0x%08X", static_cast<unsigned>(fd));
    EXPECT_EQ(trace.text(), expected);

    // An instance opens again after Deinit_Port.
    port.SetDataCallback(&Received::Callback, &received);
    ASSERT_GE(port.Open(pty.slave()), 0);
    pty.Send("OK\r\n");
    EXPECT_TRUE(WaitUntil([&] { return received.size() == 4; }));
    port.Deinit_Port();
}

TEST_F(CommModuleTest, MissingPortFailsAfterTheConfiguredAttempts) {
    CommModule port;
    port.SetOpenRetry(3, 1);
    EXPECT_EQ(port.Open("/nonexistent/ttyUSB9"), -1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(trace.text(),
              "try 1: Failed to open /nonexistent/ttyUSB9, err = 2\n"
              "try 2: Failed to open /nonexistent/ttyUSB9, err = 2\n"
              "try 3: Failed to open /nonexistent/ttyUSB9, err = 2\n"
              "eventually Failed to open /nonexistent/ttyUSB9, err = 2\n");
}

TEST_F(CommModuleTest, ComNamesMapToDeviceNodesUnderTheDeviceRoot) {
    const auto root = std::filesystem::temp_directory_path() / ("twl-comm-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::filesystem::create_symlink(pty.slave(), root / "ttyUSB4");
    ::setenv("TWL_DEV_ROOT", root.c_str(), 1);

    CommModule port;
    port.SetOpenRetry(1, 0);
    port.SetDataCallback(&Received::Callback, &received);
    EXPECT_GE(port.Open("\\\\.\\COM5"), 0);
    pty.Send("OK\r\n");
    EXPECT_TRUE(WaitUntil([&] { return received.size() == 4; }));
    port.Deinit_Port();

    CommModule other;
    other.SetOpenRetry(1, 0);
    EXPECT_EQ(other.Open("\\\\.\\COM6"), -1);  // ttyUSB5 is not there
    EXPECT_NE(trace.text().find("try 1: Failed to open \\\\.\\COM6, err = 2\n"), std::string::npos) << trace.text();

    ::unsetenv("TWL_DEV_ROOT");
    std::filesystem::remove_all(root);
}

TEST_F(CommModuleTest, SecondOpenOfAnOpenPortFails) {
    CommModule first;
    ASSERT_GE(first.Open(pty.slave()), 0);
    EXPECT_EQ(first.Open(pty.slave()), -1);  // this instance is open already

    CommModule second;
    second.SetOpenRetry(2, 1);
    EXPECT_EQ(second.Open(pty.slave()), -1);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(trace.text().find("eventually Failed to open " + std::string(pty.slave()) + ", err = 16\n"),
              std::string::npos) << trace.text();

    first.Deinit_Port();
    EXPECT_GE(second.Open(pty.slave()), 0);  // free again once closed
    second.Deinit_Port();
}

TEST_F(CommModuleTest, OpenOfSomethingThatIsNoTtyFailsAndKeepsNothingOpen) {
    CommModule port;
    EXPECT_EQ(port.Open("/dev/null"), -1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(trace.text().find("[Com/dev/null]: GetCommState failed\n"), std::string::npos) << trace.text();
}

TEST_F(CommModuleTest, DataBeforeACallbackIsTracedAndDropped) {
    CommModule port;
    ASSERT_GE(port.Open(pty.slave()), 0);
    pty.Send("abc");
    ASSERT_TRUE(WaitUntil([&] { return trace.text().find("bytes lost") != std::string::npos; }));
    EXPECT_NE(trace.text().find("\r\n[rxd] m_data_cb==NULL, 3 bytes lost !!!!!\r\n"), std::string::npos);
    port.SetDataCallback(&Received::Callback, &received);
    pty.Send("xyz");
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received.text(), "xyz");
    port.Deinit_Port();
}

TEST_F(CommModuleTest, DataTracesAreSwitchableAndMaskSecrets) {
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    ASSERT_GE(port.Open(pty.slave()), 0);
    ASSERT_TRUE(port.Write("AT\r", 3));
    EXPECT_EQ(pty.Receive(3), "AT\r");
    pty.Send("OK\r\n");
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 4; }));
    EXPECT_EQ(trace.text().find("[txd]"), std::string::npos);
    EXPECT_EQ(trace.text().find("[rxd]"), std::string::npos);

    port.EnableTrace(true);
    const std::string pin = "AT+CPIN=\"7531\"\r";
    ASSERT_TRUE(port.Write(pin.data(), static_cast<int>(pin.size())));
    EXPECT_EQ(pty.Receive(pin.size()), pin);  // the modem gets the PIN itself
    const std::string echo1 = "AT+CPIN=\"75", echo2 = "31\"\r\r\nOK\r\n";  // an echo split across reads
    pty.Send(echo1);
    pty.Send(echo2);
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 4 + echo1.size() + echo2.size(); }));
    port.Deinit_Port();

    const std::string text = trace.text();
    EXPECT_NE(text.find("\r\n[txd] AT+CPIN=\"****\"\r\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[rxd] AT+CPIN=\"****\"\r"), std::string::npos) << text;
    EXPECT_EQ(text.find("7531"), std::string::npos) << text;
}

TEST_F(CommModuleTest, TraceSwitchedOnInsideALineHidesTheRestOfThatLine) {
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    ASSERT_GE(port.Open(pty.slave()), 0);
    pty.Send("AT+CPIN=\"75");
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 11; }));
    port.EnableTrace(true);
    pty.Send("31\"\r\r\nOK\r\n");
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 21; }));
    port.Deinit_Port();
    const std::string text = trace.text();
    EXPECT_NE(text.find("\r\n[rxd] ****\r\r\nOK\r\n\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("31\""), std::string::npos) << text;
}

TEST_F(CommModuleTest, WriteOfNothingSucceedsAndWriteOnAClosedPortFails) {
    CommModule port;
    EXPECT_TRUE(port.Write("AT\r", 0));
    EXPECT_FALSE(port.Write("AT\r", 3));
    ASSERT_GE(port.Open(pty.slave()), 0);
    port.Deinit_Port();
    // The descriptor number is free again and likely reused: nothing may go there.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(port.Write("AT\r", 3));
    pollfd p = {fds[0], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(CommModuleTest, WriteToAPeerThatStopsReadingGivesUpAfterTenRetries) {
    TimedComm port(20, 2);
    port.EnableTrace(true);
    ASSERT_GE(port.Open(pty.slave()), 0);
    const std::string block(256 * 1024, 'x');  // far more than the pty buffers
    EXPECT_FALSE(port.Write(block.data(), static_cast<int>(block.size())));
    const std::string text = trace.text();
    EXPECT_EQ(Count(text, "[error] not write done."), 11u) << text.substr(0, 2000);
    EXPECT_EQ(Count(text, "\r\n[error] write failed: <xxx"), 1u);
    port.Deinit_Port();
}

TEST_F(CommModuleTest, ShortWriteIsContinuedWhereItStopped) {
    TimedComm port(200, 2);
    port.EnableTrace(true);
    ASSERT_GE(port.Open(pty.slave()), 0);
    std::string block(64 * 1024, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + i % 26);
    std::string got;
    std::thread peer([&] {
        // The peer reads only after the first write call ended short.
        WaitUntil([&] { return trace.text().find("not write done") != std::string::npos; });
        got = pty.Receive(block.size());
    });
    EXPECT_TRUE(port.Write(block.data(), static_cast<int>(block.size())));
    peer.join();
    EXPECT_TRUE(got == block) << got.size() << " bytes arrived";
    EXPECT_GE(Count(trace.text(), "[error] not write done."), 1u);
    EXPECT_EQ(Count(trace.text(), "[error] write failed"), 0u);
    port.Deinit_Port();
}

TEST_F(CommModuleTest, DeinitWhileAnotherThreadWritesIsClean) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CommModule port;  // default timing: a write left waiting would take seconds
        ASSERT_GE(port.Open(pty.slave()), 0);
        std::atomic<bool> started{false};
        bool written = true;
        std::thread writer([&] {
            const std::string block(64 * 1024, 'y');  // more than the pty takes: the write waits
            started = true;
            written = port.Write(block.data(), static_cast<int>(block.size()));
        });
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        if (round % 2 == 1) {  // odd rounds: close while the write is under way
            ASSERT_TRUE(WaitUntil([&] { return pty.Readable(); }));
        }
        port.Deinit_Port();
        writer.join();
        EXPECT_FALSE(written);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(port.Write("AT\r", 3));
        pty.Drain();
    }
}

// A caller that takes the reading over gets what arrives on its own thread,
// also what came before it began to read; given back, the read thread goes
// on where the caller stopped, nothing lost and in order. While the reading is
// taken and the caller does not read, the bytes stay in the port.
TEST_F(CommModuleTest, TakenReadingIsDeliveredOnTheCallersThreadAndGivenBack) {
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    const int fd = port.Open(pty.slave());
    ASSERT_GE(fd, 0);
    const auto waiting = [fd](int n) {
        return WaitUntil([fd, n] {
            int queued = 0;
            return ::ioctl(fd, FIONREAD, &queued) == 0 && queued == n;
        });
    };
    const auto self = std::this_thread::get_id();
    WakeFd wake;
    ASSERT_TRUE(port.TakeReading());
    EXPECT_FALSE(port.TakeReading());  // one caller at a time

    pty.Send("\r\nOK\r\n");
    ASSERT_TRUE(waiting(6));
    {
        Watchdog watchdog(wake);
        EXPECT_TRUE(port.ReadUntil([&] { return received.size() >= 6; }, wake.fd));
    }
    EXPECT_EQ(received.text(), "\r\nOK\r\n");
    EXPECT_EQ(received.On(self), received.chunks.size());

    wake.Signal();  // the wake descriptor ends the wait without data
    EXPECT_TRUE(port.ReadUntil([] { return false; }, wake.fd));

    pty.Send("RING\r\n");  // while nobody reads
    ASSERT_TRUE(waiting(6));
    port.ReleaseReading();
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= 12; }));
    EXPECT_EQ(received.text(), "\r\nOK\r\nRING\r\n");
    EXPECT_EQ(received.On(self), received.chunks.size() - 1) << "the read thread delivers after the give-back";
    EXPECT_FALSE(port.ReadUntil([] { return false; }, wake.fd)) << "reading was given back";
    port.ReleaseReading();  // harmless twice
    port.Deinit_Port();
}

// A caller that reads a long answer stops as soon as it has what it waits
// for, even with more bytes queued, and later reads the rest whole and in
// order.
TEST_F(CommModuleTest, TakenReadingStopsWhenDoneAndReadsTheRestInOrder) {
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    const int fd = port.Open(pty.slave());
    ASSERT_GE(fd, 0);
    const auto queued = [fd] {
        int n = 0;
        return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    };
    std::string burst(3 * CommModule::kChunkSize - 36, '\0');
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(1 + i % 251);
    WakeFd wake;
    ASSERT_TRUE(port.TakeReading());
    pty.Send(burst);
    ASSERT_TRUE(WaitUntil([&] { return queued() == static_cast<int>(burst.size()); }));
    {
        Watchdog watchdog(wake);
        EXPECT_TRUE(port.ReadUntil([&] { return received.size() >= 1; }, wake.fd));
    }
    EXPECT_EQ(received.size(), static_cast<size_t>(CommModule::kChunkSize)) << "one chunk, then done";
    EXPECT_EQ(queued(), static_cast<int>(burst.size()) - CommModule::kChunkSize);
    {
        Watchdog watchdog(wake);
        EXPECT_TRUE(port.ReadUntil([&] { return received.size() >= burst.size(); }, wake.fd));
    }
    EXPECT_TRUE(received.data == burst) << "received " << received.data.size() << " bytes, not the burst";
    EXPECT_EQ(received.On(std::this_thread::get_id()), received.chunks.size());
    port.ReleaseReading();
    port.Deinit_Port();
}

// A read that finds the port empty is no hang-up: a caller that read a whole
// chunk and looks for more at once finds none and waits on for the rest of
// its answer, and the read thread, which a wake-up for bytes another reader
// took also leaves with nothing, stays for the reports that come later.
TEST_F(CommModuleTest, AReadThatFindsNothingIsNoHangUp) {
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    const int fd = port.Open(pty.slave());
    ASSERT_GE(fd, 0);
    const std::string chunk(CommModule::kChunkSize, 'x');
    const std::string answer = chunk + "\r\nOK\r\n";
    WakeFd wake;
    ASSERT_TRUE(port.TakeReading());
    pty.Send(chunk);
    ASSERT_TRUE(WaitUntil([fd] {
        int queued = 0;
        return ::ioctl(fd, FIONREAD, &queued) == 0 && queued == CommModule::kChunkSize;
    }));
    std::thread modem([&] {
        if (WaitUntil([&] { return received.size() >= chunk.size(); }))
            pty.Send("\r\nOK\r\n");
    });
    {
        Watchdog watchdog(wake);
        EXPECT_TRUE(port.ReadUntil([&] { return received.size() >= answer.size(); }, wake.fd));
    }
    modem.join();
    port.ReleaseReading();
    EXPECT_EQ(received.On(std::this_thread::get_id()), received.chunks.size()) << "the caller read the whole answer";

    // Reports at idle still reach the read thread, while the reading is
    // taken and given back for another command in between.
    for (const char* report : {"RING\r\n", "+CREG: 5\r\n"}) {
        const size_t before = received.size();
        pty.Send(report);
        ASSERT_TRUE(WaitUntil([&] { return received.size() == before + std::strlen(report); })) << report;
        ASSERT_TRUE(port.TakeReading());
        port.ReleaseReading();
    }
    EXPECT_EQ(received.text(), answer + "RING\r\n+CREG: 5\r\n");
    EXPECT_EQ(Count(trace.text(), "read thread ends"), 0u) << trace.text();
    port.Deinit_Port();
}

// Bytes a caller was woken for but left unread (it was done after a full
// chunk) go to the read thread as soon as the reading is given back, with no
// new data to wake it; and a caller may pass another wake descriptor later.
TEST_F(CommModuleTest, BytesACallerLeavesGoToTheReadThreadOnTheGiveBack) {
    CommModule port;
    port.SetDataCallback(&Received::Callback, &received);
    const int fd = port.Open(pty.slave());
    ASSERT_GE(fd, 0);
    std::string burst(2 * CommModule::kChunkSize + 100, 'b');
    WakeFd first;
    ASSERT_TRUE(port.TakeReading());
    pty.Send(burst);
    ASSERT_TRUE(WaitUntil([fd, &burst] {
        int n = 0;
        return ::ioctl(fd, FIONREAD, &n) == 0 && n == static_cast<int>(burst.size());
    }));
    {
        Watchdog watchdog(first);
        EXPECT_TRUE(port.ReadUntil([&] { return received.size() >= 1; }, first.fd));
    }
    const auto self = std::this_thread::get_id();
    ASSERT_EQ(received.size(), static_cast<size_t>(CommModule::kChunkSize));
    port.ReleaseReading();
    ASSERT_TRUE(WaitUntil([&] { return received.size() == burst.size(); })) << received.size() << " bytes";
    EXPECT_TRUE(received.data == burst);
    EXPECT_EQ(received.On(self), 1u) << "the rest came on the read thread";

    WakeFd second;
    ASSERT_TRUE(port.TakeReading());
    second.Signal();
    {
        Watchdog watchdog(second);
        EXPECT_TRUE(port.ReadUntil([] { return false; }, second.fd)) << "woken by the new descriptor";
    }
    uint64_t count = 0;
    ASSERT_EQ(::read(second.fd, &count, sizeof count), static_cast<ssize_t>(sizeof count));
    pty.Send("x");
    {
        Watchdog watchdog(second);
        EXPECT_TRUE(port.ReadUntil([&] { return received.size() == burst.size() + 1; }, second.fd));
    }
    EXPECT_EQ(received.On(self), 2u);
    port.ReleaseReading();
    port.Deinit_Port();
}

// A reading caller never waits on a port that has gone: a hang-up and a
// Deinit_Port from another thread both end ReadUntil, and a hang-up is left
// to the read thread, which ends once when it has the port back.
TEST_F(CommModuleTest, ReadingCallerLeavesOnHangUpAndOnClose) {
    const int before = ThreadCount();
    WakeFd wake;
    {
        CommModule port;
        port.SetDataCallback(&Received::Callback, &received);
        ASSERT_GE(port.Open(pty.slave()), 0);
        ASSERT_TRUE(port.TakeReading());
        pty.CloseMaster();
        Watchdog watchdog(wake);
        EXPECT_FALSE(port.ReadUntil([] { return false; }, wake.fd));
        watchdog.Finish();
        port.ReleaseReading();
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == before; })) << ThreadCount() << " threads";
        EXPECT_EQ(Count(trace.text(), "read thread ends"), 1u) << trace.text();
        port.Deinit_Port();
    }
    PtyPair other;
    CommModule port;
    ASSERT_GE(port.Open(other.slave()), 0);
    ASSERT_TRUE(port.TakeReading());
    std::atomic<bool> waiting{false};
    std::thread closer([&] {
        WaitUntil([&] { return waiting.load(); });
        port.Deinit_Port();
    });
    Watchdog watchdog(wake);
    EXPECT_FALSE(port.ReadUntil([&] { return waiting.exchange(true) && false; }, wake.fd));
    watchdog.Finish();
    closer.join();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.TakeReading());
    EXPECT_FALSE(port.ReadUntil([] { return false; }, wake.fd));
}

// A thread that is delivering data cannot take the reading (it would wait for
// itself) nor close the port: on the read thread and inside ReadUntil alike.
TEST_F(CommModuleTest, DeliveringThreadCannotTakeTheReadingNorClose) {
    struct Probe {
        CommModule port;
        std::mutex mutex;
        std::vector<bool> taken;
        static int Callback(int, const char*, int, void* user) {
            auto* self = static_cast<Probe*>(user);
            const bool took = self->port.TakeReading();
            self->port.Deinit_Port();  // ignored
            std::lock_guard lock(self->mutex);
            self->taken.push_back(took);
            return 0;
        }
        size_t Count() {
            std::lock_guard lock(mutex);
            return taken.size();
        }
    } probe;
    probe.port.SetDataCallback(&Probe::Callback, &probe);
    ASSERT_GE(probe.port.Open(pty.slave()), 0);
    pty.Send("x");
    ASSERT_TRUE(WaitUntil([&] { return probe.Count() == 1; }));  // on the read thread
    ASSERT_TRUE(probe.port.TakeReading());
    pty.Send("y");
    WakeFd wake;
    Watchdog watchdog(wake);
    EXPECT_TRUE(probe.port.ReadUntil([&] { return probe.Count() == 2; }, wake.fd));  // on this thread
    watchdog.Finish();
    probe.port.ReleaseReading();
    EXPECT_EQ(probe.taken, (std::vector<bool>{false, false}));
    EXPECT_TRUE(probe.port.IsOpen());
    EXPECT_EQ(Count(trace.text(), "Deinit_Port called on the port's own read thread, ignored"), 2u);
    probe.port.Deinit_Port();
}

TEST_F(CommModuleTest, DestroyingAnOpenPortTracesTheMisuseAndCloses) {
    const int before = ThreadCount();
    {
        CommModule port;
        ASSERT_GE(port.Open(pty.slave()), 0);
    }
    EXPECT_NE(trace.text().find("CommModule: handle not released!!!\n"), std::string::npos) << trace.text();
    EXPECT_EQ(ThreadCount(), before);
    CommModule again;
    EXPECT_GE(again.Open(pty.slave()), 0);  // the port was released
    again.Deinit_Port();
}

}  // namespace
