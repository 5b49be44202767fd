#pragma once
// The WLAN service as the library sees it: the records it exchanges and the
// backend interface that stands in for the system's WLAN client functions.
// The program's backend talks to NetworkManager (nm_backend.cpp); tests hand
// the library a simulated one (sim_backend.h) through SkerrowSetBackend.
//
// Numbers follow the platform's numbering (states, BSS types, authentication
// and cipher algorithms, notification sources and codes), so the library's
// rules read as they are written.

#include <QString>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#define SKERROW_API __attribute__((visibility("default")))

using WLAN_GUID = QUuid;

// Result codes (Win32 error numbers).
enum : std::uint32_t {
    WLAN_OK = 0,
    WLAN_ERROR_ACCESS_DENIED = 5,
    WLAN_ERROR_INVALID_HANDLE = 6,
    WLAN_ERROR_NOT_ENOUGH_MEMORY = 8,
    WLAN_ERROR_INVALID_DATA = 13,
    WLAN_ERROR_NOT_SUPPORTED = 50,
    WLAN_ERROR_INVALID_PARAMETER = 87,
    WLAN_ERROR_BUFFER_OVERFLOW = 111,
    WLAN_ERROR_NOT_FOUND = 1168,
    WLAN_ERROR_BAD_PROFILE = 1206,
    WLAN_ERROR_SERVICE_NOT_ACTIVE = 1062,
    WLAN_ERROR_INVALID_STATE = 5023,
};

inline constexpr std::uint32_t DOT11_SSID_MAX_LENGTH = 32;

struct DOT11_SSID {
    std::uint32_t uSSIDLength = 0;
    std::uint8_t ucSSID[DOT11_SSID_MAX_LENGTH] = {};
};

// Whole-SSID comparison: same length and same bytes.
inline bool SsidEqual(const DOT11_SSID& a, const DOT11_SSID& b) {
    if (a.uSSIDLength != b.uSSIDLength || a.uSSIDLength > DOT11_SSID_MAX_LENGTH)
        return false;
    return std::equal(a.ucSSID, a.ucSSID + a.uSSIDLength, b.ucSSID);
}

enum DOT11_BSS_TYPE : std::uint32_t {
    dot11_BSS_type_infrastructure = 1,
    dot11_BSS_type_independent = 2,
    dot11_BSS_type_any = 3,
};

enum DOT11_AUTH_ALGORITHM : std::uint32_t {
    DOT11_AUTH_ALGO_80211_OPEN = 1,
    DOT11_AUTH_ALGO_80211_SHARED_KEY = 2,
    DOT11_AUTH_ALGO_WPA = 3,
    DOT11_AUTH_ALGO_WPA_PSK = 4,
    DOT11_AUTH_ALGO_WPA_NONE = 5,
    DOT11_AUTH_ALGO_RSNA = 6,
    DOT11_AUTH_ALGO_RSNA_PSK = 7,
};

enum DOT11_CIPHER_ALGORITHM : std::uint32_t {
    DOT11_CIPHER_ALGO_NONE = 0,
    DOT11_CIPHER_ALGO_WEP40 = 1,
    DOT11_CIPHER_ALGO_TKIP = 2,
    DOT11_CIPHER_ALGO_CCMP = 4,
    DOT11_CIPHER_ALGO_WEP104 = 5,
    DOT11_CIPHER_ALGO_WEP = 0x101,
};

enum DOT11_PHY_TYPE : std::uint32_t {
    dot11_phy_type_unknown = 0,
    dot11_phy_type_ofdm = 4,   // a
    dot11_phy_type_hrdsss = 5, // b
    dot11_phy_type_erp = 6,    // g
    dot11_phy_type_ht = 7,     // n
};

enum WLAN_INTERFACE_STATE : std::uint32_t {
    wlan_interface_state_not_ready = 0,
    wlan_interface_state_connected = 1,
    wlan_interface_state_ad_hoc_network_formed = 2,
    wlan_interface_state_disconnecting = 3,
    wlan_interface_state_disconnected = 4,
    wlan_interface_state_associating = 5,
    wlan_interface_state_discovering = 6,
    wlan_interface_state_authenticating = 7,
};

inline constexpr std::uint32_t WLAN_MAX_NAME_LENGTH = 256;

