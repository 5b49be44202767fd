#include "modem/link/comm_module.h"

#include "modem/link/debug_out.h"
#include "platform/com_ports.h"
#include "platform/trace.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Handles are traced the way the port's traces always showed them: "0x" and
// eight upper-case hexadecimal digits (the descriptor number here).

namespace {

constexpr int kWriteRetries = 10;  // short writes retried in a row before giving up

// Opens the device for this process alone. TIOCEXCL keeps other processes
// out (except privileged ones); the lock also keeps out a second open of the
// same device in this process and privileged processes that lock too.
int OpenExclusive(const std::string& path, int& err) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);  // fails on a non-tty, which Configure then reports
    return fd;
}

void CloseDevice(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);  // also releases the lock
}

void Wake(int wakeFd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

// Two epoll sets watch the port, both registered once at Open: the caller
// set, which a caller that took the reading waits on (with the stop
// descriptor and its own wake descriptor), and the read thread's set (with
// the stop descriptor). The port is exclusive in both, and the caller set is
// registered first: data wakes the caller when one waits, and only
// otherwise the read thread. A read thread woken while a caller holds the
// reading takes the port out of its set until the reading is given back. So
// a command costs its write, one wait and its reads, with no change of the
// sets unless its answer came before the caller waited.
constexpr uint32_t kPortEvents = EPOLLIN | EPOLLEXCLUSIVE;

// What an event of the caller set is for.
enum CallerTag : uint32_t { kTagPort, kTagStop, kTagWake };

bool AddToSet(int set, int fd, uint32_t events, uint32_t tag) {
    epoll_event e{};
    e.events = events;
    e.data.u32 = tag;
    return ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &e) == 0;
}

