#include "pages/call/phone_panel.h"

#include "app/document.h"
#include "app/ui/ui_host.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/call_list.h"
#include "pages/call/call_views.h"
#include "pages/call/panel_link.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPanelWidth = 240;
constexpr int kPanelHeight = 480;
constexpr int kDtmfPauseMs = 3000;

QString NetworkLine(int state) {
    switch (state) {
    case SYS_NODEV: return QStringLiteral("No device");
    case SYS_NOSIM: return QStringLiteral("No SIM card");
    case SYS_BADSIM: return QStringLiteral("SIM card error");
    case SYS_PINREQ: return QStringLiteral("PIN required");
    case SYS_PUKREQ: return QStringLiteral("PUK required");
    case SYS_NONETWORK: return QStringLiteral("No network");
    case SYS_NETSEARCH: return QStringLiteral("Searching...");
    default: break;
    }
    return state < SYS_ATREADY ? QStringLiteral("Connecting...") : QString();
}

template <class Api>
Api* PageApi(int dialogId) {
    return dynamic_cast<Api*>(twl::GetPageByDialogId(dialogId));
}

}  // namespace

PhonePanel::PhonePanel(PanelAgent* agent, QWidget* parent) : twl::SkinDialog(twl::kDlgPhonePanel, parent) {
    core_ = std::make_unique<LcdWindowCore>(agent, *this);
    Build();
}

PhonePanel::PhonePanel(twl::CTwlDoc& doc, QWidget* parent) : PhonePanel(doc.Loop(), &doc.GetAgent(), parent) {}

PhonePanel::PhonePanel(twl::MessageLoop& loop, CBrenvik* agent, QWidget* parent)
    : twl::SkinDialog(twl::kDlgPhonePanel, parent) {
    link_ = std::make_unique<PanelLink>(loop, agent);
    core_ = std::make_unique<LcdWindowCore>(link_.get(), *this);
    link_->Attach(core_.get());
    Build();
}

PhonePanel::~PhonePanel() {
    // The core reports to the widgets while it goes; drop it first.
    core_.reset();
    link_.reset();
}

void PhonePanel::Build() {
    setFixedWidth(kPanelWidth);
    resize(kPanelWidth, kPanelHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);

    auto* lcd = new QFrame(this);
    lcd->setObjectName(QStringLiteral("lcd"));
    lcd->setFrameShape(QFrame::StyledPanel);
    lcd->setStyleSheet(QStringLiteral("#lcd { background: #dfe9d0; border: 1px solid #7c8c6a; border-radius: 4px; }"));
    auto* box = new QVBoxLayout(lcd);

    auto* badges = new QHBoxLayout;
    operator_ = new QLabel(lcd);
    missed_ = new QLabel(lcd);
    messages_ = new QLabel(lcd);
    badges->addWidget(operator_, 1);
    badges->addWidget(missed_);
    badges->addWidget(messages_);
    box->addLayout(badges);

    notice_ = new QLabel(lcd);
    notice_->setWordWrap(true);
    progress_ = new QLabel(lcd);
    box->addWidget(notice_);
    box->addWidget(progress_);
    for (QLabel*& view : views_) {
        view = new QLabel(lcd);
        view->setWordWrap(true);
        view->setAlignment(Qt::AlignCenter);
        view->hide();
        box->addWidget(view);
    }
    box->addStretch(1);

    input_ = new QLineEdit(lcd);
    input_->setAlignment(Qt::AlignRight);
    input_->hide();
    connect(input_, &QLineEdit::returnPressed, this, &PhonePanel::OnCallButton);
    box->addWidget(input_);

    pinRow_ = new QWidget(lcd);
    auto* pinBox = new QVBoxLayout(pinRow_);
    pinBox->setContentsMargins(0, 0, 0, 0);
    pinLabel_ = new QLabel(pinRow_);
    pin_ = new QLineEdit(pinRow_);
    pin_->setEchoMode(QLineEdit::Password);
    pin_->setMaxLength(8);
    newPin_ = new QLineEdit(pinRow_);
    newPin_->setEchoMode(QLineEdit::Password);
    newPin_->setMaxLength(8);
    newPin_->setPlaceholderText(QStringLiteral("New PIN"));
    auto* pinOk = new QPushButton(QStringLiteral("OK"), pinRow_);
    connect(pinOk, &QPushButton::clicked, this, &PhonePanel::SubmitPin);
    connect(pin_, &QLineEdit::returnPressed, this, &PhonePanel::SubmitPin);
    pinBox->addWidget(pinLabel_);
    pinBox->addWidget(pin_);
    pinBox->addWidget(newPin_);
    pinBox->addWidget(pinOk);
    pinRow_->hide();
    box->addWidget(pinRow_);

    dtmfRow_ = new QWidget(lcd);
    auto* dtmfBox = new QHBoxLayout(dtmfRow_);
    dtmfBox->setContentsMargins(0, 0, 0, 0);
    dtmfText_ = new QLabel(dtmfRow_);
    dtmfText_->setWordWrap(true);
    auto* yes = new QPushButton(QStringLiteral("Yes"), dtmfRow_);
    auto* no = new QPushButton(QStringLiteral("No"), dtmfRow_);
    connect(yes, &QPushButton::clicked, this, [this] {
        dtmfRow_->hide();
        core_->OnDtmfConfirm(true);
    });
    connect(no, &QPushButton::clicked, this, [this] {
        dtmfRow_->hide();
        core_->OnDtmfConfirm(false);
    });
    dtmfBox->addWidget(dtmfText_, 1);
    dtmfBox->addWidget(yes);
    dtmfBox->addWidget(no);
    dtmfRow_->hide();
    box->addWidget(dtmfRow_);
    outer->addWidget(lcd, 1);

    auto* buttons = new QHBoxLayout;
    callBtn_ = new QPushButton(QStringLiteral("Call"), this);
    endBtn_ = new QPushButton(QStringLiteral("End"), this);
    callBtn_->setStyleSheet(QStringLiteral("background: #3c9a48; color: white;"));
    endBtn_->setStyleSheet(QStringLiteral("background: #c0392b; color: white;"));
    connect(callBtn_, &QPushButton::clicked, this, &PhonePanel::OnCallButton);
    connect(endBtn_, &QPushButton::clicked, this, &PhonePanel::OnEndButton);
    buttons->addWidget(callBtn_);
    buttons->addWidget(endBtn_);
    outer->addLayout(buttons);

    pauseTimer_ = new QTimer(this);
    pauseTimer_->setSingleShot(true);
    pauseTimer_->setInterval(kDtmfPauseMs);
    connect(pauseTimer_, &QTimer::timeout, this, [this] { core_->OnDtmfPauseElapsed(); });

    UpdateState(core_->ShownState());
    RefreshCallButtons();
}

