/*
 * Implements the setting pages for general options, call forwarding and barring, call cost and
 * waiting, network choice, cell broadcast, ETWS and SMS. Each page owns an agent for the modem;
 * its replies and reports come back through OnReply and OnReport. Several pages leave the
 * decisions to a core object: user actions and modem events go into the core, then a sync method
 * redraws the widgets from its state. The prompt pages instead open one dialog at a time and lock
 * the page and the category list until it closes. Cores take a reference to the agent, so the
 * agent is created first.
 */
#include "pages/settings/settings_pages.h"

#include "app/document.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/reply_value.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_texts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

namespace twl::settings {

namespace {

constexpr QSize kPageSize(590, 380);

using conn::Group;
using conn::Named;

// Pages look these widgets up again with ControlName(id), so an id must be unique within its page.
SkinButton* Button(QWidget* parent, int id, const QString& text, const QRect& r) {
    auto* b = Named(new SkinButton(text, parent), id);
    b->setGeometry(r);
    return b;
}

QRadioButton* Radio(QWidget* parent, int id, const QString& text, const QRect& r) {
    auto* b = Named(new QRadioButton(text, parent), id);
    b->setGeometry(r);
    return b;
}

}  // namespace

// ---- base

SettingPageBase::SettingPageBase(int dialogId, QWidget* parent) : SkinDialog(dialogId, parent) {
    SetDesignSize(kPageSize);
}

void SettingPageBase::ConnectAgent(bool systemState) {
    // Both callbacks capture this and end in the page's own OnReply and OnReport overrides, so the
    // agent must not call back once the page is gone.
    agent_ = MakeSettingsAgent([this](unsigned id, int code, const CResponse* r) { OnReply(id, code, r); },
                               [this](int id, const CUrcValue* v) { OnReport(id, v); });
    if (systemState) agent_->RegisterURC(URC_SYSSTATE);
}

SettingsPage* SettingPageBase::Container() const {
    // The parent of a setting page is the tab area, so the search normally succeeds on its second
    // step. A page used outside the settings dialog gets null, and EnableSettingsPage then does
    // nothing.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* page = qobject_cast<SettingsPage*>(w)) return page;
    }
    return nullptr;
}

void SettingPageBase::EnableSettingsPage(bool enable) {
    if (SettingsPage* page = Container()) page->EnableInput(enable);
}

int SettingPageBase::SysStateOf(const CUrcValue* value) {
    auto* v = dynamic_cast<const CUrcSysState*>(value);
    // A missing value or one of another type counts as no device, so callers always get a state
    // they can compare.
    return v != nullptr ? static_cast<int>(v->m_value.first) : static_cast<int>(SYS_NODEV);
}

// ---- General

GeneralSettingsPage::GeneralSettingsPage(QWidget* parent) : SettingPageBase(507, parent) {
    Group(this, SettingsText(kStrSecuritySetup), QRect(10, 10, 570, 140));
    // Rows step by 34, which puts the labels at y 40, 74 and 108, level with the three buttons
    // below.
    const StringId labels[] = {kStrSIMLock, kStrChangePIN, kStrChangePIN2};
    for (int i = 0; i < 3; ++i) (new QLabel(SettingsText(labels[i]), this))->setGeometry(30, 40 + i * 34, 150, 26);
    lock_ = Button(this, 1086, SettingsText(kStrLock), QRect(200, 40, 100, 26));
    changePin_ = Button(this, 1087, SettingsText(kStrChange), QRect(200, 74, 100, 26));
    changePin2_ = Button(this, 1017, SettingsText(kStrChange), QRect(200, 108, 100, 26));
    Group(this, SettingsText(kStrOptions), QRect(10, 160, 570, 90));
    autoDisconn_ = Named(new QCheckBox(SettingsText(kStrDisconnectConnectionsBeforeTarnwellExit), this), 1051);
    autoDisconn_->setGeometry(30, 185, 520, 24);
    miniToTray_ = Named(new QCheckBox(SettingsText(kStrMinimizeToTheTrayOn), this), 1052);
    miniToTray_->setGeometry(30, 215, 520, 24);
    CTwlDoc* doc = GetActiveDoc();
    if (doc != nullptr) {
        autoDisconn_->setChecked(doc->m_nAutoDisconn != 0);
        miniToTray_->setChecked(doc->m_nMiniToTray != 0);
    }
    // The clicked signal comes from the user and not from setChecked, so loading the boxes above
    // does not write back to the document.
    connect(autoDisconn_, &QCheckBox::clicked, this, [this](bool on) {
        if (CTwlDoc* d = GetActiveDoc()) d->m_nAutoDisconn = on ? 1 : 0;
    });
    connect(miniToTray_, &QCheckBox::clicked, this, [this](bool on) {
        if (CTwlDoc* d = GetActiveDoc()) d->m_nMiniToTray = on ? 1 : 0;
    });
    connect(lock_, &QAbstractButton::clicked, this, [this] { OpenSecurity(kSecLock); });
    connect(changePin_, &QAbstractButton::clicked, this, [this] { OpenSecurity(kSecChangePin); });
    connect(changePin2_, &QAbstractButton::clicked, this, [this] { OpenSecurity(kSecChangePin2); });
    ConnectAgent(true);
    // The core keeps working through *agent_, so ConnectAgent has to run first; SyncButtons in
    // turn needs the core.
    core_ = std::make_unique<GeneralCore>(*agent_);
    SyncButtons();
}

// The dialog goes first, while the members still exist, because its close callback leads into
// OnSecurityClosed and from there to core_.
GeneralSettingsPage::~GeneralSettingsPage() { delete security_.data(); }

