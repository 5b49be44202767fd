// Reply parsers of single-value and short fixed-layout replies.

#include "modem/link/reply_parsers_internal.h"

using namespace reply_detail;

void AddPrefixToken(const ReplyContext& ctx, ATLine& line) { PushView(line, ctx.prefix); }

namespace {

// The text with the double quotes around it removed ("SIM PIN" as some
// modems write the PIN state).
std::string Unquoted(std::string text) {
    // Trailing blanks go first, or the last character would be a blank and the closing quote would
    // not be seen.
    TrimRight(text);
    // The size check keeps a lone quote from counting as both the opening and the closing one;
    // such a text is returned with its quote.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

void ParseTextReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    PushText(NewLine(ctx, out), Unquoted(f.Text(f.C(), f.E())));
}

void ParseCgmrReply(std::string_view line, ReplyContext&, ATResult& out) {
    // "+CGMR: <revision>" or, in the standard form, the bare revision line.
    constexpr std::string_view kPrefix = "+CGMR";
    std::string text;
    // The size test comes before the index, so a line that is just "+CGMR" is not read past its
    // end. Without the colon the line counts as a bare revision.
    if (StartsWith(line, kPrefix) && line.size() > kPrefix.size() && line[kPrefix.size()] == ':') {
        text = Unquoted(LineFields(line).Text(static_cast<int>(kPrefix.size()), static_cast<int>(line.size())));
    } else {
        CopyField(line, text, -1, static_cast<int>(line.size()));
        text = Unquoted(std::move(text));
    }
    // Token 0 is the fixed "+CGMR" and not the context's prefix, so both forms of the reply give
    // readers the same two tokens.
    out.lines.push_back({ATToken::makeText(std::string(kPrefix)), ATToken::makeText(std::move(text))});
}

void ParseIntReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    PushInt(NewLine(ctx, out), f.Int(f.C(), f.E()));
}

void ParseMsgRefReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.E()));
    // Not a field of this line: it is the value the context carries in. ParseCregReply replaces it
    // only when a +CREG line has an access technology, so a shorter +CREG reply leaves the earlier
    // value standing.
    PushInt(l, ctx.lastAccessTech);
}

void ParseRawLineReply(std::string_view line, ReplyContext&, ATResult& out) {
    // NewLine is bypassed on purpose: it would put the prefix at index 0, where readers of these
    // replies expect the line itself.
    out.lines.push_back({ATToken::makeText(std::string(line))});
}

void ParseEpincReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    // This modem puts a blank after each comma; the character after the
    // comma is skipped whatever it is, as the replies were always read.
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1) + 1, f.K(2)));
    PushInt(l, f.Int(f.K(2) + 1, f.K(3)));
    PushInt(l, f.Int(f.K(3) + 1, f.E()));
}

void ParseClckReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    // Returning here leaves two tokens instead of three, so a reader must check the count before
    // it takes the class.
    if (!f.hasK(1)) {
        PushInt(l, f.Int(f.C(), f.E()));
        return;
    }
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.E()));
}

// Status and class: +CCWA and +CLIR share the two-integer layout.
static void ParseTwoInts(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    // Both integers are pushed with no test for the comma, unlike in ParseClckReply, so the line
    // has three tokens even when a field is missing.
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.E()));
}

void ParseCcwaReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    ParseTwoInts(line, ctx, out);
}

void ParseClirReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    ParseTwoInts(line, ctx, out);
}

void ParseCgprcoReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    // The first two texts are pushed whether or not the line has them, the last two only when
    // found. A line therefore has four to six tokens.
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    PushText(l, f.Text(f.Q(3), f.Q(4)));
    if (f.hasQ(5))
        PushText(l, f.Text(f.Q(5), f.Q(6)));
    if (f.hasQ(7))
        PushText(l, f.Text(f.Q(7), f.Q(8)));
}

void ParseCgpaddrReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    // Readers must check for a fourth token before taking the second address.
    if (f.hasQ(3))
        PushText(l, f.Text(f.Q(3), f.Q(4)));
}

void ParseEgmrReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    PushText(NewLine(ctx, out), f.Text(f.Q(1), f.Q(2)));
}

void ParseCesqReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    // Integers two to five lie between neighbouring commas. The sixth goes through IntTo, which
    // stops at a further comma if the modem sends more fields and otherwise reads to the line's
    // end.
    for (int n = 1; n <= 4; ++n)
        PushInt(l, f.Int(f.K(n), f.K(n + 1)));
    PushInt(l, IntTo(f, f.K(5), f.K(6)));
}

void ParseCsqReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, IntTo(f, f.C(), f.K(1)));
    // A missing second value becomes 99, which 3GPP TS 27.007 defines as not known or not
    // detectable, since 0 would be a valid measurement. "+CSQ: 17" gives 17 and 99.
    PushInt(l, f.hasK(1) ? IntTo(f, f.K(1), f.K(2)) : 99);
}

void ParseCpinrReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushText(l, Unquoted(f.Text(f.C(), f.hasK(1) ? f.K(1) : f.E())));
    // An absent count becomes -1 so that it cannot be mistaken for 0, which means no retries are
    // left. "+CPINR: SIM PIN,3" gives the code, 3 and -1.
    PushInt(l, f.hasK(1) ? IntTo(f, f.K(1), f.K(2)) : -1);
    PushInt(l, f.hasK(2) ? IntTo(f, f.K(2), f.K(3)) : -1);
}

void ParseCscaReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    // The third token exists only when the line has a comma, so readers must check the count.
    if (f.hasK(1))
        PushInt(l, f.Int(f.K(1), f.E()));
}

void ParseEratReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushInt(l, f.Int(f.K(1), f.K(2)));
    // The third integer ends at the next comma only if a fourth field follows; otherwise it runs
    // to the line's end. The line has five tokens in the first case and four in the second.
    if (f.hasK(3)) {
        PushInt(l, f.Int(f.K(2), f.K(3)));
        PushInt(l, f.Int(f.K(3), f.E()));
    } else {
        PushInt(l, f.Int(f.K(2), f.E()));
    }
}

void ParseQuotedTextReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    // Up to the line's last character: the closing quote of the last field.
    const LineFields f(line);
    PushText(NewLine(ctx, out), f.Text(f.Q(1), f.E() - 1));
}

void ParseCpucReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    // Stops one short of the line's end to leave out the closing quote, as ParseQuotedTextReply
    // does.
    PushText(l, f.Text(f.Q(3), f.E() - 1));
}

void ParseCeerReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    // An unquoted text runs from the first comma to the line's end, so further commas stay part of
    // it.
    PushText(l, f.hasQ(1) ? f.Text(f.Q(1), f.Q(2)) : f.Text(f.K(1), f.E()));
}

void ParseCscbReply(std::string_view line, ReplyContext& ctx, ATResult& out) {
    const LineFields f(line);
    ATLine& l = NewLine(ctx, out);
    PushInt(l, f.Int(f.C(), f.K(1)));
    PushText(l, f.Text(f.Q(1), f.Q(2)));
    PushText(l, f.Text(f.Q(3), f.Q(4)));
    // The two quoted lists may hold commas themselves, so the last field cannot be found by
    // counting commas. In 0,"1,2","0-3",1 the search starts behind the fourth quote and finds the
    // comma before the final 1.
    const int q4 = f.Q(4);
    // Without this return a missing fourth quote, -1, would turn into a search from the line's
    // start and could push a wrong integer.
    if (q4 < 0)
        return;
    const size_t comma = line.find(',', static_cast<size_t>(q4) + 1);
    if (comma != std::string_view::npos)
        PushInt(l, f.Int(static_cast<int>(comma), f.E()));
}
