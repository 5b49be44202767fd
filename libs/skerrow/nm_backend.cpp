/*
 * Serves the WLAN client interface from NetworkManager over D-Bus. A worker thread makes the calls
 * to that service, hears its signals and fills a mutex-protected cache of devices and stored
 * connections. Client queries are answered from that cache. Profile writes are checked locally,
 * laid over the cache as pending changes and queued to the worker, which performs them, reads the
 * result back and removes the overlay. Signals lead to a fresh read first and a notification
 * afterwards, so a client asking from its callback finds current data. Notifications must be sent
 * without the cache lock held.
 */
#include "libs/skerrow/nm_backend.h"

#include "libs/skerrow/notify_registry.h"
#include "libs/skerrow/profile_xml.h"
#include "libs/skerrow/stored_profile.h"
#include "libs/skerrow/trace.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>

using NmSettings = QMap<QString, QVariantMap>;
using NmStringMap = QMap<QString, QString>;

namespace skerrow {

namespace {

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kNmPath[] = "/org/freedesktop/NetworkManager";
constexpr char kNmIface[] = "org.freedesktop.NetworkManager";
constexpr char kDeviceIface[] = "org.freedesktop.NetworkManager.Device";
constexpr char kWirelessIface[] = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr char kApIface[] = "org.freedesktop.NetworkManager.AccessPoint";
constexpr char kSettingsPath[] = "/org/freedesktop/NetworkManager/Settings";
constexpr char kSettingsIface[] = "org.freedesktop.NetworkManager.Settings";
constexpr char kConnIface[] = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr char kActiveIface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kPropsIface[] = "org.freedesktop.DBus.Properties";
constexpr char kSecurity[] = "802-11-wireless-security";
constexpr char kWireless[] = "802-11-wireless";
// The user-data key under which the profile XML is kept beside the settings.
constexpr char kXmlKey[] = "org.tarnwell.wlan-profile";
// Every call runs on the backend's own thread, so a slow answer holds up
// only the backend's queue: the bus's usual time-out.
constexpr int kCallTimeoutMs = 25000;
// After a read the service did not answer, it is tried again this much later.
constexpr int kRetryMs = 5000;

// Reported for errors whose name ErrorOf does not recognise.
constexpr std::uint32_t kErrorGenFailure = 31;

// Lists just the states this code names. Others are sorted by range: a state of 80 counts as
// connected in WlanStateOf and as activating in Activating.
enum NmDeviceState : std::uint32_t {
    NM_UNMANAGED = 10,
    NM_UNAVAILABLE = 20,
    NM_DISCONNECTED = 30,
    NM_PREPARE = 40,
    NM_CONFIG = 50,
    NM_NEED_AUTH = 60,
    NM_IP_CONFIG = 70,
    NM_ACTIVATED = 100,
    NM_DEACTIVATING = 110,
    NM_FAILED = 120,
};

// The first test takes everything below 30, so unmanaged and unavailable devices both read as not
// ready. The order of the tests matters, because whatever is left over counts as connected.
std::uint32_t WlanStateOf(std::uint32_t nm) {
    if (nm < NM_DISCONNECTED)
        return wlan_interface_state_not_ready;
    if (nm == NM_DISCONNECTED || nm == NM_FAILED)
        return wlan_interface_state_disconnected;
    if (nm == NM_PREPARE || nm == NM_CONFIG)
        return wlan_interface_state_associating;
    if (nm == NM_NEED_AUTH)
        return wlan_interface_state_authenticating;
    if (nm == NM_DEACTIVATING)
        return wlan_interface_state_disconnecting;
    return wlan_interface_state_connected;  // IP configuration up to activated: the link is up
}

bool Activating(std::uint32_t nm) { return nm >= NM_PREPARE && nm < NM_ACTIVATED; }

// Matches parts of the error name, since the same kind of error comes under the prefixes of
// different interfaces. Whatever is not an error message counts as success. NoReply maps to
// "service not active", so a caller that must tell a slow service from an absent one asks NoAnswer
// first.
std::uint32_t ErrorOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return WLAN_OK;
    const QString name = reply.errorName();
    if (name.contains(QLatin1String("ServiceUnknown")) || name.contains(QLatin1String("NoReply")) ||
        name.contains(QLatin1String("Disconnected")) || name.contains(QLatin1String("NoServer")))
        return WLAN_ERROR_SERVICE_NOT_ACTIVE;
    if (name.contains(QLatin1String("AccessDenied")) || name.contains(QLatin1String("NotAuthorized")) ||
        name.contains(QLatin1String("PermissionDenied")))
        return WLAN_ERROR_ACCESS_DENIED;
    if (name.contains(QLatin1String("UnknownObject")) || name.contains(QLatin1String("UnknownConnection")) ||
        name.contains(QLatin1String("DoesNotExist")))
        return WLAN_ERROR_NOT_FOUND;
    if (name.contains(QLatin1String("InvalidConnection")) || name.contains(QLatin1String("InvalidProperty")))
        return WLAN_ERROR_BAD_PROFILE;
    return kErrorGenFailure;
}

// Access-point security flags to the default authentication and cipher.
void SecurityOf(std::uint32_t flags, std::uint32_t wpa, std::uint32_t rsn, WLAN_AVAILABLE_NETWORK& n) {
    constexpr std::uint32_t kPairTkip = 0x4, kPairCcmp = 0x8, kPsk = 0x100, kEap = 0x200, kSae = 0x400;
    // CCMP wins when both pairwise ciphers are offered; the fallback applies when neither bit is
    // set.
    auto cipher = [&](std::uint32_t f, std::uint32_t fallback) {
        if (f & kPairCcmp)
            return static_cast<std::uint32_t>(DOT11_CIPHER_ALGO_CCMP);
        if (f & kPairTkip)
            return static_cast<std::uint32_t>(DOT11_CIPHER_ALGO_TKIP);
        return fallback;
    };
    // The strongest offer is taken first: RSN before WPA, and within each EAP before a pre-shared
    // key. An access point with rsn 0x10C, which is PSK with both ciphers, becomes RSNA_PSK with
    // CCMP. The privacy bit in flags means WEP only after these tests have failed.
    if (rsn & kEap) {
        n.dot11DefaultAuthAlgorithm = DOT11_AUTH_ALGO_RSNA;
        n.dot11DefaultCipherAlgorithm = cipher(rsn, DOT11_CIPHER_ALGO_CCMP);
    } else if (rsn & (kPsk | kSae)) {
        n.dot11DefaultAuthAlgorithm = DOT11_AUTH_ALGO_RSNA_PSK;
        n.dot11DefaultCipherAlgorithm = cipher(rsn, DOT11_CIPHER_ALGO_CCMP);
    } else if (wpa & kEap) {
        n.dot11DefaultAuthAlgorithm = DOT11_AUTH_ALGO_WPA;
        n.dot11DefaultCipherAlgorithm = cipher(wpa, DOT11_CIPHER_ALGO_TKIP);
    } else if (wpa & kPsk) {
        n.dot11DefaultAuthAlgorithm = DOT11_AUTH_ALGO_WPA_PSK;
        n.dot11DefaultCipherAlgorithm = cipher(wpa, DOT11_CIPHER_ALGO_TKIP);
    } else if (flags & 0x1) {
        n.dot11DefaultAuthAlgorithm = DOT11_AUTH_ALGO_80211_OPEN;
        n.dot11DefaultCipherAlgorithm = DOT11_CIPHER_ALGO_WEP;
    } else {
        n.dot11DefaultAuthAlgorithm = DOT11_AUTH_ALGO_80211_OPEN;
        n.dot11DefaultCipherAlgorithm = DOT11_CIPHER_ALGO_NONE;
    }
    n.bSecurityEnabled = n.dot11DefaultCipherAlgorithm != DOT11_CIPHER_ALGO_NONE;
}

// The name of the security setting that holds the key: the pre-shared key,
// or the WEP key in the slot the settings use.
QString SecretKeyName(const QVariantMap& security) {
    // A missing slot number reads as 0 and gives wep-key0.
    if (security.value(QStringLiteral("key-mgmt")).toString() == QLatin1String("none"))
        return QStringLiteral("wep-key%1").arg(security.value(QStringLiteral("wep-tx-keyidx")).toUInt());
    return QStringLiteral("psk");
}

// Nested D-Bus containers can arrive still packed as a QDBusArgument, which toMap would turn into
// an empty map; hence the test before the plain conversion.
QVariantMap MapOf(const QVariant& v) {
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

NmStringMap StringMapOf(const QVariant& v) {
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<NmStringMap>(v.value<QDBusArgument>());
    return {};
}

// Accepts both the packed form received from the bus and a plain string list built locally.
QStringList StringsOf(const QVariant& v) {
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(v.value<QDBusArgument>());
    return v.toStringList();
}

// A stored connection together with its settings. The path is empty for a new profile whose save
// is still pending, so such an entry must not be used for calls to the service.
struct Connection {
    QString path;
    NmSettings settings;
    QString Id() const { return settings.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString(); }
    QByteArray Ssid() const { return settings.value(kWireless).value(QStringLiteral("ssid")).toByteArray(); }
};

}  // namespace

class NmBackend;

// Lives on the backend's own thread: receives NetworkManager's signals there,
// and every call to the service runs there, so the caller's thread never
// waits for the service.
class NmReceiver : public QObject {
    Q_OBJECT
public:
    // The timer is made a child of the receiver so that moveToThread takes it along; a timer has
    // to be started and stopped on the thread it lives on.
    explicit NmReceiver(NmBackend* backend) : m_backend(backend), m_retry(this) { m_retry.setSingleShot(true); }
    QTimer& Retry() { return m_retry; }
public Q_SLOTS:
    void onDeviceStateChanged(const QDBusMessage& message);
    void onPropertiesChanged(const QDBusMessage& message);
    void onConnectionsChanged(const QDBusMessage& message);
    void onDevicesChanged(const QDBusMessage& message);

private:
    // Not owned. The backend's destructor waits for the thread to end, so no slot runs with this
    // pointer after the backend is gone.
    NmBackend* m_backend;
    QTimer m_retry;
};

// Threads: the WlanBackend calls come from the client's thread and read only
// what this backend keeps (the devices and the stored connections as last
// read, with the profile changes not yet done on top). Whatever needs the
// service is queued, in order, to the backend's own thread: the reads that
// keep the cache current (at start and on the service's signals) and the
// writes. A write's local checks answer at once; a failure the service
// reports later arrives as wlan_notification_acm_profile_write_fail (a
// refused connect as a failed connection_complete, a refused scan as
// scan_fail). Notifications are delivered on the backend's thread.
class NmBackend : public WlanBackend {
public:
    explicit NmBackend(const QString& address);
    ~NmBackend() override;

