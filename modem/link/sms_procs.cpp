// The message procedures: the two-stage AT+CMGS / AT+CMGW (command line, "> "
// prompt, then the PDU and Ctrl-Z) and the AT+CMGR read whose PDU line
// follows its header without a leading CR LF.

#include "modem/link/debug_out.h"
#include "modem/link/me_drv.h"

#include <cstdio>
#include <cstring>

using namespace me_detail;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kPromptTimeoutMs = 3000;
constexpr int kSecondStageTimeoutMs = 180000;
constexpr char kCtrlZ = 0x1A;

// The PDU goes to the modem as it stands after the prompt: only hexadecimal
// digits, so no Ctrl-Z, ESC or line end can end or break it early.
bool IsHexPdu(const char* pdu) {
    if (!pdu)
        return false;
    const size_t n = std::strlen(pdu);
    if (n == 0 || n > kMeSecondStageMax)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = pdu[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex)
            return false;
    }
    return true;
}

int TwoStageCommand(MeDrv* me, LineProcFn proc, const char* cmd, const char* pdu, ATResult* result) {
    if (!me || !IsHexPdu(pdu))
        return RESULT_ERROR;
    if (const int ready = PrepareCommand(me, kPromptTimeoutMs); ready != RESULT_OK) {
        if (result)
            result->status = ready;
        return ready;
    }
    {
        Lock lock(me->AtProcLock);
        if (!BeginCommand(me, result, LineProc{proc, ParseMsgRefReply}, "> ", cmd))
            return RESULT_ERROR;
        me->secondStage.assign(pdu);
        me->secondStage += kCtrlZ;
        me->promptExpected = true;
        TraceCommand(cmd, kPromptTimeoutMs);
        TimerSet(me, kPromptTimeoutMs);
    }
    return RunCommand(me, cmd);
}

// A time-out, failed write or cancel while the command is not yet ended.
bool EndOnCause(MeDrv* me) {
    if (me->cause == kCauseNone || me->FsmState == kFsmIdle)
        return false;
    AtEvaluateLine(me);
    FinishOutcome(me);
    return true;
}

void OnPromptReceived(MeDrv* me, const char* replyPrefix) {
    DebugOutA("To kill timer\n");
    TimerKill(me, me->cause);
    me->FsmState = kFsmStage1;
    std::strncpy(me->expectedPrefix, replyPrefix, kMePrefixSize - 1);
    TraceCommand(me->secondStage.c_str(), kSecondStageTimeoutMs);
    TimerSet(me, kSecondStageTimeoutMs);
    WriteSecondStage(me, me->secondStage);  // a failed write comes back here as cause 2
}

void TwoStageProc(MeDrv* me, ReplyParser parser, const char* replyPrefix) {
    Lock lock(me->AtProcLock);
    if (EndOnCause(me)) {
        // Abandoned before its final result: the modem may still be taking
        // message text, and the next command line would become part of it.
        me->escapeOwed = true;
        return;
    }
    switch (me->FsmState) {
    case kFsmWaitReply:
        if (me->lineIsPrompt) {
            OnPromptReceived(me, replyPrefix);
        } else if (AtEvaluateLine(me) == AtLineKind::Final) {
            FinishOutcome(me);  // refused with ERROR or +CMS ERROR instead of the prompt
        }
        break;
    case kFsmStage1:
        switch (AtEvaluateLine(me)) {
        case AtLineKind::Information:
            RunParser(me, parser);
            break;
        case AtLineKind::Final:
            FinishOutcome(me);
            break;
        case AtLineKind::Ignore:
            break;
        }
        break;
    default:
        CompleteIfWritten(me);
        break;
    }
}

void ReadHeaderStage(MeDrv* me, ReplyParser parser) {
    switch (AtEvaluateLine(me)) {
    case AtLineKind::Information:
        RunParser(me, parser);
        me->FsmState = kFsmStage1;
        me->rawLine = true;  // the PDU line follows the header's line end directly
        break;
    case AtLineKind::Final:
        FinishOutcome(me);  // an empty or missing message
        break;
    case AtLineKind::Ignore:
        break;
    }
}

}  // namespace

bool WriteSecondStage(MeDrv* me, const std::string& text) {
    const bool written = me->write(text.data(), static_cast<int>(text.size()));
    TX_Callback(written ? 1 : 0, me);
    return written;
}

void SmsSendProc(MeDrv* me, ReplyParser parser) { TwoStageProc(me, parser, "+CMGS"); }
void SmsWriteProc(MeDrv* me, ReplyParser parser) { TwoStageProc(me, parser, "+CMGW"); }

void SmsReadProc(MeDrv* me, ReplyParser parser) {
    Lock lock(me->AtProcLock);
    if (me->cause != kCauseNone && me->FsmState != kFsmIdle) {
        me->rawLine = false;
        EndOnCause(me);
        return;
    }
    switch (me->FsmState) {
    case kFsmWaitReply:
        ReadHeaderStage(me, parser);
        break;
    case kFsmStage1:
        RunParser(me, parser);  // the PDU line, whatever it holds
        me->FsmState = kFsmStage2;
        me->rawLine = false;
        break;
    case kFsmStage2:
        // Anything but noise ends the read; an information line leaves the status.
        if (AtEvaluateLine(me) != AtLineKind::Ignore)
            FinishOutcome(me);
        break;
    default:
        CompleteIfWritten(me);
        break;
    }
}

int SmsSendCommand(MeDrv* me, const char* pdu, int tpduLength, ATResult* result) {
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "AT+CMGS=%d\r", tpduLength);
    return TwoStageCommand(me, SmsSendProc, cmd, pdu, result);
}

int SmsStoreCommand(MeDrv* me, const char* pdu, int tpduLength, int status, ATResult* result) {
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "AT+CMGW=%d,%d\r", tpduLength, status);
    return TwoStageCommand(me, SmsWriteProc, cmd, pdu, result);
}
