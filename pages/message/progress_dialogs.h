#pragma once
// The progress popups over the request chains: reading the modem's
// memories, and the batch operations that copy and move messages through
// them. Each shows its chain's progress and turns Cancel into a stop after
// the request in flight; the chain's owner hands it the agent's replies and
// calls Update after each.

#include "app/ui/popup_dialog.h"
#include "pages/message/operation_chain.h"
#include "pages/message/read_chain.h"
#include "pages/message/send_chain.h"

class QLabel;
class QProgressBar;
class QAbstractButton;

namespace msg {

class SmsReadDlg : public twl::CSmsDialog {
    Q_OBJECT
public:
    SmsReadDlg(ReadChain& chain, QWidget* parent);
    // Shows the memory being read and how many of its messages are found.
    void Update();
    QString LabelText() const;
    QProgressBar* Progress() const { return progress_; }

protected:
    void reject() override;  // Cancel and Escape: stop after the read in flight
    void accept() override {}

private:
    ReadChain& chain_;
    QLabel* label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

class SmsOperationDlg : public twl::CSmsDialog {
    Q_OBJECT
public:
    // title: "Deleting Message(s)...", "Copying Message(s)..." and the like.
    SmsOperationDlg(const QString& title, OperationChain& chain, QWidget* parent);
    void Update();
    QProgressBar* Progress() const { return progress_; }
    QAbstractButton* CancelButton() const { return cancel_; }

protected:
    void reject() override;
    void accept() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    OperationChain& chain_;
    QProgressBar* progress_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

}  // namespace msg
