#pragma once
// Helpers shared by the reply parser files.

#include "modem/link/line_fields.h"
#include "modem/link/reply_parsers.h"

#include <string>

namespace reply_detail {

// Starts a new line with the prefix token and returns it.
inline ATLine& NewLine(const ReplyContext& ctx, ATResult& out) {
    out.lines.emplace_back();
    out.lines.back().reserve(8);  // room for the tokens of most lines at once
    AddPrefixToken(ctx, out.lines.back());
    return out.lines.back();
}

// Tokens are built in place: no temporary token to move and destroy.
inline void PushInt(ATLine& l, int v) {
    ATToken& token = l.emplace_back();
    token.kind = ATToken::Integer;
    token.value = v;
}
inline void PushText(ATLine& l, std::string t) {
    ATToken& token = l.emplace_back();
    token.kind = ATToken::Text;
    token.text = std::move(t);
}
// A text token copied from a view into the line.
inline void PushView(ATLine& l, std::string_view t) {
    ATToken& token = l.emplace_back();
    token.kind = ATToken::Text;
    token.text.assign(t);
}

// int(A, B) when B exists, else int(A, E).
inline int IntTo(const LineFields& f, int from, int to) {
    return f.Int(from, to >= 0 ? to : f.E());
}

}  // namespace reply_detail
