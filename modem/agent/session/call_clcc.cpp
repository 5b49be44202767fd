// CCall built from one +CLCC record.

#include "modem/agent/call_list.h"

#include "modem/link/connection_records_call.h"

void CCall::AssignCall(const CALL& call) {
    m_nIndex = call.index;
    m_nDir = call.direction;
    m_nState = call.state;
    m_nMode = call.mode;
    m_nMpty = call.mpty;
    m_strNumber = call.number;
    m_nType = static_cast<int16_t>(call.type);
    m_strAlpha = call.alpha;
    // Type 145 marks an international number, so 4915550100 of that type is stored as +4915550100.
    // An empty number stays empty instead of becoming a lone plus.
    if (!m_strNumber.isEmpty() && call.type == 145 && !m_strNumber.startsWith(u'+')) {
        m_strNumber.prepend(u'+');
    }
    m_tStart = std::time(nullptr);
    // Zero means not connected yet; a call first seen as connected counts from this moment.
    m_tConnected = IsConnected() ? m_tStart : 0;
    m_nDuration = 0;
    m_pDtmf.reset();
}

CCall::CCall(const CALL& call) { AssignCall(call); }

CCall& CCall::operator=(const CALL& call) {
    AssignCall(call);
    m_tStart = std::time(nullptr);
    return *this;
}
