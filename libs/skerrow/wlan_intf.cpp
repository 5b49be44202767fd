// One WLAN interface: its snapshot and the operations on it.

#include "libs/skerrow/skerrow.h"

#include <netinet/in.h>

#include <cstring>

// Represents one interface as a GUID plus a snapshot of its state, and forwards operations on it
// to the backend. Each object retains its CWlanHandle for as long as it refers to it, which also
// keeps the backend alive. Operations that need the client go through Service, which opens it on
// demand, and report WLAN_ERROR_INVALID_HANDLE when that gives null. The snapshot changes only
// through the query methods, assignment or CWlanHandle::EnumInterface, so it can lag behind the
// real interface.
CWlanIntf::CWlanIntf(CWlanHandle* handle) : m_handle(handle) {
    if (m_handle != nullptr)
        m_handle->Retain();
}

// Delegates to assignment, which releases any handle already held, so m_handle has to start out
// null.
CWlanIntf::CWlanIntf(const CWlanIntf& other) { *this = other; }

CWlanIntf& CWlanIntf::operator=(const CWlanIntf& other) {
    if (this == &other)
        return *this;
    // Copies sharing a handle leave its count alone. Otherwise the new handle is retained before
    // the old one is released, and each object keeps exactly one reference.
    if (m_handle != other.m_handle) {
        if (other.m_handle != nullptr)
            other.m_handle->Retain();
        if (m_handle != nullptr)
            m_handle->Release();
        m_handle = other.m_handle;
    }
    m_description = other.m_description;
    m_guid = other.m_guid;
    m_state = other.m_state;
    m_ssid = other.m_ssid;
    m_phyType = other.m_phyType;
    return *this;
}

CWlanIntf::~CWlanIntf() {
    if (m_handle != nullptr)
        m_handle->Release();
}

// Identity is the GUID alone: two snapshots of one interface are equal even when their state or
// SSID differs.
bool CWlanIntf::operator==(const CWlanIntf& other) const { return this == &other || m_guid == other.m_guid; }

// Yields the backend and an open client together, or null when there is no handle or the open
// failed. The returned pointer is borrowed and relies on m_handle staying retained.
WlanBackend* CWlanIntf::Service(std::uintptr_t& client) {
    if (m_handle == nullptr)
        return nullptr;
    client = static_cast<std::uintptr_t>(*m_handle);
    if (client == 0)
        return nullptr;
    return &m_handle->Backend();
}

std::uint32_t CWlanIntf::QueryInfo() {
    const std::uint32_t rc = QueryIntfState();
    // These two refusals concern the state query only, so the connection is still asked for and
    // its result becomes the return value.
    if (rc == WLAN_OK || rc == WLAN_ERROR_NOT_SUPPORTED || rc == WLAN_ERROR_INVALID_STATE)
        return QueryConnection();
    return rc;
}

