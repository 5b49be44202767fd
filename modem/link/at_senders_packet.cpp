/*
 * Builds and sends the commands that define, activate and query packet data contexts. The Build
 * functions check every text first and return an empty line if one is refused; RunFinal turns that
 * into RESULT_ERROR before anything is sent. Fields in these commands are told apart by position,
 * so the builders find the last field that is set, write everything before it and leave off the
 * unset tail. Activation and data mode use the long packet time-out, the others the default one.
 */
#include "modem/link/at_senders_packet.h"

#include "modem/link/at_args.h"
#include "modem/link/at_senders_services.h"

#include <initializer_list>

namespace {

LineProc Final() { return LineProc{AtLineProc, nullptr}; }

int RunFinal(MeDrv* me, const std::string& line, int timeoutMs, ATResult* result) {
    // An accepted line ends in CR and so is never empty, which makes the empty string a clear
    // refusal mark.
    if (line.empty())
        return RESULT_ERROR;  // a text was refused
    return AtCmdRun(me, line.c_str(), nullptr, timeoutMs, Final(), result);
}

// Takes pointers so that the texts, passwords among them, are not copied for the check.
bool AllQuotable(std::initializer_list<const std::string*> texts) {
    for (const std::string* t : texts)
        if (!IsQuotableText(*t))
            return false;
    return true;
}

// Index of the last value that is not -1; -1 when all are.
template <size_t N>
int LastSet(const std::array<int, N>& values) {
    // Counts down in a signed int, because an unsigned index would never drop below 0 and the loop
    // could not end. Values {1, 0, -1, -1, -1, -1} give 1.
    for (int i = static_cast<int>(N) - 1; i >= 0; --i)
        if (values[static_cast<size_t>(i)] != -1)
            return i;
    return -1;
}

// A last of -1, as LastSet returns for an all-unset array, appends nothing.
template <size_t N>
void AppendInts(std::string& line, const std::array<int, N>& values, int last) {
    for (int i = 0; i <= last; ++i)
        line += AtFormat(",%d", values[static_cast<size_t>(i)]);
}

void AppendQuoted(std::string& line, const std::string& text) { line += ",\"" + text + "\""; }

}  // namespace

std::string BuildCgdcontLine(const PdpContextDef& def) {
    if (!AllQuotable({&def.pdpType, &def.apn, &def.pdpAddress}))
        return {};
    std::string line = AtFormat("AT+CGDCONT=%d", def.cid);
    // The order of this array is the order of the fields on the line.
    const std::string* texts[] = {&def.pdpType, &def.apn, &def.pdpAddress};
    const int lastInt = LastSet(def.extra);
    int lastText = 2;
    // Empty texts can be cut from the end only if no integer follows; otherwise all three are
    // written to hold the positions. With cid 1, type "IP" and apn "internet", no address and no
    // extras give AT+CGDCONT=1,"IP","internet", while extra[0] of 0 gives
    // AT+CGDCONT=1,"IP","internet","",0.
    if (lastInt < 0) {
        while (lastText >= 0 && texts[lastText]->empty())
            --lastText;
    }
    for (int i = 0; i <= lastText; ++i)
        AppendQuoted(line, *texts[i]);
    AppendInts(line, def.extra, lastInt);
    return line + "\r";
}

std::string BuildQosLine(const char* command, const QosProfile& qos) {
    if (!AllQuotable({&qos.sduErrorRatio, &qos.residualBer}))
        return {};
    std::string line = AtFormat("AT+%s=%d", command, qos.cid);
    const int lastTrailing = LastSet(qos.trailing);
    int texts = 0;  // how many of the two texts are written
    // A trailing value or a residualBer needs both texts before it, so an empty sduErrorRatio is
    // then written as "".
    if (lastTrailing >= 0 || !qos.residualBer.empty())
        texts = 2;
    else if (!qos.sduErrorRatio.empty())
        texts = 1;
    // Once a text follows, all seven leading values must be there. Without one they stop at the
    // last that is set: cid 1 and leading[0] 3 alone give AT+CGEQREQ=1,3.
    AppendInts(line, qos.leading, texts > 0 ? static_cast<int>(qos.leading.size()) - 1 : LastSet(qos.leading));
    if (texts >= 1)
        AppendQuoted(line, qos.sduErrorRatio);
    if (texts == 2)
        line += ", \"" + qos.residualBer + "\"";  // the modem's documented form has a blank here
    AppendInts(line, qos.trailing, lastTrailing);
    return line + "\r";
}

