// The dial service over pppd: per dial an options file and a chat script in
// a private directory, pppd started from an argument vector with the
// password on a pipe, the connection's state from the pid file pppd writes
// and the ppp interface, hang-up by SIGTERM (SIGKILL when it does not end).
#include "managers/dial_backend.h"

#include "modem/link/debug_out.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
                             const std::string& linkName, int passwordFd) {
    for (const std::string* word : {&r.device, &chatPath, &chatScriptPath, &linkName, &r.user})
        if (!SafeOptionWord(*word) || word->find('\'') != std::string::npos) return {};
    if (r.device.empty() || linkName.empty()) return {};
    std::string s;
    s += "\"" + r.device + "\"\n";
    s += "115200\ncrtscts\nmodem\nlock\n";
    s += "nodetach\n";
    s += "noauth\nnoipdefault\ndefaultroute\nusepeerdns\n";
    if (r.protocols == 2) s += "+ipv6\nnoip\n";
    else if (r.protocols == 3) s += "+ipv6\n";
    s += "linkname \"" + linkName + "\"\n";
    s += "connect \"'" + chatPath + "' -v -f '" + chatScriptPath + "'\"\n";
    if (!r.user.empty()) s += "user \"" + r.user + "\"\n";
    if (passwordFd >= 0) s += "plugin passwordfd.so\npasswordfd " + std::to_string(passwordFd) + "\n";
    return s;
}

std::vector<std::string> BuildPppdArgv(const std::string& pppdPath, const std::string& optionsPath) {
    return {pppdPath, "file", optionsPath};
}

namespace {

constexpr int kPasswordFd = 3;
constexpr int kPollMs = 50;
constexpr int kKillAfterMs = 5000;

class PppdBackend : public DialBackend {
public:
    explicit PppdBackend(PppdPaths paths) : paths_(std::move(paths)) {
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
        wake_.notify_all();
        monitor_.join();
    }

    bool IsModemReady(const std::string& device) override {
        struct stat st {};
        return ::access(paths_.pppd.c_str(), X_OK) == 0 && ::access(paths_.chat.c_str(), X_OK) == 0 &&
               !device.empty() && ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }

    int Dial(const DialRequest& request, Callback callback, DialHandle& handle) override;

    int HangUp(DialHandle handle) override {
        std::lock_guard lock(mutex_);
        auto it = children_.find(handle.id);
        if (it != children_.end()) {
            if (!it->second.exited && !it->second.termAt) {
                ::kill(it->second.pid, SIGTERM);
                it->second.termAt = NowMs();
            }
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
        std::string linkName;
        std::string device;
        QString entryName;
        Callback callback;
        bool connected = false;
        bool exited = false;
        int64_t connectedAt = 0;
        int64_t termAt = 0;
        std::string optionsPath, chatPath;
    };

    void Monitor();
    bool IsPppd(pid_t pid) const;
    std::string InterfaceOf(pid_t pid, const std::string& linkName) const;
    // The interface of a connection whose link is up, and since when.
    std::string LinkInterface(DialHandle handle, int64_t* since);

    PppdPaths paths_;
    std::mutex mutex_;
    std::condition_variable wake_;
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
    std::string linkName = "tarnwell-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    std::string chat = BuildChatScript(request);
    bool withPassword = !request.password.empty();
    std::string options = BuildPppdOptions(request, paths_.chat, base + ".chat", linkName, withPassword ? kPasswordFd : -1);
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
    if (withPassword && ::pipe2(pipeFds, O_CLOEXEC) != 0) return kDialUnavailable;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withPassword) posix_spawn_file_actions_adddup2(&actions, pipeFds[0], kPasswordFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, withPassword ? kPasswordFd + 1 : kPasswordFd);

    std::vector<std::string> argv = BuildPppdArgv(paths_.pppd, base + ".options");
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, paths_.pppd.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (withPassword) {
        ::close(pipeFds[0]);
        if (rc == 0) {
            // Far below a pipe's capacity: the write never blocks.
            [[maybe_unused]] ssize_t w = ::write(pipeFds[1], request.password.data(), request.password.size());
        }
        ::close(pipeFds[1]);
    }
    if (rc != 0) {
        ::unlink((base + ".chat").c_str());
        ::unlink((base + ".options").c_str());
        return kDialUnavailable;
    }

