// The Wi-Fi menu of the Connection tab's Wi-Fi row: the QMenu shows what
// WifiMenuCore lists, and a pick does what the core says it means.

#include "pages/settings/conn_connection_tab.h"

#include "app/document.h"
#include "app/main_frame.h"
#include "app/manager_adapters.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/wifi_pages.h"

#include <QMenu>

namespace twl::conn {

namespace {

constexpr int kCmdSettingsView = 32776;

}  // namespace

// Builds the menu for the row selected in core_, or returns null when that row has no menu or
// wifiMenu_ opens with nothing to show. The page is the QMenu's parent, but ShowWifiMenu takes
// ownership and deletes it earlier.
QMenu* CDial_ConnPage::BuildWifiMenu() {
    const int row = core_->Selected();
    const ConnRow* selected = row >= 0 ? &core_->Rows()[row] : nullptr;
    if (!WifiMenuCore::HasMenu(selected))
        return nullptr;
    // The backend is made on first use and kept in ownWifi_, so later menus reuse it and the
    // triggered handler can still reach it through wifi_.
    if (wifi_ == nullptr) {
        ownWifi_ = MakeWiFiMgrBackend(ProgramWiFiMgr(mgr_));
        wifi_ = ownWifi_.get();
    }
    if (!icons_)
        icons_ = std::make_unique<WlanIconList>();
    // Without mgr_, a wifi_ that was set before this call counts as a manager, while one made here
    // does not. With mgr_, the answer is whether ProgramWiFiMgr finds one. State is not read
    // without a manager; 0 goes in its place.
    const bool haveMgr = mgr_ == nullptr ? ownWifi_ == nullptr : ProgramWiFiMgr(mgr_) != nullptr;
    if (!wifiMenu_.Open(selected, haveMgr, haveMgr ? wifi_->State() : 0, wifi_->Networks()))
        return nullptr;
    auto* menu = new QMenu(this);
    for (const WifiMenuItem& item : wifiMenu_.Items()) {
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(item.text);
        a->setData(item.id);
        a->setEnabled(item.enabled);
        // The index refers to the list held by wifiMenu_, not to a fresh one from the backend,
        // whose order may differ by now. A negative index marks an item without a network.
        if (item.network >= 0) {
            const QImage bitmap = icons_->MenuBitmap(wifiMenu_.Networks()[item.network]);
            if (!bitmap.isNull())
                a->setIcon(QIcon(QPixmap::fromImage(bitmap)));
        }
    }
    openMenu_ = menu;
    QObject::connect(menu, &QMenu::triggered, this, [this, menu](QAction* a) {
        // Only the newest menu acts, and only while no change of the rows or
        // the network list has cancelled it.
        if (openMenu_ != menu)
            return;
        // The backend's current networks go in here, since the list may have changed while the
        // menu was open.
        const WifiPick pick = wifiMenu_.Pick(a->data().toInt(), wifi_->Networks());
        switch (pick.action) {
        case WifiPickAction::None:
            return;
        case WifiPickAction::ConnectButton:
            OnConnectClicked();
            return;
        case WifiPickAction::Refresh: {
            auto* settingsPage = dynamic_cast<settings::SettingsPage*>(GetPageByDialogId(kDlgSettingsPage));
            if (auto* hotspots = settingsPage ? dynamic_cast<WifiHotspotsPage*>(settingsPage->PageAt(4, 1)) : nullptr)
                hotspots->OnRefresh();
            return;
        }
        case WifiPickAction::Profiles:
            if (auto* settingsPage = dynamic_cast<settings::SettingsPage*>(GetPageByDialogId(kDlgSettingsPage))) {
                // The category goes first because the tab number counts within it; the frame then
                // switches to the settings view.
                settingsPage->ChooseCategory(4);
                settingsPage->ChooseTab(0);
            }
            if (FrameApi* frame = GetFrame())
                frame->OnCommand(kCmdSettingsView);
            return;
        case WifiPickAction::Connect:
        case WifiPickAction::NewProfile:
            ConnectNetwork(pick);
            return;
        }
    });
    return menu;
}

void CDial_ConnPage::ShowWifiMenu(const QPoint& at) {
    // exec blocks until the menu closes, so a pick is handled while the menu still exists; it is
    // deleted on return.
    std::unique_ptr<QMenu> menu(BuildWifiMenu());
    if (menu)
        menu->exec(list_->viewport()->mapToGlobal(at));
}

void CDial_ConnPage::ConnectNetwork(const WifiPick& pick) {
    // An existing profile connects by the network's own SSID. For a new one the saved record's
    // SSID replaces it, because the dialog may have changed it.
    QString ssid = pick.network.ssid;
    if (pick.action == WifiPickAction::NewProfile) {
        WifiProfileDlg dlg(WifiProfileCore(*wifi_, pick.network), this);
        // OK means the profile was saved: only then is there one to connect with.
        if (DoModalCounted(dlg) != kIdOk)
            return;
        ssid = dlg.Core().Record().ssid;
    }
    core_->ConnectWifi(ssid);
    ShowButtons();
    ShowCountdown();
    ShowRefusal();
}

}  // namespace twl::conn
