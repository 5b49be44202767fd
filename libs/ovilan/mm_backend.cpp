#include "libs/ovilan/mm_backend.h"

#include "libs/ovilan/mbn_profile.h"
#include "platform/paths.h"
#include "platform/sysfs_usb.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

namespace ovilan {

namespace {

constexpr char kService[] = "org.freedesktop.ModemManager1";
constexpr char kRoot[] = "/org/freedesktop/ModemManager1";
constexpr char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kModem[] = "org.freedesktop.ModemManager1.Modem";
constexpr char kSimple[] = "org.freedesktop.ModemManager1.Modem.Simple";
constexpr char kSim[] = "org.freedesktop.ModemManager1.Sim";
constexpr char kBearer[] = "org.freedesktop.ModemManager1.Bearer";
// The modems' list is waited for as long as the service takes: nothing waits
// on it, and a late answer is still wanted. A service that leaves the bus
// ends the call.
constexpr int kNoTimeout = std::numeric_limits<int>::max();
// The bus itself answers at once; a bound all the same for a bus that hangs.
constexpr int kBusAnswerMs = 2000;

// ModemManager's modem states that tell the connection's activation.
enum MmState { kMmFailed = -1, kMmLocked = 2, kMmEnabled = 6, kMmDisconnecting = 9, kMmConnecting = 10, kMmConnected = 11 };

int32_t activationOf(int mmState) {
    switch (mmState) {
    case kMmConnected: return kActivated;
    case kMmConnecting: return kActivating;
    case kMmDisconnecting: return kDeactivating;
    default: return kDeactivated;
    }
}

bool serviceMissing(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

uint32_t resultOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return kOk;
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return kServiceUnavailable;
    if (name.endsWith(QLatin1String("UnknownObject")) || name.endsWith(QLatin1String("UnknownMethod")))
        return kNotFound;
    return kFail;
}

// The modem's USB device in our sysfs view (the service names it under /sys).
std::filesystem::path sysfsPath(const QString& device) {
    std::string path = device.toStdString();
    std::string root = twl::SysfsRoot();
    if (root != "/sys" && path.starts_with("/sys/") && !path.starts_with(root + "/"))
        path = root + path.substr(4);
    return path;
}

// The first network interface below any of the device's USB interfaces.
std::string netInterfaceOf(const QString& device) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(sysfsPath(device), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        for (std::filesystem::directory_iterator n(it->path() / "net", ec2), e2; !ec2 && n != e2; n.increment(ec2))
            names.push_back(n->path().filename().string());
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return twl::NaturalLess(a, b); });
    return names.empty() ? std::string() : names.front();
}

}  // namespace

std::unique_ptr<MbnBackend> MakeModemManagerBackend() {
    return std::make_unique<MmBackend>(QString(), twl::ProgramDir() + QStringLiteral("mbn-profiles"));
}

MmBackend::MmBackend(QString busAddress, QString profileDir)
    : busAddress_(std::move(busAddress)), profileDir_(std::move(profileDir)) {}

MmBackend::~MmBackend() {
    CancelConnects();
    if (bus_ && !busAddress_.isEmpty())
        QDBusConnection::disconnectFromBus(bus_->name());
}

template <class F>
void MmBackend::deliver(F&& f) {
    std::lock_guard guard(sinkMutex_);  // delivery and SetEventSink share the owner's thread
    if (sink_)
        f(*sink_);
}

void MmBackend::SetEventSink(MbnEvents* sink) {
    std::lock_guard guard(sinkMutex_);
    sink_ = sink;
}

void MmBackend::setService(int32_t state) {
    if (service_.exchange(state) != state)
        deliver([](MbnEvents& s) { s.OnServiceStateChange(); });
}

bool MmBackend::anyGivenUp() const {
    return std::any_of(connects_.begin(), connects_.end(), [](const auto& c) { return c.second.givenUp; });
}

void MmBackend::answered() {
    if (service_.load() != MB_SERVICE_SILENT)
        return;
    {
        std::lock_guard guard(mutex_);
        if (anyGivenUp())
            return;  // the request that ran out of time is still unanswered
    }
    setService(MB_SERVICE_READY);
}

