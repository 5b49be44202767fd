// Registration and signal reports and queries, radio access technology and
// operator selection.

#include "modem/link/at_senders_network.h"
#include "modem/link/base_services.h"
#include "modem/link/connection.h"
#include "modem/link/connection_records_network.h"

#include "platform/latin1.h"

namespace {

// Puts questions and settings about registration, signal, access technology and operators to the
// modem through the AtCmd senders. A method takes an engine hold, passes its pointer and an
// ATResult to a sender, and hands back a code other than RESULT_OK unchanged. After a successful
// query it reads the first reply line, where index 0 is the prefix and values start at 1, into the
// caller's reference parameters.
constexpr int kRegisteredHome = 1;
constexpr int kRegisteredRoaming = 5;
constexpr int kNotRegistered = 256;  // the packet service is not registered

constexpr int kCopsSetFormat = 3;  // AT+COPS mode that only sets the name format
constexpr int kCopsAutomatic = 0;
constexpr int kCopsManual = 1;
constexpr int kCopsNumericFormat = 2;

// The access technology of a packet registration reply (+CGREG, +CEREG),
// or 256 when the modem is neither registered at home nor roaming.
int ReadPacketRegistration(const ATResult& result, const char* prefix, int& act) {
    if (!result.check_key(prefix))
        return RESULT_ERROR;
    // Value 1 is the report mode, value 2 the status and value 5 the technology: +CGREG:
    // 2,1,"1A2B","00C3",7 means registered at home and sets act to 7.
    const int stat = result.get_integer(0, 2);
    // act keeps the caller's value here, and 256 is an outcome of its own, so a caller has to tell
    // it apart from a failed query.
    if (stat != kRegisteredHome && stat != kRegisteredRoaming)
        return kNotRegistered;
    act = result.get_integer(0, 5);
    return RESULT_OK;
}

}  // namespace

int Connection::SetRegistrationReport(int creg, int cgreg) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCreg(me.get(), creg, &result);
    // A refused +CREG setting ends the call before +CGREG is sent; a refused +CGREG setting leaves
    // the new +CREG mode in place.
    if (code != RESULT_OK)
        return code;
    result.Clear();
    return AtCmdCgreg(me.get(), cgreg, &result);
}

int Connection::SetLteRegistrationReport(int n) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdCereg(me.get(), n, &result);
}

int Connection::SetSignalReport(int n) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdEcsq(me.get(), n, &result);
}

int Connection::GetNetworkStatus(int& stat) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCregQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+CREG"))
        return RESULT_ERROR;
    // The raw status goes out with RESULT_OK even when it means not registered, unlike in the
    // packet queries below: "+CREG: 2,0" gives stat 0.
    stat = result.get_integer(0, 2);
    return RESULT_OK;
}

int Connection::GetGPRSStatus(int& act) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCgregQuery(me.get(), &result);
    return code != RESULT_OK ? code : ReadPacketRegistration(result, "+CGREG", act);
}

int Connection::GetLTEStatus(int& act) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCeregQuery(me.get(), &result);
    return code != RESULT_OK ? code : ReadPacketRegistration(result, "+CEREG", act);
}

int Connection::QuerySignalQualityNew(SigQualityNew& q) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCesq(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    // The order of this table is the mapping: entry i receives reply value i + 1, so rxlev comes
    // from value 1 and rsrp from value 6.
    int* const fields[] = {&q.rxlev, &q.ber, &q.rscp, &q.ecno, &q.rsrq, &q.rsrp};
    for (int i = 0; i < 6; ++i)
        *fields[i] = result.get_integer(0, i + 1);
    return RESULT_OK;
}

int Connection::QuerySignalQuality(int& rssi, int& ber) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCsq(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+CSQ"))
        return RESULT_ERROR;
    rssi = result.get_integer(0, 1);
    ber = result.get_integer(0, 2);
    return RESULT_OK;
}

int Connection::SetPSBearer(int n) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdPsbearer(me.get(), n, &result);
}