    bool Available() override;
    std::uint32_t OpenHandle(std::uintptr_t* handle) override;
    std::uint32_t CloseHandle(std::uintptr_t handle) override;
    std::uint32_t RegisterNotification(std::uintptr_t handle, std::uint32_t mask, WLAN_NOTIFICATION_CALLBACK callback,
                                       void* context) override;
    std::uint32_t EnumInterfaces(std::uintptr_t handle, std::vector<WLAN_INTERFACE_INFO>& out) override;
    std::uint32_t QueryInterfaceState(std::uintptr_t handle, const WLAN_GUID& intf, std::uint32_t& state) override;
    std::uint32_t QueryConnection(std::uintptr_t handle, const WLAN_GUID& intf,
                                  WLAN_CONNECTION_ATTRIBUTES& out) override;
    std::uint32_t Scan(std::uintptr_t handle, const WLAN_GUID& intf) override;
    std::uint32_t Disconnect(std::uintptr_t handle, const WLAN_GUID& intf) override;
    std::uint32_t GetAvailableNetworkList(std::uintptr_t handle, const WLAN_GUID& intf,
                                          std::vector<WLAN_AVAILABLE_NETWORK>& out) override;
    std::uint32_t GetProfileList(std::uintptr_t handle, const WLAN_GUID& intf,
                                 std::vector<WLAN_PROFILE_INFO>& out) override;
    std::uint32_t Connect(std::uintptr_t handle, const WLAN_GUID& intf, const QString& profileName,
                          const DOT11_SSID& ssid, std::uint32_t bssType) override;
    std::uint32_t GetProfile(std::uintptr_t handle, const WLAN_GUID& intf, const QString& name, QString& xml) override;
    std::uint32_t SetProfile(std::uintptr_t handle, const WLAN_GUID& intf, const QString& xml,
                             QString& reason) override;
    std::uint32_t DeleteProfile(std::uintptr_t handle, const WLAN_GUID& intf, const QString& name) override;
    std::uint32_t SetProfilePosition(std::uintptr_t handle, const WLAN_GUID& intf, const QString& name,
                                     std::uint32_t position) override;

    // Signal handlers and work (the backend's thread).
    void DeviceStateChanged(const QString& path, std::uint32_t newState, std::uint32_t oldState,
                            std::uint32_t reason);
    void PropertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed);
    void ConnectionListChanged();
    void ConnectionUpdated(const QString& path);
    void RequestView(std::function<void()> then = {});
    void Reread();

private:
    // A WiFi device as last read.
    struct DeviceView {
        QString path;
        QString iface;
        QString driver;
        // Kept in the service's own numbering and translated by WlanStateOf when a client asks.
        std::uint32_t state = 0;   // the service's device state
        QString connectionPath;    // the stored connection it runs; empty: none
        std::uint32_t quality = 0; // of the access point in use
        // Stays at this default unless the access point in use shows a higher bit rate or a 5 GHz
        // frequency.
        std::uint32_t phyType = dot11_phy_type_erp;
        std::vector<WLAN_AVAILABLE_NETWORK> networks;  // one per SSID, without profiles
    };
    // A profile change taken but not yet done by the service; readers see it
    // on top of the service's connections until it is done or refused.
    struct PendingChange {
        enum Kind { kSave, kDelete, kOrder };
        // Ties the entry to its queued work: AddPending gives it out and Finish removes the entry
        // by it.
        std::uint64_t id = 0;
        Kind kind = kSave;
        QString iface;
        QString name;
        NmSettings settings;                             // kSave, without the secret
        std::vector<std::pair<QString, int>> priorities;  // kOrder: name, autoconnect priority
    };

    // The backend's thread only.
    QDBusMessage Call(const QString& path, const char* interface, const char* method,
                      const QVariantList& args = {}) const;
    std::optional<QVariant> Property(const QString& path, const char* interface, const char* name) const;
    void RefreshView();
    bool ReadConnections();
    bool ReadSettings(const QString& path);
    std::optional<Connection> ServiceConnection(const QString& iface, const QString& name) const;
    std::string Secret(const Connection& c) const;
    void RunSave(std::uint64_t id, const QString& iface, const QString& name, NmSettings settings, bool keepSecret);
    void RunDelete(std::uint64_t id, const QString& iface, const QString& name);
    void RunOrder(std::uint64_t id, const QString& iface, const std::vector<std::pair<QString, int>>& priorities);
    // The pending change is done (rc WLAN_OK) or refused (told as
    // wlan_notification_acm_profile_write_fail).
    void Finish(std::uint64_t id, std::uint32_t rc);
    void DeliverStateChange(const QString& path, std::uint32_t newState, std::uint32_t oldState, std::uint32_t reason);
    void EmitProfileChange();
    void ScheduleRetry();

    // Any thread.
    void Run(std::function<void()> work);
    std::optional<DeviceView> FindDevice(const WLAN_GUID& guid) const;
    std::optional<DeviceView> DeviceAt(const QString& path) const;
    std::vector<Connection> ConnectionsLocked(const QString& iface, bool withPending) const;
    std::vector<Connection> ConnectionsFor(const QString& iface) const;
    std::optional<Connection> FindConnection(const QString& iface, const QString& name) const;
    std::uint64_t AddPending(PendingChange change);
    std::string XmlOf(const Connection& c) const;
    NmSettings SettingsOf(const StoredProfile& stored, const QString& iface, const Connection* existing) const;
    WLAN_CONNECTION_NOTIFICATION_DATA ActiveData(const DeviceView& device) const;
    void Emit(std::uint32_t source, std::uint32_t code, const WLAN_GUID& guid, const void* data, std::uint32_t size);

    // Must be declared before m_bus, whose initializer uses it.
    QString m_connectionName;
    QDBusConnection m_bus;
    QThread m_thread;
    NmReceiver* m_receiver = nullptr;
    NotifyRegistry m_registry;

    // The backend's thread only.
    bool m_viewQueued = false;
    // Work waiting for the next device read; it runs right after it, in the order it was asked
    // for.
    std::vector<std::function<void()>> m_afterView;
    // Needed at disconnect time, when the device no longer names its connection but the
    // notification still has to.
    std::map<QString, WLAN_CONNECTION_NOTIFICATION_DATA> m_lastConnection;  // device path -> last connection
    std::set<QString> m_started;  // devices whose connection start was reported

    // What the service said, as last read: the devices, the stored
    // connections and their settings (kept current by the service's signals,
    // so a refresh reads only what changed), and the changes not yet done.
    mutable std::mutex m_cacheLock;
    // Without a value the devices have not been read yet; an empty list means they were read and
    // there are none.
    std::optional<std::vector<DeviceView>> m_view;
    // Keeps the service's order, which decides between connections of equal priority.
    std::optional<QList<QDBusObjectPath>> m_paths;
    // Keyed by connection path. A listed path can be missing here if its settings could not be
    // read, and readers then leave it out.
    std::map<QString, NmSettings> m_settings;
    // In the order the changes were taken; readers apply them in that order, so a delete after a
    // save hides the profile.
    std::vector<PendingChange> m_pending;
    std::uint64_t m_nextChange = 1;
};

namespace {
// Gives each backend in the process its own bus connection name. Qt hands out the existing
// connection for a name already in use, and closing one backend would then cut off the other.
std::atomic<int> g_connectionCounter{0};

// An empty address selects the shared system bus connection. It has a name of its own, which is
// how the destructor knows not to close it.
QDBusConnection OpenBus(const QString& address, const QString& name) {
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(address, name);
}

// A call that got no answer in time: the service may still be there.
bool NoAnswer(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage &&
           (reply.errorName().contains(QLatin1String("NoReply")) ||
            reply.errorName().contains(QLatin1String("Timeout")));
}

// Works on its own copy. The key name is derived from the security section itself, so it must be
// worked out while that section is still complete.
NmSettings WithoutSecret(NmSettings settings) {
    auto it = settings.find(QString::fromLatin1(kSecurity));
    if (it != settings.end())
        it->remove(SecretKeyName(*it));
    return settings;
}

// A connection without a stored priority counts as 0, below those placed by SetProfilePosition,
// which gives out 1 and up.
int PriorityOf(const Connection& c) {
    return c.settings.value(QStringLiteral("connection")).value(QStringLiteral("autoconnect-priority")).toInt();
}
}  // namespace