// Takes the text and state of the buttons from the core alone, so it has to run after whatever may
// have changed the core.
void GeneralSettingsPage::SyncButtons() {
    lock_->setText(core_->LockText());
    lock_->setEnabled(core_->LockEnabled());
    changePin_->setEnabled(core_->ChangePinEnabled());
    changePin2_->setEnabled(core_->ChangePin2Enabled());
}

void GeneralSettingsPage::Activate(bool show) {
    // The open dialog is hidden rather than closed when the page goes out of view, and comes back
    // with the page.
    if (security_ != nullptr) security_->setVisible(show);
}

void GeneralSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    core_->OnReply(id, code, resp);
    SyncButtons();
}

void GeneralSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId != URC_SYSSTATE) return;
    // When the core answers true, the dialog is dropped without passing through OnSecurityClosed,
    // so the owner has to be enabled by hand here. The dialog is deleted later, in case one of its
    // own handlers is still running.
    if (core_->OnSysState(SysStateOf(value)) && security_ != nullptr) {
        security_->deleteLater();
        security_ = nullptr;
        EnableSecurityOwner(true);
    }
    SyncButtons();
}

void GeneralSettingsPage::OpenSecurity(int mode) {
    // At most one security dialog exists. A second request, for example from the cost page through
    // PageCommand, switches the open one to the new mode instead of stacking another.
    if (security_ == nullptr) {
        security_ = new SecurityDlg(this, core_->SimLock(), mode,
                                    [this](int simLock) { OnSecurityClosed(simLock != 0); });
    } else {
        security_->Setup(core_->SimLock(), mode);
    }
    PlaceOverActiveView(security_, 0);
    security_->show();
    // Locks the option boxes and the category list; OnSecurityClosed and the state change in
    // OnReport are the two places that unlock them.
    EnableSecurityOwner(false);
    core_->OnSecurityOpened();
    SyncButtons();
}

void GeneralSettingsPage::OnSecurityClosed(bool simLock) {
    core_->OnSecurityClosed(simLock);
    SyncButtons();
    // This runs from the dialog's own callback, so the dialog may only be deleted after that
    // returns. The pointer is cleared at once, so that the next OpenSecurity builds a fresh
    // dialog.
    if (security_ != nullptr) security_->deleteLater();
    security_ = nullptr;
    EnableSecurityOwner(true);
}

// The security dialog stands over the page like a modal one: the categories
// and this page's option boxes wait until it closes.
void GeneralSettingsPage::EnableSecurityOwner(bool enable) {
    autoDisconn_->setEnabled(enable);
    miniToTray_->setEnabled(enable);
    EnableSettingsPage(enable);
}

void GeneralSettingsPage::PageCommand(int command, bool show) {
    // Command 1 opens the PIN2 change; any other command only shows or hides a security dialog
    // that is already open. CostWaitingPage uses both, since the dialog belongs to this page even
    // when it was asked for there.
    if (command == 1) {
        OpenSecurity(kSecChangePin2);
    } else if (security_ != nullptr) {
        security_->setVisible(show);
    }
}

// ---- pages of prompts

PromptPageBase::PromptPageBase(int dialogId, QWidget* parent) : SettingPageBase(dialogId, parent) {}

// A prompt's close callback captures this page, so the prompt must not outlive it.
PromptPageBase::~PromptPageBase() { delete prompt_.data(); }

// Routes each button to PressButton with its id. The buttons must already exist, as they are found
// by name.
void PromptPageBase::ConnectButtons(std::initializer_list<int> ids) {
    for (int id : ids) {
        connect(findChild<SkinButton*>(ControlName(id)), &QAbstractButton::clicked, this,
                [this, id] { PressButton(id); });
    }
}

PromptDialogBase::Closed PromptPageBase::Closer() {
    // The prompt's result is ignored: however it ends, the page is unlocked in the same way.
    return [this](int) { ClosePrompt(); };
}

// Expects that no prompt is open, which the PressButton methods check first; otherwise the pointer
// to the earlier prompt would be lost. ClosePrompt undoes the two locks set here.
void PromptPageBase::Open(PromptDialogBase* prompt) {
    prompt_ = prompt;
    PlaceOverActiveView(prompt, 0);
    prompt->show();
    Enable(false);
    EnableSettingsPage(false);
}

void PromptPageBase::ClosePrompt() {
    // The prompt may be in its own closing handler: it goes once that returns.
    if (prompt_ != nullptr) prompt_->deleteLater();
    prompt_ = nullptr;
    // The page wakes up only if the gate still reports ready, while the category list is released
    // in either case.
    Enable(gate_.Ready());
    EnableSettingsPage(true);
}

void PromptPageBase::Activate(bool show) {
    if (prompt_ != nullptr) prompt_->setVisible(show);
}

void PromptPageBase::OnReport(int reportId, const CUrcValue* value) {
    if (reportId != URC_SYSSTATE) return;
    // Acts on changes of readiness, not on each report, so repeated reports of the same state
    // leave the controls alone.
    switch (gate_.OnSysState(SysStateOf(value))) {
    case NetReadyGate::Change::Lost:
        // ClosePrompt also releases the category list, which would otherwise stay locked once the
        // prompt is gone.
        if (prompt_ != nullptr) ClosePrompt();
        Enable(false);
        break;
    case NetReadyGate::Change::Ready: Enable(true); break;
    default: break;
    }
}

// ---- forwarding and barring

