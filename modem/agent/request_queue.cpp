#include "modem/agent/request.h"

#include "modem/link/me_drv.h"

bool CBaseReq::Respond(int code, CResponse* resp) const {
    return PostCounted(m_hWnd, m_nMsg, MakeReplyWParam(code, m_nId), resp);
}

void DeleteOP(CBaseReq* req) {
    CResponse* resp = req->AllocResp();
    req->Respond(RESULT_CANCELLED, resp);
    resp->Release();
    delete req;
}

CRequestQue::~CRequestQue() { clear(); }

bool CRequestQue::push(CBaseReq* req) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_list.push_back(req);
    ++m_nCount;
    return true;
}

CBaseReq* CRequestQue::pop() {
    // A push that this misses wakes the request thread after it, which
    // pops again.
    if (m_nCount.load() == 0) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_list.empty()) {
        return nullptr;
    }
    CBaseReq* req = m_list.front();
    m_list.pop_front();
    --m_nCount;
    return req;
}

bool CRequestQue::clear() {
    std::list<CBaseReq*> taken;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        taken.swap(m_list);
        m_nCount = 0;
    }
    // Answered outside the lock: posting may run drop procs of other code.
    for (CBaseReq* req : taken) {
        DeleteOP(req);
    }
    return true;
}

int CRequestQue::count() const { return m_nCount.load(); }
