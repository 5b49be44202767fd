/*
 * Shows the phone screen and routes between its widgets and the call core: buttons, keys and
 * sub-panel notifications become core calls, and the core drives the screen back through the Show,
 * Hide and timer methods. Sub-panels are made on first use and kept on a stack whose top one
 * receives keys, OK and Cancel. A sub-panel leaves the stack when its hidden notification arrives.
 * With the stack empty, the idle screen and its badges are painted. state_ gates the input: below
 * SYS_NOSIM keys and buttons do nothing and open sub-panels are closed.
 */
#include "pages/call/phone_panel.h"

#include "app/document.h"
#include "app/frame_messages.h"
#include "app/main_frame.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/bitmap_draw.h"
#include "app/ui/skin_text.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_host.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/call_list.h"
#include "pages/call/call_history_page.h"
#include "pages/call/call_texts.h"
#include "pages/call/main_page.h"
#include "pages/call/panel_link.h"
#include "pages/call/sub_panels.h"
#include "pages/settings/pin_puk_panel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace {

constexpr int kPanelWidth = 240;
constexpr int kPanelHeight = 440;
constexpr int kDtmfPauseMs = 3000;
constexpr int kDurationTickMs = 1000;
constexpr int kCallButton = 1000;
constexpr int kEndButton = 1001;

// Finds a page by its dialog id and asks it for one interface. The result is null when there is no
// such page or it does not implement Api, so callers must test it before use.
template <class Api>
Api* PageApi(int dialogId) {
    return dynamic_cast<Api*>(twl::GetPageByDialogId(dialogId));
}

twl::FrameApi* Frame() { return twl::GetFrame(); }

// The greeting and operator lines of a state; a null text leaves the line
// as it is.
struct StateLines {
    twl::StringId greeting;
    twl::StringId operatorLine;
};

StateLines LinesOf(int state) {
    switch (state) {
    case SYS_NODEV: return {call_text::kDataCard, call_text::kDeviceNotFound};
    case SYS_DISC: return {call_text::kDataCard, call_text::kNotConnected};
    case SYS_ATREADY: return {call_text::kDataCard, call_text::kConnecting};
    case SYS_NOSIM: return {call_text::kEmergencyOnly, call_text::kNoSIM};
    case SYS_BADSIM: return {call_text::kEmergencyOnly, call_text::kSIMBlocked};
    case SYS_SIMOK: return {call_text::kEmergencyOnly, call_text::kConnecting};
    case SYS_NONETWORK: return {call_text::kEmergencyOnly, call_text::kLimitedService};
    case SYS_NETSEARCH: return {call_text::kEmergencyOnly, call_text::kSearching};
    // In the three ready states only the greeting changes. The operator line is left alone so that
    // a name set through SetOperatorName survives a change such as SYS_NETHOME to SYS_NETROAMING.
    case SYS_NETREADY:
    case SYS_NETHOME:
    case SYS_NETROAMING: return {call_text::kWelcome, twl::StringId{}};
    default: return {twl::StringId{}, twl::StringId{}};
    }
}

}  // namespace

// --- construction ---

PhonePanel::PhonePanel(PanelAgent* agent, QWidget* parent) : twl::SkinDialog(twl::kDlgPhonePanel, parent) {
    // With an agent handed in, no PanelLink is made and no reports are registered here; replies
    // and reports have to reach the core by another way.
    core_ = std::make_unique<LcdWindowCore>(agent, *this);
    Build();
}

PhonePanel::PhonePanel(twl::CTwlDoc& doc, QWidget* parent) : PhonePanel(doc.Loop(), &doc.GetAgent(), parent) {}

PhonePanel::PhonePanel(twl::MessageLoop& loop, CBrenvik* agent, QWidget* parent)
    : twl::SkinDialog(twl::kDlgPhonePanel, parent) {
    // Link and core need each other: the core takes the link as its agent, the link takes the core
    // as its receiver. So the link is made first and attached only once the core exists.
    link_ = std::make_unique<PanelLink>(loop, agent);
    core_ = std::make_unique<LcdWindowCore>(link_.get(), *this);
    link_->Attach(core_.get());
    Build();
}

PhonePanel::~PhonePanel() {
    // The core reports to the widgets while it goes; drop it first.
    core_.reset();
    // The core holds a plain pointer to the link, so the link may go only after it.
    link_.reset();
    for (const auto& slot : slots_) {
        // The sub-panels are child widgets and outlive this body. Without a host they can no
        // longer notify a panel that is already partly destroyed.
        slot->Panel()->SetHost(nullptr);
    }
}

