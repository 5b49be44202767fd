#include "pages/message/progress_dialogs.h"

#include "app/ui/bitmap_button.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace msg {

SmsReadDlg::SmsReadDlg(ReadChain& chain, QWidget* parent) : CSmsDialog(parent), chain_(chain) {
    setObjectName(QStringLiteral("dlg_163"));
    setWindowTitle(QStringLiteral("Reading Message(s)..."));
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("ctl_1559"));
    layout->addWidget(label_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ctl_1040"));
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    cancel_ = new twl::SkinButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("ctl_2"));
    row->addWidget(cancel_);
    layout->addLayout(row);
    connect(cancel_, &QAbstractButton::clicked, this, &SmsReadDlg::reject);
    resize(320, 120);
    Update();
}

QString SmsReadDlg::LabelText() const {
    return QStringLiteral("Reading message(s) from ") + chain_.Label();
}

void SmsReadDlg::Update() {
    label_->setText(LabelText());
    progress_->setRange(0, std::max(chain_.Used(), 0));
    progress_->setValue(std::min(chain_.Found(), std::max(chain_.Used(), 0)));
}

void SmsReadDlg::reject() {
    chain_.Cancel();
    cancel_->setEnabled(false);
}

SmsOperationDlg::SmsOperationDlg(const QString& title, OperationChain& chain, QWidget* parent)
    : CSmsDialog(parent), chain_(chain) {
    setObjectName(QStringLiteral("dlg_332"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ctl_1586"));
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    cancel_ = new twl::SkinButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("ctl_1587"));
    row->addWidget(cancel_);
    layout->addLayout(row);
    connect(cancel_, &QAbstractButton::clicked, this, &SmsOperationDlg::reject);
    resize(320, 100);
    Update();
}

void SmsOperationDlg::Update() {
    progress_->setRange(0, chain_.Total());
    progress_->setValue(std::min(chain_.Done(), chain_.Total()));
}

void SmsOperationDlg::reject() {
    chain_.Cancel();
    cancel_->setEnabled(false);
}

void SmsOperationDlg::closeEvent(QCloseEvent* event) {
    // Closing only asks the chain to stop; the owner ends the dialog.
    event->ignore();
    reject();
}

}  // namespace msg
