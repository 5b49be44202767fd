// The AT engine's receive path: the ring, the line assembler with the "> "
// prompt and raw-line modes, and the offer of each line to the report table
// and then to the pending command. Runs on the port's read thread only.

#include "modem/link/debug_out.h"
#include "modem/link/me_drv.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int CR = 13;
constexpr int LF = 10;

using Lock = std::lock_guard<std::recursive_mutex>;

// Delivers built reports to the engine's report callbacks.
class EngineSink : public UrcSink {
public:
    explicit EngineSink(MeDrv* me) : me_(me) {}
    bool HasCallback(int id) const override { return me_->urc[id].load() != nullptr; }
    void Deliver(int id, ATResult& report) override {
        if (URC_CALLBACK cb = me_->urc[id].load())
            cb(&report);
    }

private:
    MeDrv* me_;
};

// A line that was still arriving when its command was abandoned may never be
// finished: the first data after a time-out or cancel, and again after the
// next command starts, begins from a clean assembler instead of gluing on to
// it. Complete lines are not touched, so no report is lost.
void CutLineAfterAbandon(MeDrv* me) {
    const uint64_t abandons = me->abandonCount.load();
    if (abandons == me->seenAbandon)
        return;
    me->seenAbandon = abandons;
    if (me->lineState != 2 || me->lineLength == 0)
        return;
    me->lineState = 0;
    me->lineLength = 0;
    me->line[0] = '\0';
    me->lineSize = 0;
    me->promptHalf = false;
    me->lineUnframed = false;
}

void AppendByte(MeDrv* me, int byte) {
    if (me->lineLength < kMeLineSize - 1)  // an over-long line is cut, still dispatched
        me->line[me->lineLength++] = static_cast<char>(byte);
}

void CallPendingProc(MeDrv* me) {
    Lock lock(me->AtProcLock);
    if (me->atproc)
        me->atproc.fn(me, me->atproc.parser);
    else
        me_detail::NoteUnclaimedLine(me);
}

// The bytes of a line up to its CR in one step, as InLine takes them one by
// one when no prompt is awaited. Returns how many bytes it took (0: none, the
// assembler then takes the next byte by itself).
size_t InLineSpan(const char* bytes, size_t length, MeDrv* me) {
    if (me->lineState != 2 || me->promptExpected)
        return 0;
    const void* cr = std::memchr(bytes, CR, length);
    const size_t span = cr ? static_cast<size_t>(static_cast<const char*>(cr) - bytes) : length;
    if (span == 0)
        return 0;
    me->promptHalf = false;
    // An over-long line is cut, still dispatched.
    const size_t room = static_cast<size_t>(kMeLineSize - 1 - me->lineLength);
    const size_t kept = span < room ? span : room;
    std::memcpy(me->line + me->lineLength, bytes, kept);
    me->lineLength += static_cast<int>(kept);
    return span;
}

void DispatchLine(MeDrv* me) {
    me->line[me->lineLength] = '\0';
    // A zero byte from the modem ends the line as its handlers see it.
    const void* zero = std::memchr(me->line, '\0', static_cast<size_t>(me->lineLength));
    me->lineSize = zero ? static_cast<size_t>(static_cast<const char*>(zero) - me->line)
                        : static_cast<size_t>(me->lineLength);
    if (!UrcDispatch(me)) {
        if (twl::TraceEnabled())
            DebugOutA("Got a new AT response line\n");
        CallPendingProc(me);
    }
    me->lineLength = 0;
    me->line[0] = '\0';
    me->lineSize = 0;
}

void OnPrompt(MeDrv* me) {
    me->promptExpected = false;
    std::strcpy(me->line, ">");
    me->lineLength = 1;
    me->lineSize = 1;
    me->lineState = 1;
    {
        Lock lock(me->AtProcLock);
        me->lineIsPrompt = true;
        if (me->atproc)
            me->atproc.fn(me, me->atproc.parser);
        me->lineIsPrompt = false;
    }
    me->lineLength = 0;
    me->line[0] = '\0';
    me->lineSize = 0;
}

// The prompt is "> " at the start of a line; the blank may come in the next
// chunk. Returns true when the byte belongs to a prompt check.
bool PromptCheck(MeDrv* me, int byte) {
    if (me->promptHalf) {
        me->promptHalf = false;
        if (byte == ' ')
            OnPrompt(me);
        return true;  // a '>' followed by anything else: both bytes dropped
    }
    if (me->lineLength == 0 && byte == '>') {
        me->promptHalf = true;
        return true;
    }
    return false;
}

void BetweenLines(MeDrv* me, int byte) {
    if (byte == LF) {
        me->lineLength = 0;
        me->lineState = 2;
        me->lineUnframed = false;
        return;
    }
    if (!me->rawLine)
        return;  // echo and noise between lines
    if (byte == CR) {
        if (me->lineLength < 2)
            me->lineLength = 0;
        else
            me->lineState = 3;
        return;
    }
    AppendByte(me, byte);
}

