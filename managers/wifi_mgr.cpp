/*
 * Keeps the Wi-Fi adapters, stored profiles, visible networks and connection state in step with
 * the WLAN service and reports changes to the owner. Notifications reach a sink, are copied to the
 * heap and posted to a message window, whose procedure hands them to OnNotice; Connect and
 * Disconnect calls from other threads take the same way. RefreshProfiles and RefreshNetworks build
 * new lists from the selected interface and swap them in under a lock. Init has to come first,
 * then SelectInterface, before there are lists or connections. Where both list locks are held,
 * m_netLock is taken before m_profLock.
 */
#include "managers/wifi_mgr.h"

#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/msg_window.h"

#include <algorithm>

namespace {

constexpr twl::UINT kMsgNotice = twl::WM_USER + 1;
constexpr twl::UINT kMsgConnect = twl::WM_USER + 2;     // lParam: the SSID (QString*) or 0
constexpr twl::UINT kMsgDisconnect = twl::WM_USER + 3;
constexpr int kTagAcm = 100;
constexpr int kTagMsm = 150;
constexpr int kTagSecurity = 0;
constexpr int kTagIhv = 50;
constexpr char kProfileWriteFailed[] = "Failed to save the profile.";
// Refusals kept for the listeners that have not read theirs yet.
constexpr std::size_t kRefusalsKept = 8;

// Auto-switch is tested first because SaveProfile stores mode 3 with both flags set; the other
// order would read it back as 2. A network without a profile has mode 0, which this function does
// not return.
int ModeOf(const CWlanProf& profile) {
    if (profile.IsAutoSwitch())
        return 3;
    return profile.IsAutoConnect() ? 2 : 1;
}

// The codes whose data Forward reads as WLAN_CONNECTION_NOTIFICATION_DATA. A code added here must
// carry that structure.
bool IsConnectionNotice(std::uint32_t code) {
    return code == wlan_notification_acm_connection_start || code == wlan_notification_acm_connection_complete ||
           code == wlan_notification_acm_disconnecting || code == wlan_notification_acm_disconnected;
}

}  // namespace

// What a notification carries, copied on the service's thread.
struct WlanNotice {
    int tag = 0;
    std::uint32_t code = 0;
    WLAN_GUID guid;
    // Tells a notice without connection data from one with an empty SSID: without it OnNotice
    // passes a null pointer and SetState keeps the current network.
    bool hasSsid = false;
    QString ssid;
    std::uint32_t reason = 0;
    std::uint32_t quality = 0;
    QString profileName;
    std::uint32_t change = wlan_profile_change_save;  // of a refused profile change
};

// The library's notification sink: copies each notification and posts it to
// the manager's window; it reads nothing of the manager.
class WlanNotifSink : public IWlanNotif {
public:
    explicit WlanNotifSink(twl::HWND window) : m_window(window) {}
    bool OnAcmNotify(std::uint32_t code, const WLAN_GUID* intf, const void* data) override {
        return Forward(kTagAcm, code, intf, data);
    }
    bool OnMsmNotify(std::uint32_t code, const WLAN_GUID* intf, const void* data) override {
        return Forward(kTagMsm, code, intf, data);
    }
    bool OnSecurityNotify(std::uint32_t code, const WLAN_GUID* intf, const void* data) override {
        return Forward(kTagSecurity, code, intf, data);
    }
    bool OnIhvNotify(std::uint32_t code, const WLAN_GUID* intf, const void* data) override {
        return Forward(kTagIhv, code, intf, data);
    }

private:
    // Copies what the notice needs before returning, since the data pointer belongs to the caller.
    // The structure behind that pointer depends on tag and code together, so both are tested
    // before each cast; other notices travel with tag, code and GUID only.
    bool Forward(int tag, std::uint32_t code, const WLAN_GUID* intf, const void* data) {
        if (m_window == nullptr || intf == nullptr)
            return false;
        auto notice = std::make_unique<WlanNotice>();
        notice->tag = tag;
        notice->code = code;
        notice->guid = *intf;
        if (tag == kTagAcm && code == wlan_notification_acm_profile_write_fail && data != nullptr) {
            const auto* refused = static_cast<const WLAN_PROFILE_WRITE_FAIL_DATA*>(data);
            notice->profileName = refused->strProfileName;
            notice->change = refused->change;
            notice->reason = refused->wlanReasonCode;
        } else if (tag == kTagAcm && IsConnectionNotice(code) && data != nullptr) {
            const auto* connection = static_cast<const WLAN_CONNECTION_NOTIFICATION_DATA*>(data);
            notice->hasSsid = true;
            // The same cut as in RefreshNetworks, so that the SSID of a notice compares equal to
            // that of its list entry.
            notice->ssid = SsidToString(connection->dot11Ssid).left(32);
            notice->reason = connection->wlanReasonCode;
            notice->profileName = connection->strProfileName;
        } else if (tag == kTagMsm && code == wlan_notification_msm_signal_quality_change && data != nullptr) {
            notice->quality = *static_cast<const std::uint32_t*>(data);
        }
        WlanNotice* raw = notice.release();
        // Ownership goes with the message: WindowProc takes the notice over when it is delivered.
        // The callback passed here is therefore only for a message that is dropped undelivered;
        // running it after delivery would free the notice twice.
        const bool posted = twl::PostMessage(m_window, kMsgNotice, 0, reinterpret_cast<twl::LPARAM>(raw),
                                             [](twl::UINT, twl::WPARAM, twl::LPARAM l) {
                                                 delete reinterpret_cast<WlanNotice*>(l);
                                             });
        // A refused post leaves the notice with this function.
        if (!posted)
            delete raw;
        return posted;
    }