// A set of the port and the stop descriptor; -1 on failure.
int NewWaitSet(int fd, int stopFd) {
    const int set = ::epoll_create1(EPOLL_CLOEXEC);
    if (set < 0)
        return -1;
    if (!AddToSet(set, fd, kPortEvents, kTagPort) || !AddToSet(set, stopFd, EPOLLIN, kTagStop)) {
        ::close(set);
        return -1;
    }
    return set;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

CommModule::CommModule() = default;

CommModule::~CommModule() {
    if (IsOpen()) {
        DebugOutA("CommModule: handle not released!!!\n");
        Deinit_Port();
    }
}

void CommModule::SetOpenRetry(int attempts, int delayMs) {
    openAttempts_ = attempts > 0 ? attempts : 1;
    openDelayMs_ = delayMs > 0 ? delayMs : 0;
}

void CommModule::SetWriteTiming(int timeoutMs, int retryDelayMs) {
    writeTimeoutMs_ = timeoutMs > 0 ? timeoutMs : 0;
    writeRetryDelayMs_ = retryDelayMs > 0 ? retryDelayMs : 0;
}

void CommModule::EnableTrace(bool on) { trace_ = on; }

bool CommModule::IsOpen() const {
    std::lock_guard lock(stateMutex_);
    return fd_ >= 0;
}

bool CommModule::SetDataCallback(DataCallback cb, void* user) {
    std::lock_guard lock(callbackMutex_);
    callback_ = cb;
    user_ = user;
    return true;
}

int CommModule::Open(const char* portName) {
    if (!portName)
        return -1;
    std::lock_guard life(lifeMutex_);
    if (IsOpen()) {
        DebugOutA("CommModule: %s not opened, this port object is open already\n", portName);
        return -1;
    }
    const int fd = OpenWithRetry(portName, twl::PortNameToDevicePath(portName));
    if (fd < 0)
        return -1;
    DebugOutA("Open %s succeeded!!!\n", portName);
    if (!Configure(fd, portName)) {
        CloseDevice(fd);
        return -1;
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The caller set first: its place ahead of the read thread's decides
    // which of two waiting threads data wakes.
    const int callerFd = wakeFd < 0 ? -1 : NewWaitSet(fd, wakeFd);
    const int waitFd = callerFd < 0 ? -1 : NewWaitSet(fd, wakeFd);
    if (waitFd < 0) {
        CloseDevice(fd);
        for (int own : {wakeFd, callerFd})
            if (own >= 0)
                ::close(own);
        DebugOutA("CommModule: comport handle: 0x%08X\n", 0u);
        return -1;
    }
    {
        std::lock_guard lock(stateMutex_);
        fd_ = fd;
        wakeFd_ = wakeFd;
        waitFd_ = waitFd;
        callerFd_ = callerFd;
        callerWake_ = -1;
    }
    if (!StartReadThread(fd, waitFd)) {
        std::lock_guard lock(stateMutex_);
        fd_ = -1;
        wakeFd_ = -1;
        waitFd_ = -1;
        callerFd_ = -1;
        CloseDevice(fd);
        ::close(wakeFd);
        ::close(waitFd);
        ::close(callerFd);
        return -1;
    }
    DebugOutA("CommModule: open comport success: %s,  handle=0x%08X\n", portName, static_cast<unsigned>(fd));
    return fd;
}

bool CommModule::StartReadThread(int fd, int waitFd) {
    try {
        reader_ = std::thread(&CommModule::ReadThread, this, fd, waitFd);
        readerId_ = reader_.get_id();
        return true;
    } catch (const std::system_error& e) {
        DebugOutA("CommModule: read thread not started: %s\n", e.what());
        return false;
    }
}

void CommModule::StopReadThread(int wakeFd) {
    if (wakeFd >= 0)
        Wake(wakeFd);  // ends the read thread and any Write's wait
    if (reader_.joinable())
        reader_.join();
    readerId_ = std::thread::id();
}

bool CommModule::Tracing() const { return trace_ && twl::TraceEnabled(); }

void CommModule::FlushTrace(SecretMasker& mask, const char* tag) {
    if (!Tracing()) {
        mask.Skip("\n");  // starts afresh
        return;
    }
    const std::string held = mask.Flush();
    if (!held.empty())
        DebugOutA("\r\n[%s] %s\r\n", tag, held.c_str());
}

int CommModule::OpenWithRetry(const char* portName, const std::string& path) {
    const int attempts = openAttempts_;
    int err = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const int fd = OpenExclusive(path, err);
        if (fd >= 0)
            return fd;
        DebugOutA("try %d: Failed to open %s, err = %d\n", attempt, portName, err);
        if (attempt < attempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(openDelayMs_.load()));
    }
    DebugOutA("eventually Failed to open %s, err = %d\n", portName, err);
    return -1;
}

bool CommModule::Configure(int fd, const char* portName) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        DebugOutA("[Com%s]: GetCommState failed\n", portName);
        return false;
    }
    // Raw 8N1 with RTS/CTS; no software flow control, no character processing.
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads never block (the port is non-blocking); with VMIN 1 a read that
    // finds the port empty fails with EAGAIN, while VMIN 0 would return 0,
    // which reads as a hang-up. A reader can find it empty whenever another
    // reader took the bytes it was woken for.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        DebugOutA("[Com%s]: SetCommState failed\n", portName);
        return false;
    }
    // The port runs with DTR low. Pseudo-terminals have no modem-control
    // lines and refuse this; that is no reason to fail.
    const int dtr = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIC, &dtr);
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        DebugOutA("[Com%s]: PurgeComm failed\n", portName);
        return false;
    }
    return true;
}

