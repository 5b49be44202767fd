#pragma once
// The WLAN library: the shared client handle, the interface objects and the
// profile objects. Members return Win32 error numbers (0 success); see
// wlan_api.h for the library's own codes.
//
// Threads: everything but the notification callback is called from one
// client thread at a time. The sink's slots run on the backend's
// notification thread; RegisterNotif(nullptr) returns only once no slot runs
// any more, so the old sink may be deleted then.

#include "libs/skerrow/profile_data.h"
#include "libs/skerrow/wlan_api.h"

#include <cstdint>
#include <mutex>

// The notification sink the client implements. Each slot gets the
// notification code, the interface's GUID and the notification's data, valid
// during the call only. The result is ignored.
class IWlanNotif {
public:
    virtual ~IWlanNotif() = default;
    virtual bool OnAcmNotify(std::uint32_t code, const WLAN_GUID* intf, const void* data) = 0;
    virtual bool OnMsmNotify(std::uint32_t code, const WLAN_GUID* intf, const void* data) = 0;
    virtual bool OnSecurityNotify(std::uint32_t code, const WLAN_GUID* intf, const void* data) = 0;
    virtual bool OnIhvNotify(std::uint32_t code, const WLAN_GUID* intf, const void* data) = 0;
};

// An enumerator the client implements; the item is valid during the call.
template <class T>
class IWlanEnum {
public:
    virtual ~IWlanEnum() = default;
    virtual bool OnItem(const T* item) = 0;
};

class CWlanIntf;
class CWlanProf;

class SKERROW_API CWlanHandle {
public:
    static CWlanHandle* Create();
    std::uint32_t Retain();
    std::uint32_t Release();
    // The service handle, opened now when it is not yet; 0 when opening fails.
    explicit operator std::uintptr_t();
    std::uint32_t EnumInterface(IWlanEnum<CWlanIntf>* enumerator);
    std::uint32_t RegisterNotif(IWlanNotif* sink);
    static void OnNotification(const WLAN_NOTIFICATION_DATA* data, void* context);

    WlanBackend& Backend() { return *m_backend; }

private:
    CWlanHandle();
    ~CWlanHandle();
    CWlanHandle(const CWlanHandle&) = delete;
    CWlanHandle& operator=(const CWlanHandle&) = delete;

    std::shared_ptr<WlanBackend> m_backend;
    std::uintptr_t m_hClient = 0;
    bool m_open = false;
    std::uint32_t m_refs = 1;
    // Held while a slot runs and while the sink changes, so a replaced sink
    // is never called after RegisterNotif returns.
    std::mutex m_sinkLock;
    IWlanNotif* m_sink = nullptr;
    bool m_registered = false;
};

// UTF-16 text (UTF-8 code page) to an SSID of at most 32 bytes.
SKERROW_API bool StringWToSsid(const char16_t* text, DOT11_SSID* ssid);
// The SSID's text, at most length - 1 characters, terminated; true when at
// least one character came out.
SKERROW_API bool SsidToStringW(char16_t* buffer, std::uint32_t length, const DOT11_SSID* ssid);
// Convenience forms of the two over QString.
SKERROW_API bool StringToSsid(const QString& text, DOT11_SSID* ssid);
SKERROW_API QString SsidToString(const DOT11_SSID& ssid);

class SKERROW_API CWlanIntf {
public:
    explicit CWlanIntf(CWlanHandle* handle = nullptr);
    CWlanIntf(const CWlanIntf& other);
    CWlanIntf& operator=(const CWlanIntf& other);
    ~CWlanIntf();

    bool operator==(const CWlanIntf& other) const;
    bool MatchGUID(const WLAN_GUID* guid) const { return guid != nullptr && *guid == m_guid; }
    const QString& Name() const { return m_description; }
    const WLAN_GUID& Guid() const { return m_guid; }
    std::uint32_t State() const { return m_state; }
    const QString& Ssid() const { return m_ssid; }
    std::uint32_t PhyMode() const { return m_phyType; }