    twl::HWND m_window;
};

namespace {

// Appends a copy of each interface.
class WlanIntfCollector : public IWlanEnum<CWlanIntf> {
public:
    bool OnItem(const CWlanIntf* item) override {
        items.push_back(*item);
        return true;
    }
    std::vector<CWlanIntf> items;
};

}  // namespace

CWiFiMgr::CWiFiMgr(twl::MessageLoop& loop, int osVersionClass) : m_loop(loop), m_osVersionClass(osVersionClass) {}

// The order matters. The sink is unregistered before its target window is destroyed, the selection
// is cleared before the interfaces it points into are freed, and the WLAN handle goes last, after
// the interfaces obtained through it.
CWiFiMgr::~CWiFiMgr() {
    DeInit();
    if (m_window != nullptr)
        twl::DestroyWindow(m_window);  // drops notices still queued
    m_pSelected = nullptr;
    {
        std::lock_guard intf(m_intfLock);
        m_interfaces.clear();
    }
    if (m_hWlan != nullptr)
        m_hWlan->Release();
}

// May be called again: the handle, window and sink are each created only when missing, so a call
// after DeInit just registers a new sink. The window has to exist before the sink, which keeps its
// handle. True means the service was reached, even if no adapter was found.
bool CWiFiMgr::Init(ConnMgrOwner* owner) {
    CConnMgrBase::Init(owner);
    // Without the manager the type stays unavailable; its row says why.
    if (!SkerrowServiceAvailable()) {
        DebugOutW("ProbeSkerrow failed, WiFi unavailable\n");
        if (owner != nullptr)
            owner->SetReason(CONN_TYPE_WIFI, QStringLiteral("Unavailable: the Wi-Fi service (NetworkManager) is not running"));
        return false;
    }
    if (m_hWlan == nullptr)
        m_hWlan = CWlanHandle::Create();
    if (m_hWlan == nullptr) {
        if (owner != nullptr)
            owner->SetReason(CONN_TYPE_WIFI, QStringLiteral("Unavailable: the Wi-Fi service (NetworkManager) could not be reached"));
        return false;
    }
    if (m_window == nullptr)
        m_window = twl::CreateMessageWindow(
            m_loop, [this](twl::HWND, twl::UINT m, twl::WPARAM w, twl::LPARAM l) { return WindowProc(m, w, l); });
    if (!m_sink) {
        m_sink = std::make_unique<WlanNotifSink>(m_window);
        m_hWlan->RegisterNotif(m_sink.get());
    }
    // Runs after the registration, so that an adapter arriving during the enumeration still brings
    // a notice and a second enumeration.
    EnumInterfaces();
    return true;
}

// The sink marks the registration, so a second call does nothing. The window, the WLAN handle and
// the lists stay until destruction.
void CWiFiMgr::DeInit() {
    if (!m_sink)
        return;
    // After this no slot of the sink runs any more, so it may go.
    if (m_hWlan != nullptr)
        m_hWlan->RegisterNotif(nullptr);
    m_sink.reset();
}

// Takes ownership of the pointers carried by notice and connect messages; the unique_ptr frees
// them on return. A connect message with 0 becomes Connect(nullptr), which picks the first stored
// profile.
twl::LRESULT CWiFiMgr::WindowProc(twl::UINT message, twl::WPARAM wParam, twl::LPARAM lParam) {
    if (message == kMsgNotice) {
        std::unique_ptr<WlanNotice> notice(reinterpret_cast<WlanNotice*>(lParam));
        OnNotice(*notice);
        return 0;
    }
    if (message == kMsgConnect) {
        std::unique_ptr<QString> ssid(reinterpret_cast<QString*>(lParam));
        Connect(ssid.get());
        return 0;
    }
    if (message == kMsgDisconnect) {
        Disconnect();
        return 0;
    }
    // Scan uses the manager's own address as the timer id, so other timers of the window fall
    // through to the default handling.
    if (message == twl::WM_TIMER && wParam == reinterpret_cast<twl::WPARAM>(this)) {
        ScanTimerProc();
        return 0;
    }
    return twl::DefWindowProc(m_window, message, wParam, lParam);
}

// Clears the reason only if a refused save had set it, so that the reasons given by Init are not
// wiped. The kept refusals stay readable through ProfileRefusal.
void CWiFiMgr::ClearRefusal() {
    if (!m_writeRefused)
        return;
    m_writeRefused = false;
    if (m_pOwner != nullptr)
        m_pOwner->SetReason(CONN_TYPE_WIFI, QString());
}

