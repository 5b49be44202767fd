// The Wi-Fi profile dialog and the Wi-Fi pages offscreen over a Wi-Fi
// manager in memory.

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_list.h"
#include "app/ui/ui_services.h"
#include "pages/settings/tests/fake_wifi_backend.h"
#include "pages/settings/tests/script_prompter.h"
#include "pages/settings/wifi_pages.h"
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <functional>

namespace twl::conn {
namespace {


// The cipher follows from the authentication: 1 gets cipher 0 and every other value gets 4, so
// Network("cafe", 60, 7) carries cipher 4. The default mode 0 describes a network that has no
// stored profile.
WlanNetworkEntry Network(const char* ssid, int quality, uint32_t auth, int mode = 0) {
    WlanNetworkEntry n;
    n.ssid = ssid;
    n.signalQuality = quality;
    n.authAlgorithm = auth;
    n.cipherAlgorithm = auth == 1 ? 0 : 4;
    n.mode = mode;
    return n;
}

// Runs OK twice on one dialog: first with a key that is refused, then with a valid one. One stored
// profile at the end shows that the refused attempt left nothing behind in the backend.
TEST(WifiProfileDlgTest, NewNetworkProfileIsSavedWithItsKey) {
    FakeWifiBackend backend;
    ScriptPrompter prompter;
    WifiProfileDlg dlg(WifiProfileCore(backend, Network("cafe", 60, 7)), nullptr);
    EXPECT_FALSE(dlg.Ssid()->isEnabled());
    EXPECT_EQ(dlg.Authentication()->currentData().toUInt(), 7u);
    EXPECT_EQ(dlg.Encryption()->currentText(), "AES");
    EXPECT_TRUE(dlg.Key()->isEnabled());
    // Five characters are below the minimum of 8 for authentication 7, so accept() has to show the
    // message and return without closing.
    dlg.Key()->setText("short");
    dlg.accept();
    EXPECT_EQ(prompter.boxes.back(), "The key should contain 8 to 63 ASCII characters!");
    // A QDialog's result is Rejected until it is finished with another code, so this holds only
    // when accept() did not go through to the base dialog's acceptance.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    dlg.Key()->setText("a-good-passphrase");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(backend.profiles.size(), 1u);
    EXPECT_EQ(backend.profiles[0].ssid, "cafe");
}

TEST(WifiProfileDlgTest, FailedSaveIsNotOkAndEnterpriseKeepsOkDisabled) {
    FakeWifiBackend backend;
    // Authentication 1 with cipher 0 needs no key, so the key check passes and the backend's
    // refusal is what keeps the dialog from being accepted.
    backend.failSave = true;
    ScriptPrompter prompter;
    WifiProfileDlg dlg(WifiProfileCore(backend, Network("open", 60, 1)), nullptr);
    dlg.accept();
    EXPECT_EQ(prompter.boxes.back(), "Failed to save the profile.");
    EXPECT_EQ(dlg.result(), QDialog::Rejected);

    // Authentication 6 is one of the 802.1x kinds (IsDot1x), which take no key here. The dialog
    // can show such a network, but OK stays disabled.
    WifiProfileDlg enterprise(WifiProfileCore(backend, Network("corp", 60, 6)), nullptr);
    EXPECT_FALSE(enterprise.OkButton()->isEnabled());
    EXPECT_FALSE(enterprise.Key()->isEnabled());
}

TEST(WifiProfileDlgTest, UncheckingAutoConnectClearsSwitching) {
    FakeWifiBackend backend;
    WlanProfileEntry p;
    p.profileName = p.ssid = "home";
    // Mode 3 means connecting automatically and also switching to a better network, so both boxes
    // start checked.
    p.mode = 3;
    WifiProfileDlg dlg(WifiProfileCore(backend, p), nullptr);
    EXPECT_TRUE(dlg.SwitchBetter()->isChecked());
    // click() toggles the box with the signals a user's click sends, which is what lets the dialog
    // clear and disable the dependent switch box.
    dlg.AutoConnect()->click();
    EXPECT_FALSE(dlg.SwitchBetter()->isChecked());
    EXPECT_FALSE(dlg.SwitchBetter()->isEnabled());
}

TEST(WifiHotspotsPageTest, ListRefreshAndProperties) {
    FakeWifiBackend backend;
    // State 0 stands for no interface; it keeps Refresh disabled further down, even though
    // networks are listed.
    backend.state = 0;
    ScriptPrompter prompter;
    WifiHotspotsPage page(nullptr, &backend);
    // The networks are put in after the page exists and out of order, so the rows below come from
    // the notification. Sorted by quality 90, 40, 10 they read strong, hidden, weak.
    backend.networks = {Network("", 40, 1), Network("strong", 90, 7), Network("weak", 10, 4)};
    page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_NETWORKS), 3);
    ASSERT_EQ(page.List()->topLevelItemCount(), 3);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(0), "strong") << "strongest first";
    EXPECT_EQ(page.List()->topLevelItem(0)->text(1), "WPA2-PSK");
    EXPECT_EQ(page.List()->topLevelItem(0)->text(2), "90%");
    EXPECT_EQ(page.List()->topLevelItem(1)->text(0), "[Hidden Network]");
    EXPECT_FALSE(page.List()->topLevelItem(0)->icon(0).isNull());
    EXPECT_FALSE(page.RefreshButton()->isEnabled()) << "no interface";
    EXPECT_FALSE(page.PropertiesButton()->isEnabled());

    // The backend's state is changed before the notification is sent, so the page finds the same
    // value whether it reads the message or asks the manager.
    backend.state = CONN_STATE_READY;
    page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_STATE), CONN_STATE_READY);
    EXPECT_TRUE(page.RefreshButton()->isEnabled());

    // A scan that cannot start shows no wait dialog; one that starts waits
    // until the scan's notification closes it.
    backend.scanStarts = false;
    page.OnRefresh();
    EXPECT_EQ(prompter.modals, 0);
    backend.scanStarts = true;
    // The handler runs while the wait dialog is modal and plays the part of the finished scan.
    // ASSERT_NE in a lambda leaves only the lambda, not the test, so the checks after OnRefresh()
    // still run.
    prompter.onModal = [&](QDialog&) {
        ASSERT_NE(page.Waiting(), nullptr);
        page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_NETWORKS | CONN_NOTIFY_AFTER_SCAN), 3);
    };
    // The counter goes from 0 to 1 here because the scan starts this time; Waiting() must be null
    // again once the notification has closed the dialog.
    page.OnRefresh();
    EXPECT_EQ(prompter.modals, 1);
    EXPECT_EQ(page.Waiting(), nullptr);

    // Properties of a network without a profile saves a new one.
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    EXPECT_TRUE(page.PropertiesButton()->isEnabled());
    // Replaces the scan handler, which would otherwise run for the properties dialog too. The key
    // edit is found by its control id 1638, and the 11 characters typed satisfy the 8 to 63 rule
    // of the WPA2-PSK network in row 0.
    prompter.onModal = [](QDialog& d) {
        d.findChild<QLineEdit*>(ControlName(1638))->setText("passphrase!");
        d.accept();
    };
    page.OnProperties();
    ASSERT_EQ(backend.profiles.size(), 1u);
    EXPECT_EQ(backend.profiles[0].ssid, "strong");
}

