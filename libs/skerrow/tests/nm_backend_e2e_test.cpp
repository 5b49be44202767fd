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
#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <tuple>

namespace {

// Drives the NetworkManager backend through the caller's classes (handle, interface, profile)
// while a mock service on a private bus plays the other side. The fixture builds one Wi-Fi device
// with two access points, installs the backend and waits until it has read the device. The backend
// works on its own thread, so a test usually clears the recorder, makes a change, and waits for a
// notification or polls until the state fits. Results are checked from both ends: what the caller
// is told and sees listed, and what the service holds, read over a separate control connection.
// Some tests replace service methods with the Python bodies below to make the service refuse calls
// or keep secrets apart.
constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kNmPath[] = "/org/freedesktop/NetworkManager";
constexpr char kMock[] = "org.freedesktop.DBus.Mock";
constexpr char kSettingsPath[] = "/org/freedesktop/NetworkManager/Settings";
constexpr char kSettingsIface[] = "org.freedesktop.NetworkManager.Settings";
constexpr char kConnIface[] = "org.freedesktop.NetworkManager.Settings.Connection";

// The stand-in's connections as the service keeps them: GetSettings leaves
// the secrets out, GetSecrets hands them out, and Update replaces the
// settings whole (secrets too).
constexpr char kGetSettingsWithoutSecrets[] = R"(ret = {}
for part in self.settings:
    ret[part] = {}
    for key in self.settings[part]:
        if key not in ('psk', 'wep-key0', 'wep-key1', 'wep-key2', 'wep-key3'):
            ret[part][key] = self.settings[part][key]
)";
// args[0] is the settings section asked for. The default {} lets a connection without that section
// answer with an empty one instead of raising. Asked for '802-11-wireless-security' on home, it
// returns that section holding just the psk, 'password1'.
constexpr char kGetSecrets[] = R"(ret = {args[0]: {}}
for key in self.settings.get(args[0], {}):
    if key in ('psk', 'wep-key0', 'wep-key1', 'wep-key2', 'wep-key3'):
        ret[args[0]][key] = self.settings[args[0]][key]
)";
// Whatever the sender leaves out is gone afterwards, so an update sent without its key loses the
// key. The body emits Updated itself because it takes the place of the whole method, and the
// backend reads a connection again on that signal.
constexpr char kUpdateReplacing[] = R"(self.settings = args[0]
self.EmitSignal('org.freedesktop.NetworkManager.Settings.Connection', 'Updated', '', [])
)";
// An exception raised in a mocked method goes back to the sender as a D-Bus error with this name.
// The tests expect it to surface as reason 5, as in "acm:256:home:1:5" or "acm:10:home:5".
constexpr char kRefuse[] =
    "raise dbus.exceptions.DBusException('refused', "
    "name='org.freedesktop.NetworkManager.Settings.Connection.PermissionDenied')";

// Waits (at most five seconds) until pred holds, running the caller's events.
bool WaitUntil(const std::function<bool()>& pred) {
    QDeadlineTimer deadline(5000);
    while (!pred()) {
        // pred is asked once more at the deadline, so a change that lands just before it still
        // counts. pred runs many times and must bear that.
        if (deadline.hasExpired())
            return pred();
        // Without this, timers and events posted to the calling thread would stay queued during
        // the wait. PostedEventHandled depends on it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep keeps the loop from spinning when no events are pending.
        QThread::msleep(5);
    }
    return true;
}

// Records the notifications as "source:code[:ssid[:reason]]", a refused
// profile change as "acm:256:profile:change:reason".
class Recorder : public IWlanNotif {
public:
    // Everything needed from data is turned into text before returning, so the recorder keeps no
    // pointer to it.
    bool OnAcmNotify(std::uint32_t code, const WLAN_GUID*, const void* data) override {
        std::string entry = "acm:" + std::to_string(code);
        // This code has to be tested first: it is 256, which also passes the "9 and above" test
        // below, where its data would be read as the wrong struct.
        if (data != nullptr && code == wlan_notification_acm_profile_write_fail) {
            const auto* c = static_cast<const WLAN_PROFILE_WRITE_FAIL_DATA*>(data);
            // A refused removal of home gives "acm:256:home:1:5": the profile, change 1, reason 5.
            entry += ":" + c->strProfileName.toStdString() + ":" + std::to_string(c->change) + ":" +
                     std::to_string(c->wlanReasonCode);
        } else if (data != nullptr && code >= 9 && code != 15 && code != 16 && code != 17) {
            // Codes 15 to 17 stay bare even when they come with data. Codes 13 and 14 fall in this
            // range too, and the tests wait for a bare "acm:13" and "acm:14", so those have to
            // arrive with null data.
            const auto* c = static_cast<const WLAN_CONNECTION_NOTIFICATION_DATA*>(data);
            entry += ":" + SsidToString(c->dot11Ssid).toStdString();
            // The reason is added to code 10 alone. A failure without an SSID leaves an empty
            // field, so reason 7 then reads "acm:10::7".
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
        // Unlike WaitUntil, this wait runs no events. It can only see entries recorded by another
        // thread while this one sleeps.
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            {
                // The inner block releases the lock before the sleep. Held across it, the lock
                // would keep the notifying thread out for most of the wait.
                std::lock_guard lock(m_mutex);
                // The whole entry must match, anywhere in the list and in no particular order.
                // Older entries count as well, which is why tests call Clear before the change
                // they want to observe.
                if (std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end())
                    return true;
            }
            QThread::msleep(10);
        }
        return false;
    }
    // Returns a copy made under the lock, so the caller can walk it while new entries are still
    // being added.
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

// Each test gets its own bus, service, device and backend, so overridden methods and stored
// connections don't carry over to the next test. SetUp builds from the bus up to the interface,
// and TearDown takes it apart in the opposite order.
class NmBackendTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, because a process has one Qt application object and the event
    // handling in WaitUntil needs it.
    static void SetUpTestSuite() { MockBus::EnsureApplication("skerrow_e2e_tests"); }

