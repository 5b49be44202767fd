#pragma once
// The dial-up manager: a PPP connection over the modem's dial-up port,
// dialled, followed and hung up through a dial service (dial_backend.h), with
// connections made outside the program on the same port adopted. Its worker
// thread also drives the traffic statistics once per interval.
//
// The worker polls once per interval only while there is something to
// follow: a dial-up connection being made, up or being hung up, the
// network-interface connection up, or a session still to be closed. Idle, it
// sleeps until an event: a connect or disconnect, the modem readiness, a
// profile change, the network-interface state, or the dial service's word
// that the machine's connections changed.
//
// Threads: Connect, Disconnect, the readiness, NdisStateChanged and the
// stores may be called from any thread (they set an event for the worker, or
// take the stores' locks); the dial service's change listener only sets an
// event too; the worker dials, hangs up, polls and steps the statistics; the
// dial service's callback thread reports a connection or hands a failed
// dial to the worker, so it never waits on it. The owner's UpdateState and
// SetReason are called on the worker, on the callback thread (connected)
// and on the caller's thread of Connect and Disconnect (states 6 and 5).

#include "managers/dial_backend.h"
#include "managers/dial_store.h"
#include "managers/dialup_conn_mgr.h"
#include "platform/event.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

class CPppMgr : public DialupConnMgr {
public:
    // comNumber and the dial-up modem's friendly name; true when it is present.
    using ModemFinder = std::function<bool(int& comNumber, QString& friendlyName)>;
    // The network interface's cumulative byte counts (sent, received), when known.
    using NdisCounters = std::function<std::optional<std::pair<uint64_t, uint64_t>>()>;

    struct Deps {
        std::unique_ptr<DialBackend> backend;
        std::unique_ptr<DialStore> store;
        ModemFinder findModem;                    // DevMgr_FindDialupModem when empty
        std::function<int64_t()> clock;           // seconds since 1970; time() when empty
        NdisCounters ndisCounters;                // none when empty
        int pollMs = 1000;
        // How often the totals and records of a running session are saved.
        int progressSaveMs = 5 * 60 * 1000;
        int modemRetryMs = 100;
        // The worker's wait for its events (timeoutMs -1: no time-out);
        // twl::WaitForAny when empty. Tests drive the poll with it.
        std::function<int(std::span<twl::Event* const> events, int timeoutMs)> wait;
    };

    explicit CPppMgr(Deps deps);
    ~CPppMgr() override;

    // CConnMgrBase
    bool Init(ConnMgrOwner* owner) override;
    void DeInit() override;
    bool Connect(const QString* param) override;
    bool Disconnect() override;
    void PostState(twl::HWND window, twl::UINT message) override;

    // DialupConnMgr
    void SetSysState(int readiness) override;
    void NdisStateChanged() override { recheck_.Set(); }
    void GetProfiles(std::vector<DialProfile>& profiles, QString& defaultName) override;
    bool AddProfile(const DialProfile& profile, QString* error = nullptr) override;
    bool ModifyProfile(const QString& oldName, const DialProfile& profile, QString* error = nullptr) override;
    bool DeleteProfile(const QString& name) override;
    bool SetDefaultProfile(const QString& name) override;
    TrafficStatistics GetStatistics() override;
    void ClearStore(bool statistics) override;
    bool Save(QString* failure = nullptr) override;
    bool SaveProfiles(QString* failure = nullptr) override;
    std::vector<HeldDialProfile> HeldProfiles() const override { return deps_.store->HeldProfiles(); }

    QString ActiveProfileName() const;
    QString InterfaceName() const override;
    QString PasswordUnavailable(const QString& name) const override { return deps_.store->PasswordUnavailable(name); }

    // The modem's init command for a packet type and APN; nullopt when either
    // holds a character the command cannot carry.
    static std::optional<std::string> ModemUserInit(const QString& packetType, const QString& apn);

private:
    void Worker();
    // onlyFrom >= 0: only when the current state is that one (an attempt
    // ends only while it still owns the state; a new Connect may have begun).
    // why: the reason the owner shows with the state; a failed attempt
    // without one shows the failure noted by NoteFailure.
    void SetState(int state, int onlyFrom = -1, const QString& why = {});
    // Why the running attempt failed, for the state that ends it.
    void NoteFailure(const QString& why);
    void DoConnect();
    bool FindModem();
    bool WaitForModem();
    void OnDisconnect();
    void Poll();
    // The readiness part of the poll: the modem, the dial service, the
    // profiles, the network readiness and the connections on the port.
    void CheckReadiness();
    // Whether the worker polls: something to follow (see above).
    bool Following();
    // Asks the worker to look at the readiness again when changed; answers changed.
    bool Rechecked(bool changed);
    bool IsModemReady();
    void CheckConnections();
    void UpdateStatistics();
    std::optional<DialRequest> CreateEntry(const DialProfile& profile);
    void OnDialEvent(uint64_t generation, int state, int error);
    int64_t Now() const;
    // Milliseconds from now (the deps' clock) to the next local midnight.
    int MsToNextDay() const;

    Deps deps_;
    mutable std::mutex mutex_;  // state changes, names, modem
    QString active_;    // the profile being dialled or connected
    QString reason_;    // the reason last given with the state
    QString failure_;   // why the running attempt failed
    QString modemName_;
    std::string device_;
    std::atomic<int> sysState_{0};

    // Worker-only: the connection and its generation (callbacks of an older
    // dial are ignored).
    DialHandle handle_;
    std::atomic<int64_t> handleId_{0};  // handle_ for other threads
    void SetHandle(DialHandle handle);
    std::atomic<uint64_t> generation_{0};
    int progressMs_ = 0;  // worker-only: a running session's time since its last save

    twl::Event stop_{twl::Event::Mode::AutoReset};
    twl::Event connect_{twl::Event::Mode::AutoReset};
    twl::Event disconnect_{twl::Event::Mode::AutoReset};
    twl::Event dialFailed_{twl::Event::Mode::AutoReset};
    twl::Event recheck_{twl::Event::Mode::AutoReset};  // look at the readiness again
    twl::Event exited_{twl::Event::Mode::ManualReset};
    std::thread worker_;
};

// The program's dial-up manager: pppd, the program's stores.
std::unique_ptr<CPppMgr> MakeProgramPppMgr();
