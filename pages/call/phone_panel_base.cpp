/*
 * Turns the phone panel's call, PIN, USSD and supplementary service commands into agent requests,
 * and turns the agent's reports and replies into On... notifications. A request returns the
 * agent's result, 0 when accepted, and its outcome comes later as a reply with the same id and
 * cookie. The cookie either packs the request's own parameters or is a key into a map of data kept
 * until the reply. Reports enter through OnReport, replies through OnReply and OnSsReply. Call
 * lists from both mostly pass through ProcessList, which compares them with m_calls before
 * OnCallListChanged stores the new one, so anything needed from the old list must be taken first.
 */
#include "pages/call/phone_panel_base.h"

namespace {

// Packs AT+CHLD codes (or indexes), first command in the lowest byte.
constexpr int Pack(int first, int second = 0) { return (first & 0xFF) | ((second & 0xFF) << 8); }

// Counts repeats after the first query, so one state change leads to four operator queries at
// most.
constexpr int kMaxOperatorRetries = 3;

}  // namespace

// The agent may be null: each request method then returns kResultNotAllowed without storing
// anything or raising the busy count.
PhonePanelBase::PhonePanelBase(PanelAgent* agent) : m_agent(agent) {}

PhonePanelBase::~PhonePanelBase() = default;

// --- requests ---

int PhonePanelBase::BeginBusy(int result) {
    // Counts only accepted requests and passes the result through, so callers can wrap the agent
    // call directly. OnBusyChanged(true) comes only on the step from 0 to 1; a second request in
    // flight just raises the count to 2.
    if (result == 0 && ++m_busy == 1) {
        OnBusyChanged(true);
    }
    return result;
}

// Counterpart of BeginBusy. A reply that arrives after OnDisconnected has zeroed the count leaves
// it at 0 but still calls OnBusyChanged(false) again, so that handler must bear repeated calls.
void PhonePanelBase::EndBusy() {
    if (m_busy > 0) {
        --m_busy;
    }
    if (m_busy == 0) {
        OnBusyChanged(false);
    }
}

// Files a copy of the call under a fresh cookie. The counter is shared by all the maps, so a key
// is not reused between them and replies may come in any order.
PanelAgent::Cookie PhonePanelBase::Keep(std::map<PanelAgent::Cookie, CCall>& map, const CCall& call) {
    const PanelAgent::Cookie cookie = m_nextCookie++;
    map.emplace(cookie, call);
    return cookie;
}

// Needs a ParseDialString call first: string 0 becomes the number shown, string 1 the DTMF tones
// to send later, and string 2 is what the agent dials.
int PhonePanelBase::Dial(const QString& name) {
    if (m_agent == nullptr) {
        return kResultNotAllowed;
    }
    CCall pending;
    pending.m_nIndex = 0;
    pending.m_nDir = 0;
    pending.m_nState = CCall::Dialing;
    pending.m_nMode = 0;
    pending.m_nMpty = 0;
    pending.m_nType = 0;
    pending.m_strAlpha = name;
    pending.m_strNumber = m_parser.GetString(0);
    pending.SetDtmf(m_parser.GetString(1));
    // Cleared before the request goes out, so that a NO CARRIER arriving ahead of the reply is
    // still seen by OnEmergencyDialReply.
    m_callDropped = false;
    // Relies on the numeric order of the SYS_ states: anything below SYS_NETREADY can only dial as
    // an emergency call, whose reply takes a different path because the modem does not list that
    // call.
    const uint16_t id = m_agent->State() < SYS_NETREADY ? kReqEmergencyDial : kReqDial;
    const PanelAgent::Cookie cookie = Keep(m_pendingDials, pending);
    const int r = m_agent->Dial(id, m_parser.GetString(2), cookie);
    if (r == 0) {
        // Shows dialing at once, before any list contains the call. If the dial fails, the reply
        // handlers undo this with ReCalcGlobalStatus.
        m_calls.UpdateGlobalStatus(CCall::Dialing, 0);
    } else {
        m_pendingDials.erase(cookie);
    }
    return r;
}

