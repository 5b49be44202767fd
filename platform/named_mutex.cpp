#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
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

std::string TempDirectory() {
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    return ec || temp.empty() ? std::string("/tmp") : temp;
}

// A directory of this user that no one else can write to (so no one else
// can put a file in it): owned by the user, not writable by group or others.
// follow: a symbolic link to such a directory counts (a runtime directory
// the session names); a directory this process makes is taken as it is.
bool IsPrivateDirectory(const std::string& path, bool follow) {
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// path made (0700) when missing; path when it is then the user's alone.
std::optional<std::string> PrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(path.c_str(), 0700);  // the user's own, whatever mode it was left with
    if (!IsPrivateDirectory(path, false))
        return std::nullopt;
    return path;
}

// Where this user's locks live: the session's runtime directory when it is
// the user's alone; else a directory of the user's own in the temporary
// directory; should another user hold that name, one in the user's cache
// directory. Empty when there is none of them.
std::string UserLockDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateDirectory(runtime, true))
        return runtime;
    if (auto dir = PrivateDirectory(TempDirectory() + "/twl-" + std::to_string(::geteuid())))
        return *dir;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (cache != nullptr && cache[0] == '/')
        base = cache;
    else if (home != nullptr && home[0] == '/')
        base = std::string(home) + "/.cache";
    if (base.empty())
        return {};
    ::mkdir(base.c_str(), 0700);  // the cache directory itself may be missing
    return PrivateDirectory(base + "/tarnwell-locks").value_or(std::string());
}

// A name shared by every user of the machine, as a global name of the
// Windows namespace is: "Global\" before the rest.
constexpr std::string_view kGlobalPrefix = "Global\\";

bool IsGlobal(std::string_view name) {
    return name.substr(0, kGlobalPrefix.size()) == kGlobalPrefix;
}

// The lock files the objects of this process hold, one entry per holder.
std::mutex g_heldMutex;
std::multiset<std::string>& HeldHere() {
    static std::multiset<std::string> held;
    return held;
}

void NoteHeld(const std::string& path, bool held) {
    std::lock_guard lock(g_heldMutex);
    if (held) {
        HeldHere().insert(path);
    } else if (auto it = HeldHere().find(path); it != HeldHere().end()) {
        HeldHere().erase(it);
    }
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

int OpenFile(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The lock file opened for writing (a write lock needs it); create: made
// when missing. A shared lock file is made readable and writable by every
// user whatever the umask, so that any user can take it; an existing one is
// opened without O_CREAT, which a sticky directory refuses for another
// user's file (protected_regular). Anything but a regular file is refused.
int OpenLockFile(const std::string& path, bool shared, bool create) {
    if (path.empty())
        return -1;
    int fd = OpenFile(path, 0, 0);
    if (fd < 0 && errno == ENOENT && create) {
        fd = OpenFile(path, O_CREAT | O_EXCL, shared ? 0666 : 0600);
        if (fd >= 0 && shared)
            ::fchmod(fd, 0666);
        else if (fd < 0 && errno == EEXIST)
            fd = OpenFile(path, 0, 0);  // another process made it meanwhile
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string NamedMutexFileName(std::string_view name) {
    const bool global = IsGlobal(name);
    if (global)
        name.remove_prefix(kGlobalPrefix.size());
    std::string plain;
    bool replaced = false;
    for (char c : name.substr(0, kMaxPlainName)) {
        replaced |= !IsPlainChar(c);
        plain += IsPlainChar(c) ? c : '_';
    }
    std::string file = (global ? "twl-global-" : "twl-") + plain;
    if (replaced || name.size() > kMaxPlainName) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "-%016llx",
                      static_cast<unsigned long long>(Fnv1a64(name)));
        file += hash;
    }
    return file + ".lock";
}

std::string NamedMutexPath(std::string_view name) {
    const std::string dir = IsGlobal(name) ? TempDirectory() : UserLockDirectory();
    return dir.empty() ? std::string() : dir + "/" + NamedMutexFileName(name);
}

NamedMutex::NamedMutex(std::string_view name) : path_(NamedMutexPath(name)), shared_(IsGlobal(name)) {}

NamedMutex::NamedMutex(const LockFile& file) : path_(file.path) {}

NamedMutex::~NamedMutex() {
    if (held_)
        NoteHeld(path_, false);
    // Closing the file releases the lock. The file itself stays: removing it
    // would let a waiter lock an unlinked file while a newcomer locks a new one.
    if (fd_ >= 0)
        ::close(fd_);
}

bool NamedMutex::OpenFile() {
    // Opened lazily so that a lock directory that appears later still works.
    if (fd_ < 0)
        fd_ = OpenLockFile(path_, shared_, true);
    return fd_ >= 0;
}

bool NamedMutex::TryLock() {
    if (held_)
        return true;
    if (!OpenFile())
        return false;
    struct flock lock = WholeFile(F_WRLCK);
    held_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    if (held_)
        NoteHeld(path_, true);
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
        if (held_)
            NoteHeld(path_, true);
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
    NoteHeld(path_, false);
}

bool NamedMutex::IsHeld() const {
    return held_;
}

bool NamedMutex::IsHeldElsewhere(std::string_view name) {
    return HeldAt(NamedMutexPath(name), IsGlobal(name));
}

bool NamedMutex::IsHeldElsewhere(const LockFile& file) {
    return HeldAt(file.path, false);
}

bool NamedMutex::HeldAt(const std::string& path, bool shared) {
    const int fd = OpenLockFile(path, shared, false);
    if (fd < 0)
        return false;  // no lock file: nobody has ever held it
    struct flock probe = WholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool NamedMutex::IsHeldInThisProcess(const LockFile& file) {
    std::lock_guard lock(g_heldMutex);
    return HeldHere().count(file.path) > 0;
}

bool NamedMutex::WriteNote(std::string_view note) {
    if (!held_ || ::ftruncate(fd_, 0) != 0)
        return false;
    size_t done = 0;
    while (done < note.size()) {
        const ssize_t n = ::pwrite(fd_, note.data() + done, note.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string NamedMutex::ReadNote(const LockFile& file) {
    const int fd = OpenLockFile(file.path, false, false);
    if (fd < 0)
        return {};
    std::string note(4096, '\0');
    ssize_t n;
    do {
        n = ::pread(fd, note.data(), note.size(), 0);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    note.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return note;
}

}  // namespace twl
