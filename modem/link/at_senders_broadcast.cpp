/*
 * Reads and sets cell broadcast and ETWS behaviour through AT commands, each run by AtCmdRun with
 * the default time-out. Setting the broadcast lists takes two stages: BuildCscbLines turns the
 * lists into finished lines without touching the modem, and AtCmdCscbSet sends one such line. The
 * lines must go out in the order given, because a withdrawal stands before the setting it
 * prepares. Queries pass a reply prefix and a parser, while set commands pass neither.
 */
#include "modem/link/at_senders_broadcast.h"

#include "modem/link/at_args.h"
#include "modem/link/at_senders_services.h"

int AtCmdCscbSet(MeDrv* me, const std::string& line, ATResult* result) {
    return AtCmdRun(me, line.c_str(), nullptr, kAtDefaultTimeoutMs, LineProc{AtLineProc, nullptr}, result);
}

int AtCmdCscbQuery(MeDrv* me, ATResult* result) {
    return AtCmdRun(me, "AT+CSCB?\r", "+CSCB", kAtDefaultTimeoutMs, LineProc{AtLineProc, ParseCscbReply}, result);
}

int AtCmdEtwsQuery(MeDrv* me, ATResult* result) {
    return AtCmdRun(me, "AT+ETWS?\r", "+ETWS", kAtDefaultTimeoutMs, LineProc{AtLineProc, ParseIntReply}, result);
}

int AtCmdEtws(MeDrv* me, int n, ATResult* result) {
    return AtCmdRun(me, AtFormat("AT+ETWS=%d\r", n).c_str(), nullptr, kAtDefaultTimeoutMs,
                    LineProc{AtLineProc, nullptr}, result);
}

namespace {

// The two lines differ just in the closing ",1", and both are returned whether m accepts or
// refuses.
std::vector<std::string> AllLanguagesLines(int m, const std::string& mids) {
    if (mids.empty())
        return {AtFormat("AT+CSCB=%d, \"\",\"\"\r", m), AtFormat("AT+CSCB=%d, \"\",\"\",1\r", m)};
    return {AtFormat("AT+CSCB=%d,\"%s\",\"\"\r", m, mids.c_str()),
            AtFormat("AT+CSCB=%d,\"%s\",\"\",1\r", m, mids.c_str())};
}

// The withdrawal and the setting line (in that order) for the given lists.
std::vector<std::string> ListedLanguagesLines(int m, const std::string& dcs, const std::string& mids,
                                              const std::string& cur) {
    // With m 0, mids "4370", dcs "1" and cur "0-15" this gives AT+CSCB=1,"4370","0-15" and then
    // AT+CSCB=0,"4370","1".
    if (!dcs.empty() && !mids.empty())
        return {AtFormat("AT+CSCB=1,\"%s\",\"%s\"\r", mids.c_str(), cur.c_str()),
                AtFormat("AT+CSCB=%d,\"%s\",\"%s\"\r", m, mids.c_str(), dcs.c_str())};
    if (!dcs.empty())
        return {AtFormat("AT+CSCB=1, \"\", \"%s\"\r", cur.c_str()),
                AtFormat("AT+CSCB=%d, \"\", \"%s\"\r", m, dcs.c_str())};
    if (!mids.empty())
        // The modem's documented withdrawal names the current schemes here,
        // in the identifier position.
        return {AtFormat("AT+CSCB=1,\"%s\",\"\"\r", cur.c_str()),
                AtFormat("AT+CSCB=%d, \"%s\",\"\"\r", m, mids.c_str())};
    return {"AT+CSCB=1\r", AtFormat("AT+CSCB=%d\r", m)};
}

}  // namespace

std::vector<std::string> BuildCscbLines(int m, bool allLanguages, const std::string& dcs, const std::string& mids,
                                        const std::string& cur) {
    // An empty vector can only mean a refused text, because every accepted input yields at least
    // one line.
    if (!IsQuotableText(mids))
        return {};
    if (allLanguages)
        return AllLanguagesLines(m, mids);  // the listed schemes are not used
    // Checked after the all-languages exit, so an unusable scheme list does not block the form
    // that ignores it.
    if (!IsQuotableText(dcs) || !IsQuotableText(cur))
        return {};
    std::vector<std::string> lines = ListedLanguagesLines(m, dcs, mids, cur);
    // Each branch of ListedLanguagesLines returns exactly two lines, so erasing the first is valid
    // and leaves the setting line.
    if (m != 0)
        lines.erase(lines.begin());  // refusing needs no withdrawal first
    return lines;
}
