/*
 * Builds the page's widgets and serves as the hands of core_, which decides: events are passed to
 * core_, and core_ calls back through the host methods below to reach the modem agent, the voice
 * service, the frame and the page's own controls. Modem requests are answered later by a message
 * to the page's message window, read in OnMessage. States and calls come in from the phone panel;
 * typed digits go out to it, from the keypad page or from an application-wide key filter active
 * while the page is shown. Agent, voice service, frame and panel may each be absent.
 */
#include "pages/call/main_page.h"

#include "app/document.h"
#include "app/main_frame.h"
#include "app/manager_services.h"
#include "app/ui/palette.h"
#include "app/ui/skin_controls.h"
#include "app/ui/string_table.h"
#include "app/ui/ui_host.h"
#include "modem/agent/session/brenvik.h"
#include "modem/link/base_services.h"
#include "pages/call/call_list_page.h"
#include "pages/call/call_texts.h"
#include "pages/call/keypad_page.h"
#include "pages/call/panel_link.h"
#include "pages/call/phone_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>

namespace {

// The reply message of the page's own requests.
constexpr twl::UINT kReplyMessage = twl::WM_USER + 101;
// The id comes back in the low 16 bits of the reply's wParam, so it has to fit in 16. Only the
// kMainImei answer is read; replies to the two switches are just released.
enum MainRequest : uint16_t { kMainImei = 0, kMainDebugPort = 1, kMainSdLogging = 2 };

constexpr int kSpeechSlider = 1501;
constexpr int kRingerSlider = 1500;
constexpr int kMuteBox = 1504;
constexpr int kSheetPlace = 1512;
constexpr QSize kDesignSize(590, 400);
constexpr int kSliderColumn = 110;  // the volume column at the right
// The sheet's pages sit inside its display area with this margin.
constexpr int kPageMargin = 8;

twl::FrameApi* Frame() { return twl::GetFrame(); }

}  // namespace

MainPage::MainPage(twl::CTwlDoc& doc, QWidget* parent) : MainPage(doc.Loop(), &doc.GetAgent(), &doc.Voice(), parent) {}

MainPage::MainPage(twl::MessageLoop& loop, CBrenvik* agent, VoiceService* voice, QWidget* parent)
    : twl::SkinDialog(twl::kDlgMainPage, parent), agent_(agent), voice_(voice) {
    // Made before any state is passed on, because the device set-up that a state can start names
    // hwnd_ as the place for its replies.
    hwnd_ = twl::CreateMessageWindow(
        loop, [this](twl::HWND, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) { return OnMessage(msg, w, l); });
    // Has to precede the calls below: core_ answers them through SetSlider and EnableKeypad, which
    // use speech_ and keypad_ without a null check.
    Build();
    // The panel may have shown a state before this page was made.
    if (PhonePanel* panel = Panel()) {
        OnStateChanged(panel->Core().ShownState());
        RefreshCalls(panel->Core().Calls());
    } else {
        OnStateChanged(0);
    }
}

// The window's handler captures this, so the window goes before the members that the handler uses.
MainPage::~MainPage() { twl::DestroyWindow(hwnd_); }

