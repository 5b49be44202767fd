/*
 * Turns the page's SMS calls into agent requests, and the agent's reply messages back into handler
 * calls. Queue copies the caller's message, draws a ticket and, once the agent accepts, files both
 * in the in-flight map. The reply brings the ticket back through the message window, where OnReply
 * finds the entry, fills the caller's message and calls the handler.
 */
#include "pages/message/agent_requests.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/heap_object.h"
#include "modem/agent/request.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/sms_message.h"

namespace msg {

AgentSmsRequests::AgentSmsRequests(CBrenvik& agent, twl::MessageLoop& loop, Handler handler)
    : agent_(agent), handler_(std::move(handler)) {
    // The request methods and this window's replies share the in-flight map without a lock, so
    // both must run on the loop's thread.
    hwnd_ = twl::CreateMessageWindow(loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
        if (m != WM_AGENT_REPLY)
            return twl::DefWindowProc(h, m, w, l);
        OnReply(w, l);
        return twl::LRESULT{0};
    });
}

AgentSmsRequests::~AgentSmsRequests() {
    // Replies still on their way find no window; the requests keep their own
    // copies until the agent is done with them.
    twl::DestroyWindow(hwnd_);
}

void AgentSmsRequests::OnReply(twl::WPARAM w, twl::LPARAM l) {
    SmsReply reply;
    reply.id = ReplyId(w);
    reply.result = ReplyCode(w);
    Pending pending;
    if (auto* resp = reinterpret_cast<CResponse*>(l)) {
        // An unknown ticket leaves pending empty: the handler still gets the reply, but with
        // cookie 0 and no message written.
        const auto it = inFlight_.find(resp->m_nCookie);
        if (it != inFlight_.end()) {
            pending = std::move(it->second);
            inFlight_.erase(it);
        }
        reply.cookie = pending.cookie;
        // The response's type follows from the request id alone, so a new request with another
        // value type needs its own branch here.
        if (reply.id == kReqCount)
            reply.values = static_cast<CRespType<std::vector<int>>*>(resp)->m_value;
        else
            reply.ok = static_cast<CRespType<signed char>*>(resp)->m_value;
    }
    // The response is let go only now, after its cookie and value have been read.
    ReleaseLParam(l);
    // The result reaches the caller's message on this thread, now that the
    // agent is done with its copy.
    if (pending.caller && pending.work)
        *pending.caller = *pending.work;
    // Called last, when the entry is gone and the caller's message is filled, so the handler can
    // read the result and queue the next request.
    if (handler_)
        handler_(reply);
}

// The caller's message must stay alive until its reply or until the adapter goes, because OnReply
// writes through this pointer.
int AgentSmsRequests::Queue(SMSMessage* caller, intptr_t cookie, const Ask& ask) {
    Pending pending;
    pending.caller = caller;
    pending.cookie = cookie;
    if (caller)
        pending.work = std::make_shared<SMSMessage>(*caller);
    // The agent gets the ticket instead of the caller's cookie, which need not be unique: two
    // sends both have cookie 0 but travel as, say, 1 and 2.
    const intptr_t ticket = nextTicket_++;
    const int code = ask(pending.work.get(), ticket, pending.work);
    if (code == 0)
        inFlight_.emplace(ticket, std::move(pending));
    return code;
}

int AgentSmsRequests::SendSms(SMSMessage* message) {
    return Queue(message, 0, [this](SMSMessage* work, intptr_t ticket, std::shared_ptr<void> keep) {
        return agent_.SendSMS(hwnd_, WM_AGENT_REPLY, kReqSend, work, ticket, std::move(keep));
    });
}

int AgentSmsRequests::ReadSms(SMSMessage* buffer, const QString& storage, int index) {
    // Capturing by reference is sound because Queue runs the lambda before it returns.
    return Queue(buffer, 0, [&](SMSMessage* work, intptr_t ticket, std::shared_ptr<void> keep) {
        return agent_.ReadSMS(hwnd_, WM_AGENT_REPLY, kReqRead, work, storage, index, ticket, std::move(keep));
    });
}

int AgentSmsRequests::WriteSms(SMSMessage* message, const QString& storage, int cookie) {
    return Queue(message, cookie, [&](SMSMessage* work, intptr_t ticket, std::shared_ptr<void> keep) {
        return agent_.WriteSMS(hwnd_, WM_AGENT_REPLY, kReqWrite, work, storage, ticket, std::move(keep));
    });
}

int AgentSmsRequests::ReplaceSms(SMSMessage* message) {
    return Queue(message, 0, [this](SMSMessage* work, intptr_t ticket, std::shared_ptr<void> keep) {
        return agent_.ReplaceSMS(hwnd_, WM_AGENT_REPLY, kReqReplace, work, ticket, std::move(keep));
    });
}

int AgentSmsRequests::EraseSms(SMSMessage* message, int cookie) {
    return Queue(message, cookie, [this](SMSMessage* work, intptr_t ticket, std::shared_ptr<void> keep) {
        return agent_.EraseSMS(hwnd_, WM_AGENT_REPLY, kReqEraseOut, work, ticket, std::move(keep));
    });
}

int AgentSmsRequests::CountSms(const QString& storage, int cookie) {
    return Queue(nullptr, cookie, [&](SMSMessage*, intptr_t ticket, std::shared_ptr<void>) {
        return agent_.GetSMSNumber(hwnd_, WM_AGENT_REPLY, kReqCount, storage, ticket);
    });
}

}  // namespace msg
