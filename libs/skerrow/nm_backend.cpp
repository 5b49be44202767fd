#include "libs/skerrow/nm_backend.h"

#include "libs/skerrow/notify_registry.h"
#include "libs/skerrow/profile_xml.h"
#include "libs/skerrow/stored_profile.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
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
constexpr int kCallTimeoutMs = 5000;

constexpr std::uint32_t kErrorGenFailure = 31;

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
    auto cipher = [&](std::uint32_t f, std::uint32_t fallback) {
        if (f & kPairCcmp)
            return static_cast<std::uint32_t>(DOT11_CIPHER_ALGO_CCMP);
        if (f & kPairTkip)
            return static_cast<std::uint32_t>(DOT11_CIPHER_ALGO_TKIP);
        return fallback;
    };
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
    if (security.value(QStringLiteral("key-mgmt")).toString() == QLatin1String("none"))
        return QStringLiteral("wep-key%1").arg(security.value(QStringLiteral("wep-tx-keyidx")).toUInt());
    return QStringLiteral("psk");
}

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

QStringList StringsOf(const QVariant& v) {
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(v.value<QDBusArgument>());
    return v.toStringList();
}

struct Connection {
    QString path;
    NmSettings settings;
    QString Id() const { return settings.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString(); }
    QByteArray Ssid() const { return settings.value(kWireless).value(QStringLiteral("ssid")).toByteArray(); }
};

}  // namespace

class NmBackend;

// Receives NetworkManager's signals on the backend's notification thread.
class NmReceiver : public QObject {
    Q_OBJECT
public:
    explicit NmReceiver(NmBackend* backend) : m_backend(backend) {}
public Q_SLOTS:
    void onDeviceStateChanged(const QDBusMessage& message);
    void onPropertiesChanged(const QDBusMessage& message);
    void onConnectionsChanged(const QDBusMessage& message);

private:
    NmBackend* m_backend;
};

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

    // Signal handlers (notification thread).
    void DeviceStateChanged(const QString& path, std::uint32_t newState, std::uint32_t oldState,
                            std::uint32_t reason);
    void PropertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed);
    void ConnectionsChanged();
    // Forgets what the cache holds of a connection (its settings changed or
    // it went); listChanged: connections came or went.
    void Invalidate(const QString& path, bool listChanged);

private:
    struct Device {
        QString path;
        QString iface;
    };

    QDBusMessage Call(const QString& path, const char* interface, const char* method,
                      const QVariantList& args = {}) const;
    std::optional<QVariant> Property(const QString& path, const char* interface, const char* name) const;
    std::vector<Device> ListDevices();
    std::optional<Device> FindDevice(const WLAN_GUID& guid);
    std::optional<WLAN_GUID> GuidOfPath(const QString& path);
    std::vector<Connection> ConnectionsFor(const Device& device) const;
    std::optional<Connection> FindConnection(const Device& device, const QString& name) const;
    std::optional<NmSettings> Settings(const QString& path) const;
    std::string Secret(const Connection& c) const;
    std::string XmlOf(const Connection& c) const;
    NmSettings SettingsOf(const StoredProfile& stored, const Device& device, const Connection* existing) const;
    WLAN_CONNECTION_NOTIFICATION_DATA ActiveConnectionData(const QString& devicePath) const;
    void Emit(std::uint32_t source, std::uint32_t code, const WLAN_GUID& guid, const void* data, std::uint32_t size);

    QString m_connectionName;
    QDBusConnection m_bus;
    QThread m_thread;
    NmReceiver* m_receiver = nullptr;

    NotifyRegistry m_registry;
    std::mutex m_lock;  // devices, per-device notification state
    std::map<QString, WLAN_GUID> m_devices;  // path -> GUID
    std::map<QString, WLAN_CONNECTION_NOTIFICATION_DATA> m_lastConnection;  // device path -> last connection
    std::set<QString> m_started;  // devices whose connection start was reported

    // The stored connections and their settings as last read, kept current
    // by the service's NewConnection, ConnectionRemoved and Updated signals
    // (and by this backend's own changes), so a refresh asks the service
    // only for what changed.
    mutable std::mutex m_cacheLock;
    mutable std::optional<QList<QDBusObjectPath>> m_paths;
    mutable std::map<QString, NmSettings> m_settings;
};