// Gives the one sub-panel behind a member pointer, making it on the first call. The member is
// passed by reference and filled in here, so a null member means never made, which the Hide
// methods and read-outs rely on. The new slot is needed before Push, which finds the panel through
// it.
template <class T>
T& PhonePanel::Made(T*& panel) {
    if (panel == nullptr) {
        // Made last among the panel's children, so it stacks above the
        // screen lines and buttons; Reveal raises it again when shown.
        panel = new T(this);
        panel->SetHost(this);
        panel->hide();
        slots_.push_back(std::make_unique<Slot>(*this, panel));
    }
    return *panel;
}

void PhonePanel::Build() {
    setFixedWidth(kPanelWidth);
    SetDesignSize(QSize(kPanelWidth, kPanelHeight));
    setFocusPolicy(Qt::StrongFocus);
    background_ = twl::LoadBitmapObject(twl::ImageId{470});
    screenBackground_ = twl::LoadBitmapObject(twl::ImageId{309});
    twl::CreateImageListFromBitmap(badgeIcons_, twl::ImageId{481}, 18, 18);

    screen_ = new QWidget(this);
    screen_->setObjectName(twl::ControlName(1513));
    screen_->setGeometry(kScreenRect);
    // Clicks pass through this widget to the panel itself, where mousePressEvent tests them
    // against the screen rectangle.
    screen_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto makeLine = [this](int id, const QRect& where) {
        auto* line = new twl::TransparentStatic(this);
        line->setObjectName(twl::ControlName(id));
        line->SetAlignment(Qt::AlignHCenter);
        line->setGeometry(where);
        return line;
    };
    const QRect s = kScreenRect;
    greeting_ = makeLine(1529, QRect(s.left() + 8, s.top() + 60, s.width() - 16, 24));
    greeting_->SetText(twl::LoadString(call_text::kWelcomeToTheEarth));
    operator_ = makeLine(1528, QRect(s.left() + 8, s.top() + 100, s.width() - 16, 24));
    operator_->SetText(twl::LoadString(call_text::kOperatorName));
    // Both badge labels start 20 pixels further right than their place, leaving room for the 18
    // pixel icon that paintEvent draws at their left.
    missed_ = makeLine(1532, QRect(s.left() + 8 + 20, s.bottom() - 30, 60, 20));
    messages_ = makeLine(1531, QRect(s.left() + s.width() / 2 + 20, s.bottom() - 30, 60, 20));
    for (twl::TransparentStatic* badge : {missed_, messages_}) {
        badge->SetAlignment(Qt::AlignLeft);
        // Clicks on the badges are caught in eventFilter, which compares the watched object with
        // these two labels.
        badge->installEventFilter(this);
        badge->setCursor(Qt::PointingHandCursor);
        badge->hide();
    }

    callBtn_ = new twl::BitmapButton(this);
    callBtn_->setObjectName(twl::ControlName(kCallButton));
    callBtn_->SetBitmaps(twl::ImageId{419}, twl::ImageId{425}, twl::ImageId{424}, twl::ImageId{426});
    endBtn_ = new twl::BitmapButton(this);
    endBtn_->setObjectName(twl::ControlName(kEndButton));
    endBtn_->SetBitmaps(twl::ImageId{420}, twl::ImageId{422}, twl::ImageId{421}, twl::ImageId{423});
    callBtn_->setGeometry(s.left() + 12, s.bottom() + 30, 60, 36);
    endBtn_->setGeometry(s.right() - 12 - 60, s.bottom() + 30, 60, 36);
    for (twl::BitmapButton* b : {callBtn_, endBtn_}) {
        // Without focus of their own, the buttons leave the keyboard with the sub-panel being
        // typed into when they are clicked.
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(callBtn_, &QAbstractButton::clicked, this, &PhonePanel::OnCallButton);
    connect(endBtn_, &QAbstractButton::clicked, this, &PhonePanel::OnEndButton);

    pauseTimer_ = new QTimer(this);
    pauseTimer_->setSingleShot(true);
    pauseTimer_->setInterval(kDtmfPauseMs);
    connect(pauseTimer_, &QTimer::timeout, this, [this] { core_->OnDtmfPauseElapsed(); });
    ussdTimer_ = new QTimer(this);
    ussdTimer_->setSingleShot(true);
    ussdTimer_->setInterval(kUssdWaitLimitMs);
    connect(ussdTimer_, &QTimer::timeout, this, [this] { core_->OnUssdTimeout(); });
    durationTimer_ = new QTimer(this);
    // Unlike the two timers above, this one repeats until StopDurationTimer.
    durationTimer_->setInterval(kDurationTickMs);
    connect(durationTimer_, &QTimer::timeout, this, [this] { core_->OnDurationTick(); });

    // Runs a normal state change once, so lines, badges and buttons agree with state_ from the
    // start. It has to come last because it touches the widgets made above.
    UpdateState(0);
}

// --- the stack ---

void PhonePanel::Slot::Place() { panel_->MoveTo(PhonePanel::kScreenRect); }

// Raising brings the sub-panel above siblings made after it, and the focus follows so that typed
// keys go to it.
void PhonePanel::Slot::Reveal() {
    panel_->show();
    panel_->raise();
    panel_->setFocus();
}

void PhonePanel::Slot::Conceal() { panel_->hide(); }

// Slots hold only sub-panels that were made, so a null pointer matches none and gives null.
PhonePanel::Slot* PhonePanel::SlotOf(const twl::SubPanelBase* panel) const {
    for (const auto& slot : slots_) {
        if (slot->Panel() == panel) {
            return slot.get();
        }
    }
    return nullptr;
}

// The panel must have come from Made, otherwise there is no slot for it and the stack would be
// given null.
void PhonePanel::Push(twl::SubPanelBase* panel, bool force) { stack_.Push(SlotOf(panel), force); }

bool PhonePanel::InStack(const twl::SubPanelBase* panel) const {
    const Slot* slot = SlotOf(panel);
    return slot != nullptr && stack_.Contains(slot);
}

// A panel that is not on the stack is left alone and false returned. This covers members that are
// still null, so the Hide methods below can be called at any time.
bool PhonePanel::HideSub(twl::SubPanelBase* panel) {
    if (!InStack(panel)) {
        return false;
    }
    panel->Hide();  // its notification takes it off the stack
    return true;
}

twl::SubPanelBase* PhonePanel::TopSubPanel() const {
    // The stack is filled only by Push, which looks its entries up among the slots, so the
    // downcast holds.
    const auto* top = static_cast<const Slot*>(stack_.Top());
    return top ? top->Panel() : nullptr;
}

// Gives 1 only if the top sub-panel accepted the key. OK and Cancel below count as handled as soon
// as there is a top sub-panel, whatever it does with them.
int PhonePanel::TopHandleKey(int ch) {
    twl::SubPanelBase* top = TopSubPanel();
    return top ? (top->HandleKey(ch) ? 1 : 0) : 0;
}

int PhonePanel::TopHandleOk() {
    if (twl::SubPanelBase* top = TopSubPanel()) {
        top->HandleOk();
        return 1;
    }
    return 0;
}

int PhonePanel::TopHandleCancel() {
    if (twl::SubPanelBase* top = TopSubPanel()) {
        top->HandleCancel();
        return 1;
    }
    return 0;
}

void PhonePanel::HideAllSubPanels() {
    // Each hidden sub-panel leaves the stack; a sub-panel that would not go
    // is taken off by hand so this always ends.
    while (twl::SubPanelBase* top = TopSubPanel()) {
        top->Hide();
        if (TopSubPanel() == top) {
            stack_.Pop(SlotOf(top));
        }
    }
}

void PhonePanel::ShowIdleScreen(bool show) {
    greeting_->setVisible(show);
    operator_->setVisible(show);
    // An empty text is the mark of a zero count, set by ShowCount, so such a badge stays hidden on
    // the idle screen too.
    missed_->setVisible(show && !missed_->Text().isEmpty());
    messages_->setVisible(show && !messages_->Text().isEmpty());
    update();
}

// What lParam holds depends on the code: a pointer to PinPukCodes, a character stored in the
// pointer value itself, a pointer to a QString, or the sending sub-panel. A new code must use the
// same form on both sides, as nothing here checks the type.
long PhonePanel::OnSubPanelNotify(int code, void* lParam) {
    switch (code) {
    case kSpPinEntered: {
        const auto* codes = static_cast<const twl::PinPukCodes*>(lParam);
        core_->OnSubPanelInput(kSpPinEntered, codes->code, codes->newPin);
        // The boxes are emptied only after the core has received both codes, so that no PIN digits
        // stay in the box for its next use.
        if (pinBox_ != nullptr) {
            pinBox_->CodeEdit()->clear();
            pinBox_->NewPinEdit()->clear();
        }
        return 0;
    }
    // No pointer here: the value is the character, so the key 5 arrives as 0x35.
    case kSpKey: core_->SendDtmfKey(QChar(static_cast<char16_t>(reinterpret_cast<intptr_t>(lParam)))); return 0;
    case kSpInputDone:
    case kSpDeflectNumber:
    case kSpUssdReply:
    case kSpHashTyped: core_->OnSubPanelInput(code, *static_cast<const QString*>(lParam)); return 0;
    case kSpClicked:
    case kSpOk:
    case kSpCancel: OnSubPanelButton(code, static_cast<twl::SubPanelBase*>(lParam)); return 0;
    // The usual way off the stack, whether HideSub closed the sub-panel or it closed itself.
    case twl::kSubPanelHidden: stack_.Pop(SlotOf(static_cast<twl::SubPanelBase*>(lParam))); return 0;
    default: return 0;
    }
}

// True if at least one listed call is an emergency call. The calling popup then leads to the digit
// box, which it otherwise does not.
bool PhonePanel::EmergencyListed() const {
    const CCallList& calls = core_->Calls();
    for (auto pos = calls.GetFirstPos(); const CCall* c = calls.GetNext(pos);) {
        if (c->IsEmergency()) {
            return true;
        }
    }
    return false;
}

// Decides by sender what OK, Cancel and a click mean. A combination that is not listed does
// nothing, such as OK on the progress line.
void PhonePanel::OnSubPanelButton(int code, twl::SubPanelBase* from) {
    // A sub-panel not made yet is null: a null sender must match none.
    if (state_ < SYS_NOSIM || from == nullptr) {
        return;
    }
    LcdWindowCore& core = *core_;
    const CCallList& calls = core.Calls();
    if (from == callsView_) {
        if (code == kSpClicked) {
            ShowInputNumber(kInputInCall, true);
        } else if (code == kSpOk) {
            // A waiting call comes first: OK answers it. Without one, OK changes between the
            // calls, by Switch when CanSwap gives 0 and by Swap otherwise, and the result of the
            // one used goes to ShowRequestFailure.
            if (calls.IsWaiting(0)) {
                core.AnswerCall();
            } else {
                core.ShowRequestFailure(core.Checks().CanSwap() == 0 ? core.Switch() : core.Swap());
            }
        } else {
            core.EndFromCallsView();
        }
    } else if (from == incoming_) {
        if (code == kSpOk) {
            core.AnswerCall();
        } else if (code == kSpCancel) {
            core.RejectCall();
        }
    } else if (from == calling_) {
        // Digits can be entered over the calling popup only while an emergency call is listed; for
        // other calls OK has no effect here.
        if (code == kSpOk && EmergencyListed()) {
            ShowInputNumber(kInputInCall, true);
        } else if (code == kSpCancel) {
            core.EndFromCallingPopup();
        }
    } else if (from == ussdMessage_) {
        // In kUssdWaitUser the session expects an answer, so OK opens the reply box and Cancel
        // goes to the core's UssdCancel, with a notice if that fails. In any other state the
        // message is mere text and both buttons close it.
        const bool asks = core.UssdState() == kUssdWaitUser;
        if (code == kSpOk) {
            if (asks) {
                ShowUssdReply();
            } else {
                HideUssdMessage();
            }
        } else if (code == kSpCancel) {
            if (!asks) {
                HideUssdMessage();
            } else if (core.UssdCancel() != 0) {
                core.ShowRequestFailure(kResultNothingToDo);
            }
        }
    } else if (from == progress_ && code == kSpCancel) {
        core.OnProgressCancelled();
    }
}

// --- LcdWindowPanelApi ---

int PhonePanel::DialNumber(const QString& number, const QString& name) { return core_->DialNumber(number, name); }

// A count that arrives while a sub-panel is open is stored in the label but not shown: 3 sets the
// text to "3" and keeps it hidden until ShowIdleScreen finds the text not empty. A count below 1
// clears the text.
void PhonePanel::ShowCount(twl::TransparentStatic* label, int count) {
    if (count < 1) {
        label->SetText(QString());
        label->hide();
    } else {
        label->SetText(QString::number(count));
        label->setVisible(TopSubPanel() == nullptr);
    }
    update();
}

void PhonePanel::ShowNewMessageCount(int count) {
    // The number is kept beside the label because paintEvent decides by it whether to draw the
    // icon.
    messageCount_ = count;
    ShowCount(messages_, count);
}

void PhonePanel::ShowMissedCallCount(int count) {
    missedCount_ = count;
    ShowCount(missed_, count);
}

void PhonePanel::StartFrameAlert(int kind) {
    alertKind_ = kind;
    if (twl::FrameApi* frame = Frame()) {
        frame->StartAlert(kind);
    }
}

void PhonePanel::StopFrameAlert() {
    // -1 stands for no alert. It is recorded even when there is no frame to tell.
    alertKind_ = -1;
    if (twl::FrameApi* frame = Frame()) {
        frame->StopAlert();
    }
}

void PhonePanel::SaveCallsToHistory() {
    core_->SaveCallsToHistory();
    // Records still waiting behind one being written would find the modem
    // gone: they go out now too.
    if (auto* history = PageApi<CHFormView>(twl::kDlgCallHistoryPage)) {
        history->WriteOutBeforePowerOff();
    }
}

// --- LcdScreen ---

void PhonePanel::ShowNotice(int kind, const QString& text) {
    // The Show methods from here on fill their sub-panel first and push it afterwards, so it comes
    // up with its new content.
    Made(notice_).Show(kind, text);
    Push(notice_, true);
}

void PhonePanel::ShowProgress(const QString& text) {
    Made(progress_).Show(kStatusProgress, text);
    Push(progress_, true);
}

void PhonePanel::HideProgress() { HideSub(progress_); }

void PhonePanel::ShowCalling(const QString& name) {
    Made(calling_).Show(kStatusCalling, twl::LoadString(call_text::kCalling).arg(name));
    Push(calling_, true);
}

void PhonePanel::HideCalling() { HideSub(calling_); }

void PhonePanel::ShowIncoming(const CCall& call) {
    // The caller's name is preferred and the number stands in when the name is empty. If both are
    // empty, the text has a blank in that place.
    Made(incoming_).Show(kStatusIncoming, twl::LoadString(call_text::kIncomingCall)
                                             .arg(call.m_strAlpha.isEmpty() ? call.m_strNumber : call.m_strAlpha));
    Push(incoming_, true);
}

void PhonePanel::HideIncoming() { HideSub(incoming_); }

void PhonePanel::ShowCallsView(const CCallList& calls, bool onTop) {
    // Pushed only if Show returns true; otherwise the stack stays as it was.
    if (Made(callsView_).Show(calls)) {
        Push(callsView_, onTop);
    }
}

void PhonePanel::HideCallsView() { HideSub(callsView_); }

void PhonePanel::ShowCallEnded(const CCall& call, int cause) {
    if (Made(endedView_).AddCall(call, cause, 0)) {
        Push(endedView_, false);
    }
}

void PhonePanel::ShowCallsEnded(const CCallList& calls, int cause) {
    if (Made(endedView_).AddCalls(calls, cause, core_->CallMeter())) {
        Push(endedView_, false);
    }
    // The meter is cleared after AddCalls has used it, and only when no call is left, so calls
    // still running keep their reading.
    if (core_->Calls().Count() == 0) {
        core_->SetCallMeter(0);
    }
}

void PhonePanel::ShowUssdMessage(const QString& text) {
    Made(ussdMessage_).ShowMessage(text);
    Push(ussdMessage_, false);
}

void PhonePanel::HideUssdMessage() { HideSub(ussdMessage_); }

void PhonePanel::ShowUssdReply() {
    Made(ussdReply_).ShowReply();
    Push(ussdReply_, false);
}

void PhonePanel::HideUssdReply() { HideSub(ussdReply_); }

void PhonePanel::ShowInputNumber(int mode, bool clear) {
    Made(input_).Show(mode, clear);
    Push(input_, true);
}

void PhonePanel::HideInputNumber() { HideSub(input_); }

// Makes the input box if necessary but does not push it, so the text may be set before the box is
// shown.
void PhonePanel::SetInputNumber(const QString& text) { Made(input_).SetText(text); }

void PhonePanel::ShowPinPuk(bool isPin, int remaining) {
    Made(pinBox_).Show(this, isPin, remaining);
    Push(pinBox_, false);
}

void PhonePanel::HidePinPuk() { HideSub(pinBox_); }

void PhonePanel::EnablePinPuk(bool enable) {
    // A PIN box not made yet has nothing to enable: showing it enables it.
    if (pinBox_ != nullptr) {
        pinBox_->EnableInput(enable);
    }
}

void PhonePanel::AskDtmfQuestion(const QString& text) {
    // The answer comes back through the callback to OnDtmfConfirm. The panel passes itself along,
    // the same key that RemoveDtmfQuestions uses.
    if (Made(question_).Add(text, this, [this](bool yes) { core_->OnDtmfConfirm(yes); })) {
        Push(question_, true);
    }
}

void PhonePanel::RemoveDtmfQuestions() {
    if (question_ != nullptr) {
        question_->Remove(this);
    }
}

// Starting a running QTimer begins its interval again: a second start after 2000 ms moves the
// timeout to 5000 ms after the first. The same goes for the USSD timer.
void PhonePanel::StartPauseTimer() { pauseTimer_->start(); }
void PhonePanel::StopPauseTimer() { pauseTimer_->stop(); }
void PhonePanel::StartUssdTimer() { ussdTimer_->start(); }
void PhonePanel::StopUssdTimer() { ussdTimer_->stop(); }
void PhonePanel::StartDurationTimer() { durationTimer_->start(); }
void PhonePanel::StopDurationTimer() { durationTimer_->stop(); }

void PhonePanel::RefreshDurations() {
    // A calls view not made yet shows nothing to refresh; Show fills it whole.
    if (callsView_ != nullptr) {
        callsView_->Update(core_->Calls());
    }
    if (MainPage* main = Main()) {
        main->RefreshDurations(core_->Calls());
    }
}

// A page set in mainPage_ takes precedence. Otherwise the page is looked up on each call, so one
// created later is found as well; null means there is none yet.
MainPage* PhonePanel::Main() const {
    return mainPage_ != nullptr ? mainPage_ : PageApi<MainPage>(twl::kDlgMainPage);
}

void PhonePanel::AddCallToHistory(const CCall& call, int) {
    if (auto* history = PageApi<CHFormViewApi>(twl::kDlgCallHistoryPage)) {
        history->AddCallRecord(call);
    }
}

void PhonePanel::CheckHistoryForUnseenCalls() {
    if (auto* history = PageApi<CHFormView>(twl::kDlgCallHistoryPage)) {
        history->CheckUnseenCalls();
    }
}

void PhonePanel::RefreshCallButtons() {
    if (MainPage* main = Main()) {
        main->RefreshCalls(core_->Calls());
    }
}

void PhonePanel::ApplyStateLines() {
    const StateLines lines = LinesOf(state_);
    if (lines.greeting.value != 0) {
        greeting_->SetText(twl::LoadString(lines.greeting));
    }
    if (lines.operatorLine.value != 0) {
        operator_->SetText(twl::LoadString(lines.operatorLine));
    }
}

void PhonePanel::UpdateState(int state) {
    // Stored first because ApplyStateLines below reads the member, not the argument. The
    // comparisons that follow need the SYS_ constants to rise from no device towards network
    // ready; SYS_NOSIM is the first state with the buttons enabled.
    state_ = state;
    if (state < SYS_NOSIM) {
        HideAllSubPanels();
    }
    callBtn_->setEnabled(state >= SYS_NOSIM);
    endBtn_->setEnabled(state >= SYS_NOSIM);
    if (state < SYS_ATREADY) {
        // Disconnected: the counts go with the session.
        ShowMissedCallCount(0);
        ShowNewMessageCount(0);
    }
    ApplyStateLines();
    // The main page is told last, when the panel already shows the new state.
    NotifyMainPageState(state);
}

void PhonePanel::NotifyMainPageState(int state) {
    if (MainPage* main = Main()) {
        main->OnStateChanged(state);
    }
}

void PhonePanel::SetOperatorName(const QString& name) { operator_->SetText(name); }

QString PhonePanel::ContactName(const QString& number) {
    QString name;
    // With no document, an empty number or no match, the name stays empty, which callers must take
    // as unknown.
    if (const twl::CTwlDoc* doc = twl::GetActiveDoc(); doc != nullptr && !number.isEmpty()) {
        doc->FindContactByNumber(number, name);
    }
    return name;
}

int PhonePanel::SimNumberByIndex(int index, QString& number) {
    auto* book = PageApi<PhonebookPageApi>(twl::kDlgPhonebookPage);
    // Without a phonebook page the result is 1 and number is left untouched.
    return book ? book->GetSimNumberByIndex(index, number) : 1;
}

bool PhonePanel::IsSimLockEnabled() {
    auto* general = PageApi<GeneralSettingsPageApi>(twl::kDlgSettingsPage);
    // Without a settings page the lock reads as not enabled.
    return general != nullptr && general->IsSimLockEnabled();
}

// --- user input ---

void PhonePanel::PressKey(QChar key) {
    if (state_ < SYS_NOSIM) {
        return;
    }
    // First opens the box that can take the key, then sends the key to whatever is on top by then.
    // On the idle screen, 5 opens the dial box and is entered there as its first digit, so the key
    // that opens a box is not lost.
    const twl::SubPanelBase* top = TopSubPanel();
    if (top == nullptr) {
        ShowInputNumber(kInputDial, true);
    } else if (top == callsView_ || (top == calling_ && EmergencyListed())) {
        ShowInputNumber(kInputInCall, true);
    } else if (top == ussdMessage_ && core_->UssdState() == kUssdWaitUser) {
        ShowUssdReply();
    }
    TopHandleKey(key.unicode());
}

void PhonePanel::OnCallButton() {
    if (state_ < SYS_NOSIM) {
        return;
    }
    // While a sub-panel is open, the call button is simply its OK.
    if (TopSubPanel() != nullptr) {
        TopHandleOk();
        return;
    }
    // Opened before the history is asked, since it is told to clear; a number filled in earlier
    // would be lost.
    ShowInputNumber(kInputDial, true);
    QString last;
    if (auto* history = PageApi<CHFormViewApi>(twl::kDlgCallHistoryPage);
        history != nullptr && history->GetLastDialledNumber(last) && !last.isEmpty()) {
        // Selected: a call button press dials it again, anything typed
        // replaces it.
        Made(input_).Prefill(last);
    }
}

void PhonePanel::OnEndButton() {
    if (state_ < SYS_NOSIM) {
        return;
    }
    // The digit box of a call (DTMF) and a notice or progress line shown
    // over the call are part of that call's screen: End closes them and
    // ends the call with one press.
    const twl::SubPanelBase* top = TopSubPanel();
    // Worked out before the first Cancel, which changes the stack and with it what is on top.
    const bool overCall = top != nullptr && ((top == input_ && input_->Mode() == kInputInCall) ||
                                             top == notice_ || top == progress_);
    TopHandleCancel();
    // Cancel goes on only to a call's own screen. With the digit box over the calls view, the
    // first Cancel closes the box and the second reaches the calls view, which ends the call. A
    // notice over the idle screen takes just one.
    if (overCall && TopSubPanel() != nullptr && (TopSubPanel() == callsView_ || TopSubPanel() == calling_)) {
        TopHandleCancel();
    }
}

void PhonePanel::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Backspace, Return and Escape are matched by key code first, because their text is not
    // printable and would fail the test at the end.
    if (event->key() == Qt::Key_Backspace) {
        PressKey(QLatin1Char('\b'));
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnCallButton();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        OnEndButton();
        return;
    }
    // Exactly one printable character counts as a key press; arrows, function keys and the like go
    // to the base class.
    if (text.size() == 1 && text[0].isPrint()) {
        PressKey(text[0]);
        return;
    }
    twl::SkinDialog::keyPressEvent(event);
}