namespace {
// Ties a radio button's control id and text to the value its page stores on a click and later
// hands to a prompt.
struct RadioSpec {
    int id;
    StringId text;
    int value;
};
// The values start at 0, so 0 is a real choice and a negative reason_ stands for none.
constexpr RadioSpec kForwardRadios[] = {
    {1607, kStrCallForwardingUnconditional, 0},
    {1608, kStrCallForwardingOnMobileSubscriber, 1},
    {1609, kStrCallForwardingOnNoReply, 2},
    {1610, kStrCallForwardingOnMobileSubscriber2, 3},
};
constexpr RadioSpec kBarringRadios[] = {
    {1588, kStrBarAllOutgoingCalls, 2},
    {1589, kStrBarOutgoingInternationalCalls, 3},
    {1590, kStrBarOutgoingInternationalCallsExcept, 4},
    {1591, kStrBarAllIncomingCalls, 5},
    {1592, kStrBarIncomingCallsWhenRoaming, 6},
};
}  // namespace

namespace {
// A row of buttons from x, each as wide as its text needs; y is the row's top.
void ButtonRow(QWidget* parent, int x, int y, std::initializer_list<std::pair<int, StringId>> buttons) {
    // Each button starts 10 after the one before it ends. With widths of 95 and x = 25, the row
    // starts at 25, 130 and 235.
    for (const auto& [id, text] : buttons) {
        const QString t = SettingsText(text);
        const int w = conn::ButtonWidth(parent, {t}, 95);
        Button(parent, id, t, QRect(x, y, w, 26));
        x += w + 10;
    }
}
}  // namespace

ForwardBarringPage::ForwardBarringPage(QWidget* parent) : PromptPageBase(508, parent) {
    // The radio buttons take the group's whole width (their texts are long);
    // the buttons stand in a row below them.
    Group(this, SettingsText(kStrCallForwarding), QRect(10, 5, 570, 165));
    // All radio buttons here share one parent, and Qt would make them exclude each other. Separate
    // groups let one forwarding and one barring choice stand side by side.
    auto* fwd = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        const RadioSpec& r = kForwardRadios[i];
        // The last of the four rows starts at 25 + 3 * 26 = 103 and ends at 127, just above the
        // button row at 133.
        QRadioButton* b = Radio(this, r.id, SettingsText(r.text), QRect(25, 25 + i * 26, 545, 24));
        fwd->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, v = r.value] {
            reason_ = v;
            // Runs again after a choice, because the action buttons depend on it as well as on
            // readiness.
            Enable(Ready());
        });
    }
    ButtonRow(this, 25, 133, {{1006, kStrActivate}, {1007, kStrDeactivate}, {1005, kStrQuery}});
    Group(this, SettingsText(kStrCallBarring), QRect(10, 175, 570, 200));
    auto* bar = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        const RadioSpec& r = kBarringRadios[i];
        // Five rows from 195 end at 195 + 4 * 26 + 24 = 323, which leaves the button row at 330
        // free.
        QRadioButton* b = Radio(this, r.id, SettingsText(r.text), QRect(25, 195 + i * 26, 545, 24));
        bar->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, v = r.value] {
            facility_ = v;
            Enable(Ready());
        });
    }
    ButtonRow(this, 25, 330, {{1009, kStrActivate}, {1010, kStrDeactivate}, {1008, kStrQuery}, {1004, kStrChangePwd}});
    ConnectButtons({1006, 1007, 1005, 1009, 1010, 1008, 1004});
    ConnectAgent(true);
    // Everything stays disabled until a system state report makes the gate ready.
    Enable(false);
}

void ForwardBarringPage::Enable(bool b) {
    for (const RadioSpec& r : kForwardRadios) findChild<QWidget*>(ControlName(r.id))->setEnabled(b);
    for (const RadioSpec& r : kBarringRadios) findChild<QWidget*>(ControlName(r.id))->setEnabled(b);
    // Action buttons need a ready modem and a choice in their own group; changing the password,
    // below, needs only the modem. The lookups are not checked for null, so each listed id must
    // have been created.
    for (int id : {1006, 1007, 1005}) findChild<QWidget*>(ControlName(id))->setEnabled(b && reason_ >= 0);
    for (int id : {1009, 1010, 1008}) findChild<QWidget*>(ControlName(id))->setEnabled(b && facility_ >= 0);
    findChild<QWidget*>(ControlName(1004))->setEnabled(b);
}

void ForwardBarringPage::PressButton(int id) {
    // Keeps to one prompt at a time, as Open relies on it.
    if (OpenPrompt() != nullptr) return;
    const PromptDialogBase::Closed closed = Closer();
    switch (id) {
    case 1006: Open(new ForwardNumberDlg(this, reason_, closed)); break;
    case 1007: Open(new PromptDlg(this, reason_, kOpForwardOff, 1, closed)); break;
    case 1005: Open(new PromptDlg(this, reason_, kOpForwardQuery, 1, closed)); break;
    // The three barring buttons share one dialog and differ in its third argument: 1 activates, 0
    // deactivates and 2 queries.
    case 1009: Open(new BarringPasswordDlg(this, facility_, 1, closed)); break;
    case 1010: Open(new BarringPasswordDlg(this, facility_, 0, closed)); break;
    case 1008: Open(new BarringPasswordDlg(this, facility_, 2, closed)); break;
    case 1004: Open(new ChangePasswordDlg(this, closed)); break;
    default: break;
    }
}

// ---- cost and waiting

namespace {
// The value doubles as the operation passed to the query prompt, and its size decides in Enable
// which buttons work.
constexpr RadioSpec kCostRadios[] = {
    {1625, kStrLastCallCost, 6}, {1585, kStrTotalCost, 7}, {1586, kStrMaxCost, 8}, {1587, kStrPricePerUnit, 9}};
}

