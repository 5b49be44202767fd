/*
 * Simulates a WLAN service in memory, with interfaces, visible networks, stored profiles, scripted
 * failures and notifications. A typical call takes m_lock, checks for an injected failure, changes
 * the interface's state and queues events. A worker thread started by the constructor takes the
 * events in order and passes them to m_registry with the lock released, so handlers can call back
 * in. m_intfs and m_order hold the same GUIDs and change together. Helpers that do not lock, such
 * as Find, Begin and EmitLocked, expect the caller to hold m_lock. Call Flush before checking what
 * handlers received.
 */
#include "libs/skerrow/sim_backend.h"

#include "libs/skerrow/profile_xml.h"
#include "libs/skerrow/skerrow.h"

#include <algorithm>

namespace skerrow {

// The thread runs Deliver at once, so the lock, queue, flags and registry it uses must be declared
// before m_thread and so be constructed first.
SimWlanBackend::SimWlanBackend() : m_thread([this] { Deliver(); }) {}

SimWlanBackend::~SimWlanBackend() {
    {
        std::lock_guard guard(m_lock);
        // m_stop changes under the lock so that the worker cannot miss it between testing its
        // condition and going to sleep. Events still queued are dropped, and the worker calls no
        // handler after the join.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

WLAN_GUID SimWlanBackend::AddInterface(const QString& name, const QString& description) {
    std::lock_guard guard(m_lock);
    const WLAN_GUID guid = WlanGuidFromName(name);
    // The GUID comes from the name, so adding a known name again updates its texts and keeps its
    // profiles, networks, state and place in m_order.
    Intf& intf = m_intfs[guid];
    intf.name = name;
    intf.description = description;
    if (std::find(m_order.begin(), m_order.end(), guid) == m_order.end())
        m_order.push_back(guid);
    return guid;
}

void SimWlanBackend::RemoveInterface(const WLAN_GUID& intf) {
    std::lock_guard guard(m_lock);
    m_intfs.erase(intf);
    // Both containers must lose the GUID: EnumInterfaces and GetAdaptersAddresses look up each
    // entry of m_order with at(), which throws for a missing key.
    m_order.erase(std::remove(m_order.begin(), m_order.end(), intf), m_order.end());
}

void SimWlanBackend::SetNetworks(const WLAN_GUID& intf, std::vector<SimNetwork> networks) {
    std::lock_guard guard(m_lock);
    if (Intf* i = Find(intf))
        i->networks = std::move(networks);
}

void SimWlanBackend::SetAddress(const WLAN_GUID& intf, std::uint32_t address) {
    std::lock_guard guard(m_lock);
    if (Intf* i = Find(intf))
        i->address = address;
}

void SimWlanBackend::SetAvailable(bool available) {
    std::lock_guard guard(m_lock);
    m_available = available;
}

void SimWlanBackend::FailNext(const std::string& call, std::uint32_t code) {
    std::lock_guard guard(m_lock);
    // Holds one code per call name until the next call of that name reaches Begin; a second
    // FailNext before that replaces the first.
    m_failures[call] = code;
}

void SimWlanBackend::RefuseNextLater(const std::string& call, std::uint32_t code) {
    std::lock_guard guard(m_lock);
    m_laterRefusals[call] = code;
}

// Turns a call that reports success into one whose refusal arrives later as a profile_write_fail
// event. Callers ask after their own checks and before changing any profile, so a call rejected
// earlier leaves the refusal armed and a refused one leaves the profiles untouched.
bool SimWlanBackend::RefusedLater(const std::string& call, const WLAN_GUID& guid, std::uint32_t change,
                                  const QString& name) {
    auto it = m_laterRefusals.find(call);
    if (it == m_laterRefusals.end())
        return false;
    Pending p;
    p.data.NotificationSource = WLAN_NOTIFICATION_SOURCE_ACM;
    p.data.NotificationCode = wlan_notification_acm_profile_write_fail;
    p.data.InterfaceGuid = guid;
    p.refusal = WLAN_PROFILE_WRITE_FAIL_DATA{name, change, it->second};
    m_laterRefusals.erase(it);
    m_queue.push_back(std::move(p));
    m_wake.notify_all();
    return true;
}

void SimWlanBackend::SetConnectOutcome(std::optional<std::uint32_t> reason) {
    std::lock_guard guard(m_lock);
    // Unlike an injected failure, this stays set for later connects. Empty leaves an interface
    // associating until CompleteConnect, 0 connects it, and another value fails it with that
    // reason.
    m_connectOutcome = reason;
}

std::uint32_t SimWlanBackend::Fails(const std::string& call) {
    auto it = m_failures.find(call);
    if (it == m_failures.end())
        return WLAN_OK;
    const std::uint32_t code = it->second;
    m_failures.erase(it);
    return code;
}

// An injected failure goes first, so it is used up even when the GUID is unknown. The result is
// null exactly when rc is not WLAN_OK, so callers can return rc right away.
SimWlanBackend::Intf* SimWlanBackend::Begin(const std::string& call, const WLAN_GUID& guid, std::uint32_t& rc) {
    rc = Fails(call);
    if (rc != WLAN_OK)
        return nullptr;
    Intf* intf = Find(guid);
    rc = intf != nullptr ? WLAN_OK : WLAN_ERROR_NOT_FOUND;
    return intf;
}

SimWlanBackend::Intf* SimWlanBackend::Find(const WLAN_GUID& intf) {
    auto it = m_intfs.find(intf);
    return it == m_intfs.end() ? nullptr : &it->second;
}

std::vector<StoredProfile>::iterator SimWlanBackend::ProfileAt(Intf& intf, const QString& name) {
    return std::find_if(intf.profiles.begin(), intf.profiles.end(),
                        [&](const StoredProfile& p) { return p.data.name == name; });
}

StoredProfile* SimWlanBackend::FindProfile(Intf& intf, const QString& name) {
    auto it = ProfileAt(intf, name);
    return it == intf.profiles.end() ? nullptr : &*it;
}

WLAN_CONNECTION_NOTIFICATION_DATA SimWlanBackend::ConnectionData(const Intf& intf, std::uint32_t reason) const {
    WLAN_CONNECTION_NOTIFICATION_DATA data;
    data.strProfileName = intf.profile;
    data.dot11Ssid = intf.ssid;
    data.dot11BssType = intf.bssType;
    data.wlanReasonCode = reason;
    return data;
}

// Finishes a connect that SetConnectOutcome left open; a nonzero reason ends it in failure. The
// profile and SSID stay on the interface so that the event can name them. An unknown GUID is
// ignored without an event.
void SimWlanBackend::CompleteConnect(const WLAN_GUID& guid, std::uint32_t reason) {
    std::lock_guard guard(m_lock);
    Intf* intf = Find(guid);
    if (intf == nullptr)
        return;
    intf->state = reason == 0 ? wlan_interface_state_connected : wlan_interface_state_disconnected;
    EmitLocked(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_connection_complete, guid,
               ConnectionData(*intf, reason));
}

// For callers that do not hold m_lock. Methods here that already hold it use EmitLocked, since
// taking a plain mutex twice in one thread would deadlock.
void SimWlanBackend::Emit(std::uint32_t source, std::uint32_t code, const WLAN_GUID& intf,
                          std::optional<WLAN_CONNECTION_NOTIFICATION_DATA> connection, std::uint32_t quality) {
    std::lock_guard guard(m_lock);
    EmitLocked(source, code, intf, std::move(connection), quality);
}

void SimWlanBackend::EmitLocked(std::uint32_t source, std::uint32_t code, const WLAN_GUID& intf,
                                std::optional<WLAN_CONNECTION_NOTIFICATION_DATA> connection, std::uint32_t quality) {
    Pending p;
    p.data.NotificationSource = source;
    p.data.NotificationCode = code;
    p.data.InterfaceGuid = intf;
    p.connection = std::move(connection);
    p.quality = quality;
    m_queue.push_back(std::move(p));
    m_wake.notify_all();
}

void SimWlanBackend::Flush() {
    std::unique_lock guard(m_lock);
    // An empty queue is not enough: the worker removes an event before handing it over, and
    // m_delivering covers that gap. Calling Flush from inside m_registry.Deliver would wait
    // forever, because the flag is cleared only after that call returns.
    m_idle.wait(guard, [&] { return m_queue.empty() && !m_delivering; });
}

void SimWlanBackend::Deliver() {
    std::unique_lock guard(m_lock);
    while (true) {
        m_wake.wait(guard, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        Pending p = std::move(m_queue.front());
        m_queue.pop_front();
        m_delivering = true;
        guard.unlock();
        // pData is set here and not when queued because it points into p itself, and moving the
        // event through the queue would leave it pointing at the old object. It is valid only
        // during the m_registry.Deliver call, as p ends with this pass of the loop.
        if (p.connection) {
            p.data.pData = &*p.connection;
            p.data.dwDataSize = sizeof *p.connection;
        } else if (p.refusal) {
            p.data.pData = &*p.refusal;
            p.data.dwDataSize = sizeof *p.refusal;
        } else if (p.data.NotificationSource == WLAN_NOTIFICATION_SOURCE_MSM) {
            p.data.pData = &p.quality;
            p.data.dwDataSize = sizeof p.quality;
        }
        m_registry.Deliver(p.data);
        guard.lock();
        m_delivering = false;
        m_idle.notify_all();
    }
}

std::string SimWlanBackend::StoredSecret(const WLAN_GUID& guid, const QString& name) {
    std::lock_guard guard(m_lock);
    Intf* intf = Find(guid);
    StoredProfile* p = intf ? FindProfile(*intf, name) : nullptr;
    return p ? p->secret : std::string();
}

std::vector<QString> SimWlanBackend::ProfileNames(const WLAN_GUID& guid) {
    std::lock_guard guard(m_lock);
    std::vector<QString> names;
    if (Intf* intf = Find(guid))
        for (const StoredProfile& p : intf->profiles)
            names.push_back(p.data.name);
    return names;
}

int SimWlanBackend::ScanCount() const {
    std::lock_guard guard(m_lock);
    return m_scans;
}

int SimWlanBackend::OpenHandles() const { return m_registry.Count(); }

bool SimWlanBackend::Available() {
    std::lock_guard guard(m_lock);
    return m_available;
}

std::uint32_t SimWlanBackend::OpenHandle(std::uintptr_t* handle) {
    if (!Available())
        return WLAN_ERROR_SERVICE_NOT_ACTIVE;
    *handle = m_registry.Open();
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::CloseHandle(std::uintptr_t handle) { return m_registry.Close(handle); }

std::uint32_t SimWlanBackend::RegisterNotification(std::uintptr_t handle, std::uint32_t mask,
                                                   WLAN_NOTIFICATION_CALLBACK callback, void* context) {
    return m_registry.Register(handle, mask, callback, context);
}

std::uint32_t SimWlanBackend::EnumInterfaces(std::uintptr_t, std::vector<WLAN_INTERFACE_INFO>& out) {
    std::lock_guard guard(m_lock);
    out.clear();
    for (const QUuid& guid : m_order) {
        const Intf& intf = m_intfs.at(guid);
        out.push_back({guid, intf.description, intf.state});
    }
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::QueryInterfaceState(std::uintptr_t, const WLAN_GUID& guid, std::uint32_t& state) {
    std::lock_guard guard(m_lock);
    Intf* intf = Find(guid);
    if (intf == nullptr)
        return WLAN_ERROR_NOT_FOUND;
    state = intf->state;
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::QueryConnection(std::uintptr_t, const WLAN_GUID& guid, WLAN_CONNECTION_ATTRIBUTES& out) {
    std::lock_guard guard(m_lock);
    Intf* intf = Find(guid);
    if (intf == nullptr)
        return WLAN_ERROR_NOT_FOUND;
    // An interface that is still associating does report a connection, with the profile and SSID
    // that Connect stored.
    if (intf->state == wlan_interface_state_disconnected || intf->state == wlan_interface_state_not_ready)
        return WLAN_ERROR_INVALID_STATE;
    out.isState = intf->state;
    out.strProfileName = intf->profile;
    out.dot11Ssid = intf->ssid;
    out.dot11BssType = intf->bssType;
    out.dot11PhyType = dot11_phy_type_ht;
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::Scan(std::uintptr_t, const WLAN_GUID& guid) {
    std::lock_guard guard(m_lock);
    std::uint32_t rc = WLAN_OK;
    // The scan is counted and nothing else happens: networks stay as SetNetworks left them and no
    // completion event is queued, so a test that waits for one has to raise it with Emit.
    if (Begin("Scan", guid, rc) == nullptr)
        return rc;
    ++m_scans;
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::Disconnect(std::uintptr_t, const WLAN_GUID& guid) {
    std::lock_guard guard(m_lock);
    std::uint32_t rc = WLAN_OK;
    Intf* intf = Begin("Disconnect", guid, rc);
    if (intf == nullptr)
        return rc;
    // Already disconnected counts as success and queues no events.
    if (intf->state == wlan_interface_state_disconnected)
        return WLAN_OK;
    EmitLocked(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_disconnecting, guid, ConnectionData(*intf, 0));
    intf->state = wlan_interface_state_disconnected;
    EmitLocked(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_disconnected, guid, ConnectionData(*intf, 0));
    // Cleared last, because both events take the profile name and SSID from the interface through
    // ConnectionData.
    intf->profile.clear();
    intf->ssid = {};
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::GetAvailableNetworkList(std::uintptr_t, const WLAN_GUID& guid,
                                                      std::vector<WLAN_AVAILABLE_NETWORK>& out) {
    std::lock_guard guard(m_lock);
    std::uint32_t rc = WLAN_OK;
    Intf* intf = Begin("GetAvailableNetworkList", guid, rc);
    if (intf == nullptr)
        return rc;
    out.clear();
    // As the service lists them: one entry per profile of a network, then
    // one for the network itself.
    for (const SimNetwork& n : intf->networks) {
        WLAN_AVAILABLE_NETWORK entry;
        StringToSsid(n.ssid, &entry.dot11Ssid);
        entry.dot11BssType = n.bssType;
        entry.uNumberOfBssids = 1;
        entry.wlanSignalQuality = n.signal;
        entry.bSecurityEnabled = n.cipher != DOT11_CIPHER_ALGO_NONE;
        entry.dot11DefaultAuthAlgorithm = n.auth;
        entry.dot11DefaultCipherAlgorithm = n.cipher;
        const bool current = intf->state == wlan_interface_state_connected && SsidEqual(intf->ssid, entry.dot11Ssid);
        for (const StoredProfile& p : intf->profiles) {
            if (!SsidEqual(p.data.ssid, entry.dot11Ssid))
                continue;
            // The bare entry is copied before the profile fields are set, so it stays free of them
            // for the push after the loop. A network with two matching profiles gives three
            // entries, and only the one for the profile in use can carry the CONNECTED flag.
            WLAN_AVAILABLE_NETWORK withProfile = entry;
            withProfile.strProfileName = p.data.name;
            withProfile.dwFlags = WLAN_AVAILABLE_NETWORK_HAS_PROFILE;
            if (current && intf->profile == p.data.name)
                withProfile.dwFlags |= WLAN_AVAILABLE_NETWORK_CONNECTED;
            out.push_back(withProfile);
        }
        out.push_back(entry);
    }
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::GetProfileList(std::uintptr_t, const WLAN_GUID& guid, std::vector<WLAN_PROFILE_INFO>& out) {
    std::lock_guard guard(m_lock);
    std::uint32_t rc = WLAN_OK;
    Intf* intf = Begin("GetProfileList", guid, rc);
    if (intf == nullptr)
        return rc;
    out.clear();
    for (const StoredProfile& p : intf->profiles)
        out.push_back({p.data.name, 0});
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::Connect(std::uintptr_t, const WLAN_GUID& guid, const QString& profileName,
                                      const DOT11_SSID& ssid, std::uint32_t bssType) {
    std::lock_guard guard(m_lock);
    std::uint32_t rc = WLAN_OK;
    Intf* intf = Begin("Connect", guid, rc);
    if (intf == nullptr)
        return rc;
    // The profile must exist, but the SSID and BSS type are taken from the caller and not compared
    // with it. A failure here changes nothing and queues nothing.
    if (FindProfile(*intf, profileName) == nullptr)
        return WLAN_ERROR_NOT_FOUND;
    intf->profile = profileName;
    intf->ssid = ssid;
    intf->bssType = bssType;
    intf->state = wlan_interface_state_associating;
    EmitLocked(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_connection_start, guid, ConnectionData(*intf, 0));
    // With an outcome set, both events are queued before the call returns. The worker needs m_lock
    // to take them, so a handler for connection_start may already find the interface in its final
    // state.
    if (m_connectOutcome) {
        intf->state = *m_connectOutcome == 0 ? wlan_interface_state_connected : wlan_interface_state_disconnected;
        EmitLocked(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_connection_complete, guid,
                   ConnectionData(*intf, *m_connectOutcome));
    }
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::GetProfile(std::uintptr_t, const WLAN_GUID& guid, const QString& name, QString& xml) {
    std::lock_guard guard(m_lock);
    std::uint32_t rc = WLAN_OK;
    Intf* intf = Begin("GetProfile", guid, rc);
    if (intf == nullptr)
        return rc;
    StoredProfile* p = FindProfile(*intf, name);
    if (p == nullptr)
        return WLAN_ERROR_NOT_FOUND;
    xml = QString::fromStdString(p->xml);
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::SetProfile(std::uintptr_t, const WLAN_GUID& guid, const QString& xml, QString& reason) {
    std::lock_guard guard(m_lock);
    std::uint32_t rc = WLAN_OK;
    Intf* intf = Begin("SetProfile", guid, rc);
    if (intf == nullptr)
        return rc;
    const std::string text = xml.toStdString();
    auto parsed = ParseProfileXml(text);
    // The name is read first to find the profile being replaced. Text that does not parse still
    // goes to PrepareStoredProfile, with no previous profile, and that call decides the result.
    StoredProfile* previous = parsed ? FindProfile(*intf, parsed->name) : nullptr;
    StoredProfile stored;
    if (std::uint32_t rc = PrepareStoredProfile(text, previous, stored, reason))
        return rc;
    if (RefusedLater("SetProfile", guid, wlan_profile_change_save, stored.data.name))
        return WLAN_OK;
    // Replacing in place keeps the profile's position in the list; a new one goes to the end.
    // previous is still valid because no profile has been added or erased since the lookup.
    if (previous != nullptr)
        *previous = std::move(stored);
    else
        intf->profiles.push_back(std::move(stored));
    EmitLocked(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_profile_change, guid, std::nullopt);
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::DeleteProfile(std::uintptr_t, const WLAN_GUID& guid, const QString& name) {
    std::lock_guard guard(m_lock);
    std::uint32_t rc = WLAN_OK;
    Intf* intf = Begin("DeleteProfile", guid, rc);
    if (intf == nullptr)
        return rc;
    auto it = ProfileAt(*intf, name);
    if (it == intf->profiles.end())
        return WLAN_ERROR_NOT_FOUND;
    if (RefusedLater("DeleteProfile", guid, wlan_profile_change_delete, name))
        return WLAN_OK;
    // The interface's state is not touched, so deleting the profile in use does not end its
    // connection.
    intf->profiles.erase(it);
    EmitLocked(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_profile_change, guid, std::nullopt);
    return WLAN_OK;
}

std::uint32_t SimWlanBackend::SetProfilePosition(std::uintptr_t, const WLAN_GUID& guid, const QString& name,
                                                 std::uint32_t position) {
    std::lock_guard guard(m_lock);
    Intf* intf = Find(guid);
    if (intf == nullptr)
        return WLAN_ERROR_NOT_FOUND;
    auto it = ProfileAt(*intf, name);
    if (it == intf->profiles.end())
        return WLAN_ERROR_NOT_FOUND;
    if (position >= intf->profiles.size())
        return WLAN_ERROR_INVALID_PARAMETER;
    if (RefusedLater("SetProfilePosition", guid, wlan_profile_change_order, name))
        return WLAN_OK;
    // The profile is moved out before its slot is erased, and position is its final index: moving
    // A to 2 in A, B, C leaves B, C after the erase and B, C, A after the insert. Position 3 was
    // refused above, as it would lie past the end of the shortened list.
    StoredProfile moved = std::move(*it);
    intf->profiles.erase(it);
    intf->profiles.insert(intf->profiles.begin() + position, std::move(moved));
    return WLAN_OK;
}

bool SimWlanBackend::GetAdaptersAddresses(std::vector<WlanAdapterAddresses>& out) {
    std::lock_guard guard(m_lock);
    out.clear();
    for (const QUuid& guid : m_order) {
        const Intf& intf = m_intfs.at(guid);
        WlanAdapterAddresses a{intf.name.toStdString(), {}};
        // Address 0 stands for no address and gives an empty ipv4 list; the adapter is still
        // listed.
        if (intf.address != 0)
            a.ipv4.push_back(intf.address);
        out.push_back(std::move(a));
    }
    return true;
}

}  // namespace skerrow
