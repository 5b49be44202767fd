#pragma once
// Figures over a benchmark's rounds, and a thread's CPU and sleeps as the
// kernel counts them.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace bench_stats {

// The median of the values; 0 for none.
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A thread's time on the CPU so far, in ns (0 once it has ended).
inline int64_t ThreadCpuNs(int tid) {
    int64_t ns = 0;
    std::ifstream("/proc/self/task/" + std::to_string(tid) + "/schedstat") >> ns;
    return ns;
}

// A thread's voluntary context switches so far: how often it slept.
inline int64_t ThreadSleeps(int tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atoll(line.substr(line.find(':') + 1).c_str());
    return 0;
}

// The calling thread's time on the CPU so far, in ns.
inline int64_t OwnCpuNs() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return cpu.tv_sec * 1000000000LL + cpu.tv_nsec;
}

}  // namespace bench_stats
