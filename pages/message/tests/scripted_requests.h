#pragma once
// A scripted stand-in for the agent's message requests: records every
// request and refuses the ones a test names.

#include "pages/message/sms_requests.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace msgtest {

struct Request {
    std::string kind;  // "send", "read", "write", "replace", "erase", "count"
    QString text;      // the number, or the storage
    int index = 0;     // the read index or the cookie
    SMSMessage* message = nullptr;
};

class ScriptedRequests : public msg::SmsRequests {
public:
    int SendSms(SMSMessage* m) override { return Take({"send", m->GetNumber(), 0, m}); }
    int ReadSms(SMSMessage* b, const QString& storage, int index) override {
        return Take({"read", storage, index, b});
    }
    int WriteSms(SMSMessage* m, const QString& storage, int cookie) override {
        return Take({"write", storage, cookie, m});
    }
    int ReplaceSms(SMSMessage* m) override { return Take({"replace", m->GetNumber(), 0, m}); }
    int EraseSms(SMSMessage* m, int cookie) override { return Take({"erase", m->GetStorage(), cookie, m}); }
    int CountSms(const QString& storage, int cookie) override { return Take({"count", storage, cookie, nullptr}); }

    std::vector<Request> requests;
    // Answers for the next requests in order (0 queued); 0 once they run out.
    std::vector<int> answers;
    // Refuses every request from now on with this code (0: none).
    int refuseAll = 0;

private:
    int Take(Request r) {
        requests.push_back(std::move(r));
        if (refuseAll)
            return refuseAll;
        if (answers.empty())
            return 0;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

}  // namespace msgtest
