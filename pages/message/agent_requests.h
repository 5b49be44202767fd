#pragma once
// The message requests of the chains made through the modem agent. The
// adapter owns the message window the agent replies to and hands every reply
// to its handler with the request id, result, success value and cookie.
//
// The agent's request thread never touches the caller's message: each
// request works on a copy that the request itself keeps alive, and the
// adapter copies the result back into the caller's message when the reply
// arrives. So the page may go, with the adapter, while requests are in
// flight, in whatever order its parts are destroyed.

#include "pages/message/sms_requests.h"

#include "platform/msg_window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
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

    // Requests whose reply has not come yet.
    size_t InFlight() const { return inFlight_.size(); }

private:
    // A request in flight: the caller's message and cookie, and the copy
    // the agent works on (null for a count).
    struct Pending {
        SMSMessage* caller = nullptr;
        std::shared_ptr<SMSMessage> work;
        intptr_t cookie = 0;
    };
    using Ask = std::function<int(SMSMessage* work, intptr_t ticket, std::shared_ptr<void> keep)>;
    // Queues a request under a ticket of its own (the agent's cookie).
    int Queue(SMSMessage* caller, intptr_t cookie, const Ask& ask);
    void OnReply(twl::WPARAM w, twl::LPARAM l);

    CBrenvik& agent_;
    Handler handler_;
    twl::HWND hwnd_ = nullptr;
    std::unordered_map<intptr_t, Pending> inFlight_;
    intptr_t nextTicket_ = 1;
};

}  // namespace msg
