/*
 * Checks a command line's length, then runs it through AtExecute and returns that result code.
 */
#include "modem/link/at_senders.h"

#include <cstring>

int AtCmdRun(MeDrv* me, const char* line, const char* prefix, int timeoutMs, LineProc proc, ATResult* result) {
    // Counts the terminator: 255 characters pass, 256 are refused.
    if (!line || std::strlen(line) >= kAtCommandBufferSize)
        return RESULT_ERROR;
    return AtExecute(me, result, proc, line, prefix, timeoutMs);
}

int AtCmdAt(MeDrv* me, ATResult* result) {
    return AtCmdRun(me, "AT\r", nullptr, kAtDefaultTimeoutMs, LineProc{AtLineProc, nullptr}, result);
}