int PhonePanelBase::Answer() { return m_agent ? BeginBusy(m_agent->Answer(kReqAnswer, 0)) : kResultNotAllowed; }

// The reply does not carry the target number, so it is kept under the cookie for OnDeflectResult
// and dropped again if the agent refuses the request.
int PhonePanelBase::Deflect(const QString& number) {
    if (m_agent == nullptr) {
        return kResultNotAllowed;
    }
    const PanelAgent::Cookie cookie = m_nextCookie++;
    m_deflectNumbers.emplace(cookie, number);
    const int r = m_agent->Deflect(kReqDeflect, number, cookie);
    if (r != 0) {
        m_deflectNumbers.erase(cookie);
    }
    return BeginBusy(r);
}

int PhonePanelBase::ReplaceActive() {
    return m_agent ? BeginBusy(m_agent->ChangeCallLine(kReqReplace, Pack(1), 0, 0)) : kResultNotAllowed;
}

int PhonePanelBase::HangUp() { return m_agent ? BeginBusy(m_agent->HangUp(kReqRelease, 0)) : kResultNotAllowed; }

int PhonePanelBase::ReleaseCall(int index) {
    if (m_agent == nullptr) {
        return kResultNotAllowed;
    }
    // An emergency call may exist only in the panel's own list, with an index made up in
    // OnEmergencyDialReply, so it is ended with a plain hang-up instead of a command on that
    // index.
    if (m_calls.IsEmCall(index)) {
        return BeginBusy(m_agent->HangUp(kReqRelease, index));
    }
    return BeginBusy(m_agent->ChangeCallLine(kReqRelease, Pack(1), Pack(index), index));
}

int PhonePanelBase::ReleaseHeld() {
    return m_agent ? BeginBusy(m_agent->ChangeCallLine(kReqReleaseHeld, Pack(0), 0, 0)) : kResultNotAllowed;
}

int PhonePanelBase::Transfer() {
    return m_agent ? BeginBusy(m_agent->ChangeCallLine(kReqTransfer, Pack(4), 0, 0)) : kResultNotAllowed;
}

int PhonePanelBase::Swap() {
    return m_agent ? BeginBusy(m_agent->ChangeCallLine(kReqSwap, Pack(2), 0, 0)) : kResultNotAllowed;
}

// Sends the same code as Swap; only the request id differs, which makes OnReply call
// OnSwitchResult instead of OnSwapResult.
int PhonePanelBase::Switch() {
    return m_agent ? BeginBusy(m_agent->ChangeCallLine(kReqSwitch, Pack(2), 0, 0)) : kResultNotAllowed;
}

// The index doubles as the cookie, from which OnReply finds the call again.
int PhonePanelBase::Extract(int index) {
    return m_agent ? BeginBusy(m_agent->ChangeCallLine(kReqExtract, Pack(2), Pack(index), index))
                   : kResultNotAllowed;
}

int PhonePanelBase::Join() {
    if (m_agent == nullptr) {
        return kResultNotAllowed;
    }
    // A held conference is first made active (2), then joined (3).
    const int codes = m_calls.IsMptyHeld(0) ? Pack(2, 3) : Pack(3);
    // Pack(2, 3) gives 0x0302: the low byte 2 runs first, then 3.
    return BeginBusy(m_agent->ChangeCallLine(kReqJoin, codes, 0, 0));
}

int PhonePanelBase::RejectWaiting() {
    return m_agent ? BeginBusy(m_agent->ChangeCallLine(kReqRejectWaiting, Pack(0), 0, 0)) : kResultNotAllowed;
}

// Not counted as busy, unlike the call commands above; the same holds for dialing, PIN and service
// requests.
int PhonePanelBase::SendDtmf(const QString& digits) {
    return m_agent ? m_agent->SendDtmf(kReqDtmf, digits, 0) : kResultNotAllowed;
}

int PhonePanelBase::PinValidate(const QString& pin, const QString& newPin) {
    return m_agent ? m_agent->PinValidate(kReqPin, pin, newPin, 0) : kResultNotAllowed;
}