void CWiFiMgr::Post(int code, twl::LPARAM value) {
    if (m_pOwner != nullptr)
        m_pOwner->PostConnNotify(CONN_TYPE_WIFI, code, value);
}

// False has wide effects: SelectInterface still succeeds but empties the lists, and OnNotice drops
// everything for the adapter except arrival and removal.
bool CWiFiMgr::IsWzcManaged(const WLAN_GUID& guid) const {
    if (m_osVersionClass > 2)
        return true;
    // The older systems' wireless configuration service keeps its interfaces
    // in a registry key that does not exist here: no interface is managed.
    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\%1")
                            .arg(guid.toString(QUuid::WithBraces));
    DebugOutW("\nFailed to open key <%ls>, error code = <%d>\n", qUtf16Printable(key), 2);
    return false;
}

// Replaces the interface list and finds the selection again. A failed enumeration or an unchanged
// list leaves everything as it was and posts nothing.
void CWiFiMgr::EnumInterfaces() {
    if (m_hWlan == nullptr)
        return;
    std::lock_guard intf(m_intfLock);
    WlanIntfCollector collector;
    if (m_hWlan->EnumInterface(&collector) != WLAN_OK)
        return;
    std::vector<CWlanIntf>& fresh = collector.items;
    if (fresh.size() == m_interfaces.size() &&
        std::equal(fresh.begin(), fresh.end(), m_interfaces.begin(),
                   [](const CWlanIntf& a, const std::unique_ptr<CWlanIntf>& b) { return a == *b; }))
        return;
    // Existing objects are overwritten in place, so a slot can come to describe another adapter.
    // With A and B listed and B selected, removing A writes B into slot 0 and frees slot 1, where
    // m_pSelected pointed. That is why the selection is looked up again by GUID below.
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (i < m_interfaces.size())
            *m_interfaces[i] = fresh[i];
        else
            m_interfaces.push_back(std::make_unique<CWlanIntf>(fresh[i]));
    }
    m_interfaces.resize(fresh.size());
    const bool hadSelection = m_pSelected != nullptr;
    m_pSelected = nullptr;
    if (hadSelection) {
        for (auto& i : m_interfaces)
            if (i->MatchGUID(&m_selectedGuid))
                m_pSelected = i.get();
        // The selected adapter is gone. Its GUID is kept, but with no selection a later
        // enumeration does not look for it, so SelectInterface has to be called again.
        if (m_pSelected == nullptr)
            ClearLists();
    }
    Post(CONN_NOTIFY_INTERFACES, m_interfaces.empty() ? 0 : 1);
}

int CWiFiMgr::GetInterfaces(std::vector<CWlanIntf>& out) {
    std::lock_guard intf(m_intfLock);
    out.clear();
    for (const auto& i : m_interfaces)
        out.push_back(*i);
    return static_cast<int>(out.size());
}

// Selecting the current adapter again returns true without a refresh; an unknown GUID returns
// false and keeps the old selection. The pointer refers into m_interfaces and is valid only until
// the next EnumInterfaces, which uses the stored GUID to renew it.
bool CWiFiMgr::SelectInterface(const WLAN_GUID& guid) {
    if (m_pSelected != nullptr && m_pSelected->MatchGUID(&guid))
        return true;
    std::lock_guard intf(m_intfLock);
    auto it = std::find_if(m_interfaces.begin(), m_interfaces.end(),
                           [&](const std::unique_ptr<CWlanIntf>& i) { return i->MatchGUID(&guid); });
    if (it == m_interfaces.end())
        return false;
    m_pSelected = it->get();
    m_selectedGuid = guid;
    if (IsWzcManaged(guid)) {
        RefreshProfiles();
        RefreshNetworks(0);
        // Comes last so that the state of the connected network is written into list entries that
        // already exist.
        RefreshStatus();
    } else {
        ClearLists();
    }
    return true;
}

// The notifications are posted after the list locks are released. The state change also resets the
// manager to unavailable, so this is only for an adapter that is gone or cannot be managed.
void CWiFiMgr::ClearLists() {
    {
        std::lock_guard net(m_netLock);
        std::lock_guard prof(m_profLock);
        m_networks.clear();
        m_profiles.clear();
    }
    Post(CONN_NOTIFY_NETWORKS, 0);
    Post(CONN_NOTIFY_PROFILES, 0);
    SetState(CONN_STATE_UNAVAILABLE, nullptr);
}

