/*
 * Starts one external program, collects its stderr and reports how it ended, blocking the calling
 * thread meanwhile. RunSynthesizer opens a pipe, spawns the child through SpawnSetup and closes
 * its own copy of the write end. WaitForExit then alternates between checking for the child's exit
 * and emptying the pipe, until the child ends or the deadline passes. A child that overruns is
 * killed with its process group and reaped before the result is returned.
 */
#include "modem/data/imelody_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Output past this limit is still read but dropped, so a talkative child does not stall on a full
// pipe.
constexpr size_t kMaxErrorOutput = 4096;
// Upper bound on one wait between exit checks, since a silent pipe does not tell whether the child
// has ended.
constexpr int kPollMs = 20;

// Sole owner of a descriptor, with -1 for none; Reset can be repeated, so closing early and then
// destroying closes only once.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The spawn recipe: stdin and stdout on /dev/null, stderr into the pipe,
// the working directory, every other descriptor closed; a new process group
// with default signal handling.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;

    SpawnSetup(int errWrite, const std::string& workDir) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Must come before the closefrom below, which closes errWrite itself; the copy at 2 also
        // lacks the close-on-exec flag and so survives the exec.
        posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_init(&attr);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        // Ignored signals stay ignored across an exec, so they are put back to default explicitly.
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        // Group 0 makes the child's pid its group id as well, which the kill(-pid) on timeout
        // relies on.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Reads what the pipe holds now; closes it at its end.
void DrainPipe(Fd& pipe, std::string& out) {
    char buf[1024];
    for (;;) {
        ssize_t n = read(pipe.get(), buf, sizeof buf);
        if (n > 0) {
            // Appends only what still fits: with 4000 bytes held and 1024 read, 96 are kept, and
            // after that none.
            out.append(buf, std::min(size_t(n), kMaxErrorOutput - std::min(out.size(), kMaxErrorOutput)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;  // nothing more for now (a child of the program may hold the pipe)
        // End of file or a real error: the descriptor becomes -1, and WaitForExit from then on
        // only sleeps between checks.
        pipe.Reset();
        return;
    }
}

enum class WaitEnd { kEnded, kLost, kDeadline };

// Waits for the child, reading its stderr meanwhile.
WaitEnd WaitForExit(pid_t pid, Fd& errRead, std::chrono::steady_clock::time_point deadline, int& status,
                    std::string& errorOutput) {
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        // Checked before the deadline, so a child that has already ended counts as ended even when
        // time is up. The last drain picks up output written just before the exit.
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (errRead.get() >= 0)
                DrainPipe(errRead, errorOutput);
            return r == pid ? WaitEnd::kEnded : WaitEnd::kLost;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return WaitEnd::kDeadline;
        pollfd p{errRead.get(), POLLIN, 0};
        // With 500 ms left this waits 20 ms, with 7 ms left only 7.
        int timeout = int(std::min<long long>(left.count(), kPollMs));
        if (errRead.get() >= 0) {
            if (poll(&p, 1, timeout) > 0)
                DrainPipe(errRead, errorOutput);
        } else {
            poll(nullptr, 0, timeout);
        }
    }
}

}  // namespace

std::string SynthRunResult::Describe() const {
    switch (outcome) {
    case Outcome::kNotStarted: return std::string("could not be started: ") + std::strerror(error);
    case Outcome::kExited: return "exit code " + std::to_string(exitCode);
    case Outcome::kKilledBySignal: return "ended by a signal";
    case Outcome::kTimedOut: return "did not end in time and was stopped";
    case Outcome::kLost: return "its end could not be observed";
    }
    return {};
}

SynthRunResult RunSynthesizer(const std::string& program, const std::vector<std::string>& args,
                              const std::string& workDir, std::chrono::milliseconds timeLimit) {
    SynthRunResult result;
    int fds[2];
    // Non-blocking, so that DrainPipe returns on an empty pipe instead of holding up the deadline
    // check.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.error = errno;
        return result;
    }
    Fd errRead(fds[0]);
    Fd errWrite(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    {
        SpawnSetup setup(errWrite.get(), workDir);
        // posix_spawn returns the error number rather than setting errno.
        result.error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    }
    // While this copy stays open, the read end could never report end of file.
    errWrite.Reset();
    if (result.error != 0)
        return result;
    int status = 0;
    WaitEnd end = WaitForExit(pid, errRead, std::chrono::steady_clock::now() + timeLimit, status,
                              result.errorOutput);
    if (end == WaitEnd::kDeadline) {
        kill(-pid, SIGKILL);  // the whole group, should the program have started others
        // Reaps the killed child so that no zombie remains, retrying when a signal interrupts the
        // wait.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.outcome = SynthRunResult::Outcome::kTimedOut;
    } else if (end == WaitEnd::kLost) {
        result.outcome = SynthRunResult::Outcome::kLost;  // someone else reaped it
    } else if (WIFEXITED(status)) {
        result.outcome = SynthRunResult::Outcome::kExited;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.outcome = SynthRunResult::Outcome::kKilledBySignal;
    }
    return result;
}