NmBackend::NmBackend(const QString& address)
    : m_connectionName(QStringLiteral("twl-skerrow-nm-%1").arg(g_connectionCounter.fetch_add(1))),
      m_bus(OpenBus(address, m_connectionName)) {
    // The settings types must be registered before the first call that sends or receives them, or
    // Qt cannot convert them to D-Bus maps.
    qDBusRegisterMetaType<NmSettings>();
    qDBusRegisterMetaType<NmStringMap>();
    m_receiver = new NmReceiver(this);
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kService), m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, m_receiver);
    // Takes the retry timer and the service watcher along, as both are children of the receiver.
    m_receiver->moveToThread(&m_thread);
    // Deleted on its own thread when the thread ends, with its timer; work
    // still queued is dropped with it.
    QObject::connect(&m_thread, &QThread::finished, m_receiver, &QObject::deleteLater);
    // The receiver is given as context so that the handler runs on the backend's thread, where
    // blocking calls are allowed.
    QObject::connect(&m_receiver->Retry(), &QTimer::timeout, m_receiver, [this] { Reread(); });
    // The service started, restarted or went: what was read of it is void.
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, m_receiver, [this] {
        {
            std::lock_guard lock(m_cacheLock);
            // The device list is left alone here: the next read compares against it to report
            // interfaces that went away. With the path list unset, the next successful connection
            // read counts as a change.
            m_paths.reset();
            m_settings.clear();
        }
        Reread();
    });
    m_thread.start();
    const QString service = QString::fromLatin1(kService);
    // An empty object path subscribes to the signal from all devices; the handler takes the device
    // from the message.
    m_bus.connect(service, QString(), QString::fromLatin1(kDeviceIface), QStringLiteral("StateChanged"), m_receiver,
                  SLOT(onDeviceStateChanged(QDBusMessage)));
    m_bus.connect(service, QString(), QString::fromLatin1(kPropsIface), QStringLiteral("PropertiesChanged"),
                  m_receiver, SLOT(onPropertiesChanged(QDBusMessage)));
    // Property changes can also be sent as a signal on the object's own interface, with different
    // arguments. onPropertiesChanged sorts out both forms.
    for (const char* iface : {kDeviceIface, kWirelessIface, kApIface})
        m_bus.connect(service, QString(), QString::fromLatin1(iface), QStringLiteral("PropertiesChanged"), m_receiver,
                      SLOT(onPropertiesChanged(QDBusMessage)));
    for (const char* name : {"DeviceAdded", "DeviceRemoved"})
        m_bus.connect(service, QString::fromLatin1(kNmPath), QString::fromLatin1(kNmIface), QString::fromLatin1(name),
                      m_receiver, SLOT(onDevicesChanged(QDBusMessage)));
    for (const char* name : {"AccessPointAdded", "AccessPointRemoved"})
        m_bus.connect(service, QString(), QString::fromLatin1(kWirelessIface), QString::fromLatin1(name), m_receiver,
                      SLOT(onDevicesChanged(QDBusMessage)));
    for (const char* name : {"NewConnection", "ConnectionRemoved"})
        m_bus.connect(service, QString::fromLatin1(kSettingsPath), QString::fromLatin1(kSettingsIface),
                      QString::fromLatin1(name), m_receiver, SLOT(onConnectionsChanged(QDBusMessage)));
    m_bus.connect(service, QString(), QString::fromLatin1(kConnIface), QStringLiteral("Updated"), m_receiver,
                  SLOT(onConnectionsChanged(QDBusMessage)));
    // Queued after the subscriptions, so a change that happens during the first read still arrives
    // as a signal and is read again.
    Run([this] { Reread(); });
}

NmBackend::~NmBackend() {
    // Done first, because work on the backend's thread can still reach Emit until the wait below
    // is over.
    m_registry.Clear();
    // Waits at most for the one call in progress on the backend's thread.
    m_thread.quit();
    // The queued work uses the members of this object, so they must not be destroyed before the
    // thread has ended.
    m_thread.wait();
    // True for a connection opened for this backend by address; the shared system bus stays open
    // for its other users.
    if (m_bus.name() == m_connectionName)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// Defers even when called on the backend's own thread, so work runs in the order it was queued.
// The work runs after the caller has returned and must hold copies of what it needs, not
// references to locals.
void NmBackend::Run(std::function<void()> work) {
    QMetaObject::invokeMethod(m_receiver, std::move(work), Qt::QueuedConnection);
}

// Blocks for up to the time-out, so it belongs on the backend's thread and must not be made with
// the cache lock held, or client queries would wait with it. Failures come back as an error
// message for ErrorOf to translate.
QDBusMessage NmBackend::Call(const QString& path, const char* interface, const char* method,
                             const QVariantList& args) const {
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                          QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(args);
    return m_bus.call(message, QDBus::Block, kCallTimeoutMs);
}

// Gives no value for a failed call of whatever kind, so callers cannot tell a missing property
// from a silent service. The answer is wrapped in a D-Bus variant, which is taken off here.
std::optional<QVariant> NmBackend::Property(const QString& path, const char* interface, const char* name) const {
    const QDBusMessage reply =
        Call(path, kPropsIface, "Get", {QString::fromLatin1(interface), QString::fromLatin1(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

bool NmBackend::Available() {
    // Asks the bus, not NetworkManager, and does so on the caller's thread. The connection test
    // must come first, since there is no bus interface to ask on a closed connection.
    return m_bus.isConnected() && m_bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
}

std::uint32_t NmBackend::OpenHandle(std::uintptr_t* handle) {
    if (!Available())
        return WLAN_ERROR_SERVICE_NOT_ACTIVE;
    *handle = m_registry.Open();
    return WLAN_OK;
}

std::uint32_t NmBackend::CloseHandle(std::uintptr_t handle) { return m_registry.Close(handle); }

std::uint32_t NmBackend::RegisterNotification(std::uintptr_t handle, std::uint32_t mask,
                                              WLAN_NOTIFICATION_CALLBACK callback, void* context) {
    return m_registry.Register(handle, mask, callback, context);
}

// Connections are read before devices, so the settings are in place when RefreshView announces an
// interface and the client asks for its profiles. On the first run no devices are known yet and
// the profile change goes to nobody.
void NmBackend::Reread() {
    if (ReadConnections())
        EmitProfileChange();
    RequestView();
}

void NmBackend::ScheduleRetry() {
    // A timer already running is left alone: several failures in one pass lead to one retry, and
    // repeated failures cannot keep pushing it back.
    if (!m_receiver->Retry().isActive())
        m_receiver->Retry().start(kRetryMs);
}

// Joins requests: three signals arriving before the queued read starts cause one read, followed by
// their three follow-ups in order. Must be called on the backend's thread, since the flag and the
// list have no lock.
void NmBackend::RequestView(std::function<void()> then) {
    if (then)
        m_afterView.push_back(std::move(then));
    if (m_viewQueued)
        return;
    m_viewQueued = true;
    Run([this] {
        // Flag and list are reset before reading, so a request made by a follow-up queues a new
        // read instead of being lost in this one.
        m_viewQueued = false;
        std::vector<std::function<void()>> after;
        after.swap(m_afterView);
        RefreshView();
        // Runs even if the read was given up; the follow-ups then see the devices as last read.
        for (auto& f : after)
            f();
    });
}

// Builds the whole device list without the lock and swaps it in at the end, so clients see either
// the old list or the new one. When the service does not answer for a device, the read is dropped
// and the old list stays.
void NmBackend::RefreshView() {
    const QDBusMessage reply = Call(QString::fromLatin1(kNmPath), kNmIface, "GetDevices");
    QList<QDBusObjectPath> paths;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0).value<QDBusArgument>());
    } else if (NoAnswer(reply) || ErrorOf(reply) != WLAN_ERROR_SERVICE_NOT_ACTIVE) {
        ScheduleRetry();  // what was read stays
        return;
    }  // else the service is gone: no devices
    std::vector<DeviceView> devices;
    for (const QDBusObjectPath& p : paths) {
        const QDBusMessage all = Call(p.path(), kPropsIface, "GetAll", {QString::fromLatin1(kDeviceIface)});
        if (all.type() != QDBusMessage::ReplyMessage) {
            if (NoAnswer(all)) {
                ScheduleRetry();
                return;
            }
            // The device answered with an error, as when it vanished after being listed. It is
            // left out, and the comparison below reports it as removed.
            continue;
        }
        const QVariantMap props = qdbus_cast<QVariantMap>(all.arguments().value(0).value<QDBusArgument>());
        if (props.value(QStringLiteral("DeviceType")).toUInt() != 2)  // WiFi
            continue;
        DeviceView d;
        d.path = p.path();
        d.iface = props.value(QStringLiteral("Interface")).toString();
        d.driver = props.value(QStringLiteral("Driver")).toString();
        d.state = props.value(QStringLiteral("State")).toUInt();
        const QString active = props.value(QStringLiteral("ActiveConnection")).value<QDBusObjectPath>().path();
        // D-Bus has no null object path; the service uses "/" to say that nothing is active.
        if (!active.isEmpty() && active != QLatin1String("/")) {
            if (auto connection = Property(active, kActiveIface, "Connection")) {
                d.connectionPath = connection->value<QDBusObjectPath>().path();
                bool known = false;
                {
                    // Locked for the lookup alone: ReadSettings takes the same non-recursive mutex
                    // itself and would deadlock if called inside this block.
                    std::lock_guard lock(m_cacheLock);
                    known = m_settings.count(d.connectionPath) != 0;
                }
                // Without these settings ActiveData could not give the name and SSID of the
                // running connection.
                if (!known)
                    ReadSettings(d.connectionPath);
            }
        }
        QString activeAp;
        if (auto ap = Property(d.path, kWirelessIface, "ActiveAccessPoint"))
            activeAp = ap->value<QDBusObjectPath>().path();
        const QDBusMessage aps = Call(d.path, kWirelessIface, "GetAllAccessPoints");
        const auto apPaths = qdbus_cast<QList<QDBusObjectPath>>(aps.arguments().value(0).value<QDBusArgument>());
        for (const QDBusObjectPath& ap : apPaths) {
            const QDBusMessage apAll = Call(ap.path(), kPropsIface, "GetAll", {QString::fromLatin1(kApIface)});
            if (apAll.type() != QDBusMessage::ReplyMessage)
                continue;
            const QVariantMap apProps = qdbus_cast<QVariantMap>(apAll.arguments().value(0).value<QDBusArgument>());
            // Taken before the SSID is checked, so an access point that hides its name still
            // supplies the signal quality of the connection.
            if (ap.path() == activeAp) {
                d.quality = apProps.value(QStringLiteral("Strength")).toUInt();
                // The bit rate is in kbit/s and the frequency in MHz. More than 54 Mbit/s is
                // beyond what the older modes reach, so it counts as HT; otherwise 4900 and up
                // means OFDM, and the default remains for the rest.
                if (apProps.value(QStringLiteral("MaxBitrate")).toUInt() > 54000)
                    d.phyType = dot11_phy_type_ht;
                else if (apProps.value(QStringLiteral("Frequency")).toUInt() >= 4900)
                    d.phyType = dot11_phy_type_ofdm;
            }
            const QByteArray ssid = apProps.value(QStringLiteral("Ssid")).toByteArray();
            // An empty SSID has no name to list, and one that is too long would run past the fixed
            // array filled below.
            if (ssid.isEmpty() || ssid.size() > static_cast<qsizetype>(DOT11_SSID_MAX_LENGTH))
                continue;
            WLAN_AVAILABLE_NETWORK n;
            n.dot11Ssid.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
            std::copy(ssid.begin(), ssid.end(), n.dot11Ssid.ucSSID);
            // Mode 1 is the service's ad hoc mode; other values are reported as infrastructure.
            n.dot11BssType = apProps.value(QStringLiteral("Mode")).toUInt() == 1 ? 2 : 1;
            n.uNumberOfBssids = 1;
            n.wlanSignalQuality = std::min(apProps.value(QStringLiteral("Strength")).toUInt(), 100u);
            SecurityOf(apProps.value(QStringLiteral("Flags")).toUInt(),
                       apProps.value(QStringLiteral("WpaFlags")).toUInt(),
                       apProps.value(QStringLiteral("RsnFlags")).toUInt(), n);
            // One network per SSID, from its strongest access point, in the order first seen.
            auto same = std::find_if(d.networks.begin(), d.networks.end(), [&](const WLAN_AVAILABLE_NETWORK& e) {
                return SsidEqual(e.dot11Ssid, n.dot11Ssid);
            });
            if (same == d.networks.end()) {
                d.networks.push_back(n);
            } else {
                // Access points at 40 and 70 give one entry with two BSSIDs and quality 70.
                // Authentication and cipher remain those of the access point seen first.
                same->uNumberOfBssids++;
                same->wlanSignalQuality = std::max(same->wlanSignalQuality, n.wlanSignalQuality);
            }
        }
        devices.push_back(std::move(d));
    }
    std::vector<WLAN_GUID> arrived, removed;
    {
        std::lock_guard lock(m_cacheLock);
        // Devices are matched by interface name, because the GUID clients know is derived from it.
        // A renamed interface is therefore reported as one removal and one arrival.
        auto has = [](const std::vector<DeviceView>& list, const QString& iface) {
            return std::any_of(list.begin(), list.end(), [&](const DeviceView& d) { return d.iface == iface; });
        };
        // Before the first successful read this is empty, so every WiFi device then found is
        // announced as an arrival.
        const std::vector<DeviceView> before = m_view.value_or(std::vector<DeviceView>{});
        for (const DeviceView& d : devices)
            if (!has(before, d.iface))
                arrived.push_back(WlanGuidFromName(d.iface));
        for (const DeviceView& d : before)
            if (!has(devices, d.iface))
                removed.push_back(WlanGuidFromName(d.iface));
        m_view = std::move(devices);
    }
    // Sent after the lock is released: a client may query the backend from its callback, and those
    // queries take the same lock.
    for (const WLAN_GUID& g : removed)
        Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_interface_removal, g, nullptr, 0);
    for (const WLAN_GUID& g : arrived)
        Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_interface_arrival, g, nullptr, 0);
}