// Collects into a separate list and swaps it in at the end, so a failed enumeration keeps the old
// profiles. Profiles stay in the order the service lists them; Connect relies on this when no SSID
// is given.
void CWiFiMgr::RefreshProfiles() {
    if (m_pSelected == nullptr)
        return;
    std::lock_guard prof(m_profLock);
    class Collector : public IWlanEnum<WLAN_PROFILE_INFO> {
    public:
        explicit Collector(CWiFiMgr& mgr) : m_mgr(mgr) {}
        bool OnItem(const WLAN_PROFILE_INFO* info) override {
            CWlanProf profile(m_mgr.m_pSelected);
            if (profile.Load(info->strProfileName) != WLAN_OK || profile.Data() == nullptr)
                return true;  // a profile that does not load is skipped
            WlanProfileEntry e;
            e.profileName = info->strProfileName;
            e.ssid = SsidToString(profile.SSID());
            // Only the entry of the current network takes the manager's state. The empty check
            // matters because m_currentSsid is empty without a connection and would otherwise
            // match a profile with an empty SSID.
            e.state = e.ssid == m_mgr.m_currentSsid && !e.ssid.isEmpty() ? m_mgr.GetState() : CONN_STATE_READY;
            e.mode = ModeOf(profile);
            e.nonBroadcast = profile.IsNonBroadcast() ? 1 : 0;
            e.adhoc = profile.ConnectionType() == dot11_BSS_type_independent ? 1 : 0;
            e.authAlgorithm = profile.Authentication();
            e.cipherAlgorithm = profile.Encryption();
            e.key = profile.SharedKey() ? QString::fromUtf8(profile.SharedKey()) : QString();
            e.keyType = static_cast<int>(profile.SharedKeyType());
            e.keyProtected = profile.IsKeyProtected() ? 1 : 0;
            items.push_back(std::move(e));
            return true;
        }
        std::vector<WlanProfileEntry> items;

    private:
        CWiFiMgr& m_mgr;
    } collector(*this);
    if (m_pSelected->EnumProfile(&collector) != WLAN_OK)
        return;  // the list stays as it was
    m_profiles = std::move(collector.items);
    Post(CONN_NOTIFY_PROFILES, static_cast<twl::LPARAM>(m_profiles.size()));
}

// Merges the service's entries into one row per SSID. The extra bits are added to the notification
// code, so a listener can tell a refresh after a scan from others. UpdateIdleState takes m_netLock
// again while it is still held here, so that mutex has to be recursive.
void CWiFiMgr::RefreshNetworks(int extraBits) {
    if (m_pSelected == nullptr)
        return;
    std::lock_guard net(m_netLock);
    class Collector : public IWlanEnum<WLAN_AVAILABLE_NETWORK> {
    public:
        explicit Collector(CWiFiMgr& mgr) : m_mgr(mgr) {}
        bool OnItem(const WLAN_AVAILABLE_NETWORK* n) override {
            const QString ssid = SsidToString(n->dot11Ssid).left(32);
            // An entry with a usable profile wins. If an SSID comes first without a profile, then
            // with one of mode 2, then once more, the second overwrites the first and the third is
            // ignored. Without any profile the last entry stands. Entries with an empty SSID share
            // a single row.
            auto it = std::find_if(items.begin(), items.end(), [&](const WlanNetworkEntry& e) { return e.ssid == ssid; });
            if (it != items.end() && it->mode > 0)
                return true;  // this SSID already has its profile
            WlanNetworkEntry fresh;
            WlanNetworkEntry& e = it != items.end() ? *it : fresh;
            e.ssid = ssid;
            e.profileName.clear();
            e.mode = 0;
            // A profile that does not load leaves mode 0, so the network counts as one without a
            // profile.
            if (n->dwFlags & WLAN_AVAILABLE_NETWORK_HAS_PROFILE) {
                CWlanProf profile(m_mgr.m_pSelected);
                if (profile.Load(n->strProfileName) == WLAN_OK && profile.Data() != nullptr) {
                    e.mode = ModeOf(profile);
                    e.profileName = n->strProfileName;
                }
            }
            e.adhoc = n->dot11BssType == dot11_BSS_type_independent ? 1 : 0;
            e.signalQuality = static_cast<int>(n->wlanSignalQuality);
            e.authAlgorithm = n->dot11DefaultAuthAlgorithm;
            e.cipherAlgorithm = n->dot11DefaultCipherAlgorithm;
            e.state = !ssid.isEmpty() && ssid == m_mgr.m_currentSsid ? m_mgr.GetState() : CONN_STATE_READY;
            if (it == items.end())
                items.push_back(std::move(fresh));
            return true;
        }
        std::vector<WlanNetworkEntry> items;

    private:
        CWiFiMgr& m_mgr;
    } collector(*this);
    if (m_pSelected->EnumVisibleNetwork(&collector) != WLAN_OK)
        return;
    m_networks = std::move(collector.items);
    Post(CONN_NOTIFY_NETWORKS | extraBits, static_cast<twl::LPARAM>(m_networks.size()));
    const int state = GetState();
    UpdateIdleState(state < CONN_STATE_FAILED ? CONN_STATE_READY : state);
}

