#pragma once
// AT command senders: each formats one command line, names its expected reply
// prefix, its time-out and its line procedure, and runs it on the engine.
// Every sender returns the engine's result code.

#include "modem/link/me_drv.h"

constexpr int kAtDefaultTimeoutMs = 3000;
constexpr int kAtCommandBufferSize = 256;  // the formatted line with its terminator

// Runs a complete command line (ending in CR, or CR LF). A line that does not
// fit the command buffer is refused with 100 and nothing is written.
int AtCmdRun(MeDrv* me, const char* line, const char* prefix, int timeoutMs, LineProc proc, ATResult* result);

// "AT": the connection test; only the final result matters.
int AtCmdAt(MeDrv* me, ATResult* result);

// "AT+CMGR=<index>": the header and PDU lines go to ParseCmgrReply.
int AtCmdCmgr(MeDrv* me, int index, ATResult* result);