    void SetUp() override {
        // Start returns a description of the problem, and an empty string when the service is up.
        const QString problem = m_bus.Start(QStringLiteral("networkmanager"), QString::fromLatin1(kService));
        // This comes before the assertion so that a machine without the bus daemon skips the tests
        // instead of failing them. The skip leaves SetUp here, with m_handle still null for
        // TearDown.
        if (m_bus.DaemonMissing())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        m_control = &m_bus.Control();
        m_address = m_bus.Address();

        // The call returns the object path of the new device, which later calls use to address it.
        // 30 is NetworkManager's disconnected device state, so the tests start with no connection.
        m_device = Mock("AddWiFiDevice", {QStringLiteral("wlan0dev"), QStringLiteral("wlan0"), 30u}).toString();
        // Mock reports a failed call without stopping the test, so the path is checked here before
        // anything is built on it.
        ASSERT_FALSE(m_device.isEmpty());
        // Mode 2 infrastructure, 2412 MHz, 54 Mb/s; security PSK with CCMP, or none.
        Mock("AddAccessPoint", {m_device, QStringLiteral("ap1"), QStringLiteral("home"),
                                QStringLiteral("00:11:22:33:44:55"), 2u, 2412u, 54000u,
                                QVariant::fromValue(static_cast<uchar>(80)), 0x108u});
        // The strength is passed as uchar because the service expects a D-Bus byte there; a plain
        // int would go out as another type. The last 0 means no security flags, which makes cafe
        // an open network.
        Mock("AddAccessPoint", {m_device, QStringLiteral("ap2"), QStringLiteral("cafe"),
                                QStringLiteral("00:11:22:33:44:66"), 2u, 2437u, 54000u,
                                QVariant::fromValue(static_cast<uchar>(40)), 0u});

        // The backend is in place before the handle is created and is removed only after the
        // handle is released, so the handle lives wholly within the backend's lifetime.
        SkerrowSetBackend(skerrow::MakeNmBackend(m_address));
        m_handle = CWlanHandle::Create();
        // Registered before the first enumeration on purpose: if that finds nothing yet, the later
        // announcement is sure to reach the recorder.
        ASSERT_EQ(m_handle->RegisterNotif(&m_recorder), WLAN_OK);
        // The backend reads the service on its own thread: an interface not
        // read yet is announced when it is.
        Interfaces found;
        ASSERT_EQ(m_handle->EnumInterface(&found), WLAN_OK);
        // Both outcomes are normal, depending on how far the backend's thread has got. found is
        // still empty when it is filled a second time, so the interface isn't collected twice.
        if (found.items.empty()) {
            ASSERT_TRUE(m_recorder.WaitFor("acm:13")) << "the interface is announced";
            ASSERT_EQ(m_handle->EnumInterface(&found), WLAN_OK);
        }
        ASSERT_EQ(found.items.size(), 1u);
        // The fixture keeps its own copy, since found ends with SetUp.
        m_intf = std::make_unique<CWlanIntf>(found.items[0]);
    }

    // This also runs after a skipped or failed SetUp, so m_handle may be null. The recorder is
    // unregistered first, then the interface, the handle and the backend go, and the bus stops
    // last, when nothing uses it any more.
    void TearDown() override {
        if (m_handle != nullptr)
            m_handle->RegisterNotif(nullptr);
        m_intf.reset();
        if (m_handle != nullptr)
            m_handle->Release();
        SkerrowSetBackend(nullptr);
        m_bus.Stop();
    }