uint32_t MmBackend::Open() {
    {
        std::lock_guard guard(mutex_);
        if (!bus_) {
            bus_ = std::make_unique<QDBusConnection>(
                busAddress_.isEmpty()
                    ? QDBusConnection::systemBus()
                    : QDBusConnection::connectToBus(busAddress_, QStringLiteral("twl-ovilan-mm")));
        }
        if (!bus_->isConnected())
            return kServiceUnavailable;
    }
    // The modems come later, as arrivals: the caller never waits for the service.
    onOwnerThread([this] {
        subscribe();
        readAll(false);
    });
    return kOk;
}

void MmBackend::onOwnerThread(std::function<void()> f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void MmBackend::subscribe() {
    if (subscribed_)
        return;
    subscribed_ = true;
    const QString service = QString::fromLatin1(kService);
    // The slots take the whole message: the dictionaries that follow the path
    // are of no use here.
    bus_->connect(service, QString::fromLatin1(kRoot), QString::fromLatin1(kObjectManager),
                  QStringLiteral("InterfacesAdded"), this, SLOT(onInterfacesAdded(QDBusMessage)));
    bus_->connect(service, QString::fromLatin1(kRoot), QString::fromLatin1(kObjectManager),
                  QStringLiteral("InterfacesRemoved"), this, SLOT(onInterfacesRemoved(QDBusMessage)));
    bus_->connect(service, QString(), QString::fromLatin1(kProperties), QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    bus_->connect(service, QString(), QString::fromLatin1(kModem), QStringLiteral("StateChanged"), this,
                  SLOT(onStateChanged(int, int, uint, QDBusMessage)));
    auto* watcher = new QDBusServiceWatcher(service, *bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &MmBackend::onOwnerChanged);
}

namespace {

uint SignalQualityOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        uint quality = 0;
        bool recent = false;
        arg.beginStructure();
        arg >> quality >> recent;
        arg.endStructure();
        return quality;
    }
    const QVariantList parts = value.toList();  // already demarshalled
    return parts.isEmpty() ? 0 : parts.constFirst().toUInt();
}

QString SimPathOf(const QVariant& value) {
    const QString path = value.value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

}  // namespace

// What a modem's properties say, into the cached record.
void MmBackend::apply(Modem& m, const QVariantMap& props) {
    if (auto it = props.constFind(QStringLiteral("State")); it != props.constEnd())
        m.state = it->toInt();
    if (auto it = props.constFind(QStringLiteral("SignalQuality")); it != props.constEnd())
        m.quality = SignalQualityOf(*it);
    if (auto it = props.constFind(QStringLiteral("Sim")); it != props.constEnd()) {
        const QString sim = SimPathOf(*it);
        if (sim != m.sim) {
            m.sim = sim;
            m.imsi.clear();
        }
    }
    QString identity = props.value(QStringLiteral("EquipmentIdentifier")).toString();
    if (identity.isEmpty())
        identity = props.value(QStringLiteral("DeviceIdentifier")).toString();
    if (!identity.isEmpty())
        m.identity = identity;
    if (auto it = props.constFind(QStringLiteral("Device")); it != props.constEnd())
        m.device = it->toString();
}

// Reads the SIM's IMSI without waiting; then runs (on the backend's thread).
void MmBackend::fetchImsi(const QString& modemPath, std::function<void()> then) {
    QString sim;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [id, m] : modems_)
            if (m.path == modemPath)
                sim = m.sim;
    }
    if (sim.isEmpty() || !bus_) {
        if (then)
            then();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), sim,
                                                       QString::fromLatin1(kProperties), QStringLiteral("Get"));
    call << QString::fromLatin1(kSim) << QStringLiteral("Imsi");
    callAsync(call, [this, modemPath, sim, then = std::move(then)](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QString imsi = reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
            std::lock_guard guard(mutex_);
            for (auto& [id, m] : modems_)
                if (m.path == modemPath && m.sim == sim)
                    m.imsi = imsi;
        }
        if (then)
            then();
    });
}

