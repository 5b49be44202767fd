#pragma once
// Senders of the general, identity and power commands, and the small pieces
// that the senders of every family share: formatting a command line of any
// length and running it with its prefix, time-out and line procedure.
//
// Text arguments are 8-bit text as it goes on the wire. A sender that places
// caller text between double quotes refuses it with 100, writing nothing,
// when it could leave its quotes or end the line (at_args.h).

#include "modem/link/at_senders.h"

#include <string>

namespace at_line {

// A line procedure that keeps only the final result.
inline LineProc Final() { return LineProc{AtLineProc, nullptr}; }
// The generic procedure bound to a reply parser.
inline LineProc Parsed(ReplyParser parser) { return LineProc{AtLineProc, parser}; }

// printf into a string of whatever length the arguments need.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True for null or text that may stand between double quotes.
bool Quotable(const char* text);

// Runs a formatted line; an empty line (refused arguments) gives 100 without
// a write.
int Run(MeDrv* me, const std::string& line, const char* prefix, int timeoutMs, LineProc proc,
        ATResult* result);

}  // namespace at_line

constexpr int kAtRadioTimeoutMs = 9000;  // AT+CFUN=, AT+ESLN

// "ATE0": echo off.
int AtCmdEcho(MeDrv* me, ATResult* result);
// "AT+CMEE=<n>": error result format.
int AtCmdCmee(MeDrv* me, int n, ATResult* result);
// "AT+CGSN" / "AT+CIMI": the bare reply line is kept whole (ParseRawLineReply).
int AtCmdCgsn(MeDrv* me, ATResult* result);
int AtCmdCimi(MeDrv* me, ATResult* result);
// "AT+CGMR": firmware version.
int AtCmdCgmr(MeDrv* me, ATResult* result);
// "AT+EGMR=<a>,<b>": model information.
int AtCmdEgmr(MeDrv* me, int a, int b, ATResult* result);
// "AT+CFUN=<fun>", or "AT+CFUN=<fun>,<rst>" when rst is 0 or more.
int AtCmdCfun(MeDrv* me, int fun, int rst, ATResult* result);
// "AT+CFUN?".
int AtCmdCfunQuery(MeDrv* me, ATResult* result);
// "AT+ESLN".
int AtCmdEsln(MeDrv* me, ATResult* result);
// "AT+ESLP=<n>": sleep mode.
int AtCmdEslp(MeDrv* me, int n, ATResult* result);
// "AT+CMER=" with the values up to the first negative one (of six).
int AtCmdCmer(MeDrv* me, const int (&values)[6], ATResult* result);
// "AT+EIND" (query) and "AT+EIND=<n>".
int AtCmdEindQuery(MeDrv* me, ATResult* result);
int AtCmdEind(MeDrv* me, int n, ATResult* result);
// "AT+CSCS=\"<charset>\"".
int AtCmdCscs(MeDrv* me, const char* charset, ATResult* result);
