#pragma once
// Runs one command sender on an in-memory engine and records what it put on
// the wire, so each sender family's test can state its table of exact lines.

#include "modem/link/me_drv.h"

#include <cstddef>
#include <functional>
#include <string>

using Sender = std::function<int(MeDrv*, ATResult*)>;

// What one sender did: the line it wrote, the prefix and time-out it named,
// and the parsed reply of the information lines fed back.
struct Sent {
    int code = -1;
    std::string line;
    std::string prefix;
    int timeoutMs = -1;
    std::string parsed;
    size_t writes = 0;
};

// The time-out of the last command the engine traced, or -1.
int TimeoutFromTrace(const std::string& trace);

// Runs a sender on an in-memory engine that answers its line with the given
// information lines and OK.
Sent RunSender(const Sender& send, const std::string& info = std::string());