void MmBackend::readAll(bool force) {
    if (!force && (reading_ || loaded_))
        return;
    reading_ = true;
    addedSinceRead_.clear();
    removedSinceRead_.clear();
    if (force || service_.load() != MB_SERVICE_READY)
        setService(MB_SERVICE_ASKING);
    const unsigned generation = ++readGeneration_;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kRoot),
                                                       QString::fromLatin1(kObjectManager),
                                                       QStringLiteral("GetManagedObjects"));
    callAsync(
        call,
        [this, generation](const QDBusMessage& reply) {
            if (generation != readGeneration_)
                return;  // a newer read is on its way
            reading_ = false;
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                // No service (yet): its arrival on the bus reads again.
                setService(serviceMissing(reply) || reply.type() != QDBusMessage::ErrorMessage ? MB_SERVICE_ABSENT
                                                                                              : MB_SERVICE_SILENT);
                return;
            }
            loaded_ = true;
            setService(MB_SERVICE_READY);
            takeAll(reply);
            addedSinceRead_.clear();
            removedSinceRead_.clear();
        },
        kNoTimeout);
}

// Every modem with its properties (and the SIMs the service lists beside
// them) into the table; modems new to it are told as arrivals, modems gone
// from the service as removals. From then on the table follows the signals.
void MmBackend::takeAll(const QDBusMessage& reply) {
    std::map<QString, QVariantMap> modemProps;
    std::map<QString, QString> imsis;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginMap();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        arg.beginMapEntry();
        arg >> path >> interfaces;
        arg.endMapEntry();
        if (auto m = interfaces.constFind(QString::fromLatin1(kModem)); m != interfaces.constEnd())
            modemProps[path.path()] = *m;
        if (auto sim = interfaces.constFind(QString::fromLatin1(kSim)); sim != interfaces.constEnd())
            imsis[path.path()] = sim->value(QStringLiteral("Imsi")).toString();
    }
    arg.endMap();
    // What the signals told while the list was on its way is newer than the list.
    for (const QString& path : removedSinceRead_)
        modemProps.erase(path);
    std::vector<std::pair<QString, bool>> arrived;  // path, IMSI known
    std::vector<std::string> removed;
    {
        std::lock_guard guard(mutex_);
        std::map<std::string, Modem> before;
        before.swap(modems_);
        std::map<QString, Modem> waiting;
        waiting.swap(pending_);
        for (auto it = before.begin(); it != before.end();) {
            if (addedSinceRead_.count(it->second.path)) {
                place(std::move(it->second));  // as its signal told it
                it = before.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (addedSinceRead_.count(it->first)) {
                place(std::move(it->second));
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [path, props] : modemProps) {
            if (addedSinceRead_.count(path))
                continue;  // kept above, as its newer signal told it
            Modem m;
            m.path = path;
            bool known = false;
            if (auto w = waiting.find(path); w != waiting.end())
                m = w->second;  // not told yet: no network interface until now
            for (const auto& [id, old] : before)
                if (old.path == path) {
                    m = old;  // keeps our bearer and profile
                    known = true;
                }
            apply(m, props);
            if (auto imsi = imsis.find(m.sim); imsi != imsis.end())
                m.imsi = imsi->second;
            if (!known)
                arrived.emplace_back(path, m.sim.isEmpty() || !m.imsi.isEmpty());
            place(std::move(m));
        }
        for (const auto& [id, old] : before)
            if (!modemProps.count(old.path))
                removed.push_back(id);
    }
    for (const std::string& id : removed)
        deliver([&](MbnEvents& s) { s.OnInterfaceRemoval(id); });
    for (const auto& [path, imsiKnown] : arrived)
        announce(path, imsiKnown);
}

void MmBackend::announce(const QString& path, bool imsiKnown) {
    auto tell = [this, path] {
        std::string id = interfaceOf(path);
        if (!id.empty())
            deliver([&](MbnEvents& s) { s.OnInterfaceArrival(id); });
    };
    if (imsiKnown)
        tell();
    else
        fetchImsi(path, tell);
}

// The service left the bus (its modems with it) or came onto it (read them).
void MmBackend::onOwnerChanged(const QString&, const QString& oldOwner, const QString& newOwner) {
    if (!oldOwner.isEmpty()) {
        setService(MB_SERVICE_ABSENT);  // told before the modems it takes with it
        std::vector<std::string> gone;
        {
            std::lock_guard guard(mutex_);
            for (const auto& [id, _] : modems_)
                gone.push_back(id);
            modems_.clear();
            pending_.clear();
        }
        loaded_ = false;
        for (const std::string& id : gone)
            deliver([&](MbnEvents& s) { s.OnInterfaceRemoval(id); });
    }
    if (!newOwner.isEmpty())
        readAll(true);
}

// Files a modem under its network interface, or keeps it aside until the
// interface appears in sysfs (mutex_ held).
void MmBackend::place(Modem m) {
    std::string id = netInterfaceOf(m.device);
    if (id.empty()) {
        pending_[m.path] = std::move(m);
        return;
    }
    pending_.erase(m.path);
    modems_[id] = std::move(m);
}

std::optional<MmBackend::Modem> MmBackend::modem(const std::string& id) {
    std::lock_guard guard(mutex_);
    auto it = modems_.find(id);
    if (it == modems_.end())
        return std::nullopt;
    return it->second;
}

std::string MmBackend::interfaceOf(const QString& modemPath) {
    std::lock_guard guard(mutex_);
    for (const auto& [id, m] : modems_)
        if (m.path == modemPath || m.bearer == modemPath)
            return id;
    return {};
}

uint32_t MmBackend::GetInterfaces(std::vector<std::string>& ids) {
    std::lock_guard guard(mutex_);
    if (!bus_ || !bus_->isConnected())
        return kServiceUnavailable;
    // Modems whose network interface was not in sysfs yet: only sysfs is read.
    std::map<QString, Modem> waiting;
    waiting.swap(pending_);
    for (auto& [path, m] : waiting)
        place(std::move(m));
    ids.clear();
    for (const auto& [id, _] : modems_)
        ids.push_back(id);
    return kOk;
}

uint32_t MmBackend::GetReadyState(const std::string& id, int32_t& state) {
    auto m = modem(id);
    if (!m)
        return kNotFound;
    int s = m->state;
    state = s >= kMmEnabled ? 1 : s == kMmLocked ? 6 : s == kMmFailed ? 4 : 0;  // initialized, locked, failure, off
    return kOk;
}

uint32_t MmBackend::GetSubscriberId(const std::string& id, std::string& subscriberId) {
    auto m = modem(id);
    if (!m)
        return kNotFound;
    if (m->sim.isEmpty())
        return kNotFound;
    if (m->imsi.isEmpty())
        return kFail;  // not read yet
    subscriberId = m->imsi.toStdString();
    return kOk;
}

uint32_t MmBackend::GetSignalStrength(const std::string& id, uint32_t& strength) {
    auto m = modem(id);
    if (!m)
        return kNotFound;
    const uint quality = m->quality;
    strength = quality > 100 ? 99u : (quality * 31 + 50) / 100;
    return kOk;
}

// The modem's own folder, by its identity; a folder of an older version,
// named by the interface, moves there. Without an identity (the service
// gave none) the interface name stands in.
QString MmBackend::profileFolder(const std::string& id) {
    const QString byInterface = profileDir_ + QLatin1Char('/') + QString::fromStdString(id);
    QString identity;
    {
        std::lock_guard guard(mutex_);
        if (auto it = modems_.find(id); it != modems_.end())
            identity = it->second.identity;
    }
    QString name;
    for (QChar c : identity)
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
            name += c;
    if (name.isEmpty() || name.size() > 64)
        return byInterface;
    const QString byIdentity = profileDir_ + QStringLiteral("/modem-") + name;
    if (!QFileInfo::exists(byIdentity) && QFileInfo(byInterface).isDir())
        QDir().rename(byInterface, byIdentity);
    return byIdentity;
}

namespace {

QStringList profileFiles(const QDir& dir) {
    QStringList files = dir.entryList({QStringLiteral("*.xml")}, QDir::Files);
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return files;
}

}  // namespace

uint32_t MmBackend::GetProfiles(const std::string& id, std::vector<std::string>& profiles) {
    QDir dir(profileFolder(id));
    profiles.clear();
    std::lock_guard guard(mutex_);
    for (const QString& name : profileFiles(dir)) {
        QString path = dir.filePath(name);
        if (auto known = written_.find(path); known != written_.end()) {
            profiles.push_back(known->second);
            continue;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            profiles.push_back(file.readAll().toStdString());
    }
    return kOk;
}

uint32_t MmBackend::writeProfile(const QString& path, const std::string& xml) {
    // The file never holds the password: it is kept in memory only, and the
    // program writes the profile again before each connect.
    std::string text = RemovePassword(xml);
    QSaveFile file(path);  // a temporary file renamed into place
    if (!file.open(QIODevice::WriteOnly))
        return kFail;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit())
        return kFail;
    std::lock_guard guard(mutex_);
    written_[path] = xml;
    return kOk;
}

uint32_t MmBackend::UpdateProfile(const std::string& id, size_t index, const std::string& xml) {
    QDir dir(profileFolder(id));
    QStringList files = profileFiles(dir);
    if (index >= static_cast<size_t>(files.size()))
        return kNotFound;
    return writeProfile(dir.filePath(files[static_cast<qsizetype>(index)]), xml);
}

uint32_t MmBackend::CreateProfile(const std::string& id, const std::string& xml) {
    QDir dir(profileFolder(id));
    if (!dir.mkpath(QStringLiteral(".")))
        return kFail;
    int next = 0;
    for (const QString& name : profileFiles(dir))
        next = std::max(next, name.toInt() + 1);
    return writeProfile(dir.filePath(QString::number(next) + QStringLiteral(".xml")), xml);
}

uint32_t MmBackend::ConnectWithProfile(const std::string& id, const std::string& profileName) {
    std::vector<std::string> profiles;
    GetProfiles(id, profiles);
    for (const auto& p : profiles) {
        auto settings = ReadProfileSettings(p);
        if (settings && settings->name == profileName)
            return connect(id, p);
    }
    return kNotFound;  // never the settings of another profile
}

uint32_t MmBackend::ConnectWithTemporaryProfile(const std::string& id, const std::string& xml) {
    return connect(id, xml);
}

uint32_t MmBackend::connect(const std::string& id, const std::string& xml) {
    auto settings = ReadProfileSettings(xml);
    if (!settings)
        return kInvalidArgument;
    auto m = modem(id);
    if (!m)
        return kNotFound;
    QVariantMap props;
    props.insert(QStringLiteral("apn"), QString::fromStdString(settings->apn));
    if (!settings->userName.empty()) {
        props.insert(QStringLiteral("user"), QString::fromStdString(settings->userName));
        props.insert(QStringLiteral("password"), QString::fromStdString(settings->password));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m->path,
                                                       QString::fromLatin1(kSimple), QStringLiteral("Connect"));
    call << props;
    unsigned serial;
    {
        std::lock_guard guard(mutex_);
        // The service still holds a connect it did not answer in time:
        // another would only queue behind it, and each would connect the
        // modem once the service goes on.
        if (anyGivenUp())
            return kServiceUnavailable;
        serial = ++nextConnect_;
        PendingConnect& pending = connects_[serial];
        pending.interfaceId = id;
        pending.modemPath = m->path;
        if (auto it = modems_.find(id); it != modems_.end())
            it->second.profileName = settings->name;
    }
    onOwnerThread([this, call, serial] {
        // The answer is awaited however late it comes (a service that leaves
        // the bus ends the call): what the service did must be known. The
        // program is told of a failure when the connect's own time runs out.
        callAsync(call, [this, serial](const QDBusMessage& reply) { connectAnswered(serial, reply); }, kNoTimeout);
        QTimer::singleShot(connectTimeoutMs_, this, [this, serial] { connectTimedOut(serial); });
    });
    return kPending;
}

void MmBackend::connectTimedOut(unsigned serial) {
    std::string id;
    {
        std::lock_guard guard(mutex_);
        auto c = connects_.find(serial);
        if (c == connects_.end() || c->second.givenUp)
            return;  // answered in time
        c->second.givenUp = true;
        id = c->second.interfaceId;
        if (auto it = modems_.find(id); it != modems_.end() && it->second.path == c->second.modemPath)
            it->second.abandoned = true;
    }
    setService(MB_SERVICE_SILENT);
    deliver([&](MbnEvents& s) { s.OnConnectComplete(id, kServiceUnavailable); });
}

void MmBackend::connectAnswered(unsigned serial, const QDBusMessage& reply) {
    PendingConnect done;
    {
        std::lock_guard guard(mutex_);
        auto c = connects_.find(serial);
        if (c == connects_.end())
            return;
        done = std::move(c->second);
        connects_.erase(c);
    }
    const uint32_t status = resultOf(reply);
    const QString bearer =
        status == kOk && !reply.arguments().isEmpty() ? reply.arguments().constFirst().value<QDBusObjectPath>().path()
                                                       : QString();
    if (!done.givenUp) {
        answered();
        {
            std::lock_guard guard(mutex_);
            if (auto it = modems_.find(done.interfaceId); it != modems_.end() && !bearer.isEmpty())
                it->second.bearer = bearer;
        }
        deliver([&](MbnEvents& s) { s.OnConnectComplete(done.interfaceId, status); });
        return;
    }
    answered();
    if (bearer.isEmpty()) {
        settle(done.interfaceId, done.modemPath);  // it failed: nothing to take down
        return;
    }
    // The program reported this connect failed: the connection the service
    // made of it after all is taken down again.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), done.modemPath,
                                                       QString::fromLatin1(kSimple), QStringLiteral("Disconnect"));
    call << QVariant::fromValue(QDBusObjectPath(bearer));
    callAsync(call, [this, done](const QDBusMessage&) { settle(done.interfaceId, done.modemPath); });
}

