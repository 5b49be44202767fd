#pragma once
// The General setting page: the security buttons and the program options.

#include "pages/settings/general_core.h"
#include "pages/settings/setting_page_base.h"

#include <QPointer>

#include <memory>

class QCheckBox;

namespace twl {
class SkinButton;

namespace settings {

class GeneralSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit GeneralSettingsPage(QWidget* parent);
    ~GeneralSettingsPage() override;
    bool IsSimLockEnabled() const { return core_->IsSimLockEnabled(); }
    void Activate(bool show) override;
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;
    // Opens the security dialog in a mode (0 lock, 1 PIN, 2 PIN2).
    void OpenSecurity(int mode);
    // The cost page's command: 1 opens the PIN2 change; otherwise the
    // security dialog is shown or hidden with the page.
    void PageCommand(int command, bool show);
    SecurityDlg* Security() const { return security_; }
    const GeneralCore& Core() const { return *core_; }

private:
    void EnableSecurityOwner(bool enable);
    // 1051 (automatic disconnection) or 1052 (minimise to tray) clicked.
    void StoreOption(bool autoDisconnect, bool on);
    void SyncButtons();
    void OnSecurityClosed(bool simLock);
    std::unique_ptr<GeneralCore> core_;
    SkinButton* lock_;
    SkinButton* changePin_;
    SkinButton* changePin2_;
    QCheckBox* autoDisconn_;
    QCheckBox* miniToTray_;
    QPointer<SecurityDlg> security_;
};

}  // namespace settings
}  // namespace twl