CostWaitingPage::CostWaitingPage(QWidget* parent) : PromptPageBase(550, parent) {
    Group(this, SettingsText(kStrCallCost), QRect(10, 5, 570, 150));
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        const RadioSpec& r = kCostRadios[i];
        QRadioButton* b = Radio(this, r.id, SettingsText(r.text), QRect(25, 25 + i * 28, 300, 24));
        group->addButton(b);
        connect(b, &QRadioButton::clicked, this, [this, v = r.value] {
            cost_ = v;
            Enable(Ready());
        });
    }
    Button(this, 1005, SettingsText(kStrSetting), QRect(470, 35, 95, 26));
    Button(this, 1006, SettingsText(kStrQuery), QRect(470, 75, 95, 26));
    Group(this, SettingsText(kStrCallWaiting), QRect(10, 165, 570, 70));
    Button(this, 1012, SettingsText(kStrActivate), QRect(40, 195, 110, 26));
    Button(this, 1013, SettingsText(kStrDeactivate), QRect(230, 195, 110, 26));
    Button(this, 1011, SettingsText(kStrQuery), QRect(420, 195, 110, 26));
    ConnectButtons({1005, 1006, 1012, 1013, 1011});
    ConnectAgent(true);
    Enable(false);
}

void CostWaitingPage::Enable(bool b) {
    for (int id : {1012, 1013, 1011}) findChild<QWidget*>(ControlName(id))->setEnabled(b);
    for (const RadioSpec& r : kCostRadios) findChild<QWidget*>(ControlName(r.id))->setEnabled(b);
    // The last call's cost, value 6, can be queried but not set; values 7 to 9 allow both. With
    // nothing chosen, cost_ is below 6 and both buttons stay off.
    findChild<QWidget*>(ControlName(1005))->setEnabled(b && cost_ >= 7);
    findChild<QWidget*>(ControlName(1006))->setEnabled(b && cost_ >= 6);
}

void CostWaitingPage::PressButton(int id) {
    if (OpenPrompt() != nullptr) return;
    const PromptDialogBase::Closed closed = Closer();
    switch (id) {
    case 1005:
        // The callback may run after the settings page is gone, so it holds a guarded pointer and
        // checks it. Command 1 opens the PIN2 dialog of the General page.
        Open(new AdviceOfChargeDlg(this, cost_, closed, [page = QPointer<SettingsPage>(Container())] {
            if (page != nullptr) page->General()->PageCommand(1, true);
        }));
        break;
    case 1006: Open(new PromptDlg(this, 0, cost_, 6, closed)); break;
    case 1012: Open(new PromptDlg(this, 0, kOpWaitingOn, 4, closed)); break;
    case 1013: Open(new PromptDlg(this, 0, kOpWaitingOff, 4, closed)); break;
    case 1011: Open(new PromptDlg(this, 0, kOpWaitingQuery, 4, closed)); break;
    default: break;
    }
}

void CostWaitingPage::Activate(bool show) {
    PromptPageBase::Activate(show);
    // A PIN2 dialog opened from here belongs to the General page, so it has to be hidden and shown
    // along with this page.
    if (SettingsPage* page = Container()) page->General()->PageCommand(0, show);
}

// ---- network selection

NetworkSettingsPage::NetworkSettingsPage(QWidget* parent) : SettingPageBase(542, parent) {
    Group(this, SettingsText(kStrNetworkType), QRect(10, 5, 570, 60));
    auto* typeLabel = new QLabel(SettingsText(kStrNetworkType2), this);
    typeLabel->setGeometry(25, 28, 120, 24);
    types_ = Named(new QComboBox(this), 1614);
    // A long translated label pushes the box to the right of its designed place at 150.
    types_->setGeometry(std::max(150, conn::FitWidth(typeLabel, typeLabel->text()) + 6), 28, 260, 24);
    for (const NetworkTypeRow& r : kNetworkTypes) types_->addItem(SettingsText(r.text));
    types_->setCurrentIndex(-1);
    Group(this, SettingsText(kStrOperator), QRect(10, 70, 570, 305));
    list_ = Named(new SkinListCtrl(this), 1082);
    list_->setGeometry(25, 95, 300, 240);
    list_->InsertColumn(0, SettingsText(kStrName), Qt::AlignLeft, 180);
    list_->InsertColumn(1, SettingsText(kStrType), Qt::AlignLeft, 100);
    auto_ = Radio(this, 1620, SettingsText(kStrAutoSearchAndRegister), QRect(340, 95, 230, 24));
    manual_ = Radio(this, 1621, SettingsText(kStrManualSearchAndRegister), QRect(340, 125, 230, 24));
    register_ = Button(this, 1617, SettingsText(kStrRegister), QRect(340, 165, 95, 26));
    refresh_ = Button(this, 1619, SettingsText(kStrRefresh), QRect(450, 165, 95, 26));
    auto* currentLabel = new QLabel(SettingsText(kStrCurrentOperator), this);
    currentLabel->setGeometry(25, 342, 130, 24);
    current_ = Named(new QLabel(this), 1623);
    const int currentX = std::max(160, conn::FitWidth(currentLabel, currentLabel->text()) + 6);
    // The right edge stays at 570 however far the label pushes the text: starting at 160, it is
    // 410 wide.
    current_->setGeometry(currentX, 342, 570 - currentX, 24);
    // The activated signal comes from a choice by the user, so Sync can set the index without
    // sending a new request.
    connect(types_, &QComboBox::activated, this, [this](int index) {
        core_->ChooseNetworkType(index);
        Sync();
    });
    connect(auto_, &QRadioButton::clicked, this, [this] {
        const bool queued = core_->AutoSelect();
        // Sync may close a finished wait and clear wait_; done the other way round, RunWait would
        // see the old wait and return.
        Sync();
        RunWait(queued);
    });
    connect(manual_, &QRadioButton::clicked, this, [this] {
        core_->ManualSelect();
        Sync();
    });
    connect(refresh_, &QAbstractButton::clicked, this, [this] { RunWait(core_->Refresh()); });
    connect(register_, &QAbstractButton::clicked, this, [this] {
        core_->Register(list_->indexOfTopLevelItem(list_->currentItem()));
        Sync();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> sel = list_->selectedItems();
        core_->SelectRow(sel.isEmpty() ? -1 : list_->indexOfTopLevelItem(sel.first()));
        register_->setEnabled(core_->RegisterEnabled());
    });
    ConnectAgent(true);
    // Registration reports are needed besides the system state that ConnectAgent(true) asks for.
    agent_->RegisterURC(URC_CGREG);
    core_ = std::make_unique<NetworkCore>(*agent_);
    Sync();
}

