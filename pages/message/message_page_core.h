#pragma once
// The message page's orchestration without widgets: its busy sections, the
// unread count, new messages from the modem's reports, the download of the
// modem's memories into the handset folders, and where the messages of a
// finished send are kept. The page owns the widgets and does what the core
// asks through MessagePageView.
//
// The rules of the message page. Every question, dialog and request lets the
// modem's reports in (a new message, a report repeated, a broadcast page),
// and they may change the folder shown, the rows and the records. So:
// 1. What an action will act on is taken by record identity (RecordRef: the
//    folder and the record's number; BroadcastRef for a broadcast) before any
//    question or wait, and looked up again after it. A record gone or moved
//    meanwhile is skipped, and the user is told.
// 2. A job that changes the modem's message storage (store, replace, copy,
//    move, delete through the modem, download) never runs beside another
//    such job. An operation asked for while another job runs is refused with
//    a message (a message it would have stored is kept in "Draft"); a
//    download does not start while an operation runs.
// 3. A report for a location or a part already filed is filed once: a
//    location reported again is not read again, a part delivered twice is
//    one part, and a broadcast already listed is not listed or announced
//    again.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "app/status_rules.h"
#include "pages/message/agent_requests.h"
#include "pages/message/new_message_receiver.h"
#include "pages/message/read_chain.h"
#include "pages/message/record_ref.h"
#include "pages/message/send_chain.h"
#include "pages/message/sms_folders.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace msg {

// What the core asks of the page's widgets.
class MessagePageView {
public:
    virtual ~MessagePageView() = default;
    // A busy section began (busy) or the last one ended: the tree, the list
    // and the bar's buttons follow.
    virtual void BusyChanged(bool busy) = 0;
    // The unread count changed; a trayIcon of 0 or more also sets the tray's icon.
    virtual void UnreadChanged(int count, int trayIcon) = 0;
    // A download is about to empty the handset folders: their rows, the
    // preview and every tie of a popup to their records go first.
    virtual void HandsetFoldersEmptying() = 0;
    // The reading dialog of the running download.
    virtual void ShowReading(ReadChain& chain) = 0;
    virtual void UpdateReading() = 0;
    virtual void CloseReading() = 0;
    // The download has ended; ok is false when it could not run.
    virtual void DownloadEnded(bool ok) = 0;
    // Messages were filed into the handset inbox (counted unread already),
    // and completed, inbox records, got missing parts in place (filed may
    // be 0: nothing new came).
    virtual void NewMessagesFiled(int filed, const std::vector<SMSMessage*>& completed) = 0;
    // A store, replace, copy or move through the modem's memories runs.
    virtual bool OperationRunning() const = 0;
};

class MessagePageCore {
public:
    // download and incoming are the requests of the download and of new
    // messages; their replies come back through OnDownloadReply and
    // OnNewReply. inbox and outbox are the handset folders (either may be
    // missing in a damaged store: then nothing is downloaded or received).
    MessagePageCore(MessagePageView& view, SmsRequests& download, SmsRequests& incoming, FolderStore* inbox,
                    FolderStore* outbox, NamedIntMap& readMarks);

    // Busy sections (popups, list operations, the download) nest.
    void BeginBusy();
    void EndBusy();
    int BusyCount() const { return busy_; }

    int Unread() const { return unread_; }
    void SetUnread(int count, int trayIcon);

    // The message storage indicator's value ("+CIEV"): true when the user is
    // to be told that the storage is full, once until it has had room again.
    bool OnStorageIndicator(const QString& value);
    // The same from the SIM's count of the last download (a report lost, or
    // sent before the program listened, tells nothing): taken once.
    bool TakeStorageFullFromCount();

