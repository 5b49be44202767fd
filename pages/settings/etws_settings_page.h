#pragma once
// The ETWS page.

#include "pages/settings/broadcast_core.h"
#include "pages/settings/setting_page_base.h"

#include <functional>
#include <memory>

class QRadioButton;

namespace twl {
namespace settings {

class EtwsSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit EtwsSettingsPage(QWidget* parent);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;

private:
    void Sync();
    // A change of the user's: made, shown, and said when it was refused.
    void Change(const std::function<void()>& change);
    void ShowRefusal();
    std::unique_ptr<EtwsCore> core_;
    QRadioButton* buttons_[4];
};

}  // namespace settings
}  // namespace twl