// Returns whether clients should be told of a change. Settings are fetched just for paths not yet
// cached; edits to known connections come in through ReadSettings.
bool NmBackend::ReadConnections() {
    const QDBusMessage reply = Call(QString::fromLatin1(kSettingsPath), kPropsIface, "Get",
                                    {QString::fromLatin1(kSettingsIface), QStringLiteral("Connections")});
    QList<QDBusObjectPath> paths;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        paths = qdbus_cast<QList<QDBusObjectPath>>(
            reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>());
    } else if (NoAnswer(reply) || ErrorOf(reply) != WLAN_ERROR_SERVICE_NOT_ACTIVE) {
        ScheduleRetry();  // what was read stays
        return false;
    }  // else the service is gone: no connections
    std::map<QString, NmSettings> fetched;
    for (const QDBusObjectPath& p : paths) {
        {
            std::lock_guard lock(m_cacheLock);
            // The lock is released before the settings are requested, so a slow answer does not
            // hold up clients.
            if (m_settings.count(p.path()) != 0)
                continue;
        }
        const QDBusMessage reply = Call(p.path(), kConnIface, "GetSettings");
        // A connection that fails here stays in the path list without settings. Readers skip it,
        // and the next read of the list tries it again.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            fetched[p.path()] = qdbus_cast<NmSettings>(reply.arguments().at(0).value<QDBusArgument>());
    }
    std::lock_guard lock(m_cacheLock);
    // The lists are compared with their order, as that order decides between equal priorities.
    const bool changed = !m_paths || *m_paths != paths || !fetched.empty();
    m_paths = paths;
    for (auto& [path, settings] : fetched)
        m_settings[path] = std::move(settings);
    // Drops the settings of connections no longer listed, so a path the service uses again later
    // is fetched afresh.
    for (auto it = m_settings.begin(); it != m_settings.end();) {
        const bool listed =
            std::any_of(paths.begin(), paths.end(), [&](const QDBusObjectPath& p) { return p.path() == it->first; });
        it = listed ? std::next(it) : m_settings.erase(it);
    }
    return changed;
}

// Reads one connection again even if it is cached, and returns whether the cache was touched. The
// call is made before the lock is taken, so clients are not held up by it.
bool NmBackend::ReadSettings(const QString& path) {
    const QDBusMessage reply = Call(path, kConnIface, "GetSettings");
    std::lock_guard lock(m_cacheLock);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Only "not found" proves that the connection is gone. After another error the cached
        // settings are kept and no change is reported.
        if (ErrorOf(reply) != WLAN_ERROR_NOT_FOUND)
            return false;
        return m_settings.erase(path) != 0;  // gone
    }
    m_settings[path] = qdbus_cast<NmSettings>(reply.arguments().at(0).value<QDBusArgument>());
    return true;
}

void NmBackend::ConnectionListChanged() {
    if (ReadConnections())
        EmitProfileChange();
}

void NmBackend::ConnectionUpdated(const QString& path) {
    if (ReadSettings(path))
        EmitProfileChange();
}

// Connections are stored for the service as a whole, so each known interface is told. The GUIDs
// are collected under the lock and the notifications sent after it, since callbacks may query the
// backend.
void NmBackend::EmitProfileChange() {
    std::vector<WLAN_GUID> guids;
    {
        std::lock_guard lock(m_cacheLock);
        if (m_view)
            for (const DeviceView& d : *m_view)
                guids.push_back(WlanGuidFromName(d.iface));
    }
    for (const WLAN_GUID& g : guids)
        Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_profile_change, g, nullptr, 0);
}

// Returns a copy, which stays usable after the lock is released even if a refresh replaces the
// list meanwhile. Before the first read nothing is found.
std::optional<NmBackend::DeviceView> NmBackend::FindDevice(const WLAN_GUID& guid) const {
    std::lock_guard lock(m_cacheLock);
    if (m_view)
        for (const DeviceView& d : *m_view)
            if (WlanGuidFromName(d.iface) == guid)
                return d;
    return std::nullopt;
}

std::optional<NmBackend::DeviceView> NmBackend::DeviceAt(const QString& path) const {
    std::lock_guard lock(m_cacheLock);
    if (m_view)
        for (const DeviceView& d : *m_view)
            if (d.path == path)
                return d;
    return std::nullopt;
}