void CommModule::ReadThread(int fd, int waitFd) {
    for (;;) {
        epoll_event events[2];
        const int ready = ::epoll_wait(waitFd, events, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            DebugOutA("\r\n[rxd] poll failed, err = %d, read thread ends\r\n", errno);
            break;
        }
        uint32_t portEvents = 0;
        bool stop = false;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.u32 == kTagStop)
                stop = true;
            else
                portEvents = events[i].events;
        }
        if (stop)
            break;  // Deinit_Port
        if (portEvents == 0)
            continue;
        {
            // A caller holds the reading: the port leaves this set until it
            // is given back (then it is level-triggered again, so what is
            // still there is reported at once).
            std::lock_guard lock(stateMutex_);
            if (taken_) {
                if (!detached_)
                    detached_ = ::epoll_ctl(waitFd, EPOLL_CTL_DEL, fd, nullptr) == 0;
                continue;
            }
        }
        if (portEvents & EPOLLIN) {
            // A caller that took the reading and gave it back meanwhile may
            // have read the bytes already: then there is nothing.
            std::lock_guard rx(rxMutex_);
            int err = 0;
            if (ReceiveChunk(fd, err) == Received::End) {
                if (err == 0)
                    DebugOutA("\r\n[rxd] m_dwRead==0\r\n");
                DebugOutA("\r\n[rxd] port hung up, err = %d, read thread ends\r\n", err);
                break;
            }
        } else if (portEvents & (EPOLLHUP | EPOLLERR)) {
            DebugOutA("\r\n[rxd] port hung up, events = 0x%x, read thread ends\r\n", portEvents);
            break;
        }
    }
    std::lock_guard rx(rxMutex_);
    FlushTrace(rxMask_, "rxd");
}

CommModule::Received CommModule::ReceiveChunk(int fd, int& err) {
    const ssize_t n = ::read(fd, readBuffer_, kChunkSize);
    if (n > 0) {
        Deliver(static_cast<int>(n));
        return n == kChunkSize ? Received::Full : Received::Chunk;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return Received::Nothing;
    // On a non-blocking tty, 0 after POLLIN is end of file: the peer hung up.
    err = n < 0 ? errno : 0;
    return Received::End;
}

bool CommModule::TakeReading() {
    const auto self = std::this_thread::get_id();
    if (readerId_.load() == self || foregroundId_.load() == self)
        return false;  // delivering data right now: its reading cannot wait for itself
    std::lock_guard lock(stateMutex_);
    if (fd_ < 0 || closing_ || taken_)
        return false;
    taken_ = true;
    return true;
}

void CommModule::ReleaseReading() {
    std::lock_guard lock(stateMutex_);
    if (!taken_)
        return;
    taken_ = false;
    if ((!detached_ && !missed_) || fd_ < 0 || closing_)
        return;
    // The read thread let the port go while the caller read, or the caller
    // took a wake-up for bytes or a hang-up it left unread: registering the
    // port again makes the read thread's set look at it.
    if (!detached_ && ::epoll_ctl(waitFd_, EPOLL_CTL_DEL, fd_, nullptr) != 0)
        DebugOutA("\r\n[rxd] port not taken from the read thread, err = %d\r\n", errno);
    detached_ = false;
    missed_ = false;
    if (!AddToSet(waitFd_, fd_, kPortEvents, kTagPort))
        DebugOutA("\r\n[rxd] port not given back to the read thread, err = %d\r\n", errno);
}

bool CommModule::WatchCallerWake(int wakeFd) {
    if (wakeFd == callerWake_)
        return true;
    if (callerWake_ >= 0)
        ::epoll_ctl(callerFd_, EPOLL_CTL_DEL, callerWake_, nullptr);  // may be closed already
    callerWake_ = -1;
    if (wakeFd < 0 || !AddToSet(callerFd_, wakeFd, EPOLLIN, kTagWake))
        return false;
    callerWake_ = wakeFd;
    return true;
}

bool CommModule::ReadUntil(const std::function<bool()>& done, int wakeFd, const std::function<int()>& waitMs) {
    int fd = -1;
    int set = -1;
    {
        std::lock_guard lock(stateMutex_);
        if (!taken_ || fd_ < 0 || closing_ || !WatchCallerWake(wakeFd))
            return false;
        fd = fd_;
        set = callerFd_;
        ++users_;
    }
    foregroundId_ = std::this_thread::get_id();
    // Set when this caller leaves bytes or a hang-up that it was woken for
    // unread: the read thread, which that wake-up passed by, is told on the
    // give-back.
    bool leftBehind = false;
    struct Leave {
        CommModule& self;
        const bool& leftBehind;
        ~Leave() {
            self.foregroundId_ = std::thread::id();
            std::lock_guard lock(self.stateMutex_);
            self.missed_ = self.missed_ || leftBehind;
            --self.users_;
            self.usersLeft_.notify_all();
        }
    } leave{*this, leftBehind};

    bool full = false;  // the last read filled a whole chunk: more is likely there already
    while (!done()) {
        if (full) {
            std::lock_guard rx(rxMutex_);
            int err = 0;
            const Received got = ReceiveChunk(fd, err);
            if (got == Received::End) {
                leftBehind = true;  // the read thread traces it once it has the port back
                return false;
            }
            full = got == Received::Full;
            if (got != Received::Nothing)
                continue;
        }
        epoll_event events[3];
        const int ready = ::epoll_wait(set, events, 3, waitMs ? waitMs() : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            leftBehind = true;
            return false;
        }
        if (ready == 0)
            return true;  // waited as long as asked
        uint32_t port = 0;
        bool stop = false;
        bool woken = false;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.u32 == kTagPort)
                port = events[i].events;
            else if (events[i].data.u32 == kTagStop)
                stop = true;
            else
                woken = true;
        }
        if (stop)
            return false;  // Deinit_Port
        if (port & EPOLLIN) {
            std::lock_guard rx(rxMutex_);
            int err = 0;
            const Received got = ReceiveChunk(fd, err);
            if (got == Received::End) {
                leftBehind = true;
                return false;
            }
            full = got == Received::Full;
            continue;
        }
        if (port & (EPOLLHUP | EPOLLERR)) {
            leftBehind = true;
            return false;
        }
        if (woken)
            return true;
    }
    leftBehind = full;
    return true;
}

