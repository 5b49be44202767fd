// Report handlers of calls, supplementary services, messages and indicators.

#include "modem/link/urc_internal.h"

namespace urc_detail {

// Turns modem lines about calls, supplementary services, messages and indicators into one-line
// ATResult reports. The one-line handlers hand Offer their prefix, an optional accept test and a
// builder; the builder runs only after the prefix and the test have passed and a callback is set.
// The two-line message reports go through UrcPduReport instead, which keeps its place between
// calls in ctx.pdu, so the header must be offered before its PDU line. Message reports also carry
// ctx.lastAccessTech, which registration reports update.
void BuildRing(std::string_view, UrcContext&, ATResult& out) { ReportLine(out, "RING"); }
void BuildCring(std::string_view line, UrcContext&, ATResult& out) {
    // Offer has matched the prefix by now, so the line is long enough for this substr, which
    // throws on a shorter one. "+CRING: VOICE" shrinks to ": VOICE", then " VOICE", then "VOICE";
    // a bare "+CRING" gives an empty text.
    std::string_view type = line.substr(std::string_view("+CRING").size());
    if (!type.empty() && type.front() == ':')
        type.remove_prefix(1);
    while (!type.empty() && type.front() == ' ')
        type.remove_prefix(1);
    PushText(ReportLine(out, "RING"), std::string(type));
}
// While a dial or answer is pending, NO CARRIER is its final result.
bool AcceptNoCarrier(std::string_view, const UrcContext& ctx) { return !ctx.callPending; }

void BuildNoCarrier(std::string_view, UrcContext&, ATResult& out) { ReportLine(out, "NO CARRIER"); }
void BuildCcwv(std::string_view, UrcContext&, ATResult& out) { ReportLine(out, "+CCWV"); }

void BuildCssi(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+CSSI");
    PushInt(l, IntTo(f, f.C(), f.K(1)));
    // The second value is optional, so the report has two or three tokens.
    if (f.hasK(1))
        PushInt(l, f.Int(f.K(1), f.E()));
}

// Optional values are appended without placeholders, so a token's index depends on what came
// before it. The last integer is token 4 when the text is present and token 3 when it is not.
void BuildCssu(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+CSSU");
    PushInt(l, IntTo(f, f.C(), f.K(1)));
    if (f.hasK(1))
        PushInt(l, IntTo(f, f.K(1), f.K(2)));
    if (f.hasQ(1))
        PushText(l, f.Text(f.Q(1), f.Q(2)));
    if (f.hasK(3))
        PushInt(l, IntTo(f, f.K(3), f.K(4)));
}

void BuildCusd(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+CUSD");
    PushInt(l, IntTo(f, f.C(), f.K(1)));
    if (!f.hasQ(1))
        return;
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    // The search starts behind the text because the text may hold commas itself: in +CUSD:
    // 1,"a,b",15 it must find the comma before 15, not the one between a and b.
    const size_t comma = line.find(',', static_cast<size_t>(f.Q(2) + 1));
    // A missing last field becomes 0, so a report with text has four tokens either way.
    PushInt(l, comma == std::string_view::npos ? 0 : f.Int(static_cast<int>(comma), f.E()));
}

void BuildCccm(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    PushText(ReportLine(out, "+CCCM"), f.Text(f.Q(1), f.Q(2)));
}

bool AcceptCcwa(std::string_view line, const UrcContext&) {
    // The waiting-call report has number, type and class; the query reply
    // (status, class) has one comma and goes to the command.
    return CountChar(line, ',') == 2;
}

// Number, type and class only serve the accept test; the receiver gets the bare prefix.
void BuildCcwa(std::string_view, UrcContext&, ATResult& out) { ReportLine(out, "+CCWA"); }

void BuildCmti(std::string_view line, UrcContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+CMTI");
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    PushInt(l, f.Int(f.K(1), f.E()));
    // Stays -1 until a +CREG report supplies a value, and +CREG lines are parsed only while their
    // own callback is set.
    PushInt(l, ctx.lastAccessTech);
}

void BuildStkpci(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+STKPCI");
    PushInt(l, f.Int(f.C(), f.K(1)));
    if (f.hasQ(1) && f.hasQ(2))
        PushText(l, f.Text(f.Q(1), f.Q(2)));
}

bool AcceptEtws(std::string_view line, const UrcContext&) {
    // The reply to AT+ETWS? has fewer fields and goes to the command.
    return CountChar(line, ',') >= 3;
}

void BuildEtws(std::string_view line, UrcContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+ETWS");
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.K(2)));
    PushInt(l, f.Int(f.K(2), f.K(3)));
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    // The empty text holds the place of a missing second string, so the access technology stays
    // token 6.
    PushText(l, f.hasQ(3) ? f.Text(f.Q(3), f.Q(4)) : std::string());
    PushInt(l, ctx.lastAccessTech);
}

