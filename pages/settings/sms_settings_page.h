#pragma once
// The SMS settings page: service centre and message profile.

#include "pages/settings/broadcast_core.h"
#include "pages/settings/setting_page_base.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace twl {
namespace settings {

class SmsSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit SmsSettingsPage(QWidget* parent, QString iniPath = QString());
    void Ok();
    QLineEdit* Centre() const { return centre_; }
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;

private:
    QString ini_;
    bool asked_ = false;  // the modem's centre was asked for since the SIM became ready
    QLineEdit* centre_;
    QComboBox* validity_;
    QCheckBox* delivery_;
    QCheckBox* reply_;
    QCheckBox* saveSent_;
};

}  // namespace settings
}  // namespace twl
