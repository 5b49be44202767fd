/*
 * Lays out the operator selection page and passes its clicks, the agent's replies and its reports
 * to a NetworkCore, which holds the state. Sync then copies that state back into the widgets, and
 * ShowRefusal shows what the core has to say. A search also opens a wait dialog through RunWait.
 * Sync closes it when the core asks, and a timer tells the core when the wait has lasted too long.
 * The handlers use core_ unchecked, so it must exist before the first click, reply or report.
 */
#include "pages/settings/network_settings_page.h"

#include "app/document.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_texts.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

namespace twl::settings {

using conn::Button;
using conn::Group;
using conn::Named;
using conn::Radio;

NetworkSettingsPage::NetworkSettingsPage(QWidget* parent) : SettingPageBase(542, parent) {
    const int w = kSettingPageSize.width();
    Group(this, SettingsText(kStrNetworkType), QRect(6, 4, w - 12, 58));
    QLabel* typeLabel = conn::Label(this, SettingsText(kStrNetworkType2), QRect(14, 28, 80, 24));
    types_ = Named(new QComboBox(this), 1614);
    for (const NetworkTypeRow& r : kNetworkTypes) types_->addItem(SettingsText(r.text));
    // The fitted label's result serves as an x position, so the box starts 8 pixels past it. The
    // width is capped at w - 14 - typesX, which keeps the box inside the group however long its
    // entries are.
    const int typesX = conn::FitWidth(typeLabel, typeLabel->text()) + 8;
    types_->setGeometry(typesX, 28, std::min(w - 14 - typesX, types_->sizeHint().width() + 8), 24);
    types_->setCurrentIndex(-1);
    // The two ways of choosing the operator above the list, its buttons
    // beside them; the list takes the group's width, so its columns show.
    Group(this, SettingsText(kStrOperator), QRect(6, 68, w - 12, 286));
    const int buttonW = conn::ButtonWidth(this, {SettingsText(kStrRegister), SettingsText(kStrRefresh)}, 95);
    const int buttonX = w - 14 - buttonW;
    // The radios start at 14 and are buttonX - 22 wide, so they end at buttonX - 8, clear of the
    // buttons.
    auto_ = Radio(this, 1620, SettingsText(kStrAutoSearchAndRegister), QRect(14, 90, buttonX - 22, 24));
    manual_ = Radio(this, 1621, SettingsText(kStrManualSearchAndRegister), QRect(14, 118, buttonX - 22, 24));
    register_ = Button(this, 1617, SettingsText(kStrRegister), QRect(buttonX, 88, buttonW, 26));
    refresh_ = Button(this, 1619, SettingsText(kStrRefresh), QRect(buttonX, 118, buttonW, 26));
    list_ = Named(new SkinListCtrl(this), 1082);
    list_->setGeometry(14, 150, w - 28, 196);
    list_->InsertColumn(0, SettingsText(kStrName), Qt::AlignLeft, 180);
    list_->InsertColumn(1, SettingsText(kStrType), Qt::AlignLeft, 100);
    QLabel* currentLabel = conn::Label(this, SettingsText(kStrCurrentOperator), QRect(14, 362, 130, 24));
    current_ = Named(new QLabel(this), 1623);
    const int currentX = conn::FitWidth(currentLabel, currentLabel->text()) + 6;
    current_->setGeometry(currentX, 362, w - 6 - currentX, 24);
    // activated comes from the user's choice only, so the setCurrentIndex in Sync does not lead
    // back here. Sync puts the box back on the core's index if the choice was not taken.
    connect(types_, &QComboBox::activated, this, [this](int index) {
        core_->ChooseNetworkType(index);
        Sync();
        ShowRefusal();
    });
    // clicked is not emitted by setChecked, so Sync can move the radio mark without starting
    // another search.
    connect(auto_, &QRadioButton::clicked, this, [this] {
        const bool queued = core_->AutoSelect();
        Sync();
        RunWait(queued);
        ShowRefusal();
    });
    connect(manual_, &QRadioButton::clicked, this, [this] {
        core_->ManualSelect();
        Sync();
    });
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        RunWait(core_->Refresh());
        ShowRefusal();
    });
    // Rows carry their operator's index: a click on a title re-sorts them.
    connect(register_, &QAbstractButton::clicked, this, [this] {
        const QList<QTreeWidgetItem*> sel = list_->selectedItems();
        // The item data is the index into core_->Operators() that OnReply stored, not the visible
        // row; -1 stands for no selection.
        core_->Register(sel.isEmpty() ? -1 : static_cast<int>(SkinListCtrl::ItemData(sel.first())));
        Sync();
        ShowRefusal();
    });
    // Only the register button depends on the selected row here, so a full Sync is not needed.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> sel = list_->selectedItems();
        core_->SelectRow(sel.isEmpty() ? -1 : static_cast<int>(SkinListCtrl::ItemData(sel.first())));
        register_->setEnabled(core_->RegisterEnabled());
    });
    ConnectAgent(true);
    agent_->RegisterURC(URC_CGREG);
    // The core keeps working with this agent, so it is made after ConnectAgent, and before the
    // first Sync, which reads it.
    core_ = std::make_unique<NetworkCore>(*agent_);
    Sync();
}

