#pragma once
// The message page (dialog 133): the message folders on the left, the
// messages of the chosen folder on the right with a preview below, and the
// modem side of messaging: new messages, the download when the modem's
// message service is ready, cell broadcast pages and ETWS warnings.

#include "pages/message/message_commands.h"
#include "app/document.h"
#include "app/page_api.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/skin_dialog.h"
#include "pages/message/agent_requests.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/message_page_core.h"
#include "pages/message/message_reader.h"
#include "pages/message/progress_dialogs.h"
#include "pages/message/new_message_receiver.h"
#include "pages/message/operation_chain.h"
#include "pages/message/read_chain.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_list.h"

#include "platform/msg_window.h"

#include <QPointer>

#include <array>
#include <memory>
#include <vector>

namespace twl {
class PaintedLabel;
class PreviewEdit;
}  // namespace twl

namespace msg {

class EmsRichEdit;
class SmsFolderTree;
class SmsHeaderBar;


class SmsPage : public twl::SkinDialog,
                public SmsPageApi,
                public IdleRefreshApi,
                public ExitGuardApi,
                public EditorOwner,
                public OperationOwner,
                public MessageListHost,
                public MessagePageView {
    Q_OBJECT
public:
    // Built while the document's data file still loads (the page shown
    // first), the page shows its widgets with an empty tree and fills its
    // folders once the document says the load is joined, or at once when
    // anything asks more of it first (FillFromData).
    SmsPage(twl::CTwlDoc& doc, QWidget* parent);
    ~SmsPage() override;

    // The folders, the core and its requests, the tree and the shown folder,
    // from the stores (joining the data file's load when it runs). Nothing
    // once done.
    void FillFromData();
    bool Filled() const { return core_ != nullptr; }

    // Lists the folder (the cell broadcast store shows its complete records).
    void ShowFolder(FolderStore* folder);
    // Makes the folder's tree item the current one, which shows it.
    void SelectFolder(FolderStore* folder) override;
    FolderStore* CurrentFolder() const { return current_; }
    SmsMessageList* List() const { return list_; }
    SmsFolderTree* Tree() const { return tree_; }
    SmsHeaderBar* Header() const { return header_; }
    twl::ImageButtonBar* Bar() const { return bar_; }
    int UnreadCount() const { return core_ ? core_->Unread() : 0; }
    // Busy sections open (popups, list operations, the download).
    int BusyCount() const { return core_ ? core_->BusyCount() : 0; }
    bool Downloading() const { return core_ && core_->Downloading(); }
    // The download a ready message service asked for while a box was open
    // waits for the last box to close.
    bool DownloadPutOff() const { return downloadAfterBoxes_; }
    MessagePageCore& Core() {
        FillFromData();
        return *core_;
    }

    // SmsPageApi: opens the editor addressed to the number; false while a
    // send is running.
    bool SendMessageTo(const QString& number) override;
    // How the editor holds the message it opens on: kEdited ties it to the
    // message (Save replaces it); kCopied starts from a copy (a forward, a
    // sent message): its EMS content is loaded, Save and Send make a new
    // message and the opened one stays as it is.
    enum class Opened { kEdited, kCopied };
    // Opens the editor with the recipients and body, on opened when given.
    // The editor's unsaved text is not replaced unless the user lets it go;
    // false when it stays (or opened went while the user was asked).
    bool OpenEditor(const QString& recipients, const QString& body, SMSMessage* opened = nullptr,
                    Opened as = Opened::kEdited);
    MessageEditorDlg* Editor() const { return editor_; }
    MessageReaderDlg* Reader() const { return reader_; }
    SmsReadDlg* Reading() const { return readDlg_; }
    SmsSendDlg* Sending() const { return sendDlg_; }
    // The page's commands, by id (button bar, list menu, keys).
    void RunCommand(int id) override;
    void NewMessage();
    void Reply();
    void Forward();
    // Reply to and forward a given message (the reader's, the one it shows).
    void ReplyTo(const SMSMessage* message);
    void ForwardMessage(SMSMessage* message);
    void OpenCurrent();
    void OpenReader(SMSMessage* message);
    void Delete();
    void Restore();
    void Call();
    void SendSelected();

    // IdleRefreshApi: the button states.
    void OnIdleRefresh() override;
    // ExitGuardApi: the message editor's text at an exit.
    Answer ConfirmExit(std::function<void(bool goOn)> done) override;
    void KeepTypedAtExit() override;

    // OperationOwner
    bool SmsReady() override { return smsReady_ != 0; }
    int PcMessageCount() override { return folders_.PcMessageCount(); }
    void ShowError(const QString& text) override;
    void Added(FolderStore* folder, SMSMessage* record) override;
    void Removed(FolderStore* folder, SMSMessage* record) override;
    void Changed(SMSMessage* record) override;
    // A message that could not be written to a modem memory goes to "Draft".
    void KeepUnwritten(std::unique_ptr<SMSMessage> message, const QString& error) override;
    // Files the message in the PC "Draft"; false (the message left as it
    // is) when there is no message or no such folder.
    bool KeepInDraft(std::unique_ptr<SMSMessage>& message);
    void Ended() override;
    FolderStore* PcFolderFor(const SMSMessage& record) override;
    // The document's save of the data file, its failure handed back untold.
    bool SaveDataFile(QString& failure) override;
    void HoldDataSaves(bool hold) override;

    // MessageListHost
    MessageClipboard& Clipboard() override { return clipboard_; }
    bool SmsServiceReady() override { return smsReadyRegistered_ && smsReady_ != 0; }
    bool CallReady() override;
    bool RunOperation(const QString& caption, bool listed, const std::function<bool(OperationChain&)>& start) override;
    // A store, replace, copy or move through the modem's memories runs; with
    // the download, any job that changes the modem's message storage.
    bool OperationRunning() const override;
    bool StorageJobRunning() const;
    QString OptionMemory() override;
    QString ResolveNames(const QString& numbers) override;
    uint64_t NamesRevision() override;
    QString ChannelName(int messageId) override;
    int Ask(const QString& text, unsigned type) override;
    void ClearPreview() override;

    // EditorOwner
    bool SendFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) override;
    void SaveFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) override;
    FolderStore* MessageStore() override { return &doc_.SmsStore(); }
    void SaveNewFromEditor(std::unique_ptr<SMSMessage> message, FolderStore* folder) override;
    void EditorWriteFailed(std::unique_ptr<SMSMessage> message) override;

    // Busy sections: the tree, the list and the bar's buttons stay disabled
    // until the last one has ended; the call history page is told.
    void BeginBusy() { core_->BeginBusy(); }
    void EndBusy() { core_->EndBusy(); }

    // MessagePageView
    void BusyChanged(bool busy) override;
    void UnreadChanged(int count, int trayIcon) override;
    void HandsetFoldersEmptying() override;
    void ShowReading(ReadChain& chain) override;
    void UpdateReading() override;
    void CloseReading() override;
    void DownloadEnded(bool ok) override;
    void NewMessagesFiled(int filed, const std::vector<SMSMessage*>& completed) override;
    // The storage icon of the status bar: on when the handset folders hold
    // (with extra messages) as many messages as the modem's memories take.
    void CheckStorageFull(int extra);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The user's exit's wait (counted by wait) is over: the exit goes on.
    void ExitWaitOver(int wait);
    twl::LRESULT OnMessage(twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l);
    void BuildBar();
    // The tree and the list with their viewports: no input reaches them
    // before the folders are filled.
    std::array<QWidget*, 4> InputViews() const;
    // The preview's fields, made with the folders.
    void BuildPreview();
    void PlacePreview();
    void Preview();
    void OnReport(twl::WPARAM id, twl::LPARAM value);
    void OnAgentReply(twl::WPARAM w, twl::LPARAM l);
    void CatchUpDownload();
    void OnSystemState(int state);
    void OnSmsReady(int value);
    void OnBroadcast(twl::LPARAM value);
    void OnWarning(twl::LPARAM value);
    void OnContactsEdited(twl::LPARAM pending);
    void SetUnread(int count, int trayIcon) { core_->SetUnread(count, trayIcon); }
    void RefreshIfShown(const FolderStore* folder);
    // The program shows the folder (anew): the rows the user chose in it stay
    // chosen while they are listed, and no other row is chosen for the user.
    void ShowFolderKeepingChoice(FolderStore* folder);
    // The page, and the window it is in, are on the screen.
    bool OnScreen() const;
    // The unread message the preview shows is read once it is on the screen.
    void MarkPreviewedRead();
    void SendList();
    // True when the editor holds no unsaved text, or the user let it go.
    bool EditorMayBeReplaced();
    // Shows a popup of the page now, or with the page when it is hidden.
    void ShowPopup(QWidget* popup);
    void CloseReader();
    void OnSendReply(const SmsReply& reply);
    // Every job of the send has its outcome: the messages are kept.
    void KeepSent();
    // The sending dialog was closed.
    void SendDone();
    FolderStore* FolderOf(const SMSMessage* message) const;
    bool IsGroupFolder(const FolderStore* folder) const;
    // Shows the batch in flight with its progress and Cancel.
    void ShowOperation(const QString& title);

    twl::CTwlDoc& doc_;
    Folders folders_;
    FolderStore* current_ = nullptr;
    twl::HWND hwnd_ = nullptr;
    std::unique_ptr<AgentSmsRequests> downloadRequests_;
    std::unique_ptr<AgentSmsRequests> newRequests_;
    std::unique_ptr<AgentSmsRequests> sendRequests_;
    MessageEditorDlg* editor_ = nullptr;
    // Set while the user's exit waits for the editor's save into a modem memory.
    std::function<void(bool goOn)> exitDone_;
    // Counts the exit's waits (a late bound of an earlier one does nothing);
    // set once a wait's bound passed, until the job ends.
    int exitWaits_ = 0;
    bool exitWaitOver_ = false;
    MessageReaderDlg* reader_ = nullptr;
    SmsReadDlg* readDlg_ = nullptr;
    SmsOperationDlg* opDlg_ = nullptr;
    SmsSendDlg* sendDlg_ = nullptr;
    // The messages the sending dialog sends.
    SendBatch sendBatch_;
    std::unique_ptr<OperationChain> operation_;
    bool operationBusy_ = false;
    std::unique_ptr<MessagePageCore> core_;
    MessageClipboard clipboard_;
    bool smsReadyRegistered_ = false;
    int smsReady_ = 0;
    // The download the message service's readiness asked for while a box
    // was open: it starts once the last one has closed.
    bool downloadAfterBoxes_ = false;
    // The handset folders list the messages of a SIM that has left (or of
    // another IMSI): nothing acts on them through the modem until a
    // download has read the memories again.
    bool handsetStale_ = false;
    // The IMSI of the SIM the handset folders were read from (empty before
    // this run's first download), and whether a SIM with another IMSI came
    // in since: a refusal says that the SIM changed only then.
    QString listedImsi_;
    bool otherSim_ = false;
    bool namesRefreshPending_ = false;
    bool groupShown_ = false;
    // Set while ShowFolderKeepingChoice shows a folder, with the records
    // chosen in it.
    bool keepChoice_ = false;
    std::vector<SMSMessage*> keptChoice_;
    // The window the page is in, watched for being minimised and restored.
    QPointer<QWidget> watchedWindow_;
    const void* previewed_ = nullptr;
    // The previewed message's record id: a record made later at the same
    // address is another message (0 for a broadcast).
    uint64_t previewedId_ = 0;
    // Popups that were open when the page was hidden.
    std::vector<QPointer<QWidget>> hiddenPopups_;
    bool hidingPopups_ = false;
    // The editor is on screen (a busy section of the page).
    bool editorBusy_ = false;
    // The reader is on screen, and the message it shows.
    bool readerBusy_ = false;
    SMSMessage* readerMessage_ = nullptr;

    twl::ImageButtonBar* bar_ = nullptr;
    twl::BarImageLists barLists_;
    SmsFolderTree* tree_ = nullptr;
    SmsMessageList* list_ = nullptr;
    twl::PaintedLabel* caption_ = nullptr;
    SmsHeaderBar* header_ = nullptr;
    twl::PreviewEdit* peer_ = nullptr;
    twl::PreviewEdit* time_ = nullptr;
    EmsRichEdit* body_ = nullptr;
};

}  // namespace msg
