#pragma once
// The message reader: one received message shown read-only, with New
// Message, Reply and Forward, which the page runs on the message shown.

#include "pages/message/message_commands.h"
#include "app/ui/image_button_bar.h"
#include "app/ui/popup_dialog.h"
#include "modem/data/sms_message.h"

class QLineEdit;

namespace msg {

class EmsRichEdit;
class SmsHeaderBar;


class MessageReaderDlg : public twl::CSmsDialog {
    Q_OBJECT
public:
    explicit MessageReaderDlg(QWidget* parent);
    ~MessageReaderDlg() override;

    // Shows the message (owned by the page, which keeps it while the reader
    // is open); its EMS content when it has one, else text.
    void SetContent(const QString& sender, const QString& time, const QString& text, const SMSMessage* message);
    const SMSMessage* Message() const { return message_; }

    QLineEdit* Sender() const { return sender_; }
    QLineEdit* Time() const { return time_; }
    EmsRichEdit* Body() const { return body_; }
    SmsHeaderBar* Header() const { return header_; }
    twl::ImageButtonBar* Bar() const { return bar_; }
    // A button of the bar; other ids are ignored.
    void OnCommand(int id);

signals:
    // New Message, Reply or Forward for the page; Closed follows.
    void Command(int id);
    // The reader is done; the page takes it down.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { close(); }  // Escape closes the reader, as the close button does
    void accept() override {}  // nor does Enter

private:
    const SMSMessage* message_ = nullptr;
    twl::BarImageLists barLists_;
    twl::ImageButtonBar* bar_ = nullptr;
    QLineEdit* sender_ = nullptr;
    QLineEdit* time_ = nullptr;
    EmsRichEdit* body_ = nullptr;
    SmsHeaderBar* header_ = nullptr;
};

}  // namespace msg