NetworkSettingsPage::~NetworkSettingsPage() {
    // The window's handler captures this page, so it must not outlive it.
    if (timerWindow_ != nullptr) DestroyWindow(timerWindow_);
}

void NetworkSettingsPage::StopWaitTimer() {
    // Only the timer stops; the window is kept for the next search.
    if (timerWindow_ != nullptr) KillTimer(timerWindow_, 1);
}

void NetworkSettingsPage::RunWait(bool queued) {
    // Without a queued request no answer would come to close the dialog, and a second request
    // shares the wait that is already open.
    if (!queued || wait_ != nullptr) return;
    // A modem that never answers the search does not keep the wait open.
    CTwlDoc* doc = GetActiveDoc();
    // A loop set on the page wins over the document's. With neither there is no time limit, but
    // the wait dialog still appears.
    MessageLoop* loop = loop_ != nullptr ? loop_ : doc != nullptr ? &doc->Loop() : nullptr;
    if (timerWindow_ == nullptr && loop != nullptr) {
        // Created on the first wait and reused by later ones; each wait only starts the timer
        // anew.
        timerWindow_ = CreateMessageWindow(*loop, [this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg != WM_TIMER) return 0;
            // Such a timer repeats until it is killed, so it is stopped before the message box can
            // keep this handler waiting.
            StopWaitTimer();
            const bool late = core_->OnWaitTimeLimit();
            // Closes the wait dialog, if the core asks for that, before the message appears over
            // the page.
            Sync();
            if (late) AppMessageBox(this, SettingsText(kStrSearchNoAnswer), QString(), kMbIconExclamation);
            return 0;
        });
    }
    if (timerWindow_ != nullptr) SetTimer(timerWindow_, 1, NetworkCore::kWaitLimitMs);
    auto* dlg = new QDialog(this);
    dlg->setWindowTitle(SettingsText(kStrTarnwell));
    dlg->setModal(true);
    auto* text = new QLabel(SettingsText(kStrSearchingForAvailableOperators), dlg);
    text->setGeometry(20, 20, 300, 30);
    dlg->setFixedSize(340, 70);
    wait_ = dlg;
    // Shown without a nested loop, so RunWait returns at once. Sync closes the dialog later, when
    // the core says the wait is over.
    dlg->show();
}

void NetworkSettingsPage::Sync() {
    // Keeps the list from signalling while it is filled in from the core.
    const QSignalBlocker block(types_);
    types_->setEnabled(core_->TypeListEnabled());
    types_->setCurrentIndex(core_->TypeIndex());
    auto_->setEnabled(core_->RadiosEnabled());
    manual_->setEnabled(core_->RadiosEnabled());
    auto_->setChecked(!core_->Manual());
    manual_->setChecked(core_->Manual());
    list_->setEnabled(core_->ListEnabled());
    refresh_->setEnabled(core_->ListEnabled());
    register_->setEnabled(core_->RegisterEnabled());
    current_->setText(core_->CurrentOperatorText());
    // The core is asked first, so the call is made on every Sync whether or not a wait dialog is
    // open.
    if (core_->TakeCloseWait() && wait_ != nullptr) {
        wait_->deleteLater();
        wait_ = nullptr;
        StopWaitTimer();
    }
}

void NetworkSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    // The core takes in the reply first, since the rows below are read from its operator list.
    core_->OnReply(id, code, resp);
    // A failed search leaves the rows already shown in place. Each new row carries its index in
    // the core's list as data.
    if (id == kReqOperList && code == 0) {
        const QSignalBlocker block(list_);
        list_->clear();
        for (std::size_t i = 0; i < core_->Operators().size(); ++i) {
            const OperatorRow& row = core_->Operators()[i];
            list_->AddRow({row.name, row.type}, i);
        }
    } else if (id == kReqOperatorMode && !core_->Manual()) {
        list_->clear();
    }
    Sync();
}

void NetworkSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId == URC_SYSSTATE) {
        core_->OnSysState(SysStateOf(value));
    } else if (reportId == URC_CGREG) {
        // The registration state is the second member of this value type. A report of any other
        // type leaves the core as it was.
        if (auto* v = dynamic_cast<const CUrcUssd*>(value)) core_->OnRegistration(v->m_value.second);
    }
    Sync();
}

// ---- editable channel list

namespace {
// The columns' designed widths: the least each gets.
constexpr int kChannelColumnWidths[2] = {200, 150};
}  // namespace


EditableListCtrl::EditableListCtrl(ChannelList& list, QWidget* parent) : SkinListCtrl(parent), list_(list) {
    InsertColumn(0, SettingsText(kStrNameMax25Characters), Qt::AlignLeft, kChannelColumnWidths[0]);
    InsertColumn(1, SettingsText(kStrNumber065535), Qt::AlignLeft, kChannelColumnWidths[1]);
    // Runs after the list's own handler has moved the sort mark.
    connect(header(), &QHeaderView::sectionClicked, this, [this] { FitColumns(); });
    // The list works directly on the caller's ChannelList through list_, so that model must
    // outlive the control.
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own cell editors are off; mouseDoubleClickEvent opens the edit box instead.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(false);
    // The edit box sits at a fixed place in the viewport. Scrolling would leave it over another
    // row, so it is committed and closed first.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { EndEdit(false); });
}