TEST(WlanIconListTest, SameIndexIsBuiltOnceAndTheLastReferenceEmptiesTheCache) {
    {
        // The inner scope destroys both holders before the last two checks. The count of 2 also
        // requires that no page from an earlier test is still alive, because the cache is shared
        // by the whole process.
        WlanIconList a;
        WlanIconList b;
        EXPECT_EQ(WlanIconList::References(), 2);
        // The upper half is 258: at least 256 selects the infrastructure strip, and its low byte 2
        // selects column 2. The lower half 1 selects overlay column 0.
        const int first = a.ListImage(((256u + 2) << 16) | 1);
        ASSERT_GE(first, 0);
        const int count = WlanIconList::ImageCount();
        // A second holder asking for the same index gets the stored position, and the unchanged
        // image count proves that nothing was built again.
        EXPECT_EQ(b.ListImage(((256u + 2) << 16) | 1), first);
        EXPECT_EQ(WlanIconList::ImageCount(), count);
        // An upper half of 2 is below 256, so the same column and overlay are taken over the ad
        // hoc strip and stored as a separate image.
        EXPECT_NE(a.ListImage((2u << 16) | 1), first) << "ad hoc differs";
        EXPECT_FALSE(a.MenuBitmap(Network("x", 50, 7)).isNull());
    }
    EXPECT_EQ(WlanIconList::References(), 0);
    EXPECT_EQ(WlanIconList::ImageCount(), 0);
}

TEST(WifiInterfacesPageTest, ProfileColumnsAndTheirWidths) {
    FakeWifiBackend backend;
    // The path names no existing file, so the page starts without a saved interface.
    WifiInterfacesPage page(nullptr, &backend, QStringLiteral("/nonexistent/config.ini"));
    const QTreeWidgetItem* header = page.List()->headerItem();
    ASSERT_EQ(page.List()->columnCount(), 3);
    const std::pair<const char*, int> columns[] = {{"SSID", 125}, {"Mode", 90}, {"Security", 100}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(header->text(i), columns[i].first) << i;
        if (i == 0) {  // the SSID takes the room the others leave
            EXPECT_GE(page.List()->columnWidth(i), columns[i].second) << i;
        } else if (i == 1) {  // the last column may stretch to the list's edge
            EXPECT_EQ(page.List()->columnWidth(i), columns[i].second) << i;
        }
    }
}