    // A "+CMTI" report, and the reply to a read it caused.
    void OnNewMessageReport(const QString& storage, int index, int rat);
    // The SIM's IMSI was read: the read marks of another SIM go, but those
    // of the locations reported since the SIM became ready are this SIM's
    // and stay. The parts of long texts waiting for the rest go with
    // another SIM. True when the marks were another SIM's.
    bool AdoptSimKeepingReported(const QString& imsi);
    // The SIM left (or is not ready): the locations reported are another's.
    void SimLeft() { reported_.clear(); }
    void OnNewReply(const SmsReply& reply);
    const NewMessageReceiver* Receiver() const { return receiver_.get(); }
    // Which inbox records a running move or delete takes out (see
    // NewMessageReceiver::SetLeaving).
    void SetLeaving(LeavingRecord leaving) {
        if (receiver_)
            receiver_->SetLeaving(std::move(leaving));
    }
    // A message left the handset inbox: unread, it counts no more.
    void InboxMessageRemoved(const SMSMessage& removed) {
        InboxUnreadGone(removed);
        if (receiver_)
            receiver_->Forget(removed);
    }
    // The unread count is of the handset inbox's unread messages. The inbox's
    // message is read or leaves it: when it is unread and counted (one whose
    // report is still to be read counts then), the count goes down.
    void InboxUnreadGone(const SMSMessage& message);
    // A message put into the handset inbox (a restore): unread, it counts.
    void InboxMessageAdded(const SMSMessage& added);

    // Empties the handset folders and reads the modem's memories into them
    // (a busy section); false when one runs already, an operation through
    // the modem's memories runs or a folder is missing.
    bool StartDownload();
    void OnDownloadReply(const SmsReply& reply);
    bool Downloading() const { return download_ != nullptr; }
    // Locations of the SIM and of the modem, as the last download counted them.
    int SimCapacity() const { return simCapacity_; }
    int ModemCapacity() const { return modemCapacity_; }

private:
    void EndDownload(bool ok);
    // The unread messages of the inbox that the download found.
    int UnreadFound() const;

    MessagePageView& view_;
    SmsRequests& downloadRequests_;
    FolderStore* inbox_;
    FolderStore* outbox_;
    NamedIntMap& marks_;
    std::unique_ptr<NewMessageReceiver> receiver_;
    std::unique_ptr<ReadChain> download_;
    int busy_ = 0;
    int unread_ = 0;
    int simCapacity_ = 0;
    int modemCapacity_ = 0;
    bool fullAlertArmed_ = true;
    // The counts of the running download: no free location in the SIM, in
    // the modem's own memory.
    bool simFullCounted_ = false;
    bool modemFullCounted_ = false;
    bool fullCountToTell_ = false;
    // The locations reported since the SIM became ready.
    std::vector<std::pair<QString, int>> reported_;
};

// The messages of one send: the page's copies, which the sending dialog
// sends, each with the stored record it was made from, by identity (an empty
// reference for a new message).
class SendBatch {
public:
    void Set(std::vector<std::unique_ptr<SMSMessage>> messages, std::vector<RecordRef> sources);
    void Clear();
    bool Empty() const { return messages_.empty(); }
    std::vector<SMSMessage*> Messages() const;

    struct Kept {
        // Records filed into a folder.
        std::vector<std::pair<FolderStore*, SMSMessage*>> added;
        // Stored records whose recipients changed.
        std::vector<SMSMessage*> changed;
    };
    // The send has ended; outcomes[i] names the recipients message i reached
    // and those it did not (a message without one counts by its send
    // result). What reached its recipients is kept in "Sent Message" when
    // sent messages are kept; what did not reach every recipient is kept in
    // the PC "Outbox" addressed to those it did not reach, as a stored
    // unsent message, or, when it was sent from the PC "Outbox", its record
    // there is addressed to them. root finds the sources. The batch is empty
    // after.
    Kept Keep(const Folders& folders, bool keepSent, const FolderStore& root,
              const std::vector<SendChain::Outcome>& outcomes);

private:
    std::vector<std::unique_ptr<SMSMessage>> messages_;
    std::vector<RecordRef> sources_;
};

// Where a message of a finished send is kept: "Sent Message" when it was
// sent and sent messages are kept; the PC "Outbox" when it failed, unless it
// was sent again from there (it is there already); null: nowhere.
FolderStore* SentMessageFolder(const Folders& folders, bool sent, bool keepSent, const FolderStore* sourceFolder);

}  // namespace msg