// The caller must hold m_cacheLock; this method neither takes nor checks it. Gives the WiFi
// connections usable on one interface in order of preference, either as the service has them or
// with the pending changes applied.
std::vector<Connection> NmBackend::ConnectionsLocked(const QString& iface, bool withPending) const {
    std::vector<Connection> out;
    if (m_paths) {
        for (const QDBusObjectPath& p : *m_paths) {
            auto it = m_settings.find(p.path());
            if (it == m_settings.end())
                continue;  // its settings have not been read: not listed yet
            const QVariantMap connection = it->second.value(QStringLiteral("connection"));
            if (connection.value(QStringLiteral("type")).toString() != QLatin1String(kWireless))
                continue;
            // A connection without an interface name fits all devices; one bound to another
            // interface is left out.
            const QString bound = connection.value(QStringLiteral("interface-name")).toString();
            if (!bound.isEmpty() && bound != iface)
                continue;
            out.push_back({p.path(), it->second});
        }
    }
    if (withPending) {
        for (const PendingChange& change : m_pending) {
            if (change.iface != iface)
                continue;
            auto named =
                std::find_if(out.begin(), out.end(), [&](const Connection& c) { return c.Id() == change.name; });
            if (change.kind == PendingChange::kSave) {
                // The entry keeps its path, as the save will update this same connection. A
                // profile the service does not have yet is added with an empty path.
                if (named != out.end())
                    named->settings = change.settings;
                else
                    out.push_back({QString(), change.settings});
            } else if (change.kind == PendingChange::kDelete) {
                if (named != out.end())
                    out.erase(named);
            } else {
                // Priorities are matched by profile name; a profile the order does not mention
                // keeps its own.
                for (Connection& c : out)
                    for (const auto& [name, priority] : change.priorities)
                        if (c.Id() == name)
                            c.settings[QStringLiteral("connection")][QStringLiteral("autoconnect-priority")] = priority;
            }
        }
    }
    // The preference order: higher autoconnect priority first, else as listed.
    std::stable_sort(out.begin(), out.end(),
                     [](const Connection& a, const Connection& b) { return PriorityOf(a) > PriorityOf(b); });
    return out;
}

// The client's view: a profile just saved or deleted shows up that way at once, before the service
// has done it.
std::vector<Connection> NmBackend::ConnectionsFor(const QString& iface) const {
    std::lock_guard lock(m_cacheLock);
    return ConnectionsLocked(iface, true);
}

// Returns the first match in preference order, so with two connections of the same name the one of
// higher priority is found.
std::optional<Connection> NmBackend::FindConnection(const QString& iface, const QString& name) const {
    for (Connection& c : ConnectionsFor(iface))
        if (c.Id() == name)
            return std::move(c);
    return std::nullopt;
}

// Leaves the pending changes out, so what it returns has a path the service knows. Queued work
// uses this one: earlier writes have been read back by then, and later ones must not be
// anticipated.
std::optional<Connection> NmBackend::ServiceConnection(const QString& iface, const QString& name) const {
    std::lock_guard lock(m_cacheLock);
    for (Connection& c : ConnectionsLocked(iface, false))
        if (c.Id() == name)
            return std::move(c);
    return std::nullopt;
}

// The caller must follow this with queued work that ends in Finish with the returned id; otherwise
// the change would cover the service's own data for good.
std::uint64_t NmBackend::AddPending(PendingChange change) {
    std::lock_guard lock(m_cacheLock);
    change.id = m_nextChange++;
    m_pending.push_back(std::move(change));
    return m_pending.back().id;
}

// Ends a queued change. Removing the overlay makes readers fall back on what the service has, so
// the work must read back its result before calling this, or a saved profile would briefly show
// its old state.
void NmBackend::Finish(std::uint64_t id, std::uint32_t rc) {
    std::optional<PendingChange> done;
    {
        std::lock_guard lock(m_cacheLock);
        auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingChange& c) { return c.id == id; });
        if (it != m_pending.end()) {
            done = std::move(*it);
            m_pending.erase(it);
        }
    }
    // Sent on success and on refusal alike, because removing the overlay can change what clients
    // see. It goes out before the failure report, so the lists are already right when that
    // arrives.
    EmitProfileChange();
    if (rc == WLAN_OK || !done)
        return;
    WLAN_PROFILE_WRITE_FAIL_DATA data;
    data.strProfileName = done->name;
    data.change = done->kind == PendingChange::kDelete  ? wlan_profile_change_delete
                  : done->kind == PendingChange::kOrder ? wlan_profile_change_order
                                                        : wlan_profile_change_save;
    data.wlanReasonCode = rc;
    Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_profile_write_fail, WlanGuidFromName(done->iface), &data,
         sizeof data);
}

// Asks the service, because GetSettings does not hand out secrets. Needs a connection with a
// service path. Returns an empty string if no key is found, which callers take as "nothing to
// add".
std::string NmBackend::Secret(const Connection& c) const {
    const QVariantMap security = c.settings.value(kSecurity);
    const QString key = SecretKeyName(security);
    const QDBusMessage reply = Call(c.path, kConnIface, "GetSecrets", {QString::fromLatin1(kSecurity)});
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto secrets = qdbus_cast<NmSettings>(reply.arguments().at(0).value<QDBusArgument>());
        const QString value = secrets.value(kSecurity).value(key).toString();
        if (!value.isEmpty())
            return value.toStdString();
    }
    // A service that keeps the secret with the settings hands it out there.
    return security.value(key).toString().toStdString();
}

std::string NmBackend::XmlOf(const Connection& c) const {
    const NmStringMap data = StringMapOf(c.settings.value(QStringLiteral("user")).value(QStringLiteral("data")));
    // The text saved by SettingsOf comes back as it was given, which keeps details that
    // NetworkManager's settings have no place for.
    const QString stored = data.value(QString::fromLatin1(kXmlKey));
    if (!stored.isEmpty())
        return stored.toStdString();

    // Settings made by other tools: their profile translated from them.
    WlanProfileData d;
    const QVariantMap connection = c.settings.value(QStringLiteral("connection"));
    const QVariantMap wifi = c.settings.value(kWireless);
    const QVariantMap security = c.settings.value(kSecurity);
    d.name = c.Id().left(255);
    // Cut to the size of the fixed array it is copied into.
    const QByteArray ssid = c.Ssid().left(DOT11_SSID_MAX_LENGTH);
    d.ssid.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
    std::copy(ssid.begin(), ssid.end(), d.ssid.ucSSID);
    d.connectionType = wifi.value(QStringLiteral("mode")).toString() == QLatin1String("adhoc") ? 2 : 1;
    d.nonBroadcast = wifi.value(QStringLiteral("hidden")).toBool();
    d.autoConnect = connection.value(QStringLiteral("autoconnect"), true).toBool();
    // An ad hoc profile is given as not connecting automatically, whatever the setting says.
    if (d.connectionType == 2)
        d.autoConnect = false;
    const QString keyMgmt = security.value(QStringLiteral("key-mgmt")).toString();
    const QStringList proto = StringsOf(security.value(QStringLiteral("proto")));
    const QStringList pairwise = StringsOf(security.value(QStringLiteral("pairwise")));
    // Counts as plain WPA only when that is the sole protocol. An absent list, or one naming both,
    // gives the RSN values 7 and 6 instead of 4 and 3; SettingsOf maps these numbers back.
    const bool wpaOnly = proto == QStringList{QStringLiteral("wpa")};
    // TKIP is reported only when it is the sole pairwise cipher; an empty or mixed list gives 4.
    const std::uint32_t cipher = pairwise == QStringList{QStringLiteral("tkip")} ? 2 : 4;
    // The key itself does not go into the translated profile. This token, built from the
    // connection's uuid, takes its place, and SetProfile later hands it on as the token of the
    // previous profile.
    const std::string token = "nm-" + connection.value(QStringLiteral("uuid")).toString().toStdString();
    if (keyMgmt == QLatin1String("wpa-psk") || keyMgmt == QLatin1String("sae")) {
        d.authentication = wpaOnly ? 4 : 7;
        d.encryption = cipher;
        d.sharedKey = WlanSharedKey{1, true, token};
    } else if (keyMgmt == QLatin1String("wpa-eap")) {
        d.authentication = wpaOnly ? 3 : 6;
        d.encryption = cipher;
        WlanOneXSettings oneX;
        WlanEapConfig eap;
        const QStringList methods = StringsOf(c.settings.value(QStringLiteral("802-1x")).value(QStringLiteral("eap")));
        // TLS is chosen if it is among the methods; other lists, including an empty one, are
        // presented as PEAP with MSCHAPv2 inside.
        if (methods.contains(QStringLiteral("tls"))) {
            eap.eapType = EAP_TYPE_TLS;
            eap.method = std::make_unique<CEapTlsDetail>();
        } else {
            eap.eapType = EAP_TYPE_PEAP;
            auto peap = std::make_unique<CPeapDetail>();
            peap->innerMethod = std::make_unique<CEapMschapDetail>();
            eap.method = std::move(peap);
        }
        oneX.eapConfig = std::move(eap);
        d.oneX = std::move(oneX);
    } else if (keyMgmt == QLatin1String("none")) {
        d.authentication = security.value(QStringLiteral("auth-alg")).toString() == QLatin1String("shared") ? 2 : 1;
        d.encryption = DOT11_CIPHER_ALGO_WEP;
        // Masked to the four WEP key slots, 0 to 3.
        d.keyIndex = static_cast<std::uint8_t>(security.value(QStringLiteral("wep-tx-keyidx")).toUInt() & 3);
        d.sharedKey = WlanSharedKey{0, true, token};
    }
    // A profile that cannot be written gives an empty text, which GetProfile turns into a
    // bad-profile error.
    return WriteProfileXml(d).value_or(std::string());
}

