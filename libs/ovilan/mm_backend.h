#pragma once
// The mobile-broadband service on Linux: ModemManager over D-Bus.
//
// Each modem whose USB device (its "Device" property, a sysfs path) carries
// a network interface is one mobile-broadband interface, named by that
// network interface. The SIM's IMSI is the subscriber ID, the signal quality
// (percent) is scaled to 0..31, and a connection is a bearer made through
// Simple.Connect with the profile's APN, user name and password. Stored
// profiles are files of our own (ModemManager keeps none that fit), written
// without their passwords, which this object keeps in memory, in a folder
// per modem named by the modem's identity (its equipment identifier), so a
// modem that comes back under another interface name keeps its profiles.
//
// Events come from D-Bus signals on the thread that owns the backend (the
// program's main thread, whose Qt event loop delivers them). Nothing waits
// for the service: Open subscribes and sends one GetManagedObjects without a
// time-out, and returns; the modems it lists are told as interface
// arrivals when the answer comes, however late. The modems' state, signal,
// SIM and identity are then cached and kept current by the service's
// signals, and every other call is sent without waiting, so a service that
// is slow or stops answering never holds up the thread that asks. When the
// service leaves the bus its modems are told removed; when it comes back
// they are read again.
//
// A connect the service does not answer within its time is reported failed,
// but the call stays with the service, which may still carry it out: its
// late answer is awaited, and a connection it made is taken down again,
// never told as one. Until that answer no other connect is sent (it would
// only queue behind the first), and a backend that goes away (the program
// ends) asks the service to take back every connect it has not answered.

#include "libs/ovilan/mbn_backend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace ovilan {

// ModemManager on the system bus, profiles beside the program's settings.
std::unique_ptr<MbnBackend> MakeModemManagerBackend();

class MmBackend : public QObject, public MbnBackend {
    Q_OBJECT
public:
    // busAddress empty: the system bus. profileDir: where stored profiles live.
    MmBackend(QString busAddress, QString profileDir);
    ~MmBackend() override;

    uint32_t Open() override;
    void SetEventSink(MbnEvents* sink) override;
    uint32_t GetInterfaces(std::vector<std::string>& interfaceIds) override;
    uint32_t GetReadyState(const std::string& interfaceId, int32_t& state) override;
    uint32_t GetSubscriberId(const std::string& interfaceId, std::string& subscriberId) override;
    uint32_t GetSignalStrength(const std::string& interfaceId, uint32_t& strength) override;
    uint32_t GetProfiles(const std::string& interfaceId, std::vector<std::string>& profiles) override;
    uint32_t UpdateProfile(const std::string& interfaceId, size_t index, const std::string& xml) override;
    uint32_t CreateProfile(const std::string& interfaceId, const std::string& xml) override;
    uint32_t ConnectWithProfile(const std::string& interfaceId, const std::string& profileName) override;
    uint32_t ConnectWithTemporaryProfile(const std::string& interfaceId, const std::string& xml) override;
    uint32_t Disconnect(const std::string& interfaceId) override;
    uint32_t GetConnectionState(const std::string& interfaceId, ConnectionState& state) override;
    int32_t ServiceState() const override { return service_.load(); }
    void CancelConnects() override;

    // How long a connect waits for the service's answer (tests shorten it).
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }

private slots:
    void onInterfacesAdded(const QDBusMessage& message);
    void onInterfacesRemoved(const QDBusMessage& message);
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated,
                             const QDBusMessage& message);
    void onStateChanged(int oldState, int newState, uint reason, const QDBusMessage& message);
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    struct Modem {
        QString path;
        QString bearer;                          // the bearer of our connect, when made
        std::optional<std::string> profileName;  // the profile of our connect
        QString identity;                        // equipment identifier; empty when unknown
        QString device;                          // the USB device's sysfs path
        int state = 0;                           // ModemManager's modem state
        uint quality = 0;                        // signal quality, percent
        QString sim;                             // the SIM's object path; empty without one
        QString imsi;                            // empty until read
        // Our connect ran out of time and was reported failed, and the
        // service has not settled it yet (answered it, and taken down what
        // it made): the modem's connection states are kept from the library.
        bool abandoned = false;
    };
    // A connect sent to the service and not answered yet.
    struct PendingConnect {
        std::string interfaceId;
        QString modemPath;
        bool givenUp = false;  // reported failed: its late success is taken down
        bool takenBack = false;  // the service was asked to take back what it makes of it
    };
    static void apply(Modem& m, const QVariantMap& props);
    void fetchImsi(const QString& modemPath, std::function<void()> then);
    void place(Modem m);
    // The signal subscriptions and the service watch, once (backend's thread).
    void subscribe();
    // Sends GetManagedObjects without a time-out unless a read is under way
    // or done (force: always, and an older read's answer is ignored). The
    // answer fills the table, which maps interface IDs to modems.
    void readAll(bool force);
    void takeAll(const QDBusMessage& reply);
    // Tells a modem's arrival once its SIM's IMSI is known: the library asks for it.
    void announce(const QString& modemPath, bool imsiKnown);
    // Runs f on the backend's thread: at once there, else queued to it.
    void onOwnerThread(std::function<void()> f);
    std::optional<Modem> modem(const std::string& interfaceId);
    std::string interfaceOf(const QString& modemPath);
    uint32_t connect(const std::string& interfaceId, const std::string& xml);
    // Sends call without waiting; done runs with the reply on the backend's
    // thread. Callable from any thread.
    void callAsync(const QDBusMessage& call, std::function<void(const QDBusMessage&)> done, int timeoutMs);
    void callAsync(const QDBusMessage& call, std::function<void(const QDBusMessage&)> done);
    QString profileFolder(const std::string& interfaceId);
    uint32_t writeProfile(const QString& path, const std::string& xml);
    template <class F>
    void deliver(F&& f);
    // The service's state; a change is told to the sink.
    void setService(int32_t state);
    // The service answered (a reply or a signal): it is no longer silent,
    // unless a connect it was given up on is still unanswered.
    void answered();
    // A connect's time ran out (the program is told it failed), or its answer came.
    void connectTimedOut(unsigned serial);
    void connectAnswered(unsigned serial, const QDBusMessage& reply);
    // The given-up connect on that modem is settled: its states reach the library again.
    void settle(const std::string& interfaceId, const QString& modemPath);
    bool anyGivenUp() const;  // mutex_ held

    QString busAddress_;
    QString profileDir_;
    std::unique_ptr<QDBusConnection> bus_;
    bool subscribed_ = false;      // backend's thread only
    unsigned readGeneration_ = 0;  // of the newest GetManagedObjects sent (backend's thread)
    bool reading_ = false;         // one is outstanding
    bool loaded_ = false;          // one was answered
    // Modems the service's signals added or removed while a list was on its
    // way (backend's thread): the list may be older than those signals (its
    // answer and the signals are not always handled in the order they were
    // sent), and takes none of them back.
    std::set<QString> addedSinceRead_;
    std::set<QString> removedSinceRead_;

    std::recursive_mutex mutex_;
    std::map<std::string, Modem> modems_;  // by interface ID
    std::map<QString, Modem> pending_;     // by path: no network interface in sysfs yet
    std::map<QString, std::string> written_;  // profiles as written, password included, by file
    std::map<unsigned, PendingConnect> connects_;  // by serial
    unsigned nextConnect_ = 0;
    std::mutex sinkMutex_;
    MbnEvents* sink_ = nullptr;
    std::atomic<int32_t> service_{MB_SERVICE_ABSENT};
    int connectTimeoutMs_ = 60000;  // connecting may take the network a while
};

}  // namespace ovilan
