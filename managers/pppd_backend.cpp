// The dial service over pppd: per dial an options file and a chat script in
// a private directory, pppd started as `pppd call <peer> file <options>`
// (the privileged options in the root-owned peers file) with the password
// on a pipe and its log output on another, the connection's state from the
// pid file pppd writes and the ppp interface, hang-up by SIGTERM (SIGKILL
// when it does not end).
#include "managers/dial_backend.h"

#include "modem/link/debug_out.h"

#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

bool SafeScriptText(const std::string& s, bool allowQuote) {
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7f || c == '\\' || c == '\'' || c == '^') return false;
        if (c == '"' && !allowQuote) return false;
    }
    return true;
}

bool SafeNumber(const std::string& s) {
    if (s.empty() || s.size() > 40) return false;
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || c == '+')) return false;
    return true;
}

// The init line is ours ("AT+CGDCONT=1,"type","apn",...); its quotes are
// the command's own, so only the quoted fields' insides are checked.
bool SafeInitLine(const std::string& s) {
    if (!SafeScriptText(s, true)) return false;
    return s.rfind("AT", 0) == 0;
}

bool SafeOptionWord(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
    return true;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WritePrivateFile(const std::string& path, const std::string& text) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return (::close(fd) == 0) && ok;
}

// A directory only this user can enter: $XDG_RUNTIME_DIR/tarnwell-ppp, else
// one in the temporary directory named after the user id.
std::string PrivateWorkDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? std::string(runtime) + "/tarnwell-ppp"
                                          : "/tmp/tarnwell-ppp-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077))
        return {};
    return dir;
}

}  // namespace

std::string BuildChatScript(const DialRequest& r) {
    std::string number = r.number.empty() ? "*99#" : r.number;
    if (!SafeNumber(number) || !SafeInitLine(r.initLine)) return {};
    std::string s;
    for (const char* abort : {"NO CARRIER", "ERROR", "BUSY", "NO DIALTONE", "NO ANSWER"})
        s += std::string("ABORT '") + abort + "'\n";
    s += "TIMEOUT 30\n";
    s += "'' 'AT'\n";
    s += "OK '" + r.initLine + "'\n";
    s += "OK 'ATD" + number + "'\n";
    s += "CONNECT ''\n";
    return s;
}

std::string BuildPppdOptions(const DialRequest& r, const std::string& chatPath, const std::string& chatScriptPath,
                             int passwordFd) {
    for (const std::string* word : {&r.device, &chatPath, &chatScriptPath, &r.user})
        if (!SafeOptionWord(*word) || word->find('\'') != std::string::npos) return {};
    if (r.device.empty()) return {};
    std::string s;
    s += "\"" + r.device + "\"\n";
    s += "115200\ncrtscts\nmodem\nlock\n";
    s += "nodetach\n";
    s += "noipdefault\ndefaultroute\nusepeerdns\n";
    if (r.protocols == 2) s += "+ipv6\nnoip\n";
    else if (r.protocols == 3) s += "+ipv6\n";
    s += "connect \"'" + chatPath + "' -v -f '" + chatScriptPath + "'\"\n";
    if (!r.user.empty()) s += "user \"" + r.user + "\"\n";
    if (passwordFd >= 0) s += "passwordfd " + std::to_string(passwordFd) + "\n";
    return s;
}

std::vector<std::string> BuildPppdArgv(const std::string& pppdPath, const std::string& peer,
                                       const std::string& optionsPath) {
    return {pppdPath, "call", peer, "file", optionsPath};
}

std::string PppdUnavailable(const PppdPaths& paths, uid_t uid, const std::vector<gid_t>& groups) {
    struct stat st {};
    if (::stat(paths.pppd.c_str(), &st) != 0) return "pppd is not installed";
    if (::stat(paths.chat.c_str(), &st) != 0) return "chat is not installed";
    ::stat(paths.pppd.c_str(), &st);
    if (uid != 0 && !(st.st_mode & S_IXOTH)) {
        bool member = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
        if (!member) {
            const group* g = ::getgrgid(st.st_gid);
            return std::string("user not in group ") + (g && g->gr_name ? g->gr_name : std::to_string(st.st_gid));
        }
    }
    const std::string peer = paths.peersDir + "/" + paths.peer;
    if (::stat(peer.c_str(), &st) != 0)
        return errno == EACCES ? "user not in group dip" : "no " + peer + " (run scripts/setup.sh)";
    if (::stat(paths.devPpp.c_str(), &st) != 0) return "no " + paths.devPpp + " (kernel module ppp_generic)";
    return {};
}

