#pragma once
// Requests, their replies and the two request queues.
//
// A request method of the agent builds a CBaseReq with copies of its
// arguments and queues it; the request thread asks it for a response
// (AllocResp), runs Execute against the connection and answers the caller
// with Respond: the caller's message, wParam = (code << 16) | request id,
// lParam = the response with one reference for the receiver.

#include "modem/agent/agent_types.h"
#include "modem/agent/heap_object.h"
#include "platform/msg_window.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

class Connection;
class CCallList;

// The reply object: the caller's cookie, and in CRespType a typed value.
class CResponse : public CRefCounted {
public:
    explicit CResponse(intptr_t cookie = 0) : m_nCookie(cookie) {}
    const intptr_t m_nCookie;
};

template <class T>
class CRespType : public CResponse {
public:
    explicit CRespType(intptr_t cookie = 0) : CResponse(cookie) {}
    T m_value{};
};

class CBaseReq {
public:
    CBaseReq() = default;
    virtual ~CBaseReq() = default;
    CBaseReq(const CBaseReq&) = delete;
    CBaseReq& operator=(const CBaseReq&) = delete;

    virtual int Execute(Connection* conn, CResponse* resp) = 0;
    // Whether Close and Suspend let this request end by itself rather than
    // cancel it while it runs: what it changes on the modem must not be
    // left unknown (a cancelled command may have been done all the same).
    virtual bool RunsOutBeforePowerOff() const { return false; }
    // A new response holding the cookie; one reference, the caller's.
    virtual CResponse* AllocResp() const { return new CResponse(m_nCookie); }

    // Posts the reply with one more reference on resp; false (and the
    // reference taken back) when the window is gone.
    bool Respond(int code, CResponse* resp) const;

    void SetCaller(twl::HWND hwnd, twl::UINT msg, uint16_t id, intptr_t cookie) {
        m_hWnd = hwnd;
        m_nMsg = msg;
        m_nId = id;
        m_nCookie = cookie;
    }

    twl::HWND m_hWnd = nullptr;
    twl::UINT m_nMsg = 0;
    intptr_t m_nCookie = 0;
    uint16_t m_nId = 0;
    uint16_t m_nNotify = 0;  // 1: the agent also takes the response (call changes)
    // Holds what the request's pointers point into until the request is
    // deleted (run or dropped), also when its asker is gone meanwhile.
    std::shared_ptr<void> m_keep;

    // Shared steps of the executions.
    static const char* GetFacility(int index);            // null for an index without code
    static int GetPwdType(const std::string& text);       // a system state, -1 unknown
    // -1 when the query failed; kAttemptsUnknown when the modem tells no count.
    static int GetPwdRemain(Connection* conn, int type);
    static int GetPwdState(Connection* conn, DualWord& out, int which);
    static int ListCalls(Connection* conn, CCallList& out);
    static int WaitNewCall(Connection* conn, const CCallList& before, CCallList& after);
};

// Answers a request with 32514 (it never runs) and deletes it.
void DeleteOP(CBaseReq* req);

// Input bundles: flat records of copied arguments.
template <int N>
struct _N_Struct {
    std::array<int, N> m_n{};
};
template <int N>
struct _S_Struct {
    std::array<QString, N> m_s{};
};
template <int N, int S>
struct _NS_Struct {
    std::array<int, N> m_n{};
    std::array<QString, S> m_s{};
};
template <int P>
struct _P_Struct {
    std::array<void*, P> m_p{};
};
template <int S, int P>
struct _SP_Struct {
    std::array<QString, S> m_s{};
    std::array<void*, P> m_p{};
};
template <int N, int S, int P>
struct _NSP_Struct {
    std::array<int, N> m_n{};
    std::array<QString, S> m_s{};
    std::array<void*, P> m_p{};
};

// No inputs, a typed response.
template <class R>
class CRequestT : public CBaseReq {
public:
    CResponse* AllocResp() const override { return new CRespType<R>(m_nCookie); }
    static R& Value(CResponse* resp) { return static_cast<CRespType<R>*>(resp)->m_value; }
};

// Inputs, a plain response.
template <class In>
class CRequestD : public CBaseReq {
public:
    In m_in{};
};

// Inputs and a typed response.
template <class In, class R>
class CRequestDT : public CRequestT<R> {
public:
    In m_in{};
};

// One FIFO of pending requests with its own lock. The lock is never held
// while the agent's lock is taken, nor the other way round, and no request
// is answered under it.
class CRequestQue {
public:
    CRequestQue() = default;
    ~CRequestQue();
    CRequestQue(const CRequestQue&) = delete;
    CRequestQue& operator=(const CRequestQue&) = delete;

    bool push(CBaseReq* req);
    CBaseReq* pop();  // null when empty
    // Answers every pending request with 32514, head first, and empties the
    // queue; always true.
    bool clear();
    int count() const;

private:
    mutable std::mutex m_lock;
    std::list<CBaseReq*> m_list;
    // Changed under m_lock; read without it by pop, so that the request
    // thread looks into an empty queue without taking the lock.
    std::atomic<int> m_nCount{0};
};
