// The Wi-Fi menu of the Connection tab's Wi-Fi row: connect or disconnect,
// the visible networks, refresh and the profiles.

#include "pages/settings/conn_connection_tab.h"

#include "app/document.h"
#include "app/main_frame.h"
#include "app/manager_adapters.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_texts.h"
#include "pages/settings/wifi_pages.h"

#include <QMenu>

namespace twl::conn {

namespace {

constexpr int kCmdWifiConnect = 35045;
constexpr int kCmdWifiRefresh = 35046;
constexpr int kCmdWifiProfiles = 35047;
constexpr int kCmdFirstNetwork = 35048;
constexpr int kCmdSettingsView = 32776;

}  // namespace

QMenu* CDial_ConnPage::BuildWifiMenu() {
    const int row = core_->Selected();
    if (row < 0 || !core_->Rows()[row].checked || core_->Rows()[row].type != CONN_TYPE_WIFI)
        return nullptr;
    if (wifi_ == nullptr) {
        ownWifi_ = MakeWiFiMgrBackend(ProgramWiFiMgr(mgr_));
        wifi_ = ownWifi_.get();
    }
    if (!icons_)
        icons_ = std::make_unique<WlanIconList>();
    const bool haveMgr = mgr_ == nullptr ? ownWifi_ == nullptr : ProgramWiFiMgr(mgr_) != nullptr;
    const int state = haveMgr ? wifi_->State() : 0;
    auto* menu = new QMenu(this);
    QAction* first = menu->addAction(core_->Rows()[row].state >= CONN_STATE_CONNECTING ? SettingsText(kStrDisconnect)
                                                                                        : SettingsText(kStrConnect));
    first->setData(kCmdWifiConnect);
    first->setEnabled(haveMgr && state >= CONN_STATE_FAILED);
    menu->addSeparator();
    const auto networks = wifi_->Networks();
    if (networks.empty()) {
        menu->addAction(SettingsText(kStrNoNetwork))->setData(kCmdFirstNetwork);
    }
    for (size_t i = 0; i < networks.size() && kCmdFirstNetwork + i <= 65535; ++i) {
        QAction* a = menu->addAction(networks[i].ssid.isEmpty() ? SettingsText(kStrHiddenNetwork) : networks[i].ssid);
        a->setData(static_cast<int>(kCmdFirstNetwork + i));
        const QImage bitmap = icons_->MenuBitmap(networks[i]);
        if (!bitmap.isNull())
            a->setIcon(QIcon(QPixmap::fromImage(bitmap)));
    }
    menu->addSeparator();
    QAction* refresh = menu->addAction(SettingsText(kStrRefresh));
    refresh->setData(kCmdWifiRefresh);
    QAction* profiles = menu->addAction(SettingsText(kStrProfiles));
    profiles->setData(kCmdWifiProfiles);
    refresh->setEnabled(haveMgr && state > 0);
    profiles->setEnabled(haveMgr && state > 0);
    openMenu_ = menu;
    QObject::connect(menu, &QMenu::triggered, this, [this, menu, empty = networks.empty()](QAction* a) {
        // A menu cancelled by a change of the rows or the network list acts
        // on nothing: its positions no longer name the same networks.
        if (openMenu_ != menu)
            return;
        const int id = a->data().toInt();
        if (id == kCmdWifiConnect) {
            OnConnectClicked();
        } else if (id == kCmdWifiRefresh) {
            auto* settingsPage = dynamic_cast<settings::SettingsPage*>(GetPageByDialogId(kDlgSettingsPage));
            if (auto* hotspots = settingsPage ? dynamic_cast<WifiHotspotsPage*>(settingsPage->PageAt(4, 1)) : nullptr)
                hotspots->OnRefresh();
        } else if (id == kCmdWifiProfiles) {
            if (auto* settingsPage = dynamic_cast<settings::SettingsPage*>(GetPageByDialogId(kDlgSettingsPage))) {
                settingsPage->ChooseCategory(4);
                settingsPage->ChooseTab(0);
            }
            if (FrameApi* frame = GetFrame())
                frame->OnCommand(kCmdSettingsView);
        } else if (id >= kCmdFirstNetwork && !empty) {
            ConnectNetwork(id - kCmdFirstNetwork);
        }
    });
    return menu;
}

void CDial_ConnPage::ShowWifiMenu(const QPoint& at) {
    std::unique_ptr<QMenu> menu(BuildWifiMenu());
    if (menu)
        menu->exec(list_->viewport()->mapToGlobal(at));
}

void CDial_ConnPage::ConnectNetwork(int position) {
    const auto networks = wifi_->Networks();
    if (position < 0 || position >= static_cast<int>(networks.size()))
        return;
    const WlanNetworkEntry n = networks[position];
    if (n.state == CONN_STATE_CONNECTED)
        return;
    QString ssid = n.ssid;
    if (n.mode == 0) {
        WifiProfileDlg dlg(WifiProfileCore(*wifi_, n), this);
        // OK means the profile was saved: only then is there one to connect with.
        if (DoModalCounted(dlg) != kIdOk)
            return;
        ssid = dlg.Core().Record().ssid;
    }
    core_->ConnectWifi(ssid);
    ShowButtons();
    ShowCountdown();
}

}  // namespace twl::conn
