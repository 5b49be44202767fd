// Reply lines for every reply parser, and report lines for the report
// table. Each parser adds exactly one line that starts with the command's
// prefix (with the fixed token count of the fixed layouts); the result's
// accessors answer any index; the table delivers only reports it took, to
// callbacks that are set.

#include "fuzz/fuzz_check.h"
#include "modem/link/reply_parsers.h"
#include "modem/link/tests/at_test_util.h"
#include "modem/link/urc_handlers.h"

#include <string>
#include <vector>

namespace {

using twl::fuzz::Input;

// Both token counts include the leading prefix token, so 2, 2 means the prefix and exactly one
// value.
struct Parser {
    const char* prefix;
    ReplyParser fn;
    size_t minTokens;
    size_t maxTokens;  // 0: as many as the line gives
};

// The position of a row decides which inputs reach it, because the mode byte is reduced modulo the
// table size. Inserting or reordering rows makes saved inputs exercise other parsers. With 32
// rows, mode 0x52 (82) picks row 18, +CMGR, and its 0x40 bit also asks for the second stage.
const Parser kParsers[] = {
    {"+CGMR", ParseTextReply, 2, 2},        {"+CFUN", ParseIntReply, 2, 2},
    {"+CMGS", ParseMsgRefReply, 3, 3},      {"", ParseRawLineReply, 1, 1},
    {"+CREG", ParseCregReply, 1, 0},        {"+CGREG", ParseCgregReply, 1, 0},
    {"+EPINC", ParseEpincReply, 1, 0},      {"+CLCK", ParseClckReply, 1, 0},
    {"+CCWA", ParseCcwaReply, 1, 0},        {"+CLIR", ParseClirReply, 1, 0},
    {"+COPS", ParseCopsReply, 1, 0},        {"+COPS", ParseCopsListReply, 1, 0},
    {"+CLCC", ParseClccReply, 1, 0},        {"+CCFC", ParseCcfcReply, 1, 0},
    {"+CGPRCO", ParseCgprcoReply, 1, 0},    {"+CGPADDR", ParseCgpaddrReply, 1, 0},
    {"+EGMR", ParseEgmrReply, 1, 0},        {"+CESQ", ParseCesqReply, 1, 0},
    {"+CMGR", ParseCmgrReply, 4, 4},        {"+CSCA", ParseCscaReply, 1, 0},
    {"+CPMS", ParseCpmsSetReply, 1, 0},     {"+CPMS", ParseCpmsReply, 1, 0},
    {"+EQSI", ParseEqsiReply, 1, 0},        {"+CPBS", ParseCpbsListReply, 1, 0},
    {"+CPBS", ParseCpbsReply, 1, 0},        {"+CPBR", ParseCpbrRangeReply, 1, 0},
    {"+CPBR", ParseCpbrReply, 1, 0},        {"+ERAT", ParseEratReply, 1, 0},
    {"+CAOC", ParseQuotedTextReply, 1, 0},  {"+CPUC", ParseCpucReply, 1, 0},
    {"+CEER", ParseCeerReply, 1, 0},        {"+CSCB", ParseCscbReply, 1, 0},
};

// Every accessor over every index, and a copy that renders the same.
void CheckAccessors(const ATResult& r) {
    // Both loops run one index past each end. A line of three tokens is asked for t = -1 to 3, and
    // only 0 to 2 may give a token. A line index out of range counts as zero tokens, so t = -1 and
    // 0 must both give null.
    for (int line = -1; line <= int(r.lines.size()); ++line) {
        const int tokens = line >= 0 && line < int(r.lines.size()) ? int(r.lines[size_t(line)].size()) : 0;
        for (int t = -1; t <= tokens; ++t) {
            const ATToken* tok = r.token(line, t);
            FUZZ_CHECK((tok != nullptr) == (t >= 0 && t < tokens));
            std::string s;
            QString q;
            const bool isText = r.get_string(s, line, t);
            FUZZ_CHECK(isText == r.get_string(q, line, t));
            FUZZ_CHECK(isText == (tok && tok->kind == ATToken::Text));
            // -1 is the answer for a missing or non-integer token. The value of an integer token
            // is not checked here.
            if (!tok || tok->kind != ATToken::Integer)
                FUZZ_CHECK(r.get_integer(line, t) == -1);
        }
    }
    const ATResult copy = r;
    FUZZ_CHECK(RenderResult(copy) == RenderResult(r));
}

// A nonzero stage asks for a second call, which only ParseCmgrReply gets.
void CheckParser(const Parser& p, int stage, int accessTech, const std::string& line) {
    ATResult out;
    ReplyContext ctx;
    ctx.prefix = p.prefix;
    ctx.lastAccessTech = accessTech;
    ctx.stage = 0;
    p.fn(line, ctx, out);
    FUZZ_CHECK(out.lines.size() == 1, "%s added %zu lines", p.prefix, out.lines.size());
    const ATLine& l = out.lines[0];
    FUZZ_CHECK(l.size() >= p.minTokens && (p.maxTokens == 0 || l.size() <= p.maxTokens),
               "%s line of %zu tokens: %s", p.prefix, l.size(), RenderLine(l).c_str());
    // The raw parser has no key to check: its one token must be the whole line, unchanged.
    if (p.fn == ParseRawLineReply)
        FUZZ_CHECK(l[0].kind == ATToken::Text && l[0].text == line);
    else
        FUZZ_CHECK(out.check_key(p.prefix), "%s line starts otherwise: %s", p.prefix, RenderLine(l).c_str());
    if (p.fn == ParseCmgrReply && stage) {
        // The PDU line joins the header line.
        ctx.stage = 1;
        // The same text serves as header and PDU line. The call must extend the existing line from
        // 4 tokens to 5, not add another. The limit of 4 was checked before this call.
        p.fn(line, ctx, out);
        FUZZ_CHECK(out.lines.size() == 1 && out.lines[0].size() == p.minTokens + 1);
    }
    // Runs last so that a joined +CMGR line is covered too.
    CheckAccessors(out);
}

class RecordingSink : public UrcSink {
public:
    explicit RecordingSink(uint32_t callbacks) : callbacks_(callbacks) {}
    // The range test comes before the shift, since shifting by a negative id is undefined.
    bool HasCallback(int id) const override { return id >= 0 && id < kUrcIdCount && (callbacks_ >> id & 1); }
    void Deliver(int id, ATResult& report) override {
        FUZZ_CHECK(HasCallback(id), "report %d delivered without its callback", id);
        CheckAccessors(report);
        ++delivered;
    }
    int delivered = 0;

private:
    uint32_t callbacks_;
};

void CheckReports(Input& in) {
    // Read in its own statement because the operands of | have no fixed evaluation order, and an
    // input must always give the same mask. For example, 0x1234 then 0x56 gives 0x123456, one bit
    // for each id from 0 to 23.
    const uint32_t high = in.U16();
    const uint32_t callbacks = high << 8 | in.Byte();
    RecordingSink sink(callbacks);
    // One context serves all the lines, so what a first line leaves in it is there for the second.
    UrcContext ctx;
    ctx.reportMode = in.Byte() % 3;
    const std::string expected = in.ShortString();
    ctx.expectedPrefix = expected;
    // Up to four lines in a row, so that two-line reports get their second.
    for (int i = 0; i < 4 && !in.Empty(); ++i) {
        const std::string line = in.ShortString();
        const int before = sink.delivered;
        const bool taken = UrcDispatchLine(line, ctx, sink);
        // A line may be taken without a delivery, but never the reverse.
        FUZZ_CHECK(taken || sink.delivered == before, "a report delivered from a line not taken");
        FUZZ_CHECK(sink.delivered - before <= 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.Byte();
    if (mode & 0x80) {
        CheckReports(in);
        return 0;
    }
    const Parser& p = kParsers[mode % std::size(kParsers)];
    // Gives -1 to 254, so a negative technology is tried as well. It is read before the call
    // because argument evaluation order is unspecified and Rest() takes what remains.
    const int accessTech = int(in.Byte()) - 1;
    CheckParser(p, mode & 0x40, accessTech, in.Rest());
    return 0;
}