void CommModule::Deliver(int length) {
    readBuffer_[length] = '\0';
    std::lock_guard lock(callbackMutex_);
    const std::string_view chunk(readBuffer_, static_cast<size_t>(length));
    if (!callback_) {
        DebugOutA("\r\n[rxd] m_data_cb==NULL, %d bytes lost !!!!!\r\n", length);
        rxMask_.Skip(chunk);
        return;
    }
    if (Tracing()) {
        const std::string shown = rxMask_.Feed(chunk);
        if (!shown.empty())
            DebugOutA("\r\n[rxd] %s\r\n", shown.c_str());
    } else {
        rxMask_.Skip(chunk);
    }
    callback_(0, readBuffer_, length, user_);
}

// One write call: as many bytes as the port takes before the write time-out.
// Returns the count written, or -1 with err set on an error or when
// Deinit_Port asks to stop (ECANCELED).
int CommModule::WriteWithin(int fd, int wakeFd, const char* data, int length, int& err) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs_.load());
    int written = 0;
    // The port usually takes a command at once: try the write before waiting.
    const ssize_t first = ::write(fd, data, static_cast<size_t>(length));
    if (first > 0)
        written = static_cast<int>(first);
    else if (first < 0 && errno != EAGAIN && errno != EINTR) {
        err = errno;
        return -1;
    }
    while (written < length) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            err = errno;
            return -1;
        }
        if (ready == 0)
            break;  // time-out: a short write
        if (fds[1].revents != 0) {
            err = ECANCELED;
            return -1;
        }
        if (!(fds[0].revents & POLLOUT)) {
            err = EIO;  // hung up or in error, nothing can be written
            return -1;
        }
        const ssize_t n = ::write(fd, data + written, static_cast<size_t>(length - written));
        if (n > 0)
            written += static_cast<int>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            err = errno;
            return -1;
        }
    }
    return written;
}

// The pause before a retry; false when Deinit_Port cut it short.
bool CommModule::PauseBeforeRetry(int wakeFd) const {
    pollfd wake = {wakeFd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&wake, 1, writeRetryDelayMs_.load());
    while (ready < 0 && errno == EINTR);
    return ready == 0;
}

