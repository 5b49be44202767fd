// The AT engine's receive path: the modem's bytes for a pending command,
// delivered in the chunks the input chooses. However the bytes are cut, the
// command ends with the same result code and lines, and the same reports
// reach the report callback, as when they come in one piece.

#include "fuzz/fuzz_check.h"
#include "modem/link/me_drv.h"
#include "modem/link/tests/at_test_util.h"

#include <string>
#include <vector>

namespace {

using twl::fuzz::Input;

struct Command {
    const char* prefix;
    LineProcFn proc;
    ReplyParser parser;
    bool prompt;  // a two-stage command awaiting "> "
};

const Command kCommands[] = {
    {"+CLCC", AtLineProc, ParseClccReply, false},
    {"+CREG", AtLineProc, ParseCregReply, false},
    {"+COPS", AtLineProc, ParseCopsListReply, false},
    {"+CPBR", AtLineProc, ParseCpbrReply, false},
    {"", AtLineProc, ParseRawLineReply, false},
    {"", AtLineProc, nullptr, false},
    {"+CMGR", SmsReadProc, ParseCmgrReply, false},
    {"+CMGS", SmsSendProc, ParseMsgRefReply, true},
    {"+CMGW", SmsWriteProc, ParseMsgRefReply, true},
    {"+CSCB", AtLineProc, ParseCscbReply, false},
};

std::vector<std::string>* g_reports = nullptr;

void OnReport(ATResult* r) {
    if (g_reports)
        g_reports->push_back(r ? std::to_string(r->status) + " " + RenderResult(*r) : "(null)");
}

struct Outcome {
    bool fed = true;  // every chunk found room in the ring
    bool replied = false;
    int status = 0;
    std::string lines;
    std::vector<std::string> reports;
    bool operator==(const Outcome&) const = default;
};

Outcome Run(const Command& cmd, int reportMode, const std::string& stream, const std::vector<size_t>& cuts) {
    Outcome o;
    MeDrv* me = ME_InitWriter([](const char*, int) { return true; }, reportMode);
    FUZZ_CHECK(me);
    ME_SetUrcCallback(me, OnReport);
    g_reports = &o.reports;
    ATResult result;
    {
        std::lock_guard<std::recursive_mutex> lock(me->AtProcLock);
        FUZZ_CHECK(me_detail::BeginCommand(me, &result, LineProc{cmd.proc, cmd.parser}, cmd.prefix));
        me->writeDone = true;  // the command line is out
        me->promptExpected = cmd.prompt;
    }
    size_t at = 0;
    auto feed = [&](size_t end) {
        const int n = int(end - at);
        if (n > 0 && MeDataCallback(0, stream.data() + at, n, me) != n)
            o.fed = false;
        at = end;
    };
    for (const size_t cut : cuts)
        if (cut > at && cut < stream.size())
            feed(cut);
    feed(stream.size());
    g_reports = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(me->AtProcLock);
        o.status = result.status;
        o.lines = RenderResult(result);
        me->inFlight = false;
        me->FsmState = kFsmIdle;
        me->atproc = {};
    }
    o.replied = me->replies.load() != 0;
    FUZZ_CHECK(ME_DeInit(me));
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const Command& cmd = kCommands[in.Byte() % std::size(kCommands)];
    const int reportMode = in.Byte() % 3;
    std::vector<size_t> cuts;
    for (int n = in.Byte() % 16; n > 0; --n)
        cuts.push_back(in.U16() % 4096);
    std::sort(cuts.begin(), cuts.end());
    const std::string stream = in.Bytes(4000);
    const Outcome whole = Run(cmd, reportMode, stream, {});
    FUZZ_CHECK(whole.fed);
    const Outcome pieces = Run(cmd, reportMode, stream, cuts);
    FUZZ_CHECK(pieces.fed);
    FUZZ_CHECK(pieces == whole, "in pieces: %d [%s] %zu reports; whole: %d [%s] %zu reports", pieces.status,
               pieces.lines.c_str(), pieces.reports.size(), whole.status, whole.lines.c_str(), whole.reports.size());
    return 0;
}
