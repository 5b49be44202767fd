/*
 * Shows the service centre and message profile in a form, fills it from an ini file and hands the
 * edited values to ApplySmsSettings on OK. The constructor builds the controls before it loads the
 * file's values. A later system state report starts a read of the modem's own centre, and OnReply
 * puts the answer in the field unless the user has edited it. Separate request ids keep that read
 * apart from the write, whose refusal is shown in a message box.
 */
#include "pages/settings/sms_settings_page.h"

#include "app/document.h"
#include "app/ui/bitmap_button.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "modem/agent/agent_types.h"
#include "modem/agent/urc_units.h"
#include "modem/link/base_services.h"
#include "pages/settings/conn_widgets.h"
#include "pages/settings/outcome_texts.h"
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
    const int w = kSettingPageSize.width();
    Group(this, SettingsText(kStrCommon), QRect(6, 4, w - 12, 62));
    QLabel* centreLabel = conn::Label(this, SettingsText(kStrServiceCenterAddress), QRect(14, 30, 150, 24));
    // Both fields start 8 pixels past the larger of the two label results, so a long translation
    // moves them together and they stay aligned.
    int fieldX = conn::FitWidth(centreLabel, centreLabel->text()) + 8;
    QLabel* validityLabel = conn::Label(this, SettingsText(kStrValidityPeriod), QRect(14, 98, 150, 24));
    fieldX = std::max(fieldX, conn::FitWidth(validityLabel, validityLabel->text()) + 8);
    centre_ = Named(new QLineEdit(this), 1645);
    centre_->setMaxLength(40);
    centre_->setGeometry(fieldX, 30, w - 14 - fieldX, 24);
    Group(this, SettingsText(kStrTabProfile), QRect(6, 72, w - 12, 156));
    validity_ = Named(new QComboBox(this), 1646);
    // The selected index itself is the stored validity value, so reordering these texts would
    // change what saved settings mean.
    for (StringId t : kValidityTexts) validity_->addItem(SettingsText(t));
    validity_->setGeometry(fieldX, 98, std::min(w - 14 - fieldX, validity_->sizeHint().width() + 8), 24);
    delivery_ = Named(new QCheckBox(SettingsText(kStrDeliveryReport), this), 1632);
    delivery_->setGeometry(14, 132, w - 28, 24);
    reply_ = Named(new QCheckBox(SettingsText(kStrReplyPath), this), 1634);
    reply_->setGeometry(14, 162, w - 28, 24);
    saveSent_ = Named(new QCheckBox(SettingsText(kStrSaveSentMessage), this), 1635);
    saveSent_->setGeometry(14, 192, w - 28, 24);
    Button(this, 1636, SettingsText(kStrOK), QRect(w - 6 - 95, 238, 95, 26));
    // The lookup goes by object name, so the button has to be created first.
    connect(findChild<SkinButton*>(ControlName(1636)), &QAbstractButton::clicked, this, [this] { Ok(); });
    ConnectAgent(true);
    const SmsSettings s = ReadSmsSettings(ini_);
    // setText clears the field's modified flag, so the file's value does not count as typing and
    // the modem's centre may still replace it.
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
        // A SIM that drops out and becomes ready again is asked once more.
        asked_ = false;
    } else if (!asked_) {
        // Stays false when the agent does not accept the request, so the next state report tries
        // again.
        asked_ = agent_->GetSMSC(kReqSmscRead) == 0;
    }
}

void SmsSettingsPage::OnReply(unsigned id, int code, const CResponse* resp) {
    if (id == kReqSmsc && code != 0) {
        // The file keeps the user's centre; the modem's own stays as it was.
        AppMessageBox(this, SettingsText(kStrSmsCentreNotTaken).arg(RefusalReason(code)), QString(),
                      kMbIconExclamation);
        return;
    }
    // A failed read shows no message; the field keeps its text.
    if (id != kReqSmscRead || code != 0) return;
    const QString* sca = ReplyValue<QString>(resp);
    // What the user is typing stays; only a valid centre is shown.
    if (sca != nullptr && !sca->isEmpty() && IsValidSmsCentre(*sca) && !centre_->isModified()) centre_->setText(*sca);
}

void SmsSettingsPage::Ok() {
    SmsSettings s;
    s.smsc = centre_->text();
    // A combo box without a selection reports -1, which is stored as 0, the first entry.
    s.validity = std::max(0, validity_->currentIndex());
    s.deliveryReport = delivery_->isChecked();
    s.replyPath = reply_->isChecked();
    s.saveSent = saveSent_->isChecked();
    bool saved = true;
    int refused = 0;
    if (!ApplySmsSettings(*agent_, ini_, s, &saved, &refused)) {
        AppMessageBox(this, SettingsText(kStrInvalidSMSCenterNumber), QString(), 0);
        return;
    }
    // Saving and the modem's refusal are checked separately, so one OK can show both boxes. When
    // both went well nothing is shown.
    if (!saved) {
        AppMessageBox(this, SettingsText(kStrSmsSettingsNotSaved).arg(QDir::toNativeSeparators(ini_)), QString(),
                      kMbIconExclamation);
    }
    if (refused != 0) {
        AppMessageBox(this, SettingsText(kStrSmsCentreNotTaken).arg(RefusalReason(refused)), QString(),
                      kMbIconExclamation);
    }
}

}  // namespace twl::settings