// Leaves its result in m_parser, where Dial reads it, so nothing else may be parsed between the
// two. The parser is also told whether a call exists.
int PhonePanelBase::ParseDialString(const QString& text) { return m_parser.Parse(text, m_calls.Count() != 0); }

// --- supplementary services ---

int PhonePanelBase::QueryImei() { return m_agent ? m_agent->QueryImei(kReqImei, 0) : kResultNotAllowed; }

// The cookie repeats the password selector, since OnSsReply has no other way to learn which
// password the reply concerns.
int PhonePanelBase::ChangePassword(int which, const QString& oldPwd, const QString& newPwd) {
    return m_agent ? m_agent->ChangePassword(kReqChangePassword, which, oldPwd, newPwd, which) : kResultNotAllowed;
}

int PhonePanelBase::UnblockPin(int which, const QString& puk, const QString& newPin) {
    return m_agent ? m_agent->UnblockPin(kReqUnblockPin, which, puk, newPin, which) : kResultNotAllowed;
}

int PhonePanelBase::QueryClir() { return m_agent ? m_agent->GetClir(kReqClir, 0) : kResultNotAllowed; }

int PhonePanelBase::QueryCallWaiting(int serviceClass) {
    return m_agent ? m_agent->ReadCallWaiting(kReqWaitingQuery, serviceClass, serviceClass) : kResultNotAllowed;
}

int PhonePanelBase::SetCallWaiting(int mode, int serviceClass) {
    // Class in the upper 16 bits, mode in the lower: class 5 with mode 1 gives 0x00050001, which
    // OnSsReply splits back into 1 and 5. Change both places together.
    const PanelAgent::Cookie cookie = (static_cast<PanelAgent::Cookie>(serviceClass) << 16) | (mode & 0xFFFF);
    return m_agent ? m_agent->WriteCallWaiting(kReqWaitingSet, mode, serviceClass, cookie) : kResultNotAllowed;
}

int PhonePanelBase::QueryForwarding(int reason, int serviceClass) {
    return m_agent ? m_agent->ReadCallForward(kReqForwardQuery, reason, serviceClass, serviceClass)
                   : kResultNotAllowed;
}

int PhonePanelBase::SetForwarding(int reason, int mode, const QString& number, int serviceClass, int seconds) {
    if (m_agent == nullptr) {
        return kResultNotAllowed;
    }
    ForwardSetting s;
    s.reason = reason;
    s.mode = mode;
    s.serviceClass = serviceClass;
    // For other modes the number and seconds arguments are ignored and ForwardSetting's defaults
    // are sent.
    if (mode == 1 || mode == 3) {
        s.number = number;
        s.seconds = seconds;
    }
    // A whole setting does not fit in a cookie, so it waits in the map for OnSsReply, which hands
    // it to OnForwardSetResult.
    const PanelAgent::Cookie cookie = m_nextCookie++;
    m_forwardSets.emplace(cookie, s);
    const int r = m_agent->WriteCallForward(kReqForwardSet, s, cookie);
    if (r != 0) {
        m_forwardSets.erase(cookie);
    }
    return r;
}

int PhonePanelBase::QueryBarring(int facility, int serviceClass, const QString& password) {
    // Eight bits each: facility 3 with class 1 gives 0x0103. The layout differs from SetBarring's,
    // where the class sits one byte higher to make room for the mode.
    const PanelAgent::Cookie cookie = ((serviceClass & 0xFF) << 8) | (facility & 0xFF);
    return m_agent ? m_agent->GetCallBarring(kReqBarringQuery, facility, serviceClass, password, cookie)
                   : kResultNotAllowed;
}

int PhonePanelBase::SetBarring(int facility, int mode, const QString& password, int serviceClass) {
    // Facility 3, mode 1 and class 1 give 0x010103. Higher bits of each value are cut off here,
    // though the agent still receives them in full.
    const PanelAgent::Cookie cookie = ((serviceClass & 0xFF) << 16) | ((mode & 0xFF) << 8) | (facility & 0xFF);
    return m_agent ? m_agent->SetCallBarring(kReqBarringSet, facility, mode, password, serviceClass, cookie)
                   : kResultNotAllowed;
}

