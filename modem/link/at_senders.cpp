#include "modem/link/at_senders.h"

#include <cstdio>
#include <cstring>

int AtCmdRun(MeDrv* me, const char* line, const char* prefix, int timeoutMs, LineProc proc, ATResult* result) {
    if (!line || std::strlen(line) >= kAtCommandBufferSize)
        return RESULT_ERROR;
    return AtExecute(me, result, proc, line, prefix, timeoutMs);
}

int AtCmdAt(MeDrv* me, ATResult* result) {
    return AtCmdRun(me, "AT\r", nullptr, kAtDefaultTimeoutMs, LineProc{AtLineProc, nullptr}, result);
}

int AtCmdCmgr(MeDrv* me, int index, ATResult* result) {
    char line[kAtCommandBufferSize];
    std::snprintf(line, sizeof line, "AT+CMGR=%d\r", index);
    return AtCmdRun(me, line, "+CMGR", kAtDefaultTimeoutMs, LineProc{SmsReadProc, ParseCmgrReply}, result);
}