    std::uint32_t QueryInfo();
    std::uint32_t Scan();
    std::uint32_t Disconnect();
    std::uint32_t EnumVisibleNetwork(IWlanEnum<WLAN_AVAILABLE_NETWORK>* enumerator);
    std::uint32_t FindNetwork(const DOT11_SSID& ssid, WLAN_AVAILABLE_NETWORK& out);
    std::uint32_t EnumProfile(IWlanEnum<WLAN_PROFILE_INFO>* enumerator);
    std::uint32_t Connect(const DOT11_SSID& ssid, const QString& profileName, std::uint32_t bssType);
    std::uint32_t Connect(const QString& ssid, const QString& profileName, std::uint32_t bssType);
    std::uint32_t Connect(const WLAN_AVAILABLE_NETWORK& network);
    std::uint32_t Connect(const CWlanProf* profile);
    std::uint32_t Connect(const QString& profileName);
    // 1 when the interface has an IPv4 address (copied to out when given),
    // else 0.
    int GetIpAddress(struct sockaddr_in* out);

private:
    friend class CWlanHandle;
    friend class CWlanProf;
    std::uint32_t QueryIntfState();
    std::uint32_t QueryConnection();
    // The handle's service handle and backend; null backend without a handle.
    WlanBackend* Service(std::uintptr_t& client);
    std::uint32_t NetworkList(std::vector<WLAN_AVAILABLE_NETWORK>& out);

    std::uint32_t m_phyType = 0;
    std::uint32_t m_state = wlan_interface_state_not_ready;
    QString m_description;
    WLAN_GUID m_guid;
    QString m_ssid;
    CWlanHandle* m_handle = nullptr;
};

class SKERROW_API CWlanProf {
public:
    explicit CWlanProf(CWlanIntf* intf = nullptr);
    ~CWlanProf();
    CWlanProf(const CWlanProf&) = delete;
    CWlanProf& operator=(const CWlanProf&) = delete;

    // Read accessors; the value in brackets is what they give without a record.
    const QString* Name() const;                // (null)
    bool SSID(char16_t* buffer, std::uint32_t length) const;  // (false)
    const DOT11_SSID& SSID() const;             // (an empty SSID)
    std::uint32_t ConnectionType() const;       // (3)
    bool IsAutoConnect() const;                 // (false)
    bool IsAutoSwitch() const;                  // (false)
    bool IsNonBroadcast() const;                // (false)
    std::uint32_t Authentication() const;       // (1)
    std::uint32_t Encryption() const;           // (0)
    std::uint32_t SharedKeyType() const;        // (2)
    const char* SharedKey() const;              // (null)
    bool IsKeyProtected() const;                // (false)
    std::uint8_t KeyIndex() const;              // (0)
    const WlanProfileData* Data() const { return m_data.get(); }

    bool SetName(const QString& name);
    bool SetSSID(const QString& ssid);
    bool SetConnectionType(std::uint32_t bssType);
    bool SetConnectionMode(bool autoConnect, bool autoSwitch);
    bool SetNonBroadcast(bool nonBroadcast);
    bool SetAuthEncry(std::uint32_t authentication, std::uint32_t encryption);
    bool SetSharedKey(std::uint32_t keyType, const QString& key);
    bool RemoveSharedKey();
    bool SetKeyIndex(std::uint8_t index);

    std::uint32_t BindSSID(const QString& ssid);
    std::uint32_t BindNetwork(const WLAN_AVAILABLE_NETWORK* network);

    std::uint32_t Load(const QString& name);
    std::uint32_t Save();
    std::uint32_t Remove();
    std::uint32_t Move(std::uint32_t position);
    static std::uint32_t Remove(CWlanIntf* intf, const QString& name);
    static std::uint32_t Move(CWlanIntf* intf, const QString& name, std::uint32_t position);

    // Replaces the record with the given one (tests and the profile reader).
    void Adopt(std::unique_ptr<WlanProfileData> data) { m_data = std::move(data); }

private:
    bool Verify() const;
    void AutoName();
    // The interface's service; null without an interface or handle.
    static WlanBackend* ServiceOf(CWlanIntf* intf, std::uintptr_t& client);
    WlanProfileData& Record();

    std::unique_ptr<WlanProfileData> m_data;
    CWlanIntf* m_pIntf = nullptr;
};
