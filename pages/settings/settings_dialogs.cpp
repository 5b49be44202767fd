/*
 * Puts small prompt windows around core objects that hold the state of one operation each. Input
 * from the edits goes to the core, which is given the dialog's agent to work with; replies come
 * back through the virtual OnReply, and the dialog then copies the core's status, button states
 * and closing delay to its widgets. Each OnReply acts on its own request ids and drops the rest.
 * Closing by key, button, timer or window frame ends in TryClose, which depends on Cancel being
 * enabled, even where Cancel is hidden, and reports to the owner once.
 */
#include "pages/settings/settings_dialogs.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_dialog.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "pages/settings/reply_value.h"
#include "pages/settings/settings_texts.h"
#include "pages/settings/text_filter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace twl::settings {

namespace {

constexpr int kMargin = 16;
constexpr int kRowH = 26;
constexpr int kLabelW = 120;
constexpr int kEditW = 170;
// Left margin, label, gap, edit and right margin: 3 * 16 + 120 + 170 = 338 pixels.
constexpr int kDialogW = kMargin * 3 + kLabelW + kEditW;

QLineEdit* MakeEdit(QWidget* parent, int id, int maxLength, bool password) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(ControlName(id));
    e->setMaxLength(maxLength);
    if (password) e->setEchoMode(QLineEdit::Password);
    return e;
}

QLabel* MakeLabel(QWidget* parent, int id, const QString& text) {
    auto* l = new QLabel(text, parent);
    // Id 0 leaves the label without an object name, for captions that nothing looks up.
    if (id > 0) l->setObjectName(ControlName(id));
    return l;
}

// Places label/edit rows from the top; returns the y below them.
int PlaceRows(std::initializer_list<std::pair<QWidget*, QWidget*>> rows, int y) {
    for (auto [label, edit] : rows) {
        // Tests isHidden() rather than isVisible(): the rows are placed before the dialog is first
        // shown, when no child is visible yet but only those hidden on purpose count as hidden. A
        // skipped row takes no space, so the rows below move up.
        if (label == nullptr || label->isHidden()) continue;
        label->setGeometry(kMargin, y, kLabelW, kRowH);
        if (edit != nullptr) edit->setGeometry(kMargin * 2 + kLabelW, y, kEditW, kRowH);
        y += kRowH + 8;
    }
    return y;
}

// Null when the reply carries no such value, so callers check before reading it.
const DualWord* DualOf(const CResponse* resp) { return ReplyValue<DualWord>(resp); }

}  // namespace

// ---- base