void PhonePanel::mousePressEvent(QMouseEvent* event) {
    // The screen area acts as a call button only while idle; under an open sub-panel a click keeps
    // its normal handling.
    if (event->button() == Qt::LeftButton && kScreenRect.contains(event->position().toPoint()) &&
        TopSubPanel() == nullptr) {
        OnCallButton();
        return;
    }
    twl::SkinDialog::mousePressEvent(event);
}

// Returning true stops the click at the badge. Passed on, it would reach mousePressEvent, lie
// inside the screen rectangle and open the dial box as well.
bool PhonePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && state_ >= SYS_NOSIM) {
        if (watched == messages_) {
            twl::SendPageCommand(ID_PAGE_MESSAGE);
            return true;
        }
        if (watched == missed_) {
            auto* history = PageApi<CHFormViewApi>(twl::kDlgCallHistoryPage);
            // The interface says nothing about visibility, so the page is cast across to QWidget
            // for that. If the history is already on screen, its indicator is cleared at once;
            // otherwise the click switches to that page.
            auto* page = dynamic_cast<QWidget*>(history);
            if (history != nullptr && page != nullptr && page->isVisible()) {
                history->ClearCallInd();
            } else {
                twl::SendPageCommand(ID_PAGE_CALL_HISTORY);
            }
            return true;
        }
    }
    return twl::SkinDialog::eventFilter(watched, event);
}

