/*
 * Sends the general, identity and power commands by way of the helpers in at_line. Format builds
 * the line, and Run sends it with a reply prefix, a time-out and either Final or Parsed as line
 * procedure. The identity commands whose reply can be a bare line go through AtExecuteBare, which
 * is given no prefix to match.
 */
#include "modem/link/at_senders_general.h"

#include "modem/link/at_args.h"

#include <cstdarg>
#include <cstdio>

using namespace at_line;

int AtCmdEcho(MeDrv* me, ATResult* result) {
    return Run(me, "ATE0\r", nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCmee(MeDrv* me, int n, ATResult* result) {
    return Run(me, Format("AT+CMEE=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCgsn(MeDrv* me, ATResult* result) {
    // The argument order differs from Run: the result and line procedure come before the command
    // text.
    return AtExecuteBare(me, result, Parsed(ParseRawLineReply), "AT+CGSN\r", kAtDefaultTimeoutMs);
}

int AtCmdCimi(MeDrv* me, ATResult* result) {
    return AtExecuteBare(me, result, Parsed(ParseRawLineReply), "AT+CIMI\r", kAtDefaultTimeoutMs);
}

int AtCmdCgmr(MeDrv* me, ATResult* result) {
    // "+CGMR: <revision>" or, in the standard form, the bare revision line.
    return AtExecuteBare(me, result, Parsed(ParseCgmrReply), "AT+CGMR\r", kAtDefaultTimeoutMs);
}

int AtCmdEgmr(MeDrv* me, int a, int b, ATResult* result) {
    return Run(me, Format("AT+EGMR=%d,%d\r", a, b), "+EGMR", kAtDefaultTimeoutMs, Parsed(ParseEgmrReply),
               result);
}

int AtCmdCfun(MeDrv* me, int fun, int rst, ATResult* result) {
    const std::string line = rst >= 0 ? Format("AT+CFUN=%d,%d\r", fun, rst) : Format("AT+CFUN=%d\r", fun);
    // Changing the radio state gets the 9000 ms time-out, while the query below keeps the default.
    return Run(me, line, nullptr, kAtRadioTimeoutMs, Final(), result);
}

int AtCmdCfunQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CFUN?\r", "+CFUN", kAtDefaultTimeoutMs, Parsed(ParseIntReply), result);
}

int AtCmdEsln(MeDrv* me, ATResult* result) {
    return Run(me, "AT+ESLN\r", nullptr, kAtRadioTimeoutMs, Final(), result);
}

int AtCmdEslp(MeDrv* me, int n, ATResult* result) {
    return Run(me, Format("AT+ESLP=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCmer(MeDrv* me, const int (&values)[6], ATResult* result) {
    std::string line = "AT+CMER=";
    // The bound is tested before the element is read. Values 3, 0, 0, 1, -1, -1 give
    // AT+CMER=3,0,0,1, and anything after the first negative value is dropped.
    for (int i = 0; i < 6 && values[i] >= 0; ++i) {
        if (i > 0)
            line += ',';
        line += std::to_string(values[i]);
    }
    line += '\r';
    return Run(me, line, "+CMER", kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdEindQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+EIND\r", "+EIND", kAtDefaultTimeoutMs, Parsed(ParseIntReply), result);
}

int AtCmdEind(MeDrv* me, int n, ATResult* result) {
    return Run(me, Format("AT+EIND=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCscs(MeDrv* me, const char* charset, ATResult* result) {
    // Null is refused here, unlike the optional operator text of AtCmdCops, because the line
    // always carries a charset and %s needs a real string.
    if (!charset || !IsQuotableText(charset))
        return RESULT_ERROR;
    return Run(me, Format("AT+CSCS=\"%s\"\r", charset), "+CSCS", kAtDefaultTimeoutMs, Final(), result);
}