// --- LcdWindowPanelApi ---

int PhonePanel::DialNumber(const QString& number, const QString& name) { return core_->DialNumber(number, name); }

void PhonePanel::ShowNewMessageCount(int count) {
    messages_->setText(count > 0 ? QStringLiteral("\u2709 %1").arg(count) : QString());
}

void PhonePanel::ShowMissedCallCount(int count) {
    missed_->setText(count > 0 ? QStringLiteral("\u260e %1").arg(count) : QString());
}

void PhonePanel::StartFrameAlert(int kind) {
    alertKind_ = kind;
    if (window() != nullptr) {
        QApplication::alert(window());
    }
}

void PhonePanel::StopFrameAlert() { alertKind_ = 0; }

void PhonePanel::SaveCallsToHistory() { core_->SaveCallsToHistory(); }

// --- LcdScreen ---

void PhonePanel::ShowNotice(int, const QString& text) { notice_->setText(text); }
void PhonePanel::ShowProgress(const QString& text) { progress_->setText(text); }
void PhonePanel::HideProgress() { progress_->clear(); }
void PhonePanel::ShowView(View view, const QString& text) {
    views_[view]->setText(text);
    views_[view]->show();
    views_[view]->raise();
}
void PhonePanel::HideView(View view) {
    views_[view]->hide();
    views_[view]->clear();
}

void PhonePanel::ShowCalling(const QString& name) { ShowView(kViewCalling, QStringLiteral("Calling\n%1").arg(name)); }
void PhonePanel::HideCalling() { HideView(kViewCalling); }

void PhonePanel::ShowIncoming(const CCall& call) {
    ShowView(kViewIncoming, QStringLiteral("Incoming call\n%1").arg(call.GetAlpha()));
    RefreshCallButtons();
}
void PhonePanel::HideIncoming() {
    HideView(kViewIncoming);
    RefreshCallButtons();
}

void PhonePanel::ShowCallsView(const CCallList& calls, bool) {
    const OngoingLines lines = FillOngoingLines(calls);
    QStringList text;
    if (!lines.waiting.isEmpty()) {
        text << lines.waiting;
    }
    if (lines.activeIcon >= 0) {
        text << lines.activeName + QLatin1Char(' ') + lines.activeDuration;
    }
    if (lines.heldIcon >= 0) {
        text << QStringLiteral("On hold: ") + lines.heldName + QLatin1Char(' ') + lines.heldDuration;
    }
    ShowView(kViewCalls, text.join(QLatin1Char('\n')));
    RefreshCallButtons();
}
void PhonePanel::HideCallsView() { HideView(kViewCalls); }

void PhonePanel::ShowCallsEnded(const CCallList& calls, int cause) {
    EndedCalls ended;
    ended.AddCalls(calls, cause, 0);
    ShowView(kViewEnded, ended.Heading() + QLatin1Char('\n') + ended.Text());
    RefreshCallButtons();
}

void PhonePanel::ShowUssdMessage(const QString& text) { ShowView(kViewUssd, text); }
void PhonePanel::HideUssdMessage() { HideView(kViewUssd); }
// The number box doubles as the USSD answer box while the network waits.
void PhonePanel::HideUssdReply() { HideInputNumber(); }