// --- USSD host ---

int PhonePanelBase::SendUssdRequest(int mode, const QString& text) {
    return m_agent ? m_agent->SetUssd(kReqUssd, mode, text, 0) : kResultNotAllowed;
}

int PhonePanelBase::RequestUssdError() {
    // Same agent call as the one ProcessList makes for lost calls; the separate id routes this
    // answer to the USSD session.
    return m_agent ? m_agent->GetExtendErr(kReqUssdError, 1) : kResultNotAllowed;
}

// Returns true only when the state really changed, so an override can skip its work on a repeat.
bool PhonePanelBase::SetUssdState(int state, const UssdStateData&) {
    if (state == m_ussdState) {
        return false;
    }
    m_ussdState = state;
    return true;
}

// --- notifications with a base ---

bool PhonePanelBase::OnCallListChanged(const CCallList& list) {
    // Must be read before Update replaces the list. The timer follows the change only: when a
    // second call joins a connected one, both values are true and it keeps running.
    const bool wasConnected = m_calls.IsConnected(0);
    if (!m_calls.Update(list)) {
        return false;
    }
    const bool connected = m_calls.IsConnected(0);
    if (connected && !wasConnected) {
        StartDurationTimer();
    } else if (!connected && wasConnected) {
        StopDurationTimer();
    }
    return true;
}

// Clears the busy count because the replies may never come, and empties the call list directly.
// Since ProcessList is bypassed, no cause is asked for and OnCallEnded is not called for the calls
// dropped.
void PhonePanelBase::OnDisconnected(int) {
    if (m_busy != 0) {
        m_busy = 0;
        OnBusyChanged(false);
    }
    OnCallListChanged(CCallList());
}

// --- reports ---

void PhonePanelBase::OnReport(const PanelReport& report) {
    switch (report.id) {
    case URC_SYSSTATE: OnSystemState(report.state.first, report.state.second); break;
    case URC_NOCARRIER:
        // Remembered for an emergency dial still waiting for its reply, which must then not add a
        // call that has already ended.
        m_callDropped = true;
        // The modem's call list does not report the end of an emergency call.
        if (m_calls.Count() == 1 && m_calls.IsEmCall(0)) {
            // Comparing with an empty list makes the emergency call a lost one, so it is reported
            // as ended like any other.
            ProcessList(CCallList(), true);
        } else if (m_calls.Count() == 0) {
            // A call ended before its ring was seen (RING and NO CARRIER
            // at once): the modem may have filed it in its lists.
            OnCallEndedUnseen();
        }
        break;
    case URC_CSSI: OnSsi(report.ssn); break;
    case URC_CSSU: OnSsu(report.ssn); break;
    case URC_CUSD: m_ussdSession.OnEvent(kUssdNetwork, 0, report.ussd); break;
    case URC_CMEERROR: m_ussdSession.OnEvent(kUssdAbort, 0, {}); break;
    case URC_CCCM: OnCallMeter(report.value); break;
    case URC_CCWV: OnAcmMaxReached(); break;
    case URC_CALLLIST: ProcessList(report.calls, true); break;
    default: break;
    }
}

void PhonePanelBase::OnSystemState(int state, int second) {
    switch (state) {
    case SYS_NODEV:
    case SYS_DISC: OnDisconnected(state); break;
    case SYS_ATREADY: OnAtReady(); break;
    case SYS_NOSIM:
    case SYS_BADSIM:
    case SYS_SIMOK:
    case SYS_PINREADY: OnSimState(state); break;
    case SYS_PINREQ:
    case SYS_PUKREQ: OnPinState(0, state, second); break;
    case SYS_NONETWORK:
    case SYS_NETSEARCH: OnOperator(state, QString()); break;
    case SYS_NETREADY:
    case SYS_NETHOME:
    case SYS_NETROAMING:
        // If the query cannot even be sent, no reply will follow, so the state is reported at once
        // with an empty name.
        if (QueryOperatorFor(state, 0) != 0) {
            OnOperator(state, QString());
        }
        break;
    default: break;
    }
    // Applies to every state below network ready, including those not handled in the switch, and
    // again depends on the order of the SYS_ values.
    if (state < SYS_NETREADY) {
        SetUssdState(kUssdIdle, {});
    }
}