std::string PppdExitText(int code) {
    switch (code) {
    case 0: return "pppd ended";
    case 1: return "pppd failed";
    case 2: return "pppd refused its options";
    case 3: return "pppd is not setuid root";
    case 4: return "the kernel has no PPP support";
    case 5: return "pppd was stopped";
    case 6: return "the modem port is locked by another program";
    case 7: return "the modem port could not be opened";
    case 8: return "the modem did not connect";
    case 10: return "the network refused the IP settings";
    case 11: return "the network failed to authenticate";
    case 12: return "the link was idle";
    case 13: return "the connect time limit was reached";
    case 15: return "the network stopped answering";
    case 16: return "the modem hung up";
    case 17: return "the link loops back";
    case 19: return "the user name or password was refused";
    default: return "pppd ended with status " + std::to_string(code);
    }
}

namespace {

constexpr int kPasswordFd = 3;
constexpr int kLinkPollMs = 200;  // while a dial waits for its link
constexpr int kKillAfterMs = 5000;
constexpr size_t kOutputTail = 4096;

int PidFdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

namespace {

// A line pppd starts with its own name ("/usr/sbin/pppd: " or "pppd: "):
// true, and the name taken off.
bool TakeProgramName(std::string& line) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return false;
    const std::string name = line.substr(0, colon);
    if (name != "pppd" && !(name[0] == '/' && name.size() >= 5 && name.compare(name.size() - 5, 5, "/pppd") == 0))
        return false;
    line.erase(0, colon + 2);
    return true;
}

// A line's text in printable ASCII.
std::string Printable(const std::string& line) {
    std::string clean;
    for (unsigned char c : line)
        if (c >= 0x20 && c < 0x7f) clean += static_cast<char>(c);
    return clean;
}

}  // namespace

std::string PppdLastMessage(const std::string& output) {
    std::string named, last;
    bool inNamed = false;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        // Indented lines are commands pppd suggests; its plugins announce themselves.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line.find("Plugin ") == 0) continue;
        const bool startsMessage = TakeProgramName(line);
        const std::string clean = Printable(line);
        if (clean.empty()) continue;
        if (startsMessage) {
            named = clean;
            inNamed = true;
        } else if (!inNamed && clean.back() != ':') {
            last = clean;  // a line of its log; one ending in ":" introduces a command
        }
    }
    if (named.empty()) return last.substr(0, 160);
    // A message pppd starts with its name (then it ends) says what failed in
    // its first sentence; the rest, on that line and the lines after it, is
    // advice.
    const size_t stop = named.find(". ");
    return named.substr(0, stop == std::string::npos ? named.size() : stop + 1).substr(0, 160);
}