// Reads the profiles again but not the networks: existing rows are only matched anew by SSID, and
// their signal values stay. RefreshProfiles has released m_profLock when it returns, which lets
// the block below take m_netLock first.
void CWiFiMgr::RefreshProfilesAndNetworks() {
    RefreshProfiles();
    {
        std::lock_guard net(m_netLock);
        std::lock_guard prof(m_profLock);
        for (WlanNetworkEntry& n : m_networks) {
            auto p = std::find_if(m_profiles.begin(), m_profiles.end(),
                                  [&](const WlanProfileEntry& e) { return e.ssid == n.ssid; });
            // A row whose profile was removed falls back to mode 0, which UpdateIdleState then
            // takes into account.
            n.mode = p != m_profiles.end() ? p->mode : 0;
            n.profileName = p != m_profiles.end() ? p->profileName : QString();
        }
        Post(CONN_NOTIFY_NETWORKS, static_cast<twl::LPARAM>(m_networks.size()));
    }
    const int state = GetState();
    UpdateIdleState(state < CONN_STATE_READY ? CONN_STATE_READY : state);
}

// Lowers the proposed state to what the network list supports and sets it if it differs from the
// current one.
void CWiFiMgr::UpdateIdleState(int proposal) {
    // An attempt in progress (or a disconnect) ends by the service's own
    // notice, as failed when it fails: a refresh meanwhile (its profile gone
    // or refused) must not turn it into an idle state first.
    if (proposal == GetState() && proposal >= CONN_STATE_DISCONNECTING && proposal <= CONN_STATE_WIFI_ASSOCIATING)
        return;
    {
        std::lock_guard net(m_netLock);
        const bool visible = !m_networks.empty();
        const bool anyProfile =
            std::any_of(m_networks.begin(), m_networks.end(), [](const WlanNetworkEntry& e) { return e.mode >= 1; });
        // With networks in sight but none with a profile, a proposal of 3 becomes 1; with no
        // network in sight it becomes 2. With at least one usable profile the proposal stands.
        if (visible && !anyProfile && proposal >= 2)
            proposal = 1;
        else if (!visible && proposal > 2)
            proposal = 2;
    }
    if (proposal != GetState())
        SetState(proposal, nullptr);
}

// The empty check protects the row that networks without a visible name share: an empty current
// SSID means no connection, not that row.
void CWiFiMgr::SetEntriesState(const QString& ssid, int state) {
    if (ssid.isEmpty())
        return;
    std::lock_guard net(m_netLock);
    std::lock_guard prof(m_profLock);
    for (WlanNetworkEntry& e : m_networks)
        if (e.ssid == ssid)
            e.state = state;
    for (WlanProfileEntry& e : m_profiles)
        if (e.ssid == ssid)
            e.state = state;
}

// Corrects the requested state, moves the entries along and tells the owner. A null ssid means the
// current network. The corrections come first, so that the entries, m_ConnStat and the owner get
// the same value.
void CWiFiMgr::SetState(int state, const QString* ssid) {
    // A link without an IP address is not yet reported as connected.
    if (state == CONN_STATE_CONNECTED && (m_pSelected == nullptr || m_pSelected->GetIpAddress(nullptr) == 0))
        state = CONN_STATE_WIFI_ASSOCIATING;
    const int current = GetState();
    // Falling back to ready in the middle of an attempt means that the attempt failed. Callers may
    // thus ask for ready when a link ends and leave the distinction to this line.
    if (state == CONN_STATE_READY && (current == CONN_STATE_CONNECTING || current == CONN_STATE_WIFI_ASSOCIATING))
        state = CONN_STATE_FAILED;
    // Another network: the old one's entries go back to ready before the name is replaced, since
    // they are found by it. The owner is told even if the state number is unchanged, because the
    // network is not.
    if (ssid != nullptr && *ssid != m_currentSsid) {
        SetEntriesState(m_currentSsid, CONN_STATE_READY);
        SetEntriesState(*ssid, state);
        m_currentSsid = *ssid;
        m_ConnStat = state;
        if (m_pOwner != nullptr)
            m_pOwner->UpdateState(CONN_TYPE_WIFI, state, &m_currentSsid);
        return;
    }
    if (!m_currentSsid.isEmpty()) {
        SetEntriesState(m_currentSsid, state);
        // The name is dropped only after the entries were marked, and is kept while disconnecting
        // so that the closing notice can still update them.
        if (state < CONN_STATE_DISCONNECTING)
            m_currentSsid.clear();
    }
    if (state == current)
        return;
    m_ConnStat = state;
    if (m_pOwner != nullptr)
        m_pOwner->UpdateState(CONN_TYPE_WIFI, state, &m_currentSsid);
}

// Takes the state from the adapter instead of from a notice. QueryInfo has to come before the SSID
// and the state are read.
void CWiFiMgr::RefreshStatus() {
    if (m_pSelected == nullptr)
        return;
    m_pSelected->QueryInfo();
    const QString ssid = m_pSelected->Ssid();
    switch (m_pSelected->State()) {
    case wlan_interface_state_not_ready:
        SetState(CONN_STATE_UNAVAILABLE, nullptr);
        break;
    case wlan_interface_state_connected:
        SetState(CONN_STATE_CONNECTED, &ssid);
        break;
    case wlan_interface_state_disconnecting:
        SetState(CONN_STATE_DISCONNECTING, &ssid);
        break;
    case wlan_interface_state_associating:
    case wlan_interface_state_authenticating:
        SetState(CONN_STATE_WIFI_ASSOCIATING, &ssid);
        break;
    case wlan_interface_state_ad_hoc_network_formed:
    case wlan_interface_state_discovering:
        break;
    default:
        // Goes through UpdateIdleState rather than SetState, so that an idle adapter without
        // networks or profiles is not shown as ready.
        UpdateIdleState(CONN_STATE_READY);
        break;
    }
}

