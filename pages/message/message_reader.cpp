/*
 * Builds a non-modal window that shows one message read-only and passes the user's choice of
 * button back through signals. The constructor lays a button bar over a header bar, and the
 * sender, time and body fields are children of that header bar, placed by the event filter
 * whenever it resizes. SetContent fills them and keeps the message pointer for whoever handles the
 * signals. A button press and a window close both end in Closed.
 */
#include "pages/message/message_reader.h"

#include "app/ui/string_table.h"
#include "pages/message/ems_rich_edit.h"
#include "pages/message/sms_header_bar.h"
#include "pages/message/sms_rows.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

namespace msg {

namespace {
constexpr int kStrFrom = 34555;
constexpr int kStrTime = 34554;
constexpr int kStrMessage = 34575;
}  // namespace

MessageReaderDlg::MessageReaderDlg(QWidget* parent) : CSmsDialog(parent) {
    setObjectName(QStringLiteral("dlg_162"));
    setWindowTitle(QStringLiteral("Message Reader"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new twl::ImageButtonBar(this);
    bar_->setObjectName(QStringLiteral("ctl_65535"));
    bar_->setFixedHeight(30);
    barLists_.Load(twl::ImageId{344}, twl::ImageId{345}, twl::ImageId{0}, twl::ImageId{346}, 25, 24);
    barLists_.AttachTo(*bar_);
    bar_->AddItemRecord({5, 2, 0, 10, 0});
    bar_->SetButtons({kCmdNewMessage, kCmdReply, kCmdForward});
    layout->addWidget(bar_);

    // The header bar frames the message: sender and time on its two lines,
    // the body in its message area.
    header_ = new SmsHeaderBar(this);
    header_->setObjectName(QStringLiteral("ctl_1041"));
    header_->Init();
    header_->SetCaptions(kStrFrom, kStrTime, kStrMessage);
    layout->addWidget(header_, 1);
    // The header is the parent because the areas it reports are used directly as the fields'
    // geometry. No layout manages them.
    sender_ = new QLineEdit(header_);
    sender_->setObjectName(QStringLiteral("ctl_1078"));
    sender_->setReadOnly(true);
    sender_->setFrame(false);
    // The fields show the bar through them, with its lines under the values.
    QPalette clear = sender_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    sender_->setPalette(clear);
    sender_->setTextMargins(0, 0, 0, 0);
    time_ = new QLineEdit(header_);
    time_->setObjectName(QStringLiteral("ctl_1079"));
    time_->setReadOnly(true);
    time_->setFrame(false);
    time_->setPalette(clear);
    time_->setTextMargins(0, 0, 0, 0);
    body_ = new EmsRichEdit(header_);
    body_->setObjectName(QStringLiteral("ctl_1077"));
    body_->SetDefaultFormat();
    body_->setReadOnly(true);
    // Without this filter the three fields would never be placed, as nothing else sets their
    // geometry.
    header_->installEventFilter(this);
    resize(460, 380);
    connect(bar_, &twl::ImageButtonBar::BarCommand, this, [this](int id, int) { OnCommand(id); });
}

MessageReaderDlg::~MessageReaderDlg() = default;

// The resize is only observed: the event still goes to the base class, so the header handles it as
// well.
bool MessageReaderDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::Resize) {
        sender_->setGeometry(header_->GetValueArea(1));
        time_->setGeometry(header_->GetValueArea(2));
        body_->setGeometry(header_->GetBodyArea());
    }
    return CSmsDialog::eventFilter(watched, event);
}

// With a message, the body comes from ContentOf and the text argument goes unused; text is shown
// only when message is null. The pointer is stored, not copied.
void MessageReaderDlg::SetContent(const QString& sender, const QString& time, const QString& text,
                                  const SMSMessage* message) {
    message_ = message;
    sender_->setText(sender);
    time_->setText(time);
    const ShownContent shown = message ? ContentOf(*message) : ShownContent{nullptr, text};
    if (shown.ems) {
        body_->LoadEms(shown.ems);
    } else {
        body_->ShowText(shown.text);
    }
}

// Command goes out before Closed, so a directly connected handler can still read Message() before
// the reader is taken down.
void MessageReaderDlg::OnCommand(int id) {
    if (id != kCmdNewMessage && id != kCmdReply && id != kCmdForward)
        return;
    emit Command(id);
    emit Closed();
}

// Escape arrives here too, since reject() calls close().
void MessageReaderDlg::closeEvent(QCloseEvent* event) {
    CSmsDialog::closeEvent(event);
    emit Closed();
}

}  // namespace msg
