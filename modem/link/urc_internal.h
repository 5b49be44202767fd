#pragma once
// Helpers shared by the report handler files.

#include "modem/link/line_fields.h"
#include "modem/link/urc_handlers.h"

#include <string>

namespace urc_detail {

// Starts the report's one line with its own prefix as token 0.
inline ATLine& ReportLine(ATResult& out, const char* prefix) {
    out.lines.emplace_back();
    out.lines.back().push_back(ATToken::makeText(prefix));
    return out.lines.back();
}

inline void PushInt(ATLine& l, int v) { l.push_back(ATToken::makeInt(v)); }
inline void PushText(ATLine& l, std::string t) { l.push_back(ATToken::makeText(std::move(t))); }

// int(A, B) when B exists, else int(A, E).
inline int IntTo(const LineFields& f, int from, int to) { return f.Int(from, to >= 0 ? to : f.E()); }

}  // namespace urc_detail
