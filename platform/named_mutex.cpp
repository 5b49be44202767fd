#include "platform/named_mutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace twl {

namespace {

constexpr std::size_t kMaxPlainName = 100;

bool IsPlainChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
}

std::uint64_t Fnv1a64(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string LockDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return runtime;
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    return ec || temp.empty() ? std::string("/tmp") : temp;
}

// Open-file-description locks: owned by the open file like flock locks (so
// two objects of one process exclude each other), and unlike flock they can
// be tested without taking them.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

int OpenLockFile(const std::string& path, int extraFlags) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | extraFlags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::string NamedMutexFileName(std::string_view name) {
    std::string plain;
    bool replaced = false;
    for (char c : name.substr(0, kMaxPlainName)) {
        replaced |= !IsPlainChar(c);
        plain += IsPlainChar(c) ? c : '_';
    }
    std::string file = "twl-" + plain;
    if (replaced || name.size() > kMaxPlainName) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "-%016llx",
                      static_cast<unsigned long long>(Fnv1a64(name)));
        file += hash;
    }
    return file + ".lock";
}

std::string NamedMutexPath(std::string_view name) {
    return LockDirectory() + "/" + NamedMutexFileName(name);
}

NamedMutex::NamedMutex(std::string_view name) : path_(NamedMutexPath(name)) {}

NamedMutex::~NamedMutex() {
    // Closing the file releases the lock. The file itself stays: removing it
    // would let a waiter lock an unlinked file while a newcomer locks a new one.
    if (fd_ >= 0)
        ::close(fd_);
}

bool NamedMutex::OpenFile() {
    // Opened lazily so that a lock directory that appears later still works.
    if (fd_ < 0)
        fd_ = OpenLockFile(path_, O_CREAT);
    return fd_ >= 0;
}

bool NamedMutex::TryLock() {
    if (held_)
        return true;
    if (!OpenFile())
        return false;
    struct flock lock = WholeFile(F_WRLCK);
    held_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    return held_;
}

bool NamedMutex::Lock(int timeoutMs) {
    if (held_)
        return true;
    if (!OpenFile())
        return false;
    if (timeoutMs < 0) {
        struct flock lock = WholeFile(F_WRLCK);
        int rc;
        do {
            rc = ::fcntl(fd_, F_OFD_SETLKW, &lock);
        } while (rc != 0 && errno == EINTR);
        held_ = rc == 0;
        return held_;
    }
    // A blocking lock cannot time out, so a bounded wait retries the
    // non-blocking one with a short, growing pause.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    while (!TryLock()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

void NamedMutex::Unlock() {
    if (!held_)
        return;
    struct flock lock = WholeFile(F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &lock);
    held_ = false;
}

bool NamedMutex::IsHeld() const {
    return held_;
}

bool NamedMutex::IsHeldElsewhere(std::string_view name) {
    const int fd = OpenLockFile(NamedMutexPath(name), 0);
    if (fd < 0)
        return false;  // no lock file: nobody has ever held it
    struct flock probe = WholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace twl
