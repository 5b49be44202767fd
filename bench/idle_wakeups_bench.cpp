// Wake-ups of the idle dashboard against the modem simulator, offscreen: the
// modem registered, the connection managers running, no connection, nothing
// asked. Every thread of the program is counted (context switches from
// /proc/self/task), the simulator's threads left out; CPU time is the
// program threads' own.

#include "bench/program_bench.h"

#include "app/manager_adapters.h"

#include <QEventLoop>
#include <QTimer>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using bench_program::Program;
using bench_program::Pump;

constexpr int kIdleSeconds = 30;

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
    long switches = 0;  // voluntary and involuntary context switches
    long ticks = 0;     // user and system clock ticks
};

ThreadCount Read(int tid) {
    ThreadCount c;
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            c.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15)
            c.ticks += std::atol(f.c_str());
    return c;
}

std::map<int, ThreadCount> Snapshot(const std::set<int>& skip) {
    std::map<int, ThreadCount> out;
    for (int tid : Threads())
        if (!skip.count(tid))
            out[tid] = Read(tid);
    return out;
}

void BM_IdleWakeups(benchmark::State& state) {
    Program program;
    if (!program.StartSimulator(state)) {
        return;
    }
    std::set<int> simulator = Threads();
    simulator.erase(static_cast<int>(gettid()));  // the program's main thread
    for (auto _ : state) {
        // The program's connection managers (dial-up, WiFi, network interface), as it starts them.
        program.Open(MakeProgramConnService);
        if (!program.ModemReady(60000)) {
            state.SkipWithError("the modem did not get ready");
            break;
        }
        Pump([] { return false; }, 3000);  // start-up's last replies and timers

        const auto before = Snapshot(simulator);
        QEventLoop idle;
        QTimer::singleShot(kIdleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        const auto after = Snapshot(simulator);

        long switches = 0, ticks = 0, busiest = 0;
        for (const auto& [tid, end] : after) {
            const ThreadCount start = before.count(tid) ? before.at(tid) : ThreadCount{};
            const long s = end.switches - start.switches;
            switches += s;
            ticks += end.ticks - start.ticks;
            busiest = std::max(busiest, s);
            std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
            std::string name;
            std::getline(comm, name);
            std::ifstream wchan("/proc/self/task/" + std::to_string(tid) + "/wchan");
            std::string waits;
            std::getline(wchan, waits);
            std::fprintf(stderr, "thread %d (%s, waits in %s): %.2f wake-ups/s\n", tid, name.c_str(), waits.c_str(),
                         static_cast<double>(s) / kIdleSeconds);
        }
        const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
        state.counters["wakeups_per_s"] = static_cast<double>(switches) / kIdleSeconds;
        state.counters["busiest_thread_per_s"] = static_cast<double>(busiest) / kIdleSeconds;
        state.counters["cpu_s_per_min"] = ticks / hz * 60.0 / kIdleSeconds;
        state.counters["threads"] = static_cast<double>(after.size());

        program.Close();
    }
}
BENCHMARK(BM_IdleWakeups)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench_program::Main(argc, argv);
}