NetworkSettingsPage::~NetworkSettingsPage() {
    // The window's callback captures this, so it must not outlive the page.
    if (timerWindow_ != nullptr) DestroyWindow(timerWindow_);
}

void NetworkSettingsPage::StopWaitTimer() {
    // Only the timer ends; the window stays for the next wait.
    if (timerWindow_ != nullptr) KillTimer(timerWindow_, 1);
}

void NetworkSettingsPage::RunWait(bool queued) {
    // With a wait already open, a second search neither stacks another dialog nor restarts the
    // time limit.
    if (!queued || wait_ != nullptr) return;
    // A modem that never answers the search does not keep the wait open.
    CTwlDoc* doc = GetActiveDoc();
    // A loop given through SetLoop wins over the document's. With neither, no timer window is made
    // and the wait has no time limit. The window is made once, so a loop set later is not used.
    MessageLoop* loop = loop_ != nullptr ? loop_ : doc != nullptr ? &doc->Loop() : nullptr;
    if (timerWindow_ == nullptr && loop != nullptr) {
        timerWindow_ = CreateMessageWindow(*loop, [this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg != WM_TIMER) return 0;
            // A window timer repeats until it is killed, so it is stopped before ShowRefusal can
            // hold things up with a message box.
            StopWaitTimer();
            core_->OnWaitTimeLimit();
            Sync();
            ShowRefusal();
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
    // Shown with show, not exec, so the call returns at once and replies go on arriving; Sync
    // takes the dialog down.
    dlg->show();
}

void NetworkSettingsPage::Sync() {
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
    // TakeCloseWait is called first, so it is asked on each Sync even when no wait is open.
    if (core_->TakeCloseWait() && wait_ != nullptr) {
        // The dialog is deleted later, from the event loop, but wait_ is cleared now so that
        // RunWait can open a new one straight away.
        wait_->deleteLater();
        wait_ = nullptr;
        StopWaitTimer();
    }
}

void NetworkSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    // The core takes the reply first, because the list below is rebuilt from its operators.
    core_->OnReply(id, code, resp);
    if (id == kReqOperList && code == 0) {
        // Blocked so that no selection change reaches SelectRow while the rows are being replaced.
        // A failed search skips this branch and leaves the old rows standing.
        const QSignalBlocker block(list_);
        list_->clear();
        for (std::size_t i = 0; i < core_->Operators().size(); ++i) {
            const OperatorRow& row = core_->Operators()[i];
            list_->AddRow({row.name, row.type}, i);
        }
        list_->SortByColumn(-1, list_->SortAscending());  // as the sort mark says
    } else if (id == kReqOperatorMode && !core_->Manual()) {
        list_->clear();
    }
    Sync();
    ShowRefusal();
}

void NetworkSettingsPage::ShowRefusal() {
    // Refusal and notice are taken separately, so one call can show both, the refusal first.
    if (const QString refusal = core_->TakeRefusal(); !refusal.isEmpty())
        AppMessageBox(this, refusal, QString(), kMbIconExclamation);
    if (const QString notice = core_->TakeNotice(); !notice.isEmpty())
        AppMessageBox(this, notice, QString(), kMbIconInformation);
}

void NetworkSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId == URC_SYSSTATE) {
        core_->OnSysState(SysStateOf(value));
    } else if (reportId == URC_CGREG) {
        // A null value or one of another type fails the cast and is passed over; the widgets are
        // synced all the same.
        if (auto* v = dynamic_cast<const CUrcUssd*>(value)) core_->OnRegistration(v->m_value.second);
    }
    Sync();
}

}  // namespace twl::settings
