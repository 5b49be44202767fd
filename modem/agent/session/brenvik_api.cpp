// The request API: state rule, request object, queue.

#include "modem/agent/session/brenvik.h"

#include "modem/agent/session/requests.h"
#include "modem/link/connection.h"
#include "modem/link/connection_records_network.h"
#include "modem/link/connection_records_packet.h"

#include <memory>

namespace {

// The caller names T, because T::Op cannot be deduced from a lambda; the lambda converts to it at
// the call. The result is a bare owning pointer, meant to go straight to Ask, which deletes it on
// refusal.
template <class T>
CBaseReq* Make(typename T::Op op) {
    return new T(std::move(op));
}


// Folds a switch value to 0 or 1, so that 2 or -1 goes on as 1.
signed char Flag(int v) { return v != 0 ? 1 : 0; }

}  // namespace

// The state is read once, so the whole test judges one value, and the AtLeast and Above rules rely
// on the numeric order of the SYS_ states. It is a check at queueing time and holds nothing: the
// state may have moved on by the time the request runs.
bool CBrenvik::Allowed(Need need) const {
    const int s = m_state.load();
    switch (need) {
    case Need::None: return true;
    case Need::Exactly6: return s == SYS_ATREADY;
    case Need::AtLeast6: return s >= SYS_ATREADY;
    case Need::Above6: return s > SYS_ATREADY;
    case Need::AtLeast9: return s >= SYS_SIMOK;
    case Need::AtLeast14: return s >= SYS_PINREADY;
    case Need::Above14: return s > SYS_PINREADY;
    case Need::AtLeast17: return s >= SYS_NETREADY;
    case Need::Exactly10: return s == SYS_PINREQ;
    case Need::Exactly11: return s == SYS_PUKREQ;
    }
    // Reached for a value outside the enum, as the switch has no default; such a need is refused.
    return false;
}

// The caller must be filled in before the request is queued, since the request thread may take it
// at once. No state is checked here.
int CBrenvik::Queue(Que q, CBaseReq* req, H hwnd, M msg, I id, C cookie) {
    req->SetCaller(hwnd, msg, id, cookie);
    return q == Que::High ? HighRequest(req) : NormalRequest(req);
}

// The request is already built when its state rule is tested, so a refusal has to delete it. It
// was never queued, so no reply follows and the return value is the caller's one answer.
int CBrenvik::Ask(Need need, Que q, CBaseReq* req, H hwnd, M msg, I id, C cookie) {
    if (!Allowed(need)) {
        delete req;
        return AGENT_ERR_STATE;
    }
    return Queue(q, req, hwnd, msg, id, cookie);
}

// ---- power and start-up stages

int CBrenvik::QueryTCM(H h, M m, I i, C c) {
    // With Need::None this can be queued before the modem is ready. The lambda runs later on the
    // request thread, fills v and returns the result code.
    return Ask(Need::None, Que::High, Make<CReqQueryEind>([](Connection& k, int& v) { return k.GetIndicationControl(v); }),
               h, m, i, c);
}

int CBrenvik::GetModemTypeInfo(H h, M m, I i, int a, int b, C c) {
    return Ask(Need::None, Que::High,
               Make<CReqQueryModemInfo>([a, b](Connection& k, QString& v) { return k.GetModemTypeInfo(a, b, v); }), h, m, i, c);
}

int CBrenvik::PowerOn(H h, M m, I i, signed char on, C c) {
    // Tested here and not through Ask, so that a refusal neither takes the lock nor copies the
    // settings.
    if (!Allowed(Need::Exactly6)) {
        return AGENT_ERR_STATE;
    }
    PowerOnArgs args;
    args.modemType = m_nModemType.load();
    {
        // The settings are copied as one set under the lock. The block ends before Queue, because
        // a queue has a lock of its own and none is taken while another is held.
        std::lock_guard<std::mutex> lock(m_lock);
        args.auth = m_nAuth;
        args.user = m_pdn.user;
        args.password = m_pdn.password;
        args.pdpType = m_pdn.pdpType;
        args.apn = m_pdn.apn;
    }
    return Queue(Que::High, new CReqPowerOn(on, std::move(args)), h, m, i, c);
}