namespace {

class PppdBackend : public DialBackend {
public:
    explicit PppdBackend(PppdPaths paths) : paths_(std::move(paths)) {
        if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
        // pppds started outside the program show by their pid files; the
        // service becomes usable (or not) as its files come and go.
        watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0) {
            // Files coming and going only: the service's directories (/dev,
            // /usr/sbin) see writes and closes all the time.
            constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
            runWd_ = ::inotify_add_watch(watch_, paths_.runDir.c_str(), kMask | IN_CLOSE_WRITE);
            for (const std::string& file :
                 {paths_.devPpp, paths_.pppd, paths_.chat, paths_.peersDir + "/" + paths_.peer}) {
                const size_t slash = file.rfind('/');
                if (slash == std::string::npos) continue;
                const std::string dir = slash == 0 ? "/" : file.substr(0, slash);
                const int wd = ::inotify_add_watch(watch_, dir.c_str(), kMask);
                if (wd >= 0) serviceFiles_.emplace(wd, file.substr(slash + 1));
            }
        }
        monitor_ = std::thread([this] { Monitor(); });
    }
    ~PppdBackend() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (auto& [id, c] : children_) {
                if (c.exited) continue;
                ::kill(c.pid, SIGTERM);
                if (!c.termAt) c.termAt = NowMs();
            }
        }
        Wake();
        monitor_.join();
        for (auto& [id, c] : children_) CloseFds(c);
        for (int fd : {wakeFds_[0], wakeFds_[1], watch_})
            if (fd >= 0) ::close(fd);
    }

    void SetChangeListener(std::function<void()> changed) override {
        std::lock_guard lock(listenerLock_);
        listener_ = std::move(changed);
    }

    bool IsModemReady(const std::string& device) override {
        struct stat st {};
        return Unavailable().empty() && !device.empty() && ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }

    std::string Unavailable() override {
        std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
        int n = ::getgroups(static_cast<int>(groups.size() - 1), groups.data());
        groups.resize(n < 0 ? 0 : static_cast<size_t>(n));
        groups.push_back(::getegid());
        return PppdUnavailable(paths_, ::geteuid(), groups);
    }

    std::string FailureReason(DialHandle handle) override {
        std::lock_guard lock(mutex_);
        auto it = children_.find(handle.id);
        return it == children_.end() ? std::string() : it->second.failure;
    }

    int Dial(const DialRequest& request, Callback callback, DialHandle& handle) override;

    int HangUp(DialHandle handle) override {
        std::unique_lock lock(mutex_);
        auto it = children_.find(handle.id);
        if (it != children_.end()) {
            if (!it->second.exited && !it->second.termAt) {
                ::kill(it->second.pid, SIGTERM);
                it->second.termAt = NowMs();
            }
            lock.unlock();
            Wake();  // the monitor times the SIGKILL
            return kDialOk;
        }
        // A connection made outside the program: a pppd process of this user.
        if (handle.id <= 0 || !IsPppd(static_cast<pid_t>(handle.id))) return kDialInvalidHandle;
        return ::kill(static_cast<pid_t>(handle.id), SIGTERM) == 0 ? kDialOk : kDialInvalidHandle;
    }

    bool IsGone(DialHandle handle) override {
        std::lock_guard lock(mutex_);
        auto it = children_.find(handle.id);
        if (it != children_.end()) return it->second.exited;
        return handle.id <= 0 || !IsPppd(static_cast<pid_t>(handle.id));
    }

    std::vector<DialConnection> EnumConnections() override;
    std::optional<DialCounters> GetConnectionStatistics(DialHandle handle) override;
    std::string InterfaceName(DialHandle handle) override;

private:
    struct Child {
        pid_t pid = 0;
        int pidFd = -1;   // readable when pppd has ended
        int outFd = -1;   // pppd's log output (stdout and stderr)
        std::string output;  // its last kOutputTail bytes
        std::string failure;
        std::string device;
        QString entryName;
        Callback callback;
        bool connected = false;
        bool exited = false;
        int64_t connectedAt = 0;
        int64_t termAt = 0;
        std::string optionsPath, chatPath;
    };

    void Wake() {
        if (wakeFds_[1] >= 0) [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], "x", 1);
    }
    static void CloseFds(Child& c) {
        for (int* fd : {&c.pidFd, &c.outFd})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
    static void ReadOutput(Child& c);
    void Monitor();
    // Reads the watched directories' events; true when a pppd pid file or
    // one of the service's files changed.
    bool WatchedFilesChanged();
    void Check(Child& c, std::vector<std::pair<Callback, std::pair<int, int>>>& calls);
    bool IsPppd(pid_t pid) const;
    // The interface a pppd brought up, from the pid files it writes:
    // <runDir>/<interface>.pid holds its pid, ppp-<linkname>.pid its pid and
    // the interface.
    std::string InterfaceOf(pid_t pid) const;
    // Every pppd that wrote a pid file: pid -> interface.
    std::map<pid_t, std::string> PidFiles() const;
    // The interface of a connection whose link is up, and since when.
    std::string LinkInterface(DialHandle handle, int64_t* since);

    PppdPaths paths_;
    std::mutex mutex_;
    int wakeFds_[2] = {-1, -1};
    int watch_ = -1;  // inotify: runDir and the directories of the service's files
    int runWd_ = -1;
    std::multimap<int, std::string> serviceFiles_;  // watch -> file name in that directory
    std::mutex listenerLock_;  // held while the listener runs
    std::function<void()> listener_;
    std::map<int64_t, Child> children_;  // by pid
    std::map<int64_t, int64_t> outsideSeen_;  // pid -> first seen (ms)
    bool stopping_ = false;
    int serial_ = 0;
    std::thread monitor_;
};