int PhonePanelBase::QueryOperatorFor(int state, int retries) {
    // Retries above, state below: retry 2 for a state of value 9 gives 0x00020009, which
    // OnOperatorReply takes apart.
    const PanelAgent::Cookie cookie = (static_cast<PanelAgent::Cookie>(retries) << 16) | (state & 0xFFFF);
    return m_agent ? m_agent->QueryOperator(kReqOperator, cookie) : kResultNotAllowed;
}

// Finds ended and new calls by comparing fresh with m_calls, then stores fresh. Pass lostPass as
// false when the caller hands the released calls to its own result handler; otherwise they would
// be reported twice. The list is taken by value because it is edited here.
void PhonePanelBase::ProcessList(CCallList fresh, bool lostPass) {
    if (lostPass) {
        CCallList lost;
        if (m_calls.GetLostCalls(lost, fresh) && lost.Count() > 0) {
            // The end cause needs another request, and by its reply m_calls no longer holds these
            // calls, so they are kept under the cookie. If the request fails they are reported
            // immediately with cause -1.
            const PanelAgent::Cookie cookie = m_nextCookie++;
            m_lostLists.emplace(cookie, lost);
            if (m_agent == nullptr || m_agent->GetExtendErr(kReqExtendedError, cookie) != 0) {
                m_lostLists.erase(cookie);
                ReportEnded(lost, -1, QString());
            }
        }
    }
    CCallList added;
    if (m_calls.GetNewCalls(added, fresh)) {
        for (auto pos = added.GetFirstPos(); const CCall* c = added.GetNext(pos);) {
            CCall call(*c);
            if (call.IsRinging()) {
                OnIncomingCall(&call);
            } else if (call.IsOutgoing()) {
                OnOutgoingCall(&call);
            } else {
                continue;
            }
            // The handlers get a pointer to a copy and may change it; this writes their changes
            // back so that they reach m_calls below.
            fresh.Update(call);
        }
    }
    OnCallListChanged(fresh);
}

// Each handler call gets its own copy, so changes made there do not reach the list.
void PhonePanelBase::ReportEnded(const CCallList& lost, int cause, const QString& text) {
    for (auto pos = lost.GetFirstPos(); const CCall* c = lost.GetNext(pos);) {
        CCall call(*c);
        OnCallEnded(&call, cause, text);
    }
}

// --- replies ---

CCall PhonePanelBase::RingingCopy() const {
    // Returns a copy because the pointer refers into m_calls, which the reply handling is about to
    // replace. With no ringing or waiting call the result is a default CCall.
    const CCall* ringing = m_calls.GetIncomingCall();
    if (ringing == nullptr) {
        ringing = m_calls.GetWaitingCall();
    }
    return ringing ? CCall(*ringing) : CCall();
}

