#pragma once
// The request chains of the message popups, without windows: sending to
// every recipient, reading the modem's memories into the handset folders,
// and storing, replacing, copying and moving messages through the modem's
// memories. Each chain has one request outstanding at a time; the popup
// hands it the agent's replies and shows its state.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "modem/data/sms_message.h"
#include "pages/message/sms_join.h"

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

namespace msg {

// What the operation chain tells the message page and its list.
class OperationOwner {
public:
    virtual ~OperationOwner() = default;
    // The modem's message service is ready (else every request is refused).
    virtual bool SmsReady() = 0;
    // Messages in the PC folders.
    virtual int PcMessageCount() = 0;
    virtual void ShowError(const QString& text) = 0;
    // The record is now the last of the folder.
    virtual void Added(FolderStore* folder, SMSMessage* record) = 0;
    // The record left the folder (its row goes); it is freed after the call
    // unless it went to another folder.
    virtual void Removed(FolderStore* folder, SMSMessage* record) = 0;
    // The record was rewritten in place.
    virtual void Changed(SMSMessage* record) = 0;
    // A message given to Store or Replace could not be written; error is
    // the failure's text. The owner keeps the message so that nothing the
    // user wrote is lost.
    virtual void KeepUnwritten(std::unique_ptr<SMSMessage> message, const QString& error) = 0;
    // The chain has ended.
    virtual void Ended() = 0;
};

// Stores, replaces, copies and moves messages through the modem's memories.
class OperationChain {
public:
    enum Kind { kNone, kStore, kReplace, kCopyIn, kMoveOut, kMoveIn };

    OperationChain(SmsRequests& agent, OperationOwner& owner, NamedIntMap& readMarks, FolderStore* handsetInbox,
                   FolderStore* handsetOutbox)
        : agent_(agent), owner_(owner), marks_(readMarks), inbox_(handsetInbox), outbox_(handsetOutbox) {}

    // Writes a new message into the folder's memory (the chain takes the
    // message), or replaces the stored message original by message; the
    // original is the editor's own record, so a row that moved meanwhile is
    // never overwritten. False when busy or an argument is missing.
    bool Store(FolderStore* folder, std::unique_ptr<SMSMessage> message, const QString& memory);
    bool Replace(FolderStore* folder, SMSMessage* original, std::unique_ptr<SMSMessage> message);
    // Copies the items into the destination's memory.
    bool CopyIn(const std::vector<SMSMessage*>& items, FolderStore* destination, const QString& memory,
                bool targetIsInbox);
    // Moves the items of a handset folder to a PC folder, erasing them from the modem.
    bool MoveOut(const std::vector<SMSMessage*>& items, FolderStore* source, FolderStore* destination);
    // Moves the items into the destination's memory; the items of a modem
    // folder are erased from their memory after the copy is written.
    bool MoveIn(const std::vector<SMSMessage*>& items, FolderStore* source, FolderStore* destination,
                const QString& memory, bool targetIsInbox, bool sourceOnPc);

    void OnWriteReply(bool ok);
    void OnEraseReply(bool ok);
    void Cancel() { cancel_ = true; }

    bool Running() const { return kind_ != kNone; }
    int Done() const { return done_; }
    int Total() const { return static_cast<int>(items_.size()); }

private:
    bool Begin(Kind kind);
    int Write(SMSMessage* message, const QString& memory, int cookie);
    int Erase(SMSMessage* message, int cookie);
    void NextItem();
    void StartCopy();
    void StartMoveOut();
    void StoredRecord();
    void FailWrite();
    // Hands the message that was not written to the owner.
    void KeepRecord(const QString& error);
    void FailMove();
    void MovedOut();
    void MovedIn();
    void End();

    SmsRequests& agent_;
    OperationOwner& owner_;
    NamedIntMap& marks_;
    FolderStore* inbox_;
    FolderStore* outbox_;

    Kind kind_ = kNone;
    std::vector<SMSMessage*> items_;
    FolderStore* source_ = nullptr;
    FolderStore* destination_ = nullptr;
    QString memory_;
    bool targetIsInbox_ = false;
    bool sourceOnPc_ = false;
    bool cancel_ = false;
    size_t item_ = 0;
    int done_ = 0;
    bool erasing_ = false;
    SMSMessage* original_ = nullptr;
    std::unique_ptr<SMSMessage> record_;
};

}  // namespace msg

namespace msg {

// New messages from the modem's "+CMTI" reports: reads each one (one read at
// a time) and files it into the handset inbox, parts joined.
class NewMessageReceiver {
public:
    NewMessageReceiver(SmsRequests& agent, FolderStore& inbox, NamedIntMap& readMarks)
        : agent_(agent), inbox_(inbox), marks_(readMarks) {}

    // A "+CMTI" report: reads it now, or once the read in flight is done.
    void OnReport(const QString& storage, int index, int rat);
    // The reply to the read in flight; answers the number of messages
    // filed into the inbox.
    int OnReadReply(bool found);

    // Parts waiting for the rest of their message.
    const FolderStore& Staging() const { return staging_; }

private:
    // Reads entries until one is queued with the agent.
    void ReadNext(std::optional<NewMessageEntry> entry);

    SmsRequests& agent_;
    FolderStore& inbox_;
    NamedIntMap& marks_;
    NewMessageQueue queue_;
    NewMessageEntry reading_;
    SMSMessage buffer_;
    FolderStore staging_;
};

}  // namespace msg