    // Calls the template's control method on the service's main object. An error marks the test as
    // failed but doesn't end it, since a function that returns a value can't use ASSERT.
    QVariant Mock(const char* method, const QVariantList& args) {
        QString error;
        const QVariant result = m_bus.CallMock(QString::fromLatin1(kService), QString::fromLatin1(kNmPath),
                                               QString::fromLatin1(method), args, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return result;
    }

    // The stored connections' settings, as the service holds them.
    std::vector<QMap<QString, QVariantMap>> Connections() {
        // The list is built from one ListConnections call and then one GetSettings call per path,
        // so it shows the service's own state and not what the backend has cached.
        std::vector<QMap<QString, QVariantMap>> out;
        QDBusMessage list = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                           QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                                                           QStringLiteral("org.freedesktop.NetworkManager.Settings"),
                                                           QStringLiteral("ListConnections"));
        const QDBusMessage reply = m_control->call(list, QDBus::Block, 5000);
        // Qt hands over containers it has no ready type for, such as an array of object paths, as
        // a QDBusArgument. qdbus_cast unpacks it into the wanted type.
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

    // Calls a method of the stand-in's control interface on one object.
    void MockOn(const QString& path, const char* method, const QVariantList& args) {
        // Works like Mock, but on a chosen object and without handing back the result.
        QString error;
        m_bus.CallMock(QString::fromLatin1(kService), path, QString::fromLatin1(method), args, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // Replaces (or adds) a method of one object of the stand-in.
    void Override(const QString& path, const char* interface, const char* method, const char* in, const char* out,
                  const char* code) {
        // in and out are D-Bus signatures and code is the Python body the mock runs for the call.
        // The signature must fit what the backend sends, such as "a{sa{sv}}" for Update; an empty
        // one means no arguments or no reply value. The override stays until the service ends.
        MockOn(path, "AddMethod", {QString::fromLatin1(interface), QString::fromLatin1(method), QString::fromLatin1(in),
                                   QString::fromLatin1(out), QString::fromLatin1(code)});
    }
    // Returns the raw reply, errors included, so callers that care must check its type.
    QDBusMessage OnConnection(const QString& path, const char* method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path, QString::fromLatin1(kConnIface),
                                                        QString::fromLatin1(method));
        m.setArguments(args);
        return m_control->call(m, QDBus::Block, 5000);
    }
    QList<QDBusObjectPath> ConnectionPaths() {
        QDBusMessage list = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kSettingsPath),
                                                           QString::fromLatin1(kSettingsIface),
                                                           QStringLiteral("ListConnections"));
        return qdbus_cast<QList<QDBusObjectPath>>(
            m_control->call(list, QDBus::Block, 5000).arguments().value(0).value<QDBusArgument>());
    }
    // GetSecrets replies in the same shape as GetSettings, sections holding key and value pairs,
    // so one function reads both.
    QMap<QString, QVariantMap> SettingsAt(const QString& path, const char* method = "GetSettings",
                                          const QVariantList& args = {}) {
        return qdbus_cast<QMap<QString, QVariantMap>>(
            OnConnection(path, method, args).arguments().value(0).value<QDBusArgument>());
    }
    // The path of the stored connection with that id; empty: none.
    QString PathOf(const QString& id) {
        // Reads the settings of one connection after another until the id fits, so the first match
        // wins. These are blocking calls: while the service is held they would wait out their time
        // limit, so the hanging test uses this only after the release.
        for (const QDBusObjectPath& p : ConnectionPaths())
            if (SettingsAt(p.path()).value(QStringLiteral("connection")).value(QStringLiteral("id")).toString() == id)
                return p.path();
        return QString();
    }
    // The profile names the caller sees, in order.
    std::vector<QString> ProfileNames() {
        struct Names : IWlanEnum<WLAN_PROFILE_INFO> {
            bool OnItem(const WLAN_PROFILE_INFO* info) override {
                names.push_back(info->strProfileName);
                return true;
            }
            std::vector<QString> names;
        } names;
        // EXPECT is used because ASSERT can't appear in a function that returns a value. On
        // failure the names collected so far are returned.
        EXPECT_EQ(m_intf->EnumProfile(&names), WLAN_OK);
        return names.names;
    }
    // Saves a profile (with a key unless key is empty) and waits until the
    // service has it and the caller sees it.
    void SaveProfile(const QString& ssid, const QString& key, bool autoConnect = true) {
        CWlanProf profile(m_intf.get());
        ASSERT_EQ(profile.BindSSID(ssid), WLAN_OK);
        ASSERT_TRUE(profile.SetConnectionMode(autoConnect, false));
        // An empty key means an open network, as for cafe: SetSharedKey isn't called at all.
        if (!key.isEmpty()) {
            ASSERT_TRUE(profile.SetSharedKey(1, key));
        }
        // Save returns before the service has the connection, hence the two waits that follow.
        ASSERT_EQ(profile.Save(), WLAN_OK);
        ASSERT_TRUE(WaitUntil([&] { return !PathOf(ssid).isEmpty(); })) << ssid.toStdString();
        ASSERT_TRUE(WaitUntil([&] {
            const auto names = ProfileNames();
            return std::find(names.begin(), names.end(), ssid) != names.end();
        }));
    }
    // Posts an event to the caller's thread and runs its loop until the event
    // was handled.
    static bool PostedEventHandled() {
        bool handled = false;
        // A zero timer fires only when this thread's event loop runs, so handled turns true just
        // when the loop is still being served.
        QTimer::singleShot(0, QCoreApplication::instance(), [&] { handled = true; });
        return WaitUntil([&] { return handled; });
    }

    MockBus m_bus;
    QString m_address;
    // Points at the connection that m_bus provides and isn't owned here. The tests use it to reach
    // the service past the backend.
    QDBusConnection* m_control = nullptr;
    QString m_device;
    // The handle is given this object's address, so TearDown unregisters it before the fixture and
    // its members are destroyed.
    Recorder m_recorder;
    // Not a smart pointer: it is given back with Release in TearDown.
    CWlanHandle* m_handle = nullptr;
    std::unique_ptr<CWlanIntf> m_intf;
};