// Rebuilds all rows from the model, so items fetched earlier are invalid afterwards and must be
// looked up again.
void EditableListCtrl::Reload() {
    clear();
    for (int i = 0; i < list_.Count(); ++i) {
        QTreeWidgetItem* item = AddRow({list_.Rows()[i].name, list_.Rows()[i].number}, i);
        // Below 1 no height has been set and the rows keep their natural one.
        if (rowHeight_ >= 1) {
            for (int c = 0; c < 2; ++c) item->setSizeHint(c, QSize(0, rowHeight_));
        }
    }
    // Rows keep the list's sort; each row's data is its index in the model.
    SortByColumn(-1, SortAscending());
}

int EditableListCtrl::ColumnWidthFor(int column, int marked) const {
    // A column never gets narrower than its designed width, and the title's need includes the sort
    // mark if this column bears it.
    return std::max(kChannelColumnWidths[column], conn::ColumnTitleWidth(this, column, column == marked));
}

int EditableListCtrl::NeededWidth() const {
    int widest = 0;
    // Tries the sort mark on each column in turn and keeps the widest sum, so a click on another
    // title cannot outgrow the list. If both titles fit their designed widths, each pass gives 200
    // + 150 = 350, to which the frame and a scroll bar are added.
    for (int marked = 0; marked < columnCount(); ++marked) {
        int sum = 0;
        for (int c = 0; c < columnCount(); ++c) sum += ColumnWidthFor(c, marked);
        widest = std::max(widest, sum);
    }
    return widest + 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void EditableListCtrl::FitColumns() {
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, ColumnWidthFor(c, SortColumn()));
}

// Sorting separates a row's place on screen from its index in the model, so the item is found by
// its stored data. Returns null if no item carries the index.
QTreeWidgetItem* EditableListCtrl::ItemOfRow(int row) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (static_cast<int>(ItemData(topLevelItem(i))) == row) return topLevelItem(i);
    }
    return nullptr;
}

QLineEdit* EditableListCtrl::EditSubItem(int row, int column) {
    // Commits an edit still open. That reloads the list, so the item can only be looked up after
    // this call.
    EndEdit(false);
    QTreeWidgetItem* item = ItemOfRow(row);
    if (item == nullptr || column < 0 || column > 1) return nullptr;
    // Scrolls before the new box exists; once edit_ is set, a scroll would close it again.
    scrollToItem(item);
    QRect cell = visualRect(indexFromItem(item, column));
    // A cell that reaches past the visible area is cut there, so that the box stays inside it.
    cell.setRight(std::min(cell.right(), viewport()->width() - 1));
    auto* edit = new QLineEdit(item->text(column), viewport());
    edit->setObjectName(ControlName(4660));
    edit->setGeometry(cell);
    // Five characters are enough for the largest channel number, 65535.
    edit->setMaxLength(column == 0 ? kChannelNameMax : 5);
    edit->setCursorPosition(0);
    edit->show();
    edit->setFocus();
    edit_ = edit;
    editRow_ = row;
    editColumn_ = column;
    // Return or a loss of focus commits the text; Escape is handled in keyPressEvent.
    connect(edit, &QLineEdit::editingFinished, this, [this] { EndEdit(false); });
    // The box widens with its text, up to the list's right edge.
    connect(edit, &QLineEdit::textChanged, edit, [this, edit](const QString& text) {
        const int textWidth = edit->fontMetrics().horizontalAdvance(text);
        const int width = InPlaceEditWidth(edit->width(), textWidth, edit->x(), viewport()->width());
        if (width != edit->width()) edit->resize(width, edit->height());
    });
    edit->installEventFilter(this);
    return edit;
}

void EditableListCtrl::EndEdit(bool cancelled) {
    if (edit_ == nullptr) return;
    QLineEdit* edit = edit_;
    // Cleared before anything else, because hiding the box takes its focus and can raise
    // editingFinished again. That nested call then finds null and returns.
    edit_ = nullptr;
    // Row and column are those remembered when the box opened, with the row as model index, so
    // sorting in between does no harm.
    list_.CommitEdit(editRow_, editColumn_, edit->text(), cancelled);
    edit->hide();
    // This often runs inside a signal of the box itself, so it can only be deleted later.
    edit->deleteLater();
    Reload();
    setFocus();
}

void EditableListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Taking the focus first commits an open edit and reloads the rows, so the item fetched next
    // is a current one.
    setFocus();
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    int column = header()->logicalIndexAt(event->position().toPoint().x());
    // A click to the right of the last column edits the name.
    if (column < 0) column = 0;
    int row = 0;
    if (item == nullptr) {
        // A double click on the empty area adds a row; Reload creates its item, without which
        // EditSubItem would find nothing.
        row = list_.AppendEmpty();
        Reload();
    } else {
        row = static_cast<int>(ItemData(item));
    }
    EditSubItem(row, column);
}

void EditableListCtrl::keyPressEvent(QKeyEvent* event) {
    if (edit_ != nullptr && event->key() == Qt::Key_Escape) {
        // The box closes as cancelled, which is passed on to CommitEdit along with the text.
        EndEdit(true);
        return;
    }
    if (event->key() == Qt::Key_Delete && currentItem() != nullptr) {
        list_.Remove(static_cast<int>(ItemData(currentItem())));
        // Removing an entry can shift those after it, so the rows are rebuilt to carry their new
        // model indexes.
        Reload();
        return;
    }
    SkinListCtrl::keyPressEvent(event);
}

// ---- cell broadcast