// Translates a profile into NetworkManager settings. The settings are built from nothing, so what
// must survive an update has to be carried over from the existing connection here: its uuid and
// its priority.
NmSettings NmBackend::SettingsOf(const StoredProfile& stored, const QString& iface, const Connection* existing) const {
    const WlanProfileData& d = stored.data;
    NmSettings s;
    QVariantMap connection;
    connection[QStringLiteral("id")] = d.name;
    connection[QStringLiteral("type")] = QString::fromLatin1(kWireless);
    // An existing connection keeps its uuid, which is its identity for the service; a new one gets
    // a fresh uuid.
    QString uuid = existing ? existing->settings.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString()
                            : QString();
    if (uuid.isEmpty())
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection[QStringLiteral("uuid")] = uuid;
    connection[QStringLiteral("autoconnect")] = d.autoConnect;
    // Ties the saved profile to this interface, even if the connection it replaces could be used
    // on others.
    connection[QStringLiteral("interface-name")] = iface;
    // Without this, saving a profile again would move it back to the default place in the
    // preference order.
    if (existing) {
        const QVariant priority =
            existing->settings.value(QStringLiteral("connection")).value(QStringLiteral("autoconnect-priority"));
        if (priority.isValid())
            connection[QStringLiteral("autoconnect-priority")] = priority.toInt();
    }
    s[QStringLiteral("connection")] = connection;

    QVariantMap wifi;
    wifi[QStringLiteral("ssid")] = QByteArray(reinterpret_cast<const char*>(d.ssid.ucSSID),
                                              static_cast<qsizetype>(std::min(d.ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH)));
    wifi[QStringLiteral("mode")] = d.connectionType == 2 ? QStringLiteral("adhoc") : QStringLiteral("infrastructure");
    wifi[QStringLiteral("hidden")] = d.nonBroadcast;

    QVariantMap security;
    const std::uint32_t a = d.authentication;
    const QString secret = QString::fromStdString(stored.secret);
    if (a == 4 || a == 7) {
        security[QStringLiteral("key-mgmt")] = QStringLiteral("wpa-psk");
        security[QStringLiteral("proto")] = QStringList{a == 4 ? QStringLiteral("wpa") : QStringLiteral("rsn")};
        security[QStringLiteral("pairwise")] = QStringList{d.encryption == 2 ? QStringLiteral("tkip") : QStringLiteral("ccmp")};
        // An empty secret is left out rather than written as an empty key. RunSave fills it in
        // from the service when the profile keeps its stored key.
        if (!secret.isEmpty())
            security[QStringLiteral("psk")] = secret;
    } else if (a == 3 || a == 5 || a == 6) {
        security[QStringLiteral("key-mgmt")] = QStringLiteral("wpa-eap");
        security[QStringLiteral("proto")] = QStringList{a == 6 ? QStringLiteral("rsn") : QStringLiteral("wpa")};
        QVariantMap oneX;
        // A profile without EAP details is written as PEAP.
        std::uint32_t type = d.oneX && d.oneX->eapConfig ? d.oneX->eapConfig->eapType : EAP_TYPE_PEAP;
        oneX[QStringLiteral("eap")] = QStringList{type == EAP_TYPE_TLS ? QStringLiteral("tls") : QStringLiteral("peap")};
        if (type != EAP_TYPE_TLS)
            oneX[QStringLiteral("phase2-auth")] = QStringLiteral("mschapv2");
        s[QStringLiteral("802-1x")] = oneX;
    } else if (d.encryption != 0) {
        security[QStringLiteral("key-mgmt")] = QStringLiteral("none");
        security[QStringLiteral("auth-alg")] = a == 2 ? QStringLiteral("shared") : QStringLiteral("open");
        // The cast matters: the D-Bus signature follows from the variant's type, and the service
        // expects an unsigned integer here.
        security[QStringLiteral("wep-tx-keyidx")] = static_cast<uint>(d.keyIndex);
        // 1: the key is given as hexadecimal digits or as its ASCII bytes.
        security[QStringLiteral("wep-key-type")] = 1u;
        if (!secret.isEmpty())
            security[QStringLiteral("wep-key%1").arg(d.keyIndex)] = secret;
    }
    // An open network gets no security section at all, so WithoutSecret and RunSave must look for
    // it before touching it.
    if (!security.isEmpty()) {
        wifi[QStringLiteral("security")] = QString::fromLatin1(kSecurity);
        s[QString::fromLatin1(kSecurity)] = security;
    }
    s[QString::fromLatin1(kWireless)] = wifi;

    // Keeps the original XML with the connection, so that XmlOf can return it unchanged.
    QVariantMap user;
    user[QStringLiteral("data")] = QVariant::fromValue(NmStringMap{{QString::fromLatin1(kXmlKey), QString::fromStdString(stored.xml)}});
    s[QStringLiteral("user")] = user;
    return s;
}

// Reads the cache alone and ignores the handle, as the other queries here do. With driver iwlwifi
// on wlan0 the description reads "wlan0 (iwlwifi)"; without a driver name it is just the
// interface.
std::uint32_t NmBackend::EnumInterfaces(std::uintptr_t, std::vector<WLAN_INTERFACE_INFO>& out) {
    if (!m_bus.isConnected())
        return WLAN_ERROR_SERVICE_NOT_ACTIVE;
    out.clear();
    std::lock_guard lock(m_cacheLock);
    if (!m_view)
        return WLAN_OK;  // not read yet: each interface is announced when it is
    for (const DeviceView& d : *m_view) {
        WLAN_INTERFACE_INFO info;
        info.InterfaceGuid = WlanGuidFromName(d.iface);
        info.strInterfaceDescription = d.driver.isEmpty() ? d.iface : QStringLiteral("%1 (%2)").arg(d.iface, d.driver);
        info.isState = WlanStateOf(d.state);
        out.push_back(info);
    }
    return WLAN_OK;
}

std::uint32_t NmBackend::QueryInterfaceState(std::uintptr_t, const WLAN_GUID& guid, std::uint32_t& state) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    state = WlanStateOf(device->state);
    return WLAN_OK;
}

// A device that is disconnected or not ready has no connection to describe and gives an error.
// While connecting or disconnecting it still answers, so the caller has to look at the state
// returned.
std::uint32_t NmBackend::QueryConnection(std::uintptr_t, const WLAN_GUID& guid, WLAN_CONNECTION_ATTRIBUTES& out) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    const std::uint32_t state = WlanStateOf(device->state);
    if (state == wlan_interface_state_disconnected || state == wlan_interface_state_not_ready)
        return WLAN_ERROR_INVALID_STATE;
    const WLAN_CONNECTION_NOTIFICATION_DATA data = ActiveData(*device);
    out.isState = state;
    out.strProfileName = data.strProfileName;
    out.dot11Ssid = data.dot11Ssid;
    out.dot11BssType = data.dot11BssType;
    out.dot11PhyType = device->phyType;
    out.wlanSignalQuality = device->quality;
    return WLAN_OK;
}

// Describes the connection a device runs, from cached settings. The result keeps its defaults if
// there is none or its settings were not read, and DeliverStateChange relies on that to notice the
// lack. Takes the lock itself, so it must not be called with the lock held.
WLAN_CONNECTION_NOTIFICATION_DATA NmBackend::ActiveData(const DeviceView& device) const {
    WLAN_CONNECTION_NOTIFICATION_DATA data;
    if (device.connectionPath.isEmpty())
        return data;
    NmSettings settings;
    {
        std::lock_guard lock(m_cacheLock);
        auto it = m_settings.find(device.connectionPath);
        if (it == m_settings.end())
            return data;
        settings = it->second;
    }
    const Connection c{device.connectionPath, settings};
    data.strProfileName = c.Id();
    const QByteArray ssid = c.Ssid().left(DOT11_SSID_MAX_LENGTH);
    data.dot11Ssid.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
    std::copy(ssid.begin(), ssid.end(), data.dot11Ssid.ucSSID);
    data.dot11BssType =
        settings.value(kWireless).value(QStringLiteral("mode")).toString() == QLatin1String("adhoc") ? 2 : 1;
    return data;
}

// A success says only that the scan was queued. Its end shows up as a change of LastScan, which
// PropertiesChanged reports as scan_complete after reading the networks again.
std::uint32_t NmBackend::Scan(std::uintptr_t, const WLAN_GUID& guid) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    Run([this, guid, path = device->path] {
        // The service's method takes a map of options; an empty one asks for an ordinary scan.
        if (ErrorOf(Call(path, kWirelessIface, "RequestScan", {QVariantMap()})) != WLAN_OK)
            Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_scan_fail, guid, nullptr, 0);
    });
    return WLAN_OK;
}

std::uint32_t NmBackend::Disconnect(std::uintptr_t, const WLAN_GUID& guid) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    Run([this, guid, path = device->path] {
        // Asked of the service at this point rather than taken from the cache, as the active
        // connection may have changed while the work was queued.
        auto active = Property(path, kDeviceIface, "ActiveConnection");
        if (active) {
            const QDBusObjectPath activePath = active->value<QDBusObjectPath>();
            // Nothing is active any more, so there is nothing to take down or to report.
            if (activePath.path().isEmpty() || activePath.path() == QLatin1String("/"))
                return;
            // On success nothing is sent from here: the device's state changes bring the
            // disconnecting and disconnected notifications.
            if (ErrorOf(Call(QString::fromLatin1(kNmPath), kNmIface, "DeactivateConnection",
                             {QVariant::fromValue(activePath)})) == WLAN_OK)
                return;
        }
        // Refused: the connection that is still up is reported again.
        RequestView([this, guid, path] {
            auto d = DeviceAt(path);
            // Read again before deciding, so a connection that went down by itself meanwhile is
            // not reported as still up.
            if (!d || d->state != NM_ACTIVATED)
                return;
            WLAN_CONNECTION_NOTIFICATION_DATA data = ActiveData(*d);
            Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_connection_complete, guid, &data, sizeof data);
        });
    });
    return WLAN_OK;
}