int PppdBackend::Dial(const DialRequest& request, Callback callback, DialHandle& handle) {
    std::string dir = paths_.workDir.empty() ? PrivateWorkDir() : paths_.workDir;
    if (dir.empty()) return kDialUnavailable;
    int n;
    {
        std::lock_guard lock(mutex_);
        n = ++serial_;
    }
    std::string base = dir + "/dial-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    std::string chat = BuildChatScript(request);
    bool withPassword = !request.password.empty();
    std::string options = BuildPppdOptions(request, paths_.chat, base + ".chat", withPassword ? kPasswordFd : -1);
    if (chat.empty() || options.empty()) {
        DebugOutW("[PPP Dialup] the profile's texts cannot go into a dial script\n");
        return kDialUnavailable;
    }
    if (!WritePrivateFile(base + ".chat", chat) || !WritePrivateFile(base + ".options", options)) {
        ::unlink((base + ".chat").c_str());
        ::unlink((base + ".options").c_str());
        return kDialUnavailable;
    }

    int pipeFds[2] = {-1, -1};
    int outFds[2] = {-1, -1};
    bool piped = ::pipe2(outFds, O_CLOEXEC) == 0 && (!withPassword || ::pipe2(pipeFds, O_CLOEXEC) == 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (piped) {
        posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, outFds[1], 2);
        if (withPassword) posix_spawn_file_actions_adddup2(&actions, pipeFds[0], kPasswordFd);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, withPassword ? kPasswordFd + 1 : kPasswordFd);

    std::vector<std::string> argv = BuildPppdArgv(paths_.pppd, paths_.peer, base + ".options");
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = piped ? posix_spawn(&pid, paths_.pppd.c_str(), &actions, nullptr, args.data(), environ) : EMFILE;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    if (pipeFds[1] >= 0) {
        if (rc == 0) {
            // Far below a pipe's capacity: the write never blocks.
            [[maybe_unused]] ssize_t w = ::write(pipeFds[1], request.password.data(), request.password.size());
        }
        ::close(pipeFds[1]);
    }
    if (outFds[1] >= 0) ::close(outFds[1]);
    if (rc != 0) {
        if (outFds[0] >= 0) ::close(outFds[0]);
        ::unlink((base + ".chat").c_str());
        ::unlink((base + ".options").c_str());
        return kDialUnavailable;
    }
    ::fcntl(outFds[0], F_SETFL, O_NONBLOCK);

    Child c;
    c.pid = pid;
    c.pidFd = PidFdOpen(pid);
    c.outFd = outFds[0];
    c.device = request.device;
    c.entryName = request.entryName;
    c.callback = std::move(callback);
    c.optionsPath = base + ".options";
    c.chatPath = base + ".chat";
    {
        std::lock_guard lock(mutex_);
        children_[pid] = std::move(c);
    }
    Wake();
    handle.id = pid;
    return kDialOk;
}