TEST(WifiInterfacesPageTest, InterfaceChoiceAndProfileOrder) {
    QTemporaryDir dir;
    const QString config = dir.filePath("config.ini");
    FakeWifiBackend backend;
    const WLAN_GUID g1 = QUuid::createUuid(), g2 = QUuid::createUuid();
    backend.interfaces = {{"wlan0", g1}, {"wlan1", g2}};
    // A fresh GUID matches neither interface, which makes the saved choice one that is gone. It is
    // written with braces, while the page stores its own choice without them.
    WritePrivateProfileString("WiFi", "IF", QUuid::createUuid().toString(QUuid::WithBraces), config);
    for (const char* name : {"a", "b", "c"}) {
        WlanProfileEntry p;
        p.profileName = p.ssid = name;
        p.authAlgorithm = 7;
        backend.profiles.push_back(p);
    }
    backend.networks = {Network("b", 80, 7, 2)};
    WifiInterfacesPage page(nullptr, &backend, config);
    page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_INTERFACES), 1);
    EXPECT_EQ(page.InterfaceBox()->currentIndex(), 0) << "a saved interface that is gone selects the first";
    EXPECT_EQ(backend.selected, g1);
    EXPECT_EQ(ReadProfileValue("WiFi", "IF", config), g1.toString(QUuid::WithoutBraces));
    // Choosing an interface must reach both the manager and the config file; the next notification
    // relies on the file to find wlan1 again.
    page.ChooseInterface(1);
    EXPECT_EQ(backend.selected, g2);
    EXPECT_EQ(ReadProfileValue("WiFi", "IF", config), g2.toString(QUuid::WithoutBraces));
    page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_INTERFACES), 1);
    EXPECT_EQ(page.InterfaceBox()->currentIndex(), 1) << "the saved interface is chosen again";
    EXPECT_EQ(backend.selected, g2);

    page.OnWifiNotify(ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_PROFILES), 3);
    ASSERT_EQ(page.List()->topLevelItemCount(), 3);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(1), "Automatic");
    EXPECT_FALSE(page.Button(1631)->isEnabled()) << "top row cannot move up";
    EXPECT_TRUE(page.Button(1632)->isEnabled());
    // The first row is the selected one, so moving up has to leave the order alone.
    page.Move(-1);
    EXPECT_EQ(backend.profiles[0].profileName, "a");
    // Moves "a" down by one: a, b, c becomes b, a, c. The selection must travel with the profile,
    // since the deletion below acts on the selected row.
    page.Move(1);
    EXPECT_EQ(backend.profiles[1].profileName, "a");
    EXPECT_EQ(page.List()->topLevelItem(1)->text(0), "a");
    EXPECT_TRUE(page.List()->topLevelItem(1)->isSelected()) << "the moved profile stays selected";

    ScriptPrompter prompter;
    page.OnDelete();
    EXPECT_EQ(prompter.boxes.back(), "Do you want to delete \"a\"?");
    EXPECT_EQ(backend.profiles.size(), 2u);
}

// The profiles stand in the manager's order (the order they are tried in):
// a click on a column title leaves it, and Up and Down move the selected
// profile to where the list then shows it.
TEST(WifiInterfacesPageTest, ATitleClickKeepsTheOrderUpAndDownMoveTheSelectedProfile) {
    FakeWifiBackend backend;
    for (const char* name : {"a", "b", "c"}) {
        WlanProfileEntry p;
        p.profileName = p.ssid = name;
        backend.profiles.push_back(p);
    }
    WifiInterfacesPage page(nullptr, &backend, QStringLiteral("/nonexistent/config.ini"));
    // Fills the list directly, without a notification from the manager.
    page.RefreshProfiles();
    SkinListCtrl* list = page.List();
    // Reads the rows afresh on each call, so the same helper serves before and after a move.
    auto shown = [&] {
        QStringList names;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0);
        return names;
    };
    // Two clicks are needed to expose sorting: an ascending sort would leave a, b, c as it is, and
    // only the reversed order would show.
    emit list->Header()->sectionClicked(0);
    emit list->Header()->sectionClicked(0);
    EXPECT_FALSE(list->Header()->sectionsClickable());
    EXPECT_EQ(shown(), (QStringList{"a", "b", "c"})) << "a title click sorted the order list";

    list->setCurrentItem(list->topLevelItem(2));  // c, last
    EXPECT_TRUE(page.Button(1631)->isEnabled());
    EXPECT_FALSE(page.Button(1632)->isEnabled()) << "c is the last profile";
    // The selected row is already last, so the move must be ignored rather than index past the
    // profiles.
    page.Move(1);
    EXPECT_EQ(backend.profiles[2].profileName, "c") << "nothing moves past the end";
    // Moves "c" up by one: a, b, c becomes a, c, b, in the list as well as in the backend.
    page.Move(-1);
    ASSERT_EQ(backend.profiles.size(), 3u);
    EXPECT_EQ(shown(), (QStringList{"a", "c", "b"}));
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front()->text(0), "c");

    ScriptPrompter prompter;
    // The question names "c", which shows that deletion follows the moved row and not the row
    // number selected before the move.
    page.OnDelete();
    EXPECT_EQ(prompter.boxes.back(), "Do you want to delete \"c\"?");
}

}  // namespace
}  // namespace twl::conn