void BuildCiev(std::string_view line, UrcContext&, ATResult& out) {
    // Each string is the whole rest of the line after the n-th comma.
    constexpr int kMaxValues = 19;
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+CIEV");
    PushInt(l, f.Int(f.C(), f.K(1)));
    const int commas = f.commas();
    for (int n = 1; n <= kMaxValues; ++n) {
        PushText(l, f.Text(f.K(n), f.E()));
        // Tested after the push, so even a line without commas yields one text. "+CIEV: 1,2,3" has
        // two commas and gives 1, "2,3" and "3".
        if (n >= commas)
            return;
    }
}

}  // namespace urc_detail

using namespace urc_detail;

bool UrcPduReport(int id, std::string_view line, UrcContext& ctx, UrcSink& sink) {
    const char* prefix = id == kUrcCmt ? "+CMT" : id == kUrcCds ? "+CDS" : "+CBM";
    UrcPduState& pdu = ctx.pdu;
    if (pdu.stage == 0) {
        if (!StartsWith(line, prefix))
            return false;
        // Without a callback the report is still opened below, so that its PDU line is swallowed
        // too and cannot reach a pending command.
        pdu.held = sink.HasCallback(id);
        if (pdu.held) {
            // The length is the last field: +CMT: [<alpha>],<length>,
            // +CDS: <length>, +CBM: <length>.
            const std::vector<LineField> f = SplitFields(line);
            pdu.heldHeader = f.empty() ? 0 : f.back().Int();
        }
        pdu.stage = 1;
        pdu.pendingId = id;
        ctx.rawLine = true;  // the PDU line may follow without a leading CR LF
        return true;
    }
    // Only the handler that took the header may take the PDU line.
    if (pdu.pendingId != id)
        return false;
    // Whatever it holds, this line is the PDU of the open report.
    if (pdu.held && sink.HasCallback(id)) {
        ATResult report;
        ATLine& l = ReportLine(report, prefix);
        PushInt(l, pdu.heldHeader);
        PushText(l, std::string(line));
        PushInt(l, ctx.lastAccessTech);
        sink.Deliver(id, report);
    }
    // The state is closed whether or not the report was delivered; otherwise the next line would
    // be taken as a PDU as well.
    pdu.held = false;
    pdu.stage = 0;
    pdu.pendingId = -1;
    ctx.rawLine = false;
    return true;
}

bool UrcCmt(std::string_view line, UrcContext& ctx, UrcSink& sink) { return UrcPduReport(kUrcCmt, line, ctx, sink); }
bool UrcCds(std::string_view line, UrcContext& ctx, UrcSink& sink) { return UrcPduReport(kUrcCds, line, ctx, sink); }
bool UrcCbm(std::string_view line, UrcContext& ctx, UrcSink& sink) { return UrcPduReport(kUrcCbm, line, ctx, sink); }

// With no accept test the prefix alone decides, so the line is taken even while a command is
// pending.
bool UrcCmti(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCmti, "+CMTI", nullptr, BuildCmti, line, ctx, sink);
}
bool UrcRing(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcRing, "RING", nullptr, BuildRing, line, ctx, sink);
}
bool UrcCring(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcRing, "+CRING", nullptr, BuildCring, line, ctx, sink);
}
// Shares the callback of RING and +CRING; the receiver tells a hang-up from a ring by token 0.
bool UrcNoCarrier(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcRing, "NO CARRIER", AcceptNoCarrier, BuildNoCarrier, line, ctx, sink);
}
bool UrcCssi(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCssi, "+CSSI", nullptr, BuildCssi, line, ctx, sink);
}
bool UrcCssu(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCssu, "+CSSU", nullptr, BuildCssu, line, ctx, sink);
}
bool UrcCusd(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCusd, "+CUSD", nullptr, BuildCusd, line, ctx, sink);
}
bool UrcCccm(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCccm, "+CCCM", nullptr, BuildCccm, line, ctx, sink);
}
bool UrcCcwv(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCcwv, "+CCWV", nullptr, BuildCcwv, line, ctx, sink);
}
bool UrcCcwa(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCcwa, "+CCWA", AcceptCcwa, BuildCcwa, line, ctx, sink);
}
bool UrcStkpci(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcStkpci, "+STKPCI", nullptr, BuildStkpci, line, ctx, sink);
}
bool UrcEtws(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcEtws, "+ETWS", AcceptEtws, BuildEtws, line, ctx, sink);
}
bool UrcCiev(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCiev, "+CIEV", nullptr, BuildCiev, line, ctx, sink);
}
