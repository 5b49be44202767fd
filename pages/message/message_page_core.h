#pragma once
// The message page's orchestration without widgets: its busy sections, the
// unread count, new messages from the modem's reports, the download of the
// modem's memories into the handset folders, and where the messages of a
// finished send are kept. The page owns the widgets and does what the core
// asks through MessagePageView.

#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "app/status_rules.h"
#include "pages/message/agent_requests.h"
#include "pages/message/new_message_receiver.h"
#include "pages/message/read_chain.h"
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
    // Messages were filed into the handset inbox (counted unread already);
    // completed are inbox records that got their missing parts in place.
    virtual void NewMessagesFiled(int filed, const std::vector<SMSMessage*>& completed) = 0;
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

    // A "+CMTI" report, and the reply to a read it caused.
    void OnNewMessageReport(const QString& storage, int index, int rat);
    void OnNewReply(const SmsReply& reply);
    const NewMessageReceiver* Receiver() const { return receiver_.get(); }
    // A message left the handset inbox.
    void InboxMessageRemoved(const SMSMessage& removed) {
        if (receiver_)
            receiver_->Forget(removed);
    }

    // Empties the handset folders and reads the modem's memories into them
    // (a busy section); false when one runs already or a folder is missing.
    bool StartDownload();
    void OnDownloadReply(const SmsReply& reply);
    bool Downloading() const { return download_ != nullptr; }
    // Locations of the SIM and of the modem, as the last download counted them.
    int SimCapacity() const { return simCapacity_; }
    int ModemCapacity() const { return modemCapacity_; }

private:
    void EndDownload(bool ok);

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
};

// The messages of one send: the page's copies, which the sending dialog
// sends, each with the stored record it was made from (null for a new one).
class SendBatch {
public:
    void Set(std::vector<std::unique_ptr<SMSMessage>> messages, std::vector<SMSMessage*> sources);
    void Clear();
    bool Empty() const { return messages_.empty(); }
    std::vector<SMSMessage*> Messages() const;
    // The send has ended: each message is kept where SentMessageFolder says,
    // as a sent or an unsent message stored on the PC; folderOf finds a
    // source's folder. Answers the records kept with their folders; the batch
    // is empty after.
    std::vector<std::pair<FolderStore*, SMSMessage*>> Keep(
        const Folders& folders, bool keepSent, const std::function<FolderStore*(const SMSMessage*)>& folderOf);

private:
    std::vector<std::unique_ptr<SMSMessage>> messages_;
    std::vector<SMSMessage*> sources_;
};

// Where a message of a finished send is kept: "Sent Message" when it was
// sent and sent messages are kept; the PC "Outbox" when it failed, unless it
// was sent again from there (it is there already); null: nowhere.
FolderStore* SentMessageFolder(const Folders& folders, bool sent, bool keepSent, const FolderStore* sourceFolder);

}  // namespace msg
