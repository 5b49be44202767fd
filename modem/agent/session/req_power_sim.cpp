// Executions of the power, start-up stage, SIM and PIN requests.

#include "modem/agent/session/requests.h"

#include "modem/link/connection.h"
#include "modem/link/me_drv.h"

namespace {

// Runs the steps in order until one fails; that result, or 0.
int Chain(std::initializer_list<std::function<int()>> steps) {
    for (const auto& step : steps) {
        const int code = step();
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

}  // namespace

int CReqPowerOn::Execute(Connection* conn, CResponse* resp) {
    signed char& lte = Value(resp);
    const int fun = m_in.m_n[0] != 0 ? 1 : 4;
    // Sleep mode is the chipset's own setting: a modem without it goes on.
    return Chain({[&] { return OptionalStep(conn->SetSleepMode(false)); }, [&] { return conn->SetDCEEcho(false); },
                  [&] { return conn->SetErrorFormat(1); },
                  [&] {
                      return conn->PowerOn(fun, m_args.modemType, m_args.auth, m_args.user, m_args.password,
                                           m_args.pdpType, m_args.apn, lte);
                  }});
}

int CReqPowerOff::Execute(Connection* conn, CResponse*) {
    int code = 0;
    const int mode = m_in.m_n[0];
    if (mode >= 0) {
        // A refused hang-up still lets the power-off run; the first failure is the result.
        code = conn->TerminateCall();
        if (code != RESULT_TIMEOUT) {
            const int off = conn->PowerOff(mode);
            if (code == RESULT_OK) {
                code = off;
            }
        }
    }
    conn->Conn_DeInit();  // the control port is closed at the end of every power-off
    return code;
}

int CReqInitBasic::Execute(Connection* conn, CResponse*) {
    // The indications and the bearer report are the chipset's own: a modem
    // without them goes on.
    return Chain({[&] { return OptionalStep(conn->SetIndicationControl(255)); },
                  [&] { return OptionalStep(conn->SetPSBearer(1)); },
                  [&] { return conn->TerminateCall(); },
                  [&] {
                      // Only a probe: a modem without the 0x81 set still goes on.
                      conn->InternalSupport0x81Charset();
                      return conn->SetCharacterSet("UCS2");
                  }});
}

int CReqInitAdv::Execute(Connection* conn, CResponse*) {
    return Chain({[&] { return conn->SetCallWaiting(true); }, [&] { return conn->SetSSNotification(1, 1); }});
}

int CReqInitNet::Execute(Connection* conn, CResponse*) {
    return Chain({[&] { return conn->USSDSessionControl(1); }, [&] { return conn->SetCallMeterValue(true); },
                  [&] { return conn->SetCallMeterEvent(true); }});
}

namespace {

// "SIM busy" (27.007 and 27.005) or "please wait, initialising": the SIM
// is still being read; asked again, it will answer.
bool SimBusy(int code) { return code == 14 || code == 314 || code == 515; }

// A modem without the chipset's indications: its SIM's message and
// phonebook services are ready once it answers their storage queries. A
// storage query refused otherwise leaves that service not ready (the modem
// has none); a time-out or a cancel ends the query.
int StandardReadyFlags(Connection* conn, int& flags) {
    flags = 0;
    QString storage;
    const struct {
        std::function<int()> query;
        int flag;
    } kServices[] = {{[&] { return conn->GetCurrentSMSMemType(1, storage); }, kIndSmsReady},
                     {[&] { return conn->GetCurrentPhonebookStorage(storage); }, kIndPbkReady}};
    for (const auto& service : kServices) {
        const int code = service.query();
        if (code == RESULT_OK) {
            flags |= service.flag;
        } else if (SimBusy(code)) {
            flags |= kIndSimBusy;
        } else if (OptionalStep(code) != RESULT_OK) {
            return code;
        }
    }
    return RESULT_OK;
}

}  // namespace

// A failed registration query is not read as a stat: the query fails.
int CReqQueryInd::Execute(Connection* conn, CResponse* resp) {
    int stat = -1;
    int value = 0;
    int code = conn->GetNetworkStatus(stat);
    if (code != RESULT_OK) {
        return code;
    }
    code = conn->GetIndicationControl(value);
    if (code != RESULT_OK) {
        if (OptionalStep(code) != RESULT_OK) {
            return code;
        }
        code = StandardReadyFlags(conn, value);
        if (code != RESULT_OK) {
            return code;
        }
    }
    Value(resp) = {static_cast<uint16_t>(value), static_cast<uint16_t>(stat)};
    return code;
}

int CReqQuerySim::Execute(Connection* conn, CResponse* resp) {
    int& value = Value(resp);
    const int code = conn->QuerySIMStatus(value);
    switch (code) {
    case 0: value = value != 0 ? SYS_SIMOK : SYS_NOSIM; break;
    case 10: value = SYS_NOSIM; break;
    case 13:
    case 15:
    case 262: value = SYS_BADSIM; break;
    default: value = 0; break;
    }
    return code;
}

int CReqQueryPin::Execute(Connection* conn, CResponse* resp) {
    DualWord& v = Value(resp);
    const int asked = m_in.m_n[0];
    if (asked != 0) {
        const int attempts = GetPwdRemain(conn, asked);
        v = {static_cast<uint16_t>(asked), static_cast<uint16_t>(attempts < 0 ? 0 : attempts)};
        return attempts < 0 ? RESULT_ERROR : 0;
    }
    std::string text;
    int code = conn->QueryPINCode(text);
    int type = GetPwdType(text);
    int attempts = 0;
    if (code == 0) {
        // An answer that names no known state is no answer: it must not
        // pass the state checks as a SIM state.
        if (type < 0) {
            code = RESULT_ERROR;
        } else {
            attempts = GetPwdRemain(conn, type);
            if (attempts < 0) {
                code = RESULT_ERROR;
                attempts = 0;
            }
        }
    } else if (code == 10) {
        type = SYS_NOSIM;
        code = 0;
    } else if (code == 13 || code == 15 || code == 262) {
        type = SYS_BADSIM;
        code = 0;
    }
    v = {static_cast<uint16_t>(type < 0 ? 0 : type), static_cast<uint16_t>(attempts)};
    return code;
}

int CReqPinValidate::Execute(Connection* conn, CResponse* resp) {
    const int code = conn->ValidationPIN(m_in.m_s[0], m_in.m_s[1]);
    if (code == 0 || code == RESULT_TIMEOUT) {
        return code;
    }
    std::string text;
    if (conn->QueryPINCode(text) == 0) {
        const int type = GetPwdType(text);
        const int attempts = GetPwdRemain(conn, type);
        Value(resp) = {static_cast<uint16_t>(type), static_cast<uint16_t>(attempts)};
    }
    return code;
}

int CReqQueryPin2::Execute(Connection* conn, CResponse* resp) {
    std::string text;
    int code = conn->QueryPIN2(text);
    if (code == 0) {
        const int type = GetPwdType(text);
        const int attempts = GetPwdRemain(conn, type);
        Value(resp) = {static_cast<uint16_t>(type), static_cast<uint16_t>(attempts)};
        if (attempts < 0) {
            code = RESULT_ERROR;
        }
    }
    return code;
}

int CReqPin2Validate::Execute(Connection* conn, CResponse* resp) {
    const int code = conn->ValidatePIN2(m_in.m_s[0], m_in.m_s[1]);
    if (code != 0) {
        GetPwdState(conn, Value(resp), 1);
    }
    return code;
}

int CReqSetSimLock::Execute(Connection* conn, CResponse* resp) {
    const int code = conn->SetSIMLock(static_cast<signed char>(m_in.m_n[0]), m_in.m_s[0]);
    if (code != 0) {
        GetPwdState(conn, Value(resp), 0);
    }
    return code;
}

int CReqChangePwd::Execute(Connection* conn, CResponse* resp) {
    const char* facility = GetFacility(m_in.m_n[0]);
    const int code = conn->ChangePassword(QString::fromLatin1(facility != nullptr ? facility : ""), m_in.m_s[0],
                                          m_in.m_s[1]);
    if (code != 0) {
        GetPwdState(conn, Value(resp), m_in.m_n[0]);
    }
    return code;
}

int CReqUnblockPIN::Execute(Connection* conn, CResponse* resp) {
    const int which = m_in.m_n[0];
    const int code = conn->UnblockPIN(which == 0 ? "SC" : "P2", m_in.m_s[0], m_in.m_s[1]);
    if (code != 0) {
        GetPwdState(conn, Value(resp), which);
    }
    return code;
}
