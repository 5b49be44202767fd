// Report handlers of network, packet-domain and SIM reports.

#include "modem/link/registration_fields.h"
#include "modem/link/urc_internal.h"

namespace urc_detail {

bool AcceptEsims(std::string_view line, const UrcContext&) {
    // The reply to AT+ESIMS? has no comma and is left to the command.
    return CountChar(line, ',') == 1;
}

void BuildEsims(std::string_view line, UrcContext&, ATResult& out) {
    // [+ESIMS, inserted (0 out, 1 in), the modem's SIM state code]: the
    // receiver tells a SIM taken out from one put in.
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+ESIMS");
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.E()));
}

bool AcceptEcsq(std::string_view line, const UrcContext&) { return CountChar(line, ',') >= 1; }

void BuildEcsq(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+ECSQ");
    PushInt(l, f.Int(f.C(), f.K(1)));
    for (int n = 2; n <= 8; ++n) {
        if (!f.hasK(n)) {
            PushInt(l, f.Int(f.K(n - 1), f.E()));
            return;
        }
        PushInt(l, f.Int(f.K(n - 1), f.K(n)));
    }
}

namespace {

constexpr const char* kRegistrationPrefix[] = {"+CREG", "+CGREG", "+CEREG"};

// A registration line is a report unless it can be the reply of the pending
// query of its kind: a query reply always starts with <n> before <stat>, a
// report does so only on some modems. While the model is unknown (report
// mode 2) every line goes to the query; the first model has no +CEREG.
bool RegistrationAccept(RegistrationKind kind, std::string_view line, const UrcContext& ctx) {
    if (ctx.reportMode != 0 && ctx.reportMode != 1)
        return false;
    if (kind == RegistrationKind::Cereg && ctx.reportMode == 0)
        return false;
    const char* prefix = kRegistrationPrefix[static_cast<int>(kind)];
    const bool queryPending = ctx.commandPending && ctx.expectedPrefix == prefix;
    return !(queryPending && RegistrationHasN(SplitFields(line)));
}

void RegistrationBuild(RegistrationKind kind, std::string_view line, UrcContext& ctx, ATResult& out) {
    const std::vector<LineField> fields = SplitFields(line);
    ATLine& l = ReportLine(out, kRegistrationPrefix[static_cast<int>(kind)]);
    const int act = AppendRegistrationFields(kind, fields, RegistrationHasN(fields) ? 1 : 0, false, l);
    if (kind == RegistrationKind::Creg && act >= 0)
        ctx.lastAccessTech = act;
}

}  // namespace

void BuildPsbearer(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+PSBEARER");
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.E()));
}

