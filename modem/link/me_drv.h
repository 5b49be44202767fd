#pragma once
// The AT engine of one open control port (MeDrv): sends one AT command at a
// time and blocks the caller until the command's final result, its
// time-out, a failed write or a cancel; assembles received bytes into lines,
// offers each line to the report table first and then to the pending
// command's line procedure.
//
// Threads: the one caller that issues commands (blocked in AtExecute), the
// port's read thread (receive path, report handlers, line procedures), the
// engine's timer thread (TimeOutProc) and any thread that cancels. While a
// caller waits for its command's end it reads the port itself: the receive
// path, report handlers and line procedures then run on that caller, the
// reply reaches it without a hand-off from the read thread, and it watches
// the command's time-out in the same wait, without the timer thread. The
// port lets one of the two read at a time. Every step of the command state
// machine runs under AtProcLock.

#include "modem/link/at_result.h"
#include "modem/link/at_timer.h"
#include "modem/link/reply_parsers.h"
#include "modem/link/urc_handlers.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class CommModule;
struct MeDrv;

// Result codes of every command; any other value is the number that followed
// "+CME ERROR:" or "+CMS ERROR:".
constexpr int RESULT_OK = 0;
constexpr int RESULT_ERROR = 100;          // ERROR, failed write, busy or absent engine
constexpr int RESULT_TIMEOUT = 0x7F00;     // 32512
constexpr int RESULT_CANCELLED = 0x7F02;   // 32514
constexpr int RESULT_CME_CMS = 0x7F03;     // marks the two error prefixes; never leaves the engine
// The modem answered, but not in the command's form (its line missing, or
// another command's): not a refusal, which is RESULT_ERROR.
constexpr int RESULT_GARBLED = 0x7F04;     // 32516
// The final results that end a dial (ATD) or answer (ATA) without a call.
constexpr int RESULT_BUSY = 0x7F10;        // 32528
constexpr int RESULT_NO_CARRIER = 0x7F11;  // 32529
constexpr int RESULT_NO_ANSWER = 0x7F12;   // 32530
constexpr int RESULT_NO_DIALTONE = 0x7F13; // 32531

// The result of a step the session can do without (a chipset extension that
// a modem speaking only 27.007 refuses): a refusal counts as success, while a
// time-out or a cancel still ends the sequence it is in.
constexpr int OptionalStep(int code) {
    return code == RESULT_TIMEOUT || code == RESULT_CANCELLED ? code : RESULT_OK;
}

// The report callback: called on the thread that reads the port (the read
// thread, or a caller waiting for its command's reply) with a report that
// lives only during the call; Connection::Conn_Init calls it once with null when
// the modem has answered.
using URC_CALLBACK = void (*)(ATResult* result);

// A line procedure bound to its reply parser (null parser: only the final
// result matters). Called once per event of the pending command.
using LineProcFn = void (*)(MeDrv* me, ReplyParser parser);
struct LineProc {
    LineProcFn fn = nullptr;
    ReplyParser parser = nullptr;
    explicit operator bool() const { return fn != nullptr; }
};

// How the engine writes to its port: true when every byte was written.
using MeWriteFn = std::function<bool(const char* data, int length)>;

enum MeFsmState : int { kFsmWaitReply = 0, kFsmStage1 = 1, kFsmStage2 = 2, kFsmIdle = 4 };
enum MeCause : int { kCauseNone = 0, AT_TIMEOUT = 1, kCauseWriteFailed = 2, kCauseCancelled = 3 };

constexpr int kMeRingSize = 8192;
constexpr int kMeLineSize = 8192;      // 8191 characters and the terminator
constexpr int kMePrefixSize = 16;      // 15 characters and the terminator
constexpr int kMeSecondStageMax = 8190;

struct MeDrv {
    MeDrv() = default;
    ~MeDrv();
    MeDrv(const MeDrv&) = delete;
    MeDrv& operator=(const MeDrv&) = delete;

    // Receive path: touched only by the thread that reads the port.
    int lineState = 0;  // 0 before the first CR, 1 between lines, 2 in a line, 3 after its CR, 4 after its LF
    uint32_t ringRead = 0;
    uint32_t ringWrite = 0;
    int lineLength = 0;
    size_t lineSize = 0;            // the offered line's length: up to its first zero byte
    bool promptHalf = false;        // a '>' was seen; its following byte decides
    bool lineUnframed = false;      // the line began right after a line end, without a CR LF of its own
    uint64_t seenAbandon = 0;       // abandonCount last seen by the receive path
    UrcPduState pdu;
    char ring[kMeRingSize] = {};
    char line[kMeLineSize] = {};

