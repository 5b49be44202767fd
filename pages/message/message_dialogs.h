#pragma once
// The message popups of the page: the editor in which the user writes a
// message, and the sending dialog that sends it to every recipient.

#include "pages/message/agent_requests.h"
#include "pages/message/sms_chains.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace msg {

class EmsRichEdit;

// What the editor hands to its page.
class EditorOwner {
public:
    virtual ~EditorOwner() = default;
    // The built message is the owner's from then on; original is the stored
    // record the editor was opened for (null for a new message).
    virtual void SendFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) = 0;
    virtual void SaveFromEditor(std::unique_ptr<SMSMessage> message, SMSMessage* original) = 0;
};

class MessageEditorDlg : public QDialog {
    Q_OBJECT
public:
    MessageEditorDlg(EditorOwner& owner, QWidget* parent);

    // Opens the editor on recipients and text; original is the stored
    // message being edited (its EMS content is loaded), else null.
    void SetContent(const QString& recipients, const QString& body, SMSMessage* original);
    SMSMessage* Original() const { return original_; }
    bool Modified() const { return modified_; }
    // The stored message goes away (a download refills its folder): the text
    // stays in the editor and is saved as a new message.
    void Detach() { original_ = nullptr; }
    // The counter text: used units and parts.
    QString CounterText() const;

    QLineEdit* Recipients() const { return recipients_; }
    EmsRichEdit* Body() const { return body_; }
    void Send();
    void Save();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    std::unique_ptr<SMSMessage> Build() const;
    void UpdateCounter();
    void PickContacts();

    EditorOwner& owner_;
    SMSMessage* original_ = nullptr;
    bool modified_ = false;
    QLineEdit* recipients_ = nullptr;
    EmsRichEdit* body_ = nullptr;
    QLabel* counter_ = nullptr;
};

class SmsSendDlg : public QDialog {
    Q_OBJECT
public:
    // Sends the sources (kept by the caller until finished() is emitted).
    SmsSendDlg(SmsRequests& agent, QWidget* parent);
    bool Prepare(const std::vector<SMSMessage*>& sources);
    void Start();
    // The agent's reply to the job in flight.
    void OnReply(bool sent);
    const SendChain& Chain() const { return chain_; }

signals:
    // The user closed the finished dialog.
    void Done();

protected:
    void reject() override;

private:
    void Show();

    SendChain chain_;
    QTreeWidget* rows_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace msg
