#include "pages/message/message_dialogs.h"

#include "app/core/record_funcs.h"
#include "app/page_api.h"
#include "app/ui/ui_services.h"
#include "modem/data/ems_lib.h"
#include "pages/message/ems_rich_edit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace msg {

MessageEditorDlg::MessageEditorDlg(EditorOwner& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
    setObjectName(QStringLiteral("dlg_164"));
    setWindowTitle(QStringLiteral("Message Editor"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* send = new QPushButton(QStringLiteral("Send"), this);
    send->setObjectName(QStringLiteral("cmd_32780"));
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("cmd_32858"));
    bar->addWidget(send);
    bar->addWidget(save);
    bar->addStretch();
    layout->addLayout(bar);
    auto* to = new QHBoxLayout;
    to->addWidget(new QLabel(QStringLiteral("To :"), this));
    recipients_ = new QLineEdit(this);
    recipients_->setObjectName(QStringLiteral("ctl_1038"));
    to->addWidget(recipients_);
    auto* contact = new QPushButton(QStringLiteral("Contact"), this);
    contact->setObjectName(QStringLiteral("ctl_1039"));
    // Without the phonebook's selection the numbers are typed.
    contact->setEnabled(static_cast<bool>(FindContactPicker()));
    to->addWidget(contact);
    layout->addLayout(to);
    body_ = new EmsRichEdit(this);
    body_->setObjectName(QStringLiteral("ctl_1077"));
    layout->addWidget(body_);
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("ctl_1041"));
    counter_->setAlignment(Qt::AlignRight);
    layout->addWidget(counter_);
    resize(420, 340);

    connect(send, &QPushButton::clicked, this, &MessageEditorDlg::Send);
    connect(save, &QPushButton::clicked, this, &MessageEditorDlg::Save);
    connect(contact, &QPushButton::clicked, this, &MessageEditorDlg::PickContacts);
    connect(body_, &EmsRichEdit::EmsChanged, this, [this] {
        modified_ = true;
        UpdateCounter();
    });
    connect(recipients_, &QLineEdit::textEdited, this, [this] { modified_ = true; });
}

void MessageEditorDlg::SetContent(const QString& recipients, const QString& body, SMSMessage* original) {
    original_ = original;
    recipients_->setText(recipients);
    if (original && original->GetEmsData()) {
        body_->LoadEms(original->GetEmsData());
    } else {
        body_->LoadEms(nullptr, true);
        body_->setPlainText(body);
    }
    modified_ = false;
    UpdateCounter();
}

QString MessageEditorDlg::CounterText() const {
    const EmsCounters c = body_->Counters();
    return QStringLiteral("%1/%2").arg(c.used).arg(c.parts);
}

void MessageEditorDlg::UpdateCounter() {
    counter_->setText(CounterText());
}

void MessageEditorDlg::PickContacts() {
    const ContactPicker picker = FindContactPicker();
    QStringList numbers;
    if (!picker || !picker(this, numbers) || numbers.isEmpty())
        return;
    QString text = recipients_->text();
    for (const QString& n : numbers) {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(';')))
            text += QLatin1Char(';');
        text += n;
    }
    recipients_->setText(text);
    modified_ = true;
}

std::unique_ptr<SMSMessage> MessageEditorDlg::Build() const {
    auto m = std::make_unique<SMSMessage>();
    m->SetNumber(recipients_->text().trimmed());
    QString text = body_->Mirror().Text();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m->SetTextW(text, body_->Mirror().Ucs2() ? 1 : 0);
    if (const EmsData* ems = body_->Mirror().Ems()) {
        EmsDataPtr copy = MakeEmsData(ems->coding);
        if (copy && EmsDataCopy(copy.get(), ems) == kEmsOk)
            m->AttachEms(copy.release());
    }
    m->SetStorage(QStringLiteral("PC"));
    m->SetStatus(4);
    m->SetTimeNow();
    return m;
}

