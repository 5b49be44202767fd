#pragma once
// The connection managers: one per connection type (dial-up, WiFi, the
// modem's network interface), each driven by the connection manager
// (`CConnMgr`, conn_mgr.h) through the interfaces below, and each reporting
// back through `ConnMgrOwner`.
//
// A manager is made by a `ConnMgrFactory`, so the connection manager can be
// built and tested with any set of managers (fakes included). A manager the
// factory cannot make (null) is simply absent: its type never connects.
//
// Threads: the owner's operations may be called from any thread (a manager's
// worker, a service's callback thread); the owner never holds its own lock
// while it calls into a manager. A manager's public operations may likewise
// be called from any thread; each runs its work on its own thread and says
// in its header on which thread it calls the owner.

#include "managers/dial_profile.h"
#include "platform/msg_window.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// Connection types. CONN_TYPE_SELF stands for the connection manager itself
// in notifications (an attempt ended).
enum ConnType : int {
    CONN_TYPE_PPP = 0,
    CONN_TYPE_WIFI = 1,
    CONN_TYPE_NDIS = 2,
    CONN_TYPE_SELF = 3,
};
inline constexpr int kConnTypeCount = 3;

// Manager states, one scale for every type. Below CONN_STATE_READY a type
// cannot connect; 1 and 2 are type-specific reasons, 7 and 8 WiFi's own.
enum ConnState : int {
    CONN_STATE_UNAVAILABLE = 0,
    CONN_STATE_READY = 3,
    CONN_STATE_FAILED = 4,  // the last attempt failed; ready again
    CONN_STATE_DISCONNECTING = 5,
    CONN_STATE_CONNECTING = 6,
    CONN_STATE_WIFI_SWITCHING = 7,
    CONN_STATE_WIFI_ASSOCIATING = 8,
    CONN_STATE_CONNECTED = 9,
};

// Notification codes: the low byte of a listener message's wParam.
enum ConnNotifyCode : int {
    CONN_NOTIFY_STATE = 1,        // lParam: the new state
    CONN_NOTIFY_INTERFACES = 2,   // WiFi: lParam 1 some interfaces, 0 none
    CONN_NOTIFY_PROFILES = 4,     // WiFi: lParam the number of profiles
    CONN_NOTIFY_NETWORKS = 8,     // WiFi: lParam the number of visible networks
    CONN_NOTIFY_SIGNAL = 10,      // lParam the signal level
    CONN_NOTIFY_PROFILE_REFUSED = 16,  // WiFi: a profile change was refused; lParam its serial
    CONN_NOTIFY_STATISTICS = 32,  // dial-up: lParam 1 when a session record was added
    CONN_NOTIFY_AFTER_SCAN = 64,  // WiFi: added to CONN_NOTIFY_NETWORKS after a scan
    CONN_NOTIFY_ATTEMPT_END = 128,  // type SELF: lParam the final state (4 or 9)
};

// The bit of a type in a listener's mask and in a notification's wParam.
constexpr unsigned ConnTypeBit(int type) { return 0x100u << type; }
constexpr twl::WPARAM ConnNotifyWParam(int type, int code) {
    return ConnTypeBit(type) | static_cast<unsigned>(code);
}

// What a manager may ask of the connection manager that owns it.
class ConnMgrOwner {
public:
    virtual ~ConnMgrOwner() = default;
    // A manager's state changed. text: the SSID (WiFi) or the profile name;
    // null reads as empty.
    virtual void UpdateState(int type, int state, const QString* text) = 0;
    // Why the type cannot connect, or why its last attempt failed ("Failed
    // to connect: the modem hung up"), shown in place of the state's text;
    // empty when the state says it all. A manager sets it before the state
    // it explains.
    virtual void SetReason(int /*type*/, const QString& /*reason*/) {}
    virtual void NotifySignal(int type, int level) = 0;
    // Posts (type, code, lParam) to every listener whose mask holds the type.
    virtual void PostConnNotify(int type, int code, twl::LPARAM lParam) = 0;
    // The current state of the type's manager; 0 when it has none.
    virtual int GetManagerState(int type) = 0;
    // The dial-up profiles and the default profile name (empty lists without
    // a dial-up manager).
    virtual void GetProfiles(std::vector<DialProfile>& profiles, QString& defaultName) = 0;
    // The modem's adapter is MBIM (set by the device-type rule; true at start).
    virtual bool IsMbim() const = 0;
};

// The abstract manager of one connection type.
class CConnMgrBase {
public:
    virtual ~CConnMgrBase() = default;
    CConnMgrBase() = default;
    CConnMgrBase(const CConnMgrBase&) = delete;
    CConnMgrBase& operator=(const CConnMgrBase&) = delete;

    // Stores the owner; true when the manager is usable. A manager whose Init
    // fails is deleted by the owner.
    virtual bool Init(ConnMgrOwner* owner) {
        m_pOwner = owner;
        return true;
    }
    virtual void DeInit() = 0;
    // param: the SSID for WiFi (null: the manager's own choice); the other
    // managers ignore it. True when the attempt was accepted or is under way.
    virtual bool Connect(const QString* param) = 0;
    virtual bool Disconnect() = 0;
    // Posts the manager's current state (and WiFi its lists) to one window.
    virtual void PostState(twl::HWND window, twl::UINT message) = 0;

    int GetState() const { return m_ConnStat.load(); }

protected:
    // Posts CONN_NOTIFY_STATE with the current state when it is not 0.
    void PostOwnState(twl::HWND window, twl::UINT message, int type) const {
        int state = GetState();
        if (state != CONN_STATE_UNAVAILABLE)
            twl::PostMessage(window, message, ConnNotifyWParam(type, CONN_NOTIFY_STATE), state);
    }

    std::atomic<int> m_ConnStat{CONN_STATE_UNAVAILABLE};
    ConnMgrOwner* m_pOwner = nullptr;
};

// The dial-up manager as the connection manager drives it (dial_mgr.h).
class DialupConnMgr;

// The WiFi manager as the connection manager drives it.
class WiFiConnMgr : public CConnMgrBase {
public:
    // Re-reads the WLAN interfaces (after device changes).
    virtual void EnumInterfaces() = 0;
};

// What a replacement network-interface manager takes over from the one it
// replaces (the device-type rule of the connection manager).
struct NdisCarryOver {
    int state = CONN_STATE_UNAVAILABLE;
    DialProfile profile;  // the five profile texts
    int sysState = 0;     // the modem readiness
};

// The network-interface manager as the connection manager drives it.
class NdisConnMgr : public CConnMgrBase {
public:
    // Looks for the modem's network interface again.
    virtual void ScanIntf() = 0;
    // Asks for the current connection state.
    virtual void ScanConnectionState() = 0;
    // The modem readiness: 0 no modem, 2 modem without network, 3 network ready.
    virtual void SetSysState(int readiness) = 0;
    // Re-reads the default dial-up profile (after it was deleted or changed).
    virtual void RefreshProfile() = 0;
    virtual NdisCarryOver CarryOver() const = 0;
    virtual void TakeOver(const NdisCarryOver& values) = 0;
};

// Which network-interface manager to make: the one over the mobile-broadband
// service, or the one over the agent's packet-data commands.
enum class NdisKind { Advanced, Older };

// Makes the managers; each answers null when it cannot make that manager.
class ConnMgrFactory {
public:
    virtual ~ConnMgrFactory() = default;
    virtual std::unique_ptr<DialupConnMgr> CreateDialup() = 0;
    virtual std::unique_ptr<WiFiConnMgr> CreateWiFi() = 0;
    virtual std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind kind) = 0;
};