void PppdBackend::ReadOutput(Child& c) {
    if (c.outFd < 0) return;
    char buf[1024];
    while (true) {
        ssize_t n = ::read(c.outFd, buf, sizeof buf);
        if (n > 0) {
            c.output.append(buf, static_cast<size_t>(n));
            if (c.output.size() > kOutputTail) c.output.erase(0, c.output.size() - kOutputTail);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        ::close(c.outFd);  // end of output
        c.outFd = -1;
        return;
    }
}

// Reaps an ended pppd, notices the link coming up (its pid file names the
// interface, and the interface exists), and ends a hang-up that lingers.
void PppdBackend::Check(Child& c, std::vector<std::pair<Callback, std::pair<int, int>>>& calls) {
    ReadOutput(c);
    int status = 0;
    if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
        c.exited = true;
        ReadOutput(c);
        CloseFds(c);
        ::unlink(c.optionsPath.c_str());
        ::unlink(c.chatPath.c_str());
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        DebugOutW("[PPP Dialup] pppd ended: %d\n", code);
        if (!c.connected) {
            std::string said = PppdLastMessage(c.output);
            c.failure = PppdExitText(code) + (said.empty() ? std::string() : " (" + said + ")");
            if (c.callback) calls.push_back({c.callback, {0, code ? code : 1}});
        }
        c.output.clear();
        return;
    }
    if (c.termAt && NowMs() - c.termAt > kKillAfterMs) ::kill(c.pid, SIGKILL);
    if (!c.connected) {
        std::string ifname = InterfaceOf(c.pid);
        struct stat st {};
        if (!ifname.empty() && ::stat((paths_.sysNet + "/" + ifname).c_str(), &st) == 0) {
            c.connected = true;
            c.connectedAt = NowMs();
            if (c.callback) calls.push_back({c.callback, {kDialStateConnected, 0}});
        }
    }
}

// Sleeps in poll() on the children's pidfds and output pipes and on the
// wake pipe, and on the run directory's pid files; a time-out only while a
// dial waits for its link or a hang-up may need SIGKILL. With no pppd
// running it wakes only when a file in the run directory changes.
void PppdBackend::Monitor() {
    std::unique_lock lock(mutex_);
    while (true) {
        std::vector<pollfd> fds;
        if (wakeFds_[0] >= 0) fds.push_back({wakeFds_[0], POLLIN, 0});
        if (watch_ >= 0) fds.push_back({watch_, POLLIN, 0});
        int timeout = -1;
        bool anyRunning = false;
        auto shorten = [&timeout](int64_t ms) {
            int v = static_cast<int>(std::max<int64_t>(ms, 0));
            timeout = timeout < 0 ? v : std::min(timeout, v);
        };
        for (const auto& [id, c] : children_) {
            if (c.exited) continue;
            anyRunning = true;
            if (c.pidFd >= 0) fds.push_back({c.pidFd, POLLIN, 0});
            else shorten(kLinkPollMs);  // no pidfd: the exit is polled
            if (c.outFd >= 0) fds.push_back({c.outFd, POLLIN, 0});
            if (!c.connected) shorten(kLinkPollMs);
            if (c.termAt) shorten(c.termAt + kKillAfterMs + 1 - NowMs());
        }
        if (stopping_ && !anyRunning) return;
        if (wakeFds_[0] < 0) shorten(kLinkPollMs);
        lock.unlock();
        ::poll(fds.data(), fds.size(), timeout);
        if (wakeFds_[0] >= 0) {
            char drain[64];
            while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
            }
        }
        if (WatchedFilesChanged()) {
            std::lock_guard listening(listenerLock_);
            if (listener_) listener_();
        }
        lock.lock();

        std::vector<std::pair<Callback, std::pair<int, int>>> calls;
        for (auto& [id, c] : children_)
            if (!c.exited) Check(c, calls);
        if (calls.empty()) continue;
        lock.unlock();
        for (auto& [cb, args] : calls) cb(args.first, args.second);
        lock.lock();
    }
}

bool PppdBackend::WatchedFilesChanged() {
    if (watch_ < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(watch_, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = e->len ? std::string(e->name) : std::string();
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) changed = true;
            if (e->wd == runWd_ && name.rfind("ppp", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".pid") == 0)
                changed = true;
            auto [from, to] = serviceFiles_.equal_range(e->wd);
            for (auto it = from; it != to; ++it)
                if (it->second == name) changed = true;
        }
    }
    return changed;
}

bool PppdBackend::IsPppd(pid_t pid) const {
    std::string comm = ReadSmallFile(paths_.proc + "/" + std::to_string(pid) + "/comm");
    return comm == "pppd\n";
}

