#pragma once
// Reply parsers: one per reply family. Each turns one information line of a
// pending command's reply into one ATLine appended to the command's result.
// Token layouts are a contract with the readers, which address tokens by
// index (see each parser). Parsers never fail: a missing separator gives the
// field rules' defaults (an integer 0, text from the line's start).
//
// They are pure: the engine hands them the line and a small context and
// copies back the one engine field a parser may change (the last access
// technology).

#include "modem/link/at_result.h"

#include <string_view>

struct ReplyContext {
    std::string_view prefix;  // the command's expected prefix; token 0 of every line
    int lastAccessTech = -1;  // read by ParseMsgRefReply, written by ParseCregReply
    int stage = 0;            // the line procedure's stage (ParseCmgrReply: 0 header, 1 PDU)
};

using ReplyParser = void (*)(std::string_view line, ReplyContext& ctx, ATResult& out);

// Appends the prefix token (the expected prefix, not text from the line).
void AddPrefixToken(const ReplyContext& ctx, ATLine& line);

// [prefix, text(C, E)] with surrounding double quotes removed: +CPIN
void ParseTextReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// ["+CGMR", revision]: the "+CGMR: " line or the bare revision line
void ParseCgmrReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// [prefix, int(C, E)]: +CFUN, +ESIMS, +EIND, +CMUT, +CVIB, +CRSL, +CLVL, +ETWS
void ParseIntReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// [prefix, int(C, E), last access technology]: +CMGS, +CMGW
void ParseMsgRefReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// [the whole line], no prefix token: AT+CGSN, AT+CIMI
void ParseRawLineReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CREG?, +CEREG?: [prefix, n, stat, lac, ci, AcT, cause type, reject cause]
void ParseCregReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CGREG?: [prefix, n, stat, lac, ci, AcT, rac, cause type, reject cause]
void ParseCgregReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +EPINC: four integers; fields 2 to 4 start two characters after their comma
void ParseEpincReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CLCK: [prefix, status, class] or [prefix, status]
void ParseClckReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CCWA query: [prefix, status, class]
void ParseCcwaReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CLIR: [prefix, n, m]
void ParseClirReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +COPS?: [prefix, mode, format, oper] or [prefix, mode]
void ParseCopsReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +COPS=?: one group token per operator entry, one range token per (low-high)
void ParseCopsListReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CLCC: [prefix, id, dir, stat, mode, mpty, number, type, alpha]
void ParseClccReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CCFC: [prefix, status, class, number, type, subaddr, satype, time]
void ParseCcfcReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CGPRCO?: [prefix, cid, text, text, text?, text?]
void ParseCgprcoReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CGPADDR: [prefix, cid, address, second address?]
void ParseCgpaddrReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +EGMR: [prefix, text]
void ParseEgmrReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CESQ: [prefix, six integers]
void ParseCesqReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CSQ: [prefix, rssi, ber]
void ParseCsqReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CPINR: [prefix, code, retries, default retries]; the code without the
// double quotes some modems put around it, default retries -1 when absent
void ParseCpinrReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CMGR: header [prefix, stat, alpha, length]; the PDU line is appended to line 0
void ParseCmgrReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CSCA?: [prefix, sca, tosca?]
void ParseCscaReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CPMS=...: [prefix, used1, total1]
void ParseCpmsSetReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CPMS?: [prefix, mem1, used1, total1, mem2, used2, total2, mem3, used3, total3]
void ParseCpmsReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +EQSI: [prefix, text, int, int, int]
void ParseEqsiReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CPBS=?: [prefix, group of storage names]
void ParseCpbsListReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CPBS?: [prefix, storage, used, total]
void ParseCpbsReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CPBR=?: [prefix, index range, nlength, tlength]
void ParseCpbrRangeReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CPBR: [prefix, index, number, type, text, time?]; time only when the fifth field is quoted
void ParseCpbrReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +ERAT?: [prefix, int, int, int, int?]
void ParseEratReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +EPIN2?, +CAOC, +CACM?, +CAMM?: [prefix, text(Q1, E-1)]
void ParseQuotedTextReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CPUC?: [prefix, currency, ppu]
void ParseCpucReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CEER: [prefix, int, text]
void ParseCeerReply(std::string_view line, ReplyContext& ctx, ATResult& out);
// +CSCB?: [prefix, mode, mids, dcss, int?]
void ParseCscbReply(std::string_view line, ReplyContext& ctx, ATResult& out);
