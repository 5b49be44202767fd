#pragma once
// The popups of the setting pages: the security dialog of the General page,
// the forwarding and barring prompts, the generic prompt and the
// advice-of-charge dialog. Each is a thin window over its core; it tells
// its owner that it closed through the closed callback with its closing
// code, and the owner deletes it.

#include "app/ui/popup_dialog.h"
#include "pages/settings/security_core.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/ss_prompt_core.h"

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace twl {
class SkinButton;

namespace settings {

// The common frame: OK and Cancel, a status line, the closing timer.
class PromptDialogBase : public CPbDialog {
    Q_OBJECT
public:
    using Closed = std::function<void(int code)>;
    PromptDialogBase(QWidget* owner, const QString& caption, int closeCode, Closed closed);
    ~PromptDialogBase() override;

    SkinButton* OkButton() const { return ok_; }
    SkinButton* CancelButton() const { return cancel_; }
    QString StatusText() const;
    // The dialog is about to close by itself (its closing timer runs).
    bool ClosingByItself() const;
    SettingsAgent* Agent() const { return agent_.get(); }
    // The agent's replies and reports for this dialog.
    virtual void OnReply(unsigned id, int code, const CResponse* resp) = 0;

protected:
    // Shows the core's state on the buttons and the status line, shows any
    // message box it asks for and starts its closing timer.
    void Sync(PromptState& state);
    void SetStatus(const QString& text);
    // OK and Cancel at the right of one row at y; the dialog ends below them.
    void PlaceButtons(int y);
    void StartClose(int delayMs);
    // Posts the button a request to leave its lit state, so a look left over
    // from before (or from the click) does not stay.
    static void PostLeaveHover(SkinButton* button);
    // Cancel or closing: reports the close when Cancel is enabled.
    void TryClose();
    virtual void OnOkClicked() = 0;
    // The dialog's operation has ended and its outcome shows: OK closes.
    virtual bool Finished() const = 0;
    // OK (the button or Enter): closes a finished dialog, else its action.
    void OnOk();
    // The code reported on closing.
    virtual int CloseCode() const { return closeCode_; }
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QLabel* status_;
    int closeCode_;

private:
    Closed closed_;
    SkinButton* ok_;
    SkinButton* cancel_;
    QTimer* closeTimer_;
    bool reported_ = false;
    std::unique_ptr<SettingsAgent> agent_;
};

class ForwardNumberDlg final : public PromptDialogBase {
    Q_OBJECT
public:
    ForwardNumberDlg(QWidget* owner, int reason, Closed closed);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    QLineEdit* NumberEdit() const { return number_; }
    QComboBox* TimeCombo() const { return time_; }

private:
    void OnOkClicked() override;
    bool Finished() const override { return core_->Done(); }
    std::unique_ptr<ForwardNumberCore> core_;
    QLineEdit* number_;
    QComboBox* time_;
};

class BarringPasswordDlg final : public PromptDialogBase {
    Q_OBJECT
public:
    BarringPasswordDlg(QWidget* owner, int facility, int mode, Closed closed);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    QLineEdit* PasswordEdit() const { return password_; }

private:
    void OnOkClicked() override;
    bool Finished() const override { return core_->Done(); }
    std::unique_ptr<BarringPasswordCore> core_;
    QLineEdit* password_;
};

class ChangePasswordDlg final : public PromptDialogBase {
    Q_OBJECT
public:
    ChangePasswordDlg(QWidget* owner, Closed closed);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    QLineEdit* Edit(int i) const { return edits_[i]; }

private:
    void OnOkClicked() override;
    bool Finished() const override { return core_->Done(); }
    std::unique_ptr<ChangePasswordCore> core_;
    QLineEdit* edits_[3];
};

class PromptDlg final : public PromptDialogBase {
    Q_OBJECT
public:
    PromptDlg(QWidget* owner, int argument, int operation, int closeCode, Closed closed);
    void OnReply(unsigned id, int code, const CResponse* resp) override;

private:
    void OnOkClicked() override;
    bool Finished() const override { return true; }
    std::unique_ptr<GenericPromptCore> core_;
};

class AdviceOfChargeDlg final : public PromptDialogBase {
    Q_OBJECT
public:
    // handOver: the PIN2 is blocked; the General page opens the PIN2 change.
    AdviceOfChargeDlg(QWidget* owner, int value, Closed closed, std::function<void()> handOver);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    QLineEdit* Edit(int i) const { return edits_[i]; }
    void setVisible(bool visible) override;

private:
    void OnOkClicked() override;
    bool Finished() const override { return core_->Done(); }
    void SyncAll();
    std::unique_ptr<AdviceOfChargeCore> core_;
    std::function<void()> handOver_;
    QLineEdit* edits_[3];
    QLabel* unitLabel_;
    QLabel* priceLabel_;
};

class SecurityDlg final : public PromptDialogBase {
    Q_OBJECT
public:
    // closed receives the SIM-lock state the dialog ends with.
    SecurityDlg(QWidget* owner, bool simLock, int mode, Closed closed);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    const SecurityCore& Core() const { return *core_; }
    QLineEdit* Edit(int i) const { return edits_[i]; }
    // Switches the dialog to another mode (the General page reopening it).
    void Setup(bool simLock, int mode);

private:
    void OnOkClicked() override;
    bool Finished() const override { return core_->Done(); }
    int CloseCode() const override { return core_->SimLock() ? 1 : 0; }
    void SyncAll();
    std::unique_ptr<SecurityCore> core_;
    QLineEdit* edits_[3];
    QLabel* labels_[3];
    QTimer* followUp_;
};

}  // namespace settings
}  // namespace twl