    // Flags shared between the procedures and the receive path.
    std::atomic<bool> promptExpected{false};
    std::atomic<bool> rawLine{false};
    std::atomic<int> cause{kCauseNone};
    std::atomic<bool> callPending{false};   // the pending command is a dial or answer (ATD, ATA)
    std::atomic<uint64_t> abandonCount{0};  // commands ended by time-out or cancel

    // Command state: under AtProcLock.
    std::recursive_mutex AtProcLock;
    int FsmState = kFsmIdle;
    bool writeDone = false;
    bool inFlight = false;          // a caller is inside AtExecute
    bool lineIsPrompt = false;      // the current event is the "> " prompt
    uint64_t commandSeq = 0;        // number of the current command
    char expectedPrefix[kMePrefixSize] = {};
    char commandName[kMePrefixSize] = {};  // "+CGSN" of AT+CGSN: the own prefix of a bare reply
    bool bareReply = false;         // the reply is a bare value line (AT+CGSN, AT+CIMI, AT+CGMR)
    bool escapeOwed = false;        // a two-stage command was abandoned: the modem may still take message text
    bool escapeStep = false;        // an ESC that ends such input runs ahead of the caller's command
    bool escapeCancelled = false;   // ME_Cancel came during that step: the caller's command is not sent
    std::string secondStage;        // the PDU and Ctrl-Z of a two-stage command
    // Keeping replies in step after a command was abandoned by its
    // time-out: its final result may still come, and would end the next
    // command. Until that final result is seen, the next command is preceded
    // by a probe (AT+CMEE?), and every line before the probe's own answer is
    // dropped. A probe that is itself abandoned is owed too; its answer (a
    // "+CMEE:" line, then the final result) is dropped whenever it comes.
    bool resyncOwed = false;        // an abandoned command's final result has not been seen
    bool resyncOwedCall = false;    // ...and that command was a dial or answer
    int probesOwed = 0;             // probes sent whose answer has not been seen
    bool probeLineSeen = false;     // a probe's "+CMEE:" line came: the next final result is the probe's
    bool probeFinalSeen = false;    // a final result came during the probe, before its "+CMEE:" line
    // The probe was answered before the abandoned command's final result:
    // the modem answers out of order, or dropped that command. The probe
    // then waits, until its own deadline, for that late answer.
    bool awaitingLate = false;
    ATResult* result = nullptr;
    ATResult scratch;               // receives a command's reply when the caller passes none
    LineProc atproc;
    void (*done)(MeDrv*) = nullptr;

    // Reply event: replies counts the commands that have ended; replyFd (an
    // eventfd) is signalled when one ends on another thread than its waiting
    // caller's.
    std::atomic<uint32_t> replies{0};
    std::atomic<std::thread::id> waiter{};
    int replyFd = -1;

    // The pending command's time-out, in steady-clock nanoseconds
    // (kNoDeadline: none). A caller that reads the port itself watches it in
    // its own wait, so that a command costs the timer thread nothing
    // (callerTimes); otherwise the timer thread does. A command's first
    // arming waits until its caller knows which (timerDeferred). Under
    // AtProcLock; the waiting caller reads deadline without it.
    static constexpr int64_t kNoDeadline = INT64_MAX;
    std::atomic<int64_t> deadline{kNoDeadline};
    bool callerTimes = false;
    bool timerDeferred = false;

    MeWriteFn write;
    CommModule* port = nullptr;  // the port the waiting caller reads; none for a bare writer
    std::unique_ptr<AtTimer> timer;
    std::atomic<URC_CALLBACK> urc[kUrcIdCount] = {};
    std::atomic<int> reportMode{0};      // the agent rewrites it once the model is known
    std::atomic<int> lastAccessTech{-1};
};

// Engine lifecycle. ME_Init refuses a null port (a command could never be
// written and would never complete).
MeDrv* ME_Init(CommModule* port, int reportMode);
MeDrv* ME_InitWriter(MeWriteFn write, int reportMode);
// False for null or while a command is pending (nothing is freed then). The
// owner stops the port's read thread before, so nothing else touches it.
bool ME_DeInit(MeDrv* me);
bool ME_Cancel(MeDrv* me);
// Before the port closes: ends the message input an abandoned send left
// open, so the next session's first command line is not taken as its text.
void ME_EndMessageInput(MeDrv* me);
// The modem did not answer: it may be taking message text that an earlier
// session left open (a program killed after the prompt). The next command
// is preceded by the ESC that ends such input.
void ME_OweMessageInputEnd(MeDrv* me);
void ME_SetUrcCallback(MeDrv* me, URC_CALLBACK callback);