namespace {
std::atomic<int> g_connectionCounter{0};

QDBusConnection OpenBus(const QString& address, const QString& name) {
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(address, name);
}
}  // namespace

NmBackend::NmBackend(const QString& address)
    : m_connectionName(QStringLiteral("twl-skerrow-nm-%1").arg(g_connectionCounter.fetch_add(1))),
      m_bus(OpenBus(address, m_connectionName)) {
    qDBusRegisterMetaType<NmSettings>();
    qDBusRegisterMetaType<NmStringMap>();
    m_receiver = new NmReceiver(this);
    m_receiver->moveToThread(&m_thread);
    m_thread.start();
    const QString service = QString::fromLatin1(kService);
    m_bus.connect(service, QString(), QString::fromLatin1(kDeviceIface), QStringLiteral("StateChanged"), m_receiver,
                  SLOT(onDeviceStateChanged(QDBusMessage)));
    m_bus.connect(service, QString(), QString::fromLatin1(kPropsIface), QStringLiteral("PropertiesChanged"),
                  m_receiver, SLOT(onPropertiesChanged(QDBusMessage)));
    for (const char* iface : {kWirelessIface, kApIface})
        m_bus.connect(service, QString(), QString::fromLatin1(iface), QStringLiteral("PropertiesChanged"), m_receiver,
                      SLOT(onPropertiesChanged(QDBusMessage)));
    for (const char* name : {"NewConnection", "ConnectionRemoved"})
        m_bus.connect(service, QString::fromLatin1(kSettingsPath), QString::fromLatin1(kSettingsIface),
                      QString::fromLatin1(name), m_receiver, SLOT(onConnectionsChanged(QDBusMessage)));
    m_bus.connect(service, QString(), QString::fromLatin1(kConnIface), QStringLiteral("Updated"), m_receiver,
                  SLOT(onConnectionsChanged(QDBusMessage)));
}

