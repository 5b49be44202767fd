// The AT engine's command state machine: one command at a time, ended by its
// final result, its time-out, a failed write or a cancel.

#include "modem/link/debug_out.h"
#include "modem/link/line_fields.h"
#include "modem/link/me_drv.h"
#include "modem/link/secret_mask.h"
#include "platform/trace.h"

#include <cstring>
#include <new>

using namespace me_detail;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

struct FinalEntry {
    const char* prefix;
    int code;
};

// Tried in this order against the start of the line.
constexpr FinalEntry kAtFinalCodeTable[] = {
    {"OK", RESULT_OK},
    {"ERROR", RESULT_ERROR},
    {"+CME ERROR:", RESULT_CME_CMS},
    {"+CMS ERROR:", RESULT_CME_CMS},
    {"CONNECT", RESULT_OK},
};

void TimerCallback(void* param, uint64_t command) { TimeOutProc(static_cast<MeDrv*>(param), command); }

std::string_view CurrentLine(const MeDrv* me) { return std::string_view(me->line, std::strlen(me->line)); }

}  // namespace

std::optional<int> AtFinalCode(std::string_view line) {
    for (const FinalEntry& e : kAtFinalCodeTable) {
        if (!StartsWith(line, e.prefix))
            continue;
        if (e.code != RESULT_CME_CMS)
            return e.code;
        // An error without a number (or a verbose text, or error 0 "phone
        // failure") must not read as success: it is a plain ERROR.
        int code = ParseIntField(line, FindNthChar(line, ':', 1), static_cast<int>(line.size()));
        return code == 0 ? RESULT_ERROR : code;
    }
    return std::nullopt;
}

MeDrv* ME_InitWriter(MeWriteFn write, int reportMode) {
    if (!write)
        return nullptr;
    auto* me = new (std::nothrow) MeDrv;
    if (!me)
        return nullptr;
    me->write = std::move(write);
    me->reportMode = reportMode;
    me->timer = std::make_unique<AtTimer>(TimerCallback, me);
    return me;
}

bool ME_DeInit(MeDrv* me) {
    DebugOutA("Enter ME_DeInit\n");
    if (!me)
        return false;
    {
        Lock lock(me->AtProcLock);
        if (me->inFlight || me->FsmState != kFsmIdle) {
            DebugOutA("Leave ME_DeInit -> not done\n");
            return false;
        }
    }
    me->timer.reset();  // joins the timer thread: no time-out can arrive any more
    delete me;
    DebugOutA("Leave ME_DeInit\n");
    return true;
}

bool ME_Cancel(MeDrv* me) {
    if (!me)
        return false;
    DebugOutA("Enter ME_Cancel\n");
    {
        Lock lock(me->AtProcLock);
        if (me->atproc) {
            me->cause = kCauseCancelled;
            ++me->discardCount;
            me->atproc.fn(me, me->atproc.parser);
            DebugOutA("Cancel proc done\n");
        }
    }
    DebugOutA("Leave ME_Cancel\n");
    return true;
}

void ME_SetUrcCallback(MeDrv* me, URC_CALLBACK callback) {
    if (!me)
        return;
    for (auto& slot : me->urc)
        slot.store(callback);
}

int AtExecute(MeDrv* me, ATResult* result, LineProc proc, const char* cmd, const char* prefix, int timeoutMs) {
    if (!me || !cmd || !proc)
        return RESULT_ERROR;
    {
        Lock lock(me->AtProcLock);
        if (!BeginCommand(me, result, proc, prefix))
            return RESULT_ERROR;
        TraceCommand(cmd, timeoutMs);
        TimerSet(me, timeoutMs);
    }
    return RunCommand(me, cmd);
}

int SendCommand(MeDrv* me, const char* cmd) {
    {
        Lock lock(me->AtProcLock);
        me->writeDone = false;
    }
    const bool written = me->write(cmd, static_cast<int>(std::strlen(cmd)));
    TX_Callback(written ? 1 : 0, me);
    {
        std::unique_lock<std::mutex> lock(me->replyMutex);
        me->replyCv.wait(lock, [me] { return me->replySet; });
        me->replySet = false;
    }
    DebugOutA("[medrv] SendCommand completed......\n");
    return written ? 1 : 0;
}

int TX_Callback(int written, MeDrv* me) {
    Lock lock(me->AtProcLock);
    me->writeDone = true;
    bool called = false;
    if (!written) {
        DebugOutA("Enter TX_Callback, write failed\n");
        me->cause = kCauseWriteFailed;
        if (me->atproc) {
            me->atproc.fn(me, me->atproc.parser);
            called = true;
        }
    } else if (me->FsmState == kFsmIdle && me->atproc) {
        // The outcome arrived before the write returned: complete now.
        DebugOutA("Enter TX_Callback, write successful\n");
        me->atproc.fn(me, me->atproc.parser);
        called = true;
    }
    if (called)
        DebugOutA("Leave TX_Callback\n");
    return 1;
}

