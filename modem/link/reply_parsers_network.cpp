// Reply parsers of registration, operator, call and forwarding replies.

#include "modem/link/registration_fields.h"
#include "modem/link/reply_parsers_internal.h"

using namespace reply_detail;

namespace {

// [n, stat, lac, ci, AcT, (rac), cause type, reject cause] of a query reply.
int RegistrationReply(RegistrationKind kind, std::string_view line, ReplyContext& ctx, ATResult& out) {
    const std::vector<LineField> fields = SplitFields(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, fields.empty() ? 0 : fields[0].Int());
    return AppendRegistrationFields(kind, fields, 1, true, l);
}

}  // namespace

void ParseCregReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const bool creg = StartsWith(line, "+CREG");
    const int act = RegistrationReply(creg ? RegistrationKind::Creg : RegistrationKind::Cereg, line, ctx, out);
    if (creg && act >= 0)
        ctx.lastAccessTech = act;
}

void ParseCgregReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    RegistrationReply(RegistrationKind::Cgreg, line, ctx, out);
}

void ParseCopsReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    if (!f.hasK(1) || f.K(1) < f.C()) {
        PushInt(l, f.Int(f.C(), f.E()));
        return;
    }
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.K(2)));
    PushText(l, f.Text(f.Q(1), f.Q(2)));
}

namespace {

// One completed "(...)" group of a +COPS=? list: an operator entry when it
// holds quotes, a (low-high) range when it holds a '-', else nothing. The
// members of an entry are found by position: an empty field (,,) is an empty
// name, and the access technology is there only when the entry has it.
void CopsGroup(std::string_view group, ATLine& l) {
    const LineFields g(group);
    if (CountChar(group, '"') >= 2) {
        const std::vector<LineField> f = SplitFieldList(group.substr(1, group.size() - 2));
        auto text = [&f](size_t k) { return k < f.size() ? f[k].text : std::string(); };
        std::vector<ATToken> m;
        m.push_back(ATToken::makeInt(f.empty() ? 0 : f[0].Int()));
        m.push_back(ATToken::makeText(text(1)));
        m.push_back(ATToken::makeText(text(2)));
        m.push_back(ATToken::makeText(text(3)));
        if (f.size() > 4 && !f[4].empty())
            m.push_back(ATToken::makeInt(f[4].Int()));
        l.push_back(ATToken::makeGroup(std::move(m)));
        return;
    }
    const int dash = FindNthChar(group, '-', 1);
    if (dash >= 0)
        l.push_back(ATToken::makeRange(g.Int(0, dash), g.Int(dash, g.E())));
}

}  // namespace

void ParseCopsListReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    ATLine& l = NewLine(ctx, out);
    std::string group;
    bool inside = false;
    int quotes = 0;
    for (char c : line) {
        if (!inside) {
            if (c == '(') {
                inside = true;
                group.assign(1, '(');
            }
            continue;
        }
        group += c;
        if (c == '"') {
            ++quotes;
        } else if (c == ')' && quotes % 2 == 0) {
            // A ')' inside a quoted name (odd count) stays part of the name.
            CopsGroup(group, l);
            inside = false;
            quotes = 0;
        }
    }
}

void ParseClccReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.K(2)));
    PushInt(l, f.Int(f.K(2), f.K(3)));
    PushInt(l, f.Int(f.K(3), f.K(4)));
    if (!f.hasK(5)) {
        PushInt(l, f.Int(f.K(4), f.E()));
        return;
    }
    PushInt(l, f.Int(f.K(4), f.K(5)));
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    if (!f.hasK(7)) {
        PushInt(l, f.Int(f.K(6), f.E()));
        return;
    }
    PushInt(l, f.Int(f.K(6), f.K(7)));
    PushText(l, f.Text(f.Q(3), f.E() - 1));
}

void ParseCcfcReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    if (!f.hasK(2)) {
        PushInt(l, f.Int(f.K(1), f.E()));
        return;
    }
    PushInt(l, f.Int(f.K(1), f.K(2)));
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    if (!f.hasK(4)) {
        PushInt(l, f.Int(f.K(3), f.E()));
        return;
    }
    PushInt(l, f.Int(f.K(3), f.K(4)));
    PushText(l, f.hasQ(3) ? f.Text(f.Q(3), f.Q(4)) : std::string());
    if (f.hasK(6)) {
        PushInt(l, f.Int(f.K(5), f.K(6)));
        PushInt(l, f.Int(f.K(6), f.E()));
    } else {
        PushInt(l, f.Int(f.K(5), f.E()));
    }
}
