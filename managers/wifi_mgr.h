#pragma once
// The WiFi manager: the connection manager of type 1 over the WLAN library.
// It lists the WLAN interfaces, keeps for the selected one its profiles and
// visible networks, scans, connects with a profile, disconnects, saves,
// removes and reorders profiles, and follows the WLAN service's
// notifications.
//
// Threads: every operation runs on the main thread (the loop the manager
// lives on); Connect and Disconnect called from another thread are handed to
// it and answer whether the request was taken. No operation waits for the
// WLAN service: the library answers from what it has read, and a profile
// change or connect the service refuses later comes back as a notification.
// The lists are read again, the listeners are told (CONN_NOTIFY_PROFILE_REFUSED,
// whose serial ProfileRefusal reads), and for a refused save the connection
// list shows "Failed to save the profile." until the next change or connect
// (a connect with that profile fails). The service's notifications arrive on its own thread; the sink
// copies what they carry and posts it to the manager's window, so the lists
// and the selection are only touched on the main thread. Each list still has
// its own lock for readers on other threads; when more than one is taken the
// order is interface, network, profile, and the connection manager's lock
// (through UpdateState) after them.

#include "managers/conn_mgr_base.h"

#include "libs/skerrow/skerrow.h"
#include "platform/msg_loop.h"

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One visible network (one per SSID, in the service's order).
struct WlanNetworkEntry {
    int adhoc = 0;
    QString ssid;
    QString profileName;  // empty without a profile
    int state = CONN_STATE_READY;
    int mode = 0;  // 0 no usable profile, 1 manual, 2 automatic, 3 automatic with switching
    int signalQuality = 0;
    std::uint32_t authAlgorithm = 0;
    std::uint32_t cipherAlgorithm = 0;
};

// One WLAN profile of the selected interface; also what SaveProfile takes.
struct WlanProfileEntry {
    int state = CONN_STATE_READY;
    QString profileName;
    QString ssid;
    int mode = 2;
    int nonBroadcast = 0;
    std::uint32_t authAlgorithm = DOT11_AUTH_ALGO_80211_OPEN;
    std::uint32_t cipherAlgorithm = DOT11_CIPHER_ALGO_NONE;
    QString key;  // as the profile holds it (protected form when stored)
    int keyType = 2;
    int keyProtected = 0;
    int adhoc = 0;
};

// A profile change the WLAN service refused after it had been taken.
struct WlanProfileRefusal {
    std::uint32_t change = wlan_profile_change_save;  // a WLAN_PROFILE_CHANGE
    QString profileName;  // the profile saved, deleted or moved
    std::uint32_t error = 0;  // the service's error (a WLAN_ERROR_ value)
};

class WlanNotifSink;
struct WlanNotice;

class CWiFiMgr : public WiFiConnMgr {
public:
    // loop: the main thread's loop. osVersionClass: the Windows version class
    // of the settings (above 2 every interface is managed by the service).
    explicit CWiFiMgr(twl::MessageLoop& loop, int osVersionClass = 4);
    ~CWiFiMgr() override;

    bool Init(ConnMgrOwner* owner) override;
    void DeInit() override;
    bool Connect(const QString* ssid) override;
    bool Disconnect() override;
    void PostState(twl::HWND window, twl::UINT message) override;
    void EnumInterfaces() override;

    int GetInterfaces(std::vector<CWlanIntf>& out);
    bool SelectInterface(const WLAN_GUID& guid);
    bool Scan();
    int GetNetworks(std::vector<WlanNetworkEntry>& out);
    bool GetNetworkAt(int position, WlanNetworkEntry& out);
    bool FindNetwork(const QString& ssid, WlanNetworkEntry& out);
    int GetProfiles(std::vector<WlanProfileEntry>& out);
    bool FindProfile(const QString& ssid, WlanProfileEntry& out);
    bool SaveProfile(const WlanProfileEntry& entry);
    bool RemoveProfile(const QString& name);
    bool MoveProfile(const QString& name, int position);
    // The refusal a CONN_NOTIFY_PROFILE_REFUSED notification tells (its
    // lParam); none when it is too old to be kept.
    std::optional<WlanProfileRefusal> ProfileRefusal(twl::LPARAM serial) const;
    void SetState(int state, const QString* ssid);

    // The scan timer's delay.
    static constexpr int kScanDelayMs = 4500;

private:
    friend class WlanNotifSink;
    bool IsWzcManaged(const WLAN_GUID& guid) const;
    void ClearLists();
    void RefreshProfiles();
    void RefreshNetworks(int extraBits);
    void RefreshProfilesAndNetworks();
    void RefreshStatus();
    void UpdateIdleState(int proposal);
    void ScanTimerProc();
    void SetEntriesState(const QString& ssid, int state);
    void OnNotice(const WlanNotice& notice);
    void ClearRefusal();
    void Post(int code, twl::LPARAM value);
    twl::LRESULT WindowProc(twl::UINT message, twl::WPARAM wParam, twl::LPARAM lParam);

    twl::MessageLoop& m_loop;
    int m_osVersionClass;
    twl::HWND m_window = nullptr;
    CWlanHandle* m_hWlan = nullptr;
    WLAN_GUID m_selectedGuid;
    CWlanIntf* m_pSelected = nullptr;
    std::unique_ptr<WlanNotifSink> m_sink;
    QString m_currentSsid;
    bool m_writeRefused = false;  // the connection list shows that a profile save was refused

    std::recursive_mutex m_intfLock;
    std::vector<std::unique_ptr<CWlanIntf>> m_interfaces;  // stable addresses for the selection
    std::recursive_mutex m_netLock;
    std::vector<WlanNetworkEntry> m_networks;
    mutable std::recursive_mutex m_profLock;
    std::vector<WlanProfileEntry> m_profiles;
    // The last refusals told, by serial (m_profLock).
    std::deque<std::pair<twl::LPARAM, WlanProfileRefusal>> m_refusals;
    twl::LPARAM m_lastRefusal = 0;
};

// The program's WiFi manager on the main loop.
std::unique_ptr<CWiFiMgr> MakeProgramWiFiMgr(twl::MessageLoop& loop);