PromptDialogBase::PromptDialogBase(QWidget* owner, const QString& caption, int closeCode, Closed closed)
    : CPbDialog(owner), closeCode_(closeCode), closed_(std::move(closed)) {
    setWindowTitle(caption);
    setWindowFlag(Qt::Dialog);
    ok_ = new SkinButton(SettingsText(kStrOK), this);
    ok_->setObjectName(ControlName(1));
    cancel_ = new SkinButton(SettingsText(kStrCancel), this);
    cancel_->setObjectName(ControlName(2));
    status_ = new QLabel(this);
    status_->setObjectName(ControlName(1029));
    status_->setWordWrap(true);
    closeTimer_ = new QTimer(this);
    closeTimer_->setSingleShot(true);
    connect(closeTimer_, &QTimer::timeout, this, [this] { TryClose(); });
    connect(ok_, &QAbstractButton::clicked, this, [this] { OnOk(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { TryClose(); });
    // The report sink is empty because these dialogs act on replies alone. The agent belongs to
    // this base class, so it outlives the cores in the derived classes, which are built on a
    // reference to it.
    agent_ = MakeSettingsAgent([this](unsigned id, int code, const CResponse* r) { OnReply(id, code, r); }, {});
}

PromptDialogBase::~PromptDialogBase() = default;

QString PromptDialogBase::StatusText() const { return status_->text(); }

// True only for a close with a positive delay; the immediate close in StartClose is posted without
// this timer and does not show here.
bool PromptDialogBase::ClosingByItself() const { return closeTimer_->isActive(); }

void PromptDialogBase::PlaceButtons(int y) {
    // With the width of 338, OK starts at 146 and Cancel at 242, which leaves one margin between
    // them and one at the right edge.
    ok_->setGeometry(kDialogW - 2 * (80 + kMargin), y, 80, 26);
    cancel_->setGeometry(kDialogW - 80 - kMargin, y, 80, 26);
    setFixedSize(kDialogW, y + 26 + kMargin);
}

void PromptDialogBase::SetStatus(const QString& text) { status_->setText(text); }

void PromptDialogBase::Sync(PromptState& state) {
    SetStatus(state.Status());
    ok_->setEnabled(state.OkEnabled());
    cancel_->setEnabled(state.CancelEnabled());
    const QString message = state.TakeMessage();
    if (!message.isEmpty()) AppMessageBox(this, message, QString(), 0);
    // Must follow the setting of Cancel above, because TryClose looks at that button when the
    // delay has run out.
    StartClose(state.TakeCloseDelay());
}

void PromptDialogBase::StartClose(int delayMs) {
    // A negative delay closes at once, zero leaves the dialog open, and a positive one is a
    // countdown in milliseconds. Even the immediate close goes through the event loop: Sync also
    // runs in constructors and reply handlers, where the owner's callback must not be called yet.
    if (delayMs < 0) {
        QTimer::singleShot(0, this, [this] { TryClose(); });
    } else if (delayMs > 0) {
        closeTimer_->start(delayMs);
    }
}

void PromptDialogBase::PostLeaveHover(SkinButton* button) {
    // The button is the timer's context, so the request is dropped if the button is destroyed
    // first.
    QTimer::singleShot(0, button, [button] { button->LeaveHover(); });
}

void PromptDialogBase::OnOk() {
    if (!Finished()) {
        OnOkClicked();
        return;
    }
    // A finished dialog may still have Cancel disabled, and TryClose would then refuse; enabling
    // it first lets OK close in any case.
    cancel_->setEnabled(true);
    TryClose();
}

void PromptDialogBase::TryClose() {
    // A disabled Cancel blocks closing altogether, also from Escape, the window frame and the
    // timer. reported_ is never reset, so a timer that fires after the user has closed the dialog
    // does not report a second time.
    if (!cancel_->isEnabled() || reported_) return;
    reported_ = true;
    hide();
    // Keep this last: the owner deletes the dialog once it is told, so nothing after the call may
    // rely on the object.
    if (closed_) closed_(CloseCode());
}

void PromptDialogBase::closeEvent(QCloseEvent* event) {
    // The event is refused even when closing is allowed, since TryClose hides the window itself
    // and the owner decides when it is deleted.
    event->ignore();
    TryClose();
}

void PromptDialogBase::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        TryClose();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is consumed even while OK is disabled, so it never reaches the base class and
        // cannot set off anything else there.
        if (ok_->isEnabled()) OnOk();
        return;
    }
    CPbDialog::keyPressEvent(event);
}

// ---- forwarding number

ForwardNumberDlg::ForwardNumberDlg(QWidget* owner, int reason, Closed closed)
    : PromptDialogBase(owner, SettingsText(kStrCallForwarding), 0, std::move(closed)) {
    core_ = std::make_unique<ForwardNumberCore>(*Agent(), reason);
    number_ = MakeEdit(this, 1057, 41, false);  // "+" and 40 digits
    time_ = new QComboBox(this);
    time_->setObjectName(ControlName(1054));
    // The core receives the position in this list, not the seconds: index 2 stands for 15 seconds.
    // Reordering the entries would change what is sent to it.
    for (StringId t : {kStr5Seconds, kStr10Seconds, kStr15Seconds, kStr20Seconds, kStr25Seconds, kStr30Seconds}) {
        time_->addItem(SettingsText(t));
    }
    // No time is preselected; the core gets -1 until the user picks one.
    time_->setCurrentIndex(-1);
    QLabel* numberLabel = MakeLabel(this, 0, LoadString(kStrToNewNumber) + u':');
    QLabel* timeLabel = MakeLabel(this, 1611, SettingsText(kStrNoReplyTime));
    // Visibility has to be settled before PlaceRows. Without the time row the status line sits at
    // y = 50, with it at 84.
    timeLabel->setVisible(core_->TimeShown());
    time_->setVisible(core_->TimeShown());
    int y = PlaceRows({{numberLabel, number_}, {timeLabel, time_}}, kMargin);
    status_->setGeometry(kMargin, y, kDialogW - 2 * kMargin, kRowH);
    y += kRowH + 8;
    PlaceButtons(y);
    number_->setFocus();
}

