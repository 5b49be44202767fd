#pragma once
// The phone panel (dialog 140): the 240-pixel column beside the pages with
// the LCD screen (greeting and operator lines, missed-call and message
// badges) on which the sub-panels are stacked (number input, PIN/PUK box,
// calling and incoming popups, calls view, ended view, notices, progress,
// question box, USSD views), and the call and end buttons below it. Every
// decision is the LcdWindowCore's; the widgets show what it asks for and
// hand it what the user typed.

#include "app/page_api.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/sub_panel.h"
#include "pages/call/lcd_screen.h"
#include "pages/call/lcd_window_core.h"
#include "pages/call/sub_panel_stack.h"

#include <QImage>

#include <memory>
#include <vector>

class QLineEdit;
class QPushButton;
class QTimer;
class CallEndedPanel;
class CallStatusPanel;
class CallsOngoingPanel;
class InputNumberDlg;
class MainPage;
class PanelLink;
class TextPanel;
class UssdMessagePanel;
class CBrenvik;

namespace twl {
class BitmapButton;
class CTwlDoc;
class MessageLoop;
class PinPukPanel;
class TransparentStatic;
}  // namespace twl

class PhonePanel final : public twl::SkinDialog,
                         public LcdWindowPanelApi,
                         public LcdScreen,
                         private twl::SubPanelHost,
                         private SubPanelStackHost {
    Q_OBJECT
public:
    // Where the sub-panels are placed, in panel coordinates.
    static constexpr QRect kScreenRect{21, 39, 197, 241};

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
    void ShowCallEnded(const CCall& call, int cause) override;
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
    void StartUssdTimer() override;
    void StopUssdTimer() override;
    void StartDurationTimer() override;
    void StopDurationTimer() override;
    void RefreshDurations() override;
    void StopFrameAlert() override;
    void AddCallToHistory(const CCall& call, int kind) override;
    void CheckHistoryForUnseenCalls() override;
    void RefreshCallButtons() override;
    void UpdateState(int state) override;
    void NotifyMainPageState(int state) override;
    void SetOperatorName(const QString& name) override;
    QString ContactName(const QString& number) override;
    int SimNumberByIndex(int index, QString& number) override;
    bool IsSimLockEnabled() override;

    // A command of the call list page on the selected calls.
    void RunCallCommand(int id, const std::vector<int>& selected) { core_->RunCallCommand(id, selected); }
    // The Main page told about states and calls; the view's (dialog 130)
    // unless one is given here.
    void SetMainPage(MainPage* page) { mainPage_ = page; }

    // A character typed on the keypad or the keyboard: opens the input box
    // (or the USSD reply box) as the screen asks, then goes to the top
    // sub-panel.
    void PressKey(QChar key);
    // The call button: the input box with no sub-panel, else the top
    // sub-panel's OK.
    void OnCallButton();
    // The end button: the top sub-panel's cancel.
    void OnEndButton();

    // The sub-panel on top, or null.
    twl::SubPanelBase* TopSubPanel() const;
    int TopHandleKey(int ch);
    int TopHandleOk();
    int TopHandleCancel();
    void HideAllSubPanels();
    int StackCount() const { return stack_.Count(); }

    // What the LCD shows, for tests and screenshots.
    QString OperatorText() const;
    QString GreetingText() const;
    QString NoticeText() const;
    // The text of the sub-panel on top.
    QString ViewText() const;
    QString InputText() const;
    bool InputShown() const;
    int InputMode() const;
    bool PinBoxShown() const;
    bool DtmfQuestionShown() const;
    bool UssdReplyShown() const;
    int FrameAlertKind() const { return alertKind_; }
    QString MissedBadge() const;
    QString MessageBadge() const;
    twl::BitmapButton* CallButton() const { return callBtn_; }
    twl::BitmapButton* EndButton() const { return endBtn_; }
    // The sub-panels' parts, made when first asked for.
    QLineEdit* InputBox();
    QLineEdit* PinBox();
    QLineEdit* NewPinBox();
    CallsOngoingPanel* CallsView();
    CallEndedPanel* EndedView();
    CallStatusPanel* IncomingPopup();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One sub-panel in the stack's terms.
    class Slot : public StackedPanel {
    public:
        Slot(PhonePanel& owner, twl::SubPanelBase* panel) : owner_(owner), panel_(panel) {}
        twl::SubPanelBase* Panel() const { return panel_; }
        bool WindowExists() const override { return panel_ != nullptr; }
        int Priority() const override { return panel_->Query(); }
        void Place() override;
        void Reveal() override;
        void Conceal() override;

    private:
        PhonePanel& owner_;
        twl::SubPanelBase* panel_;
    };

    // SubPanelHost
    long OnSubPanelNotify(int code, void* lParam) override;
    // SubPanelStackHost
    void ShowIdleScreen(bool show) override;
    void FocusPanel() override { setFocus(); }

    void Build();
    // The sub-panel held in `panel`, made hidden and joined to the stack the
    // first time the panel needs it; none is made with the panel, which
    // starts on the idle screen. A query of a sub-panel not made yet answers
    // as an idle one would, without making it.
    template <class T>
    T& Made(T*& panel);
    Slot* SlotOf(const twl::SubPanelBase* panel) const;
    void Push(twl::SubPanelBase* panel, bool force);
    bool InStack(const twl::SubPanelBase* panel) const;
    // Hides a sub-panel that is in the stack; false when it was not.
    bool HideSub(twl::SubPanelBase* panel);
    void ShowUssdReply();
    void OnSubPanelButton(int code, twl::SubPanelBase* from);
    bool EmergencyListed() const;
    void ApplyStateLines();
    void ShowCount(twl::TransparentStatic* label, int count);
    MainPage* Main() const;

    std::unique_ptr<PanelLink> link_;
    std::unique_ptr<LcdWindowCore> core_;
    SubPanelStack stack_{*this};
    std::vector<std::unique_ptr<Slot>> slots_;

    QWidget* screen_ = nullptr;
    twl::TransparentStatic* greeting_ = nullptr;
    twl::TransparentStatic* operator_ = nullptr;
    twl::TransparentStatic* messages_ = nullptr;
    twl::TransparentStatic* missed_ = nullptr;
    twl::BitmapButton* callBtn_ = nullptr;
    twl::BitmapButton* endBtn_ = nullptr;
    QImage background_;
    QImage screenBackground_;
    twl::ImageList badgeIcons_;

    // The sub-panels; null until made.
    InputNumberDlg* input_ = nullptr;
    twl::PinPukPanel* pinBox_ = nullptr;
    CallsOngoingPanel* callsView_ = nullptr;
    CallEndedPanel* endedView_ = nullptr;
    TextPanel* question_ = nullptr;
    CallStatusPanel* incoming_ = nullptr;
    CallStatusPanel* calling_ = nullptr;
    CallStatusPanel* progress_ = nullptr;
    CallStatusPanel* notice_ = nullptr;
    UssdMessagePanel* ussdMessage_ = nullptr;
    UssdMessagePanel* ussdReply_ = nullptr;

    QTimer* pauseTimer_ = nullptr;
    QTimer* ussdTimer_ = nullptr;
    QTimer* durationTimer_ = nullptr;
    MainPage* mainPage_ = nullptr;
    int state_ = 0;
    int missedCount_ = 0;
    int messageCount_ = 0;
    int alertKind_ = -1;
};
