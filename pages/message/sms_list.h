#pragma once
// The message list (control 1558): the messages of one folder (message
// mode) or the complete cell broadcast messages (broadcast mode), each row's
// item data the record it shows. It carries out the page's folder
// operations: cut, copy and paste between folders, delete into the "Trash
// Can" or for good, restore from the "Trash Can", storing a new or edited
// message, and the batch transfers through the modem's memories.

#include "pages/message/cb_join.h"
#include "pages/message/message_commands.h"
#include "pages/message/record_ref.h"
#include "pages/message/sms_list_rules.h"

#include "app/ui/bitmap_draw.h"
#include "app/ui/skin_list.h"

#include <QIcon>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class CbMessage;
class QMenu;
class SMSMessage;

namespace msg {

class OperationChain;

// The icon of a command of the list's context menu (16 x 16).
QIcon CommandIcon(int id);


// What the list needs of its page.
class MessageListHost {
public:
    virtual ~MessageListHost() = default;
    virtual MessageClipboard& Clipboard() = 0;
    // The page is registered for and has received a non-zero SMS-ready report.
    virtual bool SmsServiceReady() = 0;
    // The agent's system state is above SYS_ATREADY.
    virtual bool CallReady() = 0;
    // Starts a batch operation through the modem's memories (start answers
    // whether the chain took it); false, and the user told, while another
    // job through the modem's memories (an operation, the download) runs. A
    // non-empty caption shows the batch in a progress window with Cancel.
    // A job that erases or rewrites messages the handset folders list
    // (listed) is refused, the user told, while those are of a SIM that has
    // left; a new message written into the SIM in now is not.
    virtual bool RunOperation(const QString& caption, bool listed,
                              const std::function<bool(OperationChain&)>& start) = 0;
    // The memory new messages go to on the modem (the application options).
    virtual QString OptionMemory() = 0;
    // Numbers turned into contact names.
    virtual QString ResolveNames(const QString& numbers) = 0;
    // Changes whenever ResolveNames may answer otherwise (the phonebook
    // changed).
    virtual uint64_t NamesRevision() = 0;
    // The name of a cell broadcast channel (empty without one).
    virtual QString ChannelName(int messageId) = 0;
    virtual int Ask(const QString& text, unsigned type) = 0;
    virtual void ClearPreview() = 0;
    virtual void RunCommand(int id) = 0;
    // Makes the folder the one shown (its tree item the current one).
    virtual void SelectFolder(FolderStore* folder) = 0;
};

class SmsMessageList : public twl::SkinListCtrl {
    Q_OBJECT
public:
    enum Mode { kMessageMode = 0, kBroadcastMode = 1 };

    SmsMessageList(MessageListHost& host, QWidget* parent = nullptr);

    void SetFolders(const Folders& folders) { folders_ = folders; }
    const Folders& BuiltIn() const { return folders_; }
    Mode ListMode() const { return mode_; }
    FolderStore* Shown() const { return shown_; }

    // Lists the folder's messages, sorted as the list is sorted, row 0
    // selected unless selectFirst is false (also how a folder is refreshed:
    // names are resolved anew).
    void ShowFolder(FolderStore* folder, bool selectFirst = true);
    // Selects the rows of these records (the first listed one current);
    // none when none is listed.
    void SelectRecords(const std::vector<SMSMessage*>& records);
    // Lists the complete records of the cell broadcast store.
    void ShowBroadcast(FolderStore* store);
    // Removes every row (before the records they show go away).
    void ClearRows();

    int CurrentRow() const;
    int SelectedCount() const;
    void* RecordOfRow(int row) const;
    SMSMessage* CurrentMessage() const;
    CbMessage* CurrentBroadcast() const;
    std::vector<SMSMessage*> SelectedMessages() const;
    bool CurrentIsReceived() const;
    bool AnySelectedNotReceived() const;
    int RowOf(const void* record) const;
    // The row texts and image of a message row written again.
    void UpdateRow(const SMSMessage* message);

    // Rows of one folder's record, when that folder is shown.
    void RemoveRowOf(const FolderStore* folder, const void* record);
    void AddRowOf(const FolderStore* folder, SMSMessage* message);
    // The item count in the status bar ("Ready" on group folders).
    void UpdateCount();