namespace {

std::string TrimmedText(const LineFields& f, int from, int to) {
    std::string t = f.Text(from, to);
    TrimRight(t);
    return t;
}

int BlanksAfterColon(const LineFields& f) {
    const int c = f.C();
    return CountChar(f.line().substr(static_cast<size_t>(c < 0 ? 0 : c)), ' ');
}

// The PDP context events with their type and address, quoted or not:
// "NW DEACT "IP","addr",1" and "NW DEACT IP, addr, 1".
struct PdpEvent {
    std::string event;
    std::string type;
    std::string address;
    bool hasCid = false;
    int cid = 0;
};

bool ReadPdpEvent(std::string_view line, PdpEvent& e) {
    const std::vector<LineField> fields = SplitFields(line);
    if (fields.size() < 2)
        return false;
    std::string head = fields[0].text;  // the event words and the type
    const size_t quote = head.find('"');
    if (quote != std::string::npos) {
        const size_t close = head.find('"', quote + 1);
        e.type = head.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
        head.resize(quote);
    } else {
        const size_t blank = head.find_last_of(' ');
        if (blank == std::string::npos)
            return false;
        e.type = head.substr(blank + 1);
        head.resize(blank);
    }
    TrimRight(head);
    e.event = std::move(head);
    e.address = fields[1].text;
    e.hasCid = fields.size() > 2;
    e.cid = e.hasCid ? fields[2].Int() : 0;
    return true;
}

// The first model's forms: "NW DETACH", "ME CLASS B", "NW DEACT "IP","addr",1".
void CgevFirstModel(const LineFields& f, ATLine& l) {
    if (f.hasK(1)) {
        PdpEvent e;
        if (f.B(1) - f.C() >= 2 || !ReadPdpEvent(f.line(), e))
            return;
        PushText(l, e.event);
        PushText(l, e.type);
        PushText(l, e.address);
        if (e.hasCid)
            PushInt(l, e.cid);
        return;
    }
    const int s = BlanksAfterColon(f);
    if (s < 3) {
        PushText(l, f.Text(f.C(), f.E()));
    } else if (s == 3) {
        PushText(l, f.Text(f.C(), f.B(3)));
        PushText(l, f.Text(f.B(3), f.E()));
    } else if (s == 4) {
        PushText(l, f.Text(f.C(), f.B(4)));
        PushInt(l, f.Int(f.B(4), f.E()));
    }
}

// True for "NW DEACT IP, addr, 1": the word before the first comma is a PDP
// type, not the first number of "NW DEACT 1,2".
bool UnquotedPdpForm(const LineFields& f) {
    if (!f.hasK(1))
        return false;
    // A comma before the colon counts for hasK but leaves no field after it.
    const std::vector<LineField> fields = SplitFields(f.line());
    if (fields.empty())
        return false;
    const std::string& head = fields[0].text;
    const size_t blank = head.find_last_of(' ');
    if (blank == std::string::npos)
        return false;
    const char c = head[blank + 1];
    return !(c >= '0' && c <= '9');
}

// The second model's forms: "ME PDN ACT 1", "NW DEACT 1,2", "REJECT "a","b"".
void CgevSecondModel(const LineFields& f, ATLine& l) {
    PdpEvent e;
    if (UnquotedPdpForm(f) && ReadPdpEvent(f.line(), e)) {
        const bool reject = e.event == "REJECT";
        PushText(l, e.event);
        if (reject) {
            PushText(l, e.type);
            PushText(l, e.address);
        }
        return;
    }
    if (f.hasQ(1)) {
        std::string event = TrimmedText(f, f.C(), f.Q(1));
        const bool reject = event == "REJECT";
        PushText(l, std::move(event));
        if (reject) {
            PushText(l, f.Text(f.Q(1), f.Q(2)));
            PushText(l, f.Text(f.Q(3), f.Q(4)));
        }
        return;
    }
    if (BlanksAfterColon(f) < 3)
        return;
    const bool pdn = f.Text(f.B(2), f.B(3)) == "PDN";
    int p = pdn ? f.B(4) : f.B(3);
    PushText(l, TrimmedText(f, f.C(), p));
    for (int n = 1; n <= 3; ++n) {
        if (!f.hasK(n)) {
            PushInt(l, f.Int(p, f.E()));
            return;
        }
        PushInt(l, f.Int(p, f.K(n)));
        p = f.K(n);
    }
}

}  // namespace

void BuildCgev(std::string_view line, UrcContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, "+CGEV");
    if (ctx.reportMode == 0)
        CgevFirstModel(f, l);
    else if (ctx.reportMode == 1)
        CgevSecondModel(f, l);
}

bool AcceptEind(std::string_view line, const UrcContext& ctx) {
    // While AT+EIND waits for its reply, lines with its prefix are that
    // reply. Once it has ended they are reports again: the SIM's ready
    // reports can come right after the query, before any other command.
    return !ctx.commandPending || ctx.expectedPrefix.empty() || !StartsWith(line, ctx.expectedPrefix);
}

void BuildEind(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    PushInt(ReportLine(out, "+EIND"), IntTo(f, f.C(), f.K(1)));
}

}  // namespace urc_detail

using namespace urc_detail;

bool UrcRegistration(int kind, std::string_view line, UrcContext& ctx, UrcSink& sink) {
    const RegistrationKind k = kind == kUrcCgreg   ? RegistrationKind::Cgreg
                               : kind == kUrcCereg ? RegistrationKind::Cereg
                                                   : RegistrationKind::Creg;
    const char* prefix = kRegistrationPrefix[static_cast<int>(k)];
    if (!StartsWith(line, prefix) || !RegistrationAccept(k, line, ctx))
        return false;
    if (!sink.HasCallback(kind))
        return true;
    ATResult report;
    RegistrationBuild(k, line, ctx, report);
    sink.Deliver(kind, report);
    return true;
}

bool UrcCreg(std::string_view line, UrcContext& ctx, UrcSink& sink) { return UrcRegistration(kUrcCreg, line, ctx, sink); }
bool UrcCgreg(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return UrcRegistration(kUrcCgreg, line, ctx, sink);
}
bool UrcCereg(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return UrcRegistration(kUrcCereg, line, ctx, sink);
}
bool UrcEsims(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcEsims, "+ESIMS", AcceptEsims, BuildEsims, line, ctx, sink);
}
bool UrcEcsq(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcEcsq, "+ECSQ", AcceptEcsq, BuildEcsq, line, ctx, sink);
}
bool UrcPsbearer(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcPsbearer, "+PSBEARER", nullptr, BuildPsbearer, line, ctx, sink);
}
bool UrcCgev(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcCgev, "+CGEV", nullptr, BuildCgev, line, ctx, sink);
}
bool UrcEind(std::string_view line, UrcContext& ctx, UrcSink& sink) {
    return Offer(kUrcEind, "+EIND", AcceptEind, BuildEind, line, ctx, sink);
}
