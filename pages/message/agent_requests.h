#pragma once
// The message requests of the chains made through the modem agent. The
// adapter owns the message window the agent replies to and hands every reply
// to its handler with the request id, result, success value and cookie.

#include "pages/message/sms_requests.h"

#include "platform/msg_window.h"

#include <functional>
#include <vector>

class CBrenvik;

namespace msg {

// Request ids of the message requests.
enum : unsigned {
    kReqEraseOut = 1,
    kReqRead = 10,
    kReqSend = 11,
    kReqWrite = 12,
    kReqReplace = 14,
    kReqCount = 17,
};

struct SmsReply {
    unsigned id = 0;
    int result = -1;
    // The request's success flag (send, read, write, replace, erase).
    int ok = 0;
    // The count values (first, last, used) of a count reply.
    std::vector<int> values;
    intptr_t cookie = 0;
};

class AgentSmsRequests : public SmsRequests {
public:
    using Handler = std::function<void(const SmsReply&)>;

    AgentSmsRequests(CBrenvik& agent, twl::MessageLoop& loop, Handler handler);
    ~AgentSmsRequests() override;
    AgentSmsRequests(const AgentSmsRequests&) = delete;
    AgentSmsRequests& operator=(const AgentSmsRequests&) = delete;

    int SendSms(SMSMessage* message) override;
    int ReadSms(SMSMessage* buffer, const QString& storage, int index) override;
    int WriteSms(SMSMessage* message, const QString& storage, int cookie) override;
    int ReplaceSms(SMSMessage* message) override;
    int EraseSms(SMSMessage* message, int cookie) override;
    int CountSms(const QString& storage, int cookie) override;

    twl::HWND Hwnd() const { return hwnd_; }

private:
    CBrenvik& agent_;
    Handler handler_;
    twl::HWND hwnd_ = nullptr;
};

}  // namespace msg