void PhonePanelBase::OnReply(const PanelReply& reply) {
    const bool ok = reply.code == 0;
    switch (reply.id) {
    case kReqDial: OnDialReply(reply); break;
    case kReqEmergencyDial: OnEmergencyDialReply(reply); break;
    case kReqRelease:
    case kReqRejectWaiting:
    case kReqReleaseHeld: {
        CCallList released;
        if (ok) {
            // With the network ready, the released calls are those missing from the reply's list,
            // worked out before ProcessList overwrites m_calls. Below that the list cannot be
            // relied on for emergency calls, so every call counts as released. On failure the list
            // stays empty and m_calls is untouched.
            if (m_agent && m_agent->State() >= SYS_NETREADY) {
                m_calls.GetLostCalls(released, reply.calls);
                ProcessList(reply.calls, false);
            } else {
                released = m_calls;
                OnCallListChanged(CCallList());
            }
        }
        OnReleaseResult(released, reply.code);
        break;
    }
    case kReqAnswer: {
        // Taken before ProcessList, after which the answered call would no longer be found as
        // ringing.
        CCall call = RingingCopy();
        if (ok) {
            ProcessList(reply.calls, true);
        }
        OnAnswerResult(&call, reply.code);
        break;
    }
    case kReqSwap:
    case kReqSwitch:
    case kReqJoin:
        if (ok) {
            ProcessList(reply.calls, true);
        }
        if (reply.id == kReqSwap) {
            OnSwapResult(reply.code);
        } else if (reply.id == kReqSwitch) {
            OnSwitchResult(reply.code);
        } else {
            OnJoinResult(reply.code);
        }
        break;
    case kReqDeflect: {
        CCall call = RingingCopy();
        const auto it = m_deflectNumbers.find(reply.cookie);
        const QString number = it != m_deflectNumbers.end() ? it->second : QString();
        // Erased whatever the result, as no second reply will use the entry.
        if (it != m_deflectNumbers.end()) {
            m_deflectNumbers.erase(it);
        }
        if (ok) {
            ProcessList(reply.calls, false);
        }
        OnDeflectResult(&call, number, reply.code);
        break;
    }
    case kReqExtract: {
        // Looked up before the new list is stored; an index no longer present gives a default
        // CCall.
        const CCall* c = m_calls.Get(static_cast<int>(reply.cookie));
        CCall call = c ? CCall(*c) : CCall();
        if (ok) {
            ProcessList(reply.calls, true);
        }
        OnExtractResult(&call, reply.code);
        break;
    }
    case kReqReplace: {
        // Both the waiting call and the released ones must be read from the old list, as
        // ProcessList replaces it. OnReplaceResult then reports them, hence the false.
        const CCall* w = m_calls.GetWaitingCall();
        CCall call = w ? CCall(*w) : CCall();
        CCallList released;
        if (ok) {
            m_calls.GetLostCalls(released, reply.calls);
            ProcessList(reply.calls, false);
        }
        OnReplaceResult(released, &call, reply.code);
        break;
    }
    case kReqTransfer: {
        CCallList released;
        if (ok) {
            m_calls.GetLostCalls(released, reply.calls);
            ProcessList(reply.calls, false);
        }
        OnTransferResult(released, reply.code);
        break;
    }
    case kReqDtmf: OnDtmfResult(reply.code); break;
    case kReqExtendedError: {
        const auto it = m_lostLists.find(reply.cookie);
        // The reply's code is not checked: even if the cause query failed, the calls must still be
        // reported as ended, with whatever the error holds.
        if (it != m_lostLists.end()) {
            const CCallList lost = std::move(it->second);
            m_lostLists.erase(it);
            ReportEnded(lost, reply.error.cause, reply.error.report);
        }
        break;
    }
    case kReqPin:
        // Only these two codes pass on the reply's pair, in the places where OnSystemState puts
        // the state and its second value; for other codes both are 0.
        if (reply.code == 16 || reply.code == 12) {
            OnPinState(reply.code, reply.pair.first, reply.pair.second);
        } else {
            OnPinState(reply.code, 0, 0);
        }
        break;
    case kReqOperator: OnOperatorReply(reply); break;
    case kReqUssd: m_ussdSession.OnEvent(kUssdNetwork, reply.code, {}); break;
    case kReqUssdError: m_ussdSession.OnEvent(kUssdNetwork, reply.code, UssdErrorReply{reply.error}); break;
    default: break;
    }
}

