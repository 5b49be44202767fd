// Reply parsers of message and phonebook storage replies.

#include "modem/link/reply_parsers_internal.h"

#include <iterator>

using namespace reply_detail;

void ParseCmgrReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    // The caller must pass stage 0 for the header and another value for the PDU, in that order.
    // The PDU then becomes token 4, behind the four header tokens.
    if (ctx.stage != 0) {
        // The PDU line joins the header line; without a header it is dropped.
        if (!out.lines.empty())
            PushText(out.lines.front(), std::string(line));
        return;
    }
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    // An absent name still gets an empty text, which keeps the length at index 3: 1,,23 gives 1,
    // an empty text and 23.
    PushText(l, f.hasQ(1) ? f.Text(f.Q(1), f.Q(2)) : std::string());
    PushInt(l, f.Int(f.K(2), f.E()));
}

void ParseCpmsSetReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    // Only the first pair of counts is kept; whatever follows the second comma is ignored.
    PushInt(l, f.Int(f.K(1), f.K(2)));
}

void ParseCpmsReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    PushInt(l, f.Int(f.K(1), f.K(2)));
    PushInt(l, f.Int(f.K(2), f.K(3)));
    PushText(l, f.Text(f.Q(3), f.Q(4)));
    // Each storage takes three fields, so the third and sixth commas stand before a quoted name
    // and only end the integer ahead of them. The counts of the second storage therefore start at
    // comma 4, those of the third at comma 7.
    PushInt(l, f.Int(f.K(4), f.K(5)));
    PushInt(l, f.Int(f.K(5), f.K(6)));
    PushText(l, f.Text(f.Q(5), f.Q(6)));
    PushInt(l, f.Int(f.K(7), f.K(8)));
    PushInt(l, f.Int(f.K(8), f.E()));
}

void ParseEqsiReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    // The first field is accepted quoted or bare; a bare one ends at the first comma.
    PushText(l, f.hasQ(1) ? f.Text(f.Q(1), f.Q(2)) : f.Text(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.K(2)));
    PushInt(l, f.Int(f.K(2), f.K(3)));
    PushInt(l, f.Int(f.K(3), f.E()));
}

void ParseCpbsListReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    std::vector<ATToken> names;
    // One name per comma plus one, each between its own pair of quotes: ("SM","ME") has one comma,
    // so quotes 1 and 2 give SM, quotes 3 and 4 give ME.
    const int count = f.commas() + 1;
    for (int i = 0; i < count; ++i)
        names.push_back(ATToken::makeText(f.Text(f.Q(2 * i + 1), f.Q(2 * i + 2))));
    NewLine(ctx, out).push_back(ATToken::makeGroup(std::move(names)));
}

void ParseCpbsReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    // No field is tested for, so the line has four tokens whatever the modem sent.
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    PushInt(l, f.Int(f.K(1), f.K(2)));
    PushInt(l, f.Int(f.K(2), f.E()));
}

void ParseCpbrRangeReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    const int open = FindNthChar(line, '(', 1);
    const int dash = FindNthChar(line, '-', 1);
    const int close = FindNthChar(line, ')', 1);
    if (line.find('"') != std::string_view::npos) {
        // A quoted field: an entry (another command's answer), no range.
        PushView(l, {});
        // The line ends with an empty text where the range would be, so readers must check the
        // kind of token 1 and the count before using it.
        return;
    }
    // (1-250) gives the range 1 to 250. A single number has no lower bound, so (250) gives 0 to
    // 250.
    if (dash >= 0)
        l.push_back(ATToken::makeRange(f.Int(open, dash), f.Int(dash, close)));
    else
        l.push_back(ATToken::makeRange(0, f.Int(open, close)));
    PushInt(l, f.Int(f.K(1), f.K(2)));
    PushInt(l, f.Int(f.K(2), f.E()));
}

void ParseCpbrReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    // <index>,<number>,<type>,<text> and then either the time of a call list
    // entry (quoted) or the standard <hidden>,<group>,<adnumber>,... fields.
    // The name is the fourth field whatever follows.
    FieldView f[5];
    // Splitting by position keeps the fields in place when one is empty, where counting quotes
    // would shift the name. Fields beyond the fifth are not needed.
    const size_t count = SplitFieldViews(line, f, std::size(f));  // the ones absent stay empty
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f[0].Int());
    PushView(l, f[1].text);
    PushInt(l, f[2].Int());
    PushView(l, f[3].text);
    // The quotes tell the two forms apart: a bare 0 in fifth place is the standard hidden flag and
    // adds no token, while a quoted fifth field becomes token 5.
    if (count > 4 && f[4].quoted)
        PushView(l, f[4].text);
}