void ForwardNumberDlg::OnOkClicked() {
    core_->Ok(number_->text(), time_->currentIndex());
    Sync(*core_);
    // Comes after Sync so that the focus goes back to the number once any message box has been
    // raised; selecting the text lets the user type over it.
    if (core_->TakeNumberRefused()) {
        number_->setFocus();
        number_->selectAll();
    }
}

void ForwardNumberDlg::OnReply(unsigned id, int code, const CResponse*) {
    if (id != 0) return;
    core_->OnReply(code);
    Sync(*core_);
}

// ---- barring password

BarringPasswordDlg::BarringPasswordDlg(QWidget* owner, int facility, int mode, Closed closed)
    : PromptDialogBase(owner, mode == 2 ? SettingsText(kStrPrompt) : SettingsText(kStrCallBarring), 2,
                       std::move(closed)) {
    core_ = std::make_unique<BarringPasswordCore>(*Agent(), facility, mode);
    password_ = MakeEdit(this, 1613, 4, true);
    QLabel* label = MakeLabel(this, 1617, SettingsText(kStrPassword));
    status_->setObjectName(ControlName(1616));
    status_->setAutoFillBackground(true);
    status_->setStyleSheet(QStringLiteral("background-color: rgb(219,234,239);"));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(password_, &QLineEdit::textChanged, this, [this] {
        // Filtering runs first, so the core and the OK state are based on the text that remains,
        // not on the raw input.
        FilterLineEdit(password_, IsAsciiDigit);
        core_->SetPassword(password_->text());
        OkButton()->setEnabled(core_->OkEnabled());
    });
    int y = kMargin;
    // Mode 2 asks for no password and shows the status alone. Cancel is only hidden: its enabled
    // state, set by Sync, still decides whether the dialog can close.
    if (mode == 2) {
        label->hide();
        password_->hide();
        CancelButton()->hide();
    } else {
        y = PlaceRows({{label, password_}}, y);
    }
    status_->setGeometry(kMargin, y, kDialogW - 2 * kMargin, 3 * kRowH);
    y += 3 * kRowH + 8;
    PlaceButtons(y);
    OkButton()->setEnabled(false);
    core_->Start();
    Sync(*core_);
}

void BarringPasswordDlg::OnOkClicked() {
    // The core must act before the edit is cleared, because clearing fires textChanged, which
    // overwrites the core's password with an empty one. Sync then sets the buttons anew over what
    // that handler did.
    core_->Ok();
    password_->clear();
    Sync(*core_);
}

void BarringPasswordDlg::OnReply(unsigned id, int code, const CResponse* resp) {
    // Ids 0 to 2 belong to this dialog; the id is unsigned, so one bound is enough.
    if (id > 2) return;
    core_->OnReply(id, code, resp);
    Sync(*core_);
}

// ---- change password

