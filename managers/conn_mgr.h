#pragma once
// The connection manager: one record per connection type (dial-up, WiFi,
// network interface) with the manager's last state and text, the user's
// order of the types and whether each takes part in automatic connection.
// It connects one type on request or the checked types in order, and tells
// registered windows of every change by posted messages.
//
// Threads: the public operations may be called from any thread (the pages
// call them on the main thread); they keep their own state under the lock
// and leave each manager's work to that manager, which runs it on its own
// thread (the network-interface managers: the main loop, waited for where
// a replacement needs the result). UpdateState,
// SetReason, NotifySignal and PostConnNotify come from whatever thread a
// manager reports on (dial-up: its worker or the caller of its Connect and
// Disconnect; the network-interface and WiFi managers: the main thread).
// The fall-through and the deferred connect call a manager's Connect on the
// reporting thread, which every manager allows: its work runs on its own
// thread. One lock guards the records, the mode, the active type, the
// listeners and the manager table; it is never held while a manager is
// called (managers are held by shared pointers taken under the lock, so a
// replaced manager stays alive until its callers are done).

#include "managers/conn_mgr_base.h"
#include "managers/dialup_conn_mgr.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct ConnRecord {
    int state = CONN_STATE_UNAVAILABLE;
    int type = 0;
    int16_t order = 0;  // position 0 to 2
    uint8_t checked = 1;
    QString text;  // the manager's last text: SSID or profile name
    QString reason;  // why it cannot connect or why it failed; empty: none
};

class CConnMgr : public ConnMgrOwner {
public:
    // Modes.
    static constexpr uint8_t kModeNone = 0;
    static constexpr uint8_t kModeIdle = 1;
    static constexpr uint8_t kModeManual = 2;
    static constexpr uint8_t kModeAutomatic = 3;

    // The factory must outlive this object. deviceKind answers the kind of
    // the modem's network adapter (DevMgr_GetDeviceKind when empty).
    explicit CConnMgr(ConnMgrFactory& factory, std::function<int()> deviceKind = {});
    ~CConnMgr() override;
    CConnMgr(const CConnMgr&) = delete;
    CConnMgr& operator=(const CConnMgr&) = delete;

    // Loads order and checked flags from config.ini, makes the managers and
    // initialises them in type order. Always true.
    bool Init();
    // Writes order and checked flags, then the dial-up manager's stores.
    // False, with what failed first in *failure, when a write failed.
    bool Save(QString* failure = nullptr);
    // Writes what the user sets: order, checked flags and the dial-up
    // profiles (the traffic statistics and sessions wait for Save).
    // False, with what failed in *failure, when a write failed.
    bool SaveSettings(QString* failure = nullptr);
    // The dial-up profiles of the file that cannot be used.
    std::vector<HeldDialProfile> GetHeldProfiles();

    bool MoveOrder(int position, int distance);
    std::array<ConnRecord, kConnTypeCount> GetOrderList() const;
    // A copy of the type's record; nullopt outside 0 to 2.
    std::optional<ConnRecord> GetRecord(int type) const;
    void SetChecked(int position, bool checked);
    bool IsReady(int type) const;

    bool SmartConnect(const QString* param);
    bool Connect(int type, const QString* param);
    bool Disconnect(int type);
    bool DisconnectAll();

    // Appends the listener, then each manager whose bit is in the mask posts
    // its current state to it. There is no removal.
    bool AddListener(twl::HWND window, twl::UINT message, unsigned typeMask);

    void SetSysState(int readiness);
    std::shared_ptr<WiFiConnMgr> GetWiFiMgr() const;
    void RefreshWiFi();
    void ScanNdisIntf();

    std::optional<TrafficStatistics> GetStatistics();
    // The dial-up connection's network interface; empty when it is not up.
    QString DialupInterface() const;
    void ClearStatistics();
    void ClearSessionRecords();
    bool AddProfile(const DialProfile& profile, QString* error = nullptr);
    bool ModifyProfile(const QString& oldName, const DialProfile& profile, QString* error = nullptr);
    bool DeleteProfile(const QString& name);
    bool SetDefaultProfile(const QString& name);

    // ConnMgrOwner
    void UpdateState(int type, int state, const QString* text) override;
    void SetReason(int type, const QString& reason) override;
    void NotifySignal(int type, int level) override;
    void PostConnNotify(int type, int code, twl::LPARAM lParam) override;
    int GetManagerState(int type) override;
    void GetProfiles(std::vector<DialProfile>& profiles, QString& defaultName) override;
    bool IsMbim() const override;

    // The network-interface manager is the one over the agent's commands.
    bool IsOlderNdis() const;
    uint8_t Mode() const;
    uint8_t ActiveType() const;

private:
    bool SaveOrder();

    struct Listener {
        twl::HWND window;
        twl::UINT message;
        unsigned mask;
    };

    std::shared_ptr<CConnMgrBase> Manager(int type) const;
    std::shared_ptr<DialupConnMgr> Dialup() const;
    std::shared_ptr<NdisConnMgr> Ndis() const;
    bool MoveOrderLocked(int position, int distance);
    void ApplyDeviceTypeRule(bool setOlderFlag);
    void ReplaceNdisWithOlder(bool setOlderFlag);
    bool FallThrough(int type, int state);
    void DeferredConnect(int type);

    ConnMgrFactory& factory_;
    std::function<int()> deviceKind_;

    mutable std::mutex lock_;
    bool mbim_ = true;
    bool olderNdis_ = false;
    std::shared_ptr<DialupConnMgr> dialup_;
    std::shared_ptr<WiFiConnMgr> wifi_;
    std::shared_ptr<NdisConnMgr> ndis_;
    std::array<ConnRecord, kConnTypeCount> records_;   // by type
    std::array<int, kConnTypeCount> byOrder_{0, 1, 2};  // position -> type
    uint8_t mode_ = kModeNone;
    uint8_t active_ = CONN_TYPE_SELF;
    std::vector<Listener> listeners_;
};