    // The folder operations.
    void Cut();
    void Copy();
    bool CanPaste() const;
    void Paste(FolderStore* target);
    void Delete();
    void DeleteBroadcast();
    void Restore();
    void MoveMessages(FolderStore* from, FolderStore* to, const std::vector<SMSMessage*>& messages,
                      bool keepOrigin);
    void CopyMessages(FolderStore* from, FolderStore* to, const std::vector<SMSMessage*>& messages);
    // Stores a new message in the folder (through the modem for a handset
    // folder); false when it could not start, and the message is then
    // still the caller's.
    bool StoreNew(FolderStore* folder, std::unique_ptr<SMSMessage>&& message);

    ListMenuState MenuState() const;
    // The context menu's commands, each with its state and its own icon.
    void FillContextMenu(QMenu& menu);
    QString GetSortText(quintptr itemData, int column) const override;
    // A message row's texts, from its record when they are wanted.
    QString RowText(quintptr itemData, int column) const override;
    // The rows of records that went without their row being removed (the
    // store changed behind the list) read nothing of them again: they are
    // forgotten, then dropped.
    void BeforeRowsRead() const override;
    // From/To: names and numbers.
    bool SortsByCollationKey(int column) const override;
    const twl::ImageList& Images() const { return images_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A listed record: its row, and its id (a record made later at the
    // address of one that went is another record, not the listed one).
    struct Listed {
        QTreeWidgetItem* item = nullptr;
        uint64_t id = 0;
    };
    using ListedRows = std::unordered_map<const void*, Listed>;
    static constexpr int kMessageColumns = 5;
    static constexpr int kBroadcastColumns = 4;
    // One column's text of a row (what the row shows and what it sorts by);
    // keepNames as for PeerNames.
    QString MessageColumnText(const SMSMessage& m, int column, bool keepNames = true) const;
    // The From/To text of a message: its names as last resolved while its
    // number and the phonebook stay as they were, else resolved anew and,
    // with keepNames, kept. A sort keeps them, since it asks for every row
    // and a second sort asks again; a row being painted keeps none (it asks
    // again at its next paint), so showing a folder keeps no names. While
    // the list is sorted by this column a paint draws the kept names even
    // after the phonebook changed, until the next sort puts them in order.
    QString PeerNames(const SMSMessage& m, bool keepNames) const;
    QString BroadcastColumnText(const CbMessage& m, int column) const;
    QStringList BroadcastTexts(const CbMessage& m) const;
    QTreeWidgetItem* AddRecordRow(const QStringList& texts, const void* record, const QIcon& icon = QIcon());
    QTreeWidgetItem* AddMessageRow(SMSMessage* m);
    // The selected rows in ascending order.
    std::vector<int> SelectedRows() const;
    void SetColumns(Mode mode);
    void SelectLast();
    // The records still where they were when an action was asked for; the
    // user is told of those that went meanwhile.
    std::vector<SMSMessage*> StillThere(const std::vector<RecordRef>& refs);
    // What the context menu was opened for: the folder shown and the rows
    // selected, by identity.
    struct MenuChoice {
        Mode mode = kMessageMode;
        FolderStore* folder = nullptr;
        std::vector<RecordRef> messages;
        std::vector<BroadcastRef> broadcasts;
    };
    MenuChoice TakeChoice() const;
    // Shows the folder again and selects what is left of the choice (a
    // report may have changed the folder shown or its rows while the menu
    // was open); the user is told of what went. False when all of it went.
    bool ChooseAgain(const MenuChoice& choice);
    void ShowError(const QString& text);
    // The store revision the rows were last found to match.
    uint64_t StoreRevision() const;
    // Runs a change of the store that the list makes and follows row by
    // row: when the rows matched the store before it, they match after it.
    template <typename Change>
    void KnownChange(Change&& change);
    // Drops the rows of forgotten records; answers how many of them were
    // selected.
    int DropForgottenRows();
    // The row of a record that went reads nothing of it again, and is
    // dropped soon after.
    void ForgetRow(ListedRows::iterator it) const;

    MessageListHost& host_;
    Folders folders_;
    Mode mode_ = kMessageMode;
    FolderStore* shown_ = nullptr;
    twl::ImageList images_;
    // The row item of each listed record (rows move when the list sorts;
    // the items stay), with the record's id. A record that went leaves it
    // as soon as the list sees that.
    mutable ListedRows itemOf_;
    // PeerNames' answers, under the names revision they were resolved at.
    struct PeerKey {
        std::string number;
        QString names;
    };
    mutable std::unordered_map<const SMSMessage*, PeerKey> peerNames_;
    mutable uint64_t peerNamesRevision_ = 0;
    mutable uint64_t rowsRevision_ = 0;
    mutable bool dropQueued_ = false;
};

}  // namespace msg
