/*
 * Drives two pairs of radio buttons from an EtwsCore, which holds the state they show. A click
 * runs through Change: the core is asked for the new value, the buttons are set again from the
 * core, and a pending refusal is shown. A reply from the agent is given to the core first and then
 * takes the same last two steps. System state reports go to the core alone.
 */
#include "pages/settings/etws_settings_page.h"

#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_texts.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace twl::settings {

using conn::Group;
using conn::Radio;

EtwsSettingsPage::EtwsSettingsPage(QWidget* parent) : SettingPageBase(568, parent) {
    const int w = kSettingPageSize.width();
    Group(this, SettingsText(kStrETWSSetting), QRect(6, 4, w - 12, 164));
    // Radio buttons under one parent exclude one another by default; a group for each pair lets
    // one button stay checked in both.
    auto* etws = new QButtonGroup(this);
    auto* test = new QButtonGroup(this);
    buttons_[0] = Radio(this, 1638, SettingsText(kStrEnableETWS), QRect(18, 28, w - 30, 24));
    buttons_[1] = Radio(this, 1637, SettingsText(kStrDisableETWS), QRect(18, 56, w - 30, 24));
    buttons_[2] = Radio(this, 1640, SettingsText(kStrEnableReceivingTestPurposeETWS), QRect(18, 98, w - 30, 24));
    buttons_[3] = Radio(this, 1641, SettingsText(kStrDisableReceivingTestPurposeETWS), QRect(18, 126, w - 30, 24));
    etws->addButton(buttons_[0]);
    etws->addButton(buttons_[1]);
    test->addButton(buttons_[2]);
    test->addButton(buttons_[3]);
    ConnectAgent(true);
    // The core is built on *agent_, and the closing Sync reads the core, so it has to be created
    // between the two.
    core_ = std::make_unique<EtwsCore>(*agent_);
    connect(buttons_[0], &QRadioButton::clicked, this, [this] { Change([this] { core_->SetEtws(true); }); });
    connect(buttons_[1], &QRadioButton::clicked, this, [this] { Change([this] { core_->SetEtws(false); }); });
    connect(buttons_[2], &QRadioButton::clicked, this, [this] { Change([this] { core_->SetTestPurpose(true); }); });
    connect(buttons_[3], &QRadioButton::clicked, this, [this] { Change([this] { core_->SetTestPurpose(false); }); });
    Sync();
}

void EtwsSettingsPage::Change(const std::function<void()>& change) {
    change();
    // Runs after a refused change too, so the buttons show what the core holds and not what was
    // clicked.
    Sync();
    ShowRefusal();
}

void EtwsSettingsPage::ShowRefusal() {
    if (const QString why = core_->TakeRefusal(); !why.isEmpty())
        AppMessageBox(this, why, QString(), kMbIconExclamation);
}

void EtwsSettingsPage::Sync() {
    // setChecked does not emit clicked, so setting the buttons here cannot start another Change.
    buttons_[core_->Etws() ? 0 : 1]->setChecked(true);
    buttons_[core_->TestPurpose() ? 2 : 3]->setChecked(true);
}

void EtwsSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    core_->OnReply(id, code, resp);
    Sync();
    ShowRefusal();
}

void EtwsSettingsPage::OnReport(int reportId, const CUrcValue* value) {
    if (reportId == URC_SYSSTATE) core_->OnSysState(SysStateOf(value));
}

}  // namespace twl::settings