void PhonePanel::ShowInputNumber(int mode, bool clear) {
    inputMode_ = mode;
    if (clear) {
        input_->clear();
    }
    input_->show();
    input_->setFocus();
}
void PhonePanel::HideInputNumber() {
    input_->hide();
    input_->clear();
}
void PhonePanel::SetInputNumber(const QString& text) { input_->setText(text); }

void PhonePanel::ShowPinPuk(bool isPin, int remaining) {
    pinIsPin_ = isPin;
    pinLabel_->setText(QStringLiteral("%1 (%2 attempts left)").arg(isPin ? QStringLiteral("Enter PIN") : QStringLiteral("Enter PUK")).arg(remaining));
    pin_->clear();
    newPin_->clear();
    newPin_->setVisible(!isPin);
    pinRow_->show();
    pinRow_->setEnabled(true);
}
void PhonePanel::HidePinPuk() { pinRow_->hide(); }
void PhonePanel::EnablePinPuk(bool enable) { pinRow_->setEnabled(enable); }

void PhonePanel::SubmitPin() {
    core_->OnSubPanelInput(1, pin_->text(), pinIsPin_ ? QString() : newPin_->text());
    pin_->clear();
    newPin_->clear();
}

void PhonePanel::AskDtmfQuestion(const QString& text) {
    dtmfText_->setText(text);
    dtmfRow_->show();
}
void PhonePanel::RemoveDtmfQuestions() { dtmfRow_->hide(); }
void PhonePanel::StartPauseTimer() { pauseTimer_->start(); }
void PhonePanel::StopPauseTimer() { pauseTimer_->stop(); }

void PhonePanel::AddCallToHistory(const CCall& call, int) {
    if (auto* history = PageApi<CHFormViewApi>(twl::kDlgCallHistoryPage)) {
        history->AddCallRecord(call);
    }
}

void PhonePanel::RefreshCallButtons() {
    const CallChecks checks = core_->Checks();
    callBtn_->setEnabled(checks.CanAnswer() == 0 || checks.CanDial() == 0);
    endBtn_->setEnabled(checks.CanHangUp() == 0 || checks.CanReject() == 0);
}

void PhonePanel::UpdateState(int state) {
    const QString line = NetworkLine(state);
    if (!line.isEmpty() || state < SYS_NETREADY) {
        operator_->setText(line);
    }
    RefreshCallButtons();
}

void PhonePanel::SetOperatorName(const QString& name) { operator_->setText(name); }

QString PhonePanel::ContactName(const QString&) { return QString(); }

int PhonePanel::SimNumberByIndex(int index, QString& number) {
    auto* book = PageApi<PhonebookPageApi>(twl::kDlgPhonebookPage);
    return book ? book->GetSimNumberByIndex(index, number) : 1;
}

bool PhonePanel::IsSimLockEnabled() {
    auto* general = PageApi<GeneralSettingsPageApi>(twl::kDlgSettingsPage);
    return general != nullptr && general->IsSimLockEnabled();
}

// --- user input ---

void PhonePanel::PressKey(QChar key) {
    if (core_->Calls().Count() > 0 && core_->SendDtmfKey(key) == 0) {
        return;
    }
    if (input_->isHidden()) {
        ShowInputNumber(kInputDial, true);
    }
    input_->setText(input_->text() + key);
    if (key == QLatin1Char('#')) {
        core_->OnSubPanelInput(6, input_->text());
    }
}

void PhonePanel::OnCallButton() {
    const CallChecks checks = core_->Checks();
    if (checks.CanAnswer() == 0) {
        core_->AnswerCall();
        return;
    }
    const QString text = input_->text().trimmed();
    if (text.isEmpty()) {
        return;
    }
    if (checks.CanAnswerUssd() == 0) {
        core_->OnSubPanelInput(5, text);
        return;
    }
    core_->OnSubPanelInput(inputMode_ == kInputDeflect ? 4 : 3, text);
}

void PhonePanel::OnEndButton() {
    const CallChecks checks = core_->Checks();
    if (checks.CanReject() == 0) {
        core_->RejectCall();
    } else if (checks.CanHangUp() == 0) {
        core_->HangUp();
    } else {
        HideInputNumber();
    }
}

void PhonePanel::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() == 1 && QStringLiteral("0123456789*#+").contains(text[0])) {
        PressKey(text[0]);
        return;
    }
    twl::SkinDialog::keyPressEvent(event);
}

// --- read-outs ---

QString PhonePanel::OperatorText() const { return operator_->text(); }
QString PhonePanel::NoticeText() const { return notice_->text(); }
QString PhonePanel::ViewText() const {
    QStringList shown;
    for (const QLabel* view : views_) {
        if (!view->isHidden()) {
            shown << view->text();
        }
    }
    return shown.join(QLatin1Char('\n'));
}
QString PhonePanel::InputText() const { return input_->text(); }
bool PhonePanel::InputShown() const { return !input_->isHidden(); }
bool PhonePanel::PinBoxShown() const { return !pinRow_->isHidden(); }
bool PhonePanel::DtmfQuestionShown() const { return !dtmfRow_->isHidden(); }
QString PhonePanel::MissedBadge() const { return missed_->text(); }
QString PhonePanel::MessageBadge() const { return messages_->text(); }
