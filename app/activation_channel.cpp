#include "app/activation_channel.h"

#include "platform/named_mutex.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The socket address of path; false when the path does not fit.
bool MakeAddress(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

}  // namespace

// One notifier for the server's life, given each socket it listens on: a
// request may stop the server and start it again from inside its signal.
ActivationServer::ActivationServer(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)), notifier_(std::make_unique<QSocketNotifier>(QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Accept(); });
}

ActivationServer::~ActivationServer() {
    Stop();
}

void ActivationServer::Stop() {
    if (fd_ < 0)
        return;
    notifier_->setEnabled(false);
    ::close(fd_);
    fd_ = -1;
    ::unlink(QFile::encodeName(path_).constData());
}

bool ActivationServer::Listen(const QString& path) {
    sockaddr_un address{};
    if (fd_ >= 0 || !MakeAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::unlink(address.sun_path);
    // Only the user may connect; the peer's user is checked on each
    // connection as well, since the mode is set after the name appears.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    notifier_->setSocket(fd_);
    notifier_->setEnabled(true);
    return true;
}

void ActivationServer::Accept() {
    while (fd_ >= 0) {  // a request may have stopped the server
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return;  // nothing more waiting
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool sameUser =
            ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
        ::close(client);
        if (sameUser && onRequest_)
            onRequest_();
    }
}

bool SendActivationRequest(const QString& path, int timeoutMs) {
    sockaddr_un address{};
    if (!MakeAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A copy whose queue of waiting connections is full makes connect wait:
    // no longer than the time-out.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // The running copy acts on the connection itself and closes it without
    // reading, so it may be gone before the line is written: the connection
    // is the request, and a line the copy no longer takes changes nothing.
    const bool reached = rc == 0;
    if (reached) {
        static const char kRequest[] = "activate\n";
        (void)::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(fd);
    return reached;
}

namespace {

// How long one request to come forward may wait to be taken, and how often a
// start that waits for the copy to end asks it again.
constexpr int kAskMs = 2000;
constexpr std::chrono::milliseconds kAskAgain{250};

}  // namespace

namespace {

InstanceTurn TakeTurn(std::unique_ptr<twl::NamedMutex> lock, const std::function<bool()>& heldElsewhere,
                      const std::function<QString()>& channel, int waitMs, const std::function<void()>& onWait) {
    using Clock = std::chrono::steady_clock;
    InstanceTurn turn;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    bool waiting = false;
    bool freeBefore = false;
    while (!lock->TryLock()) {
        const QString path = channel();
        if (!path.isEmpty() && SendActivationRequest(path, kAskMs)) {
            turn.result = InstanceTurn::kBroughtForward;
            return turn;
        }
        if (!heldElsewhere()) {
            // Free but not taken: released meanwhile (taken on the next
            // round), or, when so twice in a row, a lock no one can take.
            if (freeBefore) {
                turn.result = InstanceTurn::kNoLock;
                return turn;
            }
            freeBefore = true;
            continue;
        }
        freeBefore = false;
        if (!waiting) {
            waiting = true;
            if (onWait)
                onWait();
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            turn.result = InstanceTurn::kNoAnswer;
            return turn;
        }
        if (lock->Lock(static_cast<int>(std::min(left, kAskAgain).count())))
            break;
    }
    turn.result = InstanceTurn::kTaken;
    turn.lock = std::move(lock);
    return turn;
}

}  // namespace

InstanceTurn TakeInstanceTurn(std::string_view lockName, const QString& channel, int waitMs,
                              const std::function<void()>& onWait) {
    return TakeInstanceTurn(lockName, [&channel] { return channel; }, waitMs, onWait);
}

InstanceTurn TakeInstanceTurn(std::string_view lockName, const std::function<QString()>& channel, int waitMs,
                              const std::function<void()>& onWait) {
    const std::string name(lockName);
    return TakeTurn(std::make_unique<twl::NamedMutex>(name),
                    [&name] { return twl::NamedMutex::IsHeldElsewhere(name); }, channel, waitMs, onWait);
}

InstanceTurn TakeInstanceTurn(const twl::LockFile& lockFile, const std::function<QString()>& channel, int waitMs,
                              const std::function<void()>& onWait) {
    return TakeTurn(std::make_unique<twl::NamedMutex>(lockFile),
                    [&lockFile] { return twl::NamedMutex::IsHeldElsewhere(lockFile); }, channel, waitMs, onWait);
}
