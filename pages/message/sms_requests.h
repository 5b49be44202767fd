#pragma once
// The agent's message requests as the message chains use them.

#include <QString>

class SMSMessage;

namespace msg {

// The message requests of the agent. Each answers 0 when queued, else the
// agent's refusal code; the reply reaches the chain's owner, which hands it
// on. The cookie comes back with the reply. The message handed to a request
// is the caller's own (a buffer or a copy it holds, never a record of a
// folder, which others may change or free meanwhile); it receives the
// request's result when the reply comes, and stays the caller's to free at
// any time: the request never writes into it once its requests object is gone.
class SmsRequests {
public:
    virtual ~SmsRequests() = default;
    virtual int SendSms(SMSMessage* message) = 0;
    virtual int ReadSms(SMSMessage* buffer, const QString& storage, int index) = 0;
    virtual int WriteSms(SMSMessage* message, const QString& storage, int cookie) = 0;
    virtual int ReplaceSms(SMSMessage* message) = 0;
    virtual int EraseSms(SMSMessage* message, int cookie) = 0;
    virtual int CountSms(const QString& storage, int cookie) = 0;
};

}  // namespace msg