// Lists each network once per matching profile and then once without a profile. A network with two
// stored profiles therefore gives three rows, the profile rows first and in order of preference.
std::uint32_t NmBackend::GetAvailableNetworkList(std::uintptr_t, const WLAN_GUID& guid,
                                                 std::vector<WLAN_AVAILABLE_NETWORK>& out) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    const std::vector<Connection> connections = ConnectionsFor(device->iface);
    const WLAN_CONNECTION_NOTIFICATION_DATA active = ActiveData(*device);
    out.clear();
    for (const WLAN_AVAILABLE_NETWORK& n : device->networks) {
        for (const Connection& c : connections) {
            const QByteArray ssid = c.Ssid();
            // SSIDs are compared as raw bytes with their length, since they need not be valid
            // text.
            if (ssid.size() != static_cast<qsizetype>(n.dot11Ssid.uSSIDLength) ||
                !std::equal(ssid.begin(), ssid.end(), n.dot11Ssid.ucSSID))
                continue;
            WLAN_AVAILABLE_NETWORK withProfile = n;
            withProfile.strProfileName = c.Id();
            withProfile.dwFlags = WLAN_AVAILABLE_NETWORK_HAS_PROFILE;
            // Both name and SSID must match: two profiles can share an SSID, and only the one in
            // use is marked as connected.
            if (active.strProfileName == c.Id() && SsidEqual(active.dot11Ssid, n.dot11Ssid))
                withProfile.dwFlags |= WLAN_AVAILABLE_NETWORK_CONNECTED;
            out.push_back(withProfile);
        }
        out.push_back(n);
    }
    return WLAN_OK;
}

std::uint32_t NmBackend::GetProfileList(std::uintptr_t, const WLAN_GUID& guid, std::vector<WLAN_PROFILE_INFO>& out) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    out.clear();
    for (const Connection& c : ConnectionsFor(device->iface))
        out.push_back({c.Id(), 0});
    return WLAN_OK;
}

// Checks against the client's view, so a profile can be connected right after SetProfile although
// the service does not have it yet. The SSID is used only to fill in a failure report; the network
// comes from the stored profile.
std::uint32_t NmBackend::Connect(std::uintptr_t, const WLAN_GUID& guid, const QString& profileName,
                                 const DOT11_SSID& ssid, std::uint32_t) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    if (!FindConnection(device->iface, profileName))
        return WLAN_ERROR_NOT_FOUND;
    // Queued after any change of the profile still on its way, so it finds
    // what was saved.
    Run([this, guid, profileName, ssid, iface = device->iface, path = device->path] {
        // Looked up again here: by now earlier saves and deletes have been carried out, and a save
        // the service refused leaves nothing to activate.
        auto connection = ServiceConnection(iface, profileName);
        const std::uint32_t rc =
            !connection ? static_cast<std::uint32_t>(WLAN_ERROR_NOT_FOUND)
                        : ErrorOf(Call(QString::fromLatin1(kNmPath), kNmIface, "ActivateConnection",
                                       {QVariant::fromValue(QDBusObjectPath(connection->path)),
                                        QVariant::fromValue(QDBusObjectPath(path)),
                                        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))}));
        // The call has merely started the connection. Its progress and outcome come through the
        // device's state changes.
        if (rc == WLAN_OK)
            return;
        WLAN_CONNECTION_NOTIFICATION_DATA data;
        data.strProfileName = profileName;
        data.dot11Ssid = ssid;
        data.wlanReasonCode = rc;
        Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_connection_complete, guid, &data, sizeof data);
    });
    return WLAN_OK;
}

// Returns the profile text with pending changes taken into account, and leaves the output alone on
// an error.
std::uint32_t NmBackend::GetProfile(std::uintptr_t, const WLAN_GUID& guid, const QString& name, QString& xml) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    auto connection = FindConnection(device->iface, name);
    if (!connection)
        return WLAN_ERROR_NOT_FOUND;
    const std::string text = XmlOf(*connection);
    if (text.empty())
        return WLAN_ERROR_BAD_PROFILE;
    xml = QString::fromStdString(text);
    return WLAN_OK;
}

std::uint32_t NmBackend::SetProfile(std::uintptr_t, const WLAN_GUID& guid, const QString& xml, QString& reason) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    const std::string text = xml.toStdString();
    auto parsed = ParseProfileXml(text);
    // The parsed name decides whether this is a new profile or a change. If the text cannot be
    // parsed, no existing profile is looked up and PrepareStoredProfile below judges the text.
    std::optional<Connection> existing = parsed ? FindConnection(device->iface, parsed->name) : std::nullopt;
    std::optional<StoredProfile> previous;
    if (existing) {
        // An existing profile whose text cannot be parsed is treated as if there were no previous
        // version to compare with; its connection is still updated.
        if (auto old = ParseProfileXml(XmlOf(*existing))) {
            StoredProfile p;
            // The key itself stays with the service: the write fetches it.
            if (old->sharedKey && old->sharedKey->isProtected)
                p.token = old->sharedKey->keyMaterial;
            // Comes after the token has been taken, because the move empties the parsed data.
            p.data = std::move(*old);
            previous = std::move(p);
        }
    }
    StoredProfile stored;
    // A non-zero code refuses the profile at once, before anything is pending or queued, so no
    // write failure notification follows.
    if (std::uint32_t rc = PrepareStoredProfile(text, previous ? &*previous : nullptr, stored, reason))
        return rc;
    // A key given back in protected form is the stored one.
    const bool keepSecret = stored.data.sharedKey.has_value() && stored.secret.empty();
    NmSettings settings = SettingsOf(stored, device->iface, existing ? &*existing : nullptr);
    PendingChange change;
    change.kind = PendingChange::kSave;
    change.iface = device->iface;
    change.name = stored.data.name;
    // The pending copy is readable by clients, so the key stays out of it; the full settings
    // travel with the queued work.
    change.settings = WithoutSecret(settings);
    const std::uint64_t id = AddPending(std::move(change));
    Run([this, id, iface = device->iface, name = stored.data.name, settings = std::move(settings), keepSecret] {
        RunSave(id, iface, name, settings, keepSecret);
    });
    return WLAN_OK;
}

// Carries out a save on the backend's thread. Whether it updates or adds is decided now, not when
// the client asked, since earlier queued work may have created or deleted the profile.
void NmBackend::RunSave(std::uint64_t id, const QString& iface, const QString& name, NmSettings settings,
                        bool keepSecret) {
    const std::optional<Connection> target = ServiceConnection(iface, name);
    std::uint32_t rc = WLAN_OK;
    if (keepSecret) {
        if (!target) {
            rc = WLAN_ERROR_NOT_FOUND;  // the profile whose key was kept is gone
        } else if (auto it = settings.find(QString::fromLatin1(kSecurity)); it != settings.end()) {
            // An update replaces the stored secrets along with the settings, so a kept key must be
            // fetched and sent again or it would be lost.
            const std::string secret = Secret(*target);
            if (!secret.empty())
                (*it)[SecretKeyName(*it)] = QString::fromStdString(secret);
        }
    }
    if (rc == WLAN_OK && target) {
        rc = ErrorOf(Call(target->path, kConnIface, "Update", {QVariant::fromValue(settings)}));
        // Read back before Finish removes the overlay, so readers go straight from the pending
        // settings to the service's version.
        ReadSettings(target->path);
    } else if (rc == WLAN_OK) {
        rc = ErrorOf(Call(QString::fromLatin1(kSettingsPath), kSettingsIface, "AddConnection",
                          {QVariant::fromValue(settings)}));
        // Fetches the new connection's path and settings, which later queued work such as a
        // connect looks up.
        ReadConnections();
    }
    Finish(id, rc);
}

// The profile disappears from the client's view at once. If the service refuses the delete, it
// reappears and a write failure is reported.
std::uint32_t NmBackend::DeleteProfile(std::uintptr_t, const WLAN_GUID& guid, const QString& name) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    if (!FindConnection(device->iface, name))
        return WLAN_ERROR_NOT_FOUND;
    PendingChange change;
    change.kind = PendingChange::kDelete;
    change.iface = device->iface;
    change.name = name;
    const std::uint64_t id = AddPending(std::move(change));
    Run([this, id, iface = device->iface, name] { RunDelete(id, iface, name); });
    return WLAN_OK;
}

void NmBackend::RunDelete(std::uint64_t id, const QString& iface, const QString& name) {
    std::uint32_t rc = WLAN_OK;
    // A profile that is already gone counts as deleted, so no failure is reported.
    if (auto target = ServiceConnection(iface, name)) {
        rc = ErrorOf(Call(target->path, kConnIface, "Delete"));
        // Takes the path out of the cache before Finish lifts the pending delete; otherwise the
        // deleted profile would show up again for a moment.
        ReadConnections();
    }
    Finish(id, rc);
}