int Connection::QueryRATnPS(int& p1, int& p2, int& p3, int& p4) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdEratQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+ERAT"))
        return RESULT_ERROR;
    p1 = result.get_integer(0, 1);
    p2 = result.get_integer(0, 2);
    p3 = result.get_integer(0, 3);
    p4 = result.get_integer(0, 4);
    // 255 stands for a radio access technology the modem has not settled on.
    const bool valid = p1 >= 0 && p2 >= 0 && p3 >= 0 && p1 != 255 && p3 != 255;
    // The parameters already hold the reply when this fails. p2 may be 255 and p4 is not tested:
    // 2,255,6,0 passes, 255,0,6,0 does not.
    return valid ? RESULT_OK : RESULT_ERROR;
}

int Connection::SetNetworkType(int type) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdErat(me.get(), type, &result);
}

int Connection::GetSelectedOperator(int format, int& mode, QString& oper) {
    EngineHold me = Engine();
    ATResult result;
    // The format has to be set before the query, because it decides how the modem writes the
    // operator's name in its answer.
    int code = AtCmdCops(me.get(), kCopsSetFormat, format, nullptr, -1, &result);
    if (code != RESULT_OK)
        return code;
    result.Clear();
    code = AtCmdCopsQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+COPS"))
        return RESULT_ERROR;
    // Stored before the name is looked for, so "+COPS: 0" gives the caller mode 0 together with an
    // empty oper and RESULT_ERROR.
    mode = result.get_integer(0, 1);
    // A modem that is not registered answers with the mode alone.
    if (!result.get_string(oper, 0, 3)) {
        oper.clear();
        return RESULT_ERROR;
    }
    return RESULT_OK;
}

// Entries are appended to whatever list already holds, and a reply without operator entries is
// still RESULT_OK.
int Connection::GetOperatorList(std::vector<OPERINFOEX>& list) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCopsList(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+COPS"))
        return RESULT_ERROR;
    const ATLine& line = result.lines[0];
    for (size_t i = 1; i < line.size(); ++i) {
        const ATToken& entry = line[i];
        // Operator entries, with or without their optional access
        // technology (0xFFFF without); ranges are skipped.
        if (entry.kind != ATToken::Group || entry.members.size() < 4)
            continue;
        // Members are state, long name, short name, numeric name and technology; the short name is
        // not kept. (2,"Long","Short","46000",7) gives stat 2, numericName 46000 and act 7.
        const std::vector<ATToken>& m = entry.members;
        OPERINFOEX info;
        // A state outside 0 to 3 stays at the record's default 0, unknown, and the entry is still
        // listed.
        if (m[0].kind == ATToken::Integer && m[0].value >= 0 && m[0].value <= 3)
            info.stat = static_cast<int>(m[0].value);
        if (m.size() > 4 && m[4].kind == ATToken::Integer)
            info.act = static_cast<uint16_t>(m[4].value);
        if (m[3].kind == ATToken::Text)
            info.numericName = twl::AnsiToQString(m[3].text);
        if (m[1].kind == ATToken::Text)
            info.longName = twl::AnsiToQString(m[1].text);
        list.push_back(std::move(info));
    }
    return RESULT_OK;
}

// Modes other than automatic and manual send nothing and count as success. Automatic ignores oper
// and act.
int Connection::SelectOperator(int mode, const QString& oper, int act) {
    if (mode != kCopsAutomatic && mode != kCopsManual)
        return RESULT_OK;
    EngineHold me = Engine();
    ATResult result;
    if (mode == kCopsAutomatic)
        return AtCmdCops(me.get(), kCopsAutomatic, -1, nullptr, -1, &result);
    // Manual selection uses the numeric format, so oper has to be a code such as 46000. The named
    // string keeps the c_str() pointer valid during the call.
    const std::string narrow = NarrowCString(oper);
    return AtCmdCops(me.get(), kCopsManual, kCopsNumericFormat, narrow.c_str(), act, &result);
}
