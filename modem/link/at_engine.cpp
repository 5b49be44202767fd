// The AT engine's command state machine: one command at a time, ended by its
// final result, its time-out, a failed write or a cancel.

#include "modem/link/comm_module.h"
#include "modem/link/debug_out.h"
#include "modem/link/line_fields.h"
#include "modem/link/me_drv.h"
#include "modem/link/secret_mask.h"
#include "platform/trace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace me_detail;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

struct FinalEntry {
    std::string_view prefix;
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

// Whole lines, tried only while a dial or answer is pending.
constexpr FinalEntry kAtCallFinalTable[] = {
    {"BUSY", RESULT_BUSY},
    {"NO CARRIER", RESULT_NO_CARRIER},
    {"NO ANSWER", RESULT_NO_ANSWER},
    {"NO DIALTONE", RESULT_NO_DIALTONE},
};

// How long an ESC that ends abandoned message input waits for its answer.
// Modems answer it with OK, or not at all when they had left input already.
constexpr int kEscapeAnswerMs = 500;

// The probe that puts replies back in step after an abandoned command: a
// read every modem of ours answers with a line of its own, so its answer is
// told apart from the late final result of the command before it.
constexpr char kResyncProbe[] = "AT+CMEE?\r";
constexpr std::string_view kProbeReply = "+CMEE:";
constexpr std::string_view kProbeName = "+CMEE";
constexpr int kProbeTimeoutMs = 3000;

void TimerCallback(void* param, uint64_t command) { TimeOutProc(static_cast<MeDrv*>(param), command); }

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "+NAME:" or "^NAME:" at the start: a line that carries its own prefix,
// as reports and the replies of extended commands do.
bool HasOwnPrefix(std::string_view line) {
    if (line.size() < 3 || (line[0] != '+' && line[0] != '^'))
        return false;
    size_t i = 1;
    while (i < line.size() && IsNameChar(line[i]))
        ++i;
    return i > 1 && i < line.size() && line[i] == ':';
}

// A dial (ATD...) or answer (ATA): the commands that end with BUSY, NO
// CARRIER, NO ANSWER or NO DIALTONE when no call comes of them.
bool IsCallCommand(const char* cmd) {
    if (!cmd || (cmd[0] != 'A' && cmd[0] != 'a') || (cmd[1] != 'T' && cmd[1] != 't'))
        return false;
    const char c = cmd[2];
    return c == 'D' || c == 'd' || ((c == 'A' || c == 'a') && (cmd[3] == '\r' || cmd[3] == '\0'));
}

std::string_view CurrentLine(const MeDrv* me) { return std::string_view(me->line, me->lineSize); }

void ResyncProc(MeDrv* me, ReplyParser parser);

// A command ends by its time-out or a cancel. After a time-out its final
// result may still come, and is owed. A cancel is the agent giving up the
// session's work (close, reset, end): what follows is the power-off or a new
// port, never a reply that is kept. An abandoned probe is counted by
// probesOwed instead, and the ESC that ends abandoned message input has no
// answer of its own to owe.
void NoteAbandon(MeDrv* me) {
    ++me->abandonCount;
    if (me->cause != AT_TIMEOUT || me->atproc.fn == ResyncProc || me->escapeStep)
        return;
    me->resyncOwed = true;
    me->resyncOwedCall = me->callPending.load();
}

// The probe's event procedure: the probe ends by the first final result
// that follows a "+CMEE:" line; every line before that (the late reply of
// the abandoned command) is dropped. When no final result came before the
// probe's own answer, the abandoned command's answer may still come after
// it (a modem that answers out of order): the probe goes on, dropping lines,
// until that final result or its deadline.
void ResyncProc(MeDrv* me, ReplyParser /*parser*/) {
    Lock lock(me->AtProcLock);
    if (me->FsmState == kFsmIdle) {
        // The probe ended before its write returned: the line is nobody's.
        NoteUnclaimedLine(me);
        CompleteIfWritten(me);
        return;
    }
    if (me->cause == kCauseNone) {
        const std::string_view line = CurrentLine(me);
        if (StartsWith(line, kProbeReply)) {
            me->probeLineSeen = true;
            return;
        }
        const bool final = AtFinalCode(line) || (me->resyncOwedCall && AtCallFinalCode(line));
        if (!final)
            return;
        if (me->awaitingLate && !me->probeLineSeen) {
            // The abandoned command's late final result: in step now.
            me->awaitingLate = false;
        } else if (!me->probeLineSeen) {
            me->probeFinalSeen = true;
            return;
        } else {
            // A probe's answer: the one just sent or one abandoned before it.
            me->probeLineSeen = false;
            if (me->probesOwed > 0)
                --me->probesOwed;
            if (me->awaitingLate)
                return;
            if (me->probesOwed == 0 && !me->probeFinalSeen) {
                me->awaitingLate = true;
                DebugOutA("probe answered first: awaiting the late answer\n");
                return;
            }
        }
        me->resyncOwed = false;
        me->result->status = RESULT_OK;
    } else if (me->cause == AT_TIMEOUT && me->awaitingLate) {
        // The modem answered the probe but never the abandoned command in
        // the probe's time: it dropped that command. Nothing is owed, and
        // the command goes out.
        me->awaitingLate = false;
        me->resyncOwed = false;
        me->result->status = RESULT_OK;
    } else {
        // A probe that timed out after a final result came: that was the
        // abandoned command's (the probe was swallowed, or is still on its
        // way and will be dropped as a probe's answer), or the probe's own
        // answer from a modem that knows no AT+CMEE?. Either way nothing
        // else is owed, and a modem without the probe is not stuck for good.
        if (me->cause == AT_TIMEOUT && me->probeFinalSeen)
            me->resyncOwed = false;
        AtEvaluateLine(me);  // the code of the time-out, failed write or cancel
    }
    FinishOutcome(me);
}

}  // namespace

