// The Wi-Fi menu without widgets: when it opens, what it lists and enables,
// and what a pick means after the manager's network list changed.

#include "pages/settings/wifi_menu_core.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace twl::conn {
namespace {

// The state defaults to ready, so a test that leaves it out gets a row whose first menu item reads
// "Connect".
ConnRow Row(int type, bool checked, int state = CONN_STATE_READY) {
    ConnRow row;
    row.type = type;
    row.checked = checked;
    row.state = state;
    return row;
}

// A mode of 2 stands for a network with a profile and 0 for one without. The security value
// matters as well as the name, because a later pick matches on both; tests that leave it out get 7
// for every network.
WlanNetworkEntry Network(const QString& ssid, int mode, int state = CONN_STATE_READY, uint32_t auth = 7) {
    WlanNetworkEntry n;
    n.ssid = ssid;
    n.mode = mode;
    n.state = state;
    n.authAlgorithm = auth;
    return n;
}

// The items as "text" (usable) or "(text)" (greyed), "-" for a separator.
QStringList Shown(const WifiMenuCore& menu) {
    QStringList out;
    // An id of 0 marks a separator, so that test comes first and its enabled flag is not looked
    // at.
    for (const WifiMenuItem& item : menu.Items())
        out << (item.id == 0 ? QStringLiteral("-") : item.enabled ? item.text : "(" + item.text + ")");
    return out;
}

// The menu needs a row that is both Wi-Fi and checked. The manager is present and a network is
// listed in each case, so the row alone decides whether it opens.
TEST(WifiMenuCoreTest, OnlyTheCheckedWifiRowHasAMenu) {
    struct Case {
        const char* what;
        std::optional<ConnRow> row;
        bool opens;
    };
    const Case cases[] = {
        {"no selection", std::nullopt, false},
        {"Wi-Fi not checked", Row(CONN_TYPE_WIFI, false), false},
        {"dial-up", Row(CONN_TYPE_PPP, true), false},
        {"network interface", Row(CONN_TYPE_NDIS, true), false},
        {"checked Wi-Fi", Row(CONN_TYPE_WIFI, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WifiMenuCore menu;
        // No selection reaches the menu as a null pointer, which it has to accept and answer with
        // false.
        const ConnRow* row = c.row ? &*c.row : nullptr;
        EXPECT_EQ(WifiMenuCore::HasMenu(row), c.opens);
        EXPECT_EQ(menu.Open(row, true, CONN_STATE_READY, {Network("home", 2)}), c.opens);
        EXPECT_EQ(menu.IsOpen(), c.opens);
        // A refused open must leave no items behind, so the item list agrees with the return value
        // and with IsOpen.
        EXPECT_EQ(menu.Items().empty(), !c.opens);
    }
}

// Three inputs act separately here. The row's state picks "Connect" or "Disconnect", an empty
// network list greys that item and puts in "No network", and a missing manager or manager state 0
// greys "Refresh" and "Profiles...". A failed manager still keeps both usable, and without a
// manager the state passed along is ignored, even a connected one.
TEST(WifiMenuCoreTest, ListsTheNetworksAndGreysWhatTheManagerCannotDo) {
    struct Case {
        const char* what;
        int rowState;
        bool haveManager;
        int wifiState;
        std::vector<WlanNetworkEntry> networks;
        QStringList shown;
    };
    const Case cases[] = {
        {"no networks, manager idle", CONN_STATE_READY, true, 1, {},
         {"(Connect)", "-", "No network", "-", "Refresh", "Profiles..."}},
        {"ready manager, a named and a hidden network", CONN_STATE_READY, true, CONN_STATE_FAILED,
         {Network("cafe", 0), Network("", 0)},
         {"Connect", "-", "cafe", "[Hidden Network]", "-", "Refresh", "Profiles..."}},
        {"connecting row reads Disconnect", CONN_STATE_CONNECTING, true, CONN_STATE_CONNECTED, {Network("home", 2)},
         {"Disconnect", "-", "home", "-", "Refresh", "Profiles..."}},
        {"manager state 0", CONN_STATE_READY, true, 0, {},
         {"(Connect)", "-", "No network", "-", "(Refresh)", "(Profiles...)"}},
        {"no manager, whatever its state would be", CONN_STATE_READY, false, CONN_STATE_CONNECTED, {},
         {"(Connect)", "-", "No network", "-", "(Refresh)", "(Profiles...)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WifiMenuCore menu;
        const ConnRow row = Row(CONN_TYPE_WIFI, true, c.rowState);
        ASSERT_TRUE(menu.Open(&row, c.haveManager, c.wifiState, c.networks));
        EXPECT_EQ(Shown(menu), c.shown);
    }
}

TEST(WifiMenuCoreTest, NetworkItemsCarryConsecutiveCommandsAndTheirNetwork) {
    WifiMenuCore menu;
    const ConnRow row = Row(CONN_TYPE_WIFI, true);
    ASSERT_TRUE(menu.Open(&row, true, CONN_STATE_READY, {Network("a", 2), Network("b", 2), Network("c", 2)}));
    const auto& items = menu.Items();
    // Connect, separator, three networks, separator, Refresh, Profiles: eight items, so the
    // networks sit at 2 to 4 and the last two commands at 6 and 7.
    ASSERT_EQ(items.size(), 8u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[2 + i].id, kCmdFirstNetwork + i);
        EXPECT_EQ(items[2 + i].network, i);
        // The item's network value is an index into the list the menu kept when it opened; the
        // text comes from the same entry.
        EXPECT_EQ(menu.Networks()[items[2 + i].network].ssid, items[2 + i].text);
    }
    EXPECT_EQ(items[0].id, kCmdWifiConnect);
    EXPECT_EQ(items[6].id, kCmdWifiRefresh);
    EXPECT_EQ(items[7].id, kCmdWifiProfiles);
}

// Each test starts with a menu already opened on the two networks in "shown". Pick is then given a
// second list, the manager's current one, which may differ from what the menu showed.
class WifiMenuPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ConnRow row = Row(CONN_TYPE_WIFI, true);
        ASSERT_TRUE(menu.Open(&row, true, CONN_STATE_READY, shown));
    }
    // home has a profile, cafe has none.
    std::vector<WlanNetworkEntry> shown{Network("home", 2), Network("cafe", 0)};
    WifiMenuCore menu;
};

TEST_F(WifiMenuPickTest, EachItemMeansItsAction) {
    struct Case {
        const char* what;
        int id;
        WifiPickAction action;
        QString ssid;
    };
    const Case cases[] = {
        {"connect", kCmdWifiConnect, WifiPickAction::ConnectButton, {}},
        {"refresh", kCmdWifiRefresh, WifiPickAction::Refresh, {}},
        {"profiles", kCmdWifiProfiles, WifiPickAction::Profiles, {}},
        {"network with a profile connects", kCmdFirstNetwork, WifiPickAction::Connect, "home"},
        {"network without a profile asks for one", kCmdFirstNetwork + 1, WifiPickAction::NewProfile, "cafe"},
        {"past the last network", kCmdFirstNetwork + 2, WifiPickAction::None, {}},
        {"an id the menu never had", 35000, WifiPickAction::None, {}},
    };
    // One open menu serves all the cases, so a pick must not close it or change its networks. The
    // network name is filled in just for picks that lead to a connect or a new profile; the others
    // return it empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WifiPick pick = menu.Pick(c.id, shown);
        EXPECT_EQ(pick.action, c.action);
        EXPECT_EQ(pick.network.ssid, c.ssid);
    }
}

// The command id is first turned into the network displayed under it, and that network is then
// looked up in the current list. With the list reordered to cafe, home, the first command still
// means home; going by position would pick cafe and ask for a profile.
TEST_F(WifiMenuPickTest, APickNamesTheNetworkTheMenuShowedNotItsPlace) {
    struct Case {
        const char* what;
        std::vector<WlanNetworkEntry> now;
        int id;
        WifiPickAction action;
        QString ssid;
    };
    const Case cases[] = {
        {"a rescan reordered the list", {Network("cafe", 0), Network("home", 2)}, kCmdFirstNetwork,
         WifiPickAction::Connect, "home"},
        {"reordered, the other one", {Network("cafe", 0), Network("home", 2)}, kCmdFirstNetwork + 1,
         WifiPickAction::NewProfile, "cafe"},
        {"the network is gone", {Network("cafe", 0)}, kCmdFirstNetwork, WifiPickAction::None, {}},
        {"a profile was saved meanwhile", {Network("home", 2), Network("cafe", 2)}, kCmdFirstNetwork + 1,
         WifiPickAction::Connect, "cafe"},
        {"already connected", {Network("home", 2, CONN_STATE_CONNECTED), Network("cafe", 0)}, kCmdFirstNetwork,
         WifiPickAction::None, {}},
        {"same name, other security", {Network("home", 2, CONN_STATE_READY, 1), Network("cafe", 0)},
         kCmdFirstNetwork, WifiPickAction::None, {}},
    };
    // The action follows the current entry, not the displayed one: cafe was shown with mode 0 but
    // now has 2, so it connects. A network that has gone, is already connected, or has the same
    // name with security 1 instead of 7 gives no action.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WifiPick pick = menu.Pick(c.id, c.now);
        EXPECT_EQ(pick.action, c.action);
        EXPECT_EQ(pick.network.ssid, c.ssid);
    }
}