std::uint32_t NmBackend::SetProfilePosition(std::uintptr_t, const WLAN_GUID& guid, const QString& name,
                                            std::uint32_t position) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    std::vector<Connection> list = ConnectionsFor(device->iface);
    auto it = std::find_if(list.begin(), list.end(), [&](const Connection& c) { return c.Id() == name; });
    if (it == list.end())
        return WLAN_ERROR_NOT_FOUND;
    // Positions count from 0, so with three profiles 0 to 2 are valid. The same limit keeps the
    // insert below within the list, which is one shorter after the erase.
    if (position >= list.size())
        return WLAN_ERROR_INVALID_PARAMETER;
    Connection moved = std::move(*it);
    list.erase(it);
    list.insert(list.begin() + position, std::move(moved));
    // The order is kept as descending autoconnect priorities.
    PendingChange change;
    change.kind = PendingChange::kOrder;
    change.iface = device->iface;
    change.name = name;
    const int count = static_cast<int>(list.size());
    // The first place gets the highest number. Moving C to position 0 in A, B, C gives C=3, A=2,
    // B=1. The lowest is 1, so a profile added later with the default of 0 goes to the end.
    for (int i = 0; i < count; ++i)
        change.priorities.emplace_back(list[static_cast<std::size_t>(i)].Id(), count - i);
    // Copied before the change is moved into the pending list; the queued work needs its own set.
    auto priorities = change.priorities;
    const std::uint64_t id = AddPending(std::move(change));
    Run([this, id, iface = device->iface, priorities = std::move(priorities)] { RunOrder(id, iface, priorities); });
    return WLAN_OK;
}

// Writes the order one connection at a time, so it is not a single step: if one update is refused,
// the connections before it keep their new priorities. Finish then drops the overlay and clients
// see what was really stored.
void NmBackend::RunOrder(std::uint64_t id, const QString& iface,
                         const std::vector<std::pair<QString, int>>& priorities) {
    std::uint32_t rc = WLAN_OK;
    for (const auto& [name, priority] : priorities) {
        auto c = ServiceConnection(iface, name);
        if (!c)
            continue;  // gone meanwhile
        NmSettings settings = c->settings;
        settings[QStringLiteral("connection")][QStringLiteral("autoconnect-priority")] = priority;
        // An update replaces the secrets too: each carries its own.
        const std::string secret = Secret(*c);
        // The section is touched only when there is a key. Indexing it for an open network would
        // create an empty security section and send it along.
        if (!secret.empty()) {
            QVariantMap& security = settings[QString::fromLatin1(kSecurity)];
            security[SecretKeyName(security)] = QString::fromStdString(secret);
        }
        rc = ErrorOf(Call(c->path, kConnIface, "Update", {QVariant::fromValue(settings)}));
        // Done after a refusal as well, so the cache holds what the service now has.
        ReadSettings(c->path);
        if (rc != WLAN_OK) {
            Trace("[WiFi] the service refused the priority of profile <%s>: %u\n", qUtf8Printable(name), rc);
            break;
        }
    }
    Finish(id, rc);
}

// The data is passed on by pointer and not copied here, so the caller's variable must live until
// Deliver has returned. Must not be called with m_cacheLock held, because a client callback may
// query the backend.
void NmBackend::Emit(std::uint32_t source, std::uint32_t code, const WLAN_GUID& guid, const void* data,
                     std::uint32_t size) {
    WLAN_NOTIFICATION_DATA n;
    n.NotificationSource = source;
    n.NotificationCode = code;
    n.InterfaceGuid = guid;
    n.pData = data;
    n.dwDataSize = size;
    m_registry.Deliver(n);
}

void NmBackend::DeviceStateChanged(const QString& path, std::uint32_t newState, std::uint32_t oldState,
                                   std::uint32_t reason) {
    // Reported once what is read of the device is current, so a client that
    // asks on the notification sees the new state.
    RequestView([this, path, newState, oldState, reason] { DeliverStateChange(path, newState, oldState, reason); });
}

// Turns one device state change into the matching client notifications. It runs after a device
// read, so it uses the states carried by the signal for the transition and the cache for the
// connection's details. A device that is gone by then is skipped.
void NmBackend::DeliverStateChange(const QString& path, std::uint32_t newState, std::uint32_t oldState,
                                   std::uint32_t reason) {
    auto device = DeviceAt(path);
    if (!device)
        return;
    const WLAN_GUID guid = WlanGuidFromName(device->iface);
    WLAN_CONNECTION_NOTIFICATION_DATA data = ActiveData(*device);
    // Remembers the details while they can be had and uses them again once the device has let go
    // of its connection, so the disconnect notifications still carry name and SSID.
    if (data.strProfileName.isEmpty() && data.dot11Ssid.uSSIDLength == 0)
        data = m_lastConnection[path];  // deactivated: the connection it had
    else
        m_lastConnection[path] = data;
    const bool started = m_started.count(path) != 0;
    auto emitConnection = [&](std::uint32_t code, std::uint32_t reasonCode) {
        WLAN_CONNECTION_NOTIFICATION_DATA d = data;
        d.wlanReasonCode = reasonCode;
        Emit(WLAN_NOTIFICATION_SOURCE_ACM, code, guid, &d, sizeof d);
    };
    // Reports the start once per attempt. Going 30, 40, 50, 70, 100 sends a start at 40 and a
    // completion at 100, with nothing between. If 100 is the first state seen, both are sent then.
    if ((Activating(newState) || newState == NM_ACTIVATED) && !started) {
        m_started.insert(path);
        emitConnection(wlan_notification_acm_connection_start, 0);
    }
    if (newState == NM_ACTIVATED) {
        m_started.erase(path);
        emitConnection(wlan_notification_acm_connection_complete, 0);
    } else if (newState == NM_FAILED) {
        m_started.erase(path);
        // A reason of 0 would read as a successful connection, so a failure without a reason is
        // reported as 1.
        emitConnection(wlan_notification_acm_connection_complete, reason != 0 ? reason : 1);
    } else if (newState == NM_DEACTIVATING) {
        emitConnection(wlan_notification_acm_disconnecting, 0);
    } else if (newState <= NM_DISCONNECTED && oldState >= NM_PREPARE) {
        m_started.erase(path);
        // Makes sure a disconnecting comes before the disconnected. Going 100, 110, 30 has already
        // sent it at 110; going straight from 100 to 20, as when the device becomes unavailable,
        // sends both here. After a failed attempt only the disconnected follows.
        if (oldState != NM_DEACTIVATING && oldState != NM_FAILED)
            emitConnection(wlan_notification_acm_disconnecting, 0);
        emitConnection(wlan_notification_acm_disconnected, 0);
    }
}

// Uses a change mostly as a sign that something is out of date and reads again rather than merging
// the values. Only the signal strength is taken from the message itself.
void NmBackend::PropertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed) {
    auto any = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* n) { return changed.contains(QString::fromLatin1(n)); });
    };
    if (interface == QLatin1String(kWirelessIface)) {
        if (changed.contains(QStringLiteral("LastScan"))) {
            // The networks are read again before the scan is reported done.
            RequestView([this, path] {
                // Looked up after the read, so a device removed during the scan gets no
                // notification.
                if (auto d = DeviceAt(path))
                    Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_scan_complete, WlanGuidFromName(d->iface),
                         nullptr, 0);
            });
        } else if (any({"AccessPoints", "ActiveAccessPoint"})) {
            RequestView();
        }
        return;
    }
    if (interface == QLatin1String(kDeviceIface)) {
        if (any({"State", "ActiveConnection", "Interface", "Driver"}))
            RequestView();
        return;
    }
    if (interface == QLatin1String(kApIface) && changed.contains(QStringLiteral("Strength"))) {
        std::uint32_t quality = std::min(changed.value(QStringLiteral("Strength")).toUInt(), 100u);
        // A copy is taken so that the lock is free during the calls below, which may block.
        std::vector<DeviceView> devices;
        {
            std::lock_guard lock(m_cacheLock);
            devices = m_view.value_or(std::vector<DeviceView>{});
        }
        for (const DeviceView& d : devices) {
            // The signal names an access point, not a device. Each device is asked which one it
            // uses, and changes of other access points in range are not reported.
            auto ap = Property(d.path, kWirelessIface, "ActiveAccessPoint");
            if (ap && ap->value<QDBusObjectPath>().path() == path)
                Emit(WLAN_NOTIFICATION_SOURCE_MSM, wlan_notification_msm_signal_quality_change,
                     WlanGuidFromName(d.iface), &quality, sizeof quality);
        }
    }
}

void NmReceiver::onDeviceStateChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // The signal carries the new state, the old state and the reason, in that order; a shorter
    // message cannot be used.
    if (args.size() < 3)
        return;
    m_backend->DeviceStateChanged(message.path(), args[0].toUInt(), args[1].toUInt(), args[2].toUInt());
}

void NmReceiver::onPropertiesChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // The standard signal names the changed interface in its first argument and carries the values
    // in the second. The other form is sent on that interface itself, so the name comes from the
    // message and the values from its first argument.
    if (message.interface() == QLatin1String(kPropsIface)) {
        if (args.size() >= 2)
            m_backend->PropertiesChanged(message.path(), args[0].toString(), MapOf(args[1]));
    } else if (!args.isEmpty()) {
        m_backend->PropertiesChanged(message.path(), message.interface(), MapOf(args[0]));
    }
}

void NmReceiver::onConnectionsChanged(const QDBusMessage& message) {
    // An update comes from the connection's own path and needs just that one read again. An added
    // or removed connection changes the list, so the whole list is compared.
    if (message.member() == QLatin1String("Updated"))
        m_backend->ConnectionUpdated(message.path());
    else  // NewConnection, ConnectionRemoved
        m_backend->ConnectionListChanged();
}

// The message is not looked at: devices and access points are read afresh, and a burst of such
// signals shares one read.
void NmReceiver::onDevicesChanged(const QDBusMessage&) { m_backend->RequestView(); }

// An empty address selects the system bus; another address opens a bus connection for this backend
// alone. Reading starts in the background, so the interface list can still be empty when this
// returns.
std::shared_ptr<WlanBackend> MakeNmBackend(const QString& busAddress) {
    return std::make_shared<NmBackend>(busAddress);
}

}  // namespace skerrow

#include "nm_backend.moc"