ChangePasswordDlg::ChangePasswordDlg(QWidget* owner, Closed closed)
    : PromptDialogBase(owner, SettingsText(kStrChangePassword), 3, std::move(closed)) {
    core_ = std::make_unique<ChangePasswordCore>(*Agent());
    const int ids[] = {1618, 1619, 1620};
    const std::pair<int, StringId> labels[] = {
        {1027, kStrOldPassword}, {1028, kStrNewPassword}, {1030, kStrPleaseConfirm}};
    QLabel* l[3];
    for (int i = 0; i < 3; ++i) {
        edits_[i] = MakeEdit(this, ids[i], 4, true);
        l[i] = MakeLabel(this, labels[i].first, SettingsText(labels[i].second));
        connect(edits_[i], &QLineEdit::textChanged, this, [this, i] {
            FilterLineEdit(edits_[i], IsAsciiDigit);
            core_->SetText(i, edits_[i]->text());
            OkButton()->setEnabled(core_->OkEnabled());
        });
    }
    status_->setObjectName(ControlName(1622));
    int y = PlaceRows({{l[0], edits_[0]}, {l[1], edits_[1]}, {l[2], edits_[2]}}, kMargin);
    status_->setGeometry(kMargin, y, kDialogW - 2 * kMargin, kRowH);
    y += kRowH + 8;
    PlaceButtons(y);
    // Nothing is requested on opening and Sync is not called here, so OK is disabled by hand until
    // the first text change asks the core.
    OkButton()->setEnabled(false);
}

void ChangePasswordDlg::OnOkClicked() {
    core_->Ok();
    for (int i = 0; i < 3; ++i) {
        // Mirrors the core: only the fields it has emptied are cleared, the others keep their
        // text. Signals are blocked so that the clearing is not passed back to the core as input.
        if (core_->Text(i).isEmpty()) {
            const QSignalBlocker block(edits_[i]);
            edits_[i]->clear();
        }
    }
    Sync(*core_);
}

void ChangePasswordDlg::OnReply(unsigned id, int code, const CResponse*) {
    if (id != 4) return;
    core_->OnReply(code);
    Sync(*core_);
}

// ---- generic prompt

PromptDlg::PromptDlg(QWidget* owner, int argument, int operation, int closeCode, Closed closed)
    : PromptDialogBase(owner, SettingsText(kStrPrompt), closeCode, std::move(closed)) {
    core_ = std::make_unique<GenericPromptCore>(*Agent(), argument, operation);
    status_->setObjectName(ControlName(1615));
    status_->setAutoFillBackground(true);
    status_->setStyleSheet(QStringLiteral("background-color: rgb(219,234,239);"));
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setGeometry(kMargin, kMargin, kDialogW - 2 * kMargin, 4 * kRowH);
    const int y = kMargin + 4 * kRowH + 8;
    // Replaces the base class's button row with a single centred OK, at x = (338 - 80) / 2 = 129.
    OkButton()->setGeometry((kDialogW - 80) / 2, y, 80, 26);
    CancelButton()->hide();
    setFixedSize(kDialogW, y + 26 + kMargin);
    core_->Start();
    Sync(*core_);
    // Has to come after Sync, which has just set Cancel from the core's own flag.
    CancelButton()->setEnabled(OkButton()->isEnabled());
}

// Never reached through OnOk, because Finished() is constantly true here and OK therefore closes.
void PromptDlg::OnOkClicked() {}

void PromptDlg::OnReply(unsigned id, int code, const CResponse* resp) {
    if (id < 13 || id > 21) return;
    core_->OnReply(id, code, resp);
    Sync(*core_);
    // The hidden Cancel follows OK, so closing works exactly while OK does.
    CancelButton()->setEnabled(OkButton()->isEnabled());
}

// ---- advice of charge

