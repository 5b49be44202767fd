#include "pages/message/message_reader.h"

#include "app/ui/string_table.h"
#include "pages/message/ems_rich_edit.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace msg {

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

    auto* form = new QFormLayout;
    form->setContentsMargins(24, 14, 24, 16);
    sender_ = new QLineEdit(this);
    sender_->setObjectName(QStringLiteral("ctl_1078"));
    sender_->setReadOnly(true);
    time_ = new QLineEdit(this);
    time_->setObjectName(QStringLiteral("ctl_1079"));
    time_->setReadOnly(true);
    form->addRow(twl::LoadString(twl::StringId{34555}) + QStringLiteral(" :"), sender_);
    form->addRow(twl::LoadString(twl::StringId{34554}) + QStringLiteral(" :"), time_);
    body_ = new EmsRichEdit(this);
    body_->setObjectName(QStringLiteral("ctl_1077"));
    body_->setReadOnly(true);
    form->addRow(new QLabel(twl::LoadString(twl::StringId{34575}) + QStringLiteral(" :"), this));
    form->addRow(body_);
    layout->addLayout(form, 1);
    resize(420, 340);
    connect(bar_, &twl::ImageButtonBar::BarCommand, this, [this](int id, int) { OnCommand(id); });
}

MessageReaderDlg::~MessageReaderDlg() = default;

void MessageReaderDlg::SetContent(const QString& sender, const QString& time, const QString& text,
                                  const SMSMessage* message) {
    message_ = message;
    sender_->setText(sender);
    time_->setText(time);
    if (message && message->GetEmsData()) {
        body_->LoadEms(message->GetEmsData());
    } else {
        body_->LoadEms(nullptr, true);
        body_->setPlainText(text);
    }
}

void MessageReaderDlg::OnCommand(int id) {
    if (id != kCmdNewMessage && id != kCmdReply && id != kCmdForward)
        return;
    emit Command(id);
    emit Closed();
}

void MessageReaderDlg::closeEvent(QCloseEvent* event) {
    CSmsDialog::closeEvent(event);
    emit Closed();
}

}  // namespace msg
