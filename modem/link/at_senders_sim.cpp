/*
 * Builds the AT command lines for SIM codes, facility locks and passwords, and sends them through
 * Run together with the reply prefix to expect, a time-out and a procedure for the answer. The
 * caller's texts are checked before they are formatted, since one that closed its own quotes would
 * change the rest of the line. Senders that need just the final result pass Final(), while those
 * that read an information line bind a parser with Parsed().
 */
#include "modem/link/at_senders_sim.h"

#include "modem/link/at_args.h"
#include "modem/link/at_senders_general.h"

#include <cstring>

using namespace at_line;

namespace {

bool Given(const char* text) { return text && *text; }

// A code command with one quoted code, or two when the second is given.
std::string CodeLine(const char* command, const char* code, const char* second) {
    // An empty line stands for a refusal; AtCmdCpin and AtCmdEpin2 hand it to Run without testing
    // it themselves. The null test must come first, because code is mandatory and is formatted
    // with %s below.
    if (!code || !Quotable(code) || !Quotable(second))
        return {};
    if (Given(second))
        return Format("%s=\"%s\",\"%s\"\r", command, code, second);
    return Format("%s=\"%s\"\r", command, code);
}

}  // namespace

int AtCmdCpin(MeDrv* me, const char* pin, const char* newPin, ATResult* result) {
    return Run(me, CodeLine("AT+CPIN", pin, newPin), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdCpinQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CPIN?\r", "+CPIN", kAtDefaultTimeoutMs, Parsed(ParseTextReply), result);
}

int AtCmdEpincQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+EPINC?\r", "+EPINC", kAtDefaultTimeoutMs, Parsed(ParseEpincReply), result);
}

int AtCmdCpinr(MeDrv* me, const char* code, ATResult* result) {
    if (!code || !Quotable(code))
        return RESULT_ERROR;
    return Run(me, Format("AT+CPINR=\"%s\"\r", code), "+CPINR", kAtDefaultTimeoutMs, Parsed(ParseCpinrReply),
               result);
}

int AtCmdEpin2Query(MeDrv* me, ATResult* result) {
    return Run(me, "AT+EPIN2?\r", "+EPIN2", kAtDefaultTimeoutMs, Parsed(ParseQuotedTextReply), result);
}

int AtCmdEpin2(MeDrv* me, const char* pin2, const char* newPin2, ATResult* result) {
    return Run(me, CodeLine("AT+EPIN2", pin2, newPin2), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

int AtCmdUnblock(MeDrv* me, const char* puk, const char* newPin, const char* facility, ATResult* result) {
    if (!facility || !puk || !newPin)
        return RESULT_ERROR;
    // The match is exact and case-sensitive: "SC" selects the first PIN, while any other text,
    // "sc" included, goes to AT+EPIN2.
    const char* command = std::strcmp(facility, "SC") == 0 ? "AT+EPIN1" : "AT+EPIN2";
    if (!Quotable(puk) || !Quotable(newPin))
        return RESULT_ERROR;
    // Both codes always go out, the new one also when it is empty.
    return Run(me, Format("%s=\"%s\",\"%s\"\r", command, puk, newPin), nullptr, kAtDefaultTimeoutMs, Final(),
               result);
}

int AtCmdCpwd(MeDrv* me, const char* facility, const char* oldPassword, const char* newPassword,
              ATResult* result) {
    if (!facility || !oldPassword || !newPassword)
        return RESULT_ERROR;
    if (!Quotable(facility) || !Quotable(oldPassword) || !Quotable(newPassword))
        return RESULT_ERROR;
    return Run(me, Format("AT+CPWD=\"%s\",\"%s\",\"%s\"\r", facility, oldPassword, newPassword), nullptr,
               kAtPasswordTimeoutMs, Final(), result);
}

int AtCmdClck(MeDrv* me, const char* facility, int mode, const char* password, int cls, ATResult* result) {
    if (!facility || !Quotable(facility) || !Quotable(password))
        return RESULT_ERROR;
    std::string line = Format("AT+CLCK=\"%s\",%d", facility, mode);
    if (Given(password)) {
        line += Format(",\"%s\"", password);
        // The class is positional and follows the password, so it can be written only inside this
        // branch. Facility "SC", mode 1, password "1234" and class 1 give AT+CLCK="SC",1,"1234",1;
        // without the password the class is dropped and the line ends after the mode.
        if (cls >= 0)
            line += Format(",%d", cls);
    }
    line += '\r';
    // Locking and unlocking return no status line, so a prefix is set for the query alone.
    const char* prefix = mode == 2 ? "+CLCK" : nullptr;
    return Run(me, line, prefix, kAtDefaultTimeoutMs, Parsed(ParseClckReply), result);
}

int AtCmdEsimsQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+ESIMS?\r", "+ESIMS", kAtDefaultTimeoutMs, Parsed(ParseIntReply), result);
}
