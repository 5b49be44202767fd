// End to end: the Wi-Fi pages and the connection list over the real Wi-Fi
// manager and WLAN library, against python3-dbusmock's NetworkManager on a
// private bus. A visible network shows on the hotspots page, a profile made
// in the Wi-Fi profile dialog connects it from the connection list's menu,
// the list shows it connected, and Disconnect ends the connection.

#include "app/ui/bitmap_button.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_list.h"
#include "libs/skerrow/nm_backend.h"
#include "libs/skerrow/skerrow.h"
#include "libs/testing/mock_bus.h"
#include "managers/conn_mgr.h"
#include "managers/wifi_mgr.h"
#include "pages/settings/conn_page.h"
#include "pages/settings/wifi_pages.h"
#include "platform/ini.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"
#include "platform/paths.h"

#include "pages/settings/tests/pump.h"
#include "pages/settings/tests/script_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace twl::conn {
namespace {

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kNmPath[] = "/org/freedesktop/NetworkManager";

class WifiOnlyFactory : public ConnMgrFactory {
public:
    explicit WifiOnlyFactory(MessageLoop& loop) : loop_(loop) {}
    std::unique_ptr<DialupConnMgr> CreateDialup() override { return nullptr; }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override { return std::make_unique<CWiFiMgr>(loop_); }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind) override { return nullptr; }

private:
    MessageLoop& loop_;
};

class WifiNmE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("TWL_HOME", home.path().toUtf8());
        ResetProgramDirForTests();
        const QString problem = bus.Start(QStringLiteral("networkmanager"), QString::fromLatin1(kService));
        if (bus.DaemonMissing())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        // The Wi-Fi manager counts a connection as up once the system gives
        // the interface an IPv4 address: the stand-in's device bears the
        // loopback's name, which has one.
        const QString device = Mock("AddWiFiDevice", {"wlan0dev", "lo", 30u}).toString();
        ASSERT_FALSE(device.isEmpty());
        // Infrastructure networks: WPA2-PSK with CCMP, and an open one.
        Mock("AddAccessPoint", {device, "ap1", "home", "00:11:22:33:44:55", 2u, 2412u, 54000u,
                                QVariant::fromValue(static_cast<uchar>(80)), 0x108u});
        Mock("AddAccessPoint", {device, "ap2", "cafe", "00:11:22:33:44:66", 2u, 2437u, 54000u,
                                QVariant::fromValue(static_cast<uchar>(40)), 0u});

        SkerrowSetBackend(skerrow::MakeNmBackend(bus.Address()));
        factory = std::make_unique<WifiOnlyFactory>(loop);
        conn = std::make_unique<CConnMgr>(*factory, [] { return 0; });
        conn->Init();
    }
    void TearDown() override {
        conn.reset();
        SkerrowSetBackend(nullptr);
        bus.Stop();
        qunsetenv("TWL_HOME");
        ResetProgramDirForTests();
    }
    QVariant Mock(const char* method, const QVariantList& args) {
        QString error;
        const QVariant result =
            bus.CallMock(QString::fromLatin1(kService), QString::fromLatin1(kNmPath), method, args, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return result;
    }
    bool Pump(const std::function<bool()>& pred) { return testing::PumpUntil(&loop, pred); }
    // The ids of the profiles the service holds.
    QStringList StoredProfiles() {
        QStringList ids;
        QDBusMessage list = QDBusMessage::createMethodCall(
            kService, "/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
            "ListConnections");
        const QDBusMessage reply = bus.Control().call(list, QDBus::Block, 5000);
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0).value<QDBusArgument>());
        for (const QDBusObjectPath& p : paths) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                kService, p.path(), "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings");
            const QDBusMessage settings = bus.Control().call(get, QDBus::Block, 5000);
            const auto map = qdbus_cast<QMap<QString, QVariantMap>>(settings.arguments().value(0).value<QDBusArgument>());
            ids << map.value("connection").value("id").toString();
        }
        return ids;
    }

    // The object path of the stored connection with that id; empty when none.
    QString ConnectionPath(const QString& id) {
        QDBusMessage list = QDBusMessage::createMethodCall(
            kService, "/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
            "ListConnections");
        const QDBusMessage reply = bus.Control().call(list, QDBus::Block, 5000);
        for (const QDBusObjectPath& p :
             qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0).value<QDBusArgument>())) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                kService, p.path(), "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings");
            const QDBusMessage settings = bus.Control().call(get, QDBus::Block, 5000);
            const auto map = qdbus_cast<QMap<QString, QVariantMap>>(settings.arguments().value(0).value<QDBusArgument>());
            if (map.value("connection").value("id").toString() == id)
                return p.path();
        }
        return {};
    }
    // Makes the service refuse a method of one stored connection.
    void Refuse(const QString& path, const char* method, const char* inSignature) {
        QString error;
        bus.CallMock(kService, path, "AddMethod",
                     {"org.freedesktop.NetworkManager.Settings.Connection", method, inSignature, "",
                      "raise dbus.exceptions.DBusException('refused', "
                      "name='org.freedesktop.NetworkManager.Settings.Connection.PermissionDenied')"},
                     &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // Picks "home" in the Wi-Fi row's menu; the profile dialog it opens is
    // given the key and accepted.
    static void ConnectWithNewProfile(CDial_ConnPage* list, QTreeWidgetItem* wifiRow, ScriptPrompter& prompter) {
        list->List()->setCurrentItem(wifiRow);
        std::unique_ptr<QMenu> menu(list->BuildWifiMenu());
        ASSERT_NE(menu, nullptr);
        QAction* home = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "home")
                home = a;
        ASSERT_NE(home, nullptr);
        prompter.onModal = [](QDialog& d) {
            d.findChild<QLineEdit*>(ControlName(1638))->setText("password1");
            d.accept();
        };
        home->trigger();
    }

    // The interfaces page and the connection page over the manager, shown.
    struct Window {
        explicit Window(WifiNmE2e& test)
            : interfaces(nullptr, nullptr, test.home.filePath("config.ini"), WifiPageSource{test.conn.get(), &test.loop}),
              page(test.conn.get(), nullptr, &test.loop),
              list(page.Connection()),
              row(test.conn->GetRecord(CONN_TYPE_WIFI)->order) {
            page.resize(830, 420);
            page.show();
        }
        QTreeWidgetItem* WifiRow() const { return list->List()->topLevelItem(row); }
        WifiInterfacesPage interfaces;
        ConnectionPage page;
        CDial_ConnPage* list;
        int row;
    };

    QTemporaryDir home;
    MockBus bus;
    ManualLoop loop;
    std::unique_ptr<WifiOnlyFactory> factory;
    std::unique_ptr<CConnMgr> conn;
};

