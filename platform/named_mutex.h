#pragma once
// Named mutexes shared between processes of one user: a lock on a lock file.
//
// The lock file lives in $XDG_RUNTIME_DIR (or the temporary directory when it
// is unset). The lock belongs to the open file, not to the process, so two
// NamedMutex objects of one process exclude each other just as two processes
// do, and a process that dies releases what it held.
//
// One object is used by one thread at a time; different objects may be used
// from different threads.

#include <string>
#include <string_view>

namespace twl {

class NamedMutex {
public:
    explicit NamedMutex(std::string_view name);
    ~NamedMutex();  // releases if held
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool TryLock();            // non-blocking; true when this object now holds it
    bool Lock(int timeoutMs);  // waits up to timeoutMs (-1 = forever); true when held
    void Unlock();
    bool IsHeld() const;
    // True when some holder has the mutex, another object of this process
    // included. Only looks: it never takes the lock, so it cannot make a
    // concurrent TryLock fail.
    static bool IsHeldElsewhere(std::string_view name);

private:
    bool OpenFile();

    std::string path_;
    int fd_ = -1;
    bool held_ = false;
};

// The lock file's name for a mutex name (no directory). Every character
// outside [A-Za-z0-9._-] is replaced, so the result is always one plain file
// name; names that needed replacing, or are long, carry a hash of the
// original so that different names keep different files.
std::string NamedMutexFileName(std::string_view name);

// The full path of the lock file: the lock directory and the file name.
std::string NamedMutexPath(std::string_view name);

}  // namespace twl