// Returns once the scan has started. The lists are refreshed by the service's scan notice or, if
// that takes longer than kScanDelayMs, by the timer.
bool CWiFiMgr::Scan() {
    if (m_pSelected == nullptr || m_pSelected->Scan() != WLAN_OK)
        return false;
    twl::SetTimer(m_window, reinterpret_cast<std::uintptr_t>(this), kScanDelayMs);
    return true;
}

// Serves both the timer and the scan notice. Killing the timer first keeps a notice that came
// early from being followed by a second refresh.
void CWiFiMgr::ScanTimerProc() {
    twl::KillTimer(m_window, reinterpret_cast<std::uintptr_t>(this));
    RefreshProfiles();
    RefreshNetworks(CONN_NOTIFY_AFTER_SCAN);
}

// Arrival and removal are handled before the selection is checked, as they concern adapters that
// are not selected or come when none is. Everything else counts only for the selected adapter.
void CWiFiMgr::OnNotice(const WlanNotice& n) {
    if (n.tag == kTagAcm &&
        (n.code == wlan_notification_acm_interface_arrival || n.code == wlan_notification_acm_interface_removal)) {
        EnumInterfaces();
        return;
    }
    if (m_pSelected == nullptr || !m_pSelected->MatchGUID(&n.guid) || !IsWzcManaged(n.guid))
        return;
    const QString* ssid = n.hasSsid ? &n.ssid : nullptr;
    if (n.tag == kTagMsm) {
        if (n.code == wlan_notification_msm_signal_quality_change && m_pOwner != nullptr)
            m_pOwner->NotifySignal(CONN_TYPE_WIFI, static_cast<int>(n.quality));
        return;
    }
    if (n.tag != kTagAcm)
        return;
    switch (n.code) {
    case wlan_notification_acm_scan_complete:
    case wlan_notification_acm_scan_fail:
        // A failed scan refreshes too, which also ends the pending timer.
        ScanTimerProc();
        break;
    case wlan_notification_acm_connection_start:
        SetState(CONN_STATE_CONNECTING, ssid);
        break;
    case wlan_notification_acm_connection_complete:
        // A completion with a reason code is a failure. The ready state asked for here becomes
        // failed in SetState if an attempt was running.
        if (n.reason != 0) {
            m_pSelected->Disconnect();
            SetState(CONN_STATE_READY, ssid);
        } else {
            SetState(CONN_STATE_CONNECTED, ssid);
        }
        break;
    case wlan_notification_acm_profile_write_fail: {
        // The service refused a profile change the library had taken: the
        // lists go back to what it holds, and the pages are told what was
        // refused. A refused save is a profile a connect cannot use: the
        // connection list says so too.
        DebugOutW("[WiFi] the service refused change %u of profile <%ls>: %u\n", n.change,
                  qUtf16Printable(n.profileName), n.reason);
        if (n.change == wlan_profile_change_save) {
            m_writeRefused = true;
            if (m_pOwner != nullptr)
                m_pOwner->SetReason(CONN_TYPE_WIFI, QString::fromLatin1(kProfileWriteFailed));
        }
        twl::LPARAM serial;
        {
            // The refusal is stored under its serial before that serial is posted, so a listener
            // finds it when the message arrives. Storing a ninth one drops the oldest.
            std::lock_guard prof(m_profLock);
            serial = ++m_lastRefusal;
            m_refusals.emplace_back(serial, WlanProfileRefusal{n.change, n.profileName, n.reason});
            if (m_refusals.size() > kRefusalsKept)
                m_refusals.pop_front();
        }
        // Comes before the post, so that a page told of the refusal already reads lists without
        // the refused change.
        RefreshProfilesAndNetworks();
        Post(CONN_NOTIFY_PROFILE_REFUSED, serial);
        break;
    }
    case wlan_notification_acm_profile_change:
    case wlan_notification_acm_profile_name_change:
    case wlan_notification_acm_profiles_exhausted:
        RefreshProfilesAndNetworks();
        break;
    case wlan_notification_acm_disconnecting:
        SetState(CONN_STATE_DISCONNECTING, ssid);
        break;
    case wlan_notification_acm_disconnected:
        // Ends a requested disconnect as ready, while a link lost during an attempt becomes
        // failed, provided the lists leave the ready proposal unchanged.
        UpdateIdleState(CONN_STATE_READY);
        break;
    default:
        break;
    }
}

