// Loading and saving the user data file with 10,000 messages and 5,000
// contacts in a few folders, as a heavy user's TWL.bin would hold them:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_TESTS=OFF -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/bench --target data_file_bench && build/bench/bench/data_file_bench
//
// Save writes through the temporary file, fsync and rename of a real save
// (in a temporary directory), against its floor: the same bytes written,
// fsynced and renamed, and the directory fsynced. Serialise makes the image
// in memory. Load reads the file (from the page cache) as the program does
// at start-up; its floor is one read() of the file.
//
// AutoSaveCheck: the document's look for changes every two seconds when
// nothing changed (the stores' counts and the table compared); each look
// used to walk the stores as Serialise does, and digest the bytes.
//
// LoadInFreshProcess: the load the way the program meets the file at
// start-up (caches of the allocator and the library cold), in a process of
// its own, against one read() of the file in another, in turn. The steps it
// runs, also by hand:
//
//   data_file_bench --write-file DIR/TWL.bin       the file, once
//   data_file_bench --load-as-program DIR          the program's load of DIR/TWL.bin, then exit
//   data_file_bench --read-file DIR/TWL.bin        its anchor: one read() of the file
//
// LoadOnLoaderThread: the load on the loader thread alone, in a fresh
// process, at one and five times the full file, its wall and CPU time:
//
//   data_file_bench --load-on-thread DIR           the load of DIR/TWL.bin on a loader thread
//
// It replaced a load that read the roots' subfolders on up to three more
// threads beside the loader thread. Measured in fresh processes, one thread
// was faster than the split at one and five times the full file (up to
// 50,000 messages) on 3, 4 and 8 CPUs: the split took 1.1 to 1.4 times the
// wall time and 1.3 to 1.7 times the CPU time of the loader thread alone,
// its threads each taking their own page faults where the loader thread
// fills a heap it put in place at once.
//
// EveryMessageText: the cost of asking every loaded message for its EMS
// object (what the message list does per row), made on demand, against all
// of them held.

#include "bench/full_data_file.h"
#include "bench/bench_stats.h"
#include "bench/child_process.h"

#include "app/core/data_file.h"
#include "app/core/data_file_guard.h"
#include "modem/data/sms_message.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench_stats::Median;
using Doc = bench_data::Stores;
using bench_data::Fill;

int Count(const FolderStore& f) {
    int n = f.GetItemCount();
    f.ForEachSubfolderLocked([&](FolderStore* c) { n += Count(*c); });
    return n;
}

std::string Serialise(Doc& d) {
    return StoreImage(d.roots);
}

std::string TempFile(const QTemporaryDir& dir, const std::string& bytes) {
    const std::string path = dir.path().toStdString() + "/TWL.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void BM_SerialiseDataFile(benchmark::State& state) {
    Doc d;
    Fill(d);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = Serialise(d).size();
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerialiseDataFile)->Unit(benchmark::kMillisecond);

void BM_SaveDataFile(benchmark::State& state) {
    Doc d;
    Fill(d);
    const int records = Count(d.sms) + Count(d.pbk);
    QTemporaryDir dir;
    const DataFileIo roomy{[](const QString&, uint64_t) { return true; }, {}};
    for (auto _ : state) {
        if (SaveStore(d.roots, dir.path(), roomy) != SaveResult::Saved)
            state.SkipWithError("save failed");
    }
    if (Count(d.sms) + Count(d.pbk) != records)
        state.SkipWithError("a save left records out");
}
BENCHMARK(BM_SaveDataFile)->Unit(benchmark::kMillisecond);

// The floor of a save: the same bytes written to a temporary file, fsynced,
// renamed over the file and the directory fsynced.
void BM_SaveFloor(benchmark::State& state) {
    Doc d;
    Fill(d);
    const std::string bytes = Serialise(d);
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/TWL.bin";
    const std::string temp = path + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                        ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        const int dfd = ::open(dir.path().toStdString().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dfd);
        ::close(dfd);
    }
}
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMillisecond);