void MainPage::Build() {
    SetDesignSize(kDesignSize);
    auto* volume = new QLabel(twl::LoadString(call_text::kVolume), this);
    volume->setAlignment(Qt::AlignCenter);
    volume->setGeometry(kDesignSize.width() - kSliderColumn, 40, kSliderColumn - 10, 20);

    auto makeSlider = [this](int id, int x) {
        auto* slider = new twl::SkinSlider(this);
        slider->setObjectName(twl::ControlName(id));
        slider->SetBitmaps(twl::kSliderThumb, twl::kSliderChannel, twl::kSliderDisabledThumb,
                           twl::kSliderDisabledChannel);
        slider->SetBkColor(QColor::fromRgb(twl::kFrameBackground));
        slider->SetRange(0, 100);
        slider->setGeometry(x, 66, 30, 220);
        return slider;
    };
    // 590 less 110 puts the column at x = 480, so the sliders start at 492 and 538 and the sheet's
    // place is 460 wide.
    const int column = kDesignSize.width() - kSliderColumn;
    ringer_ = makeSlider(kRingerSlider, column + 12);
    ringer_->setEnabled(false);  // shown; it controls nothing
    speech_ = makeSlider(kSpeechSlider, column + 58);
    speech_->SetPos(core_.SliderPosition());
    auto onMoved = [this](int position) { core_.OnSliderMoved(position); };
    connect(speech_, &twl::SkinSlider::ThumbTrack, this, onMoved);
    // A drag that ends where it was last tracked reports that position twice; core_ drops the
    // repeat if it accepted the first.
    connect(speech_, &twl::SkinSlider::EndScroll, this, onMoved);

    auto* ringer = new QLabel(twl::LoadString(call_text::kRinger), this);
    ringer->setGeometry(column, 290, 54, 18);
    ringer->setAlignment(Qt::AlignCenter);
    auto* speaker = new QLabel(twl::LoadString(call_text::kSpeaker), this);
    speaker->setGeometry(column + 46, 290, 54, 18);
    speaker->setAlignment(Qt::AlignCenter);
    mute_ = new QCheckBox(twl::LoadString(call_text::kMute), this);
    mute_->setObjectName(twl::ControlName(kMuteBox));
    mute_->setGeometry(column + 10, 318, kSliderColumn - 16, 20);

    // Kept hidden: it only holds the geometry that the sheet copies, here and on each resize.
    sheetPlace_ = new QWidget(this);
    sheetPlace_->setObjectName(twl::ControlName(kSheetPlace));
    sheetPlace_->setGeometry(10, 10, column - 20, kDesignSize.height() - 20);
    sheetPlace_->hide();

    sheet_ = new twl::CCustomSheet(this);
    sheet_->TabCtrl()->EnableOwnerDraw(QColor::fromRgb(twl::kFrameBackground));
    callList_ = new CallListPage;
    keypad_ = new KeypadPage;
    // Each page gets the display area less the margin on every side.
    for (QWidget* page : {static_cast<QWidget*>(callList_), static_cast<QWidget*>(keypad_)}) {
        page->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    }
    sheet_->addTab(callList_, twl::LoadString(call_text::kCallListTab));
    sheet_->addTab(keypad_, twl::LoadString(call_text::kKeypadTab));
    sheet_->setGeometry(sheetPlace_->geometry());
    connect(keypad_, &KeypadPage::KeyTyped, this, &MainPage::OnKeypadKey);
}

void MainPage::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so that any move it makes of the placeholder is seen below.
    twl::SkinDialog::resizeEvent(event);
    // The sheet fills its placeholder wherever the layout put it.
    if (sheet_ != nullptr) {
        // sheet_ is null until Build makes it, and sheetPlace_ is made earlier, so a sheet implies
        // a placeholder.
        sheet_->setGeometry(sheetPlace_->geometry());
    }
}

void MainPage::showEvent(QShowEvent* event) {
    twl::SkinDialog::showEvent(event);
    // Installed on the application, the filter sees the events of every widget before they do. Qt
    // does not install the same filter twice, so a repeated show is harmless.
    QCoreApplication::instance()->installEventFilter(this);
}

void MainPage::hideEvent(QHideEvent* event) {
    QCoreApplication::instance()->removeEventFilter(this);
    twl::SkinDialog::hideEvent(event);
}

// Returning true consumes the key, so a focused button or list does not act on it too; everything
// else takes the base class's way.
bool MainPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isVisible()) {
        return twl::SkinDialog::eventFilter(watched, event);
    }
    // Qt also delivers key events to objects that are not widgets, such as the native window's;
    // the cast gives null for those and they pass on, so one press is typed once, at its widget.
    auto* target = qobject_cast<QWidget*>(watched);
    PhonePanel* panel = Panel();
    const auto* key = static_cast<QKeyEvent*>(event);
    // The text is tested, not the key code, so Shift+3 counts where the layout makes it "#"; Shift
    // is not among the modifiers refused below. The size test has to stay ahead of text[0].
    const QString text = key->text();
    // Keys for the panel itself, for a field that takes text, or with a
    // command modifier are left alone.
    const bool forPanel = target != nullptr && panel != nullptr && target->window() == window() &&
                          target != panel && !panel->isAncestorOf(target) && !target->inherits("QLineEdit") &&
                          !target->inherits("QTextEdit") && !target->inherits("QPlainTextEdit") &&
                          !target->inherits("QAbstractSpinBox") &&
                          !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                          text.size() == 1 && QStringLiteral("0123456789*#+").contains(text[0]);
    if (!forPanel) {
        return twl::SkinDialog::eventFilter(watched, event);
    }
    panel->PressKey(text[0]);
    return true;
}

