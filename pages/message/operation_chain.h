#pragma once
// Storing, replacing, copying and moving messages through the modem's
// memories, one request at a time, and what the chain tells its owner.
//
// The chain never hands the agent a record of a folder, and holds the
// records it moves by identity (RecordRef): each step looks its record up
// again, and one moved or deleted meanwhile is skipped and counted; the
// owner is told at the end how many were.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "modem/data/sms_message.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_requests.h"

#include <QString>

#include <memory>
#include <vector>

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
    // The PC folder that keeps a record of a handset folder whose message
    // the modem no longer holds (null: none).
    virtual FolderStore* PcFolderFor(const SMSMessage& /*record*/) { return nullptr; }
    // Writes the data file now, as the folders stand; false (with the
    // reason in failure) when it could not be written.
    virtual bool SaveDataFile(QString& /*failure*/) { return true; }
    // Holds (true) or lets go on (false) the saves made as the folders
    // change: the file saved before a move's first erase stays until the
    // move has ended.
    virtual void HoldDataSaves(bool /*hold*/) {}
};

// How an erase ended: done, refused by the modem, or not known (the modem
// stopped answering or went, maybe after it erased).
enum class EraseOutcome { kErased, kFailed, kUnknown };
// From the reply's success value and result code.
EraseOutcome EraseOutcomeOf(bool ok, int result);

// Stores, replaces, copies and moves messages through the modem's memories.
class OperationChain {
public:
    enum Kind { kNone, kStore, kReplace, kCopyIn, kMoveOut, kMoveIn };

    OperationChain(SmsRequests& agent, OperationOwner& owner, NamedIntMap& readMarks, FolderStore* handsetInbox,
                   FolderStore* handsetOutbox)
        : agent_(agent), owner_(owner), marks_(readMarks), inbox_(handsetInbox), outbox_(handsetOutbox) {}

    // Writes a new message into the folder's memory (the chain takes the
    // message), or replaces the stored message original of the folder by
    // message; the original is the editor's own record, held by identity, so
    // a row that moved meanwhile is never overwritten. False when busy or an
    // argument is missing.
    bool Store(FolderStore* folder, std::unique_ptr<SMSMessage> message, const QString& memory);
    bool Replace(FolderStore* folder, SMSMessage* original, std::unique_ptr<SMSMessage> message);
    // Copies the items (as they are now) into the destination's memory.
    bool CopyIn(const std::vector<SMSMessage*>& items, FolderStore* destination, const QString& memory,
                bool targetIsInbox);
    // Moves the items of a handset folder to a PC folder, erasing them from the modem.
    bool MoveOut(const std::vector<SMSMessage*>& items, FolderStore* source, FolderStore* destination);
    // Moves the items into the destination's memory; the items of a modem
    // folder are erased from their memory after the copy is written.
    bool MoveIn(const std::vector<SMSMessage*>& items, FolderStore* source, FolderStore* destination,
                const QString& memory, bool targetIsInbox, bool sourceOnPc);

    // The folder where the page keeps the received parts that wait for the
    // rest of their message (stored on the modem, not shown yet).
    void SetStaging(const FolderStore* staging) { staging_ = staging; }

    // result: the reply's result code (a time-out or a cancel leaves open
    // what the modem did).
    void OnWriteReply(bool ok, int result = 0);
    // A move to the PC whose erase is not known to have failed files the
    // message on the PC (and ends the chain): a message the modem erased is
    // never lost.
    void OnEraseReply(EraseOutcome outcome);
    void Cancel() { cancel_ = true; }
    // The program ends while a step is out: a message a move takes off the
    // modem is filed where it was going (the modem may have erased it), and
    // the chain ends; what the agent still works on is kept until the chain
    // goes.
    void Abandon();

    bool Running() const { return kind_ != kNone; }
    // The record is one a running move takes out of its memory: its erase
    // covers the locations it held when the move was asked, so a part
    // stored meanwhile must not join it.
    bool Removing(const SMSMessage& record) const;
    int Done() const { return done_; }
    int Total() const { return static_cast<int>(items_.size()); }

private:
    // One message of a copy or move: a copy of it taken at the start (a
    // copy's source need not stay), or the record by identity (a move acts
    // on the record itself).
    struct Item {
        RecordRef ref;
        std::unique_ptr<SMSMessage> copy;
    };
    bool Begin(Kind kind);
    void TakeItems(const std::vector<SMSMessage*>& items, FolderStore* source, bool byIdentity);
    // The current item as it is now: the copy, or the record looked up again
    // (null when it went meanwhile, which is counted).
    SMSMessage* ItemNow();
    int Write(SMSMessage* message, const QString& memory, int cookie);
    // Draws off the codec's concatenation references that messages of the
    // message's number in the modem's memory use (see the .cpp).
    void SkipHeldReferences(const SMSMessage& message);
    // Erases the stored parts of the item (a copy of it goes to the agent).
    int Erase(const SMSMessage& item, int cookie);
    void NextItem();
    void StartCopy();
    void StartMoveOut();
    // Writes the data file with the PC copies of the items still to move
    // filed in the destination, so that a message the modem erases is on
    // disk even when the program is killed before its next save.
    bool SaveMovedCopies();
    void StoredRecord();
    void FailWrite();
    // A replace failed: the edited record and its row say what the modem
    // still holds of it.
    void ReplaceFailed(int result);
    // The record's message is no longer on the modem: it goes to the PC.
    void LeftModem(FolderStore* folder, SMSMessage* record);
    // Hands the message that was not written to the owner.
    void KeepRecord(const QString& error);
    void MovedOut(SMSMessage* item);
    void MovedIn(SMSMessage* item);
    void End();

    SmsRequests& agent_;
    OperationOwner& owner_;
    NamedIntMap& marks_;
    FolderStore* inbox_;
    FolderStore* outbox_;
    const FolderStore* staging_ = nullptr;

    Kind kind_ = kNone;
    std::vector<Item> items_;
    FolderStore* source_ = nullptr;
    FolderStore* destination_ = nullptr;
    QString memory_;
    bool targetIsInbox_ = false;
    bool sourceOnPc_ = false;
    bool cancel_ = false;
    // The move's PC copies are in the data file (once per batch).
    bool copiesSaved_ = false;
    bool savesHeld_ = false;
    size_t item_ = 0;
    int done_ = 0;
    // Items moved or deleted meanwhile, left alone.
    int gone_ = 0;
    RecordRef original_;
    std::unique_ptr<SMSMessage> record_;
    // What the erase in flight works on: a copy of the item's stored parts.
    std::unique_ptr<SMSMessage> erasing_;
    // Messages of requests still out when the chain was abandoned.
    std::vector<std::unique_ptr<SMSMessage>> abandoned_;
};

}  // namespace msg
