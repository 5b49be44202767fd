// The idle dashboard against the modem simulator, offscreen: the modem
// registered, the connection managers running, no connection, nothing
// asked. Each iteration is a pair of rounds, in turn: the program with the
// full data file (10,000 messages, 5,000 contacts) and its anchor, the same
// program with the default data, whose wake-ups are the modem keep-alive's.
//
// A round opens the program, waits for the modem, lets start-up settle, then
//   - idles kIdleSeconds and counts, over every thread of the program (the
//     simulator's threads, which run in this process too, left out): wake-ups
//     (context switches, the threads that ended included), CPU time, threads
//     started, the main thread's own wake-ups, and the AT commands the modem
//     received meanwhile (the keep-alive);
//   - then runs a 10 ms timer on the window thread for kStallSeconds and
//     takes its longest delay: what a user meets as a stall while idle.
// Counters: full_* with the full file, anchor_* with the default data
// (medians over the rounds), and the per-thread wake-ups of the last full
// round on standard error.

#include "bench/full_data_file.h"
#include "bench/bench_stats.h"
#include "bench/program_bench.h"

#include "app/manager_adapters.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
std::atomic<long> g_threadsStarted{0};
}  // namespace

// Every thread the process starts (std::thread, QThread, the libraries'
// own) comes through here: counts it, then starts it.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    g_threadsStarted.fetch_add(1, std::memory_order_relaxed);
    return real(thread, attr, start, arg);
}

namespace {

using bench_stats::Median;
using bench_program::Program;
using bench_program::Pump;

constexpr int kIdleSeconds = 30;
constexpr int kStallSeconds = 10;
constexpr int kTimerMs = 10;

std::set<int> Threads() {
    std::set<int> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (int tid = std::atoi(e->d_name); tid > 0)
                out.insert(tid);
        closedir(d);
    }
    return out;
}

struct ThreadCount {
    long switches = 0;   // voluntary and involuntary context switches
    long long cpuNs = 0;  // time on the CPU
};

ThreadCount Read(int tid) {
    ThreadCount c;
    const std::string dir = "/proc/self/task/" + std::to_string(tid);
    std::ifstream status(dir + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            c.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    std::ifstream(dir + "/schedstat") >> c.cpuNs;
    return c;
}

std::map<int, ThreadCount> Snapshot(const std::set<int>& tids) {
    std::map<int, ThreadCount> out;
    for (int tid : tids)
        out[tid] = Read(tid);
    return out;
}

// The whole process, the threads that ended included.
ThreadCount Process() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return {usage.ru_nvcsw + usage.ru_nivcsw, cpu.tv_sec * 1000000000LL + cpu.tv_nsec};
}

struct IdleFigures {
    double wakeupsPerS = 0;      // every program thread
    double mainPerS = 0;         // the window thread
    double cpuMsPerMin = 0;
    double threadsPerMin = 0;    // threads started
    double commandsPerS = 0;     // AT commands the modem received (the keep-alive)
    double longestDelayMs = 0;   // of the 10 ms timer
};