NmBackend::~NmBackend() {
    m_registry.Clear();
    m_thread.quit();
    m_thread.wait();
    delete m_receiver;
    if (m_bus.name() == m_connectionName)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

QDBusMessage NmBackend::Call(const QString& path, const char* interface, const char* method,
                             const QVariantList& args) const {
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                          QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(args);
    return m_bus.call(message, QDBus::Block, kCallTimeoutMs);
}

std::optional<QVariant> NmBackend::Property(const QString& path, const char* interface, const char* name) const {
    const QDBusMessage reply =
        Call(path, kPropsIface, "Get", {QString::fromLatin1(interface), QString::fromLatin1(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

bool NmBackend::Available() {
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

std::vector<NmBackend::Device> NmBackend::ListDevices() {
    std::vector<Device> devices;
    const QDBusMessage reply = Call(QString::fromLatin1(kNmPath), kNmIface, "GetDevices");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return devices;
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0).value<QDBusArgument>());
    for (const QDBusObjectPath& p : paths) {
        auto type = Property(p.path(), kDeviceIface, "DeviceType");
        if (!type || type->toUInt() != 2)  // WiFi
            continue;
        auto iface = Property(p.path(), kDeviceIface, "Interface");
        if (!iface)
            continue;
        devices.push_back({p.path(), iface->toString()});
    }
    std::lock_guard guard(m_lock);
    m_devices.clear();
    for (const Device& d : devices)
        m_devices[d.path] = WlanGuidFromName(d.iface);
    return devices;
}

std::optional<NmBackend::Device> NmBackend::FindDevice(const WLAN_GUID& guid) {
    for (const Device& d : ListDevices())
        if (WlanGuidFromName(d.iface) == guid)
            return d;
    return std::nullopt;
}

std::optional<WLAN_GUID> NmBackend::GuidOfPath(const QString& path) {
    {
        std::lock_guard guard(m_lock);
        auto it = m_devices.find(path);
        if (it != m_devices.end())
            return it->second;
    }
    for (const Device& d : ListDevices())
        if (d.path == path)
            return WlanGuidFromName(d.iface);
    return std::nullopt;
}

std::optional<NmSettings> NmBackend::Settings(const QString& path) const {
    {
        std::lock_guard lock(m_cacheLock);
        if (auto it = m_settings.find(path); it != m_settings.end())
            return it->second;
    }
    const QDBusMessage reply = Call(path, kConnIface, "GetSettings");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    NmSettings settings = qdbus_cast<NmSettings>(reply.arguments().at(0).value<QDBusArgument>());
    std::lock_guard lock(m_cacheLock);
    m_settings[path] = settings;
    return settings;
}

void NmBackend::Invalidate(const QString& path, bool listChanged) {
    std::lock_guard lock(m_cacheLock);
    if (!path.isEmpty())
        m_settings.erase(path);
    if (listChanged)
        m_paths.reset();
}

std::vector<Connection> NmBackend::ConnectionsFor(const Device& device) const {
    std::vector<Connection> out;
    std::optional<QList<QDBusObjectPath>> cached;
    {
        std::lock_guard lock(m_cacheLock);
        cached = m_paths;
    }
    if (!cached) {
        auto list = Property(QString::fromLatin1(kSettingsPath), kSettingsIface, "Connections");
        if (!list)
            return out;
        cached = qdbus_cast<QList<QDBusObjectPath>>(list->value<QDBusArgument>());
        std::lock_guard lock(m_cacheLock);
        m_paths = cached;
    }
    const QList<QDBusObjectPath>& paths = *cached;
    for (const QDBusObjectPath& p : paths) {
        auto settings = Settings(p.path());
        if (!settings)
            continue;
        const QVariantMap connection = settings->value(QStringLiteral("connection"));
        if (connection.value(QStringLiteral("type")).toString() != QLatin1String(kWireless))
            continue;
        const QString bound = connection.value(QStringLiteral("interface-name")).toString();
        if (!bound.isEmpty() && bound != device.iface)
            continue;
        out.push_back({p.path(), *settings});
    }
    // The preference order: higher autoconnect priority first, else as listed.
    std::stable_sort(out.begin(), out.end(), [](const Connection& a, const Connection& b) {
        auto priority = [](const Connection& c) {
            return c.settings.value(QStringLiteral("connection")).value(QStringLiteral("autoconnect-priority")).toInt();
        };
        return priority(a) > priority(b);
    });
    return out;
}

std::optional<Connection> NmBackend::FindConnection(const Device& device, const QString& name) const {
    for (Connection& c : ConnectionsFor(device))
        if (c.Id() == name)
            return std::move(c);
    return std::nullopt;
}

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
    const QString stored = data.value(QString::fromLatin1(kXmlKey));
    if (!stored.isEmpty())
        return stored.toStdString();

    // Settings made by other tools: their profile translated from them.
    WlanProfileData d;
    const QVariantMap connection = c.settings.value(QStringLiteral("connection"));
    const QVariantMap wifi = c.settings.value(kWireless);
    const QVariantMap security = c.settings.value(kSecurity);
    d.name = c.Id().left(255);
    const QByteArray ssid = c.Ssid().left(DOT11_SSID_MAX_LENGTH);
    d.ssid.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
    std::copy(ssid.begin(), ssid.end(), d.ssid.ucSSID);
    d.connectionType = wifi.value(QStringLiteral("mode")).toString() == QLatin1String("adhoc") ? 2 : 1;
    d.nonBroadcast = wifi.value(QStringLiteral("hidden")).toBool();
    d.autoConnect = connection.value(QStringLiteral("autoconnect"), true).toBool();
    if (d.connectionType == 2)
        d.autoConnect = false;
    const QString keyMgmt = security.value(QStringLiteral("key-mgmt")).toString();
    const QStringList proto = StringsOf(security.value(QStringLiteral("proto")));
    const QStringList pairwise = StringsOf(security.value(QStringLiteral("pairwise")));
    const bool wpaOnly = proto == QStringList{QStringLiteral("wpa")};
    const std::uint32_t cipher = pairwise == QStringList{QStringLiteral("tkip")} ? 2 : 4;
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
        d.keyIndex = static_cast<std::uint8_t>(security.value(QStringLiteral("wep-tx-keyidx")).toUInt() & 3);
        d.sharedKey = WlanSharedKey{0, true, token};
    }
    return WriteProfileXml(d).value_or(std::string());
}

NmSettings NmBackend::SettingsOf(const StoredProfile& stored, const Device& device, const Connection* existing) const {
    const WlanProfileData& d = stored.data;
    NmSettings s;
    QVariantMap connection;
    connection[QStringLiteral("id")] = d.name;
    connection[QStringLiteral("type")] = QString::fromLatin1(kWireless);
    QString uuid = existing ? existing->settings.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString()
                            : QString();
    if (uuid.isEmpty())
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection[QStringLiteral("uuid")] = uuid;
    connection[QStringLiteral("autoconnect")] = d.autoConnect;
    connection[QStringLiteral("interface-name")] = device.iface;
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
        if (!secret.isEmpty())
            security[QStringLiteral("psk")] = secret;
    } else if (a == 3 || a == 5 || a == 6) {
        security[QStringLiteral("key-mgmt")] = QStringLiteral("wpa-eap");
        security[QStringLiteral("proto")] = QStringList{a == 6 ? QStringLiteral("rsn") : QStringLiteral("wpa")};
        QVariantMap oneX;
        std::uint32_t type = d.oneX && d.oneX->eapConfig ? d.oneX->eapConfig->eapType : EAP_TYPE_PEAP;
        oneX[QStringLiteral("eap")] = QStringList{type == EAP_TYPE_TLS ? QStringLiteral("tls") : QStringLiteral("peap")};
        if (type != EAP_TYPE_TLS)
            oneX[QStringLiteral("phase2-auth")] = QStringLiteral("mschapv2");
        s[QStringLiteral("802-1x")] = oneX;
    } else if (d.encryption != 0) {
        security[QStringLiteral("key-mgmt")] = QStringLiteral("none");
        security[QStringLiteral("auth-alg")] = a == 2 ? QStringLiteral("shared") : QStringLiteral("open");
        security[QStringLiteral("wep-tx-keyidx")] = static_cast<uint>(d.keyIndex);
        // 1: the key is given as hexadecimal digits or as its ASCII bytes.
        security[QStringLiteral("wep-key-type")] = 1u;
        if (!secret.isEmpty())
            security[QStringLiteral("wep-key%1").arg(d.keyIndex)] = secret;
    }
    if (!security.isEmpty()) {
        wifi[QStringLiteral("security")] = QString::fromLatin1(kSecurity);
        s[QString::fromLatin1(kSecurity)] = security;
    }
    s[QString::fromLatin1(kWireless)] = wifi;

    QVariantMap user;
    user[QStringLiteral("data")] = QVariant::fromValue(NmStringMap{{QString::fromLatin1(kXmlKey), QString::fromStdString(stored.xml)}});
    s[QStringLiteral("user")] = user;
    return s;
}

std::uint32_t NmBackend::EnumInterfaces(std::uintptr_t, std::vector<WLAN_INTERFACE_INFO>& out) {
    if (!m_bus.isConnected())
        return WLAN_ERROR_SERVICE_NOT_ACTIVE;
    out.clear();
    for (const Device& d : ListDevices()) {
        WLAN_INTERFACE_INFO info;
        info.InterfaceGuid = WlanGuidFromName(d.iface);
        auto driver = Property(d.path, kDeviceIface, "Driver");
        info.strInterfaceDescription =
            driver && !driver->toString().isEmpty() ? QStringLiteral("%1 (%2)").arg(d.iface, driver->toString()) : d.iface;
        auto state = Property(d.path, kDeviceIface, "State");
        info.isState = state ? WlanStateOf(state->toUInt()) : wlan_interface_state_not_ready;
        out.push_back(info);
    }
    return WLAN_OK;
}

std::uint32_t NmBackend::QueryInterfaceState(std::uintptr_t, const WLAN_GUID& guid, std::uint32_t& state) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    auto value = Property(device->path, kDeviceIface, "State");
    if (!value)
        return kErrorGenFailure;
    state = WlanStateOf(value->toUInt());
    return WLAN_OK;
}