std::optional<int> AtFinalCode(std::string_view line) {
    for (const FinalEntry& e : kAtFinalCodeTable) {
        if (line.empty() || line[0] != e.prefix[0] || !StartsWith(line, e.prefix))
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

std::optional<int> AtCallFinalCode(std::string_view line) {
    for (const FinalEntry& e : kAtCallFinalTable) {
        if (line == e.prefix)
            return e.code;
    }
    return std::nullopt;
}

std::string_view AtCommandName(std::string_view cmd) {
    if (cmd.size() < 4 || (cmd[0] != 'A' && cmd[0] != 'a') || (cmd[1] != 'T' && cmd[1] != 't') ||
        (cmd[2] != '+' && cmd[2] != '^'))
        return {};
    size_t end = 3;
    while (end < cmd.size() && IsNameChar(cmd[end]))
        ++end;
    return end > 3 ? cmd.substr(2, end - 2) : std::string_view();
}

MeDrv::~MeDrv() {
    if (replyFd >= 0)
        ::close(replyFd);
}

MeDrv* ME_InitWriter(MeWriteFn write, int reportMode) {
    if (!write)
        return nullptr;
    auto* me = new (std::nothrow) MeDrv;
    if (!me)
        return nullptr;
    me->replyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (me->replyFd < 0) {
        delete me;
        return nullptr;
    }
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
        if (me->escapeStep)
            me->escapeCancelled = true;
        if (me->atproc) {
            me->cause = kCauseCancelled;
            NoteAbandon(me);
            me->atproc.fn(me, me->atproc.parser);
            DebugOutA("Cancel proc done\n");
        }
    }
    DebugOutA("Leave ME_Cancel\n");
    return true;
}

void ME_EndMessageInput(MeDrv* me) {
    if (me)
        me_detail::EndAbandonedInput(me);
}

void ME_OweMessageInputEnd(MeDrv* me) {
    if (!me)
        return;
    Lock lock(me->AtProcLock);
    me->escapeOwed = true;
}

void ME_SetUrcCallback(MeDrv* me, URC_CALLBACK callback) {
    if (!me)
        return;
    for (auto& slot : me->urc)
        slot.store(callback);
}

namespace {

int Execute(MeDrv* me, ATResult* result, LineProc proc, const char* cmd, const char* prefix, int timeoutMs,
            bool bareReply) {
    if (!me || !cmd || !proc)
        return RESULT_ERROR;
    if (const int ready = PrepareCommand(me, timeoutMs); ready != RESULT_OK) {
        if (result)
            result->status = ready;
        return ready;
    }
    {
        Lock lock(me->AtProcLock);
        if (!BeginCommand(me, result, proc, prefix, cmd, bareReply))
            return RESULT_ERROR;
        TraceCommand(cmd, timeoutMs);
        TimerSet(me, timeoutMs);
    }
    return RunCommand(me, cmd);
}

}  // namespace

int AtExecute(MeDrv* me, ATResult* result, LineProc proc, const char* cmd, const char* prefix, int timeoutMs) {
    return Execute(me, result, proc, cmd, prefix, timeoutMs, false);
}

int AtExecuteBare(MeDrv* me, ATResult* result, LineProc proc, const char* cmd, int timeoutMs) {
    return Execute(me, result, proc, cmd, nullptr, timeoutMs, true);
}

namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whole milliseconds until the deadline, rounded up; 0 once it has passed.
int MsUntil(int64_t deadline) {
    const int64_t left = deadline - SteadyNs();
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, INT_MAX));
}