int CBrenvik::PowerOff(H h, M m, I i, C c) {
    // No state refuses a power-off; the state only picks the argument, 4 from SYS_ATREADY on and
    // -1 below it. It is read now, not when the request runs.
    return Queue(Que::Normal, new CReqPowerOff(m_state.load() >= SYS_ATREADY ? 4 : -1), h, m, i, c);
}

// The three set-up stages wait for rising states: SYS_ATREADY, then SYS_PINREADY, then
// SYS_NETREADY.
int CBrenvik::InitTarget0(H h, M m, I i, C c) { return Ask(Need::AtLeast6, Que::High, new CReqInitBasic, h, m, i, c); }
int CBrenvik::InitTarget1(H h, M m, I i, C c) { return Ask(Need::AtLeast14, Que::High, new CReqInitAdv, h, m, i, c); }
int CBrenvik::InitTarget2(H h, M m, I i, C c) { return Ask(Need::AtLeast17, Que::High, new CReqInitNet, h, m, i, c); }

int CBrenvik::SwitchDbgPort(H h, M m, I i, signed char on, C c) {
    // Worked out before the lambda and captured by value, as the lambda outlives this call.
    const signed char f = Flag(on);
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqSetDbgPort>([f](Connection& k) { return k.SetDebugPort(f); }), h, m, i, c);
}

int CBrenvik::SetVoiceRoute(H h, M m, I i, int route, C c) {
    const int f = Flag(route);
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqSetVoiceRoute>([f](Connection& k) { return k.SetVoiceRoute(f); }), h, m, i, c);
}

int CBrenvik::ControlVoiceRecord(H h, M m, I i, int on, C c) {
    const int f = Flag(on);
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqControlVoiceRecord>([f](Connection& k) { return k.ControlVoiceRecord(f); }), h, m, i,
               c);
}

int CBrenvik::SwitchSDLogging(H h, M m, I i, signed char on, C c) {
    const signed char f = Flag(on);
    return Ask(Need::AtLeast6, Que::Normal, Make<CReqSetLogMode>([f](Connection& k) { return k.SetLoggingMode(f); }), h, m, i, c);
}

// ---- SIM and PINs

int CBrenvik::QuerySIM(H h, M m, I i, C c) { return Ask(Need::AtLeast6, Que::Normal, new CReqQuerySim, h, m, i, c); }

int CBrenvik::QueryPIN(H h, M m, I i, int type, C c) {
    return Ask(Need::AtLeast6, Que::Normal, new CReqQueryPin(type), h, m, i, c);
}

int CBrenvik::QueryInd(H h, M m, I i, C c) { return Ask(Need::AtLeast14, Que::Normal, new CReqQueryInd, h, m, i, c); }

int CBrenvik::PinValidate(H h, M m, I i, const QString& pin, const QString& newPin, C c) {
    // Without a new PIN the state must be exactly SYS_PINREQ, with one exactly SYS_PUKREQ; the
    // wrong pairing gives AGENT_ERR_STATE.
    const int r = Ask(newPin.isEmpty() ? Need::Exactly10 : Need::Exactly11, Que::Normal,
                      new CReqPinValidate(pin, newPin), h, m, i, c);
    // Once the entry is queued, a PIN query follows it in the same queue and answers the agent's
    // own window under id 60. Its cookie is the session, so a reply from an ended one can be told
    // apart. Its own return value is dropped.
    if (r == 0) {
        QueryPIN(m_hWnd.load(), WM_AGENT_REPLY, 60, 0, OwnCookie());
    }
    return r;
}

