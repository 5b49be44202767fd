// Message storage selection and counts, message service settings and the
// single-record message commands.

#include "modem/link/at_senders_sms.h"
#include "modem/link/base_services.h"
#include "modem/link/connection.h"

namespace {

// Keeps track of the selected message storage and passes message commands to the engine.
// m_strSmsMem holds the name from the last successful selection, which lets SetCurrentSMSMemType
// skip a repeated command; a failed selection empties it. GetSMSMemStatus may fall back on
// SetSMSMemTypes and so change both the modem's selection and that name. The record methods at the
// end hand the caller's ATResult to the sender and leave its parsing to the caller.
constexpr const char* kDefaultSmsStorage = "SM";

}  // namespace

int Connection::SetCurrentSMSMemType(const QString& mem1, const QString& mem3) {
    // Only the first storage is remembered, so a request that names mem3 is sent even when mem1 is
    // already selected.
    if (mem1 == m_strSmsMem && mem3.isEmpty())
        return RESULT_OK;
    // An empty mem1 keeps the current storage for reading (or "SM") and only
    // changes where received messages go.
    const QString name = !mem1.isEmpty() ? mem1 : !m_strSmsMem.isEmpty() ? m_strSmsMem : QString(kDefaultSmsStorage);
    const std::string narrowName = NarrowCString(name);
    const std::string narrowMem3 = NarrowCString(mem3);
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCpms(me.get(), narrowName.c_str(), narrowMem3.c_str(), &result);
    // The name really sent is stored, not mem1, which may be empty. After a failure the selection
    // is unknown, and clearing the name makes the next named request reach the modem.
    if (code == RESULT_OK)
        m_strSmsMem = name;
    else
        m_strSmsMem.clear();
    return code;
}

int Connection::GetCurrentSMSMemType(int slot, QString& name) {
    if (slot < 1 || slot > 3)
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCpmsQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+CPMS"))
        return RESULT_ERROR;
    // Each storage takes three tokens, its name first, so slots 1, 2 and 3 read tokens 1, 4 and 7.
    return result.get_string(name, 0, 3 * slot - 2) ? RESULT_OK : RESULT_ERROR;
}

int Connection::SetSMSMemTypes(const QString& storage, int& total, int& used) {
    // Forgotten before the command, so that each early return below leaves no stale name behind.
    m_strSmsMem.clear();
    const std::string narrow = NarrowCString(storage);
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCpms(me.get(), narrow.c_str(), nullptr, &result);
    if (code != RESULT_OK)
        return code;
    if (result.lines.empty() || result.lines[0].size() < 3 || !result.check_key("+CPMS"))
        return RESULT_ERROR;
    // The reply gives used before total, the reverse of the parameter order.
    used = result.get_integer(0, 1);
    total = result.get_integer(0, 2);
    m_strSmsMem = storage;
    return RESULT_OK;
}

int Connection::GetSMSMemStatus(const QString& storage, std::vector<int>& status) {
    status.clear();
    int first = 1;
    int last = 1;
    int used = 0;
    const std::string narrow = NarrowCString(storage);
    ATResult result;
    int code;
    {
        // The inner block ends this hold before the fallback calls SetSMSMemTypes, which takes its
        // own.
        EngineHold me = Engine();
        code = AtCmdEqsi(me.get(), narrow.c_str(), &result);
    }
    const bool eqsiRead = code == RESULT_OK && !result.lines.empty() && result.lines[0].size() >= 4;
    if (eqsiRead) {
        if (result.check_key("+EQSI")) {
            first = result.get_integer(0, 2);
            last = result.get_integer(0, 3);
            used = result.get_integer(0, 4);
        }
    } else {
        // No usable +EQSI answer (rejected, or accepted without a line): the
        // selection's counters give the same numbers from index 1.
        code = SetSMSMemTypes(storage, last, used);
        if (code != RESULT_OK)
            return code;
    }
    // On success status is first, last, used: a fallback with 50 places and 12 messages gives 1,
    // 50, 12. A total of 0 puts last below first and is an error, with status left empty.
    if (last < first || first < 0 || used < 0)
        return RESULT_ERROR;
    status = {first, last, used};
    return RESULT_OK;
}

int Connection::SetMessageFormat(int mode) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdCmgf(me.get(), mode, &result);
}

int Connection::SetSMSStatus(int n) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdEsmss(me.get(), n, &result);
}

int Connection::SetSCAddress(const QString& sca) {
    const std::string narrow = NarrowCString(sca);
    EngineHold me = Engine();
    ATResult result;
    return AtCmdCsca(me.get(), narrow.c_str(), &result);
}

int Connection::GetSCAddress(QString& sca) {
    sca.clear();
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCscaQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+CSCA") || !result.get_string(sca, 0, 1))
        return RESULT_ERROR;
    // Type 145 is an international number; many modems already write its "+".
    if (result.get_integer(0, 2) == 145 && !sca.startsWith(QLatin1Char('+')))
        sca.prepend(QLatin1Char('+'));
    return RESULT_OK;
}

int Connection::SetNewMsgInd(int mode, int mt, int bm, int ds, int bfr) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdCnmi(me.get(), mode, mt, bm, ds, bfr, &result);
}

int Connection::ReadMsg(int index, ATResult* result) {
    EngineHold me = Engine();
    return AtCmdCmgr(me.get(), index, result);
}

int Connection::SendMsg(int tpduLength, const char* pduHex, ATResult* result) {
    EngineHold me = Engine();
    // The length is a separate argument because AT+CMGS counts only the TPDU octets, without the
    // service centre field in front. A field of 00 and 20 TPDU octets make 42 digits but a length
    // of 20.
    return AtCmdCmgs(me.get(), tpduLength, pduHex, result);
}

int Connection::WriteMsg(int tpduLength, int stat, const char* pduHex, ATResult* result) {
    EngineHold me = Engine();
    return AtCmdCmgw(me.get(), tpduLength, stat, pduHex, result);
}

int Connection::DeleteMsg(int index, ATResult* result) {
    EngineHold me = Engine();
    // Callers choose only the index; the sender's next argument is fixed at -1.
    return AtCmdCmgd(me.get(), index, -1, result);
}
