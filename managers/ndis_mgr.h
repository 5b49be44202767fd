#pragma once
// The network-interface managers: connections through the modem's own
// network interface instead of PPP.
//  - CNdisAdvMgr drives the mobile-broadband library (libovilan) and takes
//    its events through one callback;
//  - CNdisXpMgr activates the packet-data context with AT commands through
//    the modem agent.
// Both read the connection settings from the default dial-up profile and
// their readiness from the modem's system state.
//
// Threads: every event handler and every operation's work runs on the thread
// of the manager's message loop (the main thread). The public operations
// (Connect, Disconnect, ScanIntf, ScanConnectionState, SetSysState,
// RefreshProfile) may be called from any thread: called elsewhere they are
// posted to the manager's window and answer whether the request was taken;
// the outcome comes through the state as always. CarryOver, TakeOver and
// DeInit, called elsewhere, are sent to the window and return once the loop
// has run them (the loop must not be waiting on the caller). The owner's UpdateState,
// SetReason and NotifySignal are called on the loop's thread. The library's
// callback, which comes on the service's thread, only copies the event and
// posts it to the manager's window; it never calls back into the library.
//
// While something the type needs is missing (the mobile-broadband service,
// the modem's interface) the state is 0 with the reason, and a connect is
// refused at once. A connect the manager cannot start once ready (no
// profile, the service refuses) is an attempt that failed: state 6, then 4
// with the reason. A connect that ends deactivated ends in state 4 too.

#include "managers/conn_mgr_base.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <QString>

#include <functional>
#include <mutex>

class CBrenvik;

class CNDISMgr : public NdisConnMgr {
public:
    explicit CNDISMgr(twl::MessageLoop& loop) : m_loop(loop) {}

    // Reads the default dial-up profile; true when a profile of the default
    // name exists (its APN, number, user name and password are then copied).
    bool GetConnectionProfile();
    // Sets state and profile name, reports a change to the owner (the
    // reason first when it changed), then asks for the current connection
    // state.
    void SetMBState(int state, const QString& profileName, const QString& reason = {});

    // NdisConnMgr
    void RefreshProfile() override;
    void SetSysState(int readiness) override;
    void PostState(twl::HWND window, twl::UINT message) override;
    NdisCarryOver CarryOver() const override;
    void TakeOver(const NdisCarryOver& values) override;

    QString ProfileName() const { return m_strProfileName; }
    int SysState() const { return m_nSysState; }

    // The window message that runs a call on the loop's thread.
    static constexpr twl::UINT kMsgRun = twl::WM_USER + 141;
    // The same for a call sent (the caller keeps the function and waits).
    static constexpr twl::UINT kMsgRunSent = twl::WM_USER + 142;

protected:
    // The state the readiness and the profile allow: 0 while something the
    // type needs is missing (Missing).
    int ReadyState();
    // The state a connection's end leaves, with its reason: what the
    // readiness and the profiles allow now (they may have changed while it
    // stood).
    void SetEndedState();
    // Why the type cannot connect at all (the service or the modem's
    // interface is not there); empty when nothing is missing.
    virtual QString Missing() const { return {}; }
    // The reason that goes with a state the readiness gave.
    QString ReadinessReason(int state) const { return state == CONN_STATE_UNAVAILABLE ? Missing() : QString(); }
    // Runs f on the loop's thread: at once when called there, else posted
    // to the manager's window. False when it could not be posted.
    bool OnLoop(std::function<void()> f);
    // Runs f on the loop's thread and returns once it ran: at once when
    // called there, else sent to the manager's window. Without a window
    // (before Init, after DeInit) nothing runs on the loop: f runs here.
    void OnLoopWait(const std::function<void()>& f) const;
    // Handles kMsgRun and kMsgRunSent in a window procedure; true when it was one.
    static bool RunPosted(twl::UINT msg, twl::LPARAM l);
    // A connect that could not be started: state 6, then 4 with the reason.
    void Refuse(const QString& why);

    twl::MessageLoop& m_loop;
    QString m_strProfileName, m_strAPN, m_strNumber, m_strUserName, m_strPassword;
    int m_nSysState = 0;  // 0 no modem, 2 modem without network, 3 network ready
    QString m_reason;     // the reason given with the state
    twl::HWND m_hWnd = nullptr;
};

// Over the mobile-broadband library. Init asks the service for its
// interfaces and returns without waiting: InterfaceFound() stays false, and
// the type unavailable with the reason (no service, a service that has not
// answered or does not answer, no interface of the modem), until the library
// tells the interface's arrival, whenever the service answers.
class CNdisAdvMgr : public CNDISMgr {
public:
    explicit CNdisAdvMgr(twl::MessageLoop& loop);
    ~CNdisAdvMgr() override;

    bool Init(ConnMgrOwner* owner) override;
    void DeInit() override;
    bool Connect(const QString* param) override;
    bool Disconnect() override;
    void ScanIntf() override;
    void ScanConnectionState() override;

    // The library's callback; userData is the manager's window.
    static void OnMBNotif(int32_t value, int32_t event, const char* text, intptr_t userData);

    QString DeviceId() const { return m_strDeviceId; }
    bool InterfaceFound() const { return m_bFound; }
    // The library's service state (MBServiceState) as last told.
    int ServiceState() const { return m_service; }

    // The window message that carries a library event to the main thread.
    static constexpr twl::UINT kMsgLibraryEvent = twl::WM_USER + 140;

private:
    twl::LRESULT WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM w, twl::LPARAM l);
    void HandleEvent(int32_t value, int32_t event, const QString& eventText);
    QString ProfileNameOf(const QString& eventText);
    bool InitNdisDevice();
    QString Missing() const override;

    QString m_strDeviceId;
    bool m_bFound = false;
    int m_service = 0;  // MBServiceState, as the library last told it
    std::mutex m_lock;  // serialises ScanIntf
};

// Over the modem agent's packet-data requests.
class CNdisXpMgr : public CNDISMgr {
public:
    // agent: the document's agent, asked for when the window starts (Init).
    CNdisXpMgr(twl::MessageLoop& loop, std::function<CBrenvik*()> agent);
    ~CNdisXpMgr() override;

    bool Init(ConnMgrOwner* owner) override;
    void DeInit() override;
    bool Connect(const QString* param) override;
    bool Disconnect() override;
    void ScanIntf() override {}
    void ScanConnectionState() override {}

    twl::HWND Window() const { return m_hWnd; }

    static constexpr twl::UINT kMsgStart = twl::WM_USER + 111;   // 1135
    static constexpr twl::UINT kMsgReply = twl::WM_USER + 123;   // 1147
    static constexpr twl::UINT kMsgReport = twl::WM_USER + 135;  // 1159

private:
    twl::LRESULT WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM w, twl::LPARAM l);
    void OnReply(twl::WPARAM w);
    void OnReport(twl::LPARAM l);
    QString DataModeText() const;

    std::function<CBrenvik*()> m_agentSource;
    CBrenvik* m_pAgent = nullptr;
};

// Signal strength (0..31, 99 unknown) as a level 0..4.
int SignalLevel(int strength);