void PhonePanel::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!background_.isNull()) {
        twl::DrawBitmapInRect(p, background_, rect());
    }
    // An open sub-panel covers the screen area, so its picture and the badge icons are painted
    // only with the stack empty.
    if (TopSubPanel() == nullptr) {
        if (!screenBackground_.isNull()) {
            twl::DrawBitmapInRect(p, screenBackground_, kScreenRect);
        }
        // The badge icons at the left of their counts.
        auto badge = [&](int icon, const QWidget* count, int value) {
            if (value > 0) {
                // Centred on the label's height: for a label 20 high the icon starts (20 - 18) / 2
                // = 1 pixel below its top, and it ends 2 pixels before the label's left edge.
                badgeIcons_.Draw(p, icon, QPoint(count->x() - 20, count->y() + (count->height() - 18) / 2));
            }
        };
        badge(0, missed_, missedCount_);
        badge(1, messages_, messageCount_);
    }
    twl::SkinDialog::paintEvent(event);
}

void PhonePanel::resizeEvent(QResizeEvent* event) {
    twl::SkinDialog::resizeEvent(event);
    // Set after the base class has handled the resize, so the fixed rectangle holds whatever that
    // did to the children.
    screen_->setGeometry(kScreenRect);
    if (twl::SubPanelBase* top = TopSubPanel()) {
        top->MoveTo(kScreenRect);
    }
}

