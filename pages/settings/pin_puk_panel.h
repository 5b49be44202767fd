#pragma once
// The phone panel's sub-panel for typing the SIM PIN, or the PUK and a new
// PIN, while the modem asks for them (dialog 308). The phone panel stacks it,
// feeds it its keypad and OK/Cancel, and receives the codes through its
// sub-panel notification: code kPinPukEntered with a PinPukCodes pointer.
// The panel checks lengths only; the phone panel validates with the modem
// (or dials, for an emergency number typed into the PIN field).

#include "app/ui/sub_panel.h"
#include "pages/settings/pin_puk_core.h"

class QLineEdit;

namespace twl {
class TransparentStatic;

inline constexpr int kPinPukEntered = 1;  // WM_SUBPANEL_NOTIFY code

// The texts handed to the phone panel; valid during the notification only
// (the panel wipes its copies right after).
struct PinPukCodes {
    QString code;    // PIN or PUK, or an emergency number
    QString newPin;  // empty in PIN mode and for an emergency number
};

class PinPukPanel : public SubPanelBase {
    Q_OBJECT
public:
    explicit PinPukPanel(QWidget* parent);
    ~PinPukPanel() override;

    // Prepares the panel for a PIN (pin = true) or a PUK with the remaining
    // tries; the phone panel then places and shows it.
    void Show(QWidget* parent, bool pin, int remaining);

    bool HandleKey(int ch) override;
    void HandleOk() override;
    void HandleCancel() override;
    void EnableInput(bool enable) override;

    const settings::PinPukCore& Core() const { return core_; }
    QLineEdit* CodeEdit() const { return codeEdit_; }
    QLineEdit* NewPinEdit() const { return newPinEdit_; }
    // The heading and the tries line as shown.
    QString Text() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnEdited(QLineEdit* edit);
    void FocusField(settings::PinField field);
    void LayOut();
    QLineEdit* EditOf(settings::PinField field) const;

    settings::PinPukCore core_;
    QLineEdit* codeEdit_;
    QLineEdit* newPinEdit_;
    TransparentStatic* heading_;
    TransparentStatic* newPinLabel_;
    TransparentStatic* tries_;
};

}  // namespace twl
