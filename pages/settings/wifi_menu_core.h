#pragma once
// The Wi-Fi menu of the connection list's Wi-Fi row without widgets: when it
// opens, what it lists (connect or disconnect, the visible networks, refresh
// and profiles) and which items are usable, and what a pick means. A pick
// names the network the menu showed, never merely a position, and a menu
// cancelled by a change of the rows or the network list acts on nothing.

#include "managers/wifi_mgr.h"
#include "pages/settings/conn_list_core.h"

#include <QString>

#include <vector>

namespace twl::conn {

inline constexpr int kCmdWifiConnect = 35045;
inline constexpr int kCmdWifiRefresh = 35046;
inline constexpr int kCmdWifiProfiles = 35047;
inline constexpr int kCmdFirstNetwork = 35048;

// One menu item; id 0 is a separator. network: the index into the menu's
// networks, -1 for the other items.
struct WifiMenuItem {
    int id = 0;
    QString text;
    bool enabled = true;
    int network = -1;
};

enum class WifiPickAction {
    None,           // nothing to do (cancelled, unknown, gone or already connected)
    ConnectButton,  // as the Connect button
    Refresh,        // a scan through the Wi-Fi hotspots page
    Profiles,       // the Wi-Fi profiles of the settings page
    Connect,        // connect with the profile of the network's SSID
    NewProfile,     // the network has no profile: the profile dialog first
};

struct WifiPick {
    WifiPickAction action = WifiPickAction::None;
    WlanNetworkEntry network;  // for Connect and NewProfile, as the manager lists it now
};

class WifiMenuCore {
public:
    // Whether the selected row (null: none) has a menu: only the checked
    // Wi-Fi row has one.
    static bool HasMenu(const ConnRow* row);
    // Opens the menu for the selected row; false when it has none. haveManager: a Wi-Fi manager exists; wifiState: its
    // state; networks: its visible networks now.
    bool Open(const ConnRow* row, bool haveManager, int wifiState, std::vector<WlanNetworkEntry> networks);
    bool IsOpen() const { return open_; }
    const std::vector<WifiMenuItem>& Items() const { return items_; }
    const std::vector<WlanNetworkEntry>& Networks() const { return networks_; }
    // The rows or the network list may have changed: a later pick acts on
    // nothing. True when a menu was open.
    bool Cancel();
    // What picking the item id means, with the manager's networks now. The
    // network is the one the menu showed, found again in the list now.
    WifiPick Pick(int id, const std::vector<WlanNetworkEntry>& now) const;

private:
    bool open_ = false;
    std::vector<WifiMenuItem> items_;
    std::vector<WlanNetworkEntry> networks_;
};

}  // namespace twl::conn
