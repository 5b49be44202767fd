#pragma once
// first_paint_bench --rounds N: the start-up to first paint of the program in
// each of its cases against the anchor (first_paint_empty, beside this
// program), every start a fresh process, in N rounds. A round starts each
// one once, in an order that turns by one place from round to round, so a
// burst of load on a shared machine moves the figures of one round, not one
// case. Reported per case: the median time, the median of the rounds' ratios
// to the anchor of the same round (the figure to quote), the ratio of the
// median times, and the median resident memory at the first paint. Beside
// them the CPU time of every thread of the process until the paint, and its
// median ratio to the anchor's: where the machine's other work keeps the
// cores busy, the start-up's wall time tends towards it.
//
// The cases, each in its own home under a temporary directory:
//   our libraries         first_paint_bench --empty: the anchor's window in
//                         this program, whose libraries it loads
//   default data          no data file; the main page first
//   full file, main       10,000 messages and 5,000 contacts; main page first
//   full file, messages   the same file; the message page first (config.ini)
//   messages by --page    the same file, the main page in config.ini and
//                         the message page chosen by --page 3
// Every case runs once unmeasured before the rounds (the first start seeds
// its home with the shipped files). Starts end at the first paint
// (FIRST_PAINT_EXIT_NOW), so nothing is saved and each home stays as made.

#include "bench/bench_stats.h"
#include "bench/full_data_file.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace first_paint_rounds {

struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    std::string home;      // none when empty
    std::vector<double> ms, ratios, rssKb, cpuMs, cpuRatios;
};

inline double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// One start until its first paint: milliseconds from the spawn, the
// resident memory then and the CPU milliseconds of the process, which ends
// at the paint (FIRST_PAINT_EXIT_NOW); false when it did not report a paint.
inline bool StartOnce(const Case& c, double& ms, double& rssKb, double& cpuMs) {
    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (c.home.empty())
        ::unsetenv("TWL_HOME");
    else
        ::setenv("TWL_HOME", c.home.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(c.program.c_str())};
    for (const std::string& argument : c.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const double start = Now();
    const int spawned = posix_spawn(&pid, c.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    if (spawned == 0)
        ::wait4(pid, &status, 0, &usage);
    cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    double painted = 0;
    long rss = 0;
    if (spawned != 0 || std::sscanf(text.c_str(), "painted %lf rss_kb %ld", &painted, &rss) != 2)
        return false;
    ms = (painted - start) * 1000.0;
    rssKb = static_cast<double>(rss);
    return true;
}

// The home of a case: its directory, with the data file when full, and the
// page shown first.
inline bool MakeHome(const std::string& dir, bool full, int activePage) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return false;
    if (full && bench_data::WriteFile(dir + "/TWL.bin") == 0)
        return false;
    std::ofstream ini(dir + "/config.ini", std::ios::trunc);
    ini << "[software]\nActivePage=" << activePage << "\n";
    return static_cast<bool>(ini);
}

inline int Run(int rounds) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string anchor = std::filesystem::path(self).parent_path() / "first_paint_empty";
    char tmpl[] = "/tmp/first_paint_rounds.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    const std::string root = tmpl;
    // A lock directory of its own: another copy of the program that runs for
    // this user meanwhile does not meet these starts.
    const std::string runtime = root + "/runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("FIRST_PAINT_EXIT_NOW", "1", 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    constexpr int kMainPage = 0;
    constexpr int kMessagePage = 3;
    std::vector<Case> cases = {
        {"empty window (anchor)", anchor, {}, "", {}, {}, {}, {}, {}},
        {"empty window, our libraries", self, {"--empty"}, "", {}, {}, {}, {}, {}},
        {"default data", self, {}, root + "/default", {}, {}, {}, {}, {}},
        {"full file, main page", self, {}, root + "/full-main", {}, {}, {}, {}, {}},
        {"full file, message page", self, {}, root + "/full-message", {}, {}, {}, {}, {}},
        {"full file, messages by --page", self, {"--page", "3"}, root + "/full-main", {}, {}, {}, {}, {}},
    };
    bool ok = MakeHome(cases[2].home, false, kMainPage) && MakeHome(cases[3].home, true, kMainPage) &&
              MakeHome(cases[4].home, true, kMessagePage);
    for (const Case& c : cases) {
        double ms = 0, rss = 0, cpu = 0;
        ok = ok && StartOnce(c, ms, rss, cpu);
    }
    for (int round = 0; ok && round < rounds; ++round) {
        std::vector<double> ms(cases.size()), rss(cases.size()), cpu(cases.size());
        for (size_t k = 0; ok && k < cases.size(); ++k) {
            const size_t i = (k + static_cast<size_t>(round)) % cases.size();
            ok = StartOnce(cases[i], ms[i], rss[i], cpu[i]);
        }
        for (size_t i = 0; ok && i < cases.size(); ++i) {
            cases[i].ms.push_back(ms[i]);
            cases[i].rssKb.push_back(rss[i]);
            cases[i].ratios.push_back(ms[i] / ms[0]);
            cases[i].cpuMs.push_back(cpu[i]);
            cases[i].cpuRatios.push_back(cpu[i] / cpu[0]);
        }
    }
    std::filesystem::remove_all(root);
    if (!ok) {
        std::fprintf(stderr, "a start did not report its first paint\n");
        return 1;
    }
    using bench_stats::Median;
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("%d rounds, load average %.1f at the end; median ms, median of the rounds' ratios to the anchor "
                "(ratio of the medians), resident MiB at the first paint; median CPU ms of the process, median of the "
                "rounds' CPU ratios\n",
                rounds, load[0]);
    const double anchorMs = Median(cases[0].ms);
    for (const Case& c : cases)
        std::printf("%-30s %7.1f ms  %5.2fx (%5.2fx)  %6.1f MiB  cpu %7.1f ms %5.2fx\n", c.name.c_str(), Median(c.ms),
                    Median(c.ratios), Median(c.ms) / anchorMs, Median(c.rssKb) / 1024.0, Median(c.cpuMs),
                    Median(c.cpuRatios));
    return 0;
}

}  // namespace first_paint_rounds
