// SIM state, PIN and PUK entry, facility locks, passwords and the identities
// of the SIM and the modem. Codes never appear in this file's own traces; the
// engine masks them in its command trace.

#include "modem/link/at_senders_general.h"
#include "modem/link/at_senders_sim.h"
#include "modem/link/at_senders_sms.h"
#include "modem/link/base_services.h"
#include "modem/link/connection.h"

#include "platform/latin1.h"

namespace {

// Queries and changes the SIM's protection and reads identity texts, with a command to the engine
// per request. Setters narrow their QString codes first, then hold the engine and report just the
// sender's code. Queries return a non-OK code at once and fill their reference parameter after the
// reply has passed its checks. Replies with a prefix carry their values from token 1 on, while the
// IMSI and IMEI stand in token 0. GetOperator holds no engine itself but builds on QueryIMSI.
constexpr const char* kSimFacility = "SC";
// The mode that asks for the lock state; SetSIMLock uses the other two, 0 and 1.
constexpr int kClckQuery = 2;
constexpr int kHomeNetworkDigits = 5;  // country and network code of the IMSI

// The whole first reply line of a prefix-less reply, or empty without one.
QString RawLine(const ATResult& result) {
    QString text;
    result.get_string(text, 0, 0);
    return text;
}

// Token 1 of line 0 as text into out; out stays as it was when there is none.
int ReadText(const ATResult& result, QString& out) {
    // Reading into a local first keeps out unchanged whatever a failed read does to its argument.
    QString text;
    if (!result.get_string(text, 0, 1))
        return RESULT_ERROR;
    out = text;
    return RESULT_OK;
}

}  // namespace

int Connection::QuerySIMStatus(int& status) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdEsimsQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+ESIMS"))
        return RESULT_ERROR;
    status = result.get_integer(0, 1);
    return RESULT_OK;
}

int Connection::QueryPINCode(std::string& state) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCpinQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+CPIN"))
        return RESULT_ERROR;
    // The state is passed on as the modem's own word, such as READY or SIM PIN, so callers compare
    // text.
    result.get_string(state, 0, 1);
    return RESULT_OK;
}

int Connection::ValidationPIN(const QString& pin, const QString& newPin) {
    // These strings own the characters that the c_str() pointers below refer to, so they must live
    // until the sender returns. An empty new code reaches the sender as an empty C string, not as
    // null.
    const std::string code = NarrowCString(pin);
    const std::string newCode = NarrowCString(newPin);
    EngineHold me = Engine();
    ATResult result;
    return AtCmdCpin(me.get(), code.c_str(), newCode.c_str(), &result);
}

int Connection::QueryPIN2(std::string& state) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdEpin2Query(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+EPIN2"))
        return RESULT_ERROR;
    result.get_string(state, 0, 1);
    return RESULT_OK;
}

int Connection::ValidatePIN2(const QString& pin2, const QString& newPin2) {
    const std::string code = NarrowCString(pin2);
    const std::string newCode = NarrowCString(newPin2);
    EngineHold me = Engine();
    ATResult result;
    return AtCmdEpin2(me.get(), code.c_str(), newCode.c_str(), &result);
}

int Connection::UnblockPIN(const char* facility, const QString& puk, const QString& newPin) {
    // The unblocking code comes before the new code in the sender's arguments, and facility is
    // handed on as given.
    const std::string unblockCode = NarrowCString(puk);
    const std::string newCode = NarrowCString(newPin);
    EngineHold me = Engine();
    ATResult result;
    return AtCmdUnblock(me.get(), unblockCode.c_str(), newCode.c_str(), facility, &result);
}

int Connection::QueryPwdCount(int& count, int kind) {
    // kind is also the token index of the reply, so the range check keeps it off the prefix in
    // token 0. With "+EPINC: 3,3,10,10", kind 3 reads 10.
    if (kind < 1 || kind > 4)
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdEpincQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+EPINC"))
        return RESULT_ERROR;
    count = result.get_integer(0, kind);
    return RESULT_OK;
}