AdviceOfChargeDlg::AdviceOfChargeDlg(QWidget* owner, int value, Closed closed, std::function<void()> handOver)
    : PromptDialogBase(owner, QString(), 5, std::move(closed)), handOver_(std::move(handOver)) {
    core_ = std::make_unique<AdviceOfChargeCore>(*Agent(), value);
    setWindowTitle(core_->Caption());
    edits_[0] = MakeEdit(this, 1613, 8, true);
    edits_[1] = MakeEdit(this, 1614, core_->UnitMaxLength(), false);
    edits_[2] = MakeEdit(this, 1615, 19, false);
    QLabel* pinLabel = MakeLabel(this, 0, SettingsText(kStrPIN2));
    unitLabel_ = MakeLabel(this, 1626, value == 8 ? SettingsText(kStrMaxCost2) : SettingsText(kStrUnit));
    priceLabel_ = MakeLabel(this, 1627, SettingsText(kStrPrice));
    // Value 7 asks for the PIN2 alone, 8 adds the maximum cost, and 9 adds the unit and the price.
    // The fields are hidden before PlaceRows so that they leave no gap.
    if (value == 7) {
        unitLabel_->hide();
        edits_[1]->hide();
    }
    if (value != 9) {
        priceLabel_->hide();
        edits_[2]->hide();
    }
    for (int i = 0; i < 3; ++i) {
        connect(edits_[i], &QLineEdit::textChanged, this, [this, i] {
            // The middle field changes its meaning with the value: letters for the unit under 9,
            // digits otherwise.
            const CharFilter filter = i == 0 ? CharFilter(IsAsciiDigit)
                                      : i == 2 ? CharFilter(IsPriceChar)
                                      : core_->Value() == 9 ? CharFilter(IsAsciiLetter)
                                                            : CharFilter(IsAsciiDigit);
            FilterLineEdit(edits_[i], filter);
            if (i == 1 && core_->Value() == 9) {
                // setText would fire this handler again and move the caret to the end. With
                // signals blocked and the caret restored, typing "e" in front of "UR" gives "EUR"
                // with the caret still after the first letter.
                const QSignalBlocker block(edits_[1]);
                const int caret = edits_[1]->cursorPosition();
                edits_[1]->setText(edits_[1]->text().toUpper());
                edits_[1]->setCursorPosition(caret);
            }
            core_->SetText(i, edits_[i]->text());
            OkButton()->setEnabled(core_->OkEnabled());
        });
        edits_[i]->setEnabled(false);
    }
    int y = PlaceRows({{pinLabel, edits_[0]}, {unitLabel_, edits_[1]}, {priceLabel_, edits_[2]}}, kMargin);
    status_->setGeometry(kMargin, y, kDialogW - 2 * kMargin, kRowH);
    y += kRowH + 8;
    PlaceButtons(y);
    core_->Start();
    SyncAll();
    PostLeaveHover(OkButton());
    PostLeaveHover(CancelButton());
}

// An early show() by the owner thus has no visible effect; OnReply calls show() again when the
// core allows it.
void AdviceOfChargeDlg::setVisible(bool visible) {
    // Stays hidden until the modem confirmed that PIN2 tries are left.
    PromptDialogBase::setVisible(visible && core_ != nullptr && core_->Shown());
}

void AdviceOfChargeDlg::SyncAll() {
    const bool handOver = core_->TakeHandOver();
    for (QLineEdit* e : edits_) e->setEnabled(core_->EditsEnabled() && core_->CancelEnabled());
    // The dialog closes first, then the General page takes over the PIN2.
    Sync(*core_);
    // Runs on a copy of the callback with the application as context, so it still happens if the
    // dialog has been deleted by then; a timer tied to the dialog would be cancelled.
    if (handOver && handOver_) QTimer::singleShot(0, qApp, [cb = handOver_] { cb(); });
}

void AdviceOfChargeDlg::OnOkClicked() {
    core_->Ok();
    SyncAll();
}

void AdviceOfChargeDlg::OnReply(unsigned id, int code, const CResponse* resp) {
    if (id == 35) {
        const DualWord* v = DualOf(resp);
        // A reply without a value counts as 0.
        core_->OnTriesReply(code, v != nullptr ? v->second : 0);
        if (core_->Shown()) {
            for (QLineEdit* e : edits_) {
                const QSignalBlocker block(e);
                e->clear();
            }
            show();
            edits_[0]->setFocus();
        }
    } else if (id >= 7 && id <= 9) {
        core_->OnReply(id, code);
        // Signals stay on here, unlike above, so the core learns through textChanged that the PIN2
        // field is empty.
        if (core_->Shown()) edits_[0]->clear();
    } else {
        return;
    }
    SyncAll();
}

