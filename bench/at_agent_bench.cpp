// CPU of the whole process per AT command as the program sends them: the
// agent on the program's Qt loop against the modem simulator, sending its
// keep-alive at its own period and, in a second case, one request from the
// window's thread every 50 ms (the window's own timer, as a page's). The
// anchor is a raw client: a process of its own (forked once, before anything
// is measured, so the agent's threads are not in its figures and no fork
// between batches leaves the agent's side page faults to pay), sending the
// same command lines spaced the same, written and read with blocking calls on
// a second simulator's port. Each round runs the agent's batch, then the raw
// client's, so both see the same machine load; both are warmed before they
// are measured.
//
// The request case has a second anchor, the floor: the least a request from
// the window can cost when, as in the program, only a request thread talks
// to the port. A process of its own too (forked like the raw client), with a
// window thread that waits out the gap as the Qt loop does and hands the
// command to a request thread, which writes it, reads the reply with
// blocking calls and wakes the window thread with the answer (see
// FloorExchanger). A third anchor is the same with the window thread on a Qt
// loop of its own (QtFloorExchanger): between the two floors lies what Qt's
// loop costs, between it and the agent what the program adds. Their batches
// run right after the raw client's, on the same port. The keep-alive needs
// no such anchor: the agent's request thread times it itself, one thread as
// in the raw client.
//
// Counted: on the agent's side every thread of the process but the
// simulators' (the CPU clock of the process takes in threads that have
// ended), on the raw client's its whole process; the sleeps (voluntary
// context switches) and page faults per command. In the keep-alive case the
// batch's own timer, which wakes the window thread once at the batch's end,
// is left out when that was the window thread's only sleep (nothing wakes
// the program's window thread for a keep-alive); when the agent woke it too,
// all of it counts. Prints, per case, the median of the rounds' ratios and
// the least of each side, their spread over the rounds, the ratio of all
// rounds pooled, the load average, for the agent's side each
// thread's CPU and sleeps per command (the window thread's from its own
// clock, without the reading of the other threads' figures), and in the
// request case the window thread's CPU per wake, by what woke it.
//
// Use: at_agent_bench [--rounds N] [--keepalives K] [--requests R]
//      [--gap MS] [--start-wait MS] [--no-voice-tone] [--case keepalive|request|both]

#include "at_bench_common.h"

#include "tools/modemsim/simulator.h"

#include "modem/agent/session/brenvik.h"
#include "modem/link/connection.h"
#include "platform/msg_loop_qt.h"
#include "platform/msg_window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using atbench::ThreadIds;
using bench_stats::Median;
using bench_stats::ThreadCpuNs;
using bench_stats::ThreadSleeps;

const QString kPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port
constexpr twl::UINT kReply = 3001;
int g_requestGapMs = 50;  // --gap
int g_startMs = 30000;    // --start-wait: how long the agent may take to start up (longer under valgrind)
constexpr int kKeepAliveMs = 5000;

int64_t ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

int64_t ProcessSleeps() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

int64_t ProcessFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The calling thread's sleeps so far.
int64_t OwnSleeps() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