// Blocks until the reply signal fires (a command ended on another thread).
void WaitReplySignal(MeDrv* me) {
    pollfd reply = {me->replyFd, POLLIN, 0};
    while (::poll(&reply, 1, -1) < 0 && errno == EINTR) {
    }
}

// Decides who watches the time-out of the command the caller is about to
// write: the caller itself when it reads the port, else the timer thread,
// armed with what is left of the deadline.
void WatchTimeOut(MeDrv* me, bool callerReads) {
    Lock lock(me->AtProcLock);
    me->timerDeferred = false;
    me->callerTimes = callerReads;
    const int64_t deadline = me->deadline.load();
    if (!callerReads && deadline != MeDrv::kNoDeadline && me->FsmState != kFsmIdle)
        me->timer->Set(MsUntil(deadline), me->commandSeq);
}

// Waits until the command that was pending when replies read `seen` has
// ended. The caller reads the port itself meanwhile when it holds the
// reading, and ends the command `command` itself when its time-out passes;
// when the port hangs up or closes, the read thread gets it back and the
// caller waits for the timer thread's time-out or a cancel. Gives the
// reading back.
void WaitReply(MeDrv* me, uint32_t seen, uint64_t command, bool reading) {
    const auto ended = [me, seen] { return me->replies.load(std::memory_order_acquire) != seen; };
    const auto waitMs = [me] {
        const int64_t deadline = me->deadline.load();
        return deadline == MeDrv::kNoDeadline ? -1 : MsUntil(deadline);
    };
    while (!ended()) {
        if (!reading) {
            WaitReplySignal(me);
        } else if (!me->port->ReadUntil(ended, me->replyFd, waitMs)) {
            me->port->ReleaseReading();
            reading = false;
            WatchTimeOut(me, false);
        } else if (!ended() && waitMs() == 0) {
            TimeOutProc(me, command);
        }
        if (ended())
            break;
        // Woken by the signal: clear it. One left over from an earlier
        // command only costs a turn of this loop.
        uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(me->replyFd, &count, sizeof count);
    }
    if (reading)
        me->port->ReleaseReading();
}

}  // namespace

