#pragma once
// The Connection page's "Connection" tab: the connection list with automatic
// reconnection over ConnListCore, the Wi-Fi menu of its Wi-Fi row, and the
// glue that runs the address setter of static_ip_flow.h off the UI thread.

#include "app/ui/bitmap_draw.h"
#include "pages/settings/conn_list_core.h"
#include "pages/settings/static_ip_flow.h"
#include "pages/settings/wifi_icons.h"
#include "pages/settings/wifi_menu_core.h"
#include "pages/settings/wifi_profile_core.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QMenu;
class QSlider;
class QTreeWidgetItem;
class CResponse;

namespace twl {
class SkinButton;
class SkinListCtrl;

namespace settings {
class SettingsAgent;
}

namespace conn {

class QtTickTimer final : public TickTimer {
public:
    QtTickTimer();
    void Start(int periodMs) override;
    void Stop() override;
    QTimer& Timer() { return timer_; }

private:
    QTimer timer_;
};

// The "Setting..." window shown while the address setter applies the
// modem's addresses: modeless, without parent and without behaviour of its
// own.
class SetIpWaitDlg final : public QDialog {
public:
    SetIpWaitDlg();
};

// The "Connection" tab.
class CDial_ConnPage final : public QWidget {
public:
    // mgr may be null (no connection manager): the list stays empty.
    CDial_ConnPage(CConnMgr* mgr, QWidget* parent);
    // For tests: any backend.
    CDial_ConnPage(ConnListBackend& backend, const QString& configPath, QWidget* parent);
    ~CDial_ConnPage() override;

    void OnConnNotify(unsigned wParam, long lParam);
    void OnSysState(int sysState);
    // The agent that answers the static address requests, and its replies.
    void SetAgent(settings::SettingsAgent* agent) { agent_ = agent; }
    void OnAgentReply(unsigned id, int code, const CResponse* resp) { ipFlow_.OnReply(id, code, resp); }
    StaticIpFlow& IpFlow() { return ipFlow_; }
    // For tests: the runner of the setter's commands (before its first run).
    void SetProcessRunner(ProcessRunner& runner) { runner_ = &runner; }
    // The "Setting..." window while the setter applies the addresses.
    QDialog* SettingWait() const { return settingWait_; }
    // The Wi-Fi menu of the checked Wi-Fi row; null for any other row.
    // The caller runs and deletes it. A notification that changes the rows or
    // the network list cancels it.
    QMenu* BuildWifiMenu();
    // For tests: the Wi-Fi manager the menu asks (null: the program's).
    void SetWifiBackend(WifiProfileBackend* wifi) { wifi_ = wifi; }
    void StopReconnect();
    // Reloads the rows (on activation).
    void Reload();

    ConnListCore& Core() { return *core_; }
    SkinListCtrl* List() const { return list_; }
    // The row images: 0 dial-up, 1 Wi-Fi, 2 network interface.
    const ImageList& TypeImages() const { return images_; }
    QTimer& Timer() { return timer_.Timer(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Build();
    void ShowRows();
    QTreeWidgetItem* ItemOfType(int type) const;
    // The core's row an item shows; -1 for none.
    int RowOfItem(const QTreeWidgetItem* item) const;
    void ShowButtons();
    void ShowCountdown();
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnConnectClicked();
    // Says why a connect the user asked for did not start.
    void ShowRefusal();
    void ShowWriteFailure();
    void ShowWifiMenu(const QPoint& at);
    void ConnectNetwork(const WifiPick& pick);
    StaticIpFlow::Hooks FlowHooks();
    StaticIpWorker& Worker();
    void StartSetter(const IpSet& modem);
    void StartPppDns(const QString& dns1v6);
    void ShowSettingWait();
    void CloseSettingWait();
    bool AskOnUiThread(const QString& question, const std::atomic<bool>& stop);
    void ShowSetterResult(bool ok, const QString& why);

    CConnMgr* mgr_ = nullptr;
    settings::SettingsAgent* agent_ = nullptr;
    WifiProfileBackend* wifi_ = nullptr;
    std::unique_ptr<WifiProfileBackend> ownWifi_;
    std::unique_ptr<WlanIconList> icons_;
    WifiMenuCore wifiMenu_;
    QPointer<QMenu> openMenu_;
    QProcessRunner ownRunner_;
    ProcessRunner* runner_ = &ownRunner_;
    QString configPath_;
    StaticIpFlow ipFlow_;
    QPointer<QDialog> settingWait_;
    std::unique_ptr<StaticIpWorker> worker_;
    std::atomic<bool> asking_{false};
    bool setterRunning_ = false;  // from its start until its outcome is shown
    std::unique_ptr<ConnListBackend> ownBackend_;
    ConnListBackend* backend_ = nullptr;
    QtTickTimer timer_;
    std::unique_ptr<ConnListCore> core_;
    bool filling_ = false;
    ImageList images_;
    SkinListCtrl* list_ = nullptr;
    SkinButton* up_ = nullptr;
    SkinButton* down_ = nullptr;
    SkinButton* connect_ = nullptr;
    QCheckBox* reconnect_ = nullptr;
    QSlider* period_ = nullptr;
    QLabel* periodLabel_ = nullptr;
    QLabel* periodText_ = nullptr;
    QLabel* countdown_ = nullptr;
    QCheckBox* ipv4_ = nullptr;
    QCheckBox* ipv6_ = nullptr;
};

}  // namespace conn
}  // namespace twl
