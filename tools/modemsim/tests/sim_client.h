#pragma once
// A tiny serial client for the simulator's tests: opens a port through its
// device-node link in raw mode and speaks AT commands with bounded waits.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modemsim/simulator.h"

namespace modemsim::test {

class SimClient {
public:
    explicit SimClient(const std::string& path);
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void send(std::string_view bytes);
    // Sends the line with CR and returns what arrives up to and including the
    // final result (or the "> " prompt); whatever came by timeoutMs otherwise.
    std::string command(std::string_view line, int timeoutMs = 3000);
    // Reads until the text holds needle; returns all that was read.
    std::string readUntil(std::string_view needle, int timeoutMs = 3000);
    // Everything that arrives within ms.
    std::string readFor(int ms);
    // The reads, one string each, until their text holds needle.
    std::vector<std::string> readChunks(std::string_view needle, int timeoutMs = 3000);
    // True when a read fails as on a port that went away.
    bool hungUp(int timeoutMs);

private:
    bool readSome(std::string& into, int timeoutMs);
    int fd_ = -1;
    std::string pending_;  // read past the end of the last answer
};

// The lines between CR LF pairs, empty ones dropped.
std::vector<std::string> lines(const std::string& text);
// The final result line of an answer ("OK", "+CME ERROR: 16", ...), or "".
std::string finalOf(const std::string& answer);

// Options for fast tests: short delays, radio on, calls progressed by the script.
Options fastOptions();

// A running simulator with a client on its control port, echo switched off.
class SimFixture {
public:
    explicit SimFixture(Options options = fastOptions());
    Simulator sim;
    std::unique_ptr<SimClient> at;
    // Waits (bounded) until the modem reports itself registered.
    bool waitRegistered();
};

}  // namespace modemsim::test