BroadcastSettingsPage::BroadcastSettingsPage(QWidget* parent) : SettingPageBase(567, parent) {
    // The inner assignment stores the agent first and then passes it to the core by reference.
    // ConnectAgent is not used, so the system state is registered separately further down.
    core_ = std::make_unique<BroadcastCore>(*(agent_ = MakeSettingsAgent(
                                                  [this](unsigned id, int c, const CResponse* r) { OnReply(id, c, r); },
                                                  [this](int id, const CUrcValue* v) { OnReport(id, v); })),
                                            ChannelFilePath());
    // The list edits the core's own channels, so changes made there are what Set later works with.
    channels_ = Named(new EditableListCtrl(core_->Channels(), this), 1633);
    // The channel list is as wide as its column titles need (with the sort
    // mark's room and a scroll bar's); the languages take what is left.
    const int listWidth = std::max(330, channels_->NeededWidth());
    // Works from the right edge at 588, with 6 on either side of the list. A list 400 wide puts
    // the group at 176 and the list at 182 to 582, and leaves the left-hand groups 176 - 12 = 164.
    const int channelLeft = 588 - listWidth - 12;
    Group(this, SettingsText(kStrReceiveMode), QRect(6, 5, channelLeft - 12, 60));
    on_ = Radio(this, 1643, SettingsText(kStrOn), QRect(25, 30, 70, 24));
    off_ = Radio(this, 1644, SettingsText(kStrOff), QRect(110, 30, 70, 24));
    Group(this, SettingsText(kStrLanguages), QRect(6, 70, channelLeft - 12, 305));
    languages_ = Named(new QListWidget(this), 1631);
    languages_->setGeometry(12, 90, channelLeft - 24, 275);
    for (const LanguageRow& l : kLanguages) {
        // Items are added in the order of kLanguages, and the row number serves as language index
        // in the change handler and in Sync.
        auto* item = new QListWidgetItem(SettingsText(l.text), languages_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    Group(this, SettingsText(kStrChannel), QRect(channelLeft, 5, 588 - channelLeft, 330));
    agent_->RegisterURC(URC_SYSSTATE);
    channels_->SetRowHeight(20);
    channels_->setAllColumnsShowFocus(true);
    // Sorts by number at first. This precedes FitColumns, which gives the sorted column room for
    // its mark.
    channels_->SortByColumn(1, false);
    channels_->FitColumns();
    channels_->setGeometry(channelLeft + 6, 25, listWidth, 300);
    Button(this, 1619, SettingsText(kStrSet), QRect(493, 345, 95, 26));
    connect(findChild<SkinButton*>(ControlName(1619)), &QAbstractButton::clicked, this, [this] { Set(); });
    connect(on_, &QRadioButton::clicked, this, [this] {
        core_->SetReceive(true);
        Sync();
    });
    connect(off_, &QRadioButton::clicked, this, [this] {
        core_->SetReceive(false);
        Sync();
    });
    // This signal also fires when the program sets a check mark, hence the blocker in Sync.
    connect(languages_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        core_->SetLanguage(languages_->row(item), item->checkState() == Qt::Checked);
        Sync();
    });
    Sync();
}

void BroadcastSettingsPage::Sync() {
    on_->setChecked(core_->Receive());
    off_->setChecked(!core_->Receive());
    languages_->setEnabled(core_->Receive());
    channels_->setEnabled(core_->Receive());
    // Without this, each setCheckState that changes an item would call SetLanguage and Sync again
    // from within the loop.
    const QSignalBlocker block(languages_);
    for (int i = 0; i < kLanguageCount; ++i) {
        languages_->item(i)->setCheckState(core_->Language(i) ? Qt::Checked : Qt::Unchecked);
    }
    channels_->Reload();
}

void BroadcastSettingsPage::AddChannel(const QString& number) {
    core_->AddChannel(number);
    Sync();
}

void BroadcastSettingsPage::AddChannels(const QStringList& numbers) {
    // All numbers go into the core before a single Sync, so the list is rebuilt once and not for
    // every number.
    for (const QString& n : numbers) core_->AddChannel(n);
    Sync();
}

void BroadcastSettingsPage::Set() {
    QString message;
    const bool sent = core_->Set(&message);
    // Writing the channel names and sending the settings can fail independently, so the user may
    // get both messages, the file's first.
    if (!core_->FileWritten()) {
        AppMessageBox(this, SettingsText(kStrChannelNamesNotSaved), QString(), 0);
    }
    if (!sent) AppMessageBox(this, message, QString(), 0);
}

void BroadcastSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    core_->OnReply(id, code, resp);
    // The page is redrawn before the message box, so it already shows the core's state while the
    // box is open.
    Sync();
    if (core_->TakeRefusal()) AppMessageBox(this, SettingsText(kStrBroadcastRefused), QString(), kMbIconExclamation);
}

void BroadcastSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId == URC_SYSSTATE) core_->OnSysState(SysStateOf(value));
}

// ---- ETWS

EtwsSettingsPage::EtwsSettingsPage(QWidget* parent) : SettingPageBase(568, parent) {
    Group(this, SettingsText(kStrETWSSetting), QRect(10, 5, 570, 170));
    // Four radio buttons share one parent but form two separate choices, so each pair needs its
    // own group.
    auto* etws = new QButtonGroup(this);
    auto* test = new QButtonGroup(this);
    buttons_[0] = Radio(this, 1638, SettingsText(kStrEnableETWS), QRect(30, 30, 500, 24));
    buttons_[1] = Radio(this, 1637, SettingsText(kStrDisableETWS), QRect(30, 58, 500, 24));
    buttons_[2] = Radio(this, 1640, SettingsText(kStrEnableReceivingTestPurposeETWS), QRect(30, 100, 500, 24));
    buttons_[3] = Radio(this, 1641, SettingsText(kStrDisableReceivingTestPurposeETWS), QRect(30, 128, 500, 24));
    etws->addButton(buttons_[0]);
    etws->addButton(buttons_[1]);
    test->addButton(buttons_[2]);
    test->addButton(buttons_[3]);
    ConnectAgent(true);
    // Made after the agent it refers to and before the click handlers and Sync that use it.
    core_ = std::make_unique<EtwsCore>(*agent_);
    connect(buttons_[0], &QRadioButton::clicked, this, [this] { core_->SetEtws(true); });
    connect(buttons_[1], &QRadioButton::clicked, this, [this] { core_->SetEtws(false); });
    connect(buttons_[2], &QRadioButton::clicked, this, [this] { core_->SetTestPurpose(true); });
    connect(buttons_[3], &QRadioButton::clicked, this, [this] { core_->SetTestPurpose(false); });
    Sync();
}

