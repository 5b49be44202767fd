/*
 * Sends the registration, signal, operator and radio access commands through at_line::Run.
 * Commands that switch reports on or off share SetReport, and the queries pair a reply prefix with
 * the parser for that reply. Operator and radio access commands wait longer than the rest, as
 * their time-outs show.
 */
#include "modem/link/at_senders_network.h"

#include "modem/link/at_args.h"
#include "modem/link/at_senders_general.h"

using namespace at_line;

namespace {

// AT+ERAT= lines by network type: {radio access technology, preference}.
struct EratForm {
    int rat;
    int pref;
};
// The position in this table is the network type that AtCmdErat receives, so rows must not be
// reordered, and a new type belongs at the end.
constexpr EratForm kEratForms[] = {
    {0, 0}, {1, 0}, {2, 0}, {2, 2}, {2, 1}, {3, 0}, {4, 0}, {4, 4},
    {4, 1}, {5, 0}, {5, 4}, {5, 2}, {6, 0}, {6, 4}, {6, 2}, {6, 1},
};
// Kept as a signed int so that it compares directly with the signed type argument.
constexpr int kEratFormCount = static_cast<int>(sizeof kEratForms / sizeof kEratForms[0]);

// The format reaches Format as a variable, so the compiler cannot check it against n. Each caller
// must pass a text with exactly one %d.
int SetReport(MeDrv* me, const char* format, int n, ATResult* result) {
    return Run(me, Format(format, n), nullptr, kAtDefaultTimeoutMs, Final(), result);
}

}  // namespace

int AtCmdCreg(MeDrv* me, int n, ATResult* result) { return SetReport(me, "AT+CREG=%d\r", n, result); }
int AtCmdCgreg(MeDrv* me, int n, ATResult* result) { return SetReport(me, "AT+CGREG=%d\r", n, result); }
int AtCmdCereg(MeDrv* me, int n, ATResult* result) { return SetReport(me, "AT+CEREG=%d\r", n, result); }
int AtCmdEcsq(MeDrv* me, int n, ATResult* result) { return SetReport(me, "AT+ECSQ=%d\r", n, result); }
int AtCmdPsbearer(MeDrv* me, int n, ATResult* result) { return SetReport(me, "AT+PSBEARER=%d\r", n, result); }

int AtCmdCregQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CREG?\r", "+CREG", kAtDefaultTimeoutMs, Parsed(ParseCregReply), result);
}

int AtCmdCgregQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CGREG?\r", "+CGREG", kAtDefaultTimeoutMs, Parsed(ParseCgregReply), result);
}

int AtCmdCeregQuery(MeDrv* me, ATResult* result) {
    // LTE registration shares the parser of +CREG, while +CGREG has its own, so a change to
    // ParseCregReply affects both queries.
    return Run(me, "AT+CEREG?\r", "+CEREG", kAtDefaultTimeoutMs, Parsed(ParseCregReply), result);
}

int AtCmdCesq(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CESQ\r", "+CESQ", kAtDefaultTimeoutMs, Parsed(ParseCesqReply), result);
}

int AtCmdCsq(MeDrv* me, ATResult* result) {
    return Run(me, "AT+CSQ\r", "+CSQ", kAtDefaultTimeoutMs, Parsed(ParseCsqReply), result);
}

int AtCmdCops(MeDrv* me, int mode, int format, const char* oper, int act, ATResult* result) {
    // Null passes this check and stands for "no operator text".
    if (!Quotable(oper))
        return RESULT_ERROR;
    // Null and empty text build the same line from here on. They still differ in the time-out,
    // which is why oper itself is tested again below.
    const char* text = oper ? oper : "";
    std::string line;
    // The forms go from longest to shortest. When act is given, the operator field is written even
    // if empty, so that act keeps its place: mode 0, format 0, no text and act 7 give
    // AT+COPS=0,0,"",7.
    if (act != -1)
        line = Format("AT+COPS=%d,%d,\"%s\",%d\r", mode, format, text, act);
    else if (*text)
        line = Format("AT+COPS=%d,%d,\"%s\"\r", mode, format, text);
    else if (format == -1)
        line = Format("AT+COPS=%d\r", mode);
    else
        line = Format("AT+COPS=%d,%d\r", mode, format);
    const int timeoutMs = oper ? kAtOperatorSelectTimeoutMs : kAtNetworkTimeoutMs;
    return Run(me, line, nullptr, timeoutMs, Final(), result);
}

int AtCmdCopsQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+COPS?\r", "+COPS", kAtNetworkTimeoutMs, Parsed(ParseCopsReply), result);
}

int AtCmdCopsList(MeDrv* me, ATResult* result) {
    return Run(me, "AT+COPS=?\r", "+COPS", kAtNetworkTimeoutMs, Parsed(ParseCopsListReply), result);
}

int AtCmdEratQuery(MeDrv* me, ATResult* result) {
    return Run(me, "AT+ERAT?\r", "+ERAT", kAtNetworkTimeoutMs, Parsed(ParseEratReply), result);
}

int AtCmdErat(MeDrv* me, int type, ATResult* result) {
    // Guards the table index at both ends. Type 10, for example, selects {5, 4} and sends
    // AT+ERAT=5,4.
    if (type < 0 || type >= kEratFormCount)
        return RESULT_ERROR;
    const EratForm& form = kEratForms[type];
    return Run(me, Format("AT+ERAT=%d,%d\r", form.rat, form.pref), nullptr, kAtNetworkTimeoutMs, Final(),
               result);
}
