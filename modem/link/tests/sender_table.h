#pragma once
// Runs one command sender on an in-memory engine and records what it put on
// the wire, so each sender family's test can state its table of exact lines.

#include "modem/link/me_drv.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>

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

// One row of a sender family's wire table.
struct SenderCase {
    const char* name;
    Sender send;
    const char* line;
    const char* prefix;
    int timeoutMs;
    const char* info;    // information lines the modem sends before OK
    const char* parsed;  // the result's lines after the command
};

// Runs every row and checks that the sender succeeded and what it wrote,
// named and parsed; a failure names its row.
void ExpectSenderTable(std::span<const SenderCase> cases);

// A sender given arguments it must refuse.
using RefusedSender = std::pair<const char*, Sender>;

// Checks that every sender answers 100 without writing anything; a failure
// names its row.
void ExpectRefusedUnsent(std::span<const RefusedSender> cases);