void MmBackend::settle(const std::string& id, const QString& modemPath) {
    {
        std::lock_guard guard(mutex_);
        auto it = modems_.find(id);
        if (it == modems_.end() || it->second.path != modemPath || !it->second.abandoned)
            return;
        it->second.abandoned = false;
    }
    // The library reads the modem's state as it now is.
    deliver([&](MbnEvents& s) { s.OnConnectionStateChange(id); });
}

void MmBackend::CancelConnects() {
    std::set<QString> modems;
    {
        std::lock_guard guard(mutex_);
        for (auto& [serial, c] : connects_) {
            if (std::exchange(c.takenBack, true))
                continue;  // asked already (the library's end, then the backend's)
            modems.insert(c.modemPath);
            c.givenUp = true;  // should this backend live on, a late success is taken down
        }
    }
    if (modems.empty() || !bus_ || !bus_->isConnected())
        return;
    // Queued at the service behind the connects: each takes down whatever
    // the connect before it made. Nobody waits for the service's answer.
    for (const QString& path : modems) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                           QString::fromLatin1(kSimple), QStringLiteral("Disconnect"));
        call << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));  // every bearer: ours has no path yet
        bus_->asyncCall(call, kNoTimeout);
    }
    // The bus answers once it has taken every message sent before: the
    // requests are on their way to the service even if the program ends now.
    QDBusMessage flush = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    bus_->call(flush, QDBus::Block, kBusAnswerMs);
}