std::map<pid_t, std::string> PppdBackend::PidFiles() const {
    std::map<pid_t, std::string> out;
    DIR* d = ::opendir(paths_.runDir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("ppp", 0) != 0 || name.size() < 5 || name.substr(name.size() - 4) != ".pid") continue;
        std::istringstream in(ReadSmallFile(paths_.runDir + "/" + name));
        std::string first, second;
        std::getline(in, first);
        std::getline(in, second);
        char* end = nullptr;
        long pid = std::strtol(first.c_str(), &end, 10);
        if (pid <= 0 || *end) continue;
        // ppp-<linkname>.pid names the interface on its second line; the
        // interface's own file is <interface>.pid.
        std::string ifname = name.rfind("ppp-", 0) == 0 ? second : name.substr(0, name.size() - 4);
        if (!ifname.empty()) out[static_cast<pid_t>(pid)] = ifname;
    }
    ::closedir(d);
    return out;
}

std::string PppdBackend::InterfaceOf(pid_t pid) const {
    std::map<pid_t, std::string> files = PidFiles();
    auto it = files.find(pid);
    return it == files.end() ? std::string() : it->second;
}

std::vector<DialConnection> PppdBackend::EnumConnections() {
    std::vector<DialConnection> out;
    std::lock_guard lock(mutex_);
    for (const auto& [id, c] : children_)
        if (!c.exited) out.push_back({DialHandle{id}, c.entryName, c.device});

    // pppd processes started outside the program, found by the pid files
    // pppd writes once its link is up: the port is the tty among their open
    // files, the entry the name after "call" (a peers file).
    for (const auto& [pid, ifname] : PidFiles()) {
        if (children_.count(pid) || !IsPppd(pid)) continue;
        std::string base = paths_.proc + "/" + std::to_string(pid);
        std::string cmdline = ReadSmallFile(base + "/cmdline");
        std::vector<std::string> args;
        for (size_t p = 0; p < cmdline.size();) {
            size_t z = cmdline.find('\0', p);
            if (z == std::string::npos) z = cmdline.size();
            args.push_back(cmdline.substr(p, z - p));
            p = z + 1;
        }
        QString entry = "pppd";
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "call") entry = QString::fromStdString(args[i + 1]);
        std::string device;
        if (DIR* fds = ::opendir((base + "/fd").c_str())) {
            while (dirent* f = ::readdir(fds)) {
                char target[512];
                ssize_t n = ::readlink((base + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
                if (n <= 0) continue;
                target[n] = 0;
                std::string t = target;
                if (t.rfind("/dev/tty", 0) == 0 || t.rfind("/dev/pts/", 0) == 0) device = t;
            }
            ::closedir(fds);
        }
        outsideSeen_.try_emplace(pid, NowMs());
        out.push_back({DialHandle{pid}, entry, device});
    }
    return out;
}

std::string PppdBackend::LinkInterface(DialHandle handle, int64_t* since) {
    std::lock_guard lock(mutex_);
    auto it = children_.find(handle.id);
    if (it != children_.end()) {
        if (!it->second.connected || it->second.exited) return {};
        if (since) *since = it->second.connectedAt;
        return InterfaceOf(it->second.pid);
    }
    auto seen = outsideSeen_.find(handle.id);
    if (seen == outsideSeen_.end()) return {};
    if (since) *since = seen->second;
    return InterfaceOf(static_cast<pid_t>(handle.id));
}

std::string PppdBackend::InterfaceName(DialHandle handle) { return LinkInterface(handle, nullptr); }

std::optional<DialCounters> PppdBackend::GetConnectionStatistics(DialHandle handle) {
    int64_t since = 0;
    const std::string ifname = LinkInterface(handle, &since);
    if (ifname.empty()) return std::nullopt;
    auto counter = [&](const char* name) {
        return static_cast<uint32_t>(
            std::strtoull(ReadSmallFile(paths_.sysNet + "/" + ifname + "/statistics/" + name).c_str(), nullptr, 10));
    };
    DialCounters c;
    c.bytesSent = counter("tx_bytes");
    c.bytesReceived = counter("rx_bytes");
    c.durationMs = static_cast<uint32_t>(NowMs() - since);
    return c;
}

}  // namespace

std::unique_ptr<DialBackend> MakePppdBackend(PppdPaths paths) {
    return std::make_unique<PppdBackend>(std::move(paths));
}
