#pragma once
// New messages from the modem's "+CMTI" reports, read one at a time and
// filed into the handset inbox with their parts joined.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "modem/data/sms_message.h"
#include "pages/message/sms_join.h"
#include "pages/message/sms_requests.h"

#include <QString>

#include <optional>
#include <vector>

namespace msg {

// New messages from the modem's "+CMTI" reports: reads each one (one read at
// a time) and files it into the handset inbox, parts joined.
class NewMessageReceiver {
public:
    NewMessageReceiver(SmsRequests& agent, FolderStore& inbox, NamedIntMap& readMarks)
        : agent_(agent), inbox_(inbox), marks_(readMarks) {}

    // A "+CMTI" report: reads it now, or once the read in flight is done; a
    // location already waiting or being read is not read twice, and a
    // message filed already is not filed again.
    void OnReport(const QString& storage, int index, int rat);
    // The reply to the read in flight; answers the number of new messages
    // filed into the inbox, or announced: a message that came while a
    // download ran, which the download filed, counts as new once.
    int OnReadReply(bool found);

    // The records of the inbox that the last reply completed in place (see
    // FileNewMessage).
    const std::vector<SMSMessage*>& Completed() const { return completed_; }

    // A download of the modem's memories reads the stored messages again:
    // reports wait until it has ended.
    void BeginDownload();
    // The download has filed the memories into the inbox. The parts waiting
    // here that it read again are dropped; incomplete, the parts of the
    // messages it found incomplete (IncompleteParts), wait here instead for
    // the rest; filed, the prints of the parts it joined, stand for the
    // parts filed so far. The reports that came meanwhile are read; what
    // the download filed already is not filed again.
    void EndDownload(const std::vector<SMSMessage>& incomplete, FiledParts filed = {});
    bool Holding() const { return holding_; }
    // A report that came while the download ran names a location of the
    // message: its read, still to come, counts the message as new.
    bool CountsLater(const SMSMessage& message) const;
    // The message left the inbox (erased from the modem): the parts waiting
    // here from its locations go too, so a location the modem reuses never
    // joins a later message.
    void Forget(const SMSMessage& removed);
    // Another SIM came in: the parts waiting here and the prints of the
    // parts filed are the SIM's that left, whose locations this SIM numbers
    // for messages of its own; they go, and the download that follows
    // stages what this SIM holds.
    void OtherSim();
    // Tells which inbox records a running move or delete takes out of the
    // modem's memory: a late part does not join them (see FileNewMessage).
    void SetLeaving(LeavingRecord leaving) { leaving_ = std::move(leaving); }
    // A read is in flight.
    bool Reading() const { return queue_.InFlight(); }

    // Parts waiting for the rest of their message.
    const FolderStore& Staging() const { return staging_; }

private:
    // The inbox (or the staging folder) holds the message read at the
    // location already: its report was repeated.
    bool AlreadyFiled(const SMSMessage& read, const NewMessageEntry& at) const;
    // The download filed the message that came at the location while it
    // ran: it is new (unread) and counts once (1), also when it has parts.
    int Announce(const SMSMessage& read, const NewMessageEntry& at);
    // A record of the inbox or of the parts waiting for the rest lies there.
    bool FiledAt(const QString& storage, int index) const;
    // The location waits to be read, or its read is in flight.
    bool Waiting(const NewMessageEntry& entry) const;
    // Reads entries until one is queued with the agent.
    void ReadNext(std::optional<NewMessageEntry> entry);

    SmsRequests& agent_;
    FolderStore& inbox_;
    NamedIntMap& marks_;
    NewMessageQueue queue_;
    NewMessageEntry reading_;
    SMSMessage buffer_;
    FolderStore staging_;
    // The parts filed into the inbox, so that one delivered again is known.
    FiledParts filed_;
    std::vector<SMSMessage*> completed_;
    LeavingRecord leaving_;
    // Reports held while a download runs.
    bool holding_ = false;
    std::vector<NewMessageEntry> held_;
    // Locations reported while a download ran, not yet read; the records
    // announced for them since.
    std::vector<NewMessageEntry> unannounced_;
    std::vector<uint64_t> announced_;
};

}  // namespace msg