std::uint32_t NmBackend::QueryConnection(std::uintptr_t handle, const WLAN_GUID& guid,
                                         WLAN_CONNECTION_ATTRIBUTES& out) {
    std::uint32_t state = 0;
    if (std::uint32_t rc = QueryInterfaceState(handle, guid, state))
        return rc;
    if (state == wlan_interface_state_disconnected || state == wlan_interface_state_not_ready)
        return WLAN_ERROR_INVALID_STATE;
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    const WLAN_CONNECTION_NOTIFICATION_DATA data = ActiveConnectionData(device->path);
    out.isState = state;
    out.strProfileName = data.strProfileName;
    out.dot11Ssid = data.dot11Ssid;
    out.dot11BssType = data.dot11BssType;
    out.dot11PhyType = dot11_phy_type_erp;
    if (auto ap = Property(device->path, kWirelessIface, "ActiveAccessPoint")) {
        const QString apPath = ap->value<QDBusObjectPath>().path();
        if (apPath != QLatin1String("/")) {
            if (auto strength = Property(apPath, kApIface, "Strength"))
                out.wlanSignalQuality = strength->toUInt();
            auto rate = Property(apPath, kApIface, "MaxBitrate");
            auto frequency = Property(apPath, kApIface, "Frequency");
            if (rate && rate->toUInt() > 54000)
                out.dot11PhyType = dot11_phy_type_ht;
            else if (frequency && frequency->toUInt() >= 4900)
                out.dot11PhyType = dot11_phy_type_ofdm;
        }
    }
    return WLAN_OK;
}