// Runs one command: cmd ends with CR and stays valid until the call returns.
int AtExecute(MeDrv* me, ATResult* result, LineProc proc, const char* cmd, const char* prefix, int timeoutMs);
// AtExecute for a command whose reply is a bare value line without a prefix
// (AT+CGSN, AT+CIMI, the standard AT+CGMR): a line that carries another
// prefix ("+CRING: VOICE") is never taken for that value.
int AtExecuteBare(MeDrv* me, ATResult* result, LineProc proc, const char* cmd, int timeoutMs);
int SendCommand(MeDrv* me, const char* cmd);
int TX_Callback(int written, MeDrv* me);
void AtLineProc(MeDrv* me, ReplyParser parser);
void TimeOutProc(MeDrv* me, uint64_t command);

enum class AtLineKind { Final, Information, Ignore };
AtLineKind AtEvaluateLine(MeDrv* me);

// The final result a line stands for, from the table "OK", "ERROR",
// "+CME ERROR:", "+CMS ERROR:", "CONNECT" matched as prefixes; none when the
// line is not a final result. Pure.
std::optional<int> AtFinalCode(std::string_view line);
// The final results that only a dial or answer gets: "BUSY", "NO CARRIER",
// "NO ANSWER", "NO DIALTONE" (whole lines). Pure.
std::optional<int> AtCallFinalCode(std::string_view line);
// The command name of an extended command line ("AT+CGSN\r" gives "+CGSN");
// empty for a basic command. Pure.
std::string_view AtCommandName(std::string_view cmd);

// Receive path.
constexpr int kRingNoByte = -1;
int MeDataCallback(int kind, const char* bytes, int length, void* me);
int RingGetByte(MeDrv* me);
void RingDrain(MeDrv* me);
void AtLineAssembler(int byte, MeDrv* me);
int UrcDispatch(MeDrv* me);

// Message procedures (two-stage AT+CMGS / AT+CMGW and the AT+CMGR read).
void SmsSendProc(MeDrv* me, ReplyParser parser);
void SmsWriteProc(MeDrv* me, ReplyParser parser);
void SmsReadProc(MeDrv* me, ReplyParser parser);
bool WriteSecondStage(MeDrv* me, const std::string& text);
int SmsSendCommand(MeDrv* me, const char* pdu, int tpduLength, ATResult* result);
int SmsStoreCommand(MeDrv* me, const char* pdu, int tpduLength, int status, ATResult* result);

// Internal steps shared by the engine files.
namespace me_detail {
// Installs a new command under AtProcLock; false when the engine is busy.
bool BeginCommand(MeDrv* me, ATResult* result, LineProc proc, const char* prefix, const char* cmd = nullptr,
                  bool bareReply = false);
// Everything a command needs before it is begun: the end of message input
// an abandoned two-stage command left open (EndAbandonedInput), and replies
// back in step (ResyncAfterAbandon). RESULT_OK, or the code the caller's
// command ends with, unsent.
int PrepareCommand(MeDrv* me, int timeoutMs);
// Ends the message input that an abandoned two-stage command may have left
// open (ESC, its answer awaited briefly).
void EndAbandonedInput(MeDrv* me);
// True when a cancel came while the ESC step ran: the command that follows
// it ends cancelled without being sent. Ends the step; under AtProcLock.
bool EscapeCancelled(MeDrv* me);
// Writes the command line, waits for its end and releases the engine.
int RunCommand(MeDrv* me, const char* cmd);
// Before a new command: when an abandoned command's final result is still
// owed, sends the probe and drops everything up to the probe's own answer.
// RESULT_OK when replies are in step; else the probe's time-out, cancel or
// write failure, and the caller's command must not be sent.
int ResyncAfterAbandon(MeDrv* me, int timeoutMs);
// A line that no pending command takes: the late final result of an
// abandoned command or probe is noted, so that no probe is needed for it.
// Under AtProcLock.
void NoteUnclaimedLine(MeDrv* me);
void ReplyDone(MeDrv* me);
// Sets the pending command's time-out to ms from now (watched as the
// fields deadline .. timerDeferred say) and disarms it; under AtProcLock.
void TimerSet(MeDrv* me, int ms);
void TimerKill(MeDrv* me, int cause);
// Ends the command's outcome: FsmState 4, timer stopped (unless the time-out
// itself ended it), completion when the write has returned.
void FinishOutcome(MeDrv* me);
// Completes the command when its write has returned.
void CompleteIfWritten(MeDrv* me);
// The code of a time-out, failed write or cancel, with its trace; -1 for none.
int CauseCode(int cause);
void TraceCommand(const char* text, int timeoutMs);
ReplyContext MakeReplyContext(MeDrv* me);
void RunParser(MeDrv* me, ReplyParser parser);
}  // namespace me_detail
