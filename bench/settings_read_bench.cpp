// Reading keys of a large settings file, as the start-up reads config.ini:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_TESTS=OFF -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/bench --target settings_read_bench && build/bench/bench/settings_read_bench
//
// ReadKey: one key of a file of range(0) bytes (sections of ten keys), the
// file unchanged since it was last read (as at start-up, where each read
// used to read and parse the whole file: an 11 MB config.ini took minutes).
// ReadKeyChanged: the same while the file changes before every read, the
// cost of reading and parsing it whole.

#include "platform/ini.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace {

// A settings file of about bytes bytes, last changed long ago.
QString MakeFile(const QTemporaryDir& dir, int64_t bytes) {
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    std::ofstream out(path.toStdString(), std::ios::binary);
    int64_t written = 0;
    for (int section = 0; written < bytes; ++section) {
        const std::string header = "[Section" + std::to_string(section) + "]\n";
        out << header;
        written += static_cast<int64_t>(header.size());
        for (int key = 0; key < 10; ++key) {
            const std::string line = "Key" + std::to_string(key) + "=value " + std::to_string(section) + "\n";
            out << line;
            written += static_cast<int64_t>(line.size());
        }
    }
    out << "[software]\nActivePage=3\n";
    out.close();
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), old, 0);
    return path;
}

void ReadKey(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = MakeFile(dir, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(twl::GetPrivateProfileInt(QStringLiteral("software"), QStringLiteral("ActivePage"),
                                                           0, path));
}
BENCHMARK(ReadKey)->Arg(10 << 10)->Arg(1 << 20)->Arg(11 << 20)->Unit(benchmark::kMicrosecond);

void ReadKeyChanged(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = MakeFile(dir, state.range(0));
    int64_t second = 1000000000;
    for (auto _ : state) {
        state.PauseTiming();
        const timespec times[2] = {{++second, 0}, {second, 0}};
        ::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(twl::GetPrivateProfileInt(QStringLiteral("software"), QStringLiteral("ActivePage"),
                                                           0, path));
    }
}
BENCHMARK(ReadKeyChanged)->Arg(10 << 10)->Arg(1 << 20)->Arg(11 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
