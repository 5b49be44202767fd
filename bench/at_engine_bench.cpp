// AT commands per second through the whole stack (Connection, engine, serial
// port, pty) against a minimal modem peer, one command at a time; and the same
// exchange done by hand on the raw pty as the baseline, so the difference is
// the engine's added latency per command; and the two interleaved, with the
// CPU per command of every thread of each side (the peer's left out), back to
// back and spaced as the program's keep-alive spaces its commands.

#include "at_bench_common.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

namespace {

const std::map<std::string, std::string> kReplies = {
    {"AT", "\r\nOK\r\n"},
    {"AT+CPBR=1", "\r\n+CPBR: 1,\"+8613800000000\",145,\"004A006F0068006E\"\r\n\r\nOK\r\n"},
};

// Answers each command line from kReplies on the master side of a pty.
class PeerModem {
public:
    PeerModem() {
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master_, &slave_, name, &raw, nullptr) != 0 || pipe(wake_) != 0)
            return;
        path_ = name;
        thread_ = std::thread([this] { Loop(); });
    }
    ~PeerModem() {
        if (thread_.joinable()) {
            (void)!::write(wake_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {master_, slave_, wake_[0], wake_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    const std::string& path() const { return path_; }

private:
    void Loop() {
        std::string line;
        char buffer[1024];
        while (true) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\r') {
                    line += buffer[i];
                    continue;
                }
                const auto it = kReplies.find(line);
                const std::string& reply = it != kReplies.end() ? it->second : kReplies.at("AT");
                (void)!::write(master_, reply.data(), reply.size());
                line.clear();
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
    std::thread thread_;
};

void BM_EngineAt(benchmark::State& state) {
    PeerModem peer;
    atbench::TimeAt(state, peer.path());
}
BENCHMARK(BM_EngineAt)->UseRealTime();

void BM_EngineCpbr(benchmark::State& state) {
    PeerModem peer;
    atbench::TimeCpbr(state, peer.path(), "AT+CPBR=1\r", 1);
}
BENCHMARK(BM_EngineCpbr)->UseRealTime();

void BM_RawPtyAt(benchmark::State& state) {
    PeerModem peer;
    atbench::TimeRawExchange(state, peer.path(), "AT\r");
}
BENCHMARK(BM_RawPtyAt)->UseRealTime();

void BM_RawPtyCpbr(benchmark::State& state) {
    PeerModem peer;
    atbench::TimeRawExchange(state, peer.path(), "AT+CPBR=1\r");
}
BENCHMARK(BM_RawPtyCpbr)->UseRealTime();

// The engine's time and CPU per command against the raw client's on the same
// pty, in alternating batches (see TimeInterleaved).
void BM_InterleavedAt(benchmark::State& state) {
    PeerModem peer;
    atbench::TimeInterleaved(state, peer.path(), "AT\r", nullptr, 0, 200);
}
BENCHMARK(BM_InterleavedAt)->UseRealTime()->Iterations(21);

void BM_InterleavedCpbr(benchmark::State& state) {
    PeerModem peer;
    atbench::TimeInterleaved(state, peer.path(), "AT+CPBR=1\r", "+CPBR", 1, 200);
}
BENCHMARK(BM_InterleavedCpbr)->UseRealTime()->Iterations(21);

// Commands spaced as the keep-alive spaces them (each time-out passes before
// the next command): 40 ms time-outs, 50 ms pauses (see TimeSpaced).
void BM_SpacedAt(benchmark::State& state) {
    PeerModem peer;
    atbench::TimeSpaced(state, peer.path(), 40, 50, 20);
}
BENCHMARK(BM_SpacedAt)->UseRealTime()->Iterations(11);

}  // namespace

BENCHMARK_MAIN();