void PhonePanelBase::OnDialReply(const PanelReply& reply) {
    // An unknown cookie means the dial is no longer pending, and the reply is ignored.
    const auto it = m_pendingDials.find(reply.cookie);
    if (it == m_pendingDials.end()) {
        return;
    }
    CCall pending = std::move(it->second);
    m_pendingDials.erase(it);

    CCallList fresh = reply.calls;
    const CCall* found = nullptr;
    CCallList added;
    // A new outgoing call in the list counts as success even when the code is an error, unless the
    // dial was cancelled.
    if (reply.code != kResultCancelled && m_calls.GetNewCalls(added, fresh)) {
        for (auto pos = added.GetFirstPos(); const CCall* c = added.GetNext(pos);) {
            if (c->IsMoCall()) {
                found = c;
                break;
            }
        }
    }
    if (found != nullptr) {
        CCall call(*found);
        // The name from the modem wins; the one given to Dial only fills a gap.
        if (call.m_strAlpha.isEmpty()) {
            call.m_strAlpha = pending.m_strAlpha;
        }
        if (pending.m_pDtmf) {
            call.SetDtmf(*pending.m_pDtmf);
        }
        // The name and tones go into the list first, so ProcessList gives them to OnOutgoingCall
        // and stores them before OnDialResult runs.
        fresh.Update(call);
        ProcessList(fresh, true);
        OnDialResult(&call, 0, 0);
        return;
    }
    // No call of ours was found, so the dial is reported as failed with -1 even for code 0, though
    // that reply's list is still taken over.
    if (reply.code == 0) {
        ProcessList(fresh, true);
    } else {
        m_calls.ReCalcGlobalStatus();
    }
    OnDialResult(&pending, -1, 0);
}

void PhonePanelBase::OnEmergencyDialReply(const PanelReply& reply) {
    const auto it = m_pendingDials.find(reply.cookie);
    if (it == m_pendingDials.end()) {
        return;
    }
    CCall call = std::move(it->second);
    m_pendingDials.erase(it);
    // Before network ready the modem does not list the emergency call: the
    // panel makes it up.
    if (reply.code == 0 && !m_callDropped && m_agent && m_agent->State() >= SYS_NOSIM) {
        // The made-up entry bypasses ProcessList, so OnOutgoingCall is not called for it. It stays
        // until a release, a disconnect, a NO CARRIER or a newer list removes it.
        call.m_nIndex = 1;
        call.m_nState = CCall::Alerting;
        call.SetDuration(0);
        CCallList one;
        one.Append(call);
        OnCallListChanged(one);
        OnDialResult(&call, 0, 0);
        return;
    }
    m_calls.ReCalcGlobalStatus();
    OnDialResult(&call, -1, 0);
}

void PhonePanelBase::OnOperatorReply(const PanelReply& reply) {
    const int state = static_cast<int>(reply.cookie & 0xFFFF);
    const int retries = static_cast<int>(reply.cookie >> 16);
    if (reply.code == 0 && !reply.text.isEmpty()) {
        OnOperator(state, reply.text);
    } else if (retries >= kMaxOperatorRetries) {
        OnOperator(state, QString());
    } else if (QueryOperatorFor(state, retries + 1) != 0) {
        OnOperator(state, QString());
    }
}

// Handles the service request ids that OnReply ignores, unpacking from the cookie what the request
// packed into it.
void PhonePanelBase::OnSsReply(const PanelReply& reply) {
    const int c = static_cast<int>(reply.cookie);
    switch (reply.id) {
    case kReqImei: OnImeiResult(reply.code, reply.text); break;
    case kReqChangePassword: OnChangePasswordResult(reply.code, c); break;
    case kReqUnblockPin: OnUnblockPinResult(reply.code, c); break;
    case kReqClir: OnClirResult(reply.code, (reply.value >> 16) & 0xFFFF); break;
    case kReqWaitingQuery: OnCallWaitingQueryResult(reply.code, reply.value, c); break;
    case kReqWaitingSet: OnCallWaitingSetResult(reply.code, c & 0xFFFF, (c >> 16) & 0xFFFF); break;
    // The pointer is only borrowed from the reply, so the handler must copy what it wants to keep.
    case kReqForwardQuery: OnForwardQueryResult(reply.code, c, reply.forward.get()); break;
    case kReqForwardSet: {
        const auto it = m_forwardSets.find(reply.cookie);
        if (it != m_forwardSets.end()) {
            // Copied out before the erase, which would otherwise leave the handler with a
            // reference to a destroyed entry.
            const ForwardSetting s = it->second;
            m_forwardSets.erase(it);
            OnForwardSetResult(reply.code, s);
        }
        break;
    }
    case kReqBarringQuery: OnBarringQueryResult(reply.code, c & 0xFF, reply.value, (c >> 8) & 0xFF); break;
    case kReqBarringSet: OnBarringSetResult(reply.code, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); break;
    default: break;
    }
}