// The data of a failed write as its trace shows it; the line it was part of
// is broken off, so nothing stays held back.
std::string CommModule::ShownOnFailure(const char* data, int length) {
    return txMask_.Feed(std::string_view(data, static_cast<size_t>(length))) + txMask_.Flush();
}

void CommModule::TraceWriteError(int err, const char* data, int length) {
    if (!Tracing()) {
        txMask_.Skip(std::string_view(data, static_cast<size_t>(length)));
        txMask_.Skip("\n");  // the line is broken off
        return;
    }
    const std::string shown = ShownOnFailure(data, length);
    DebugOutA("\r\n[error] WriteFile failed: %d, [txd]%s\r\n", err, shown.c_str());
}

bool CommModule::Write(const char* data, int length) {
    if (length <= 0)
        return true;
    std::lock_guard wire(writeMutex_);
    int fd = -1;
    int wakeFd = -1;
    {
        std::lock_guard lock(stateMutex_);
        if (fd_ < 0 || closing_) {
            TraceWriteError(EBADF, data, length);
            return false;
        }
        fd = fd_;
        wakeFd = wakeFd_;
        ++users_;
    }
    struct Leave {  // Deinit_Port closes the port only once every writer has left
        CommModule& self;
        ~Leave() {
            std::lock_guard lock(self.stateMutex_);
            --self.users_;
            self.usersLeft_.notify_all();
        }
    } leave{*this};

    int total = 0;
    int shortWrites = 0;
    while (total < length) {
        const int remaining = length - total;
        int err = 0;
        const int written = WriteWithin(fd, wakeFd, data + total, remaining, err);
        if (written < 0) {
            TraceWriteError(err, data, length);
            return false;
        }
        total += written;
        if (written == remaining) {
            shortWrites = 0;
            continue;
        }
        if (Tracing())
            DebugOutA("\r\n[error] not write done. To write =%d, written = %d\r\n", remaining, written);
        if (shortWrites == kWriteRetries) {
            if (Tracing()) {
                const std::string shown = ShownOnFailure(data, length);
                DebugOutA("\r\n[error] write failed: <%s>\r\n", shown.c_str());
            } else {
                txMask_.Skip(std::string_view(data, static_cast<size_t>(length)));
                txMask_.Skip("\n");
            }
            return false;
        }
        ++shortWrites;
        if (!PauseBeforeRetry(wakeFd)) {
            TraceWriteError(ECANCELED, data, length);
            return false;
        }
    }
    const std::string_view sent(data, static_cast<size_t>(length));
    if (Tracing()) {
        const std::string shown = txMask_.Feed(sent);
        if (!shown.empty())
            DebugOutA("\r\n[txd] %s\r\n", shown.c_str());
    } else {
        txMask_.Skip(sent);
    }
    return true;
}

void CommModule::Deinit_Port() {
    if (readerId_.load() == std::this_thread::get_id() || foregroundId_.load() == std::this_thread::get_id()) {
        DebugOutA("CommModule: Deinit_Port called on the port's own read thread, ignored\n");
        return;
    }
    std::lock_guard life(lifeMutex_);
    int wakeFd;
    {
        std::lock_guard lock(stateMutex_);
        closing_ = true;
        wakeFd = wakeFd_;
    }
    StopReadThread(wakeFd);

    std::unique_lock lock(stateMutex_);
    usersLeft_.wait(lock, [this] { return users_ == 0; });
    if (fd_ >= 0) {
        DebugOutA("\r\n[Deinit_Port] close handle: 0x%08X", static_cast<unsigned>(fd_));
        CloseDevice(fd_);
        fd_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    if (waitFd_ >= 0) {
        ::close(waitFd_);
        waitFd_ = -1;
    }
    if (callerFd_ >= 0) {
        ::close(callerFd_);
        callerFd_ = -1;
    }
    callerWake_ = -1;
    missed_ = false;
    detached_ = false;
    taken_ = false;
    closing_ = false;
    lock.unlock();

    std::lock_guard wire(writeMutex_);  // after stateMutex_, never inside it
    FlushTrace(txMask_, "txd");
}