// The call and its watcher live on the backend's thread, whose event loop
// delivers the reply: a call made from another thread (which may have no
// event loop) is handed to it.
void MmBackend::callAsync(const QDBusMessage& call, std::function<void(const QDBusMessage&)> done) {
    callAsync(call, std::move(done), connectTimeoutMs_);
}

void MmBackend::callAsync(const QDBusMessage& call, std::function<void(const QDBusMessage&)> done, int timeoutMs) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this,
            [this, call, done = std::move(done), timeoutMs]() mutable { callAsync(call, std::move(done), timeoutMs); },
            Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, timeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         done(w->reply());
                     });
}

uint32_t MmBackend::Disconnect(const std::string& id) {
    auto m = modem(id);
    if (!m)
        return kNotFound;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m->path,
                                                       QString::fromLatin1(kSimple), QStringLiteral("Disconnect"));
    call << QVariant::fromValue(QDBusObjectPath(m->bearer.isEmpty() ? QStringLiteral("/") : m->bearer));
    callAsync(call, [this, id](const QDBusMessage& reply) {
        uint32_t status = resultOf(reply);
        deliver([&](MbnEvents& s) { s.OnDisconnectComplete(id, status); });
    });
    return kPending;
}

uint32_t MmBackend::GetConnectionState(const std::string& id, ConnectionState& state) {
    auto m = modem(id);
    if (!m)
        return kNotFound;
    // A connect given up on that the service carries out late is no connection of ours.
    state.state = m->abandoned ? kDeactivated : activationOf(m->state);
    state.profileName = state.state == kDeactivated ? std::nullopt : m->profileName;
    return kOk;
}