// --- read-outs ---

QString PhonePanel::OperatorText() const { return operator_->Text(); }
QString PhonePanel::GreetingText() const { return greeting_->Text(); }
QString PhonePanel::NoticeText() const { return notice_ != nullptr ? notice_->Text() : QString(); }

// Text of the sub-panel on top, empty when idle or when the panel is of a kind not listed. The top
// is not null by the time it is compared, so members that were never made cannot match.
QString PhonePanel::ViewText() const {
    const twl::SubPanelBase* top = TopSubPanel();
    if (top == nullptr) {
        return QString();
    }
    if (top == input_) {
        return input_->GetText();
    }
    if (top == callsView_) {
        return callsView_->Text();
    }
    if (top == endedView_) {
        return endedView_->Heading() + u'\n' + endedView_->Text();
    }
    if (top == question_) {
        return question_->Shown();
    }
    if (top == ussdMessage_ || top == ussdReply_) {
        return static_cast<const UssdMessagePanel*>(top)->Text();
    }
    // The status popups are recognised by their class instead of by member, so one test serves
    // them all.
    if (const auto* status = dynamic_cast<const CallStatusPanel*>(top)) {
        return status->Text();
    }
    return QString();
}

// This and the following read-outs leave the sub-panels as they are: one never made reads as
// empty, not shown or in dial mode.
QString PhonePanel::InputText() const { return input_ != nullptr ? input_->GetText() : QString(); }
bool PhonePanel::InputShown() const { return InStack(input_); }
int PhonePanel::InputMode() const { return input_ != nullptr ? input_->Mode() : kInputDial; }
bool PhonePanel::PinBoxShown() const { return InStack(pinBox_); }
// Being on the stack is not enough: the box must also still hold a question.
bool PhonePanel::DtmfQuestionShown() const { return InStack(question_) && question_->Count() > 0; }
bool PhonePanel::UssdReplyShown() const { return InStack(ussdReply_); }
QString PhonePanel::MissedBadge() const { return missed_->Text(); }
QString PhonePanel::MessageBadge() const { return messages_->Text(); }
// Unlike the read-outs above, these accessors make the sub-panel if needed, so their result is
// there before it was ever shown. They do not push it.
QLineEdit* PhonePanel::InputBox() { return Made(input_).Edit(); }
QLineEdit* PhonePanel::PinBox() { return Made(pinBox_).CodeEdit(); }
QLineEdit* PhonePanel::NewPinBox() { return Made(pinBox_).NewPinEdit(); }
CallsOngoingPanel* PhonePanel::CallsView() { return &Made(callsView_); }
CallEndedPanel* PhonePanel::EndedView() { return &Made(endedView_); }
CallStatusPanel* PhonePanel::IncomingPopup() { return &Made(incoming_); }