TEST_F(WifiNmE2e, VisibleNetworkConnectsWithANewProfileAndDisconnects) {
    ScriptPrompter prompter;
    const WifiPageSource source{conn.get(), &loop};
    const QString config = home.filePath("config.ini");
    WifiInterfacesPage interfaces(nullptr, nullptr, config, source);
    WifiHotspotsPage hotspots(nullptr, nullptr, source);
    hotspots.resize(590, 380);
    hotspots.show();

    // The interfaces page picks the only interface and keeps its choice; the
    // hotspots page then lists what the interface sees, strongest first.
    ASSERT_TRUE(Pump([&] { return interfaces.InterfaceBox()->count() == 1; }));
    EXPECT_EQ(interfaces.InterfaceBox()->currentText(), "lo (dbusmock)");
    EXPECT_FALSE(ReadProfileValue("WiFi", "IF", config).value_or(QString()).isEmpty());
    SkinListCtrl* networks = hotspots.List();
    ASSERT_TRUE(Pump([&] { return networks->topLevelItemCount() == 2; }));
    EXPECT_EQ(networks->topLevelItem(0)->text(0), "home");
    EXPECT_EQ(networks->topLevelItem(0)->text(1), "WPA2-PSK");
    EXPECT_EQ(networks->topLevelItem(0)->text(2), "80%");
    EXPECT_EQ(networks->topLevelItem(1)->text(0), "cafe");
    EXPECT_EQ(networks->topLevelItem(1)->text(1), "Open");
    EXPECT_TRUE(hotspots.RefreshButton()->isEnabled());
    if (const char* dir = std::getenv("TWL_SCREENSHOT_DIR")) {
        EXPECT_TRUE(hotspots.grab().save(QString::fromLocal8Bit(dir) + "/settings_wifi_hotspots.png"));
    }

    ConnectionPage page(conn.get(), nullptr, &loop);
    page.resize(830, 420);
    page.show();
    CDial_ConnPage* list = page.Connection();
    const int row = conn->GetRecord(CONN_TYPE_WIFI)->order;
    auto wifiRow = [&] { return list->List()->topLevelItem(row); };
    ASSERT_TRUE(Pump([&] { return wifiRow()->text(1) == "No profile"; })) << wifiRow()->text(1).toStdString();

    // The network has no profile: its menu entry opens the profile dialog,
    // and only the saved profile connects.
    ASSERT_NO_FATAL_FAILURE(ConnectWithNewProfile(list, wifiRow(), prompter));
    EXPECT_EQ(prompter.modals, 1);
    // The library hands the new profile to the service on its own thread.
    EXPECT_TRUE(Pump([&] { return StoredProfiles() == QStringList{"home"}; }));
    EXPECT_EQ(StoredProfiles(), QStringList{"home"});
    ASSERT_TRUE(Pump([&] { return wifiRow()->text(1) == "Connected"; })) << wifiRow()->text(1).toStdString();
    EXPECT_EQ(wifiRow()->text(0), "Wi-Fi (home)");
    ASSERT_TRUE(Pump([&] { return interfaces.List()->topLevelItemCount() == 1; }));
    EXPECT_EQ(interfaces.List()->topLevelItem(0)->text(0), "home");

    auto* connect = list->findChild<SkinButton*>(ControlName(1065));
    EXPECT_EQ(connect->text(), "Disconnect");
    ASSERT_TRUE(connect->isEnabled());
    connect->click();
    ASSERT_TRUE(Pump([&] { return wifiRow()->text(1) == "Disconnected"; })) << wifiRow()->text(1).toStdString();
    EXPECT_EQ(connect->text(), "Connect");
    EXPECT_EQ(prompter.boxes, QStringList{}) << "no error was shown";
}