// Flags of a visible network.
inline constexpr std::uint32_t WLAN_AVAILABLE_NETWORK_CONNECTED = 0x1;
inline constexpr std::uint32_t WLAN_AVAILABLE_NETWORK_HAS_PROFILE = 0x2;

struct WLAN_AVAILABLE_NETWORK {
    QString strProfileName;  // at most 255 characters
    DOT11_SSID dot11Ssid;
    std::uint32_t dot11BssType = dot11_BSS_type_infrastructure;
    std::uint32_t uNumberOfBssids = 0;
    bool bNetworkConnectable = true;
    std::uint32_t wlanSignalQuality = 0;  // 0..100
    bool bSecurityEnabled = false;
    std::uint32_t dot11DefaultAuthAlgorithm = DOT11_AUTH_ALGO_80211_OPEN;
    std::uint32_t dot11DefaultCipherAlgorithm = DOT11_CIPHER_ALGO_NONE;
    std::uint32_t dwFlags = 0;
};

struct WLAN_PROFILE_INFO {
    QString strProfileName;
    std::uint32_t dwFlags = 0;
};

struct WLAN_INTERFACE_INFO {
    WLAN_GUID InterfaceGuid;
    QString strInterfaceDescription;
    std::uint32_t isState = wlan_interface_state_not_ready;
};

struct WLAN_CONNECTION_ATTRIBUTES {
    std::uint32_t isState = wlan_interface_state_disconnected;
    QString strProfileName;
    DOT11_SSID dot11Ssid;
    std::uint32_t dot11BssType = dot11_BSS_type_infrastructure;
    std::uint32_t dot11PhyType = dot11_phy_type_unknown;
    std::uint32_t wlanSignalQuality = 0;
};

// Notification sources and the codes the program handles.
enum : std::uint32_t {
    WLAN_NOTIFICATION_SOURCE_ONEX = 4,
    WLAN_NOTIFICATION_SOURCE_ACM = 8,
    WLAN_NOTIFICATION_SOURCE_MSM = 16,
    WLAN_NOTIFICATION_SOURCE_SECURITY = 32,
    WLAN_NOTIFICATION_SOURCE_IHV = 64,
    WLAN_NOTIFICATION_SOURCE_ALL = 0xFFFF,
};
enum : std::uint32_t {
    wlan_notification_acm_scan_complete = 7,
    wlan_notification_acm_scan_fail = 8,
    wlan_notification_acm_connection_start = 9,
    wlan_notification_acm_connection_complete = 10,
    wlan_notification_acm_interface_arrival = 13,
    wlan_notification_acm_interface_removal = 14,
    wlan_notification_acm_profile_change = 15,
    wlan_notification_acm_profile_name_change = 16,
    wlan_notification_acm_profiles_exhausted = 17,
    wlan_notification_acm_disconnecting = 20,
    wlan_notification_acm_disconnected = 21,
    // A profile change (save, delete, order) the service refused after the
    // call that made it had returned; data: WLAN_PROFILE_WRITE_FAIL_DATA.
    wlan_notification_acm_profile_write_fail = 0x100,
    wlan_notification_msm_signal_quality_change = 8,
};

// The data of the connection notifications (start, complete, disconnecting,
// disconnected).
struct WLAN_CONNECTION_NOTIFICATION_DATA {
    QString strProfileName;
    DOT11_SSID dot11Ssid;
    std::uint32_t dot11BssType = dot11_BSS_type_infrastructure;
    std::uint32_t wlanReasonCode = 0;  // 0: success
};

// Which profile change the service refused.
enum WLAN_PROFILE_CHANGE : std::uint32_t {
    wlan_profile_change_save = 0,
    wlan_profile_change_delete = 1,
    wlan_profile_change_order = 2,  // the profile moved in the list
};

// The data of wlan_notification_acm_profile_write_fail.
struct WLAN_PROFILE_WRITE_FAIL_DATA {
    QString strProfileName;  // the profile saved, deleted or moved
    std::uint32_t change = wlan_profile_change_save;  // a WLAN_PROFILE_CHANGE
    std::uint32_t wlanReasonCode = 0;                 // the error
};

struct WLAN_NOTIFICATION_DATA {
    std::uint32_t NotificationSource = 0;
    std::uint32_t NotificationCode = 0;
    WLAN_GUID InterfaceGuid;
    std::uint32_t dwDataSize = 0;
    const void* pData = nullptr;  // valid during the callback only
};