int SendCommand(MeDrv* me, const char* cmd) {
    uint64_t command;
    {
        Lock lock(me->AtProcLock);
        me->writeDone = false;
        command = me->commandSeq;
    }
    // The reading is taken before the write, so that no part of the reply
    // can reach the read thread first.
    const uint32_t seen = me->replies.load(std::memory_order_acquire);
    me->waiter = std::this_thread::get_id();
    const bool reading = me->port && me->port->TakeReading();
    WatchTimeOut(me, reading);
    const bool written = me->write(cmd, static_cast<int>(std::strlen(cmd)));
    TX_Callback(written ? 1 : 0, me);
    WaitReply(me, seen, command, reading);
    me->waiter = std::thread::id();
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
    // Asked once: this runs for every line of a reply.
    const bool tracing = twl::TraceEnabled();
    if (tracing)
        DebugOutA("Begin lock AT proc#################\n");
    Lock lock(me->AtProcLock);
    if (tracing)
        DebugOutA("AT proc locking**************\n");
    if (me->FsmState == kFsmIdle) {
        // The command ended (timed out or cancelled) before its write
        // returned: the line is nobody's, and a late final result still
        // settles what the abandoned command owed.
        NoteUnclaimedLine(me);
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
    if (tracing)
        DebugOutA("End lock AT proc#################\n");
}

AtLineKind AtEvaluateLine(MeDrv* me) {
    if (me->FsmState == kFsmIdle)
        return AtLineKind::Ignore;
    int code = CauseCode(me->cause);
    if (code < 0) {
        const std::string_view line = CurrentLine(me);
        // The late answer of an abandoned probe: its "+CMEE:" line and the
        // final result after it belong to no other command.
        if (me->probesOwed > 0 && std::string_view(me->commandName) != kProbeName) {
            if (StartsWith(line, kProbeReply)) {
                me->probeLineSeen = true;
                return AtLineKind::Ignore;
            }
            if (me->probeLineSeen && AtFinalCode(line)) {
                me->probeLineSeen = false;
                --me->probesOwed;
                return AtLineKind::Ignore;
            }
        }
        if (const auto final = AtFinalCode(line)) {
            code = *final;
        } else if (const auto callFinal = me->callPending ? AtCallFinalCode(line) : std::nullopt) {
            code = *callFinal;
        } else {
            const std::string_view prefix(me->expectedPrefix);
            if (!prefix.empty())
                return StartsWith(line, prefix) ? AtLineKind::Information : AtLineKind::Ignore;
            // A bare value is never a line that carries another command's
            // or a report's prefix (+CRING: VOICE during AT+CGSN).
            const std::string_view own(me->commandName);
            if (me->bareReply && HasOwnPrefix(line) && (own.empty() || !StartsWith(line, own)))
                return AtLineKind::Ignore;
            return AtLineKind::Information;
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
        NoteAbandon(me);
        DebugOutA("time out proc -> todo\n");
        me->atproc.fn(me, me->atproc.parser);
        DebugOutA("time out proc done\n");
    }
    DebugOutA("Leave time out proc\n");
}

namespace me_detail {

bool BeginCommand(MeDrv* me, ATResult* result, LineProc proc, const char* prefix, const char* cmd,
                  bool bareReply) {
    if (me->inFlight || me->FsmState != kFsmIdle)
        return false;
    me->inFlight = true;
    me->atproc = proc;
    me->done = ReplyDone;
    me->FsmState = kFsmWaitReply;
    if (me->cause == AT_TIMEOUT || me->cause == kCauseCancelled)
        ++me->abandonCount;  // a line of the abandoned reply begun meanwhile is cut before this reply
    me->cause = kCauseNone;
    if (!result) {
        me->scratch.Clear();  // a caller without a result object: its reply is dropped
        result = &me->scratch;
    }
    me->result = result;
    std::strncpy(me->expectedPrefix, prefix ? prefix : "", kMePrefixSize - 1);
    me->expectedPrefix[kMePrefixSize - 1] = '\0';
    const std::string_view name = cmd ? AtCommandName(cmd) : std::string_view();
    const size_t n = std::min(name.size(), static_cast<size_t>(kMePrefixSize - 1));
    if (n > 0)
        std::memcpy(me->commandName, name.data(), n);
    me->commandName[n] = '\0';
    me->callPending = IsCallCommand(cmd);
    me->bareReply = bareReply;
    me->writeDone = false;
    me->lineIsPrompt = false;
    me->timerDeferred = true;  // until SendCommand knows who watches the time-out
    me->callerTimes = false;
    ++me->commandSeq;
    return true;
}

int RunCommand(MeDrv* me, const char* cmd) {
    const int sent = SendCommand(me, cmd);
    Lock lock(me->AtProcLock);
    const int status = me->result->status;
    me->result = &me->scratch;
    me->inFlight = false;
    me->callerTimes = false;
    me->deadline = MeDrv::kNoDeadline;
    return sent == 1 ? status : RESULT_ERROR;
}

void EndAbandonedInput(MeDrv* me) {
    {
        Lock lock(me->AtProcLock);
        if (!me->escapeOwed || me->inFlight || me->FsmState != kFsmIdle)
            return;
        me->escapeOwed = false;
        me->escapeStep = true;
        me->escapeCancelled = false;
        if (!BeginCommand(me, nullptr, LineProc{AtLineProc, nullptr}, nullptr))
            return;
        DebugOutA("To set timer: <AT><ESC>, timeout = %d\n", kEscapeAnswerMs);
        TimerSet(me, kEscapeAnswerMs);
    }
    RunCommand(me, "\x1B");
    Lock lock(me->AtProcLock);
    // Answered: that was the final result of the abandoned command.
    if (me->cause == kCauseNone)
        me->resyncOwed = false;
}

int PrepareCommand(MeDrv* me, int timeoutMs) {
    EndAbandonedInput(me);
    {
        Lock lock(me->AtProcLock);
        if (EscapeCancelled(me))
            return RESULT_CANCELLED;
    }
    return ResyncAfterAbandon(me, timeoutMs);
}

int ResyncAfterAbandon(MeDrv* me, int timeoutMs) {
    ATResult probe;
    {
        Lock lock(me->AtProcLock);
        if (!me->resyncOwed)
            return RESULT_OK;
        if (!BeginCommand(me, &probe, LineProc{ResyncProc, nullptr}, nullptr, kResyncProbe))
            return RESULT_ERROR;
        ++me->probesOwed;
        me->probeLineSeen = false;
        me->probeFinalSeen = false;
        me->awaitingLate = false;
        const int ms = std::min(timeoutMs, kProbeTimeoutMs);
        TraceCommand(kResyncProbe, ms);
        TimerSet(me, ms);
    }
    return RunCommand(me, kResyncProbe);
}

void NoteUnclaimedLine(MeDrv* me) {
    if (!me->resyncOwed && me->probesOwed == 0)
        return;
    const std::string_view line = CurrentLine(me);
    if (me->probesOwed > 0 && StartsWith(line, kProbeReply)) {
        me->probeLineSeen = true;
        return;
    }
    if (!AtFinalCode(line) && !(me->resyncOwedCall && AtCallFinalCode(line)))
        return;
    if (me->probeLineSeen) {
        me->probeLineSeen = false;
        --me->probesOwed;
    }
    // Replies come in order: after this final result nothing is owed from
    // before it.
    me->resyncOwed = false;
}

bool EscapeCancelled(MeDrv* me) {
    if (!me->escapeStep)
        return false;
    me->escapeStep = false;
    return me->escapeCancelled;
}

void ReplyDone(MeDrv* me) {
    me->replies.fetch_add(1, std::memory_order_acq_rel);
    // The caller that read the reply itself sees the count; one that waits
    // on another thread's reading is woken.
    if (me->waiter.load() != std::this_thread::get_id()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(me->replyFd, &one, sizeof one);
    }
    DebugOutA("[medrv] Reply......\n");
}

void TimerSet(MeDrv* me, int ms) {
    me->deadline = SteadyNs() + static_cast<int64_t>(std::max(ms, 0)) * 1000000;
    if (!me->callerTimes && !me->timerDeferred)
        me->timer->Set(ms, me->commandSeq);
}

void TimerKill(MeDrv* me, int cause) {
    me->deadline = MeDrv::kNoDeadline;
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
    me->callPending = false;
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
