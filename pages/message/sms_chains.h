#pragma once
// The request chains of the message popups, without windows: sending to
// every recipient, reading the modem's memories into the handset folders,
// and storing, replacing, copying and moving messages through the modem's
// memories. Each chain has one request outstanding at a time; the popup
// hands it the agent's replies and shows its state.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "modem/data/sms_message.h"

#include <QString>

#include <memory>
#include <vector>

namespace msg {

// The message requests of the agent. Each answers 0 when queued, else the
// agent's refusal code; the reply reaches the chain's owner, which hands it
// on. The cookie comes back with the reply.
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

// Reads every message of the modem's memories, "ME" then "SM".
class ReadChain {
public:
    ReadChain(SmsRequests& agent, FolderStore& inbox, FolderStore& outbox, NamedIntMap& readMarks)
        : agent_(agent), inbox_(inbox), outbox_(outbox), marks_(readMarks) {}

    // Asks how many messages each memory holds: "ME" (cookie 1), "SM"
    // (cookie 0), and "SM" again (cookie 2) for the end of counting. False as
    // soon as one is refused.
    bool Prepare();
    // A count reply for cookie 0 or 1: first index, last index, used count.
    // A failed count is a memory without messages.
    void OnCount(bool ok, const std::vector<int>& values);
    // Reads the first index of the first memory.
    void Start();
    void OnReadReply(bool found);
    void Cancel() { stop_ = true; }

    bool Finished() const { return finished_; }
    // "SIM ..." or "ME ...": the memory being read.
    QString Label() const;
    int Found() const { return found_; }
    int Used() const;
    // Messages stored so far, over both memories.
    int Stored() const { return stored_; }

private:
    struct Memory {
        QString name;
        int first = 0, last = 0, used = 0;
    };
    void ReadCurrent();
    void Next();
    void File();
    void End();

    SmsRequests& agent_;
    FolderStore& inbox_;
    FolderStore& outbox_;
    NamedIntMap& marks_;
    std::vector<Memory> memories_;
    size_t counted_ = 0;
    size_t memory_ = 0;
    int index_ = 0;
    int found_ = 0;
    int stored_ = 0;
    bool stop_ = false;
    bool finished_ = false;
    SMSMessage buffer_;
};

}  // namespace msg
