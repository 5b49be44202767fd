/*
 * Builds the Wi-Fi context menu as plain data and turns a chosen command id into an action. Open
 * copies the networks it shows; Pick later looks the chosen one up in the current list, which may
 * have changed while the menu was up. Pick yields no action unless an Open succeeded and was not
 * cancelled since.
 */
#include "pages/settings/wifi_menu_core.h"

#include "pages/settings/settings_texts.h"

namespace twl::conn {

namespace {

// One network as the menu told it apart from the others.
bool SameNetwork(const WlanNetworkEntry& a, const WlanNetworkEntry& b) {
    return a.ssid == b.ssid && a.adhoc == b.adhoc && a.authAlgorithm == b.authAlgorithm &&
           a.cipherAlgorithm == b.cipherAlgorithm;
}

}  // namespace

bool WifiMenuCore::HasMenu(const ConnRow* row) {
    return row != nullptr && row->checked && row->type == CONN_TYPE_WIFI;
}

bool WifiMenuCore::Open(const ConnRow* row, bool haveManager, int wifiState, std::vector<WlanNetworkEntry> networks) {
    // Cleared before the check, so a refused Open leaves nothing of an earlier menu.
    open_ = false;
    items_.clear();
    networks_.clear();
    if (!HasMenu(row))
        return false;
    const int state = haveManager ? wifiState : 0;
    // The label follows the row's state, while the enabled flag follows the manager's.
    items_.push_back({kCmdWifiConnect,
                      SettingsText(row->state >= CONN_STATE_CONNECTING ? kStrDisconnect : kStrConnect),
                      haveManager && state >= CONN_STATE_FAILED});
    items_.push_back({});
    networks_ = std::move(networks);
    // This item shares its id with the first network. Pick still ignores it, because networks_ is
    // empty and index 0 is out of range.
    if (networks_.empty())
        items_.push_back({kCmdFirstNetwork, SettingsText(kStrNoNetwork)});
    // Command ids end at 65535.
    for (size_t i = 0; i < networks_.size() && kCmdFirstNetwork + i <= 65535; ++i) {
        const QString& ssid = networks_[i].ssid;
        items_.push_back({static_cast<int>(kCmdFirstNetwork + i), ssid.isEmpty() ? SettingsText(kStrHiddenNetwork) : ssid,
                          true, static_cast<int>(i)});
    }
    items_.push_back({});
    items_.push_back({kCmdWifiRefresh, SettingsText(kStrRefresh), haveManager && state > 0});
    items_.push_back({kCmdWifiProfiles, SettingsText(kStrProfiles), haveManager && state > 0});
    open_ = true;
    return true;
}

bool WifiMenuCore::Cancel() {
    const bool was = open_;
    // Closes the menu for Pick as well; the result tells whether it had been open.
    open_ = false;
    return was;
}

WifiPick WifiMenuCore::Pick(int id, const std::vector<WlanNetworkEntry>& now) const {
    WifiPick pick;
    if (!open_)
        return pick;
    if (id == kCmdWifiConnect)
        pick.action = WifiPickAction::ConnectButton;
    else if (id == kCmdWifiRefresh)
        pick.action = WifiPickAction::Refresh;
    else if (id == kCmdWifiProfiles)
        pick.action = WifiPickAction::Profiles;
    if (pick.action != WifiPickAction::None || id < kCmdFirstNetwork)
        return pick;
    // Cannot go negative, as smaller ids have returned above.
    const size_t index = static_cast<size_t>(id - kCmdFirstNetwork);
    if (index >= networks_.size())
        return pick;  // "No network", or an id the menu never had
    // The same network in the list now: at the same place when it is still
    // there, else wherever the list moved it; gone, the pick means nothing.
    const WlanNetworkEntry& shown = networks_[index];
    const WlanNetworkEntry* found = nullptr;
    // The old place is tried first, so among several matching entries the one at the shown
    // position wins.
    if (index < now.size() && SameNetwork(now[index], shown))
        found = &now[index];
    for (size_t i = 0; found == nullptr && i < now.size(); ++i)
        if (SameNetwork(now[i], shown))
            found = &now[i];
    // A network that has connected in the meantime needs no action.
    if (found == nullptr || found->state == CONN_STATE_CONNECTED)
        return pick;
    pick.network = *found;
    // Mode 0 means no stored profile, so one has to be made before connecting.
    pick.action = found->mode == 0 ? WifiPickAction::NewProfile : WifiPickAction::Connect;
    return pick;
}

}  // namespace twl::conn
