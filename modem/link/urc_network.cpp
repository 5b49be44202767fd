// Report handlers of network, packet-domain and SIM reports.

#include "modem/link/urc_internal.h"

namespace urc_detail {

bool AcceptEsims(std::string_view line, const UrcContext&) {
    // The reply to AT+ESIMS? has no comma and is left to the command.
    return CountChar(line, ',') == 1;
}

void BuildEsims(std::string_view, UrcContext&, ATResult&) {
    // The report carries no fields to its receiver: the result has no line.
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

// Which comma counts each report mode leaves to the query replies.
bool RegistrationAccept(int kind, std::string_view line, const UrcContext& ctx) {
    if (kind == kUrcCereg && ctx.reportMode == 0)
        return false;
    const int n = CountChar(line, ',');
    if (ctx.reportMode == 0) {
        if (n == 1 || n == 4)
            return false;
    } else if (ctx.reportMode == 1) {
        const bool declined = kind == kUrcCgreg ? (n == 1 || n == 5 || n == 7) : (n == 1 || n == 4 || n == 6);
        if (declined)
            return false;
    } else {
        return false;  // model unknown: every registration line goes to the query
    }
    if (n == 3) {
        // n,stat,lac,ci is a query reply: its last comma is followed by the quoted ci.
        const LineFields f(line);
        if (CountChar(line.substr(static_cast<size_t>(f.K(3))), '"') >= 2)
            return false;
    }
    return true;
}

void RegistrationBuild(int kind, const char* prefix, std::string_view line, UrcContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = ReportLine(out, prefix);
    PushInt(l, IntTo(f, f.C(), f.K(1)));
    if (!f.hasQ(1))
        return;
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    if (f.hasQ(3))
        PushText(l, f.Text(f.Q(3), f.Q(4)));
    if (!f.hasK(3))
        return;
    const int act = IntTo(f, f.K(3), f.K(4));
    PushInt(l, act);
    if (kind == kUrcCreg)
        ctx.lastAccessTech = act;
    if (!f.hasK(4))
        return;
    if (kind == kUrcCgreg) {
        if (!f.hasQ(5))
            return;
        PushText(l, f.Text(f.Q(5), f.Q(6)));
        if (f.hasK(5))
            PushInt(l, IntTo(f, f.K(5), f.K(6)));
        if (f.hasK(6))
            PushInt(l, IntTo(f, f.K(6), f.K(7)));
        return;
    }
    PushInt(l, IntTo(f, f.K(4), f.K(5)));
    if (f.hasK(5))
        PushInt(l, IntTo(f, f.K(5), f.K(6)));
}

}  // namespace

bool AcceptCreg(std::string_view line, const UrcContext& ctx) { return RegistrationAccept(kUrcCreg, line, ctx); }
bool AcceptCgreg(std::string_view line, const UrcContext& ctx) { return RegistrationAccept(kUrcCgreg, line, ctx); }
bool AcceptCereg(std::string_view line, const UrcContext& ctx) { return RegistrationAccept(kUrcCereg, line, ctx); }

void BuildCreg(std::string_view line, UrcContext& ctx, ATResult& out) {
    RegistrationBuild(kUrcCreg, "+CREG", line, ctx, out);
}
void BuildCgreg(std::string_view line, UrcContext& ctx, ATResult& out) {
    RegistrationBuild(kUrcCgreg, "+CGREG", line, ctx, out);
}
void BuildCereg(std::string_view line, UrcContext& ctx, ATResult& out) {
    RegistrationBuild(kUrcCereg, "+CEREG", line, ctx, out);
}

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

// The first model's forms: "NW DETACH", "ME CLASS B", "NW DEACT "IP","addr",1".
void CgevFirstModel(const LineFields& f, ATLine& l) {
    if (f.hasK(1)) {
        if (f.B(1) - f.C() >= 2)
            return;
        PushText(l, TrimmedText(f, f.C(), f.Q(1)));
        PushText(l, f.Text(f.Q(1), f.Q(2)));
        PushText(l, f.Text(f.Q(3), f.Q(4)));
        if (f.hasK(2))
            PushInt(l, f.Int(f.K(2), f.E()));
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

// The second model's forms: "ME PDN ACT 1", "NW DEACT 1,2", "REJECT "a","b"".
void CgevSecondModel(const LineFields& f, ATLine& l) {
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
    // After AT+EIND its reply lines keep the expected prefix: not reports.
    return ctx.expectedPrefix.empty() || !StartsWith(line, ctx.expectedPrefix);
}

void BuildEind(std::string_view line, UrcContext&, ATResult& out) {
    const LineFields f(line);
    PushInt(ReportLine(out, "+EIND"), IntTo(f, f.C(), f.K(1)));
}

}  // namespace urc_detail