namespace {

QString pathArgument(const QDBusMessage& message) {
    return message.arguments().value(0).value<QDBusObjectPath>().path();
}

}  // namespace

void MmBackend::onInterfacesAdded(const QDBusMessage& message) {
    answered();
    const QString path = pathArgument(message);
    const QMap<QString, QVariantMap> interfaces =
        qdbus_cast<QMap<QString, QVariantMap>>(message.arguments().value(1).value<QDBusArgument>());
    auto props = interfaces.constFind(QString::fromLatin1(kModem));
    if (props == interfaces.constEnd())
        return;
    if (reading_) {
        addedSinceRead_.insert(path);
        removedSinceRead_.erase(path);
    }
    bool known = false;
    {
        std::lock_guard guard(mutex_);
        Modem m;
        m.path = path;
        for (const auto& [id, old] : modems_)
            if (old.path == path) {
                m = old;
                known = true;  // the service's list already told it
            }
        apply(m, *props);
        place(std::move(m));
    }
    if (!known)
        announce(path, false);
}

void MmBackend::onInterfacesRemoved(const QDBusMessage& message) {
    answered();
    if (reading_) {
        removedSinceRead_.insert(pathArgument(message));
        addedSinceRead_.erase(pathArgument(message));
    }
    std::string id = interfaceOf(pathArgument(message));
    {
        std::lock_guard guard(mutex_);
        pending_.erase(pathArgument(message));  // one not told yet goes quietly
        if (id.empty())
            return;
        modems_.erase(id);
    }
    deliver([&](MbnEvents& s) { s.OnInterfaceRemoval(id); });
}