void BM_LoadDataFile(benchmark::State& state) {
    Doc source;
    Fill(source);
    const std::string bytes = Serialise(source);
    QTemporaryDir dir;
    const QString path = QString::fromStdString(TempFile(dir, bytes));
    for (auto _ : state) {
        Doc d;
        if (LoadStoreFile(path, d.roots) != LoadResult::Loaded)
            state.SkipWithError("load failed");
        state.PauseTiming();  // freeing the tree is not part of loading
        d.sms.Clear(true);
        d.pbk.Clear(true);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadDataFile)->Unit(benchmark::kMillisecond);

// One read() of the whole file into a new buffer: its size, or -1.
int ReadWhole(const char* path, std::unique_ptr<char[]>& bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    bytes.reset(new char[st.st_size]);
    const ssize_t n = ::read(fd, bytes.get(), st.st_size);
    ::close(fd);
    return n == st.st_size ? static_cast<int>(n) : -1;
}

// The floor of a warm load: one read() of the file into a new buffer.
void BM_LoadFloor(benchmark::State& state) {
    Doc source;
    Fill(source);
    const std::string bytes = Serialise(source);
    QTemporaryDir dir;
    const std::string path = TempFile(dir, bytes);
    for (auto _ : state) {
        std::unique_ptr<char[]> copy;
        if (ReadWhole(path.c_str(), copy) != static_cast<int>(bytes.size()))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadFloor)->Unit(benchmark::kMillisecond);

// The look for changes with nothing changed.
void BM_AutoSaveCheck(benchmark::State& state) {
    Doc d;
    Fill(d);
    d.roots.omitHandset = true;
    const DataFileMark saved = DataFileMark::Of(d.roots);
    for (auto _ : state) {
        if (saved.Differs(d.roots))
            state.SkipWithError("a change was seen where there was none");
    }
}
BENCHMARK(BM_AutoSaveCheck)->Unit(benchmark::kMicrosecond);

// What showing every loaded message costs once its EMS object is made on
// demand (/0: made, its text taken, released among the last few), against
// the objects all held as a load used to make them (/1: text only).
void BM_EveryMessageText(benchmark::State& state) {
    Doc source;
    Fill(source);
    const std::string bytes = Serialise(source);
    Doc d;
    std::istringstream in(bytes);
    LoadStore(in, d.roots);
    std::vector<SMSMessage*> messages;
    d.sms.ForEachSubfolderLocked([&](FolderStore* f) {
        f->ForEachItemLocked<SMSMessage>([&](SMSMessage* m) { messages.push_back(m); });
    });
    if (state.range(0)) {
        for (SMSMessage* m : messages)
            m->DecodeSegments();
    }
    for (auto _ : state) {
        size_t units = 0;
        for (const SMSMessage* m : messages) {
            const EmsData* ems = m->GetEmsData();
            units += ems ? ems->textLength : 0;
        }
        benchmark::DoNotOptimize(units);
    }
    state.counters["messages"] = static_cast<double>(messages.size());
}
BENCHMARK(BM_EveryMessageText)->ArgName("held")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- one step in a process of its own ----

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int WriteFile(const char* path) {
    const size_t bytes = bench_data::WriteFile(path);
    std::printf("%zu bytes\n", bytes);
    return bytes ? 0 : 1;
}

// The page faults this process has taken so far: a fresh page costs far more
// than the bytes put in it, so a step's faults say much of what it costs.
long Faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// What the program does with TWL.bin in dir at start-up, timed from its
// first step to the stores handed to the main thread: the loader thread
// (stale temporary files removed, the file read and checked), joined, and
// the writer the joined stores get. Prints "ns <time>" and "faults <count>".
int LoadAsProgram(const char* dir) {
    EmsLibInit();  // the application's start-up, before the document
    Doc d;
    const QString home = QString::fromLocal8Bit(dir);
    const long faults = Faults();
    const long long start = MonotonicNs();
    DataFileCheck check;
    std::thread loader([&] { check = LoadDataFileAtStart(home, d.roots, QDateTime::currentDateTime()); });
    loader.join();
    auto writer = std::make_unique<DataFileWriter>(home);
    const long long end = MonotonicNs();
    const long faulted = Faults() - faults;
    if (check.result != LoadResult::Loaded) {
        std::fprintf(stderr, "%s/TWL.bin did not load whole\n", dir);
        return 1;
    }
    std::printf("ns %lld\nfaults %ld\n%d messages, %d contacts\n", end - start, faulted, Count(d.sms), Count(d.pbk));
    return 0;
}

// The anchor: one read() of the file into a new buffer, timed the same way.
int ReadFile(const char* path) {
    std::unique_ptr<char[]> bytes;
    const long faults = Faults();
    const long long start = MonotonicNs();
    const int n = ReadWhole(path, bytes);
    const long long end = MonotonicNs();
    const long faulted = Faults() - faults;
    std::printf("ns %lld\nfaults %ld\n%d bytes\n", end - start, faulted, n);
    return n >= 0 ? 0 : 1;
}

// This program run with args: the time and the page faults it printed
// ("ns <time>", "faults <count>") and its whole run, start to exit, in ns;
// false when it failed.
bool RunChild(const std::vector<std::string>& args, double& stepNs, double& faults, double& processNs) {
    const long long start = MonotonicNs();
    std::string text;
    if (!bench_child::RunSelf(args, text))
        return false;
    processNs = static_cast<double>(MonotonicNs() - start);
    return std::sscanf(text.c_str(), "ns %lf faults %lf", &stepNs, &faults) == 2;
}

// The load as the program meets the file at start-up, in a fresh process
// (the allocator's and the library's caches cold), against its anchor, one
// read() of the file in a fresh process of the same program; each iteration
// one of each in turn. load_ms and read_ms are the steps' own times (medians),
// ratio the median of the rounds' ratios; process_ratio the same for the
// processes' whole runs, start and exit included; load_faults and read_faults
// the page faults the steps took (medians), the part of their cost that does
// not move with the machine's other work.
void BM_LoadInFreshProcess(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/TWL.bin";
    if (!bench_data::WriteFile(file)) {
        state.SkipWithError("the file could not be written");
        return;
    }
    std::vector<double> load, read, ratio, processRatio, loadFaults, readFaults;
    for (auto _ : state) {
        double loadNs = 0, readNs = 0, loadProcess = 0, readProcess = 0, loadFaulted = 0, readFaulted = 0;
        if (!RunChild({"--load-as-program", dir.path().toStdString()}, loadNs, loadFaulted, loadProcess) ||
            !RunChild({"--read-file", file}, readNs, readFaulted, readProcess)) {
            state.SkipWithError("a child failed");
            return;
        }
        load.push_back(loadNs / 1e6);
        read.push_back(readNs / 1e6);
        ratio.push_back(loadNs / readNs);
        processRatio.push_back(loadProcess / readProcess);
        loadFaults.push_back(loadFaulted);
        readFaults.push_back(readFaulted);
    }
    state.counters["load_ms"] = Median(load);
    state.counters["read_ms"] = Median(read);
    state.counters["ratio"] = Median(ratio);
    state.counters["process_ratio"] = Median(processRatio);
    state.counters["load_faults"] = Median(loadFaults);
    state.counters["read_faults"] = Median(readFaults);
}
BENCHMARK(BM_LoadInFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(31);

// The CPU time of all of this process's threads so far, in ns.
long long ProcessCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The load of dir/TWL.bin on a loader thread as the program runs it. Prints
// "ns <wall> cpu <all threads' CPU>", both in ns.
int LoadOnThread(const char* dir) {
    EmsLibInit();
    Doc d;
    const QString path = QString::fromLocal8Bit(dir) + QStringLiteral("/TWL.bin");
    const long long cpu = ProcessCpuNs();
    const long long start = MonotonicNs();
    LoadResult result = LoadResult::Missing;
    std::thread loader([&] { result = LoadStoreFile(path, d.roots); });
    loader.join();
    const long long end = MonotonicNs();
    const long long used = ProcessCpuNs() - cpu;
    if (result != LoadResult::Loaded) {
        std::fprintf(stderr, "%s did not load whole\n", qPrintable(path));
        return 1;
    }
    std::printf("ns %lld cpu %lld\n%d messages, %d contacts\n", end - start, used, Count(d.sms), Count(d.pbk));
    return 0;
}

// The load on the loader thread, as the program loads, each round in a fresh
// process; range(0) is the file's size in units of the full file (10,000
// messages, 5,000 contacts). load_ms and load_cpu_ms are the medians of the
// wall and CPU (all threads) times.
void BM_LoadOnLoaderThread(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/TWL.bin";
    if (!bench_data::WriteFile(file, static_cast<int>(state.range(0)))) {
        state.SkipWithError("the file could not be written");
        return;
    }
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        std::string text;
        double ns = 0, cpuNs = 0;
        if (!bench_child::RunSelf({"--load-on-thread", dir.path().toStdString()}, text) ||
            std::sscanf(text.c_str(), "ns %lf cpu %lf", &ns, &cpuNs) != 2) {
            state.SkipWithError("a child failed");
            return;
        }
        wall.push_back(ns / 1e6);
        cpu.push_back(cpuNs / 1e6);
    }
    state.counters["load_ms"] = Median(wall);
    state.counters["load_cpu_ms"] = Median(cpu);
}
BENCHMARK(BM_LoadOnLoaderThread)->ArgName("scale")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        if (std::strcmp(argv[1], "--write-file") == 0)
            return WriteFile(argv[2]);
        if (std::strcmp(argv[1], "--load-as-program") == 0)
            return LoadAsProgram(argv[2]);
        if (std::strcmp(argv[1], "--read-file") == 0)
            return ReadFile(argv[2]);
        if (std::strcmp(argv[1], "--load-on-thread") == 0)
            return LoadOnThread(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
