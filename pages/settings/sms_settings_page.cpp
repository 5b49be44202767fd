#include "pages/settings/sms_settings_page.h"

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

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

namespace twl::settings {

using conn::Button;
using conn::Group;
using conn::Named;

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
        asked_ = false;
    } else if (!asked_) {
        asked_ = agent_->GetSMSC(kReqSmscRead) == 0;
    }
}

void SmsSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    if (id != kReqSmscRead || code != 0) return;
    const QString* sca = ReplyValue<QString>(resp);
    // What the user is typing stays; only a valid centre is shown.
    if (sca != nullptr && !sca->isEmpty() && IsValidSmsCentre(*sca) && !centre_->isModified()) centre_->setText(*sca);
}

void SmsSettingsPage::Ok() {
    SmsSettings s;
    s.smsc = centre_->text();
    s.validity = std::max(0, validity_->currentIndex());
    s.deliveryReport = delivery_->isChecked();
    s.replyPath = reply_->isChecked();
    s.saveSent = saveSent_->isChecked();
    bool saved = true;
    if (!ApplySmsSettings(*agent_, ini_, s, &saved)) {
        AppMessageBox(this, SettingsText(kStrInvalidSMSCenterNumber), QString(), 0);
    } else if (!saved) {
        AppMessageBox(this, SettingsText(kStrSmsSettingsNotSaved).arg(QDir::toNativeSeparators(ini_)), QString(),
                      kMbIconExclamation);
    }
}

}  // namespace twl::settings