void MainPage::SetPhonePanel(PhonePanel* panel) {
    panel_ = panel;
    callList_->SetPanel(Panel());
}

// A panel given by SetPhonePanel wins and has to outlive its use here, as only a raw pointer is
// kept. Otherwise the page is looked up on each call, so a panel made later is found; the result
// is null if there is none.
PhonePanel* MainPage::Panel() const {
    if (panel_ != nullptr) {
        return panel_;
    }
    return dynamic_cast<PhonePanel*>(twl::GetPageByDialogId(twl::kDlgPhonePanel));
}

void MainPage::OnStateChanged(int state) { core_.OnStateChanged(state); }

void MainPage::RefreshCalls(const CCallList& calls) {
    // Set again on each refresh, since the panel may have been made after this page.
    callList_->SetPanel(Panel());
    callList_->ShowCalls(calls);
    core_.RefreshCalls(calls);
}

void MainPage::RefreshDurations(const CCallList& calls) { callList_->RefreshDurations(calls); }

void MainPage::OnKeypadKey(QChar ch) {
    if (PhonePanel* panel = Panel()) {
        panel->PressKey(ch);
    }
}

twl::LRESULT MainPage::OnMessage(twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam) {
    if (msg != kReplyMessage) {
        return twl::DefWindowProc(hwnd_, msg, wParam, lParam);
    }
    // The reply carries a reference that this handler owns, whichever request it answers.
    auto* object = reinterpret_cast<CRefCounted*>(lParam);
    // The id is the low half and the result code the high half: wParam 0x00050000 is id 0 with
    // code 5.
    const int id = static_cast<int>(wParam & 0xFFFF);
    const int code = static_cast<int>(wParam >> 16);
    if (id == kMainImei) {
        core_.OnImeiReply(code, ReadPanelReply(id, code, dynamic_cast<CResponse*>(object)).text);
    }
    // Released only after the text has been read from it, and also for the replies that are
    // otherwise ignored.
    if (object != nullptr) {
        object->Release();
    }
    return 0;
}

// --- MainPageHost ---

int MainPage::ReadSetting(const QString& section, const QString& key, int def) {
    return GetConfigInt(section, key, def);
}

void MainPage::WriteSetting(const QString& section, const QString& key, int value) {
    WriteConfigInt(section, key, value);
}

int MainPage::SwitchDebugPort(bool on) {
    // Without an agent the request fails at once with 1024 and no reply message follows.
    return agent_ ? agent_->SwitchDbgPort(hwnd_, kReplyMessage, kMainDebugPort, on ? 1 : 0, 0) : 1024;
}

int MainPage::SwitchSdLogging(bool on) {
    return agent_ ? agent_->SwitchSDLogging(hwnd_, kReplyMessage, kMainSdLogging, on ? 1 : 0, 0) : 1024;
}

int MainPage::QueryImei() { return agent_ ? agent_->QueryIMEI(hwnd_, kReplyMessage, kMainImei, 0) : 1024; }

// A missing voice service counts as a refusal, so core_ puts a moved slider back.
bool MainPage::SetVolume(int percent) { return voice_ != nullptr && voice_->SetVolume(percent); }

void MainPage::StartSpeech() {
    if (voice_ != nullptr) {
        voice_->StartSpeech();
    }
}

void MainPage::StopSpeech() {
    if (voice_ != nullptr) {
        voice_->StopSpeech();
    }
}

void MainPage::ShowImeiWarning(bool warn) {
    if (twl::FrameApi* frame = Frame()) {
        // The sense is reversed: a warning is passed to the frame as false.
        frame->ShowImeiState(!warn);
    }
}

void MainPage::ShowVolume(int percent) {
    if (twl::FrameApi* frame = Frame()) {
        frame->ShowSpeechVolume(percent);
    }
}

void MainPage::SetSlider(int position, bool enabled) {
    speech_->SetPos(position);
    speech_->setEnabled(enabled);
}

void MainPage::EnableKeypad(bool enable) { keypad_->EnableKeys(enable); }
