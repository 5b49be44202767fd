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
    Group(this, SettingsText(kStrNetworkType), QRect(10, 5, 570, 60));
    auto* typeLabel = new QLabel(SettingsText(kStrNetworkType2), this);
    typeLabel->setGeometry(25, 28, 120, 24);
    types_ = Named(new QComboBox(this), 1614);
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
    current_->setGeometry(currentX, 342, 570 - currentX, 24);
    connect(types_, &QComboBox::activated, this, [this](int index) {
        core_->ChooseNetworkType(index);
        Sync();
    });
    connect(auto_, &QRadioButton::clicked, this, [this] {
        const bool queued = core_->AutoSelect();
        Sync();
        RunWait(queued);
    });
    connect(manual_, &QRadioButton::clicked, this, [this] {
        core_->ManualSelect();
        Sync();
    });
    connect(refresh_, &QAbstractButton::clicked, this, [this] { RunWait(core_->Refresh()); });
    // Rows carry their operator's index: a click on a title re-sorts them.
    connect(register_, &QAbstractButton::clicked, this, [this] {
        const QList<QTreeWidgetItem*> sel = list_->selectedItems();
        core_->Register(sel.isEmpty() ? -1 : static_cast<int>(SkinListCtrl::ItemData(sel.first())));
        Sync();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> sel = list_->selectedItems();
        core_->SelectRow(sel.isEmpty() ? -1 : static_cast<int>(SkinListCtrl::ItemData(sel.first())));
        register_->setEnabled(core_->RegisterEnabled());
    });
    ConnectAgent(true);
    agent_->RegisterURC(URC_CGREG);
    core_ = std::make_unique<NetworkCore>(*agent_);
    Sync();
}

NetworkSettingsPage::~NetworkSettingsPage() {
    if (timerWindow_ != nullptr) DestroyWindow(timerWindow_);
}

void NetworkSettingsPage::StopWaitTimer() {
    if (timerWindow_ != nullptr) KillTimer(timerWindow_, 1);
}

void NetworkSettingsPage::RunWait(bool queued) {
    if (!queued || wait_ != nullptr) return;
    // A modem that never answers the search does not keep the wait open.
    CTwlDoc* doc = GetActiveDoc();
    MessageLoop* loop = loop_ != nullptr ? loop_ : doc != nullptr ? &doc->Loop() : nullptr;
    if (timerWindow_ == nullptr && loop != nullptr) {
        timerWindow_ = CreateMessageWindow(*loop, [this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg != WM_TIMER) return 0;
            StopWaitTimer();
            const bool late = core_->OnWaitTimeLimit();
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
    if (core_->TakeCloseWait() && wait_ != nullptr) {
        wait_->deleteLater();
        wait_ = nullptr;
        StopWaitTimer();
    }
}

void NetworkSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    core_->OnReply(id, code, resp);
    if (id == kReqOperList && code == 0) {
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
}

void NetworkSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId == URC_SYSSTATE) {
        core_->OnSysState(SysStateOf(value));
    } else if (reportId == URC_CGREG) {
        if (auto* v = dynamic_cast<const CUrcUssd*>(value)) core_->OnRegistration(v->m_value.second);
    }
    Sync();
}

}  // namespace twl::settings