void AtLineProc(MeDrv* me, ReplyParser parser) {
    DebugOutA("Begin lock AT proc#################\n");
    Lock lock(me->AtProcLock);
    DebugOutA("AT proc locking**************\n");
    if (me->FsmState == kFsmIdle) {
        CompleteIfWritten(me);
    } else {
        switch (AtEvaluateLine(me)) {
        case AtLineKind::Information:
            RunParser(me, parser);
            break;
        case AtLineKind::Ignore:
            return;
        case AtLineKind::Final:
            FinishOutcome(me);
            break;
        }
    }
    DebugOutA("End lock AT proc#################\n");
}

AtLineKind AtEvaluateLine(MeDrv* me) {
    if (me->FsmState == kFsmIdle)
        return AtLineKind::Ignore;
    int code = CauseCode(me->cause);
    if (code < 0) {
        const std::string_view line = CurrentLine(me);
        if (const auto final = AtFinalCode(line)) {
            code = *final;
        } else {
            const std::string_view prefix(me->expectedPrefix);
            return prefix.empty() || StartsWith(line, prefix) ? AtLineKind::Information : AtLineKind::Ignore;
        }
    }
    me->result->status = code;
    return AtLineKind::Final;
}

void TimeOutProc(MeDrv* me, uint64_t command) {
    Lock lock(me->AtProcLock);
    DebugOutA("Entry time out proc   atproc =0x%08x, FsmState = %d\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(me->atproc.fn)), me->FsmState);
    // A time-out armed for an earlier command that has ended meanwhile must
    // not touch the command that is pending now.
    if (command == me->commandSeq && me->atproc && me->FsmState != kFsmIdle) {
        me->cause = AT_TIMEOUT;
        ++me->discardCount;
        DebugOutA("time out proc -> todo\n");
        me->atproc.fn(me, me->atproc.parser);
        DebugOutA("time out proc done\n");
    }
    DebugOutA("Leave time out proc\n");
}

namespace me_detail {

bool BeginCommand(MeDrv* me, ATResult* result, LineProc proc, const char* prefix) {
    if (me->inFlight || me->FsmState != kFsmIdle)
        return false;
    me->inFlight = true;
    me->atproc = proc;
    me->done = ReplyDone;
    me->FsmState = kFsmWaitReply;
    me->cause = kCauseNone;
    if (!result) {
        me->scratch.Clear();  // a caller without a result object: its reply is dropped
        result = &me->scratch;
    }
    me->result = result;
    std::strncpy(me->expectedPrefix, prefix ? prefix : "", kMePrefixSize - 1);
    me->expectedPrefix[kMePrefixSize - 1] = '\0';
    me->writeDone = false;
    me->lineIsPrompt = false;
    ++me->commandSeq;
    return true;
}

int RunCommand(MeDrv* me, const char* cmd) {
    const int sent = SendCommand(me, cmd);
    Lock lock(me->AtProcLock);
    const int status = me->result->status;
    me->result = &me->scratch;
    me->inFlight = false;
    return sent == 1 ? status : RESULT_ERROR;
}

void ReplyDone(MeDrv* me) {
    {
        std::lock_guard<std::mutex> lock(me->replyMutex);
        me->replySet = true;
    }
    me->replyCv.notify_all();
    DebugOutA("[medrv] Reply......\n");
}

void TimerSet(MeDrv* me, int ms) { me->timer->Set(ms, me->commandSeq); }

void TimerKill(MeDrv* me, int cause) {
    if (cause == AT_TIMEOUT) {
        // Called from the time-out itself: the timer has already disarmed.
        DebugOutA("[medrv]: Kill timer, event is AT_TIMEOUT\n");
        return;
    }
    me->timer->Kill();
    DebugOutA("Killed timer\n");
}

void CompleteIfWritten(MeDrv* me) {
    if (!me->writeDone || !me->atproc)
        return;
    me->atproc = {};
    me->done(me);
}

void FinishOutcome(MeDrv* me) {
    me->FsmState = kFsmIdle;
    me->promptExpected = false;
    DebugOutA("To kill timer\n");
    TimerKill(me, me->cause);
    CompleteIfWritten(me);
}

int CauseCode(int cause) {
    switch (cause) {
    case AT_TIMEOUT:
        DebugOutA("\r\n[error] time out\r\n");
        return RESULT_TIMEOUT;
    case kCauseWriteFailed:
        DebugOutA("\r\n[error] failed to write\r\n");
        return RESULT_ERROR;
    case kCauseCancelled:
        DebugOutA("\r\n[error] cancel operation\r\n");
        return RESULT_CANCELLED;
    default:
        return -1;
    }
}

void TraceCommand(const char* text, int timeoutMs) {
    if (!twl::TraceEnabled())
        return;
    const std::string masked = MaskSecrets(text);
    DebugOutA("To set timer: <AT>%s, timeout = %d\n", masked.c_str(), timeoutMs);
}

ReplyContext MakeReplyContext(MeDrv* me) {
    ReplyContext ctx;
    ctx.prefix = me->expectedPrefix;
    ctx.lastAccessTech = me->lastAccessTech;
    ctx.stage = me->FsmState;
    return ctx;
}

void RunParser(MeDrv* me, ReplyParser parser) {
    if (!parser)
        return;
    ReplyContext ctx = MakeReplyContext(me);
    parser(CurrentLine(me), ctx, *me->result);
    me->lastAccessTech = ctx.lastAccessTech;
}

}  // namespace me_detail
