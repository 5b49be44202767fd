#pragma once
// The phone panel (dialog 140): the 240-pixel column beside the pages with
// the LCD window (network and operator line, badges, notices, and the
// stacked sub-panels: number input, PIN/PUK box, calling, incoming call,
// calls view, USSD message, DTMF question) above the call buttons. Every
// decision is the LcdWindowCore's; the widgets show what it asks for and
// hand it what the user typed.

#include "app/page_api.h"
#include "app/ui/skin_dialog.h"
#include "pages/call/lcd_screen.h"
#include "pages/call/lcd_window_core.h"

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class PanelLink;
class CBrenvik;

namespace twl {
class CTwlDoc;
class MessageLoop;
}  // namespace twl

class PhonePanel final : public twl::SkinDialog, public LcdWindowPanelApi, public LcdScreen {
    Q_OBJECT
public:
    // agent: the requests' receiver (not owned); null for a panel without modem.
    PhonePanel(PanelAgent* agent, QWidget* parent);
    // A panel on the real agent through a PanelLink owned here.
    PhonePanel(twl::MessageLoop& loop, CBrenvik* agent, QWidget* parent);
    // The program's panel, on the document's agent.
    PhonePanel(twl::CTwlDoc& doc, QWidget* parent);
    ~PhonePanel() override;

    LcdWindowCore& Core() { return *core_; }

    // LcdWindowPanelApi
    int DialNumber(const QString& number, const QString& name) override;
    void ShowNewMessageCount(int count) override;
    void ShowMissedCallCount(int count) override;
    void StartFrameAlert(int kind) override;
    void SaveCallsToHistory() override;

    // LcdScreen
    void ShowNotice(int kind, const QString& text) override;
    void ShowProgress(const QString& text) override;
    void HideProgress() override;
    void ShowCalling(const QString& name) override;
    void HideCalling() override;
    void ShowIncoming(const CCall& call) override;
    void HideIncoming() override;
    void ShowCallsView(const CCallList& calls, bool onTop) override;
    void HideCallsView() override;
    void ShowCallsEnded(const CCallList& calls, int cause) override;
    void ShowUssdMessage(const QString& text) override;
    void HideUssdMessage() override;
    void HideUssdReply() override;
    void ShowInputNumber(int mode, bool clear) override;
    void HideInputNumber() override;
    void SetInputNumber(const QString& text) override;
    void ShowPinPuk(bool isPin, int remaining) override;
    void HidePinPuk() override;
    void EnablePinPuk(bool enable) override;
    void AskDtmfQuestion(const QString& text) override;
    void RemoveDtmfQuestions() override;
    void StartPauseTimer() override;
    void StopPauseTimer() override;
    void StopFrameAlert() override;
    void AddCallToHistory(const CCall& call, int kind) override;
    void RefreshCallButtons() override;
    void UpdateState(int state) override;
    void SetOperatorName(const QString& name) override;
    QString ContactName(const QString& number) override;
    int SimNumberByIndex(int index, QString& number) override;
    bool IsSimLockEnabled() override;

    // A key of the keypad or keyboard: during a call it goes out as DTMF,
    // otherwise it is typed into the number box.
    void PressKey(QChar key);
    // The Call button: answers a ringing call, else sends the number box as
    // the USSD answer while the network waits for one, else dials it.
    void OnCallButton();
    // The End button: rejects a ringing call, else hangs up.
    void OnEndButton();

    // What the LCD shows, for tests and screenshots.
    QString OperatorText() const;
    QString NoticeText() const;
    QString ViewText() const;
    QString InputText() const;
    bool InputShown() const;
    bool PinBoxShown() const;
    bool DtmfQuestionShown() const;
    int FrameAlertKind() const { return alertKind_; }
    QString MissedBadge() const;
    QString MessageBadge() const;
    QPushButton* CallButton() const { return callBtn_; }
    QPushButton* EndButton() const { return endBtn_; }
    QLineEdit* InputBox() const { return input_; }
    QLineEdit* PinBox() const { return pin_; }
    QLineEdit* NewPinBox() const { return newPin_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    enum View { kViewCalling, kViewIncoming, kViewCalls, kViewEnded, kViewUssd, kViewCount };
    void ShowView(View view, const QString& text);
    void HideView(View view);
    void SubmitPin();

    std::unique_ptr<PanelLink> link_;
    std::unique_ptr<LcdWindowCore> core_;
    QLabel* operator_ = nullptr;
    QLabel* missed_ = nullptr;
    QLabel* messages_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* progress_ = nullptr;
    // The stacked sub-panels: the one shown last lies on top.
    std::array<QLabel*, kViewCount> views_{};
    QLineEdit* input_ = nullptr;
    QWidget* pinRow_ = nullptr;
    QLabel* pinLabel_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QLineEdit* newPin_ = nullptr;
    QWidget* dtmfRow_ = nullptr;
    QLabel* dtmfText_ = nullptr;
    QPushButton* callBtn_ = nullptr;
    QPushButton* endBtn_ = nullptr;
    QTimer* pauseTimer_ = nullptr;
    int inputMode_ = kInputDial;
    bool pinIsPin_ = true;
    int alertKind_ = 0;
};