std::uint32_t CWlanIntf::QueryIntfState() {
    std::uintptr_t client = 0;
    WlanBackend* service = Service(client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    std::uint32_t state = 0;
    const std::uint32_t rc = service->QueryInterfaceState(client, m_guid, state);
    if (rc != WLAN_OK)
        return rc;
    m_state = state;
    return WLAN_OK;
}

std::uint32_t CWlanIntf::QueryConnection() {
    std::uintptr_t client = 0;
    WlanBackend* service = Service(client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    WLAN_CONNECTION_ATTRIBUTES attributes;
    const std::uint32_t rc = service->QueryConnection(client, m_guid, attributes);
    // WLAN_ERROR_INVALID_STATE is taken as "not connected": SSID and PHY type are cleared, m_state
    // is kept and the caller gets WLAN_OK. Other errors leave the whole snapshot as it was.
    if (rc != WLAN_OK && rc != WLAN_ERROR_INVALID_STATE)
        return rc;
    if (rc == WLAN_OK) {
        m_state = attributes.isState;
        m_ssid = SsidToString(attributes.dot11Ssid).left(31);
        m_phyType = attributes.dot11PhyType;
    } else {
        m_ssid.clear();
        m_phyType = 0;
    }
    return WLAN_OK;
}

std::uint32_t CWlanIntf::Scan() {
    std::uintptr_t client = 0;
    WlanBackend* service = Service(client);
    return service ? service->Scan(client, m_guid) : WLAN_ERROR_INVALID_HANDLE;
}

std::uint32_t CWlanIntf::Disconnect() {
    std::uintptr_t client = 0;
    WlanBackend* service = Service(client);
    return service ? service->Disconnect(client, m_guid) : WLAN_ERROR_INVALID_HANDLE;
}

std::uint32_t CWlanIntf::NetworkList(std::vector<WLAN_AVAILABLE_NETWORK>& out) {
    std::uintptr_t client = 0;
    WlanBackend* service = Service(client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    return service->GetAvailableNetworkList(client, m_guid, out);
}

std::uint32_t CWlanIntf::EnumVisibleNetwork(IWlanEnum<WLAN_AVAILABLE_NETWORK>* enumerator) {
    std::vector<WLAN_AVAILABLE_NETWORK> list;
    const std::uint32_t rc = NetworkList(list);
    if (rc != WLAN_OK)
        return rc;
    // The items live in the local list, so a pointer given to OnItem is valid only during that
    // call. With a null enumerator the query still runs and its result is returned.
    for (const WLAN_AVAILABLE_NETWORK& network : list)
        if (enumerator != nullptr)
            enumerator->OnItem(&network);
    return WLAN_OK;
}

std::uint32_t CWlanIntf::FindNetwork(const DOT11_SSID& ssid, WLAN_AVAILABLE_NETWORK& out) {
    std::vector<WLAN_AVAILABLE_NETWORK> list;
    const std::uint32_t rc = NetworkList(list);
    if (rc != WLAN_OK)
        return rc;
    // The whole SSID must match: a network whose name merely begins with the
    // wanted one is another network. An empty SSID names none.
    if (ssid.uSSIDLength == 0)
        return WLAN_ERROR_NOT_FOUND;
    // The first match in the backend's order wins if several entries carry the same SSID. out is
    // written only on success.
    for (const WLAN_AVAILABLE_NETWORK& network : list) {
        if (SsidEqual(network.dot11Ssid, ssid)) {
            out = network;
            return WLAN_OK;
        }
    }
    return WLAN_ERROR_NOT_FOUND;
}

std::uint32_t CWlanIntf::EnumProfile(IWlanEnum<WLAN_PROFILE_INFO>* enumerator) {
    std::uintptr_t client = 0;
    WlanBackend* service = Service(client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    std::vector<WLAN_PROFILE_INFO> list;
    const std::uint32_t rc = service->GetProfileList(client, m_guid, list);
    if (rc != WLAN_OK)
        return rc;
    for (const WLAN_PROFILE_INFO& info : list)
        if (enumerator != nullptr)
            enumerator->OnItem(&info);
    return WLAN_OK;
}

std::uint32_t CWlanIntf::Connect(const DOT11_SSID& ssid, const QString& profileName, std::uint32_t bssType) {
    std::uintptr_t client = 0;
    WlanBackend* service = Service(client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    return service->Connect(client, m_guid, profileName, ssid, bssType);
}

std::uint32_t CWlanIntf::Connect(const QString& ssid, const QString& profileName, std::uint32_t bssType) {
    DOT11_SSID bytes;
    // An SSID too long in UTF-8 is refused here, before the service is contacted.
    if (!StringToSsid(ssid, &bytes))
        return WLAN_ERROR_BUFFER_OVERFLOW;
    return Connect(bytes, profileName, bssType);
}

std::uint32_t CWlanIntf::Connect(const WLAN_AVAILABLE_NETWORK& network) {
    return Connect(network.dot11Ssid, network.strProfileName, network.dot11BssType);
}

std::uint32_t CWlanIntf::Connect(const CWlanProf* profile) {
    // A profile without settings has no SSID to give the service.
    if (profile == nullptr || profile->Data() == nullptr)
        return WLAN_ERROR_BAD_PROFILE;
    // Name() returns null without a record; the Data() check above is what makes this dereference
    // valid.
    return Connect(profile->SSID(), *profile->Name(), profile->ConnectionType());
}

std::uint32_t CWlanIntf::Connect(const QString& profileName) {
    CWlanProf profile(this);
    // Load can return WLAN_OK and still leave no record when the XML does not parse; the Connect
    // below then answers WLAN_ERROR_BAD_PROFILE.
    const std::uint32_t rc = profile.Load(profileName);
    if (rc != WLAN_OK)
        return rc;
    return Connect(&profile);
}

// Returns 1 with the first non-zero IPv4 address, else 0; out may be null to merely test for one.
// It needs the handle object but does not open the client.
int CWlanIntf::GetIpAddress(sockaddr_in* out) {
    if (m_handle == nullptr)
        return 0;
    std::vector<WlanAdapterAddresses> adapters;
    if (!m_handle->Backend().GetAdaptersAddresses(adapters))
        return 0;
    for (const WlanAdapterAddresses& adapter : adapters) {
        // Adapters are matched by deriving the GUID from the name again, so this finds something
        // only if m_guid came from WlanGuidFromName too.
        if (WlanGuidFromName(QString::fromStdString(adapter.adapterName)) != m_guid)
            continue;
        for (std::uint32_t address : adapter.ipv4) {
            if (address == 0)
                continue;
            if (out != nullptr) {
                std::memset(out, 0, sizeof *out);
                out->sin_family = AF_INET;
                out->sin_addr.s_addr = address;
            }
            return 1;
        }
        // The matching adapter has no usable address, so the search ends here and does not borrow
        // one from another adapter.
        return 0;
    }
    return 0;
}
