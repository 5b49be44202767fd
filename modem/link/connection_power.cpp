// Power-on and power-off sequences, sleep and functionality, and the session
// settings: error format, echo, indication control and the character set.

#include "modem/link/at_senders_general.h"
#include "modem/link/connection.h"

namespace {

constexpr const char* kCharset0x81 = "UCS2_0x81";

}  // namespace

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
    const int read = result.get_integer(0, 1);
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
