#include "modem/link/at_senders_general.h"

#include "modem/link/at_args.h"

#include <cstdarg>
#include <cstdio>

using namespace at_line;

namespace at_line {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return out;
}

bool Quotable(const char* text) { return !text || IsQuotableText(text); }

int Run(MeDrv* me, const std::string& line, const char* prefix, int timeoutMs, LineProc proc,
        ATResult* result) {
    if (line.empty())
        return RESULT_ERROR;
    return AtCmdRun(me, line.c_str(), prefix, timeoutMs, proc, result);
}

}  // namespace at_line

int AtCmdEcho(MeDrv* me, ATResult* result) {
    return Run(me, "ATE0\r", nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCmee(MeDrv* me, int n, ATResult* result) {
    return Run(me, Format("AT+CMEE=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCgsn(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CGSN\r", nullptr, kAtDefaultTimeoutMs, Parsed(ParseRawLineReply), result);
}

int AtCmdCimi(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CIMI\r", nullptr, kAtDefaultTimeoutMs, Parsed(ParseRawLineReply), result);
}

int AtCmdCgmr(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CGMR\r", "+CGMR", kAtDefaultTimeoutMs, Parsed(ParseTextReply), result);
}

int AtCmdEgmr(MeDrv* me, int a, int b, ATResult* result) {
    return Run(me, Format("AT+EGMR=%d,%d\r", a, b), "+EGMR", kAtDefaultTimeoutMs, Parsed(ParseEgmrReply),
               result);
}

int AtCmdCfun(MeDrv* me, int fun, int rst, ATResult* result) {
    const std::string line = rst >= 0 ? Format("AT+CFUN=%d,%d\r", fun, rst) : Format("AT+CFUN=%d\r", fun);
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
    if (!charset || !IsQuotableText(charset))
        return RESULT_ERROR;
    return Run(me, Format("AT+CSCS=\"%s\"\r", charset), "+CSCS", kAtDefaultTimeoutMs, Final(), result);
}