TEST_F(NmBackendTest, DevicesAndVisibleNetworks) {
    // The GUID is derived from the interface name, so the expected value can be worked out from
    // "wlan0" alone.
    EXPECT_EQ(m_intf->Guid(), WlanGuidFromName(QStringLiteral("wlan0")));
    EXPECT_EQ(m_intf->Name(), QStringLiteral("wlan0 (dbusmock)"));
    EXPECT_EQ(m_intf->State(), static_cast<std::uint32_t>(wlan_interface_state_disconnected));
    EXPECT_TRUE(m_intf->Ssid().isEmpty());

    Networks networks;
    ASSERT_EQ(m_intf->EnumVisibleNetwork(&networks), WLAN_OK);
    // With no profile stored there is one entry per access point. Once home has a profile, the
    // later tests count three.
    ASSERT_EQ(networks.items.size(), 2u);
    EXPECT_EQ(SsidToString(networks.items[0].dot11Ssid), QStringLiteral("home"));
    EXPECT_EQ(networks.items[0].wlanSignalQuality, 80u);
    // The flags 0x108 are 0x100 for a pre-shared key plus 0x8 for pairwise CCMP. In the WLAN
    // numbering that becomes authentication 7 (WPA2 with a pre-shared key) and cipher 4 (CCMP).
    EXPECT_EQ(networks.items[0].dot11DefaultAuthAlgorithm, 7u);
    EXPECT_EQ(networks.items[0].dot11DefaultCipherAlgorithm, 4u);
    EXPECT_EQ(networks.items[0].dot11BssType, 1u);
    EXPECT_EQ(SsidToString(networks.items[1].dot11Ssid), QStringLiteral("cafe"));
    // No security flags become authentication 1 (open) and cipher 0 (none).
    EXPECT_EQ(networks.items[1].dot11DefaultAuthAlgorithm, 1u);
    EXPECT_EQ(networks.items[1].dot11DefaultCipherAlgorithm, 0u);

    // WLAN_OK only means that the request was taken. The end of a scan is told by a change of the
    // device's LastScan property.
    EXPECT_EQ(m_intf->Scan(), WLAN_OK);
    // The stand-in has no scan time of its own: give the device one, then move it.
    QDBusMessage add = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m_device,
                                                      QString::fromLatin1(kMock), QStringLiteral("AddProperty"));
    // The value is wrapped in a QDBusVariant because the mock takes a variant, and qint64 gives it
    // LastScan's 64-bit type.
    add.setArguments({QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"), QStringLiteral("LastScan"),
                      QVariant::fromValue(QDBusVariant(QVariant::fromValue(qint64(0))))});
    ASSERT_EQ(m_control->call(add, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    // Going from 0 to 1234 is the change that counts as a finished scan, reported as code 7.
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
    // The template's GetSettings hands out the key along with the rest, so it can be compared
    // here. AReorderAndAKeptKeyKeepEverySecret replaces that method to withhold it.
    EXPECT_EQ(stored[0].value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("psk")).toString(),
              QStringLiteral("password1"));

    // Loading returns what was saved, the key in protected form.
    CWlanProf loaded(m_intf.get());
    ASSERT_EQ(loaded.Load(QStringLiteral("home")), WLAN_OK);
    ASSERT_NE(loaded.Data(), nullptr);
    EXPECT_EQ(SsidToString(loaded.SSID()), QStringLiteral("home"));
    EXPECT_EQ(loaded.Authentication(), 7u);
    EXPECT_EQ(loaded.Encryption(), 4u);
    // The loaded profile holds the key only in protected form, so the save below can't just write
    // what it holds. Had it done so, the psk read back from the service would no longer be
    // "password1".
    EXPECT_TRUE(loaded.IsKeyProtected());
    EXPECT_STRNE(loaded.SharedKey(), "password1");

    // Saving it again unchanged keeps the key.
    ASSERT_TRUE(loaded.SetConnectionMode(false, false));
    // The first save has already left an "acm:15"; without the Clear the wait below would be met
    // by that old entry.
    m_recorder.Clear();
    ASSERT_EQ(loaded.Save(), WLAN_OK);
    ASSERT_TRUE(m_recorder.WaitFor("acm:15")) << "the service has the change";
    // The notification alone may still belong to the earlier save, so the service is polled until
    // it holds the changed setting.
    ASSERT_TRUE(WaitUntil([&] {
        const auto now = Connections();
        return now.size() == 1 &&
               !now[0].value(QStringLiteral("connection")).value(QStringLiteral("autoconnect")).toBool();
    }));
    stored = Connections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("psk")).toString(),
              QStringLiteral("password1"));
    EXPECT_FALSE(stored[0].value(QStringLiteral("connection")).value(QStringLiteral("autoconnect")).toBool());

    EXPECT_EQ(ProfileNames(), std::vector<QString>{QStringLiteral("home")});
    Networks networks;
    ASSERT_EQ(m_intf->EnumVisibleNetwork(&networks), WLAN_OK);
    // The count is the two access points plus one more entry for the stored profile, and that
    // entry comes first.
    ASSERT_EQ(networks.items.size(), 3u) << "home with its profile, home, cafe";
    EXPECT_EQ(networks.items[0].strProfileName, QStringLiteral("home"));
    EXPECT_TRUE(networks.items[0].dwFlags & WLAN_AVAILABLE_NETWORK_HAS_PROFILE);

    m_recorder.Clear();
    // A successful connect reports two steps: 9 when it starts and 10 when it ends, here with
    // reason 0.
    ASSERT_EQ(m_intf->Connect(QStringLiteral("home")), WLAN_OK);
    EXPECT_TRUE(m_recorder.WaitFor("acm:9:home"));
    EXPECT_TRUE(m_recorder.WaitFor("acm:10:home:0"));
    // QueryInfo brings m_intf up to date before its state and SSID are read.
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
    // The strength falls from 80 to 55 on the access point in use, which is what gets reported as
    // "msm:8".
    Mock("SetProperty", {QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/ap1"),
                         QStringLiteral("org.freedesktop.NetworkManager.AccessPoint"), QStringLiteral("Strength"),
                         QVariant::fromValue(QDBusVariant(QVariant::fromValue(static_cast<uchar>(55))))});
    EXPECT_TRUE(m_recorder.WaitFor("msm:8"));

    // A disconnect also reports two steps, 20 and then 21, both naming the network.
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
    // With the profile gone, a second removal and a connect both fail in the call itself and not
    // through a later notification.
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
    // The notification tells that the backend has read the new connection, so the counting below
    // starts from a settled state.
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
    // Talks to the mock's control interface on this connection, where the log of calls is kept,
    // unlike the fixture's OnConnection, which uses the service's own interface.
    auto onConnection = [&](const char* method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                        QString::fromLatin1(kMock), QString::fromLatin1(method));
        m.setArguments(args);
        return m_control->call(m, QDBus::Block, 5000);
    };
    // Counts the GetSettings calls logged for this connection since the last ClearCalls, whoever
    // made them. Asking for the log is a different method and doesn't add to the count.
    auto settingsReads = [&] {
        const QDBusMessage r = onConnection("GetMethodCalls", {QStringLiteral("GetSettings")});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        const QDBusArgument calls = r.arguments().value(0).value<QDBusArgument>();
        int n = 0;
        calls.beginArray();
        while (!calls.atEnd()) {
            // The value itself isn't needed, but reading it moves on to the next element; without
            // that atEnd would not become true.
            calls.asVariant();
            ++n;
        }
        calls.endArray();
        return n;
    };
    ASSERT_GE(settingsReads(), 1) << "the first refresh read them";
    // Starts the count afresh, so the two listings that follow can be held to exactly zero reads.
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
    // The settings are read whole, changed in one place and sent back whole, because Update takes
    // the complete settings and not just a difference.
    settings[QStringLiteral("connection")][QStringLiteral("autoconnect-priority")] = 7;
    QDBusMessage update = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), path, QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
        QStringLiteral("Update"));
    update << QVariant::fromValue(settings);
    m_recorder.Clear();
    // Cleared after the test's own GetSettings call above, which the mock has logged too and which
    // would otherwise count as a read by the backend.
    onConnection("ClearCalls", {});
    ASSERT_EQ(m_control->call(update, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(m_recorder.WaitFor("acm:15")) << "the change is reported";
    // An earlier change may still be reported: wait for this one's read.
    ASSERT_TRUE(WaitUntil([&] { return settingsReads() >= 1; }));
    ASSERT_EQ(listProfiles(), 1);
    ASSERT_EQ(listProfiles(), 1);
    // One read serves the signal and both listings: whichever comes first fetches the settings,
    // and the others use the stored copy.
    EXPECT_EQ(settingsReads(), 1) << "read once after the change, whoever asked first";
}

TEST_F(NmBackendTest, DeviceFailureIsAFailedConnection) {
    m_recorder.Clear();
    // The device goes through preparing to failed, with a reason.
    for (std::uint32_t state : {40u, 120u}) {
        // The property is set first so that the service's state agrees with the signals sent next.
        Mock("SetProperty", {m_device, QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("State"),
                             QVariant::fromValue(QDBusVariant(QVariant::fromValue(state)))});
    }
    // The StateChanged signals are sent by hand because they carry the reason, which the State
    // property doesn't. Their three numbers are the new state, the old state and the reason.
    QDBusMessage signal = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m_device,
                                                         QString::fromLatin1(kMock), QStringLiteral("EmitSignal"));
    signal.setArguments({QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("StateChanged"),
                         QStringLiteral("uuu"), QVariantList{40u, 30u, 0u}});
    m_control->call(signal, QDBus::Block, 5000);
    // The step from 40 to 120 (failed) has reason 7, which is passed on unchanged as the last
    // field of "acm:10::7".
    signal.setArguments({QStringLiteral("org.freedesktop.NetworkManager.Device"), QStringLiteral("StateChanged"),
                         QStringLiteral("uuu"), QVariantList{120u, 40u, 7u}});
    m_control->call(signal, QDBus::Block, 5000);
    // The SSID field is empty because no network was chosen: the device only changed state.
    EXPECT_TRUE(m_recorder.WaitFor("acm:9:"));
    EXPECT_TRUE(m_recorder.WaitFor("acm:10::7"));
}