void EtwsSettingsPage::Sync() {
    // Buttons 0 and 1 are one pair, 2 and 3 the other. Checking one clears its partner through the
    // group; unchecking alone would have no effect in an exclusive group.
    buttons_[core_->Etws() ? 0 : 1]->setChecked(true);
    buttons_[core_->TestPurpose() ? 2 : 3]->setChecked(true);
}

void EtwsSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    core_->OnReply(id, code, resp);
    // Only the reply that reads the settings redraws the buttons; other replies leave the user's
    // choice as it stands.
    if (id == kReqEtwsInfo) Sync();
}

void EtwsSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId == URC_SYSSTATE) core_->OnSysState(SysStateOf(value));
}

// ---- SMS

SmsSettingsPage::SmsSettingsPage(QWidget* parent, QString iniPath)
    : SettingPageBase(566, parent),
      ini_(iniPath.isEmpty() ? GetConfigPath(QStringLiteral("config.ini")) : std::move(iniPath)) {
    Group(this, SettingsText(kStrCommon), QRect(10, 5, 570, 65));
    (new QLabel(SettingsText(kStrServiceCenterAddress), this))->setGeometry(25, 30, 180, 24);
    centre_ = Named(new QLineEdit(this), 1645);
    centre_->setMaxLength(40);
    centre_->setGeometry(210, 30, 250, 24);
    Group(this, SettingsText(kStrTabProfile), QRect(10, 75, 570, 160));
    (new QLabel(SettingsText(kStrValidityPeriod), this))->setGeometry(25, 100, 180, 24);
    validity_ = Named(new QComboBox(this), 1646);
    validity_->setGeometry(210, 100, 160, 24);
    for (StringId t : kValidityTexts) validity_->addItem(SettingsText(t));
    delivery_ = Named(new QCheckBox(SettingsText(kStrDeliveryReport), this), 1632);
    delivery_->setGeometry(25, 135, 300, 24);
    reply_ = Named(new QCheckBox(SettingsText(kStrReplyPath), this), 1634);
    reply_->setGeometry(25, 165, 300, 24);
    saveSent_ = Named(new QCheckBox(SettingsText(kStrSaveSentMessage), this), 1635);
    saveSent_->setGeometry(25, 195, 300, 24);
    Button(this, 1636, SettingsText(kStrOK), QRect(485, 245, 95, 26));
    connect(findChild<SkinButton*>(ControlName(1636)), &QAbstractButton::clicked, this, [this] { Ok(); });
    ConnectAgent(true);
    const SmsSettings s = ReadSmsSettings(ini_);
    // Setting the text from code also clears the box's modified mark, which OnReply uses to tell
    // typed input from loaded input.
    centre_->setText(s.smsc);
    validity_->setCurrentIndex(s.validity);
    delivery_->setChecked(s.deliveryReport);
    reply_->setChecked(s.replyPath);
    saveSent_->setChecked(s.saveSent);
}

// The modem's own service centre (AT+CSCA?) once its SIM is ready; the local
// file's value shows until it answers.
void SmsSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId != URC_SYSSTATE) return;
    const int state = SysStateOf(value);
    if (state < SYS_SIMOK) {
        // Falling below SYS_SIMOK arms the question again, so the centre is read anew when a SIM
        // becomes ready later.
        asked_ = false;
    } else if (!asked_) {
        // Remembered only if the request was accepted (result 0); otherwise the next state report
        // tries again. After that, further reports do not repeat it.
        asked_ = agent_->GetSMSC(kReqSmscRead) == 0;
    }
}

void SmsSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    // Other requests and failed reads leave the value from the local file on show.
    if (id != kReqSmscRead || code != 0) return;
    const QString* sca = ReplyValue<QString>(resp);
    // What the user is typing stays; only a valid centre is shown.
    if (sca != nullptr && !sca->isEmpty() && IsValidSmsCentre(*sca) && !centre_->isModified()) centre_->setText(*sca);
}

void SmsSettingsPage::Ok() {
    SmsSettings s;
    s.smsc = centre_->text();
    // An empty choice has index -1 and is stored as the first validity entry.
    s.validity = std::max(0, validity_->currentIndex());
    s.deliveryReport = delivery_->isChecked();
    s.replyPath = reply_->isChecked();
    s.saveSent = saveSent_->isChecked();
    bool saved = true;
    // A false result means the centre number was refused, and saved is then not looked at. With a
    // true result, saved tells whether the file could be written, and the message names that file.
    if (!ApplySmsSettings(*agent_, ini_, s, &saved)) {
        AppMessageBox(this, SettingsText(kStrInvalidSMSCenterNumber), QString(), 0);
    } else if (!saved) {
        AppMessageBox(this, SettingsText(kStrSmsSettingsNotSaved).arg(QDir::toNativeSeparators(ini_)), QString(),
                      kMbIconExclamation);
    }
}

}  // namespace twl::settings
