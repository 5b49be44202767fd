// The NetworkManager backend against python3-dbusmock's NetworkManager
// template on a private bus that the test starts.

#include "libs/skerrow/nm_backend.h"
#include "libs/skerrow/skerrow.h"
#include "libs/skerrow/tests/collect.h"
#include "libs/testing/mock_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace {

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kNmPath[] = "/org/freedesktop/NetworkManager";
constexpr char kMock[] = "org.freedesktop.DBus.Mock";

// Records the notifications as "source:code[:ssid[:reason]]".
class Recorder : public IWlanNotif {
public:
    bool OnAcmNotify(std::uint32_t code, const WLAN_GUID*, const void* data) override {
        std::string entry = "acm:" + std::to_string(code);
        if (data != nullptr && code >= 9 && code != 15 && code != 16 && code != 17) {
            const auto* c = static_cast<const WLAN_CONNECTION_NOTIFICATION_DATA*>(data);
            entry += ":" + SsidToString(c->dot11Ssid).toStdString();
            if (code == 10)
                entry += ":" + std::to_string(c->wlanReasonCode);
        }
        Add(entry);
        return true;
    }
    bool OnMsmNotify(std::uint32_t code, const WLAN_GUID*, const void*) override {
        Add("msm:" + std::to_string(code));
        return true;
    }
    bool OnSecurityNotify(std::uint32_t, const WLAN_GUID*, const void*) override { return true; }
    bool OnIhvNotify(std::uint32_t, const WLAN_GUID*, const void*) override { return true; }

    // Waits (at most five seconds) until the entry was recorded.
    bool WaitFor(const std::string& entry) {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            {
                std::lock_guard lock(m_mutex);
                if (std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end())
                    return true;
            }
            QThread::msleep(10);
        }
        return false;
    }
    std::vector<std::string> Entries() {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    void Add(std::string e) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(e));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

using Interfaces = Collect<CWlanIntf>;
using Networks = Collect<WLAN_AVAILABLE_NETWORK>;

class NmBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MockBus::EnsureApplication("skerrow_e2e_tests"); }

    void SetUp() override {
        const QString problem = m_bus.Start(QStringLiteral("networkmanager"), QString::fromLatin1(kService));
        if (m_bus.DaemonMissing())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        m_control = &m_bus.Control();
        m_address = m_bus.Address();

        m_device = Mock("AddWiFiDevice", {QStringLiteral("wlan0dev"), QStringLiteral("wlan0"), 30u}).toString();
        ASSERT_FALSE(m_device.isEmpty());
        // Mode 2 infrastructure, 2412 MHz, 54 Mb/s; security PSK with CCMP, or none.
        Mock("AddAccessPoint", {m_device, QStringLiteral("ap1"), QStringLiteral("home"),
                                QStringLiteral("00:11:22:33:44:55"), 2u, 2412u, 54000u,
                                QVariant::fromValue(static_cast<uchar>(80)), 0x108u});
        Mock("AddAccessPoint", {m_device, QStringLiteral("ap2"), QStringLiteral("cafe"),
                                QStringLiteral("00:11:22:33:44:66"), 2u, 2437u, 54000u,
                                QVariant::fromValue(static_cast<uchar>(40)), 0u});

        SkerrowSetBackend(skerrow::MakeNmBackend(m_address));
        m_handle = CWlanHandle::Create();
        ASSERT_EQ(m_handle->RegisterNotif(&m_recorder), WLAN_OK);
        // The backend reads the service on its own thread: an interface not
        // read yet is announced when it is.
        Interfaces found;
        ASSERT_EQ(m_handle->EnumInterface(&found), WLAN_OK);
        if (found.items.empty()) {
            ASSERT_TRUE(m_recorder.WaitFor("acm:13")) << "the interface is announced";
            ASSERT_EQ(m_handle->EnumInterface(&found), WLAN_OK);
        }
        ASSERT_EQ(found.items.size(), 1u);
        m_intf = std::make_unique<CWlanIntf>(found.items[0]);
    }

    void TearDown() override {
        if (m_handle != nullptr)
            m_handle->RegisterNotif(nullptr);
        m_intf.reset();
        if (m_handle != nullptr)
            m_handle->Release();
        SkerrowSetBackend(nullptr);
        m_bus.Stop();
    }

    QVariant Mock(const char* method, const QVariantList& args) {
        QString error;
        const QVariant result = m_bus.CallMock(QString::fromLatin1(kService), QString::fromLatin1(kNmPath),
                                               QString::fromLatin1(method), args, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return result;
    }

    // The stored connections' settings, as the service holds them.
    std::vector<QMap<QString, QVariantMap>> Connections() {
        std::vector<QMap<QString, QVariantMap>> out;
        QDBusMessage list = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                           QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                                                           QStringLiteral("org.freedesktop.NetworkManager.Settings"),
                                                           QStringLiteral("ListConnections"));
        const QDBusMessage reply = m_control->call(list, QDBus::Block, 5000);
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0).value<QDBusArgument>());
        for (const QDBusObjectPath& p : paths) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                QString::fromLatin1(kService), p.path(), QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
                QStringLiteral("GetSettings"));
            const QDBusMessage settings = m_control->call(get, QDBus::Block, 5000);
            out.push_back(qdbus_cast<QMap<QString, QVariantMap>>(settings.arguments().value(0).value<QDBusArgument>()));
        }
        return out;
    }

    MockBus m_bus;
    QString m_address;
    QDBusConnection* m_control = nullptr;
    QString m_device;
    Recorder m_recorder;
    CWlanHandle* m_handle = nullptr;
    std::unique_ptr<CWlanIntf> m_intf;
};