// While the service answers nothing, every call returns at once from what was
// read, changes show at once, and the caller's loop keeps running; once the
// service answers, the changes land in the order they were made.
TEST_F(NmBackendTest, TheCallerNeverWaitsForAServiceThatHangs) {
    // Saved before the hold, so the backend has a profile in its copy to list while the service is
    // silent.
    SaveProfile(QStringLiteral("home"), QStringLiteral("password1"));
    // The held call stays unanswered until ReleaseHold. It also serves as the proof: as long as it
    // is unfinished, the service has answered nothing.
    QDBusPendingCall hang = m_bus.Hold(QString::fromLatin1(kService), QString::fromLatin1(kNmPath));
    ASSERT_FALSE(hang.isFinished()) << hang.error().message().toStdString();
    m_recorder.Clear();

    Interfaces found;
    ASSERT_EQ(m_handle->EnumInterface(&found), WLAN_OK);
    EXPECT_EQ(found.items.size(), 1u);
    EXPECT_EQ(ProfileNames(), std::vector<QString>{QStringLiteral("home")});
    Networks networks;
    ASSERT_EQ(m_intf->EnumVisibleNetwork(&networks), WLAN_OK);
    EXPECT_EQ(networks.items.size(), 3u) << "home with its profile, home, cafe";
    EXPECT_EQ(m_intf->QueryInfo(), WLAN_OK);

    CWlanProf cafe(m_intf.get());
    ASSERT_EQ(cafe.BindSSID(QStringLiteral("cafe")), WLAN_OK);
    ASSERT_TRUE(cafe.SetConnectionMode(false, false));  // connected only by the connect below
    ASSERT_EQ(cafe.Save(), WLAN_OK);
    // A new profile goes to the end of the list at once, though the service doesn't know it yet.
    EXPECT_EQ(ProfileNames(), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("cafe")}));
    ASSERT_EQ(CWlanProf::Move(m_intf.get(), QStringLiteral("cafe"), 0), WLAN_OK);
    EXPECT_EQ(ProfileNames(), (std::vector<QString>{QStringLiteral("cafe"), QStringLiteral("home")}));
    // With two profiles the valid places are 0 and 1, so 2 is refused in the call itself, from the
    // backend's own list.
    EXPECT_EQ(CWlanProf::Move(m_intf.get(), QStringLiteral("cafe"), 2), WLAN_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(CWlanProf::Remove(m_intf.get(), QStringLiteral("home")), WLAN_OK);
    EXPECT_EQ(ProfileNames(), std::vector<QString>{QStringLiteral("cafe")});
    // The service still holds home at this point; the answer comes from the list, where home is
    // already gone.
    EXPECT_EQ(CWlanProf::Remove(m_intf.get(), QStringLiteral("home")), WLAN_ERROR_NOT_FOUND);
    // The service has no connection for cafe yet, so this can only succeed if it is carried out
    // after the save.
    ASSERT_EQ(m_intf->Connect(QStringLiteral("cafe")), WLAN_OK);
    EXPECT_EQ(m_intf->Scan(), WLAN_OK);

    EXPECT_TRUE(PostedEventHandled());
    // Checked after everything above, so none of those calls can have waited for an answer.
    EXPECT_FALSE(hang.isFinished()) << "all of it happened while the service held every answer";
    m_bus.ReleaseHold();

    EXPECT_TRUE(m_recorder.WaitFor("acm:10:cafe:0")) << "the connect ran after the save";
    ASSERT_TRUE(WaitUntil([&] { return PathOf(QStringLiteral("home")).isEmpty(); }));
    const QString path = PathOf(QStringLiteral("cafe"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(ConnectionPaths().size(), 1);
    // The first of two profiles gets priority 2 and the second 1. The move was made while home was
    // still listed, hence 2; an order worked out after home's removal would have given 1.
    EXPECT_EQ(SettingsAt(path).value(QStringLiteral("connection")).value(QStringLiteral("autoconnect-priority")).toInt(), 2)
        << "the order was stored before home went";
    EXPECT_EQ(ProfileNames(), std::vector<QString>{QStringLiteral("cafe")});
    // rfind with position 0 only matches at the start of the entry, so this finds a report of a
    // refused change, whatever its profile or reason.
    for (const std::string& entry : m_recorder.Entries())
        EXPECT_EQ(entry.rfind("acm:256", 0), std::string::npos) << entry;
}

// Profiles another program adds, changes and removes reach the list, each
// reported once the backend has read it.
TEST_F(NmBackendTest, TheProfileListFollowsOtherPrograms) {
    SaveProfile(QStringLiteral("home"), QStringLiteral("password1"));
    QMap<QString, QVariantMap> cafe;
    cafe[QStringLiteral("connection")] = QVariantMap{{QStringLiteral("id"), QStringLiteral("cafe")},
                                                     {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
                                                     {QStringLiteral("autoconnect"), false}};
    // The SSID is a byte array in NetworkManager's settings, not a string, so it has to be passed
    // as a QByteArray.
    cafe[QStringLiteral("802-11-wireless")] = QVariantMap{{QStringLiteral("ssid"), QByteArray("cafe")}};
    // The steps build on each other and must run in this order: home alone, then home and cafe,
    // then cafe and home, then cafe alone.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<QString> expected;
    };
    const Step steps[] = {
        {"added",
         [&] {
             QDBusMessage add = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kSettingsPath),
                                                               QString::fromLatin1(kSettingsIface),
                                                               QStringLiteral("AddConnection"));
             add << QVariant::fromValue(cafe);
             ASSERT_EQ(m_control->call(add, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
         },
         {QStringLiteral("home"), QStringLiteral("cafe")}},
        {"put first",
         [&] {
             auto settings = SettingsAt(PathOf(QStringLiteral("cafe")));
             // A higher autoconnect-priority puts a connection nearer the front, so 5 moves cafe
             // ahead of home.
             settings[QStringLiteral("connection")][QStringLiteral("autoconnect-priority")] = 5;
             ASSERT_EQ(OnConnection(PathOf(QStringLiteral("cafe")), "Update", {QVariant::fromValue(settings)}).type(),
                       QDBusMessage::ReplyMessage);
         },
         {QStringLiteral("cafe"), QStringLiteral("home")}},
        {"removed",
         [&] {
             ASSERT_EQ(OnConnection(PathOf(QStringLiteral("home")), "Delete").type(), QDBusMessage::ReplyMessage);
         },
         {QStringLiteral("cafe")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        m_recorder.Clear();
        step.change();
        ASSERT_TRUE(m_recorder.WaitFor("acm:15"));
        // An earlier change may still be reported: wait for this one.
        EXPECT_TRUE(WaitUntil([&] { return ProfileNames() == step.expected; }));
        // WaitUntil only says whether the list fitted in time; this comparison prints the actual
        // names when it didn't.
        EXPECT_EQ(ProfileNames(), step.expected);
    }
}

// A change the service refuses after the call returned is reported with the
// name of the profile changed, what the change was and the error, and the
// list goes back to what the service holds.
TEST_F(NmBackendTest, ARefusedChangeIsReportedAndUndone) {
    struct Case {
        const char* what;
        const char* refusedMethod;  // on the connection "home", or AddConnection on the settings
        std::function<std::uint32_t()> change;
        // The report reads profile, change, reason. The change is 0 for a save, 1 for a removal
        // and 2 for a reorder.
        std::string report;
        std::vector<QString> after;
    };
    // The overrides are not taken back between cases, so a later case runs with the earlier
    // refusals still in place. Each case needs only its own method to be refused.
    const Case cases[] = {
        {"save over a profile", "Update",
         [&] {
             CWlanProf home(m_intf.get());
             EXPECT_EQ(home.Load(QStringLiteral("home")), WLAN_OK);
             // Changes whether home connects by itself. Had the refused update gone through, the
             // comparison with homeBefore would show it.
             EXPECT_TRUE(home.SetConnectionMode(false, false));
             return home.Save();
         },
         "acm:256:home:0:5", {QStringLiteral("home"), QStringLiteral("cafe")}},
        {"delete", "Delete", [&] { return CWlanProf::Remove(m_intf.get(), QStringLiteral("home")); }, "acm:256:home:1:5",
         {QStringLiteral("home"), QStringLiteral("cafe")}},
        {"reorder", "Update", [&] { return CWlanProf::Move(m_intf.get(), QStringLiteral("home"), 1); },
         "acm:256:home:2:5", {QStringLiteral("home"), QStringLiteral("cafe")}},
        {"new profile", "AddConnection",
         [&] {
             CWlanProf office(m_intf.get());
             EXPECT_EQ(office.BindSSID(QStringLiteral("office")), WLAN_OK);
             return office.Save();
         },
         "acm:256:office:0:5", {QStringLiteral("home"), QStringLiteral("cafe")}},
    };
    // A third network, for a new profile; it is seen once read.
    Mock("AddAccessPoint", {m_device, QStringLiteral("ap3"), QStringLiteral("office"), QStringLiteral("00:11:22:33:44:77"),
                            2u, 2462u, 54000u, QVariant::fromValue(static_cast<uchar>(30)), 0u});
    ASSERT_TRUE(WaitUntil([&] {
        // A new collection for each poll, since a reused one would keep the entries of earlier
        // polls and spoil the count.
        Networks networks;
        return m_intf->EnumVisibleNetwork(&networks) == WLAN_OK && networks.items.size() == 3;
    }));
    SaveProfile(QStringLiteral("home"), QStringLiteral("password1"));
    SaveProfile(QStringLiteral("cafe"), QString());
    ASSERT_EQ(ProfileNames(), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("cafe")}));
    // What the service holds of home: whether it connects by itself, its
    // key and its place.
    auto homeHeld = [&] {
        // The key can be read through GetSettings here because this test leaves the template's own
        // method in place.
        const auto settings = SettingsAt(PathOf(QStringLiteral("home")));
        return std::make_tuple(settings.value(QStringLiteral("connection")).value(QStringLiteral("autoconnect")),
                               settings.value(QStringLiteral("802-11-wireless-security")).value(QStringLiteral("psk")),
                               settings.value(QStringLiteral("connection")).value(QStringLiteral("autoconnect-priority")));
    };
    const auto homeBefore = homeHeld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // AddConnection belongs to the settings object, the other methods to a single connection,
        // so both the object and the interface depend on this.
        const bool onSettings = std::string(c.refusedMethod) == "AddConnection";
        // The reorder updates cafe first (it moves up): refuse it there.
        const QString refusedAt = onSettings ? QString::fromLatin1(kSettingsPath)
                                             : PathOf(std::string(c.what) == "reorder" ? QStringLiteral("cafe")
                                                                                        : QStringLiteral("home"));
        const char* iface = onSettings ? kSettingsIface : kConnIface;
        // Delete takes no arguments, while Update and AddConnection take the whole settings. Only
        // AddConnection returns something, the new connection's path.
        const bool takesSettings = std::string(c.refusedMethod) != "Delete";
        Override(refusedAt, iface, c.refusedMethod, takesSettings ? "a{sa{sv}}" : "", onSettings ? "o" : "", kRefuse);
        m_recorder.Clear();
        // The call succeeds although the service will refuse, because the refusal arrives later.
        // For the reorder the report names home, the profile that was moved, even though the
        // update refused is the one for cafe.
        EXPECT_EQ(c.change(), WLAN_OK) << "taken at once";
        EXPECT_TRUE(m_recorder.WaitFor(c.report));
        EXPECT_TRUE(WaitUntil([&] { return ProfileNames() == c.after; }));
        EXPECT_EQ(ProfileNames(), c.after);
        // Nothing was removed by the refused delete and nothing was added by the refused new
        // profile.
        EXPECT_EQ(ConnectionPaths().size(), 2);
        EXPECT_EQ(homeHeld(), homeBefore) << "the service kept what it had";
    }
}

// Against a service that keeps secrets apart and replaces the settings whole
// on an update: a reorder and a save that keeps the protected key both send
// every key along, fetched without the caller waiting.
TEST_F(NmBackendTest, AReorderAndAKeptKeyKeepEverySecret) {
    // The addresses must differ per access point: a name starting with 'o' gets 77 as its last
    // part, the other one 88.
    for (const char* ssid : {"office", "lab"})
        Mock("AddAccessPoint", {m_device, QString::fromLatin1(ssid), QString::fromLatin1(ssid),
                                QStringLiteral("00:11:22:33:44:%1").arg(ssid[0] == 'o' ? 77 : 88), 2u, 2462u, 54000u,
                                QVariant::fromValue(static_cast<uchar>(30)), 0x108u});
    ASSERT_TRUE(WaitUntil([&] {
        Networks networks;
        return m_intf->EnumVisibleNetwork(&networks) == WLAN_OK && networks.items.size() == 4;
    }));
    // Each network has a key of its own, so keys that got mixed up would be noticed as well as
    // lost ones.
    const std::vector<std::pair<QString, QString>> keys = {{QStringLiteral("home"), QStringLiteral("password1")},
                                                           {QStringLiteral("office"), QStringLiteral("password2")},
                                                           {QStringLiteral("lab"), QStringLiteral("password3")}};
    // All three are saved while the template's own methods are still in place; their order here is
    // the order of the list later on.
    for (const auto& [ssid, key] : keys)
        SaveProfile(ssid, key);
    for (const auto& [ssid, key] : keys) {
        const QString path = PathOf(ssid);
        Override(path, kConnIface, "GetSettings", "", "a{sa{sv}}", kGetSettingsWithoutSecrets);
        Override(path, kConnIface, "GetSecrets", "s", "a{sa{sv}}", kGetSecrets);
        Override(path, kConnIface, "Update", "a{sa{sv}}", "", kUpdateReplacing);
        // The backend reads the settings again, now without the key.
        m_recorder.Clear();
        // The signal changes nothing in the connection. It makes the backend replace its copy,
        // which may hold the key from the save, by one without it, so the key must then be fetched
        // with GetSecrets.
        MockOn(path, "EmitSignal", {QString::fromLatin1(kConnIface), QStringLiteral("Updated"), QString(),
                                    QVariant::fromValue(QVariantList())});
        ASSERT_TRUE(m_recorder.WaitFor("acm:15"));
    }
    auto secretOf = [&](const QString& ssid) {
        return SettingsAt(PathOf(ssid), "GetSecrets", {QStringLiteral("802-11-wireless-security")})
            .value(QStringLiteral("802-11-wireless-security"))
            .value(QStringLiteral("psk"))
            .toString();
    };
    auto held = [&](const QString& ssid, const char* key) {
        return SettingsAt(PathOf(ssid)).value(QStringLiteral("connection")).value(QString::fromLatin1(key));
    };
    // A condition for the rest of the test: if GetSettings still gave the key away, an update
    // could keep it without asking for secrets.
    ASSERT_EQ(SettingsAt(PathOf(QStringLiteral("home"))).value(QStringLiteral("802-11-wireless-security")).count(
                  QStringLiteral("psk")),
              0)
        << "the stand-in hands the key out only as a secret";

    ASSERT_EQ(ProfileNames(), (std::vector<QString>{QStringLiteral("home"), QStringLiteral("office"), QStringLiteral("lab")}));
    ASSERT_EQ(CWlanProf::Move(m_intf.get(), QStringLiteral("lab"), 0), WLAN_OK);
    EXPECT_EQ(ProfileNames(), (std::vector<QString>{QStringLiteral("lab"), QStringLiteral("home"), QStringLiteral("office")}));
    // With three profiles the priorities run 3, 2, 1 from the front. The service replaces the
    // settings whole on an update, so each connection renumbered here would lose a key that wasn't
    // sent along.
    ASSERT_TRUE(WaitUntil([&] {
        return held(QStringLiteral("lab"), "autoconnect-priority").toInt() == 3 &&
               held(QStringLiteral("home"), "autoconnect-priority").toInt() == 2 &&
               held(QStringLiteral("office"), "autoconnect-priority").toInt() == 1;
    })) << "the service holds the new order";
    for (const auto& [ssid, key] : keys)
        EXPECT_EQ(secretOf(ssid), key) << ssid.toStdString();

    CWlanProf home(m_intf.get());
    ASSERT_EQ(home.Load(QStringLiteral("home")), WLAN_OK);
    // The profile holds no readable key, so the service can only end up with "password1" if the
    // save fetches the stored one.
    ASSERT_TRUE(home.IsKeyProtected());
    ASSERT_TRUE(home.SetConnectionMode(false, false));
    ASSERT_EQ(home.Save(), WLAN_OK);
    ASSERT_TRUE(WaitUntil([&] { return !held(QStringLiteral("home"), "autoconnect").toBool(); }));
    EXPECT_EQ(secretOf(QStringLiteral("home")), QStringLiteral("password1"));
    // The save must also keep home's place; losing its priority of 2 would move it in the list.
    EXPECT_EQ(ProfileNames(), (std::vector<QString>{QStringLiteral("lab"), QStringLiteral("home"), QStringLiteral("office")}));
}

// The service leaves the bus: its interface is announced gone, and nothing of
// it is listed any more.
TEST_F(NmBackendTest, TheServiceLeavingTakesItsInterfaceAlong) {
    SaveProfile(QStringLiteral("home"), QStringLiteral("password1"));
    m_recorder.Clear();
    // Only the service goes; the bus itself keeps running, so the backend stays connected and sees
    // the service leave.
    m_bus.StopService();
    EXPECT_TRUE(m_recorder.WaitFor("acm:14"));
    Interfaces found;
    ASSERT_EQ(m_handle->EnumInterface(&found), WLAN_OK);
    EXPECT_TRUE(found.items.empty());
    Collect<WLAN_PROFILE_INFO> profiles;
    // m_intf still exists as an object, but its interface is gone. The caller gets an error and
    // not an empty list, which would look like an interface without profiles.
    EXPECT_EQ(m_intf->EnumProfile(&profiles), WLAN_ERROR_NOT_FOUND);
    EXPECT_TRUE(profiles.items.empty());
}

// A connect or scan the service refuses after the call returned ends as a
// failed connection or a failed scan; a refused disconnect reports the
// connection that is still up.
TEST_F(NmBackendTest, ARefusedConnectOrScanIsReported) {
    // Connected only when asked: each connect is reported once.
    SaveProfile(QStringLiteral("home"), QStringLiteral("password1"), false);
    struct Case {
        const char* what;
        QString object;
        const char* interface;
        const char* method;
        const char* in;
        const char* out;
        // Makes the call under test and returns its result. Steps the call needs beforehand, such
        // as connecting first, belong in here as well.
        std::function<std::uint32_t()> call;
        std::string report;
    };
    // The order matters because the overrides stay in place: the disconnect case needs a connect
    // that works, and the next case makes the service refuse those.
    const Case cases[] = {
        {"disconnect", QString::fromLatin1(kNmPath), "org.freedesktop.NetworkManager", "DeactivateConnection", "o", "",
         [&] {
             EXPECT_EQ(m_intf->Connect(QStringLiteral("home")), WLAN_OK);
             EXPECT_TRUE(m_recorder.WaitFor("acm:10:home:0"));
             // The disconnect needs a connection that is up in the caller's view, so the state is
             // polled and not taken from the notification alone.
             EXPECT_TRUE(WaitUntil([&] {
                 return m_intf->QueryInfo() == WLAN_OK && m_intf->State() == wlan_interface_state_connected;
             }));
             // The successful connect has just recorded "acm:10:home:0", the same text this case
             // expects for a connection that is still up. Without the Clear the old entry would
             // pass for the new report.
             m_recorder.Clear();
             return m_intf->Disconnect();
         },
         "acm:10:home:0"},
        {"connect", QString::fromLatin1(kNmPath), "org.freedesktop.NetworkManager", "ActivateConnection", "ooo", "o",
         [&] { return m_intf->Connect(QStringLiteral("home")); }, "acm:10:home:5"},
        {"scan", m_device, "org.freedesktop.NetworkManager.Device.Wireless", "RequestScan", "a{sv}", "",
         [&] { return m_intf->Scan(); }, "acm:8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Override(c.object, c.interface, c.method, c.in, c.out, kRefuse);
        m_recorder.Clear();
        // As with profile changes, the call itself succeeds and the refusal shows only in the
        // report: reason 5 for the connect, code 8 for the scan.
        EXPECT_EQ(c.call(), WLAN_OK) << "taken at once";
        EXPECT_TRUE(m_recorder.WaitFor(c.report));
    }
}

}  // namespace
