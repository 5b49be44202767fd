#pragma once
// The network selection page: network type, search and registration.

#include "app/ui/skin_list.h"
#include "pages/settings/network_core.h"
#include "pages/settings/setting_page_base.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <memory>

class QComboBox;
class QLabel;
class QRadioButton;

namespace twl {
class SkinButton;

namespace settings {

class NetworkSettingsPage final : public SettingPageBase {
    Q_OBJECT
public:
    explicit NetworkSettingsPage(QWidget* parent);
    void OnReply(unsigned id, int code, const CResponse* resp) override;
    void OnReport(int reportId, const CUrcValue* value) override;
    ~NetworkSettingsPage() override;
    const NetworkCore& Core() const { return *core_; }
    // The loop whose clock limits the search's wait (default: the
    // document's); before the first search.
    void SetLoop(MessageLoop* loop) { loop_ = loop; }
    QWidget* WaitWindow() const { return wait_; }

private:
    void Sync();
    // Says why the last action or reply was refused, when it was.
    void ShowRefusal();
    void RunWait(bool queued);
    void StopWaitTimer();
    std::unique_ptr<NetworkCore> core_;
    QComboBox* types_;
    SkinListCtrl* list_;
    QRadioButton* auto_;
    QRadioButton* manual_;
    SkinButton* register_;
    SkinButton* refresh_;
    QLabel* current_;
    QWidget* wait_ = nullptr;
    MessageLoop* loop_ = nullptr;
    HWND timerWindow_ = nullptr;
};

}  // namespace settings
}  // namespace twl