// The service answers nothing while the user makes a profile and connects
// with it: the window keeps handling events, nothing fails, and once the
// service answers again the profile is stored and the connection comes up.
TEST_F(WifiNmE2e, TheWindowKeepsAnsweringWhileTheServiceHoldsEveryReply) {
    ScriptPrompter prompter;
    Window window(*this);
    ASSERT_TRUE(Pump([&] { return window.WifiRow()->text(1) == "No profile"; }));

    QDBusPendingCall hold = bus.Hold(kService, kNmPath);
    ASSERT_FALSE(hold.isFinished()) << hold.error().message().toStdString();
    ASSERT_NO_FATAL_FAILURE(ConnectWithNewProfile(window.list, window.WifiRow(), prompter));
    EXPECT_EQ(prompter.modals, 1);
    EXPECT_EQ(prompter.boxes, QStringList{}) << "the save was taken";
    ASSERT_TRUE(Pump([&] { return window.interfaces.List()->topLevelItemCount() == 1; })) << "the new profile is listed";
    bool handled = false;
    QTimer::singleShot(0, &window.page, [&] { handled = true; });
    EXPECT_TRUE(Pump([&] { return handled; })) << "a posted event is handled";
    EXPECT_FALSE(hold.isFinished()) << "all of it while the service held every reply";
    bus.ReleaseHold();

    EXPECT_TRUE(Pump([&] { return StoredProfiles() == QStringList{"home"}; }));
    ASSERT_TRUE(Pump([&] { return window.WifiRow()->text(1) == "Connected"; })) << window.WifiRow()->text(1).toStdString();
    EXPECT_EQ(window.WifiRow()->text(0), "Wi-Fi (home)");
    EXPECT_EQ(prompter.boxes, QStringList{}) << "no error was shown";
}

// The service refuses the new profile after the dialog closed: the connection
// list says so, the profile list goes back to what the service holds, and the
// connect made with the profile ends failed.
TEST_F(WifiNmE2e, AProfileTheServiceRefusesLaterIsShownAsNotSaved) {
    ScriptPrompter prompter;
    Window window(*this);
    ASSERT_TRUE(Pump([&] { return window.WifiRow()->text(1) == "No profile"; }));
    QString error;
    bus.CallMock(kService, "/org/freedesktop/NetworkManager/Settings", "AddMethod",
                 {"org.freedesktop.NetworkManager.Settings", "AddConnection", "a{sa{sv}}", "o",
                  "raise dbus.exceptions.DBusException('refused', "
                  "name='org.freedesktop.NetworkManager.Settings.PermissionDenied')"},
                 &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The Wi-Fi states the connection manager reports, in order: the refused
    // profile's refresh may come before or after the attempt's end (after it,
    // the failed state gives way to "no profile", state 1).
    std::vector<int> states;
    const HWND listener = CreateMessageWindow(loop, [&](HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_USER + 7 && w == ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_STATE))
            states.push_back(static_cast<int>(l));
        return DefWindowProc(h, msg, w, l);
    });
    ASSERT_TRUE(conn->AddListener(listener, WM_USER + 7, ConnTypeBit(CONN_TYPE_WIFI)));

    ASSERT_NO_FATAL_FAILURE(ConnectWithNewProfile(window.list, window.WifiRow(), prompter));
    EXPECT_EQ(prompter.modals, 1);
    ASSERT_TRUE(Pump([&] { return window.WifiRow()->text(1) == "Failed to save the profile."; }))
        << window.WifiRow()->text(1).toStdString();
    // Whether the attempt was under way when the refusal came (connecting,
    // then failed) or not yet (failed at once), it ends failed.
    EXPECT_TRUE(Pump([&] { return std::find(states.begin(), states.end(), CONN_STATE_FAILED) != states.end(); }))
        << "the connect made with it failed: " << ::testing::PrintToString(states);
    DestroyWindow(listener);
    EXPECT_EQ(window.WifiRow()->text(1), "Failed to save the profile.");
    EXPECT_TRUE(Pump([&] { return window.interfaces.List()->topLevelItemCount() == 0; }));
    EXPECT_EQ(StoredProfiles(), QStringList{});
    if (const char* dir = std::getenv("TWL_SCREENSHOT_DIR")) {
        EXPECT_TRUE(window.page.grab().save(QString::fromLocal8Bit(dir) + "/settings_conn_wifi_refused.png"));
    }
}