WLAN_CONNECTION_NOTIFICATION_DATA NmBackend::ActiveConnectionData(const QString& devicePath) const {
    WLAN_CONNECTION_NOTIFICATION_DATA data;
    auto active = Property(devicePath, kDeviceIface, "ActiveConnection");
    if (!active)
        return data;
    const QString activePath = active->value<QDBusObjectPath>().path();
    if (activePath.isEmpty() || activePath == QLatin1String("/"))
        return data;
    auto connection = Property(activePath, kActiveIface, "Connection");
    if (!connection)
        return data;
    auto settings = Settings(connection->value<QDBusObjectPath>().path());
    if (!settings)
        return data;
    const Connection c{connection->value<QDBusObjectPath>().path(), *settings};
    data.strProfileName = c.Id();
    const QByteArray ssid = c.Ssid().left(DOT11_SSID_MAX_LENGTH);
    data.dot11Ssid.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
    std::copy(ssid.begin(), ssid.end(), data.dot11Ssid.ucSSID);
    data.dot11BssType =
        settings->value(kWireless).value(QStringLiteral("mode")).toString() == QLatin1String("adhoc") ? 2 : 1;
    return data;
}

std::uint32_t NmBackend::Scan(std::uintptr_t, const WLAN_GUID& guid) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    return ErrorOf(Call(device->path, kWirelessIface, "RequestScan", {QVariantMap()}));
}