void InLine(MeDrv* me, int byte) {
    if (!me->promptExpected) {
        me->promptHalf = false;
    } else if (PromptCheck(me, byte)) {
        return;
    }
    // While the prompt is awaited other lines still assemble, so a modem
    // that refuses the command with ERROR ends it at once.
    if (byte == CR) {
        if (me->lineLength < 2) {
            me->lineLength = 0;
            me->lineState = 1;
        } else {
            me->lineState = 3;
        }
        return;
    }
    AppendByte(me, byte);
}

// The byte after a line's CR LF. A modem may send the lines of one reply
// apart by a single CR LF (no empty line between them): a byte other than a
// line end begins the next line. The echo of the next command also follows
// the last line's end directly; it ends with a CR alone, and the line is
// dropped when its CR is not followed by LF.
void AfterLine(MeDrv* me, int byte) {
    me->lineState = 1;
    if (byte == CR || byte == LF || me->rawLine) {
        BetweenLines(me, byte);
        return;
    }
    me->lineState = 2;
    me->lineLength = 0;
    me->lineUnframed = true;
    InLine(me, byte);
}

// The byte after a line's CR: LF dispatches the line.
void AfterLineCr(MeDrv* me, int byte) {
    if (byte == LF) {
        DispatchLine(me);
        me->lineState = 4;
    } else if (me->lineUnframed) {
        // An echo: no line.
        me->lineLength = 0;
        me->line[0] = '\0';
        me->lineUnframed = false;
        me->lineState = 1;
        BetweenLines(me, byte);
    }
}

}  // namespace

int MeDataCallback(int /*kind*/, const char* bytes, int length, void* user) {
    auto* me = static_cast<MeDrv*>(user);
    if (!me || !bytes || length <= 0)
        return 0;
    // After a time-out or cancel the lines go on being assembled: reports
    // reach their handlers, and the abandoned command's late reply finds no
    // pending command and is dropped (noted, so that the next command needs
    // no probe), or is dropped by the probe that goes before the next command.
    CutLineAfterAbandon(me);
    uint32_t freeSpace = me->ringRead - me->ringWrite;
    if (me->ringWrite >= me->ringRead)
        freeSpace += kMeRingSize;
    // One byte stays free: a completely full ring would look empty.
    if (static_cast<uint32_t>(length) >= freeSpace)
        return 0;
    const uint32_t first = std::min(static_cast<uint32_t>(length), kMeRingSize - me->ringWrite);
    std::memcpy(me->ring + me->ringWrite, bytes, first);
    std::memcpy(me->ring, bytes + first, static_cast<size_t>(length) - first);
    me->ringWrite = (me->ringWrite + static_cast<uint32_t>(length)) % kMeRingSize;
    RingDrain(me);
    return length;
}

int RingGetByte(MeDrv* me) {
    if (me->ringRead == me->ringWrite)
        return kRingNoByte;
    const int byte = static_cast<unsigned char>(me->ring[me->ringRead]);
    me->ringRead = (me->ringRead + 1) % kMeRingSize;
    return byte;
}

void RingDrain(MeDrv* me) {
    while (me->ringRead != me->ringWrite) {
        // The bytes up to the ring's end or its write position lie in one piece.
        const uint32_t end = me->ringWrite > me->ringRead ? me->ringWrite : kMeRingSize;
        const size_t span = InLineSpan(me->ring + me->ringRead, end - me->ringRead, me);
        if (span > 0)
            me->ringRead = (me->ringRead + static_cast<uint32_t>(span)) % kMeRingSize;
        else
            AtLineAssembler(RingGetByte(me), me);
    }
}

void AtLineAssembler(int byte, MeDrv* me) {
    switch (me->lineState) {
    case 0:
        if (byte == CR)
            me->lineState = 1;
        break;
    case 1:
        BetweenLines(me, byte);
        break;
    case 2:
        InLine(me, byte);
        break;
    case 3:
        AfterLineCr(me, byte);
        break;
    default:
        AfterLine(me, byte);
        break;
    }
}

int UrcDispatch(MeDrv* me) {
    if (!me)
        return 0;
    const std::string_view line(me->line, me->lineSize);
    if (!UrcMayTakeLine(line, me->pdu))
        return 0;  // a reply line: nothing to ask the handlers
    char prefix[kMePrefixSize];
    bool pending;
    {
        Lock lock(me->AtProcLock);
        std::memcpy(prefix, me->expectedPrefix, sizeof prefix);
        pending = me->FsmState != kFsmIdle;
    }
    UrcContext ctx;
    ctx.reportMode = me->reportMode;
    ctx.expectedPrefix = prefix;
    ctx.callPending = me->callPending;
    ctx.commandPending = pending;
    ctx.lastAccessTech = me->lastAccessTech;
    ctx.pdu = me->pdu;
    const bool raw = me->rawLine;
    ctx.rawLine = raw;
    EngineSink sink(me);
    const bool taken = UrcDispatchLine(line, ctx, sink);
    me->pdu = ctx.pdu;
    me->lastAccessTech = ctx.lastAccessTech;
    if (ctx.rawLine != raw)
        me->rawLine = ctx.rawLine;
    return taken ? 1 : 0;
}