int CBrenvik::ChangePassword(H h, M m, I i, int facility, const QString& oldPwd, const QString& newPwd, C c) {
    const int r = Ask(Need::AtLeast14, Que::Normal, new CReqChangePwd(facility, oldPwd, newPwd), h, m, i, c);
    // Facility 0 alone is followed by the agent's PIN query; for other facilities nothing is asked
    // again.
    if (r == 0 && facility == 0) {
        QueryPIN(m_hWnd.load(), WM_AGENT_REPLY, 60, 0, OwnCookie());
    }
    return r;
}

int CBrenvik::UnblockPIN(H h, M m, I i, int which, const QString& puk, const QString& newPin, C c) {
    // Stricter than its neighbours: SYS_PINREADY itself is refused, the state must be past it.
    const int r = Ask(Need::Above14, Que::Normal, new CReqUnblockPIN(which, puk, newPin), h, m, i, c);
    if (r == 0 && which == 0) {
        QueryPIN(m_hWnd.load(), WM_AGENT_REPLY, 60, 0, OwnCookie());
    }
    return r;
}

int CBrenvik::GetSIMLock(H h, M m, I i, C c) {
    return Ask(Need::AtLeast14, Que::Normal, Make<CReqGetSimLock>([](Connection& k, int& v) {
                   signed char locked = 0;
                   const int code = k.GetSIMLock(locked);
                   // Only the low byte of v is replaced. The unsigned cast stops sign extension:
                   // with v 0, a locked of -1 gives 255, not -1. This runs even when the query
                   // failed.
                   v = (v & ~0xFF) | static_cast<unsigned char>(locked);
                   return code;
               }),
               h, m, i, c);
}

int CBrenvik::SetSIMLock(H h, M m, I i, signed char on, const QString& pin, C c) {
    const int r = Ask(Need::AtLeast14, Que::Normal, new CReqSetSimLock(on, pin), h, m, i, c);
    if (r == 0) {
        QueryPIN(m_hWnd.load(), WM_AGENT_REPLY, 60, 0, OwnCookie());
    }
    return r;
}

int CBrenvik::QueryPIN2(H h, M m, I i, C c) { return Ask(Need::AtLeast14, Que::Normal, new CReqQueryPin2, h, m, i, c); }

int CBrenvik::PIN2Validate(H h, M m, I i, const QString& pin2, const QString& newPin2, C c) {
    return Ask(Need::AtLeast14, Que::Normal, new CReqPin2Validate(pin2, newPin2), h, m, i, c);
}

int CBrenvik::GetCallBarring(H h, M m, I i, int facility, int classMask, C c) {
    return GetCallBarring(h, m, i, facility, classMask, QString(), c);
}

int CBrenvik::GetCallBarring(H h, M m, I i, int facility, int classMask, const QString& password, C c) {
    // Everything is captured by value, since the password's owner may be gone when the request
    // runs. A facility without a code is passed on as an empty text, never as a null pointer.
    auto query = [facility, classMask, password](Connection& k, int& v) {
        const char* code = CBaseReq::GetFacility(facility);
        return k.GetCallBarring(v, code != nullptr ? code : "", classMask, password);
    };
    return Ask(Need::AtLeast14, Que::Normal, Make<CReqGetFacLock>(query), h, m, i, c);
}

int CBrenvik::SetCallBarring(H h, M m, I i, int facility, signed char on, const QString& password, int classMask,
                             C c) {
    // The facility is looked up when the request runs, with the same fallback for a null code as
    // in the query. Unlike the switches above, on is passed as given, not folded to 0 or 1.
    return Ask(Need::AtLeast14, Que::Normal, Make<CReqSetFacLock>([facility, on, password, classMask](Connection& k) {
                   const char* code = CBaseReq::GetFacility(facility);
                   return k.SetCallBarring(code != nullptr ? code : "", on, password, classMask);
               }),
               h, m, i, c);
}
