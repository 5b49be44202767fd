// Executions of the call-control, forwarding, broadcast and counter requests.

#include "modem/agent/session/requests.h"

#include "modem/link/connection.h"
#include "modem/link/me_drv.h"

#include <QStringList>

namespace {
// An emergency call dialled without a network gets no listing; give the
// modem this long before answering.
constexpr int kNoNetworkDialMs = 2500;
}  // namespace

int CReqQueryCall::Execute(Connection* conn, CResponse* resp) { return ListCalls(conn, Value(resp)); }

// With a network, the calls are listed before dialling so that WaitNewCall can tell the new call
// from those already there. If that listing fails, nothing is dialled.
int CReqMakeCall::Execute(Connection* conn, CResponse* resp) {
    const bool withNetwork = m_in.m_n[0] != 0;
    CCallList before;
    if (withNetwork) {
        const int code = ListCalls(conn, before);
        if (code != 0) {
            return code;
        }
    }
    const int code = conn->MakeMOCall(m_in.m_s[0]);
    // No list is filled in on this path; the caller gets the dial's own code after the pause.
    if (!withNetwork) {
        RequestSleep(kNoNetworkDialMs);
        return code;
    }
    // After a failed dial the code returned is that of the new listing, so the caller can see 0
    // together with a list that lacks the call.
    if (code != 0) {
        return ListCalls(conn, Value(resp));
    }
    return WaitNewCall(conn, before, Value(resp));
}

// The result of answering is not passed on: the list read afterwards shows what became of the
// call.
int CReqAnswerCall::Execute(Connection* conn, CResponse* resp) {
    conn->AnswerMTCall();
    return ListCalls(conn, Value(resp));
}

int CReqHoldCall::Execute(Connection* conn, CResponse* resp) {
    const int code = conn->ChangeCallLine(m_in.m_n[0], m_in.m_n[1]);
    // A time-out leaves open whether the modem acted, so it goes on to the listing like a success.
    if (code != 0 && code != RESULT_TIMEOUT) {
        const bool releaseHeldOrWaiting = m_in.m_n[0] == 0 && m_in.m_n[1] == 0;
        return releaseHeldOrWaiting && code != RESULT_CANCELLED ? RejectAlone(conn, resp, code) : code;
    }
    return ListCalls(conn, Value(resp));
}

// Some modems take AT+CHLD=0 for a waiting call only, not for a call that
// rings with no other call: that one is hung up instead, as a modem that
// takes it would have rejected it.
int CReqHoldCall::RejectAlone(Connection* conn, CResponse* resp, int refused) {
    CCallList now;
    // Only a single incoming call may be hung up here; in every other case, a failed listing
    // included, the caller gets the first refusal back.
    if (ListCalls(conn, now) != 0 || now.Count() != 1 || !now.IsIncoming(0)) {
        return refused;
    }
    const int code = conn->RejectRingingCall();
    if (code != 0 && code != RESULT_TIMEOUT) {
        return code;
    }
    return ListCalls(conn, Value(resp));
}

int CReqEndCall::Execute(Connection* conn, CResponse* resp) {
    const int code = conn->TerminateCall();
    if (m_in.m_n[0] == 0) {
        return code;
    }
    return ListCalls(conn, Value(resp));
}

int CReqDeflectCall::Execute(Connection* conn, CResponse* resp) {
    conn->DeflectCall(m_in.m_s[0], -1);
    return ListCalls(conn, Value(resp));
}

int CReqSendDtmf::Execute(Connection* conn, CResponse*) {
    // A non-zero number is one tone's character code; otherwise the string is sent tone by tone up
    // to the first failure, so if 2 fails in "12#", the # is not sent.
    if (m_in.m_n[0] != 0) {
        return conn->TransferDTMFTone(static_cast<char>(m_in.m_n[0]));
    }
    for (const QChar ch : m_in.m_s[0]) {
        const int code = conn->TransferDTMFTone(static_cast<char>(ch.toLatin1()));
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

CReqWriteCF::CReqWriteCF(const CFSTRUCT& cf) {
    // Execute reads these back by position, so both must keep the same order.
    m_in.m_n = {cf.reason, cf.active, cf.classMask, cf.GetTime(1)};
    m_in.m_s[0] = cf.GetNumber(1);
}

int CReqWriteCF::Execute(Connection* conn, CResponse*) {
    CFSTRUCT cf;
    cf.reason = m_in.m_n[0];
    cf.active = static_cast<uint8_t>(m_in.m_n[1]);
    cf.classMask = static_cast<uint8_t>(m_in.m_n[2]);
    cf.SetTime(m_in.m_n[3], 255);
    cf.SetNumber(m_in.m_s[0], 255);
    return conn->SetCallForward(cf);
}

int CReqGetCbsInfo::Execute(Connection* conn, CResponse* resp) {
    CBSInfo& info = Value(resp);
    info.etws = m_in.m_n[0];
    info.etwsChannel = m_in.m_s[0];
    const int code = conn->GetCBSInfo(info);
    if (code != 0 || info.etws == 0) {
        return code;
    }
    return SetETWSChannel(*conn, info);
}

int CReqGetCbsInfo::SetETWSChannel(Connection& conn, const CBSInfo& info) {
    QString mids;
    // Each entry gets a trailing comma: 50 and 150 give "50,150,". The search and the append below
    // both rely on it.
    for (const QString& c : info.channels) {
        mids += c + u',';
    }
    // A lone comma comes from one empty channel and counts as an empty list.
    if (mids.size() == 1) {
        mids.clear();
    }
    const QString dcs = QStringList(info.languages.begin(), info.languages.end()).join(u',');
    if (info.etwsChannel.isEmpty()) {
        return 0;
    }
    bool added = false;
    // Whole entries are compared: channel 50 is not in a list holding 150.
    if ((u',' + mids).contains(u',' + info.etwsChannel + u',')) {
        if (!mids.isEmpty()) {
            mids.chop(1);
        }
    } else {
        // The list is empty or ends in a comma here, so adding 4352 to "50,150," gives
        // "50,150,4352".
        mids += info.etwsChannel;
        added = true;
    }
    // The modem is written to only if broadcasts are off or the list has grown.
    if (info.enabled == 0 || added) {
        return conn.SetCBMode(0, 1, dcs, mids);
    }
    return 0;
}

int CReqGetPUC::Execute(Connection* conn, CResponse* resp) {
    QString currency, price;
    const int code = conn->QueryPricePerUnit(currency, price);
    Value(resp) = {currency, price};
    return code;
}

int CReqCountPbk::Execute(Connection* conn, CResponse* resp) {
    int counts[4] = {0, 0, 0, 0};
    const int code = conn->GetTotalPhonebookNumber(m_in.m_s[0], counts, 255);
    // The answer's order differs from the modem's: counts 10, 20, 30, 40 become 10, 30, 40, 20.
    // After a failure, entries not filled in stay 0.
    Value(resp) = {counts[0], counts[2], counts[3], counts[1]};
    return code;
}
