#pragma once
// Named mutexes shared between processes: a lock on a lock file.
//
// A name is the user's own: its lock file lives where only the user can
// write, so no other user can take it or put a file in its way:
// $XDG_RUNTIME_DIR when it is the user's alone, else the directory twl-<uid>
// of the temporary directory (made 0700, its owner and mode checked), else,
// should another user have taken that name, $XDG_CACHE_HOME/tarnwell-locks
// (or ~/.cache/tarnwell-locks). A name that starts with "Global\" is shared
// by every user of the machine, as a global name of the Windows namespace
// is: its lock file lives in the temporary directory, readable and writable
// by all, so that whichever user holds it, another can take it after.
//
// A LockFile names the lock file itself instead: a lock tied to a folder (a
// data folder's, beside the data in it) rather than to a user.
//
// The lock belongs to the open file, not to the process, so two NamedMutex
// objects of one process exclude each other just as two processes do, and a
// process that dies releases what it held.
//
// One object is used by one thread at a time; different objects may be used
// from different threads.

#include <string>
#include <string_view>

namespace twl {

// A lock file given by its path; made 0600 when missing.
struct LockFile {
    std::string path;
};

class NamedMutex {
public:
    explicit NamedMutex(std::string_view name);
    explicit NamedMutex(const LockFile& file);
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
    static bool IsHeldElsewhere(const LockFile& file);
    // True when an object of this process holds the mutex.
    static bool IsHeldInThisProcess(const LockFile& file);

    // The holder's note in the lock file (where it can be reached, say):
    // replaces what was there; false when not held or not written.
    bool WriteNote(std::string_view note);
    // The note of the lock file, at most 4 KiB; empty when there is none.
    static std::string ReadNote(const LockFile& file);

private:
    bool OpenFile();
    static bool HeldAt(const std::string& path, bool shared);

    std::string path_;
    bool shared_ = false;
    int fd_ = -1;
    bool held_ = false;
};

// The lock file's name for a mutex name (no directory). Every character
// outside [A-Za-z0-9._-] is replaced, so the result is always one plain file
// name; names that needed replacing, or are long, carry a hash of the
// original so that different names keep different files. A shared name's
// file is twl-global-<the rest of the name>.
std::string NamedMutexFileName(std::string_view name);

// The full path of the lock file: the lock directory and the file name.
// Empty when the user has no lock directory (none of the above could be
// made the user's alone): such a mutex can never be taken.
std::string NamedMutexPath(std::string_view name);

}  // namespace twl
