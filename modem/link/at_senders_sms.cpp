/*
 * Sends the message and phonebook commands, mostly as one formatted line passed to Run with its
 * reply prefix, time-out and line procedure. Sending and storing a message go through
 * SmsSendCommand and SmsStoreCommand instead, because the PDU follows only after a prompt. Caller
 * texts are checked before formatting; phonebook write parameters, which arrive as one ready-made
 * piece, are walked field by field by IsCpbwParams.
 */
#include "modem/link/at_senders_sms.h"

#include "modem/link/at_args.h"
#include "modem/link/at_senders_general.h"

using namespace at_line;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns pos itself when no digit stands there; CpbwField uses that to detect an empty field, and
// IsCpbwParams to allow a missing index.
size_t SkipDigits(std::string_view text, size_t pos) {
    while (pos < text.size() && IsDigit(text[pos]))
        ++pos;
    return pos;
}

// One field of a phonebook write after its comma, starting at pos; returns
// where it ends, or npos when it is not a number or an acceptable quoted text.
size_t CpbwField(std::string_view params, size_t pos, bool numberField) {
    if (pos < params.size() && params[pos] == '"') {
        // The next quote closes the text, as no escape is recognised. Whatever follows it is left
        // to IsCpbwParams, which accepts only a comma or the end.
        const size_t close = params.find('"', pos + 1);
        if (close == std::string_view::npos)
            return close;
        const std::string_view text = params.substr(pos + 1, close - pos - 1);
        // An empty number is let through before IsDialText is asked, so ,"" is a valid first field
        // whatever that function says of empty text.
        if (!IsQuotableText(text) || (numberField && !text.empty() && !IsDialText(text)))
            return std::string_view::npos;
        return close + 1;
    }
    const size_t end = SkipDigits(params, pos);
    // Reached for an unquoted field: the number field must be quoted, and later ones need at least
    // one digit.
    return numberField || end == pos ? std::string_view::npos : end;
}

// The format must hold exactly one %s, for the storage name. A null parser means that the command
// has no information line to read, in which case the prefix is null too.
int RunStorage(MeDrv* me, const char* format, const char* storage, const char* prefix, ReplyParser parser,
               ATResult* result) {
    if (!storage || !IsQuotableText(storage))
        return RESULT_ERROR;
    const LineProc proc = parser ? Parsed(parser) : Final();
    return Run(me, Format(format, storage), prefix, kAtDefaultTimeoutMs, proc, result);
}

}  // namespace

bool IsCpbwParams(std::string_view params) {
    // For 5,"+123",145,"Bob" the index ends at position 1, then three fields are accepted, the
    // first as the number. A bare 5 has no field and is refused, and so is 5, because nothing
    // follows the comma.
    size_t pos = SkipDigits(params, 0);
    int fields = 0;
    while (pos < params.size()) {
        if (params[pos] != ',')
            return false;
        // An accepted field ends beyond its comma, so pos grows on every pass and the loop ends.
        pos = CpbwField(params, pos + 1, fields == 0);
        if (pos == std::string_view::npos)
            return false;
        ++fields;
    }
    return fields > 0;
}