// ---- security

SecurityDlg::SecurityDlg(QWidget* owner, bool simLock, int mode, Closed closed)
    : PromptDialogBase(owner, SettingsText(kStrSecurity), 0, std::move(closed)) {
    core_ = std::make_unique<SecurityCore>(*Agent());
    const int editIds[] = {1025, 1026, 1031};
    const int labelIds[] = {1027, 1028, 1030};
    for (int i = 0; i < 3; ++i) {
        edits_[i] = MakeEdit(this, editIds[i], 8, true);
        labels_[i] = MakeLabel(this, labelIds[i], QString());
        connect(edits_[i], &QLineEdit::textChanged, this, [this, i] {
            FilterLineEdit(edits_[i], IsAsciiDigit);
            core_->SetText(i, edits_[i]->text());
            OkButton()->setEnabled(core_->OkEnabled());
        });
    }
    followUp_ = new QTimer(this);
    followUp_->setSingleShot(true);
    connect(followUp_, &QTimer::timeout, this, [this] {
        // The timer changes the core's status only in the display; buttons and fields are left as
        // they are.
        core_->OnFollowUpTimer();
        SetStatus(core_->Status());
    });
    Setup(simLock, mode);
    PostLeaveHover(OkButton());
    PostLeaveHover(CancelButton());
}

void SecurityDlg::Setup(bool simLock, int mode) {
    core_->Open(simLock, mode);
    SyncAll();
}

void SecurityDlg::SyncAll() {
    int y = kMargin;
    // Visibility is set for all three rows before they are placed, as PlaceRows goes by it. The
    // window is resized to fit: one field gives a height of 126, three give 194.
    for (int i = 0; i < 3; ++i) {
        labels_[i]->setText(core_->Label(i));
        labels_[i]->setVisible(core_->FieldShown(i));
        edits_[i]->setVisible(core_->FieldShown(i));
        edits_[i]->setEnabled(core_->EditsEnabled());
        // Writes only on a difference, which leaves the caret alone in unchanged fields, and with
        // signals blocked, since the core already holds this text.
        if (edits_[i]->text() != core_->Text(i)) {
            const QSignalBlocker block(edits_[i]);
            edits_[i]->setText(core_->Text(i));
        }
    }
    y = PlaceRows({{labels_[0], edits_[0]}, {labels_[1], edits_[1]}, {labels_[2], edits_[2]}}, y);
    status_->setGeometry(kMargin, y, kDialogW - 2 * kMargin, kRowH);
    y += kRowH + 8;
    PlaceButtons(y);
    SetStatus(core_->Status());
    OkButton()->setEnabled(core_->OkEnabled());
    CancelButton()->setEnabled(core_->CancelEnabled());
    if (core_->TakeFocusRequest()) edits_[0]->setFocus();
    if (const int d = core_->TakeFollowUpDelay(); d > 0) followUp_->start(d);
    StartClose(core_->TakeCloseDelay());
}

void SecurityDlg::OnOkClicked() {
    PostLeaveHover(OkButton());
    core_->Ok();
    SyncAll();
}

void SecurityDlg::OnReply(unsigned id, int code, const CResponse* resp) {
    const DualWord* v = DualOf(resp);
    // Copies the value, or uses a default one when the reply has none, so the core gets a valid
    // object even on failure.
    const DualWord state = v != nullptr ? *v : DualWord{};
    if (id == kReqSecTries) {
        core_->OnTriesReply(code, state);
    } else if (id == kReqSecLock || (id >= kReqSecChangePin && id <= kReqSecUnblockPin2)) {
        core_->OnReply(id, code, state);
    } else {
        return;
    }
    SyncAll();
}

}  // namespace twl::settings
