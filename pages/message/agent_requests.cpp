#include "pages/message/agent_requests.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/heap_object.h"
#include "modem/agent/request.h"
#include "modem/agent/session/brenvik.h"

namespace msg {

AgentSmsRequests::AgentSmsRequests(CBrenvik& agent, twl::MessageLoop& loop, Handler handler)
    : agent_(agent), handler_(std::move(handler)) {
    hwnd_ = twl::CreateMessageWindow(loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
        if (m != WM_AGENT_REPLY)
            return twl::DefWindowProc(h, m, w, l);
        SmsReply reply;
        reply.id = ReplyId(w);
        reply.result = ReplyCode(w);
        if (auto* resp = reinterpret_cast<CResponse*>(l)) {
            reply.cookie = resp->m_nCookie;
            if (reply.id == kReqCount)
                reply.values = static_cast<CRespType<std::vector<int>>*>(resp)->m_value;
            else
                reply.ok = static_cast<CRespType<signed char>*>(resp)->m_value;
        }
        ReleaseLParam(l);
        if (handler_)
            handler_(reply);
        return twl::LRESULT{0};
    });
}

AgentSmsRequests::~AgentSmsRequests() {
    twl::DestroyWindow(hwnd_);
}

int AgentSmsRequests::SendSms(SMSMessage* message) {
    return agent_.SendSMS(hwnd_, WM_AGENT_REPLY, kReqSend, message, 0);
}

int AgentSmsRequests::ReadSms(SMSMessage* buffer, const QString& storage, int index) {
    return agent_.ReadSMS(hwnd_, WM_AGENT_REPLY, kReqRead, buffer, storage, index, 0);
}

int AgentSmsRequests::WriteSms(SMSMessage* message, const QString& storage, int cookie) {
    return agent_.WriteSMS(hwnd_, WM_AGENT_REPLY, kReqWrite, message, storage, cookie);
}

int AgentSmsRequests::ReplaceSms(SMSMessage* message) {
    return agent_.ReplaceSMS(hwnd_, WM_AGENT_REPLY, kReqReplace, message, 0);
}

int AgentSmsRequests::EraseSms(SMSMessage* message, int cookie) {
    return agent_.EraseSMS(hwnd_, WM_AGENT_REPLY, kReqEraseOut, message, cookie);
}

int AgentSmsRequests::CountSms(const QString& storage, int cookie) {
    return agent_.GetSMSNumber(hwnd_, WM_AGENT_REPLY, kReqCount, storage, cookie);
}

}  // namespace msg
