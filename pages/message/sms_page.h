#pragma once
// The message page (dialog 133): the message folders on the left, the
// messages of the chosen folder on the right with a preview below, and the
// modem side of messaging: new messages, the download when the modem's
// message service is ready, cell broadcast pages and ETWS warnings.

#include "app/document.h"
#include "app/page_api.h"
#include "app/ui/skin_dialog.h"
#include "pages/message/agent_requests.h"
#include "pages/message/message_dialogs.h"
#include "pages/message/message_reader.h"
#include "pages/message/progress_dialogs.h"
#include "pages/message/sms_chains.h"
#include "pages/message/sms_folders.h"

#include "platform/msg_window.h"

#include <memory>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace msg {

class EmsRichEdit;

class SmsPage : public twl::SkinDialog, public SmsPageApi, public EditorOwner,
                public OperationOwner {
    Q_OBJECT
public:
    SmsPage(twl::CTwlDoc& doc, QWidget* parent);
    ~SmsPage() override;

    // Lists the folder (the cell broadcast store shows its complete records).
    void ShowFolder(FolderStore* folder);
    // Makes the folder's tree item the current one, which shows it.
    void SelectFolder(FolderStore* folder);
    FolderStore* CurrentFolder() const { return current_; }
    QTreeWidget* List() const { return list_; }
    QTreeWidget* Tree() const { return tree_; }
    int UnreadCount() const { return unread_; }

    // SmsPageApi: opens the editor addressed to the number; false while a
    // send is running.
    bool SendMessageTo(const QString& number) override;
    void OpenEditor(const QString& recipients, const QString& body, SMSMessage* original);
    MessageEditorDlg* Editor() const { return editor_; }
    MessageReaderDlg* Reader() const { return reader_; }
    SmsReadDlg* Reading() const { return readDlg_; }
    SmsSendDlg* Sending() const { return sendDlg_; }
    // The commands of the button bar.
    void NewMessage();
    void Reply();
    void Forward();
    void OpenCurrent();
    void OpenReader(SMSMessage* message);
    // Moves the selected messages to the "Trash Can" (asks first); in the
    // "Trash Can" and the broadcast folder deletes them for good (asks first).
    void Delete();
    // Moves the selected messages of the "Trash Can" back where they came from.
    void Restore();

    // OperationOwner
    bool SmsReady() override { return smsReady_ != 0; }
    int PcMessageCount() override { return folders_.PcMessageCount(); }
    void ShowError(const QString& text) override;
    void Added(FolderStore* folder, SMSMessage*) override { RefreshIfShown(folder); }
    void Removed(FolderStore* folder, SMSMessage*) override { RefreshIfShown(folder); }
    void Changed(SMSMessage*) override { RefreshIfShown(current_); }
    void Ended() override;

    // EditorOwner
    void SendFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) override;
    void SaveFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) override;
    FolderStore* MessageStore() override { return &doc_.m_smsStore; }
    void SaveNewFromEditor(std::unique_ptr<SMSMessage> message, FolderStore* folder) override;
    void EditorWriteFailed() override { ShowError(QStringLiteral("Failed to write message(s)!")); }

private:
    void BuildTree();
    void Preview();
    void OnReport(twl::WPARAM id, twl::LPARAM value);
    void OnAgentReply(twl::WPARAM w, twl::LPARAM l);
    void OnSmsReady(int value);
    void StartDownload();
    void OnDownloadReply(const SmsReply& reply);
    void OnNewReply(const SmsReply& reply);
    void OnBroadcast(twl::LPARAM value);
    void OnWarning(twl::LPARAM value);
    void RefreshIfShown(const FolderStore* folder);
    void ShowCount();
    SMSMessage* CurrentMessage() const;
    std::vector<void*> SelectedRecords() const;
    FolderStore* FolderOf(const SMSMessage* message) const;
    void OnSendReply(const SmsReply& reply);
    void SendDone();
    // Shows the batch in flight with its progress and Cancel.
    void ShowOperation(const QString& title);

    twl::CTwlDoc& doc_;
    Folders folders_;
    FolderStore* current_ = nullptr;
    twl::HWND hwnd_ = nullptr;
    std::unique_ptr<AgentSmsRequests> downloadRequests_;
    std::unique_ptr<AgentSmsRequests> newRequests_;
    std::unique_ptr<AgentSmsRequests> sendRequests_;
    std::unique_ptr<ReadChain> download_;
    MessageEditorDlg* editor_ = nullptr;
    MessageReaderDlg* reader_ = nullptr;
    SmsReadDlg* readDlg_ = nullptr;
    SmsOperationDlg* opDlg_ = nullptr;
    SmsSendDlg* sendDlg_ = nullptr;
    std::unique_ptr<SMSMessage> sending_;
    std::unique_ptr<OperationChain> operation_;
    std::unique_ptr<NewMessageReceiver> receiver_;
    bool smsReadyRegistered_ = false;
    int smsReady_ = 0;
    int unread_ = 0;
    bool fullAlertArmed_ = true;

    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* peerCaption_ = nullptr;
    QLineEdit* peer_ = nullptr;
    QLineEdit* time_ = nullptr;
    EmsRichEdit* body_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace msg
