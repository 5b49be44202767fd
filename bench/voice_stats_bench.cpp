// The voice manager's cost per second of speech (capture, port write, port
// read, playback, in real time against a pseudo-terminal standing for the
// voice port), and the dial-up statistics step that runs once a second.

#include "managers/dial_store.h"
#include "managers/sim_voice_audio.h"
#include "managers/voice_mgr.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

// CPU time of the whole process, summed over its threads, so the difference of two calls also
// covers the FarSide thread. Time a thread spends asleep adds nothing.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The voice port's far side: sends 80 ms of a 1 kHz tone every 80 ms and
// takes whatever the manager writes.
struct FarSide {
    // Stays negative when no terminal could be opened; the destructor closes only a descriptor
    // that is zero or above.
    int master = -1;
    // Filled only when the open, grant, unlock and name steps all succeed, so an empty name is the
    // one sign of failure callers need to test.
    std::string slave;
    std::atomic<bool> stop{false};
    std::atomic<size_t> received{0};
    std::thread thread;

    FarSide() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
            ::ptsname_r(master, name, sizeof name) == 0)
            slave = name;
    }
    void Run() {
        // The tone block is built once and sent again and again. At 1 kHz, 80 ms holds 80 full
        // cycles, so one block runs into the next without a jump.
        thread = std::thread([this] {
            std::string block(kVoiceBlockBytes, '\0');
            for (size_t i = 0; i < kVoiceBlockBytes / 2; ++i) {
                int16_t s = int16_t(8000 * std::sin(2 * M_PI * 1000 * double(i) / kVoiceSampleRate));
                // Samples go out as 16-bit values, low byte first: -2 becomes the bytes 0xfe,
                // 0xff.
                block[2 * i] = char(s & 0xff);
                block[2 * i + 1] = char((s >> 8) & 0xff);
            }
            auto next = std::chrono::steady_clock::now();
            char buf[8192];
            while (!stop) {
                if (std::chrono::steady_clock::now() >= next) {
                    [[maybe_unused]] ssize_t w = ::write(master, block.data(), block.size());
                    // The next time is counted from the schedule and not from now, so a late pass
                    // is caught up by the following ones and the average rate holds.
                    next += std::chrono::milliseconds(kVoiceBlockMs);
                }
                pollfd p{master, POLLIN, 0};
                // The 5 ms limit lets the loop come back to the send time and the stop flag even
                // when nothing arrives to be read.
                if (::poll(&p, 1, 5) > 0) {
                    ssize_t n = ::read(master, buf, sizeof buf);
                    if (n > 0) received += size_t(n);
                }
            }
        });
    }
    ~FarSide() {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // descriptor closed, so the thread never uses a closed one. The thread is not joinable
        // when Run was never called, as when the benchmark returns early.
        stop = true;
        if (thread.joinable()) thread.join();
        if (master >= 0) ::close(master);
    }
};

void BM_VoicePathPerSecondOfSpeech(benchmark::State& state) {
    FarSide far;
    if (far.slave.empty()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // The process id keeps the directories of concurrent runs apart.
    std::filesystem::path dev = std::filesystem::temp_directory_path() / ("twl-voice-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dev);
    std::filesystem::create_symlink(far.slave, dev / "ttyUSB2");
    setenv("TWL_DEV_ROOT", dev.c_str(), 1);
    far.Run();

    SimVoiceAudio audio(true);  // real time: 80 ms a block
    {
        // The inner scope destroys the manager while the audio object, the far side and the device
        // directory still exist.
        CVoiceMgr mgr(audio);
        mgr.Init(nullptr);
        if (!mgr.AttachPort(3)) state.SkipWithError("voice port did not open");
        mgr.StartPlay();
        mgr.StartCapture();
        double cpu = 0, speech = 0;
        for (auto _ : state) {
            double c0 = CpuSeconds();
            auto t0 = std::chrono::steady_clock::now();
            // The benchmark's own thread only sleeps here, so the CPU time counted comes from the
            // other threads at work. The elapsed time is measured because a sleep may run past one
            // second.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            speech += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            cpu += CpuSeconds() - c0;
        }
        mgr.StopCapture();
        mgr.StopPlay();
        mgr.ReleasePort();
        // Milliseconds of CPU per second of speech: 0.03 s of CPU over 3 s gives 10. The two
        // counters below are totals for the whole run, not per iteration.
        state.counters["cpu_ms_per_speech_s"] = 1000.0 * cpu / speech;
        state.counters["played_blocks"] = double(audio.PlayedBlocks());
        state.counters["port_bytes_in"] = double(far.received.load());
    }
    std::filesystem::remove_all(dev);
    unsetenv("TWL_DEV_ROOT");
}
BENCHMARK(BM_VoicePathPerSecondOfSpeech)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StatisticsStep(benchmark::State& state) {
    DialStore store(nullptr, nullptr);
    StatisticsSample sample;
    sample.dialup = StatisticsSample::Counters{};
    int64_t now = 1781000000;
    // Running totals, as the counters only grow from step to step. The arithmetic is unsigned and
    // wraps at 2^32: three times this value first does so on pass 115971.
    uint32_t bytes = 0;
    for (auto _ : state) {
        bytes += 12345;
        sample.dialup->bytesSent = bytes;
        sample.dialup->bytesReceived = bytes * 3;
        sample.dialup->durationMs += 1000;
        // The clock moves on one second per pass, in step with the 1000 ms added to the duration.
        // DoNotOptimize keeps the result from being discarded.
        benchmark::DoNotOptimize(store.UpdateStatistics(sample, 1000, ++now));
    }
}
BENCHMARK(BM_StatisticsStep);

}  // namespace

BENCHMARK_MAIN();