// Without NetworkManager the Wi-Fi row and both Wi-Fi pages say why Wi-Fi
// cannot be used, instead of an empty "Unavailable".
TEST_F(WifiNmE2e, WithoutNetworkManagerTheRowAndThePagesSayWhy) {
    conn.reset();
    bus.StopService();
    conn = std::make_unique<CConnMgr>(*factory, [] { return 0; });
    conn->Init();
    const QString why = QStringLiteral("Unavailable: the Wi-Fi service (NetworkManager) is not running");
    ConnectionPage page(conn.get(), nullptr, &loop);
    page.show();
    QTreeWidgetItem* row = page.Connection()->List()->topLevelItem(conn->GetRecord(CONN_TYPE_WIFI)->order);
    ASSERT_TRUE(Pump([&] { return row->text(1) == why; })) << row->text(1).toStdString();
    const WifiPageSource source{conn.get(), &loop};
    WifiHotspotsPage hotspots(nullptr, nullptr, source);
    WifiInterfacesPage profiles(nullptr, nullptr, home.filePath("config.ini"), source);
    for (QWidget* p : {static_cast<QWidget*>(&hotspots), static_cast<QWidget*>(&profiles)}) {
        p->show();
        QStringList shown;
        for (QLabel* l : p->findChildren<QLabel*>())
            if (l->isVisible())
                shown << l->text();
        EXPECT_TRUE(shown.contains(why)) << shown.join(" | ").toStdString();
    }
}

// A delete or a move on the profiles page that the service refuses after it
// was taken is said on that page, in words that fit what the user did; the
// connection list does not take it for a profile that was not saved.
TEST_F(WifiNmE2e, ADeleteOrMoveTheServiceRefusesIsSaidOnTheProfilesPage) {
    ScriptPrompter prompter;
    Window window(*this);
    std::shared_ptr<CWiFiMgr> wifi = ProgramWiFiMgr(conn.get());
    ASSERT_NE(wifi, nullptr);
    ASSERT_TRUE(Pump([&] { return window.interfaces.InterfaceBox()->count() == 1; }));
    for (const char* ssid : {"home", "cafe"}) {
        WlanProfileEntry e;
        e.ssid = QString::fromLatin1(ssid);
        e.authAlgorithm = DOT11_AUTH_ALGO_80211_OPEN;
        e.cipherAlgorithm = DOT11_CIPHER_ALGO_NONE;
        ASSERT_TRUE(wifi->SaveProfile(e)) << ssid;
    }
    SkinListCtrl* list = window.interfaces.List();
    ASSERT_TRUE(Pump([&] { return list->topLevelItemCount() == 2 && StoredProfiles().size() == 2; }));

    const struct {
        const char* what;
        int button;
        const char* method;  // refused on the profile acted on
        const char* signature;
        const char* said;    // %1: the profile
    } cases[] = {
        {"move up", 1631, "Update", "a{sa{sv}}",
         "The profile \"%1\" was not moved: the Wi-Fi service (NetworkManager) did not allow it."},
        {"delete", 1075, "Delete", "",
         "The profile \"%1\" was not deleted: the Wi-Fi service (NetworkManager) did not allow it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second row: it can move up, and the first one's update comes after it.
        list->setCurrentItem(list->topLevelItem(1));
        const QString name = list->topLevelItem(1)->text(0);
        ASSERT_NO_FATAL_FAILURE(Refuse(ConnectionPath(name), c.method, c.signature));
        prompter.boxes.clear();
        SkinButton* button = window.interfaces.Button(c.button);
        ASSERT_TRUE(button->isEnabled());
        button->click();
        const QString said = QString::fromLatin1(c.said).arg(name);
        ASSERT_TRUE(Pump([&] { return prompter.boxes.contains(said); })) << prompter.boxes.join(" | ").toStdString();
        EXPECT_EQ(prompter.boxes.count(said), 1);
        EXPECT_TRUE(Pump([&] { return list->topLevelItemCount() == 2 && list->topLevelItem(1)->text(0) == name; }))
            << "the list shows what the service kept";
        // The manager's reason is set before the page hears of the refusal.
        EXPECT_EQ(conn->GetRecord(CONN_TYPE_WIFI)->reason, QString()) << "nothing for the connection list to say";
        EXPECT_NE(window.WifiRow()->text(1), "Failed to save the profile.");
    }
}

}  // namespace
}  // namespace twl::conn
