#pragma once
// Helpers shared by the report handler files.

#include "modem/link/line_fields.h"
#include "modem/link/urc_handlers.h"

#include <string>

namespace urc_detail {

using AcceptFn = bool (*)(std::string_view line, const UrcContext& ctx);
using BuildFn = void (*)(std::string_view line, UrcContext& ctx, ATResult& out);

// The steps every one-line handler shares: decline unless the line starts
// with the prefix and accept (when given) holds; swallow it when no callback
// is set; else build the report and deliver it.
bool Offer(int id, const char* prefix, AcceptFn accept, BuildFn build, std::string_view line, UrcContext& ctx,
           UrcSink& sink);

bool AcceptEsims(std::string_view line, const UrcContext& ctx);
void BuildEsims(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptEcsq(std::string_view line, const UrcContext& ctx);
void BuildEcsq(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildPsbearer(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCgev(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptEind(std::string_view line, const UrcContext& ctx);
void BuildEind(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCmti(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildRing(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCring(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptNoCarrier(std::string_view line, const UrcContext& ctx);
void BuildNoCarrier(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCssi(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCssu(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCusd(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCccm(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCcwv(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptCcwa(std::string_view line, const UrcContext& ctx);
void BuildCcwa(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildCiev(std::string_view line, UrcContext& ctx, ATResult& out);
bool AcceptEtws(std::string_view line, const UrcContext& ctx);
void BuildEtws(std::string_view line, UrcContext& ctx, ATResult& out);
void BuildStkpci(std::string_view line, UrcContext& ctx, ATResult& out);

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