void MmBackend::onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&,
                                    const QDBusMessage& message) {
    answered();
    std::string id = interfaceOf(message.path());
    if (id.empty())
        return;
    bool newSim = false;
    if (interface == QLatin1String(kModem)) {
        std::lock_guard guard(mutex_);
        if (auto it = modems_.find(id); it != modems_.end()) {
            const QString sim = it->second.sim;
            apply(it->second, changed);
            newSim = it->second.sim != sim;
        }
    }
    if (newSim)
        fetchImsi(message.path(), {});
    if (interface == QLatin1String(kModem) && changed.contains(QStringLiteral("SignalQuality")))
        deliver([&](MbnEvents& s) { s.OnSignalStateChange(id); });
    if (interface == QLatin1String(kBearer) && changed.contains(QStringLiteral("Connected")))
        deliver([&](MbnEvents& s) { s.OnConnectionStateChange(id); });
}

void MmBackend::onStateChanged(int oldState, int newState, uint, const QDBusMessage& message) {
    answered();
    std::string id = interfaceOf(message.path());
    if (id.empty())
        return;
    {
        std::lock_guard guard(mutex_);
        if (auto it = modems_.find(id); it != modems_.end())
            it->second.state = newState;
    }
    if (activationOf(oldState) == activationOf(newState))
        return;
    {
        std::lock_guard guard(mutex_);
        auto it = modems_.find(id);
        if (it != modems_.end() && it->second.abandoned)
            return;  // a connect given up on: no connection of ours, until it is settled
        if (it != modems_.end() && activationOf(newState) == kDeactivated) {
            it->second.bearer.clear();
            it->second.profileName.reset();
        }
    }
    deliver([&](MbnEvents& s) { s.OnConnectionStateChange(id); });
}

}  // namespace ovilan
