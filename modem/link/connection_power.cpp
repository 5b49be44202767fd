// Power-on and power-off sequences, sleep and functionality, and the session
// settings: error format, echo, indication control and the character set.

#include "modem/link/at_senders_general.h"
#include "modem/link/connection.h"

#include <algorithm>
#include <functional>

namespace {

constexpr const char* kCharset0x81 = "UCS2_0x81";

// Modem types as the agent knows them from the model text.
constexpr int kModemType3g = 0;   // KX7110
constexpr int kModemTypeLte = 1;  // KX7120
constexpr int kUnknownModemType = 4;

constexpr int kRadioOn = 1;
constexpr int kLteContext = 0;
constexpr int kLteReportMode = 1;  // the engine's report mode of the LTE model

// AT+CMER: indicator events on (mode 1, indicators 1), and everything off.
constexpr int kIndicationsOn[6] = {1, 0, 0, 1, -1, -1};
constexpr int kIndicationsOff[6] = {0, 0, 0, 0, -1, -1};

// Runs the steps in order; the first failure ends the run with its code.
int RunUntilFailure(std::initializer_list<std::function<int()>> steps) {
    for (const auto& step : steps) {
        const int code = step();
        if (code != RESULT_OK)
            return code;
    }
    return RESULT_OK;
}

// The default LTE context of the LTE model, set up before its radio goes on.
// lteContextSet becomes 1 once the context is defined, whatever follows.
// The chipset's fall-back setting and, when there are no credentials to
// give, its protocol options are optional: a modem without them goes on.
int SetUpLteContext(Connection& c, int auth, const QString& user, const QString& password,
                    const QString& pdpType, const QString& apn, signed char& lteContextSet) {
    const bool credentials = !user.isEmpty() || !password.isEmpty();
    const int code = RunUntilFailure({
        [&] { return c.SetLteRegistrationReport(2); },
        [&] { return c.SetQosRequested(kLteContext); },
        [&] { return c.SetQosMinimum(kLteContext); },
        [&] {
            const int prco = c.SetPrcoCfg(kLteContext, user, password, auth);
            return credentials ? prco : OptionalStep(prco);
        },
        [&] { return c.SetModemApn(kLteContext, apn, pdpType); },
    });
    if (code != RESULT_OK)
        return code;
    lteContextSet = 1;
    return OptionalStep(c.SetEgfb(0, 1));
}

}  // namespace

int Connection::PowerOn(int fun, int modemType, int auth, const QString& user, const QString& password,
                        const QString& pdpType, const QString& apn, signed char& lteContextSet) {
    lteContextSet = 0;
    int code = RunUntilFailure({
        [this] { return SetRegistrationReport(2, 2); },
        // A modem without the chipset's signal report is polled for its signal.
        [this] { return OptionalStep(SetSignalReport(1)); },
        [this] { return SetPacketEventReport(1, 0); },
    });
    if (code != RESULT_OK)
        return code;
    EngineHold me = Engine();
    ATResult radio;
    code = AtCmdCfunQuery(me.get(), &radio);
    if (code != RESULT_OK)
        return code;
    if (modemType != kModemType3g && modemType != kModemTypeLte)
        return kUnknownModemType;
    ATResult result;
    if (radio.get_integer(0, 1) == kRadioOn) {
        // Already on: only the reports; the radio is left as it is.
        if (modemType == kModemTypeLte) {
            code = SetLteRegistrationReport(2);
            if (code != RESULT_OK)
                return code;
        }
        return AtCmdCmer(me.get(), kIndicationsOn, &result);
    }
    if (modemType == kModemTypeLte) {
        code = SetUpLteContext(*this, auth, user, password, pdpType, apn, lteContextSet);
        if (code != RESULT_OK)
            return code;
    }
    code = AtCmdCmer(me.get(), kIndicationsOn, &result);
    return code != RESULT_OK ? code : SetFunctionality(fun);
}

int Connection::PowerOff(int) {
    // Every report goes off; a modem that rejects one command still gets
    // the rest, but one that no longer answers is given up at once.
    EngineHold me = Engine();
    const bool lteReports = me && me->reportMode == kLteReportMode;
    const std::function<int()> steps[] = {
        [this] { return SetSleepMode(true); },
        [&me] {
            ATResult r;
            return AtCmdEsln(me.get(), &r);
        },
        [this] { return SetRegistrationReport(0, 0); },
        [this, lteReports] { return lteReports ? SetLteRegistrationReport(0) : RESULT_OK; },
        [this] { return SetSignalReport(0); },
        [this] { return SetPSBearer(0); },
        [&me] {
            ATResult r;
            return AtCmdCmer(me.get(), kIndicationsOff, &r);
        },
        [this] { return SetIndicationControl(0); },
        [this] { return SetPacketEventReport(0, 0); },
        [this] { return SetCallWaiting(false); },
        [this] { return SetSSNotification(0, 0); },
        [this] { return USSDSessionControl(0); },
        [this] { return SetCallMeterValue(false); },
        [this] { return SetCallMeterEvent(false); },
        [this] { return SetNewMsgInd(0, -1, -1, -1, -1); },
    };
    // The first failure is the method's result; the later steps still run.
    int first = RESULT_OK;
    for (const auto& step : steps) {
        const int code = step();
        if (code == RESULT_TIMEOUT)
            return code;
        if (first == RESULT_OK)
            first = code;
    }
    return first;
}

int Connection::SetSleepMode(bool on) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdEslp(me.get(), on ? 1 : 0, &result);
}

int Connection::SetFunctionality(int fun) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdCfun(me.get(), fun, -1, &result);
}

int Connection::SetErrorFormat(int n) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdCmee(me.get(), n, &result);
}

int Connection::SetDCEEcho(bool) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdEcho(me.get(), &result);
}

int Connection::GetIndicationControl(int& value) {
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdEindQuery(me.get(), &result);
    if (code != RESULT_OK)
        return code;  // a failed query is never a value; the caller's value stays
    // The answer is the line just before the final result: a +EIND report
    // that crossed the query on the line comes before it, and the answer
    // already counts what that report says.
    const int last = std::max(static_cast<int>(result.lines.size()) - 1, 0);
    const int read = result.get_integer(last, 1);
    value = read;
    return read < 0 ? RESULT_ERROR : RESULT_OK;
}

int Connection::SetIndicationControl(int n) {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdEind(me.get(), n, &result);
}

int Connection::SetCharacterSet(const char* charset) {
    if (!charset || !*charset)
        return RESULT_ERROR;
    if (m_strCharset == charset)
        return RESULT_OK;
    EngineHold me = Engine();
    ATResult result;
    const int code = AtCmdCscs(me.get(), charset, &result);
    if (code == RESULT_OK)
        m_strCharset = charset;
    else
        m_strCharset.clear();
    return code;
}

int Connection::InternalSupport0x81Charset() {
    const std::string previous = m_strCharset;
    if (SetCharacterSet(kCharset0x81) == RESULT_OK)
        m_bUcs2_0x81 = 1;
    // Forget the cache so the previous set is sent even when it was the current one.
    m_strCharset.clear();
    return SetCharacterSet(previous.c_str());
}