TEST_F(NmBackendTest, DevicesAndVisibleNetworks) {
    EXPECT_EQ(m_intf->Guid(), WlanGuidFromName(QStringLiteral("wlan0")));
    EXPECT_EQ(m_intf->Name(), QStringLiteral("wlan0 (dbusmock)"));
    EXPECT_EQ(m_intf->State(), static_cast<std::uint32_t>(wlan_interface_state_disconnected));
    EXPECT_TRUE(m_intf->Ssid().isEmpty());

    Networks networks;
    ASSERT_EQ(m_intf->EnumVisibleNetwork(&networks), WLAN_OK);
    ASSERT_EQ(networks.items.size(), 2u);
    EXPECT_EQ(SsidToString(networks.items[0].dot11Ssid), QStringLiteral("home"));
    EXPECT_EQ(networks.items[0].wlanSignalQuality, 80u);
    EXPECT_EQ(networks.items[0].dot11DefaultAuthAlgorithm, 7u);
    EXPECT_EQ(networks.items[0].dot11DefaultCipherAlgorithm, 4u);
    EXPECT_EQ(networks.items[0].dot11BssType, 1u);
    EXPECT_EQ(SsidToString(networks.items[1].dot11Ssid), QStringLiteral("cafe"));
    EXPECT_EQ(networks.items[1].dot11DefaultAuthAlgorithm, 1u);
    EXPECT_EQ(networks.items[1].dot11DefaultCipherAlgorithm, 0u);

    EXPECT_EQ(m_intf->Scan(), WLAN_OK);
    // The stand-in has no scan time of its own: give the device one, then move it.
    QDBusMessage add = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m_device,
                                                      QString::fromLatin1(kMock), QStringLiteral("AddProperty"));
    add.setArguments({QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"), QStringLiteral("LastScan"),
                      QVariant::fromValue(QDBusVariant(QVariant::fromValue(qint64(0))))});
    ASSERT_EQ(m_control->call(add, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    Mock("SetProperty", {m_device, QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"),
                         QStringLiteral("LastScan"), QVariant::fromValue(QDBusVariant(QVariant::fromValue(qint64(1234))))});
    EXPECT_TRUE(m_recorder.WaitFor("acm:7")) << "the finished scan is reported";
}

TEST_F(NmBackendTest, ProfileConnectDisconnectRemove) {
    CWlanProf profile(m_intf.get());
    ASSERT_EQ(profile.BindSSID(QStringLiteral("home")), WLAN_OK);
    ASSERT_TRUE(profile.SetSharedKey(1, QStringLiteral("password1")));
    ASSERT_EQ(profile.Save(), WLAN_OK);
    EXPECT_TRUE(m_recorder.WaitFor("acm:15")) << "the new profile is reported";

    auto stored = Connections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value(QStringLiteral("connection")).value(QStringLiteral("id")).toString(), QStringLiteral("home"));
    EXPECT_EQ(stored[0].value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")).toByteArray(), "home");
    EXPECT_EQ(stored[0].value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("key-mgmt")).toString(),
              QStringLiteral("wpa-psk"));
    EXPECT_EQ(stored[0].value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("psk")).toString(),
              QStringLiteral("password1"));

    // Loading returns what was saved, the key in protected form.
    CWlanProf loaded(m_intf.get());
    ASSERT_EQ(loaded.Load(QStringLiteral("home")), WLAN_OK);
    ASSERT_NE(loaded.Data(), nullptr);
    EXPECT_EQ(SsidToString(loaded.SSID()), QStringLiteral("home"));
    EXPECT_EQ(loaded.Authentication(), 7u);
    EXPECT_EQ(loaded.Encryption(), 4u);
    EXPECT_TRUE(loaded.IsKeyProtected());
    EXPECT_STRNE(loaded.SharedKey(), "password1");

    // Saving it again unchanged keeps the key.
    ASSERT_TRUE(loaded.SetConnectionMode(false, false));
    m_recorder.Clear();
    ASSERT_EQ(loaded.Save(), WLAN_OK);
    ASSERT_TRUE(m_recorder.WaitFor("acm:15")) << "the service has the change";
    stored = Connections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("psk")).toString(),
              QStringLiteral("password1"));
    EXPECT_FALSE(stored[0].value(QStringLiteral("connection")).value(QStringLiteral("autoconnect")).toBool());

    struct ProfileNames : IWlanEnum<WLAN_PROFILE_INFO> {
        bool OnItem(const WLAN_PROFILE_INFO* info) override {
            names.push_back(info->strProfileName);
            return true;
        }
        std::vector<QString> names;
    } names;
    ASSERT_EQ(m_intf->EnumProfile(&names), WLAN_OK);
    EXPECT_EQ(names.names, std::vector<QString>{QStringLiteral("home")});
    Networks networks;
    ASSERT_EQ(m_intf->EnumVisibleNetwork(&networks), WLAN_OK);
    ASSERT_EQ(networks.items.size(), 3u) << "home with its profile, home, cafe";
    EXPECT_EQ(networks.items[0].strProfileName, QStringLiteral("home"));
    EXPECT_TRUE(networks.items[0].dwFlags & WLAN_AVAILABLE_NETWORK_HAS_PROFILE);

    m_recorder.Clear();
    ASSERT_EQ(m_intf->Connect(QStringLiteral("home")), WLAN_OK);
    EXPECT_TRUE(m_recorder.WaitFor("acm:9:home"));
    EXPECT_TRUE(m_recorder.WaitFor("acm:10:home:0"));
    ASSERT_EQ(m_intf->QueryInfo(), WLAN_OK);
    EXPECT_EQ(m_intf->State(), static_cast<std::uint32_t>(wlan_interface_state_connected));
    EXPECT_EQ(m_intf->Ssid(), QStringLiteral("home"));

    // The signal of the access point in use.
    QDBusMessage add = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m_device,
                                                      QString::fromLatin1(kMock), QStringLiteral("AddProperty"));
    add.setArguments({QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"),
                      QStringLiteral("ActiveAccessPoint"),
                      QVariant::fromValue(QDBusVariant(QVariant::fromValue(
                          QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/ap1")))))});
    ASSERT_EQ(m_control->call(add, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    Mock("SetProperty", {QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/ap1"),
                         QStringLiteral("org.freedesktop.NetworkManager.AccessPoint"), QStringLiteral("Strength"),
                         QVariant::fromValue(QDBusVariant(QVariant::fromValue(static_cast<uchar>(55))))});
    EXPECT_TRUE(m_recorder.WaitFor("msm:8"));

    ASSERT_EQ(m_intf->Disconnect(), WLAN_OK);
    EXPECT_TRUE(m_recorder.WaitFor("acm:20:home"));
    EXPECT_TRUE(m_recorder.WaitFor("acm:21:home"));
    ASSERT_EQ(m_intf->QueryInfo(), WLAN_OK);
    EXPECT_EQ(m_intf->State(), static_cast<std::uint32_t>(wlan_interface_state_disconnected));
    EXPECT_TRUE(m_intf->Ssid().isEmpty());

    m_recorder.Clear();
    ASSERT_EQ(CWlanProf::Remove(m_intf.get(), QStringLiteral("home")), WLAN_OK);
    EXPECT_TRUE(m_recorder.WaitFor("acm:15"));
    EXPECT_TRUE(Connections().empty());
    EXPECT_EQ(CWlanProf::Remove(m_intf.get(), QStringLiteral("home")), WLAN_ERROR_NOT_FOUND);
    EXPECT_EQ(m_intf->Connect(QStringLiteral("home")), WLAN_ERROR_NOT_FOUND);
}

// A refresh reads a stored connection's settings once; after that the
// service is asked again only when the connection changed (its Updated
// signal), not on every refresh.
TEST_F(NmBackendTest, RefreshesReadOnlySettingsThatChanged) {
    CWlanProf profile(m_intf.get());
    ASSERT_EQ(profile.BindSSID(QStringLiteral("home")), WLAN_OK);
    ASSERT_TRUE(profile.SetSharedKey(1, QStringLiteral("password1")));
    ASSERT_EQ(profile.Save(), WLAN_OK);
    ASSERT_TRUE(m_recorder.WaitFor("acm:15"));

    struct Count : IWlanEnum<WLAN_PROFILE_INFO> {
        bool OnItem(const WLAN_PROFILE_INFO*) override {
            ++n;
            return true;
        }
        int n = 0;
    };
    auto listProfiles = [&] {
        Count c;
        EXPECT_EQ(m_intf->EnumProfile(&c), WLAN_OK);
        return c.n;
    };
    ASSERT_EQ(listProfiles(), 1);

    QDBusMessage list = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                       QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                                                       QStringLiteral("org.freedesktop.NetworkManager.Settings"),
                                                       QStringLiteral("ListConnections"));
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(
        m_control->call(list, QDBus::Block, 5000).arguments().value(0).value<QDBusArgument>());
    ASSERT_EQ(paths.size(), 1);
    const QString path = paths[0].path();
    auto onConnection = [&](const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                        QString::fromLatin1(kMock), QString::fromLatin1(method));
        m.setArguments(args);
        return m_control->call(m, QDBus::Block, 5000);
    };
    auto settingsReads = [&] {
        const QDBusMessage r = onConnection("GetMethodCalls", {QStringLiteral("GetSettings")});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        const QDBusArgument calls = r.arguments().value(0).value<QDBusArgument>();
        int n = 0;
        calls.beginArray();
        while (!calls.atEnd()) {
            calls.asVariant();
            ++n;
        }
        calls.endArray();
        return n;
    };
    ASSERT_GE(settingsReads(), 1) << "the first refresh read them";
    onConnection("ClearCalls", {});
    ASSERT_EQ(listProfiles(), 1);
    ASSERT_EQ(listProfiles(), 1);
    EXPECT_EQ(settingsReads(), 0) << "unchanged settings are not read again";

    // Another program changes the connection: it is read once more.
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                      QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
                                                      QStringLiteral("GetSettings"));
    auto settings = qdbus_cast<QMap<QString, QVariantMap>>(
        m_control->call(get, QDBus::Block, 5000).arguments().value(0).value<QDBusArgument>());
    settings[QStringLiteral("connection")][QStringLiteral("autoconnect-priority")] = 7;
    QDBusMessage update = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), path, QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
        QStringLiteral("Update"));
    update << QVariant::fromValue(settings);
    m_recorder.Clear();
    onConnection("ClearCalls", {});
    ASSERT_EQ(m_control->call(update, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(m_recorder.WaitFor("acm:15")) << "the change is reported";
    ASSERT_EQ(listProfiles(), 1);
    ASSERT_EQ(listProfiles(), 1);
    EXPECT_EQ(settingsReads(), 1) << "read once after the change, whoever asked first";
}

TEST_F(NmBackendTest, DeviceFailureIsAFailedConnection) {
    m_recorder.Clear();
    // The device goes through preparing to failed, with a reason.
    for (std::uint32_t state : {40u, 120u}) {
        Mock("SetProperty", {m_device, QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("State"),
                             QVariant::fromValue(QDBusVariant(QVariant::fromValue(state)))});
    }
    QDBusMessage signal = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m_device,
                                                         QString::fromLatin1(kMock), QStringLiteral("EmitSignal"));
    signal.setArguments({QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("StateChanged"),
                         QStringLiteral("uuu"), QVariantList{40u, 30u, 0u}});
    m_control->call(signal, QDBus::Block, 5000);
    signal.setArguments({QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("StateChanged"),
                         QStringLiteral("uuu"), QVariantList{120u, 40u, 7u}});
    m_control->call(signal, QDBus::Block, 5000);
    EXPECT_TRUE(m_recorder.WaitFor("acm:9:"));
    EXPECT_TRUE(m_recorder.WaitFor("acm:10::7"));
}

}  // namespace
