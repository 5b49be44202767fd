// Reply parsers of registration, operator, call and forwarding replies.

#include "modem/link/reply_parsers_internal.h"

using namespace reply_detail;

namespace {

// Steps shared by +CREG and +CGREG replies: n, stat, and the quoted lac and
// ci when they are not empty. Returns false when the line ends there.
bool RegistrationHead(const LineFields& f, ATLine& l) {
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, IntTo(f, f.K(1), f.K(2)));
    if (!f.hasQ(1) || f.Q(2) - f.Q(1) < 2)
        return false;
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    if (f.Q(4) - f.Q(3) < 2)
        return false;
    PushText(l, f.Text(f.Q(3), f.Q(4)));
    return true;
}

}  // namespace

void ParseCregReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    if (!RegistrationHead(f, l) || !f.hasK(4))
        return;
    const int act = IntTo(f, f.K(4), f.K(5));
    PushInt(l, act);
    if (StartsWith(line, "+CREG"))
        ctx.lastAccessTech = act;
    if (!f.hasK(5))
        return;
    PushInt(l, IntTo(f, f.K(5), f.K(6)));
    if (f.hasK(6))
        PushInt(l, IntTo(f, f.K(6), f.K(7)));
}

void ParseCgregReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    if (!RegistrationHead(f, l) || !f.hasK(4))
        return;
    if (!f.hasK(5)) {
        PushInt(l, f.Int(f.K(4), f.E()));
        return;
    }
    PushInt(l, f.Int(f.K(4), f.K(5)));
    if (!f.hasQ(5))
        return;
    PushText(l, f.Text(f.Q(5), f.Q(6)));
    if (f.hasK(6)) {
        PushInt(l, f.Int(f.K(6), f.K(7)));
        PushInt(l, f.Int(f.K(7), f.E()));
    }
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
// holds quotes, a (low-high) range when it holds a '-', else nothing.
void CopsGroup(std::string_view group, ATLine& l) {
    const LineFields g(group);
    if (CountChar(group, '"') >= 2) {
        std::vector<ATToken> m;
        m.push_back(ATToken::makeInt(g.Int(0, g.K(1))));
        m.push_back(ATToken::makeText(g.Text(g.Q(1), g.Q(2))));
        m.push_back(ATToken::makeText(g.Text(g.Q(3), g.Q(4))));
        m.push_back(ATToken::makeText(g.Text(g.Q(5), g.Q(6))));
        if (g.hasK(4))
            m.push_back(ATToken::makeInt(g.Int(g.K(4), g.E() - 1)));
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