std::uint32_t NmBackend::Disconnect(std::uintptr_t, const WLAN_GUID& guid) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    auto active = Property(device->path, kDeviceIface, "ActiveConnection");
    if (!active)
        return kErrorGenFailure;
    const QDBusObjectPath path = active->value<QDBusObjectPath>();
    if (path.path().isEmpty() || path.path() == QLatin1String("/"))
        return WLAN_OK;
    return ErrorOf(Call(QString::fromLatin1(kNmPath), kNmIface, "DeactivateConnection", {QVariant::fromValue(path)}));
}

std::uint32_t NmBackend::GetAvailableNetworkList(std::uintptr_t, const WLAN_GUID& guid,
                                                 std::vector<WLAN_AVAILABLE_NETWORK>& out) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    const QDBusMessage reply = Call(device->path, kWirelessIface, "GetAllAccessPoints");
    if (std::uint32_t rc = ErrorOf(reply))
        return rc;
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0).value<QDBusArgument>());
    // One network per SSID, from its strongest access point, in the order first seen.
    std::vector<WLAN_AVAILABLE_NETWORK> networks;
    for (const QDBusObjectPath& p : paths) {
        const QDBusMessage all = Call(p.path(), kPropsIface, "GetAll", {QString::fromLatin1(kApIface)});
        if (all.type() != QDBusMessage::ReplyMessage)
            continue;
        const QVariantMap props = qdbus_cast<QVariantMap>(all.arguments().value(0).value<QDBusArgument>());
        const QByteArray ssid = props.value(QStringLiteral("Ssid")).toByteArray();
        if (ssid.isEmpty() || ssid.size() > static_cast<qsizetype>(DOT11_SSID_MAX_LENGTH))
            continue;
        WLAN_AVAILABLE_NETWORK n;
        n.dot11Ssid.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
        std::copy(ssid.begin(), ssid.end(), n.dot11Ssid.ucSSID);
        n.dot11BssType = props.value(QStringLiteral("Mode")).toUInt() == 1 ? 2 : 1;
        n.uNumberOfBssids = 1;
        n.wlanSignalQuality = std::min(props.value(QStringLiteral("Strength")).toUInt(), 100u);
        SecurityOf(props.value(QStringLiteral("Flags")).toUInt(), props.value(QStringLiteral("WpaFlags")).toUInt(),
                   props.value(QStringLiteral("RsnFlags")).toUInt(), n);
        auto same = std::find_if(networks.begin(), networks.end(),
                                 [&](const WLAN_AVAILABLE_NETWORK& e) { return SsidEqual(e.dot11Ssid, n.dot11Ssid); });
        if (same == networks.end()) {
            networks.push_back(n);
        } else {
            same->uNumberOfBssids++;
            same->wlanSignalQuality = std::max(same->wlanSignalQuality, n.wlanSignalQuality);
        }
    }
    const std::vector<Connection> connections = ConnectionsFor(*device);
    const WLAN_CONNECTION_NOTIFICATION_DATA active = ActiveConnectionData(device->path);
    out.clear();
    for (const WLAN_AVAILABLE_NETWORK& n : networks) {
        for (const Connection& c : connections) {
            const QByteArray ssid = c.Ssid();
            if (ssid.size() != static_cast<qsizetype>(n.dot11Ssid.uSSIDLength) ||
                !std::equal(ssid.begin(), ssid.end(), n.dot11Ssid.ucSSID))
                continue;
            WLAN_AVAILABLE_NETWORK withProfile = n;
            withProfile.strProfileName = c.Id();
            withProfile.dwFlags = WLAN_AVAILABLE_NETWORK_HAS_PROFILE;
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
    for (const Connection& c : ConnectionsFor(*device))
        out.push_back({c.Id(), 0});
    return WLAN_OK;
}

std::uint32_t NmBackend::Connect(std::uintptr_t, const WLAN_GUID& guid, const QString& profileName, const DOT11_SSID&,
                                 std::uint32_t) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    auto connection = FindConnection(*device, profileName);
    if (!connection)
        return WLAN_ERROR_NOT_FOUND;
    return ErrorOf(Call(QString::fromLatin1(kNmPath), kNmIface, "ActivateConnection",
                        {QVariant::fromValue(QDBusObjectPath(connection->path)),
                         QVariant::fromValue(QDBusObjectPath(device->path)),
                         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))}));
}

