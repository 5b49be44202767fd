// CPU of the whole process per AT command as the program sends them: the
// agent on the program's Qt loop against the modem simulator, sending its
// keep-alive at its own period and, in a second case, one request from the
// window's thread every 50 ms (the window's own timer, as a page's). The
// anchor is a raw client: a process of its own (forked, so the agent's
// threads are not in its figures), sending the same command lines spaced the
// same, written and read with blocking calls on a second simulator's port.
// Each round runs the agent's batch, then the raw client's, so both see the
// same machine load; both are warmed before they are measured.
//
// Counted: on the agent's side every thread of the process but the
// simulators' (the CPU clock of the process takes in threads that have
// ended), on the raw client's its whole process; and the sleeps (voluntary
// context switches) per command, of each thread on the agent's side. Prints, per case, the
// median of the rounds' ratios and the least of each side, the load average,
// and for the agent's side each thread's CPU and sleeps per command.
//
// Use: at_agent_bench [--rounds N] [--keepalives K] [--requests R]
//      [--case keepalive|request|both]

#include "at_bench_common.h"

#include "tools/modemsim/simulator.h"

#include "modem/agent/session/brenvik.h"
#include "modem/link/connection.h"
#include "platform/msg_loop_qt.h"
#include "platform/msg_window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using atbench::ThreadIds;
using bench_stats::Median;
using bench_stats::ThreadCpuNs;
using bench_stats::ThreadSleeps;

const QString kPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port
constexpr twl::UINT kReply = 3001;
constexpr int kRequestGapMs = 50;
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
    std::map<int, std::pair<int64_t, int64_t>> threads;  // tid: cpu, sleeps

    // The process's clock is read last at the start of what is measured and
    // first at its end, so the reading of the threads' figures is not in it.
    static Snapshot Take(const std::set<int>& modem, bool start) {
        Snapshot s;
        if (!start) {
            s.cpuNs = ProcessCpuNs();
            s.sleeps = ProcessSleeps();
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
            s.cpuNs = ProcessCpuNs();
            s.sleeps = ProcessSleeps();
        }
        s.cpuNs -= modemCpu;
        s.sleeps -= modemSleeps;
        return s;
    }
};

// What one side used between two snapshots, per thread too (a thread that
// began meanwhile counts from zero; one that ended is only in the totals).
struct Used {
    int64_t cpuNs = 0;
    int64_t sleeps = 0;
    std::map<int, std::pair<int64_t, int64_t>> threads;
};

Used Between(const Snapshot& a, const Snapshot& b) {
    Used u{b.cpuNs - a.cpuNs, b.sleeps - a.sleeps, {}};
    for (const auto& [tid, v] : b.threads) {
        const auto it = a.threads.find(tid);
        const std::pair<int64_t, int64_t> before = it == a.threads.end() ? std::pair<int64_t, int64_t>{0, 0} : it->second;
        u.threads[tid] = {v.first - before.first, v.second - before.second};
    }
    return u;
}

// Runs the Qt loop for ms.
void RunLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class Bench {
public:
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
                ReleaseLParam(l);
                if (--left_ <= 0 && batch_ != nullptr)
                    batch_->quit();
                else
                    twl::SetTimer(window_, 1, kRequestGapMs);
                return twl::LRESULT{0};
            }
            if (msg == twl::WM_TIMER) {
                twl::KillTimer(window_, 1);
                Ask();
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
        for (int waited = 0; waited < 30000; waited += 100) {
            RunLoopFor(100);
            if (agent_->State() > SYS_NETREADY && agentSim_.waitForCommand("AT+CCWE=1", 0))
                break;
        }
        if (agent_->State() <= SYS_NETREADY) {
            std::fprintf(stderr, "the agent did not start up (state %d)\n", agent_->State());
            return false;
        }
        RunLoopFor(1000);  // the last start-up answers
        rawFd_ = atbench::OpenRawPort(rawSim_.controlPortPath());
        if (rawFd_ < 0) {
            std::fprintf(stderr, "raw port did not open\n");
            return false;
        }
        return true;
    }

    ~Bench() {
        agent_.reset();
        if (window_ != nullptr)
            twl::DestroyWindow(window_);
        if (rawFd_ >= 0)
            ::close(rawFd_);
        agentSim_.stop();
        rawSim_.stop();
    }

    // The agent's keep-alive alone, count periods long: the commands it sent.
    std::vector<std::string> KeepAlives(int count, Used& used) {
        const size_t from = agentSim_.commandCount();
        const Snapshot a = Snapshot::Take(modem_, true);
        RunLoopFor(count * kKeepAliveMs + kKeepAliveMs / 2);
        used = Between(a, Snapshot::Take(modem_, false));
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
        batch.exec();
        used = Between(a, Snapshot::Take(modem_, false));
        batch_ = nullptr;
        const std::vector<std::string> log = agentSim_.commandLog();
        return {log.begin() + static_cast<std::ptrdiff_t>(from), log.end()};
    }

    // The raw client, a process of its own: the first line once to warm
    // it, then every line, each exchange followed by gapMs.
    bool Raw(const std::vector<std::string>& lines, int gapMs, Used& used) {
        int out[2];
        if (lines.empty() || ::pipe(out) != 0)
            return false;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            std::string got;
            int64_t figures[3] = {0, 0, 0};  // ok, CPU ns, sleeps
            bool ok = atbench::RawExchange(rawFd_, lines.front() + "\r", got);
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            const int64_t cpu = ProcessCpuNs(), sleeps = ProcessSleeps();
            for (size_t i = 0; ok && i < lines.size(); ++i) {
                ok = atbench::RawExchange(rawFd_, lines[i] + "\r", got);
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
            figures[1] = ProcessCpuNs() - cpu;
            figures[2] = ProcessSleeps() - sleeps;
            figures[0] = ok ? 1 : 0;
            [[maybe_unused]] const ssize_t n = ::write(out[1], figures, sizeof figures);
            ::_exit(0);
        }
        ::close(out[1]);
        int64_t figures[3] = {0, 0, 0};
        const bool read = child > 0 && ::read(out[0], figures, sizeof figures) == sizeof figures;
        ::close(out[0]);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        used = Used{figures[1], figures[2], {}};
        return read && figures[0] == 1;
    }