std::string ThreadName(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The process's CPU and sleeps without the simulators' threads, and each
// other live thread's, at one moment.
struct Snapshot {
    int64_t cpuNs = 0;
    int64_t sleeps = 0;
    int64_t faults = 0;
    int64_t ownNs = 0;      // the window thread's (the caller's) own clock
    int64_t ownSleeps = 0;  // and sleeps
    std::map<int, std::pair<int64_t, int64_t>> threads;  // tid: cpu, sleeps

    // The process's clock and the window thread's own are read last at the
    // start of what is measured and first at its end, so the reading of the
    // threads' figures is in neither.
    static Snapshot Take(const std::set<int>& modem, bool start) {
        Snapshot s;
        if (!start) {
            s.ownNs = bench_stats::OwnCpuNs();
            s.ownSleeps = OwnSleeps();
            s.cpuNs = ProcessCpuNs();
            s.sleeps = ProcessSleeps();
            s.faults = ProcessFaults();
        }
        int64_t modemCpu = 0, modemSleeps = 0;
        for (int tid : ThreadIds()) {
            const int64_t cpu = ThreadCpuNs(tid), sleeps = ThreadSleeps(tid);
            if (modem.count(tid) != 0) {
                modemCpu += cpu;
                modemSleeps += sleeps;
            } else {
                s.threads[tid] = {cpu, sleeps};
            }
        }
        if (start) {
            s.faults = ProcessFaults();
            s.cpuNs = ProcessCpuNs();
            s.sleeps = ProcessSleeps();
            s.ownSleeps = OwnSleeps();
            s.ownNs = bench_stats::OwnCpuNs();
        }
        s.cpuNs -= modemCpu;
        s.sleeps -= modemSleeps;
        return s;
    }
};

// What one side used between two snapshots, per thread too (a thread that
// began meanwhile counts from zero; one that ended is only in the totals).
// The window thread's figures are its own clock's, which does not take in
// the reading of the snapshots.
struct Used {
    int64_t cpuNs = 0;
    int64_t sleeps = 0;
    int64_t faults = 0;
    std::map<int, std::pair<int64_t, int64_t>> threads;
};

Used Between(const Snapshot& a, const Snapshot& b) {
    Used u{b.cpuNs - a.cpuNs, b.sleeps - a.sleeps, b.faults - a.faults, {}};
    for (const auto& [tid, v] : b.threads) {
        const auto it = a.threads.find(tid);
        const std::pair<int64_t, int64_t> before = it == a.threads.end() ? std::pair<int64_t, int64_t>{0, 0} : it->second;
        u.threads[tid] = {v.first - before.first, v.second - before.second};
    }
    u.threads[static_cast<int>(gettid())] = {b.ownNs - a.ownNs, b.ownSleeps - a.ownSleeps};
    return u;
}

// Runs the Qt loop for ms.
void RunLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The simulators' voice ports send their tone, each waking its simulator 50
// times a second beside what is measured, unless asked not to
// (--no-voice-tone): nobody listens to them here. Either way both sides run
// beside the same simulators.
bool g_voiceTone = true;

modemsim::Options ModemOptions() {
    modemsim::Options options;
    options.voiceTone = g_voiceTone;
    return options;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// How a forked client sends a batch of commands, each followed by the gap.
class Exchanger {
public:
    virtual ~Exchanger() = default;
    // Each line ends in CR; false when an exchange failed.
    virtual bool RunBatch(const std::vector<std::string>& lines, int gapMs) = 0;
    // The thread that talks to the port when it is not the caller; 0 none.
    virtual int RequestThread() const { return 0; }
};

// The raw client: one thread, blocking write and read, a sleep for the gap.
class RawExchanger final : public Exchanger {
public:
    explicit RawExchanger(int fd) : fd_(fd) {}
    bool RunBatch(const std::vector<std::string>& lines, int gapMs) override {
        bool ok = true;
        for (size_t i = 0; ok && i < lines.size(); ++i) {
            ok = atbench::RawExchange(fd_, lines[i], got_);
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
        return ok;
    }

private:
    const int fd_;
    std::string got_;
};

// The request thread of the floors: takes a command through a futex word,
// the agent's own hand-off (one wake-up system call, made only when this
// thread sleeps), writes it and reads the reply with blocking calls, then
// calls answered() to wake the window thread.
class FloorRequestThread {
public:
    FloorRequestThread(int fd, std::function<void()> answered) : fd_(fd), answered_(std::move(answered)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FloorRequestThread() {
        stop_.store(true);
        Post(nullptr);
        thread_.join();
    }
    FloorRequestThread(const FloorRequestThread&) = delete;
    FloorRequestThread& operator=(const FloorRequestThread&) = delete;

    // The line stays the caller's until answered() has been called.
    void Post(const std::string* line) {
        line_ = line;
        if (word_.exchange(kPosted) == kAsleep)
            syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    // Whether the last exchange succeeded; read after answered().
    bool Ok() const { return ok_.load(std::memory_order_acquire); }
    int Tid() const { return tid_.load(); }

private:
    enum : int { kIdle = 0, kPosted = 1, kAsleep = 2 };

    int* Word() { return reinterpret_cast<int*>(&word_); }
    void TakeWork() {
        for (;;) {
            int idle = kIdle;
            if (word_.compare_exchange_strong(idle, kAsleep))
                syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, kAsleep, nullptr, nullptr, 0);
            if (word_.exchange(kIdle) == kPosted)
                return;
        }
    }
    void Run() {
        tid_.store(static_cast<int>(gettid()));
        for (;;) {
            TakeWork();
            if (stop_.load())
                return;
            ok_.store(atbench::RawExchange(fd_, *line_, got_), std::memory_order_release);
            answered_();
        }
    }

    const int fd_;
    const std::function<void()> answered_;
    std::atomic<int> word_{kIdle};
    std::atomic<bool> stop_{false};
    std::atomic<bool> ok_{false};
    std::atomic<int> tid_{0};
    const std::string* line_ = nullptr;  // written before the post, read after it
    std::string got_;
    std::thread thread_;
};

// The least a request from a window can cost when only a request thread may
// talk to the port. The "window" thread (the caller) waits as the program's
// Qt loop does underneath, in poll() on a wake-up eventfd, the gap being
// poll's time-out: Qt's glib dispatcher turns the page's timer into that
// time-out and another thread's post into a write of that eventfd. So per
// command the window thread sleeps on its timer and on the answer, the
// request thread for work and for the reply, as in the agent; what the
// program adds is user space and the memory it touches.
class FloorExchanger final : public Exchanger {
public:
    explicit FloorExchanger(int fd)
        : answered_(::eventfd(0, EFD_CLOEXEC)), request_(fd, [this] {
              const uint64_t one = 1;
              [[maybe_unused]] const ssize_t n = ::write(answered_, &one, sizeof one);
          }) {}
    ~FloorExchanger() override { ::close(answered_); }
    bool RunBatch(const std::vector<std::string>& lines, int gapMs) override {
        bool ok = true;
        for (size_t i = 0; ok && i < lines.size(); ++i) {
            request_.Post(&lines[i]);
            Wait(-1);
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(answered_, &count, sizeof count);
            ok = request_.Ok();
            Wait(gapMs);  // the page's timer: the loop's wait, with the gap as its time-out
        }
        return ok;
    }
    int RequestThread() const override { return request_.Tid(); }

private:
    void Wait(int ms) {
        pollfd wake{answered_, POLLIN, 0};
        while (::poll(&wake, 1, ms) < 0 && errno == EINTR) {
        }
    }

    const int answered_;
    FloorRequestThread request_;
};

// The same two threads with the window thread on a Qt event loop of its own,
// as the program's is: the gap is a single-shot QTimer, the answer a plain
// QEvent posted from the request thread (as the program's message loop posts
// its wake-up). Against the floor above it shows what Qt's loop itself costs
// per command; against the agent, what the program adds on top of Qt.
class QtFloorExchanger final : public QObject, public Exchanger {
public:
    explicit QtFloorExchanger(int fd)
        : answerType_(static_cast<QEvent::Type>(QEvent::registerEventType())),
          request_(fd, [this] { QCoreApplication::postEvent(this, new QEvent(answerType_)); }) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Next(); });
    }
    bool RunBatch(const std::vector<std::string>& lines, int gapMs) override {
        lines_ = &lines;
        next_ = 0;
        gapMs_ = gapMs;
        ok_ = true;
        QEventLoop loop;
        loop_ = &loop;
        Next();
        loop.exec();
        loop_ = nullptr;
        return ok_;
    }
    int RequestThread() const override { return request_.Tid(); }

protected:
    bool event(QEvent* e) override {
        if (e->type() != answerType_)
            return QObject::event(e);
        ok_ = request_.Ok();
        timer_.start(gapMs_);
        return true;
    }

private:
    // The timer's end: the next command, or the batch is over.
    void Next() {
        if (!ok_ || next_ >= lines_->size()) {
            loop_->quit();
            return;
        }
        request_.Post(&(*lines_)[next_++]);
    }

    const QEvent::Type answerType_;
    QTimer timer_;
    const std::vector<std::string>* lines_ = nullptr;
    size_t next_ = 0;
    int gapMs_ = 0;
    bool ok_ = true;
    QEventLoop* loop_ = nullptr;
    FloorRequestThread request_;  // last: its thread ends before the rest goes
};

// A client in a process of its own (so the agent's threads are not in its
// figures), forked once before anything is measured. A fork marks every
// page of the forking process copy-on-write, so one before each batch had
// the agent's side pay a page fault for each page it wrote next. It takes
// its port, then each batch over a pipe (gap, count, then each line) and
// answers with its figures (ok, CPU ns, sleeps, page faults, all of its
// threads counted; then the CPU ns and sleeps of its request thread, if it
// has one). The Qt floor makes its own QCoreApplication, so it is forked
// before the bench makes its one.
class ForkedClient {
public:
    enum class Kind { Raw, Floor, QtFloor };

    // Where Run puts the request thread's figures in Used::threads.
    static constexpr int kRequestThread = -1;

    bool Start(Kind kind) {
        int in[2], out[2];
        if (::pipe(in) != 0)
            return false;
        if (::pipe(out) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        child_ = ::fork();
        if (child_ == 0) {
            CloseAllBut(in[0], out[1]);
            Serve(kind, in[0], out[1]);
            ::_exit(0);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        return child_ > 0;
    }

    bool Open(const std::string& port) { return toChild_ >= 0 && SendText(toChild_, port); }

    void Stop() {
        if (toChild_ >= 0)
            ::close(toChild_);  // the child ends at the end of its input
        if (fromChild_ >= 0)
            ::close(fromChild_);
        toChild_ = fromChild_ = -1;
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

    ~ForkedClient() { Stop(); }

    bool Run(const std::vector<std::string>& lines, int gapMs, Used& used) {
        if (lines.empty() || toChild_ < 0)
            return false;
        const int32_t head[2] = {gapMs, static_cast<int32_t>(lines.size())};
        bool sent = WriteAll(toChild_, head, sizeof head);
        for (size_t i = 0; sent && i < lines.size(); ++i)
            sent = SendText(toChild_, lines[i]);
        int64_t figures[6] = {0, 0, 0, 0, 0, 0};
        if (!sent || !ReadAll(fromChild_, figures, sizeof figures))
            return false;
        used = Used{figures[1], figures[2], figures[3], {}};
        if (figures[4] != 0 || figures[5] != 0)
            used.threads[kRequestThread] = {figures[4], figures[5]};
        return figures[0] == 1;
    }

private:
    // The child keeps no copy of the parent's descriptors but its own two
    // pipe ends: another client's pipe held open here would never show that
    // client the end of its input.
    static void CloseAllBut(int in, int out) {
        std::vector<int> inherited;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (dirent* e = readdir(d))
                if (const int fd = std::atoi(e->d_name); fd > 2 && fd != in && fd != out && fd != dirfd(d))
                    inherited.push_back(fd);
            closedir(d);
        }
        for (int fd : inherited)
            ::close(fd);
    }

    static bool SendText(int fd, const std::string& text) {
        const int32_t size = static_cast<int32_t>(text.size());
        return WriteAll(fd, &size, sizeof size) && WriteAll(fd, text.data(), text.size());
    }
    static bool ReceiveText(int fd, std::string& text) {
        int32_t size = 0;
        if (!ReadAll(fd, &size, sizeof size) || size < 0)
            return false;
        text.resize(static_cast<size_t>(size));
        return ReadAll(fd, text.data(), text.size());
    }

    static void Serve(Kind kind, int in, int out) {
        std::string port;
        if (!ReceiveText(in, port))
            return;
        const int fd = atbench::OpenRawPort(port);
        int argc = 1;
        char name[] = "at_agent_bench_floor";
        char* argv[] = {name, nullptr};
        std::unique_ptr<QCoreApplication> app;
        std::unique_ptr<Exchanger> client;
        if (kind == Kind::QtFloor) {
            app = std::make_unique<QCoreApplication>(argc, argv);
            client = std::make_unique<QtFloorExchanger>(fd);
        } else if (kind == Kind::Floor) {
            client = std::make_unique<FloorExchanger>(fd);
        } else {
            client = std::make_unique<RawExchanger>(fd);
        }
        int32_t head[2];
        while (ReadAll(in, head, sizeof head)) {
            std::vector<std::string> lines(static_cast<size_t>(std::max(head[1], 0)));
            bool ok = fd >= 0 && !lines.empty();
            for (std::string& line : lines) {
                if (!ReceiveText(in, line))
                    return;
                line += '\r';
            }
            const int gapMs = head[0];
            int64_t figures[6] = {0, 0, 0, 0, 0, 0};
            // The first line once more, to warm the client.
            ok = ok && client->RunBatch({lines.front()}, gapMs);
            // Read outside what the process's figures take in.
            const int helper = client->RequestThread();
            const int64_t helperCpu = helper ? ThreadCpuNs(helper) : 0, helperSleeps = helper ? ThreadSleeps(helper) : 0;
            const int64_t faults = ProcessFaults(), cpu = ProcessCpuNs(), sleeps = ProcessSleeps();
            ok = ok && client->RunBatch(lines, gapMs);
            figures[1] = ProcessCpuNs() - cpu;
            figures[2] = ProcessSleeps() - sleeps;
            figures[3] = ProcessFaults() - faults;
            if (helper) {
                figures[4] = ThreadCpuNs(helper) - helperCpu;
                figures[5] = ThreadSleeps(helper) - helperSleeps;
            }
            figures[0] = ok ? 1 : 0;
            if (!WriteAll(out, figures, sizeof figures))
                return;
        }
    }

    pid_t child_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

class Bench {
public:
    explicit Bench(ForkedClient& qtFloor) : qtFloor_(qtFloor) {}

    bool Start() {
        if (!agentSim_.start() || !rawSim_.start()) {
            std::fprintf(stderr, "simulator did not start\n");
            return false;
        }
        modem_ = ThreadIds();
        modem_.erase(static_cast<int>(gettid()));
        setenv("TWL_DEV_ROOT", agentSim_.devRoot().c_str(), 1);
        setenv("TWL_TEST_PIN_DELAY_MS", "0", 1);
        window_ = twl::CreateMessageWindow(loop_, [this](twl::HWND h, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
            if (msg == kReply) {
                const int64_t in = HandlerIn(split_.answerLoopNs);
                ReleaseLParam(l);
                if (--left_ <= 0 && batch_ != nullptr)
                    batch_->quit();
                else
                    twl::SetTimer(window_, 1, g_requestGapMs);
                HandlerOut(in, split_.answerHandlerNs, split_.answers);
                return twl::LRESULT{0};
            }
            if (msg == twl::WM_TIMER) {
                const int64_t in = HandlerIn(split_.timerLoopNs);
                twl::KillTimer(window_, 1);
                Ask();
                HandlerOut(in, split_.timerHandlerNs, split_.timers);
                return twl::LRESULT{0};
            }
            if (msg == WM_AGENT_URC) {
                ReleaseLParam(l);
                return twl::LRESULT{0};
            }
            return twl::DefWindowProc(h, msg, w, l);
        });
        agent_ = std::make_unique<CBrenvik>(loop_, conn_);
        agent_->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        agent_->RegisterURC(URC_ECSQ, window_, WM_AGENT_URC);  // the status bar's signal
        agent_->RegisterURC(URC_SYSSTATE, window_, WM_AGENT_URC);
        agent_->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
        for (int waited = 0; waited < g_startMs; waited += 100) {
            RunLoopFor(100);
            if (agent_->State() > SYS_NETREADY && agentSim_.waitForCommand("AT+CCWE=1", 0))
                break;
        }
        if (agent_->State() <= SYS_NETREADY) {
            std::fprintf(stderr, "the agent did not start up (state %d)\n", agent_->State());
            return false;
        }
        RunLoopFor(1000);  // the last start-up answers
        // Both anchors on the second simulator's port, one batch at a time.
        if (!raw_.Start(ForkedClient::Kind::Raw) || !raw_.Open(rawSim_.controlPortPath()) ||
            !floor_.Start(ForkedClient::Kind::Floor) || !floor_.Open(rawSim_.controlPortPath()) ||
            !qtFloor_.Open(rawSim_.controlPortPath())) {
            std::fprintf(stderr, "raw client did not start\n");
            return false;
        }
        return true;
    }

    ~Bench() {
        raw_.Stop();
        floor_.Stop();
        agent_.reset();
        if (window_ != nullptr)
            twl::DestroyWindow(window_);
        agentSim_.stop();
        rawSim_.stop();
    }

    // The agent's keep-alive alone, count periods long: the commands it sent.
    // The batch's own timer wakes the window thread once, at its end; in
    // the program nothing wakes it for a keep-alive. When that was its only
    // sleep, its time (timerNs) is the benchmark's and is left out of used;
    // when the agent woke it too, all of it counts (timerNs -1).
    std::vector<std::string> KeepAlives(int count, Used& used, int64_t& timerNs) {
        const size_t from = agentSim_.commandCount();
        const Snapshot a = Snapshot::Take(modem_, true);
        RunLoopFor(count * kKeepAliveMs + kKeepAliveMs / 2);
        used = Between(a, Snapshot::Take(modem_, false));
        timerNs = -1;
        auto& window = used.threads[static_cast<int>(gettid())];
        if (window.second == 1) {
            timerNs = window.first;
            used.cpuNs -= window.first;
            used.sleeps -= 1;
            window = {0, 0};
        }
        const std::vector<std::string> log = agentSim_.commandLog();
        return {log.begin() + static_cast<std::ptrdiff_t>(from), log.end()};
    }

    // count requests from the window's thread, each 50 ms after the last
    // one's answer: the commands they sent (the keep-alive does not come:
    // each answer moves it on).
    std::vector<std::string> Requests(int count, Used& used) {
        const size_t from = agentSim_.commandCount();
        QEventLoop batch;
        batch_ = &batch;
        left_ = count;
        const Snapshot a = Snapshot::Take(modem_, true);
        Ask();
        handlerOut_ = bench_stats::OwnCpuNs();
        batch.exec();
        used = Between(a, Snapshot::Take(modem_, false));
        batch_ = nullptr;
        const std::vector<std::string> log = agentSim_.commandLog();
        return {log.begin() + static_cast<std::ptrdiff_t>(from), log.end()};
    }

    // The raw client's batch: the first line once to warm it, then every
    // line, each exchange followed by gapMs.
    bool Raw(const std::vector<std::string>& lines, int gapMs, Used& used) { return raw_.Run(lines, gapMs, used); }
    // The same for the two-thread floor of a request from the window.
    bool Floor(const std::vector<std::string>& lines, int gapMs, Used& used) { return floor_.Run(lines, gapMs, used); }
    // And for the floor whose window thread runs a Qt loop.
    bool QtFloor(const std::vector<std::string>& lines, int gapMs, Used& used) { return qtFloor_.Run(lines, gapMs, used); }

    // Where the window thread's time in the request batches went.
    struct WindowSplit {
        int64_t timerLoopNs = 0, timerHandlerNs = 0, timers = 0;
        int64_t answerLoopNs = 0, answerHandlerNs = 0, answers = 0;
    };
    const WindowSplit& Split() const { return split_; }
    void ResetSplit() { split_ = {}; }

private:
    // The window thread's CPU from the end of one handler to the start of the
    // next is the loop's part of the wake between them: the kernel's wake-up,
    // Qt's dispatch and the message loop's delivery; it is charged to what
    // woke the thread (the page's timer, or the answer).
    int64_t HandlerIn(int64_t& loopNs) {
        const int64_t in = bench_stats::OwnCpuNs();
        if (batch_ != nullptr)
            loopNs += in - handlerOut_;
        return in;
    }
    void HandlerOut(int64_t in, int64_t& handlerNs, int64_t& count) {
        handlerOut_ = bench_stats::OwnCpuNs();
        if (batch_ != nullptr) {
            handlerNs += handlerOut_ - in;
            ++count;
        }
    }

    void Ask() { agent_->QueryIMEI(window_, kReply, static_cast<uint16_t>(left_), 0); }

    modemsim::Simulator agentSim_{ModemOptions()};
    modemsim::Simulator rawSim_{ModemOptions()};
    std::set<int> modem_;
    twl::QtLoop loop_;
    Connection conn_;
    std::unique_ptr<CBrenvik> agent_;
    twl::HWND window_ = nullptr;
    ForkedClient raw_;
    ForkedClient floor_;
    ForkedClient& qtFloor_;  // forked before the application
    int left_ = 0;                   // requests of the batch still to answer
    QEventLoop* batch_ = nullptr;
    WindowSplit split_;              // over the measured request batches
    int64_t handlerOut_ = 0;         // the window thread's clock as its last handler ended
};

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Case {
    explicit Case(const char* caseName) : name(caseName) {}

    const char* name;
    std::vector<double> agentCpu, rawCpu, ratios, agentSleeps, rawSleeps, agentFaults, rawFaults;
    std::map<int, std::pair<double, double>> threads;  // tid: cpu ns, sleeps (agent side, summed)
    int64_t commands = 0;
    std::vector<size_t> roundCommands;
    std::vector<double> batchTimerNs;  // the window thread's batch timer, where left out
    int batchTimerKept = 0;            // rounds where the agent woke the window too
    // The request case's floors, their batches run right after the raw
    // client's: the bare one, then the one on a Qt loop.
    struct Floor {
        const char* name;
        std::vector<double> cpu, ratios, sleeps, faults;
        double requestNs = 0, requestSleeps = 0;  // its request thread, summed
    };
    Floor floor{"the floor (window thread in poll, request thread; a process of its own)", {}, {}, {}, {}, 0, 0};
    Floor qtFloor{"the floor on a Qt loop (the same with a QTimer and a posted QEvent)", {}, {}, {}, {}, 0, 0};

    void AddBatchTimer(int64_t ns) {
        if (ns < 0)
            ++batchTimerKept;
        else
            batchTimerNs.push_back(static_cast<double>(ns));
    }

    void Add(const Used& agent, const Used& raw, size_t n) {
        const double count = static_cast<double>(n);
        agentCpu.push_back(static_cast<double>(agent.cpuNs) / count);
        rawCpu.push_back(static_cast<double>(raw.cpuNs) / count);
        ratios.push_back(static_cast<double>(agent.cpuNs) / static_cast<double>(raw.cpuNs));
        agentSleeps.push_back(static_cast<double>(agent.sleeps) / count);
        rawSleeps.push_back(static_cast<double>(raw.sleeps) / count);
        agentFaults.push_back(static_cast<double>(agent.faults) / count);
        rawFaults.push_back(static_cast<double>(raw.faults) / count);
        for (const auto& [tid, v] : agent.threads) {
            threads[tid].first += static_cast<double>(v.first);
            threads[tid].second += static_cast<double>(v.second);
        }
        commands += static_cast<int64_t>(n);
        roundCommands.push_back(n);
    }

    static void AddFloor(Floor& to, const Used& agent, const Used& floor, size_t n) {
        const double count = static_cast<double>(n);
        to.cpu.push_back(static_cast<double>(floor.cpuNs) / count);
        to.ratios.push_back(static_cast<double>(agent.cpuNs) / static_cast<double>(floor.cpuNs));
        to.sleeps.push_back(static_cast<double>(floor.sleeps) / count);
        to.faults.push_back(static_cast<double>(floor.faults) / count);
        if (const auto it = floor.threads.find(ForkedClient::kRequestThread); it != floor.threads.end()) {
            to.requestNs += static_cast<double>(it->second.first);
            to.requestSleeps += static_cast<double>(it->second.second);
        }
    }

    // least / median / most of the rounds' values, scaled.
    static std::string Spread(const std::vector<double>& v, double scale, const char* format) {
        const auto [least, most] = std::minmax_element(v.begin(), v.end());
        char text[128];
        std::snprintf(text, sizeof text, format, *least / scale, Median(v) / scale, *most / scale);
        return text;
    }

    void Print() const {
        if (ratios.empty())
            return;
        std::printf("%s: %zu rounds, %lld commands\n", name, ratios.size(), static_cast<long long>(commands));
        std::printf("  CPU per command: agent %.1f us, raw %.1f us, ratio %.2f (median of rounds); least %.1f / %.1f us = %.2f\n",
                    Median(agentCpu) / 1000, Median(rawCpu) / 1000, Median(ratios),
                    *std::min_element(agentCpu.begin(), agentCpu.end()) / 1000,
                    *std::min_element(rawCpu.begin(), rawCpu.end()) / 1000,
                    *std::min_element(agentCpu.begin(), agentCpu.end()) /
                        *std::min_element(rawCpu.begin(), rawCpu.end()));
        double agentSum = 0, rawSum = 0;
        for (size_t i = 0; i < agentCpu.size(); ++i) {
            agentSum += agentCpu[i] * static_cast<double>(roundCommands[i]);
            rawSum += rawCpu[i] * static_cast<double>(roundCommands[i]);
        }
        std::printf("  all rounds pooled: agent %.1f us, raw %.1f us per command, ratio %.2f\n",
                    agentSum / 1000 / static_cast<double>(commands), rawSum / 1000 / static_cast<double>(commands),
                    agentSum / rawSum);
        std::printf("  spread of the rounds (least / median / most): ratio %s; agent %s us, raw %s us\n",
                    Spread(ratios, 1, "%.2f / %.2f / %.2f").c_str(),
                    Spread(agentCpu, 1000, "%.1f / %.1f / %.1f").c_str(),
                    Spread(rawCpu, 1000, "%.1f / %.1f / %.1f").c_str());
        for (const Floor* f : {&floor, &qtFloor}) {
            if (f->ratios.empty())
                continue;
            const double leastAgent = *std::min_element(agentCpu.begin(), agentCpu.end());
            const double leastFloor = *std::min_element(f->cpu.begin(), f->cpu.end());
            std::printf("  against %s: floor %.1f us, ratio %.2f (median of rounds); least %.1f / %.1f us = %.2f; "
                        "spread of the ratio %s, floor %s us\n",
                        f->name, Median(f->cpu) / 1000, Median(f->ratios), leastAgent / 1000, leastFloor / 1000,
                        leastAgent / leastFloor, Spread(f->ratios, 1, "%.2f / %.2f / %.2f").c_str(),
                        Spread(f->cpu, 1000, "%.1f / %.1f / %.1f").c_str());
            std::printf("    its sleeps %.2f, page faults %.2f per command; its request thread %.1f us, %.2f sleeps "
                        "per command (the rest is its window thread's)\n",
                        Median(f->sleeps), Median(f->faults), f->requestNs / 1000 / static_cast<double>(commands),
                        f->requestSleeps / static_cast<double>(commands));
        }
        std::printf("  sleeps per command, whole process: agent %.2f, raw %.2f\n", Median(agentSleeps),
                    Median(rawSleeps));
        std::printf("  page faults per command, whole process: agent %.2f, raw %.2f\n", Median(agentFaults),
                    Median(rawFaults));
        if (!batchTimerNs.empty() || batchTimerKept > 0)
            std::printf("  left out: the batch's own timer on the window thread, %.1f us and 1 sleep per batch, in %zu "
                        "rounds; counted in %d where the agent woke the window too\n",
                        batchTimerNs.empty() ? 0.0 : Median(batchTimerNs) / 1000, batchTimerNs.size(), batchTimerKept);
        const int self = static_cast<int>(gettid());
        for (const auto& [tid, v] : threads) {
            if (v.first == 0 && v.second == 0)
                continue;
            std::printf("  agent side thread %d%s (%s): %.1f us, %.2f sleeps per command\n", tid,
                        tid == self ? " window" : "", ThreadName(tid).c_str(),
                        v.first / 1000 / static_cast<double>(commands), v.second / static_cast<double>(commands));
        }
    }
};

int IntArg(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

std::string TextArg(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    // Forked before anything else: it makes its own application.
    ForkedClient qtFloorClient;
    if (!qtFloorClient.Start(ForkedClient::Kind::QtFloor)) {
        std::fprintf(stderr, "the Qt floor did not start\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int rounds = IntArg(argc, argv, "--rounds", 3);
    const int keepAlives = IntArg(argc, argv, "--keepalives", 4);
    const int requests = IntArg(argc, argv, "--requests", 40);
    const std::string which = TextArg(argc, argv, "--case", "both");
    g_requestGapMs = std::max(IntArg(argc, argv, "--gap", g_requestGapMs), 1);
    g_startMs = IntArg(argc, argv, "--start-wait", g_startMs);
    for (int i = 1; i < argc; ++i)
        g_voiceTone = g_voiceTone && std::strcmp(argv[i], "--no-voice-tone") != 0;
    const double loadBefore = LoadAverage();

    Bench bench(qtFloorClient);
    if (!bench.Start())
        return 1;
    Case keepAlive("keep-alive (every 5 s)");
    const std::string requestName = "request from the window thread (every " + std::to_string(g_requestGapMs) + " ms)";
    Case request(requestName.c_str());
    Used agent, raw, floor, qtFloor;
    // Warm both sides.
    if (which != "request") {
        int64_t timerNs = 0;
        const std::vector<std::string> lines = bench.KeepAlives(1, agent, timerNs);
        if (lines.empty() || !bench.Raw(lines, kKeepAliveMs, raw)) {
            std::fprintf(stderr, "no keep-alive\n");
            return 1;
        }
    }
    if (which != "keepalive") {
        const std::vector<std::string> lines = bench.Requests(5, agent);
        if (!bench.Raw(lines, g_requestGapMs, raw) || !bench.Floor(lines, g_requestGapMs, floor) ||
            !bench.QtFloor(lines, g_requestGapMs, qtFloor))
            return 1;
        bench.ResetSplit();
    }
    for (int round = 0; round < rounds; ++round) {
        if (which != "request") {
            int64_t timerNs = 0;
            const std::vector<std::string> lines = bench.KeepAlives(keepAlives, agent, timerNs);
            if (lines.empty() || !bench.Raw(lines, kKeepAliveMs, raw)) {
                std::fprintf(stderr, "keep-alive round failed\n");
                return 1;
            }
            keepAlive.Add(agent, raw, lines.size());
            keepAlive.AddBatchTimer(timerNs);
        }
        if (which != "keepalive") {
            const std::vector<std::string> lines = bench.Requests(requests, agent);
            // A keep-alive overdue from the raw client's turn may come in too:
            // the raw client sends it as well.
            if (lines.size() < static_cast<size_t>(requests) || !bench.Raw(lines, g_requestGapMs, raw) ||
                !bench.Floor(lines, g_requestGapMs, floor) || !bench.QtFloor(lines, g_requestGapMs, qtFloor)) {
                std::fprintf(stderr, "request round failed (%zu commands)\n", lines.size());
                return 1;
            }
            request.Add(agent, raw, lines.size());
            Case::AddFloor(request.floor, agent, floor, lines.size());
            Case::AddFloor(request.qtFloor, agent, qtFloor, lines.size());
        }
    }
    keepAlive.Print();
    request.Print();
    if (const auto& split = bench.Split(); split.timers > 0 && split.answers > 0) {
        std::printf("  window thread per wake: the page's timer %.1f us in the loop + %.1f us in the handler "
                    "(the request handed over); the answer %.1f us in the loop + %.1f us in the handler\n",
                    static_cast<double>(split.timerLoopNs) / 1000 / static_cast<double>(split.timers),
                    static_cast<double>(split.timerHandlerNs) / 1000 / static_cast<double>(split.timers),
                    static_cast<double>(split.answerLoopNs) / 1000 / static_cast<double>(split.answers),
                    static_cast<double>(split.answerHandlerNs) / 1000 / static_cast<double>(split.answers));
    }
    std::printf("load average %.2f before, %.2f after\n", loadBefore, LoadAverage());
    return 0;
}
