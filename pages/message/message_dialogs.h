#pragma once
// The message popups of the page: the editor in which the user writes a
// message, and the sending dialog that sends it to every recipient.

#include "app/ui/image_button_bar.h"
#include "app/ui/popup_dialog.h"
#include "pages/message/message_commands.h"
#include "pages/message/agent_requests.h"
#include "pages/message/operation_chain.h"
#include "pages/message/send_chain.h"

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QAbstractButton;
class QTimer;
class QTreeWidget;

namespace msg {

class EmsRichEdit;
class SmsHeaderBar;

// What the editor hands to its page.
class EditorOwner {
public:
    virtual ~EditorOwner() = default;
    // The modem's message service is ready.
    virtual bool SmsReady() = 0;
    // The PC message store (its first subfolder is the message root); null
    // when messages cannot be saved.
    virtual FolderStore* MessageStore() = 0;
    // The built message is the owner's from then on; original is the stored
    // record the editor was opened to edit (null for a new message). False
    // when the owner cannot send now (the editor then stays open).
    virtual bool SendFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) = 0;
    virtual void SaveFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) = 0;
    // A new message for the folder chosen in "Save to..."; its storage names
    // the memory ("PC", "SM").
    virtual void SaveNewFromEditor(std::unique_ptr<SMSMessage> message, FolderStore* folder) = 0;
    // Saving to a modem memory while the message service is not ready; the
    // message that could not be written is the owner's to keep.
    virtual void EditorWriteFailed(std::unique_ptr<SMSMessage> message) = 0;
};


class MessageEditorDlg : public twl::CSmsDialog {
    Q_OBJECT
public:
    MessageEditorDlg(EditorOwner& owner, QWidget* parent);
    ~MessageEditorDlg() override;

    // Opens the editor on recipients and body text. opened is the message
    // it starts from (its EMS content is loaded unless emptyBody is set);
    // with editsOpened, Save and Send replace that very record (wherever its
    // row is by then), otherwise they make a new message and the opened one
    // stays as it is.
    void SetContent(const QString& recipients, const QString& body, SMSMessage* opened, bool editsOpened,
                    bool emptyBody = false);
    // A stored message opened for editing.
    void SetContent(const QString& recipients, const QString& body, SMSMessage* original) {
        SetContent(recipients, body, original, original != nullptr);
    }
    // The record Save and Send replace (null for a new message), and the
    // message the editor started from (the same one, or the one replied to
    // or forwarded).
    SMSMessage* Original() const { return target_; }
    SMSMessage* Opened() const { return opened_; }
    bool Modified() const { return modified_; }
    // The opened message goes away (a download refills its folder): the
    // text stays in the editor and is saved as a new message.
    void Detach() {
        opened_ = nullptr;
        target_ = nullptr;
    }
    QString CounterText() const;

    // Asks, when the text was changed, whether to save it, as closing the
    // editor does. True when the editor may go: the user said No, or Yes
    // and the message was saved.
    bool ConfirmClose();
    // The message as typed (null when no record can be made), and closing
    // without asking or saving.
    std::unique_ptr<SMSMessage> TypedMessage() const;
    // No recipient, no text and no object: nothing typed remains.
    bool HoldsNothing() const;
    void Discard() { ClosePopup(); }

    QLineEdit* Recipients() const { return recipients_; }
    QLabel* RecipientList() const { return recipientList_; }
    QAbstractButton* SendButton() const { return send_; }
    EmsRichEdit* Body() const { return body_; }
    SmsHeaderBar* Header() const { return header_; }
    twl::ImageButtonBar* Bar() const { return bar_; }
    void Send();
    void Save();
    void Cut();
    void Copy();
    void Paste();
    // The bar's Send, Cut, Copy and Paste states from the focus, the
    // clipboard and the message service (every 500 ms).
    void UpdateBar();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void accept() override {}  // Enter does nothing
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCommand(int id);
    void OnRecipientsChanged();
    void UpdateCounter();
    void LayoutFields();
    void ShowRecipientList();
    void PickContacts();
    bool CheckRecipients();
    bool PasteRefused() const;
    void ShowTooLong();
    void ClosePopup();
    QWidget* Focused() const;

    EditorOwner& owner_;
    SMSMessage* opened_ = nullptr;
    SMSMessage* target_ = nullptr;
    bool modified_ = false;
    // The save question or Save's folder dialog is open: asking again would
    // save twice.
    bool answering_ = false;
    bool filtering_ = false;
    twl::BarImageLists barLists_;
    twl::ImageButtonBar* bar_ = nullptr;
    QLineEdit* recipients_ = nullptr;
    QLabel* recipientList_ = nullptr;  // every recipient, under the "To" line
    QAbstractButton* contact_ = nullptr;
    QAbstractButton* send_ = nullptr;
    EmsRichEdit* body_ = nullptr;
    SmsHeaderBar* header_ = nullptr;
    QTimer* timer_ = nullptr;
};

class SmsSendDlg : public twl::CSmsDialog {
    Q_OBJECT
public:
    // Sends the sources (kept by the caller until Done is emitted).
    SmsSendDlg(SmsRequests& agent, QWidget* parent);
    bool Prepare(const std::vector<SMSMessage*>& sources);
    void Start();
    // The agent's reply to the job in flight.
    void OnReply(bool sent);
    const SendChain& Chain() const { return chain_; }
    QString CounterText() const;

signals:
    // Every job has its outcome (the dialog stays until the user closes it).
    void Finished();
    // The user closed the finished dialog.
    void Done();

protected:
    void reject() override;
    void accept() override {}  // Enter does nothing

private:
    void Show();

    SendChain chain_;
    bool finishedTold_ = false;
    QTreeWidget* rows_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* counter_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

}  // namespace msg