// Starts an attempt with the stored profile for the SSID, or with the first profile when the SSID
// is null or empty. True means the attempt was started or queued, or that none was needed; the
// outcome comes later through the state.
bool CWiFiMgr::Connect(const QString* ssid) {
    const int state = GetState();
    if (!m_loop.IsLoopThread()) {
        // Called from another manager's thread (the connection manager moving
        // on after a failure): the attempt runs on the main thread; its end
        // is reported through the state as always.
        if (state < CONN_STATE_READY || m_window == nullptr)
            return false;
        // The message outlives this call, so it carries its own copy of the SSID; a null pointer
        // stays null.
        auto* copy = ssid != nullptr ? new QString(*ssid) : nullptr;
        const bool posted = twl::PostMessage(m_window, kMsgConnect, 0, reinterpret_cast<twl::LPARAM>(copy),
                                             [](twl::UINT, twl::WPARAM, twl::LPARAM l) {
                                                 delete reinterpret_cast<QString*>(l);
                                             });
        if (!posted)
            delete copy;
        return posted;
    }
    if (m_pSelected == nullptr || state < CONN_STATE_READY)
        return false;
    ClearRefusal();
    bool isSwitch = false;
    {
        std::lock_guard net(m_netLock);
        // Naming a different network while an attempt or connection exists is a switch and may
        // proceed. Naming the current one, or none, is not.
        isSwitch = state >= CONN_STATE_CONNECTING && ssid != nullptr && !ssid->isEmpty() && *ssid != m_currentSsid;
    }
    // Without a switch a busy state starts nothing: a second request for the connected network
    // answers true, a request during a disconnect false.
    if (state != CONN_STATE_READY && state != CONN_STATE_FAILED && !isSwitch)
        return state != CONN_STATE_DISCONNECTING;
    // The profile is copied out so that m_profLock is free again before SetState, which takes
    // m_netLock first and m_profLock second; holding it would reverse that order.
    std::optional<WlanProfileEntry> profile;
    {
        std::lock_guard prof(m_profLock);
        if (ssid != nullptr && !ssid->isEmpty()) {
            auto it = std::find_if(m_profiles.begin(), m_profiles.end(),
                                   [&](const WlanProfileEntry& e) { return e.ssid == *ssid; });
            if (it != m_profiles.end())
                profile = *it;
        } else if (!m_profiles.empty()) {
            profile = m_profiles.front();
        }
    }
    if (profile &&
        m_pSelected->Connect(profile->ssid, profile->profileName,
                             profile->adhoc == 1 ? dot11_BSS_type_independent : dot11_BSS_type_infrastructure) ==
            WLAN_OK) {
        SetState(isSwitch ? CONN_STATE_WIFI_SWITCHING : CONN_STATE_CONNECTING, &profile->ssid);
        return true;
    }
    // Reached when no stored profile matches or the service refuses the call.
    SetState(CONN_STATE_FAILED, nullptr);
    return false;
}

// Below CONN_STATE_CONNECTING there is nothing to end, which counts as success. From another
// thread true only means that the request was queued. The idle state follows with the service's
// disconnected notice.
bool CWiFiMgr::Disconnect() {
    if (GetState() < CONN_STATE_CONNECTING)
        return true;
    if (!m_loop.IsLoopThread())
        return m_window != nullptr && twl::PostMessage(m_window, kMsgDisconnect, 0, 0);
    if (m_pSelected == nullptr || m_pSelected->Disconnect() != WLAN_OK)
        return false;
    const QString ssid = m_currentSsid;
    SetState(CONN_STATE_DISCONNECTING, &ssid);
    return true;
}

// Brings a window up to date with the notifications it has missed: the state first, then each list
// that is not empty. The three locks are held one after another, never together, so their order
// here cannot clash with other methods.
void CWiFiMgr::PostState(twl::HWND window, twl::UINT message) {
    PostOwnState(window, message, CONN_TYPE_WIFI);
    {
        std::lock_guard intf(m_intfLock);
        if (!m_interfaces.empty())
            twl::PostMessage(window, message, ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_INTERFACES), 1);
    }
    {
        std::lock_guard prof(m_profLock);
        if (!m_profiles.empty())
            twl::PostMessage(window, message, ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_PROFILES),
                             static_cast<twl::LPARAM>(m_profiles.size()));
    }
    std::lock_guard net(m_netLock);
    if (!m_networks.empty())
        twl::PostMessage(window, message, ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_NETWORKS),
                         static_cast<twl::LPARAM>(m_networks.size()));
}

// Hands out a copy, so the caller can use it without the lock while refreshes go on.
int CWiFiMgr::GetNetworks(std::vector<WlanNetworkEntry>& out) {
    std::lock_guard net(m_netLock);
    out = m_networks;
    return static_cast<int>(out.size());
}

// A position holds only until the next refresh, which may reorder the list; FindNetwork by SSID
// does not depend on it. On false the output is untouched.
bool CWiFiMgr::GetNetworkAt(int position, WlanNetworkEntry& out) {
    std::lock_guard net(m_netLock);
    if (position < 0 || static_cast<std::size_t>(position) >= m_networks.size())
        return false;
    out = m_networks[static_cast<std::size_t>(position)];
    return true;
}