int Connection::QueryPinRetries(int& count, int kind) {
    // The order is fixed by kind, which counts from 1: kind 3 takes index 2, "SIM PUK". The same
    // text is sent and then searched for in the reply.
    static const char* const kCodes[] = {"SIM PIN", "SIM PIN2", "SIM PUK", "SIM PUK2"};
    if (kind < 1 || kind > 4)
        return RESULT_ERROR;
    const std::string asked = kCodes[kind - 1];
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCpinr(me.get(), asked.c_str(), &result);
    if (code != RESULT_OK)
        return code;
    // A modem may list more codes than the one asked for.
    for (size_t line = 0; line < result.lines.size(); ++line) {
        std::string name;
        if (result.get_string(name, static_cast<int>(line), 1) && name == asked) {
            const int left = result.get_integer(static_cast<int>(line), 2);
            // A negative number is no valid count: it ends the search as an error, and count keeps
            // its old value.
            if (left < 0)
                return RESULT_ERROR;
            count = left;
            return RESULT_OK;
        }
    }
    // Reached when no line names the code asked for, which includes a reply without lines.
    return RESULT_ERROR;
}

int Connection::GetCurrentPhonebookStorage(QString& name) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCpbsQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+CPBS"))
        return RESULT_ERROR;
    return ReadText(result, name);
}

int Connection::GetSIMLock(signed char& locked) {
    EngineHold me = Engine();
    ATResult result;
    // The query sends no password, hence the null pointer; the class argument is -1, as in
    // SetSIMLock.
    const int code = AtCmdClck(me.get(), kSimFacility, kClckQuery, nullptr, -1, &result);
    if (code != RESULT_OK)
        return code;
    if (!result.check_key("+CLCK"))
        return RESULT_ERROR;
    // Any positive status becomes 1, and zero or a negative one becomes 0.
    locked = result.get_integer(0, 1) > 0 ? 1 : 0;
    return RESULT_OK;
}

int Connection::SetSIMLock(signed char on, const QString& pin) {
    const std::string code = NarrowCString(pin);
    EngineHold me = Engine();
    ATResult result;
    // on is reduced to 0 or 1 because a raw 2 would equal kClckQuery and turn the change into a
    // query.
    return AtCmdClck(me.get(), kSimFacility, on ? 1 : 0, code.c_str(), -1, &result);
}

int Connection::ChangePassword(const QString& facility, const QString& oldPassword, const QString& newPassword) {
    // The caller names the facility here, unlike the SIM lock methods, which are tied to
    // kSimFacility.
    const std::string fac = NarrowCString(facility);
    const std::string oldCode = NarrowCString(oldPassword);
    const std::string newCode = NarrowCString(newPassword);
    EngineHold me = Engine();
    ATResult result;
    return AtCmdCpwd(me.get(), fac.c_str(), oldCode.c_str(), newCode.c_str(), &result);
}

int Connection::QueryIMSI(QString& imsi) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCimi(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    // A reply without a text line is still RESULT_OK, with an empty imsi; QueryIMEI treats the
    // same case as an error.
    imsi = RawLine(result);
    return RESULT_OK;
}

int Connection::QueryIMEI(QString& imei) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCgsn(me.get(), &result);
    if (code != RESULT_OK)
        return code;
    // Every modem has an identity: an answer without its line is a failure,
    // not an empty one.
    const QString line = RawLine(result);
    if (line.isEmpty())
        return RESULT_ERROR;
    imei = line;
    return RESULT_OK;
}

int Connection::GetOperator(QString& homeNetwork) {
    // The local string keeps homeNetwork unchanged when the query fails.
    QString imsi;
    const int code = QueryIMSI(imsi);
    if (code != RESULT_OK)
        return code;
    // An IMSI of 001010123456789 gives 00101. One shorter than five digits is returned whole, so
    // an empty one gives an empty network.
    homeNetwork = imsi.left(kHomeNetworkDigits);
    return RESULT_OK;
}

int Connection::GetVersionInfo(QString& version) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCgmr(me.get(), &result);
    // No prefix is checked here; a reply without token 1 is the error case.
    return code != RESULT_OK ? code : ReadText(result, version);
}

int Connection::GetModemTypeInfo(int a, int b, QString& info) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdEgmr(me.get(), a, b, &result);
    return code != RESULT_OK ? code : ReadText(result, info);
}