std::string BuildCgprcoLine(const PrcoParams& p) {
    if (!AllQuotable({&p.user, &p.password, &p.text3, &p.text4}))
        return {};
    // Every field is written each time, so an unset text goes out as an empty pair of quotes.
    return AtFormat("AT+CGPRCO=%d,\"%s\",\"%s\",\"%s\", \"%s\",%d\r", p.cid, p.user.c_str(), p.password.c_str(),
                    p.text3.c_str(), p.text4.c_str(), p.auth);
}

std::string BuildCgdataLine(const std::string& l2p, int cid, int x) {
    if (!IsQuotableText(l2p))
        return {};
    std::string line = "AT+CGDATA=";
    if (!l2p.empty())
        line += "\"" + l2p + "\"";
    // x has no place without a cid before it, so it is ignored when cid is -1. The values "PPP", 1
    // and -1 give AT+CGDATA="PPP",1.
    if (cid != -1) {
        line += AtFormat(",%d", cid);
        if (x != -1)
            line += AtFormat(",%d", x);
    }
    return line + "\r";
}

int AtCmdCgdcont(MeDrv* me, const PdpContextDef& def, ATResult* result) {
    return RunFinal(me, BuildCgdcontLine(def), kAtDefaultTimeoutMs, result);
}

int AtCmdCgeqreq(MeDrv* me, const QosProfile& qos, ATResult* result) {
    return RunFinal(me, BuildQosLine("CGEQREQ", qos), kAtDefaultTimeoutMs, result);
}

int AtCmdCgeqmin(MeDrv* me, const QosProfile& qos, ATResult* result) {
    return RunFinal(me, BuildQosLine("CGEQMIN", qos), kAtDefaultTimeoutMs, result);
}

int AtCmdCgprco(MeDrv* me, const PrcoParams& params, ATResult* result) {
    return RunFinal(me, BuildCgprcoLine(params), kAtDefaultTimeoutMs, result);
}

int AtCmdCgprcoQuery(MeDrv* me, ATResult* result) {
    return AtCmdRun(me, "AT+CGPRCO?\r", "+CGPRCO", kAtDefaultTimeoutMs, LineProc{AtLineProc, ParseCgprcoReply},
                    result);
}

int AtCmdCgpaddr(MeDrv* me, int cid, ATResult* result) {
    return AtCmdRun(me, AtFormat("AT+CGPADDR=%d\r", cid).c_str(), "+CGPADDR", kAtDefaultTimeoutMs,
                    LineProc{AtLineProc, ParseCgpaddrReply}, result);
}

int AtCmdCgact(MeDrv* me, int state, int cid, ATResult* result) {
    // Only -1 means "no cid" here, whereas AtCmdCgerep leaves out its second value when it is any
    // negative number.
    const std::string line = cid != -1 ? AtFormat("AT+CGACT=%d,%d\r", state, cid) : AtFormat("AT+CGACT=%d\r", state);
    return RunFinal(me, line, kAtPacketTimeoutMs, result);
}

int AtCmdCgdata(MeDrv* me, const std::string& l2p, int cid, int x, ATResult* result) {
    return RunFinal(me, BuildCgdataLine(l2p, cid, x), kAtPacketTimeoutMs, result);
}

int AtCmdCgerep(MeDrv* me, int mode, int bfr, ATResult* result) {
    const std::string line = bfr >= 0 ? AtFormat("AT+CGEREP=%d,%d\r", mode, bfr) : AtFormat("AT+CGEREP=%d\r", mode);
    return RunFinal(me, line, kAtDefaultTimeoutMs, result);
}

int AtCmdEgld(MeDrv* me, int n, ATResult* result) {
    return RunFinal(me, AtFormat("AT+EGLD=%d\r", n), kAtDefaultTimeoutMs, result);
}

int AtCmdEgfb(MeDrv* me, int a, int b, ATResult* result) {
    return RunFinal(me, AtFormat("AT+EGFB=%d,%d\r", a, b), kAtDefaultTimeoutMs, result);
}