    Child c;
    c.pid = pid;
    c.linkName = linkName;
    c.device = request.device;
    c.entryName = request.entryName;
    c.callback = std::move(callback);
    c.optionsPath = base + ".options";
    c.chatPath = base + ".chat";
    {
        std::lock_guard lock(mutex_);
        children_[pid] = std::move(c);
    }
    wake_.notify_all();
    handle.id = pid;
    return kDialOk;
}

// Reaps pppd, notices the link coming up (its pid file names the
// interface, and the interface exists), and ends a hang-up that lingers.
void PppdBackend::Monitor() {
    std::unique_lock lock(mutex_);
    while (true) {
        bool anyRunning = false;
        for (const auto& [id, c] : children_) anyRunning |= !c.exited;
        if (stopping_ && !anyRunning) return;
        wake_.wait_for(lock, std::chrono::milliseconds(kPollMs));

        std::vector<std::pair<Callback, std::pair<int, int>>> calls;
        for (auto& [id, c] : children_) {
            if (c.exited) continue;
            int status = 0;
            pid_t r = ::waitpid(c.pid, &status, WNOHANG);
            if (r == c.pid) {
                c.exited = true;
                ::unlink(c.optionsPath.c_str());
                ::unlink(c.chatPath.c_str());
                int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                DebugOutW("[PPP Dialup] pppd ended: %d\n", code);
                if (!c.connected && c.callback) calls.push_back({c.callback, {0, code ? code : 1}});
                continue;
            }
            if (c.termAt && NowMs() - c.termAt > kKillAfterMs) ::kill(c.pid, SIGKILL);
            if (!c.connected) {
                std::string ifname = InterfaceOf(c.pid, c.linkName);
                struct stat st {};
                if (!ifname.empty() && ::stat((paths_.sysNet + "/" + ifname).c_str(), &st) == 0) {
                    c.connected = true;
                    c.connectedAt = NowMs();
                    if (c.callback) calls.push_back({c.callback, {kDialStateConnected, 0}});
                }
            }
        }
        if (calls.empty()) continue;
        lock.unlock();
        for (auto& [cb, args] : calls) cb(args.first, args.second);
        lock.lock();
    }
}

bool PppdBackend::IsPppd(pid_t pid) const {
    std::string comm = ReadSmallFile(paths_.proc + "/" + std::to_string(pid) + "/comm");
    return comm == "pppd\n";
}

// pppd writes "<pid>\n<interface>\n" to <runDir>/ppp-<linkname>.pid (and
// <runDir>/<interface>.pid without a link name) once the link is up.
std::string PppdBackend::InterfaceOf(pid_t pid, const std::string& linkName) const {
    auto parse = [pid](const std::string& text) -> std::string {
        std::istringstream in(text);
        std::string first, second;
        std::getline(in, first);
        std::getline(in, second);
        return first == std::to_string(pid) ? second : std::string();
    };
    if (!linkName.empty()) return parse(ReadSmallFile(paths_.runDir + "/ppp-" + linkName + ".pid"));
    DIR* d = ::opendir(paths_.runDir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("ppp", 0) != 0 || name.size() < 5 || name.substr(name.size() - 4) != ".pid") continue;
        found = parse(ReadSmallFile(paths_.runDir + "/" + name));
        if (!found.empty()) break;
    }
    ::closedir(d);
    return found;
}

std::vector<DialConnection> PppdBackend::EnumConnections() {
    std::vector<DialConnection> out;
    std::lock_guard lock(mutex_);
    for (const auto& [id, c] : children_)
        if (!c.exited) out.push_back({DialHandle{id}, c.entryName, c.device});

    // pppd processes started outside the program: the port is the tty among
    // their open files, the entry the name after "call" (a peers file).
    DIR* d = ::opendir(paths_.proc.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end || children_.count(pid) || !IsPppd(static_cast<pid_t>(pid))) continue;
        std::string base = paths_.proc + "/" + e->d_name;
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
    ::closedir(d);
    return out;
}

std::string PppdBackend::LinkInterface(DialHandle handle, int64_t* since) {
    std::lock_guard lock(mutex_);
    auto it = children_.find(handle.id);
    if (it != children_.end()) {
        if (!it->second.connected || it->second.exited) return {};
        if (since) *since = it->second.connectedAt;
        return InterfaceOf(it->second.pid, it->second.linkName);
    }
    auto seen = outsideSeen_.find(handle.id);
    if (seen == outsideSeen_.end()) return {};
    if (since) *since = seen->second;
    return InterfaceOf(static_cast<pid_t>(handle.id), {});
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
