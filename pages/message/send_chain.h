#pragma once
// Sending the page's messages to every recipient, one request at a time;
// the sending dialog hands the chain the agent's replies and shows its state.

#include "modem/data/sms_message.h"
#include "pages/message/sms_requests.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace msg {

// Sends the page's messages, one request per recipient.
class SendChain {
public:
    enum Row { kWaiting, kSent, kFailed };

    explicit SendChain(SmsRequests& agent) : agent_(agent) {}

    // One job per recipient of every source (recipients split at "," and
    // ";"); false when there is none. The sources stay the caller's.
    bool Prepare(const std::vector<SMSMessage*>& sources);
    // Sends the first job.
    void Start();
    // The reply to the job in flight.
    void OnReply(bool sent);
    // Stops after the job in flight; answers whether the chain has finished
    // (then the dialog may close).
    bool Cancel();

    // Per source, in the order of Prepare: the recipients the message
    // reached and those it did not (failed, or not tried after a Cancel).
    struct Outcome {
        QStringList reached;
        QStringList unreached;
    };
    std::vector<Outcome> Outcomes() const;

    int JobCount() const { return static_cast<int>(jobs_.size()); }
    const SMSMessage& Job(int i) const { return *jobs_[i]; }
    Row RowState(int i) const { return rows_[i]; }
    // Jobs done so far.
    int Done() const { return done_; }
    bool Finished() const { return finished_; }

private:
    void SendCurrent();
    void Step(bool sent);

    SmsRequests& agent_;
    std::vector<SMSMessage*> sources_;
    std::vector<std::unique_ptr<SMSMessage>> jobs_;
    std::vector<int> sourceOf_;
    std::vector<Row> rows_;
    int current_ = 0;
    int done_ = 0;
    bool cancel_ = false;
    bool finished_ = false;
};

}  // namespace msg