TEST_F(WifiMenuPickTest, ACancelledMenuActsOnNothing) {
    EXPECT_TRUE(menu.Cancel());
    EXPECT_FALSE(menu.IsOpen());
    // These five ids each lead to an action while the menu is open, so getting none here comes
    // from the cancel alone.
    for (int id : {kCmdWifiConnect, kCmdWifiRefresh, kCmdWifiProfiles, kCmdFirstNetwork, kCmdFirstNetwork + 1})
        EXPECT_EQ(menu.Pick(id, shown).action, WifiPickAction::None) << id;
    EXPECT_FALSE(menu.Cancel()) << "nothing open any more";
}

// Hidden networks share an empty name, leaving the security value, 7 against 1, as what tells them
// apart.
TEST(WifiMenuCoreTest, TwoHiddenNetworksStayApart) {
    WifiMenuCore menu;
    const ConnRow row = Row(CONN_TYPE_WIFI, true);
    const std::vector<WlanNetworkEntry> shown{Network("", 2, CONN_STATE_READY, 7), Network("", 0, CONN_STATE_READY, 1)};
    ASSERT_TRUE(menu.Open(&row, true, CONN_STATE_READY, shown));
    const std::vector<WlanNetworkEntry> swapped{shown[1], shown[0]};
    // The first command was shown for the entry with security 7 and a profile, which is now
    // second. A match by name alone would stop at the other entry, with mode 0, and ask for a new
    // profile instead.
    EXPECT_EQ(menu.Pick(kCmdFirstNetwork, swapped).action, WifiPickAction::Connect);
    EXPECT_EQ(menu.Pick(kCmdFirstNetwork + 1, swapped).action, WifiPickAction::NewProfile);
}

}  // namespace
}  // namespace twl::conn