using WLAN_NOTIFICATION_CALLBACK = void (*)(const WLAN_NOTIFICATION_DATA*, void* context);

// One network adapter's IPv4 addresses, as the IP helper stand-in lists them.
struct WlanAdapterAddresses {
    std::string adapterName;              // the system's interface name
    std::vector<std::uint32_t> ipv4;      // network byte order, as in sockaddr_in
};

// A stable GUID for a system interface name: the same name always gives the
// same GUID, so the interface keeps its identity across restarts.
SKERROW_API WLAN_GUID WlanGuidFromName(const QString& interfaceName);

// The WLAN service. Every call but the notification callback comes from one
// client thread at a time. Profile XML is the library's own WLAN profile XML;
// a stored key comes back in protected form (keyMaterial not the key).
class SKERROW_API WlanBackend {
public:
    virtual ~WlanBackend() = default;

    // Whether the service is there at all (the program's probe).
    virtual bool Available() = 0;
    virtual std::uint32_t OpenHandle(std::uintptr_t* handle) = 0;
    virtual std::uint32_t CloseHandle(std::uintptr_t handle) = 0;
    // Registers the callback for the sources in mask (0: none). The backend
    // calls it on its own notification thread, never after CloseHandle or a
    // registration with mask 0 has returned.
    virtual std::uint32_t RegisterNotification(std::uintptr_t handle, std::uint32_t mask,
                                               WLAN_NOTIFICATION_CALLBACK callback, void* context) = 0;
    virtual std::uint32_t EnumInterfaces(std::uintptr_t handle, std::vector<WLAN_INTERFACE_INFO>& out) = 0;
    virtual std::uint32_t QueryInterfaceState(std::uintptr_t handle, const WLAN_GUID& intf, std::uint32_t& state) = 0;
    // WLAN_ERROR_INVALID_STATE when the interface is not connected.
    virtual std::uint32_t QueryConnection(std::uintptr_t handle, const WLAN_GUID& intf,
                                          WLAN_CONNECTION_ATTRIBUTES& out) = 0;
    virtual std::uint32_t Scan(std::uintptr_t handle, const WLAN_GUID& intf) = 0;
    virtual std::uint32_t Disconnect(std::uintptr_t handle, const WLAN_GUID& intf) = 0;
    virtual std::uint32_t GetAvailableNetworkList(std::uintptr_t handle, const WLAN_GUID& intf,
                                                  std::vector<WLAN_AVAILABLE_NETWORK>& out) = 0;
    virtual std::uint32_t GetProfileList(std::uintptr_t handle, const WLAN_GUID& intf,
                                         std::vector<WLAN_PROFILE_INFO>& out) = 0;
    virtual std::uint32_t Connect(std::uintptr_t handle, const WLAN_GUID& intf, const QString& profileName,
                                  const DOT11_SSID& ssid, std::uint32_t bssType) = 0;
    virtual std::uint32_t GetProfile(std::uintptr_t handle, const WLAN_GUID& intf, const QString& name,
                                     QString& xml) = 0;
    // Stores the XML as an all-user profile, replacing one of the same name.
    // On WLAN_ERROR_BAD_PROFILE, reason holds a text of why.
    virtual std::uint32_t SetProfile(std::uintptr_t handle, const WLAN_GUID& intf, const QString& xml,
                                     QString& reason) = 0;
    virtual std::uint32_t DeleteProfile(std::uintptr_t handle, const WLAN_GUID& intf, const QString& name) = 0;
    virtual std::uint32_t SetProfilePosition(std::uintptr_t handle, const WLAN_GUID& intf, const QString& name,
                                             std::uint32_t position) = 0;
    // The IP helper stand-in: every adapter with its IPv4 addresses. The
    // default reads the system's interfaces (getifaddrs).
    virtual bool GetAdaptersAddresses(std::vector<WlanAdapterAddresses>& out);
};

// The backend the library uses from now on (null: back to the default,
// NetworkManager on the system bus). Handles opened before keep theirs.
SKERROW_API void SkerrowSetBackend(std::shared_ptr<WlanBackend> backend);
SKERROW_API std::shared_ptr<WlanBackend> SkerrowBackend();
// The probe of the program's WiFi manager: true when the WLAN service answers.
SKERROW_API bool SkerrowServiceAvailable();