std::uint32_t NmBackend::GetProfile(std::uintptr_t, const WLAN_GUID& guid, const QString& name, QString& xml) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    auto connection = FindConnection(*device, name);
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
    std::optional<Connection> existing = parsed ? FindConnection(*device, parsed->name) : std::nullopt;
    std::optional<StoredProfile> previous;
    if (existing) {
        if (auto old = ParseProfileXml(XmlOf(*existing))) {
            StoredProfile p;
            if (old->sharedKey && old->sharedKey->isProtected) {
                p.token = old->sharedKey->keyMaterial;
                p.secret = Secret(*existing);
            }
            p.data = std::move(*old);
            previous = std::move(p);
        }
    }
    StoredProfile stored;
    if (std::uint32_t rc = PrepareStoredProfile(text, previous ? &*previous : nullptr, stored, reason))
        return rc;
    const NmSettings settings = SettingsOf(stored, *device, existing ? &*existing : nullptr);
    if (existing) {
        const std::uint32_t rc = ErrorOf(Call(existing->path, kConnIface, "Update", {QVariant::fromValue(settings)}));
        Invalidate(existing->path, false);
        return rc;
    }
    const std::uint32_t rc = ErrorOf(Call(QString::fromLatin1(kSettingsPath), kSettingsIface, "AddConnection",
                                          {QVariant::fromValue(settings)}));
    Invalidate(QString(), true);
    return rc;
}

std::uint32_t NmBackend::DeleteProfile(std::uintptr_t, const WLAN_GUID& guid, const QString& name) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    auto connection = FindConnection(*device, name);
    if (!connection)
        return WLAN_ERROR_NOT_FOUND;
    const std::uint32_t rc = ErrorOf(Call(connection->path, kConnIface, "Delete"));
    Invalidate(connection->path, true);
    return rc;
}

std::uint32_t NmBackend::SetProfilePosition(std::uintptr_t, const WLAN_GUID& guid, const QString& name,
                                            std::uint32_t position) {
    auto device = FindDevice(guid);
    if (!device)
        return WLAN_ERROR_NOT_FOUND;
    std::vector<Connection> list = ConnectionsFor(*device);
    auto it = std::find_if(list.begin(), list.end(), [&](const Connection& c) { return c.Id() == name; });
    if (it == list.end())
        return WLAN_ERROR_NOT_FOUND;
    if (position >= list.size())
        return WLAN_ERROR_INVALID_PARAMETER;
    Connection moved = std::move(*it);
    list.erase(it);
    list.insert(list.begin() + position, std::move(moved));
    // The order is kept as descending autoconnect priorities.
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count; ++i) {
        Connection& c = list[static_cast<std::size_t>(i)];
        NmSettings settings = c.settings;
        settings[QStringLiteral("connection")][QStringLiteral("autoconnect-priority")] = count - i;
        const std::string secret = Secret(c);
        if (!secret.empty()) {
            QVariantMap& security = settings[QString::fromLatin1(kSecurity)];
            security[SecretKeyName(security)] = QString::fromStdString(secret);
        }
        const std::uint32_t rc = ErrorOf(Call(c.path, kConnIface, "Update", {QVariant::fromValue(settings)}));
        Invalidate(c.path, false);
        if (rc)
            return rc;
    }
    return WLAN_OK;
}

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
    auto guid = GuidOfPath(path);
    if (!guid)
        return;
    WLAN_CONNECTION_NOTIFICATION_DATA data = ActiveConnectionData(path);
    bool started = false;
    {
        std::lock_guard guard(m_lock);
        if (data.strProfileName.isEmpty() && data.dot11Ssid.uSSIDLength == 0)
            data = m_lastConnection[path];  // deactivated: the connection it had
        else
            m_lastConnection[path] = data;
        started = m_started.count(path) != 0;
    }
    auto emitConnection = [&](std::uint32_t code, std::uint32_t reasonCode) {
        WLAN_CONNECTION_NOTIFICATION_DATA d = data;
        d.wlanReasonCode = reasonCode;
        Emit(WLAN_NOTIFICATION_SOURCE_ACM, code, *guid, &d, sizeof d);
    };
    auto setStarted = [&](bool value) {
        std::lock_guard guard(m_lock);
        if (value)
            m_started.insert(path);
        else
            m_started.erase(path);
    };
    if ((Activating(newState) || newState == NM_ACTIVATED) && !started) {
        setStarted(true);
        emitConnection(wlan_notification_acm_connection_start, 0);
    }
    if (newState == NM_ACTIVATED) {
        setStarted(false);
        emitConnection(wlan_notification_acm_connection_complete, 0);
    } else if (newState == NM_FAILED) {
        setStarted(false);
        emitConnection(wlan_notification_acm_connection_complete, reason != 0 ? reason : 1);
    } else if (newState == NM_DEACTIVATING) {
        emitConnection(wlan_notification_acm_disconnecting, 0);
    } else if (newState <= NM_DISCONNECTED && oldState >= NM_PREPARE) {
        setStarted(false);
        if (oldState != NM_DEACTIVATING && oldState != NM_FAILED)
            emitConnection(wlan_notification_acm_disconnecting, 0);
        emitConnection(wlan_notification_acm_disconnected, 0);
    }
}