int AtCmdCmgf(MeDrv* me, int n, ATResult* result) {
    return Run(me, Format("AT+CMGF=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCsca(MeDrv* me, const char* sca, ATResult* result) {
    if (!sca || !IsDialText(sca))
        return RESULT_ERROR;
    return Run(me, Format("AT+CSCA=\"%s\"\r", sca), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCscaQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CSCA?\r", "+CSCA", kAtDefaultTimeoutMs, Parsed(ParseCscaReply), result);
}

int AtCmdCnmi(MeDrv* me, int mode, int mt, int bm, int ds, int bfr, ATResult* result) {
    const int values[] = {mode, mt, bm, ds, bfr};
    int count = 5;
    // Only trailing -1 values are cut, as the parameters are positional: 2,1,-1,-1,-1 becomes
    // AT+CNMI=2,1, but in 2,1,-1,0,-1 the inner -1 is written out to keep the 0 in fourth place.
    while (count > 1 && values[count - 1] == -1)
        --count;
    std::string line = "AT+CNMI=";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            line += ',';
        line += std::to_string(values[i]);
    }
    line += '\r';
    return Run(me, line, nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCpms(MeDrv* me, const char* mem, const char* mem3, ATResult* result) {
    if (!mem || !IsQuotableText(mem) || !Quotable(mem3))
        return RESULT_ERROR;
    // The same storage is used for the first two places, reading and deleting as well as writing
    // and sending; the third is for received messages.
    const std::string line = mem3 && *mem3 ? Format("AT+CPMS=\"%s\",\"%s\",\"%s\"\r", mem, mem, mem3)
                                           : Format("AT+CPMS=\"%s\",\"%s\"\r", mem, mem);
    // The reply to a set holds counts without storage names, unlike the reply to AT+CPMS?, hence
    // the two different parsers.
    return Run(me, line, "+CPMS", kAtDefaultTimeoutMs, Parsed(ParseCpmsSetReply), result);
}

int AtCmdCpmsQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CPMS?\r", "+CPMS", kAtDefaultTimeoutMs, Parsed(ParseCpmsReply), result);
}

int AtCmdEsmss(MeDrv* me, int n, ATResult* result) {
    return Run(me, Format("AT+ESMSS=%d\r", n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdEqsi(MeDrv* me, const char* storage, ATResult* result) {
    return RunStorage(me, "AT+EQSI=\"%s\"\r", storage, "+EQSI", ParseEqsiReply, result);
}

int AtCmdCmgd(MeDrv* me, int index, int flag, ATResult* result) {
    const std::string line = flag != -1 ? Format("AT+CMGD=%d,%d\r", index, flag) : Format("AT+CMGD=%d\r", index);
    return Run(me, line, nullptr, kAtDeleteTimeoutMs, Final(), result);
}

int AtCmdCmgr(MeDrv* me, int index, ATResult* result) {
    // In PDU mode the message follows the +CMGR line on a line without a prefix, so this command
    // brings its own line procedure in place of Parsed().
    return Run(me, Format("AT+CMGR=%d\r", index), "+CMGR", kAtDefaultTimeoutMs,
               LineProc{SmsReadProc, ParseCmgrReply}, result);
}

int AtCmdCmgs(MeDrv* me, int tpduLength, const char* pduHex, ATResult* result) {
    // The length counts the TPDU octets without the service centre address at the front of the
    // PDU, so it is not simply half the number of hex digits. Note that the helper takes the PDU
    // before the length.
    return SmsSendCommand(me, pduHex, tpduLength, result);
}

int AtCmdCmgw(MeDrv* me, int tpduLength, int stat, const char* pduHex, ATResult* result) {
    return SmsStoreCommand(me, pduHex, tpduLength, stat, result);
}

int AtCmdCpbsList(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CPBS=?\r", "+CPBS", kAtDefaultTimeoutMs, Parsed(ParseCpbsListReply), result);
}

int AtCmdCpbs(MeDrv* me, const char* storage, ATResult* result) {
    return RunStorage(me, "AT+CPBS=\"%s\"\r", storage, nullptr, nullptr, result);
}

int AtCmdCpbsQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CPBS?\r", "+CPBS", kAtDefaultTimeoutMs, Parsed(ParseCpbsReply), result);
}

int AtCmdCpbrRange(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CPBR=?\r", "+CPBR", kAtDefaultTimeoutMs, Parsed(ParseCpbrRangeReply), result);
}

int AtCmdCpbr(MeDrv* me, int index, ATResult* result) {
    return Run(me, Format("AT+CPBR=%d\r", index), "+CPBR", kAtDefaultTimeoutMs, Parsed(ParseCpbrReply), result);
}

int AtCmdCpbw(MeDrv* me, int index, const char* params, ATResult* result) {
    // An index other than -1 always means erase, and params is then ignored. To write to a chosen
    // entry, pass -1 here and put the index at the start of params.
    if (index != -1)
        return Run(me, Format("AT+CPBW=%d\r", index), nullptr, kAtDefaultTimeoutMs, Final(), result);
    if (!params || !IsCpbwParams(params))
        return RESULT_ERROR;
    return Run(me, Format("AT+CPBW=%s\r", params), nullptr, kAtDefaultTimeoutMs, Final(), result);
}
