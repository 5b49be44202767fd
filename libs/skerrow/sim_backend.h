#pragma once
// A simulated WLAN service for scenario tests: interfaces, visible networks
// and a profile store kept in memory; connects and scans that the test
// finishes; notifications delivered on the simulator's own thread, as the
// real service does.

#include "libs/skerrow/notify_registry.h"
#include "libs/skerrow/stored_profile.h"
#include "libs/skerrow/wlan_api.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace skerrow {

struct SimNetwork {
    QString ssid;
    std::uint32_t bssType = dot11_BSS_type_infrastructure;
    std::uint32_t signal = 70;
    std::uint32_t auth = DOT11_AUTH_ALGO_RSNA_PSK;
    std::uint32_t cipher = DOT11_CIPHER_ALGO_CCMP;
};

class SKERROW_API SimWlanBackend : public WlanBackend {
public:
    SimWlanBackend();
    ~SimWlanBackend() override;

    // The test's controls.
    WLAN_GUID AddInterface(const QString& name, const QString& description);
    void RemoveInterface(const WLAN_GUID& intf);
    void SetNetworks(const WLAN_GUID& intf, std::vector<SimNetwork> networks);
    // IPv4 address of the interface (network byte order; 0: none).
    void SetAddress(const WLAN_GUID& intf, std::uint32_t address);
    void SetAvailable(bool available);
    // Makes the next call of that name fail with the code ("Scan",
    // "Connect", "Disconnect", "GetProfile", "SetProfile", "DeleteProfile",
    // "GetProfileList", "GetAvailableNetworkList").
    void FailNext(const std::string& call, std::uint32_t code);
    // Makes the next profile change of that call ("SetProfile",
    // "DeleteProfile", "SetProfilePosition") taken at once and refused
    // afterwards with the code, as wlan_notification_acm_profile_write_fail;
    // the profiles stay as they were.
    void RefuseNextLater(const std::string& call, std::uint32_t code);
    // When set, Connect reports connection start and complete at once (with
    // this reason code); otherwise it only starts and the test finishes it.
    void SetConnectOutcome(std::optional<std::uint32_t> reason);
    // Finishes a pending connect with the reason (0: connected).
    void CompleteConnect(const WLAN_GUID& intf, std::uint32_t reason);
    // Emits a notification on the simulator's thread.
    void Emit(std::uint32_t source, std::uint32_t code, const WLAN_GUID& intf,
              std::optional<WLAN_CONNECTION_NOTIFICATION_DATA> connection = std::nullopt,
              std::uint32_t quality = 0);
    // Waits until every emitted notification has been delivered.
    void Flush();
    // The stored profiles' secrets and XML, for checks.
    std::string StoredSecret(const WLAN_GUID& intf, const QString& name);
    std::vector<QString> ProfileNames(const WLAN_GUID& intf);
    int ScanCount() const;
    int OpenHandles() const;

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
    bool GetAdaptersAddresses(std::vector<WlanAdapterAddresses>& out) override;

private:
    struct Intf {
        QString name;
        QString description;
        std::uint32_t state = wlan_interface_state_disconnected;
        QString profile;
        DOT11_SSID ssid;
        std::uint32_t bssType = dot11_BSS_type_infrastructure;
        std::uint32_t address = 0;
        std::vector<SimNetwork> networks;
        std::vector<StoredProfile> profiles;
    };
    struct Pending {
        WLAN_NOTIFICATION_DATA data;
        std::optional<WLAN_CONNECTION_NOTIFICATION_DATA> connection;
        std::optional<WLAN_PROFILE_WRITE_FAIL_DATA> refusal;
        std::uint32_t quality = 0;
    };

    std::uint32_t Fails(const std::string& call);
    // With m_lock held: true when the change is to be refused later, which
    // is then queued as a notification.
    bool RefusedLater(const std::string& call, const WLAN_GUID& guid, std::uint32_t change, const QString& name);
    Intf* Find(const WLAN_GUID& intf);
    // With m_lock held: the interface a call is about, or null with rc set
    // (a failure the test asked for, or no such interface).
    Intf* Begin(const std::string& call, const WLAN_GUID& guid, std::uint32_t& rc);
    StoredProfile* FindProfile(Intf& intf, const QString& name);
    std::vector<StoredProfile>::iterator ProfileAt(Intf& intf, const QString& name);
    void EmitLocked(std::uint32_t source, std::uint32_t code, const WLAN_GUID& intf,
                    std::optional<WLAN_CONNECTION_NOTIFICATION_DATA> connection, std::uint32_t quality = 0);
    WLAN_CONNECTION_NOTIFICATION_DATA ConnectionData(const Intf& intf, std::uint32_t reason) const;
    void Deliver();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::map<QUuid, Intf> m_intfs;
    std::vector<QUuid> m_order;
    std::map<std::string, std::uint32_t> m_failures;
    std::map<std::string, std::uint32_t> m_laterRefusals;
    std::optional<std::uint32_t> m_connectOutcome = 0u;
    bool m_available = true;
    int m_scans = 0;
    std::deque<Pending> m_queue;
    bool m_delivering = false;
    bool m_stop = false;
    NotifyRegistry m_registry;
    std::thread m_thread;
};

}  // namespace skerrow