private:
    void Ask() { agent_->QueryIMEI(window_, kReply, static_cast<uint16_t>(left_), 0); }

    modemsim::Simulator agentSim_;
    modemsim::Simulator rawSim_;
    std::set<int> modem_;
    twl::QtLoop loop_;
    Connection conn_;
    std::unique_ptr<CBrenvik> agent_;
    twl::HWND window_ = nullptr;
    int rawFd_ = -1;
    int left_ = 0;                   // requests of the batch still to answer
    QEventLoop* batch_ = nullptr;
};

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Case {
    const char* name;
    std::vector<double> agentCpu, rawCpu, ratios, agentSleeps, rawSleeps;
    std::map<int, std::pair<double, double>> threads;  // tid: cpu ns, sleeps (agent side, summed)
    int64_t commands = 0;

    void Add(const Used& agent, const Used& raw, size_t n) {
        const double count = static_cast<double>(n);
        agentCpu.push_back(static_cast<double>(agent.cpuNs) / count);
        rawCpu.push_back(static_cast<double>(raw.cpuNs) / count);
        ratios.push_back(static_cast<double>(agent.cpuNs) / static_cast<double>(raw.cpuNs));
        agentSleeps.push_back(static_cast<double>(agent.sleeps) / count);
        rawSleeps.push_back(static_cast<double>(raw.sleeps) / count);
        for (const auto& [tid, v] : agent.threads) {
            threads[tid].first += static_cast<double>(v.first);
            threads[tid].second += static_cast<double>(v.second);
        }
        commands += static_cast<int64_t>(n);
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
        std::printf("  sleeps per command, whole process: agent %.2f, raw %.2f\n", Median(agentSleeps),
                    Median(rawSleeps));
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
    QCoreApplication app(argc, argv);
    const int rounds = IntArg(argc, argv, "--rounds", 3);
    const int keepAlives = IntArg(argc, argv, "--keepalives", 4);
    const int requests = IntArg(argc, argv, "--requests", 40);
    const std::string which = TextArg(argc, argv, "--case", "both");
    const double loadBefore = LoadAverage();

    Bench bench;
    if (!bench.Start())
        return 1;
    Case keepAlive{"keep-alive (every 5 s)", {}, {}, {}, {}, {}, {}, 0};
    Case request{"request from the window thread (every 50 ms)", {}, {}, {}, {}, {}, {}, 0};
    Used agent, raw;
    // Warm both sides.
    if (which != "request") {
        const std::vector<std::string> lines = bench.KeepAlives(1, agent);
        if (lines.empty() || !bench.Raw(lines, kKeepAliveMs, raw)) {
            std::fprintf(stderr, "no keep-alive\n");
            return 1;
        }
    }
    if (which != "keepalive") {
        const std::vector<std::string> lines = bench.Requests(5, agent);
        if (!bench.Raw(lines, kRequestGapMs, raw))
            return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        if (which != "request") {
            const std::vector<std::string> lines = bench.KeepAlives(keepAlives, agent);
            if (lines.empty() || !bench.Raw(lines, kKeepAliveMs, raw)) {
                std::fprintf(stderr, "keep-alive round failed\n");
                return 1;
            }
            keepAlive.Add(agent, raw, lines.size());
        }
        if (which != "keepalive") {
            const std::vector<std::string> lines = bench.Requests(requests, agent);
            // A keep-alive overdue from the raw client's turn may come in too:
            // the raw client sends it as well.
            if (lines.size() < static_cast<size_t>(requests) || !bench.Raw(lines, kRequestGapMs, raw)) {
                std::fprintf(stderr, "request round failed (%zu commands)\n", lines.size());
                return 1;
            }
            request.Add(agent, raw, lines.size());
        }
    }
    keepAlive.Print();
    request.Print();
    std::printf("load average %.2f before, %.2f after\n", loadBefore, LoadAverage());
    return 0;
}