// RefreshNetworks keeps one row per SSID, so the first match is the only one. The row with an
// empty SSID cannot be found this way.
bool CWiFiMgr::FindNetwork(const QString& ssid, WlanNetworkEntry& out) {
    if (ssid.isEmpty())
        return false;
    std::lock_guard net(m_netLock);
    for (const WlanNetworkEntry& e : m_networks)
        if (e.ssid == ssid) {
            out = e;
            return true;
        }
    return false;
}

int CWiFiMgr::GetProfiles(std::vector<WlanProfileEntry>& out) {
    std::lock_guard prof(m_profLock);
    out = m_profiles;
    return static_cast<int>(out.size());
}

// If several profiles share an SSID the first is returned, the same one Connect would use.
bool CWiFiMgr::FindProfile(const QString& ssid, WlanProfileEntry& out) {
    if (ssid.isEmpty())
        return false;
    std::lock_guard prof(m_profLock);
    for (const WlanProfileEntry& e : m_profiles)
        if (e.ssid == ssid) {
            out = e;
            return true;
        }
    return false;
}

// Builds a profile from the entry, saves it and refreshes the lists. True means that the library
// took it; the service may still refuse it later through the write-fail notice handled in
// OnNotice.
bool CWiFiMgr::SaveProfile(const WlanProfileEntry& entry) {
    ClearRefusal();
    if (m_pSelected == nullptr || entry.ssid.isEmpty())
        return false;
    CWlanProf profile(m_pSelected);
    const bool protectedKey = entry.keyProtected != 0 && !entry.key.isEmpty();
    if (protectedKey) {
        // The key came back protected and the user left it as it was: keep
        // the stored profile's key by saving over what is stored.
        if (entry.profileName.isEmpty() || profile.Load(entry.profileName) != WLAN_OK || !profile.IsKeyProtected() ||
            QString::fromUtf8(profile.SharedKey()) != entry.key) {
            DebugOutW("[WiFi] SaveProfile: the protected key of <%ls> is not the stored one\n",
                      qUtf16Printable(entry.profileName));
            return false;
        }
    }
    profile.BindSSID(entry.ssid);  // an SSID out of sight is still stored
    // An empty key sets none, and a protected key was already loaded with the stored profile
    // above. Setting its protected text as a new key would replace the real one.
    if (!protectedKey && !entry.key.isEmpty() &&
        !profile.SetSharedKey(static_cast<std::uint32_t>(entry.keyType), entry.key))
        return false;
    if (!profile.SetAuthEncry(entry.authAlgorithm, entry.cipherAlgorithm))
        return false;
    // The reverse of ModeOf: 1 gives neither flag, 2 auto-connect alone, 3 both. Mode 0 is stored
    // like 1 and reads back as 1.
    profile.SetConnectionMode(entry.mode >= 2, entry.mode == 3);
    profile.SetNonBroadcast(entry.nonBroadcast == 1);
    profile.SetConnectionType(entry.adhoc == 1 ? dot11_BSS_type_independent : dot11_BSS_type_infrastructure);
    if (profile.Save() != WLAN_OK)
        return false;
    RefreshProfilesAndNetworks();
    return true;
}

// Works by profile name, not SSID. The refresh afterwards also returns the network's row to mode 0
// if no other profile has its SSID.
bool CWiFiMgr::RemoveProfile(const QString& name) {
    ClearRefusal();
    if (m_pSelected == nullptr || name.isEmpty())
        return false;
    if (CWlanProf::Remove(m_pSelected, name) != WLAN_OK)
        return false;
    RefreshProfilesAndNetworks();
    return true;
}

// The order counts because Connect without an SSID takes the profile at the front of the list.
// Positions start at 0.
bool CWiFiMgr::MoveProfile(const QString& name, int position) {
    ClearRefusal();
    if (m_pSelected == nullptr || name.isEmpty() || position < 0)
        return false;
    if (CWlanProf::Move(m_pSelected, name, static_cast<std::uint32_t>(position)) != WLAN_OK)
        return false;
    RefreshProfiles();
    return true;
}

// Reading does not remove the refusal, so several listeners can look up the same serial. One that
// has been pushed out by newer refusals gives nullopt.
std::optional<WlanProfileRefusal> CWiFiMgr::ProfileRefusal(twl::LPARAM serial) const {
    std::lock_guard prof(m_profLock);
    for (const auto& [kept, refusal] : m_refusals)
        if (kept == serial)
            return refusal;
    return std::nullopt;
}

// The version class fixes for the manager's lifetime whether IsWzcManaged accepts adapters. The
// loop has to outlive the manager, which asks it for the current thread in Connect and Disconnect.
std::unique_ptr<CWiFiMgr> MakeProgramWiFiMgr(twl::MessageLoop& loop) {
    return std::make_unique<CWiFiMgr>(loop, GetWindowsVersionClass());
}