// One round: the program opened, idle, measured and closed. False (the
// benchmark told why) when the modem did not get ready.
bool Round(Program& program, const std::set<int>& simulator, bool fullFile, IdleFigures& out,
           benchmark::State& state) {
    const QString file = qEnvironmentVariable("TWL_HOME") + QStringLiteral("/TWL.bin");
    QFile::remove(file);  // what the last round's exit saved
    if (fullFile && !bench_data::WriteFile(file.toStdString())) {
        state.SkipWithError("the data file could not be written");
        return false;
    }
    // The program's connection managers (dial-up, WiFi, network interface), as it starts them.
    program.Open(MakeProgramConnService);
    if (!program.ModemReady(60000)) {
        state.SkipWithError("the modem did not get ready");
        return false;
    }
    Pump([] { return false; }, 3000);  // start-up's last replies and timers

    const int mainTid = static_cast<int>(gettid());
    std::set<int> programThreads = Threads();
    for (int tid : simulator)
        programThreads.erase(tid);
    const auto simBefore = Snapshot(simulator);
    const auto threadsBefore = Snapshot(programThreads);
    const ThreadCount processBefore = Process();
    const long startedBefore = g_threadsStarted.load();
    const size_t commandsBefore = program.sim.commandCount();
    {
        QEventLoop idle;
        QTimer::singleShot(kIdleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    const ThreadCount processAfter = Process();
    const long started = g_threadsStarted.load() - startedBefore;
    out.commandsPerS = static_cast<double>(program.sim.commandCount() - commandsBefore) / kIdleSeconds;
    const ThreadCount simulatorUse = [&] {
        const auto after = Snapshot(simulator);
        ThreadCount d;
        for (const auto& [tid, end] : after) {
            d.switches += end.switches - simBefore.at(tid).switches;
            d.cpuNs += end.cpuNs - simBefore.at(tid).cpuNs;
        }
        return d;
    }();
    const auto threadsAfter = Snapshot(Threads());
    const ThreadCount mainUse{threadsAfter.at(mainTid).switches - threadsBefore.at(mainTid).switches, 0};
    out.wakeupsPerS =
        static_cast<double>(processAfter.switches - processBefore.switches - simulatorUse.switches) / kIdleSeconds;
    out.cpuMsPerMin = static_cast<double>(processAfter.cpuNs - processBefore.cpuNs - simulatorUse.cpuNs) / 1e6 *
                      60.0 / kIdleSeconds;
    out.mainPerS = static_cast<double>(mainUse.switches) / kIdleSeconds;
    out.threadsPerMin = static_cast<double>(started) * 60.0 / kIdleSeconds;
    if (fullFile) {
        for (const auto& [tid, end] : threadsAfter) {
            if (simulator.count(tid))
                continue;
            const ThreadCount start = threadsBefore.count(tid) ? threadsBefore.at(tid) : ThreadCount{};
            std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
            std::string name;
            std::getline(comm, name);
            std::ifstream wchan("/proc/self/task/" + std::to_string(tid) + "/wchan");
            std::string waits;
            std::getline(wchan, waits);
            std::fprintf(stderr, "thread %d (%s, waits in %s): %.2f wake-ups/s, %.1f ms CPU/min\n", tid, name.c_str(),
                         waits.c_str(),
                         static_cast<double>(end.switches - start.switches) / kIdleSeconds,
                         static_cast<double>(end.cpuNs - start.cpuNs) / 1e6 * 60.0 / kIdleSeconds);
        }
    }

    // The window thread's stalls: how late a 10 ms timer fires.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last - kTimerMs * 1000000LL);
        last = now;
    });
    tick.start(kTimerMs);
    {
        QEventLoop idle;
        QTimer::singleShot(kStallSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    tick.stop();
    out.longestDelayMs = static_cast<double>(longest) / 1e6;
    program.Close();
    return true;
}

void BM_IdleWakeups(benchmark::State& state) {
    Program program;
    if (!program.StartSimulator(state)) {
        return;
    }
    std::set<int> simulator = Threads();
    simulator.erase(static_cast<int>(gettid()));  // the program's main thread
    std::vector<IdleFigures> full, anchor;
    bool fullFirst = true;
    for (auto _ : state) {
        // In turn, so that both see the same machine.
        for (const bool withFile : {fullFirst, !fullFirst}) {
            IdleFigures f;
            if (!Round(program, simulator, withFile, f, state))
                return;
            (withFile ? full : anchor).push_back(f);
        }
        fullFirst = !fullFirst;
    }
    const auto report = [&](const char* prefix, const std::vector<IdleFigures>& rounds) {
        const auto median = [&](double IdleFigures::*field) {
            std::vector<double> v;
            for (const IdleFigures& f : rounds)
                v.push_back(f.*field);
            return Median(v);
        };
        const std::string p = prefix;
        state.counters[p + "wakeups_per_s"] = median(&IdleFigures::wakeupsPerS);
        state.counters[p + "main_per_s"] = median(&IdleFigures::mainPerS);
        state.counters[p + "cpu_ms_per_min"] = median(&IdleFigures::cpuMsPerMin);
        state.counters[p + "threads_per_min"] = median(&IdleFigures::threadsPerMin);
        state.counters[p + "longest_delay_ms"] = median(&IdleFigures::longestDelayMs);
        state.counters[p + "commands_per_s"] = median(&IdleFigures::commandsPerS);
    };
    report("full_", full);
    report("anchor_", anchor);
}
BENCHMARK(BM_IdleWakeups)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return bench_program::Main(argc, argv);
}
