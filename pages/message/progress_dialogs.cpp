/*
 * Draws a chain's progress in a dialog and turns Cancel into a request to stop. The dialogs keep
 * no counts of their own: Update() copies the chain's numbers into the bar, so it has to be called
 * after the chain moves. Neither reject() calls the base class, so the dialog stays open until its
 * owner ends it. The chains are held by reference and must outlive the dialogs.
 */
#include "pages/message/progress_dialogs.h"

#include "app/ui/bitmap_button.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace msg {
namespace {

// A progress bar and, below it at the right, a Cancel button that cancels.
void AddProgressRow(QDialog* dlg, QVBoxLayout* layout, const char* progressName, const char* cancelName,
                    QProgressBar*& progress, QAbstractButton*& cancel) {
    progress = new QProgressBar(dlg);
    progress->setObjectName(QString::fromLatin1(progressName));
    progress->setTextVisible(false);
    layout->addWidget(progress);
    auto* row = new QHBoxLayout;
    row->addStretch();
    cancel = new twl::SkinButton(QStringLiteral("Cancel"), dlg);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    row->addWidget(cancel);
    layout->addLayout(row);
    // Qt calls the slot virtually, so a click runs the dialog's own reject() override, not the
    // QDialog one that would close it.
    QObject::connect(cancel, &QAbstractButton::clicked, dlg, &QDialog::reject);
}

}  // namespace

SmsReadDlg::SmsReadDlg(ReadChain& chain, QWidget* parent) : CSmsDialog(parent), chain_(chain) {
    setObjectName(QStringLiteral("dlg_163"));
    setWindowTitle(QStringLiteral("Reading Message(s)..."));
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("ctl_1559"));
    layout->addWidget(label_);
    AddProgressRow(this, layout, "ctl_1040", "ctl_2", progress_, cancel_);
    resize(320, 120);
    Update();
}

QString SmsReadDlg::LabelText() const {
    return QStringLiteral("Reading message(s) from ") + chain_.Label();
}

void SmsReadDlg::Update() {
    label_->setText(LabelText());
    // After the last memory Used() is 0 while Found() keeps its count, say 4: the range becomes 0
    // to 0, which Qt draws as a busy bar, and the value is min(4, 0) = 0.
    progress_->setRange(0, std::max(chain_.Used(), 0));
    progress_->setValue(std::min(chain_.Found(), std::max(chain_.Used(), 0)));
}

void SmsReadDlg::reject() {
    // ReadChain::Cancel() only sets a flag; the chain ends when the next reply reaches it.
    chain_.Cancel();
    cancel_->setEnabled(false);
}

SmsOperationDlg::SmsOperationDlg(const QString& title, OperationChain& chain, QWidget* parent)
    : CSmsDialog(parent), chain_(chain) {
    setObjectName(QStringLiteral("dlg_332"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    AddProgressRow(this, layout, "ctl_1586", "ctl_1587", progress_, cancel_);
    resize(320, 100);
    Update();
}

void SmsOperationDlg::Update() {
    progress_->setRange(0, chain_.Total());
    // QProgressBar ignores a value above its maximum, so Done() is capped at Total().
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