void NmBackend::PropertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed) {
    if (interface == QLatin1String(kWirelessIface) && changed.contains(QStringLiteral("LastScan"))) {
        if (auto guid = GuidOfPath(path))
            Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_scan_complete, *guid, nullptr, 0);
        return;
    }
    if (interface == QLatin1String(kApIface) && changed.contains(QStringLiteral("Strength"))) {
        std::uint32_t quality = std::min(changed.value(QStringLiteral("Strength")).toUInt(), 100u);
        for (const Device& d : ListDevices()) {
            auto ap = Property(d.path, kWirelessIface, "ActiveAccessPoint");
            if (ap && ap->value<QDBusObjectPath>().path() == path)
                Emit(WLAN_NOTIFICATION_SOURCE_MSM, wlan_notification_msm_signal_quality_change,
                     WlanGuidFromName(d.iface), &quality, sizeof quality);
        }
    }
}

void NmBackend::ConnectionsChanged() {
    for (const Device& d : ListDevices())
        Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_profile_change, WlanGuidFromName(d.iface), nullptr, 0);
}

void NmReceiver::onDeviceStateChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 3)
        return;
    m_backend->DeviceStateChanged(message.path(), args[0].toUInt(), args[1].toUInt(), args[2].toUInt());
}

void NmReceiver::onPropertiesChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (message.interface() == QLatin1String(kPropsIface)) {
        if (args.size() >= 2)
            m_backend->PropertiesChanged(message.path(), args[0].toString(), MapOf(args[1]));
    } else if (!args.isEmpty()) {
        m_backend->PropertiesChanged(message.path(), message.interface(), MapOf(args[0]));
    }
}

void NmReceiver::onConnectionsChanged(const QDBusMessage& message) {
    if (message.member() == QLatin1String("Updated"))
        m_backend->Invalidate(message.path(), false);
    else  // NewConnection, ConnectionRemoved: the connection's path is the argument
        m_backend->Invalidate(message.arguments().value(0).value<QDBusObjectPath>().path(), true);
    m_backend->ConnectionsChanged();
}

std::shared_ptr<WlanBackend> MakeNmBackend(const QString& busAddress) {
    return std::make_shared<NmBackend>(busAddress);
}

}  // namespace skerrow

#include "nm_backend.moc"
