#pragma once
// AT command senders: each formats one command line, names its expected reply
// prefix, its time-out and its line procedure, and runs it on the engine.
// Every sender returns the engine's result code.

#include "modem/link/me_drv.h"

#include <string>

constexpr int kAtDefaultTimeoutMs = 3000;
// Commands the network answers (operator and radio access selection,
// barring, forwarding, call waiting): it may take long.
constexpr int kAtNetworkTimeoutMs = 180000;
constexpr int kAtCommandBufferSize = 256;  // the formatted line with its terminator

// Runs a complete command line (ending in CR, or CR LF). A line that does not
// fit the command buffer is refused with 100 and nothing is written.
int AtCmdRun(MeDrv* me, const char* line, const char* prefix, int timeoutMs, LineProc proc, ATResult* result);

// "AT": the connection test; only the final result matters.
int AtCmdAt(MeDrv* me, ATResult* result);

// "AT+CMGR=<index>": the header and PDU lines go to ParseCmgrReply.
int AtCmdCmgr(MeDrv* me, int index, ATResult* result);

// The small pieces that the senders of every family share: formatting a
// command line of any length and running it with its prefix, time-out and
// line procedure.
namespace at_line {

// A line procedure that keeps only the final result.
inline LineProc Final() { return LineProc{AtLineProc, nullptr}; }
// The generic procedure bound to a reply parser.
inline LineProc Parsed(ReplyParser parser) { return LineProc{AtLineProc, parser}; }

// printf into a string of whatever length the arguments need.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True for null or text that may stand between double quotes.
bool Quotable(const char* text);

// Runs a formatted line; an empty line (refused arguments) gives 100 without
// a write.
int Run(MeDrv* me, const std::string& line, const char* prefix, int timeoutMs, LineProc proc,
        ATResult* result);

}  // namespace at_line