void MessageEditorDlg::Send() {
    QStringList list;
    SplitRecipients(recipients_->text(), list);
    if (list.isEmpty()) {
        twl::AppMessageBox(this, QStringLiteral("Please input the recipient(s)!"), QString(), twl::kMbOk);
        return;
    }
    modified_ = false;
    hide();
    owner_.SendFromEditor(Build(), original_);
}

void MessageEditorDlg::Save() {
    modified_ = false;
    hide();
    owner_.SaveFromEditor(Build(), original_);
}

void MessageEditorDlg::closeEvent(QCloseEvent* event) {
    if (modified_) {
        const int answer = twl::AppMessageBox(this, QStringLiteral("Do you want to save the message?"), QString(),
                                              twl::kMbYesNoCancel | twl::kMbIconQuestion);
        if (answer == twl::kIdCancel) {
            event->ignore();
            return;
        }
        if (answer == twl::kIdYes) {
            event->ignore();
            Save();
            return;
        }
    }
    modified_ = false;
    QDialog::closeEvent(event);
}

void MessageEditorDlg::reject() {
    // Escape closes without asking.
    modified_ = false;
    hide();
}

SmsSendDlg::SmsSendDlg(SmsRequests& agent, QWidget* parent) : QDialog(parent), chain_(agent) {
    setObjectName(QStringLiteral("dlg_160"));
    setWindowTitle(QStringLiteral("Sending Message(s)..."));
    auto* layout = new QVBoxLayout(this);
    rows_ = new QTreeWidget(this);
    rows_->setObjectName(QStringLiteral("ctl_1558"));
    rows_->setRootIsDecorated(false);
    rows_->setHeaderLabels({QStringLiteral("Recipient(s)"), QStringLiteral("Status")});
    layout->addWidget(rows_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ctl_1040"));
    layout->addWidget(progress_);
    auto* bottom = new QHBoxLayout;
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("ctl_1041"));
    bottom->addWidget(counter_);
    bottom->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("ctl_2"));
    bottom->addWidget(cancel_);
    layout->addLayout(bottom);
    connect(cancel_, &QPushButton::clicked, this, &SmsSendDlg::reject);
    resize(360, 240);
}

bool SmsSendDlg::Prepare(const std::vector<SMSMessage*>& sources) {
    if (!chain_.Prepare(sources))
        return false;
    rows_->clear();
    for (int i = 0; i < chain_.JobCount(); ++i)
        new QTreeWidgetItem(rows_, {chain_.Job(i).GetNumber(), QStringLiteral("...")});
    rows_->header()->resizeSection(0, 260);
    progress_->setRange(0, chain_.JobCount());
    cancel_->setEnabled(chain_.JobCount() > 1);
    Show();
    return true;
}

void SmsSendDlg::Start() {
    chain_.Start();
    Show();
}

void SmsSendDlg::OnReply(bool sent) {
    chain_.OnReply(sent);
    Show();
}

void SmsSendDlg::Show() {
    for (int i = 0; i < chain_.JobCount(); ++i) {
        const SendChain::Row r = chain_.RowState(i);
        rows_->topLevelItem(i)->setText(1, r == SendChain::kSent     ? QStringLiteral("OK")
                                           : r == SendChain::kFailed ? QStringLiteral("Failed")
                                                                     : QStringLiteral("..."));
    }
    const int shown = chain_.Finished() ? chain_.Done() : chain_.Done() + 1;
    counter_->setText(QStringLiteral("%1/%2").arg(std::min(std::max(shown, 1), chain_.JobCount())).arg(chain_.JobCount()));
    progress_->setValue(chain_.Done());
    if (chain_.Finished()) {
        cancel_->setText(QStringLiteral("OK"));
        cancel_->setEnabled(true);
    }
}

void SmsSendDlg::reject() {
    if (chain_.Cancel()) {
        hide();
        emit Done();
    }
}

}  // namespace msg
