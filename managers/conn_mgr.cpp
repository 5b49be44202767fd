// The connection manager: order, checked flags, manual and automatic
// connection over the three managers, listeners.
#include "managers/conn_mgr.h"

#include "managers/dev_discovery.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/ini.h"

#include <utility>

namespace {

// Both tables are indexed by type. With no saved order WiFi comes first, PPP second and NDIS
// third.
const char* const kSections[kConnTypeCount] = {"PPP", "WiFi", "NDIS"};
constexpr int kDefaultOrder[kConnTypeCount] = {1, 0, 2};

bool ValidType(int type) { return type >= 0 && type < kConnTypeCount; }

}  // namespace

CConnMgr::CConnMgr(ConnMgrFactory& factory, std::function<int()> deviceKind)
    : factory_(factory), deviceKind_(std::move(deviceKind)) {
    // Without a function from the caller, the device manager is asked for the adapter's kind.
    if (!deviceKind_) deviceKind_ = [] { return DevMgr_GetDeviceKind(); };
    for (int t = 0; t < kConnTypeCount; ++t) {
        records_[t].type = t;
        // Each type starts at the position of its own number. From here on records_[type].order
        // and byOrder_[position] must stay inverse to each other.
        records_[t].order = static_cast<int16_t>(t);
    }
}

CConnMgr::~CConnMgr() {
    std::shared_ptr<CConnMgrBase> managers[kConnTypeCount];
    {
        // The managers are taken out under the lock but shut down after it is released, so that
        // one which reports back meanwhile can take the lock.
        std::lock_guard lock(lock_);
        managers[0] = std::exchange(dialup_, nullptr);
        managers[1] = std::exchange(wifi_, nullptr);
        managers[2] = std::exchange(ndis_, nullptr);
    }
    for (auto& m : managers)
        if (m) m->DeInit();
}

std::shared_ptr<CConnMgrBase> CConnMgr::Manager(int type) const {
    // The caller gets a share of the manager, so it lives through the call even if
    // ReplaceNdisWithOlder swaps it out meanwhile.
    std::lock_guard lock(lock_);
    switch (type) {
    case CONN_TYPE_PPP: return dialup_;
    case CONN_TYPE_WIFI: return wifi_;
    case CONN_TYPE_NDIS: return ndis_;
    default: return nullptr;
    }
}

std::shared_ptr<DialupConnMgr> CConnMgr::Dialup() const {
    std::lock_guard lock(lock_);
    return dialup_;
}

std::shared_ptr<NdisConnMgr> CConnMgr::Ndis() const {
    std::lock_guard lock(lock_);
    return ndis_;
}

// Reads the saved flags and order, then creates and starts the managers. A manager that fails to
// start is dropped and its type counts as absent; the result is true all the same.
bool CConnMgr::Init() {
    {
        std::lock_guard lock(lock_);
        // The key is spelled "chedked" here and in SaveOrder; the two must stay alike or saved
        // flags are not found. A missing key counts as checked.
        for (int t : {CONN_TYPE_WIFI, CONN_TYPE_PPP, CONN_TYPE_NDIS})
            records_[t].checked = GetConfigInt(kSections[t], "chedked", 1) != 0 ? 1 : 0;
        for (int t : {CONN_TYPE_WIFI, CONN_TYPE_PPP, CONN_TYPE_NDIS}) {
            int wanted = GetConfigInt(kSections[t], "order", kDefaultOrder[t]);
            // Read anew for each type, as an earlier move may have shifted it. With the defaults,
            // WiFi moves from 1 to 0, which pushes PPP to 1, and nothing else has to move. A saved
            // position out of range leaves the type where it is.
            int current = records_[t].order;
            MoveOrderLocked(current, wanted - current);
        }
    }

    std::shared_ptr<CConnMgrBase> made[kConnTypeCount];
    // Created and started without the lock, since Init hands them this object and they may report
    // to it at once. The typed pointers are kept beside made[] because the members need the exact
    // types.
    std::shared_ptr<DialupConnMgr> dialup = factory_.CreateDialup();
    std::shared_ptr<WiFiConnMgr> wifi = factory_.CreateWiFi();
    bool older = GetWindowsVersionClass() < 4;
    std::shared_ptr<NdisConnMgr> ndis = factory_.CreateNdis(older ? NdisKind::Older : NdisKind::Advanced);
    made[0] = dialup;
    made[1] = wifi;
    made[2] = ndis;
    for (int t = 0; t < kConnTypeCount; ++t) {
        if (!made[t]) continue;
        if (made[t]->Init(this)) {
            DebugOutW("ConnMrg %d init done.\n", t);
        } else {
            DebugOutW("ConnMrg %d init failed.\n", t);
            made[t].reset();
        }
    }
    std::lock_guard lock(lock_);
    olderNdis_ = older;
    dialup_ = made[0] ? dialup : nullptr;
    wifi_ = made[1] ? wifi : nullptr;
    ndis_ = made[2] ? ndis : nullptr;
    return true;
}

bool CConnMgr::SaveOrder() {
    std::lock_guard lock(lock_);
    // One replace of config.ini: a kill never leaves half an order.
    std::vector<twl::ProfileSection> sections;
    for (int t : {CONN_TYPE_PPP, CONN_TYPE_WIFI, CONN_TYPE_NDIS})
        sections.push_back({QLatin1String(kSections[t]),
                            {{QStringLiteral("order"), QString::number(records_[t].order)},
                             {QStringLiteral("chedked"), QString::number(records_[t].checked)}}});
    const bool ok = twl::ReplaceProfileSections(GetConfigPath(), [](const QString&) { return false; }, sections);
    if (!ok) DebugOutW("[ConnMgr] the connection order could not be written\n");
    return ok;
}

// The dial-up stores are saved even when config.ini failed. *failure gets the first thing that
// went wrong and is left alone on success.
bool CConnMgr::Save(QString* failure) {
    QString why;
    bool ok = SaveOrder();
    if (!ok) why = QStringLiteral("config.ini could not be written");
    if (auto d = Dialup()) {
        QString stores;
        if (!d->Save(&stores)) {
            if (ok) why = stores;
            ok = false;
        }
    }
    if (!ok && failure) *failure = why;
    return ok;
}

// Works like Save, but of the dial-up side it writes the profiles through SaveProfiles instead of
// calling its full Save.
bool CConnMgr::SaveSettings(QString* failure) {
    QString why;
    bool ok = SaveOrder();
    if (!ok) why = QStringLiteral("config.ini could not be written");
    if (auto d = Dialup()) {
        QString profiles;
        if (!d->SaveProfiles(&profiles)) {
            if (ok) why = profiles;
            ok = false;
        }
    }
    if (!ok && failure) *failure = why;
    return ok;
}

std::vector<HeldDialProfile> CConnMgr::GetHeldProfiles() {
    auto d = Dialup();
    return d ? d->HeldProfiles() : std::vector<HeldDialProfile>{};
}

bool CConnMgr::MoveOrder(int position, int distance) {
    std::lock_guard lock(lock_);
    return MoveOrderLocked(position, distance);
}

// The caller holds lock_. Both ends must be valid positions, or nothing moves; a distance of 0
// succeeds without a check.
bool CConnMgr::MoveOrderLocked(int position, int distance) {
    if (distance == 0) return true;
    int target = position + distance;
    if (!ValidType(position) || !ValidType(target)) return false;
    int step = distance > 0 ? 1 : -1;
    // Neighbours are swapped step by step, so the types passed over shift by one and keep their
    // order: moving position 0 by 2 turns PPP, WiFi, NDIS into WiFi, NDIS, PPP. Both records are
    // updated with each swap, which keeps them in step with byOrder_.
    for (int p = position; p != target; p += step) {
        std::swap(byOrder_[p], byOrder_[p + step]);
        records_[byOrder_[p]].order = static_cast<int16_t>(p);
        records_[byOrder_[p + step]].order = static_cast<int16_t>(p + step);
    }
    return true;
}

// A copy sorted by position, so callers can walk it and call managers without holding the lock.
std::array<ConnRecord, kConnTypeCount> CConnMgr::GetOrderList() const {
    std::lock_guard lock(lock_);
    std::array<ConnRecord, kConnTypeCount> out;
    for (int p = 0; p < kConnTypeCount; ++p) out[p] = records_[byOrder_[p]];
    return out;
}

std::optional<ConnRecord> CConnMgr::GetRecord(int type) const {
    if (!ValidType(type)) return std::nullopt;
    std::lock_guard lock(lock_);
    return records_[type];
}

// Takes a position in the list, unlike GetRecord, which takes a type.
void CConnMgr::SetChecked(int position, bool checked) {
    if (!ValidType(position)) return;
    std::lock_guard lock(lock_);
    records_[byOrder_[position]].checked = checked ? 1 : 0;
}

bool CConnMgr::IsReady(int type) const {
    auto m = Manager(type);
    // Asks the manager for its state now, not the last one reported to records_. The comparison
    // relies on the order of the state numbers.
    return m && m->GetState() >= CONN_STATE_READY;
}

// [hardware] DeviceType starting with "0" keeps the managers as they are;
// otherwise the adapter's kind decides whether the network-interface
// connection goes through the mobile-broadband service (MBIM) or the agent.
void CConnMgr::ApplyDeviceTypeRule(bool setOlderFlag) {
    QString deviceType;
    GetConfigString("hardware", "DeviceType", QString(), deviceType, 260);
    if (deviceType.startsWith(QLatin1Char('0'))) return;
    if (deviceKind_() == DEV_KIND_MBIM) {
        DebugOutW(" CConnMgr: is MBIM device!");
        std::lock_guard lock(lock_);
        // Only the flag changes for MBIM; the network-interface manager in place stays.
        mbim_ = true;
        return;
    }
    DebugOutW(" CConnMgr: is NDIS device!");
    {
        std::lock_guard lock(lock_);
        mbim_ = false;
    }
    // Happens on each Connect and SmartConnect that gets here, so the manager is made anew every
    // time.
    ReplaceNdisWithOlder(setOlderFlag);
}

// Swaps the network-interface manager for a new one of the older kind. What is to be kept is read
// before the old one is shut down, and handed over after the new one's Init. If the factory makes
// none, ndis_ ends up null.
void CConnMgr::ReplaceNdisWithOlder(bool setOlderFlag) {
    std::shared_ptr<NdisConnMgr> old = Ndis();
    NdisCarryOver kept;
    if (old) {
        kept = old->CarryOver();
        old->DeInit();
    }
    std::shared_ptr<NdisConnMgr> fresh = factory_.CreateNdis(NdisKind::Older);
    if (fresh) {
        fresh->Init(this);  // its result is not checked: the manager stays
        fresh->TakeOver(kept);
    }
    std::lock_guard lock(lock_);
    // The local old still holds the former manager, so it is not destroyed under the lock.
    ndis_ = std::move(fresh);
    // SmartConnect asks for this flag; Connect swaps the manager and leaves olderNdis_ as it was.
    if (setOlderFlag) olderNdis_ = true;
}

// Tries the checked types in list order until one accepts. True means an attempt has begun, not
// that there is a connection: a failure reported later goes through UpdateState to FallThrough,
// which tries the rest.
bool CConnMgr::SmartConnect(const QString* param) {
    ApplyDeviceTypeRule(true);
    // Also sets the mode to idle, so reports caused by these disconnects cannot start a
    // connection.
    DisconnectAll();
    std::array<ConnRecord, kConnTypeCount> order = GetOrderList();
    for (const ConnRecord& r : order) {
        DebugOutW("[Smart Connection] type = %d, check state = %d\n", r.type, r.checked);
        auto m = Manager(r.type);
        if (!r.checked || !m) continue;
        {
            // Set before the call: a manager may report its outcome at once.
            std::lock_guard lock(lock_);
            mode_ = kModeAutomatic;
            active_ = static_cast<uint8_t>(r.type);
        }
        if (m->Connect(param)) {
            DebugOutW("[Smart Connection] connect function return TRUE\n");
            return true;
        }
    }
    DebugOutW("[Smart Connection] Failed to connect\n");
    std::lock_guard lock(lock_);
    mode_ = kModeIdle;
    active_ = CONN_TYPE_SELF;
    return false;
}

// Connects one type by hand and disconnects the other checked ones that are busy. True means
// started or waiting for those others; the outcome comes later through UpdateState.
bool CConnMgr::Connect(int type, const QString* param) {
    {
        std::lock_guard lock(lock_);
        mode_ = kModeManual;
        active_ = static_cast<uint8_t>(ValidType(type) ? type : CONN_TYPE_SELF);
    }
    ApplyDeviceTypeRule(false);
    auto target = Manager(type);
    // A type that cannot connect now fails at once, and leaves the others be.
    if (!target || target->GetState() < CONN_STATE_READY) {
        std::lock_guard lock(lock_);
        // Cleared only if still ours, as another call may have set a new target while the lock was
        // free.
        if (active_ == type) active_ = CONN_TYPE_SELF;
        return false;
    }

    int disconnected = 0;
    for (int t = 0; t < kConnTypeCount; ++t) {
        if (t == type) continue;
        auto m = Manager(t);
        bool busy;
        {
            std::lock_guard lock(lock_);
            // Goes by the last reported state, and an unchecked type is left connected.
            busy = records_[t].checked && records_[t].state >= CONN_STATE_CONNECTING;
        }
        if (m && busy) {
            m->Disconnect();
            ++disconnected;
        }
    }
    // PPP and the network interface share the modem: they connect once the
    // others have left their connection (UpdateState). WiFi connects at once.
    if (disconnected > 0 && type != CONN_TYPE_WIFI) return true;
    if (target->Connect(param)) return true;
    // Refused: the attempt is over, and no later report may start it.
    std::lock_guard lock(lock_);
    if (active_ == type) active_ = CONN_TYPE_SELF;
    return false;
}

bool CConnMgr::Disconnect(int type) {
    {
        std::lock_guard lock(lock_);
        // Mode and target are cleared before the manager is called, so the reports that follow
        // start neither FallThrough nor DeferredConnect. This ends a running attempt whichever
        // type is disconnected.
        mode_ = kModeIdle;
        active_ = CONN_TYPE_SELF;
    }
    auto m = Manager(type);
    return m ? m->Disconnect() : false;
}

bool CConnMgr::DisconnectAll() {
    std::array<bool, kConnTypeCount> checked{};
    {
        std::lock_guard lock(lock_);
        mode_ = kModeIdle;
        active_ = CONN_TYPE_SELF;
        // The flags are copied so that the managers can be called without the lock. Unchecked
        // types are not disconnected.
        for (int t = 0; t < kConnTypeCount; ++t) checked[t] = records_[t].checked != 0;
    }
    for (int t = 0; t < kConnTypeCount; ++t)
        if (auto m = Manager(t); m && checked[t]) m->Disconnect();
    return true;
}

// Managers report here, and these reports drive an attempt onward. The state is stored and posted
// first; then a failure in automatic mode tries the next type, a report from another type in
// manual mode may release a waiting connect, and a final state of the active type ends the
// attempt.
void CConnMgr::UpdateState(int type, int state, const QString* text) {
    if (!ValidType(type)) return;
    uint8_t mode, active;
    {
        std::lock_guard lock(lock_);
        records_[type].state = state;
        // A report without text clears the text of the one before.
        records_[type].text = text ? *text : QString();
        // Mode and target are copied together with the store, so the decisions below rest on one
        // consistent view.
        mode = mode_;
        active = active_;
    }
    // States from 10 up are stored but not posted to the listeners.
    if (state < 10) PostConnNotify(type, CONN_NOTIFY_STATE, state);
    if (type == CONN_TYPE_NDIS)
        if (auto d = Dialup()) d->NdisStateChanged();

    // Only the failure of the type being connected moves on to the next one;
    // a failure of some other type must not start a dial nobody asked for.
    if (state == CONN_STATE_FAILED && mode == kModeAutomatic && active == type) {
        FallThrough(type, state);
        return;
    }
    // Example: PPP is asked for while WiFi is connected. Connect only disconnects WiFi, and WiFi's
    // next reports lead here until PPP can start. WiFi as the target is left out because Connect
    // starts it at once.
    if (mode == kModeManual && ValidType(active) && active != type && active != CONN_TYPE_WIFI)
        DeferredConnect(active);
    if ((state == CONN_STATE_FAILED || state == CONN_STATE_CONNECTED) && active == type) {
        {
            std::lock_guard lock(lock_);
            // Checked again because the lock was free in between: a new attempt may have begun,
            // and it must not be ended by this report.
            if (active_ != type) return;
            // mode_ stays as it is, but with no active type a later drop of this connection does
            // not start FallThrough.
            active_ = CONN_TYPE_SELF;
        }
        PostConnNotify(CONN_TYPE_SELF, CONN_NOTIFY_ATTEMPT_END, state);
    }
}

// Automatic mode: the types after the failed one, in order, until one
// accepts; when none does, the attempt ends with the failure.
bool CConnMgr::FallThrough(int type, int state) {
    std::array<ConnRecord, kConnTypeCount> order = GetOrderList();
    // If the type is not found, nothing is tried. With WiFi, PPP, NDIS and a failed WiFi, from
    // becomes 1 and PPP and NDIS follow; types before the failed one are not tried again.
    int from = order.size();
    for (int p = 0; p < kConnTypeCount; ++p)
        if (order[p].type == type) from = p + 1;
    for (int p = from; p < kConnTypeCount; ++p) {
        auto m = Manager(order[p].type);
        if (!order[p].checked || !m) continue;
        {
            std::lock_guard lock(lock_);
            // Set before Connect, so that a failure of this type goes on from its own place in the
            // list.
            active_ = static_cast<uint8_t>(order[p].type);
        }
        if (m->Connect(nullptr)) return true;
    }
    {
        std::lock_guard lock(lock_);
        active_ = CONN_TYPE_SELF;
    }
    PostConnNotify(CONN_TYPE_SELF, CONN_NOTIFY_ATTEMPT_END, state);
    return false;
}

// Manual mode: the asked type connects once no other checked type is still
// connecting, connected or disconnecting.
void CConnMgr::DeferredConnect(int active) {
    std::shared_ptr<CConnMgrBase> m = Manager(active);
    {
        std::lock_guard lock(lock_);
        // The target is already under way; without this each further report would dial again.
        if (records_[active].state >= CONN_STATE_CONNECTING) return;
        for (int t = 0; t < kConnTypeCount; ++t)
            if (t != active && records_[t].checked && records_[t].state >= CONN_STATE_DISCONNECTING)
                return;
    }
    if (!m) return;
    // The param given to Connect is not kept for this later call, so the manager gets none.
    if (m->Connect(nullptr)) return;
    // The deferred connect could not be made: the attempt ends as failed.
    {
        std::lock_guard lock(lock_);
        // Another call changed the target meanwhile, so its attempt is not reported as failed.
        if (active_ != active) return;
        active_ = CONN_TYPE_SELF;
    }
    PostConnNotify(CONN_TYPE_SELF, CONN_NOTIFY_ATTEMPT_END, CONN_STATE_FAILED);
}

void CConnMgr::SetReason(int type, const QString& reason) {
    if (!ValidType(type)) return;
    int state;
    {
        std::lock_guard lock(lock_);
        // An unchanged reason posts nothing, which spares the listeners a needless refresh.
        if (records_[type].reason == reason) return;
        records_[type].reason = reason;
        state = records_[type].state;
    }
    PostConnNotify(type, CONN_NOTIFY_STATE, state);  // the list shows the new text
}

void CConnMgr::NotifySignal(int type, int level) { PostConnNotify(type, CONN_NOTIFY_SIGNAL, level); }

void CConnMgr::PostConnNotify(int type, int code, twl::LPARAM lParam) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(lock_);
        // Posting works on a copy, so the lock is not held while messages go out. A listener gets
        // the end of an attempt only if its mask has the bit of CONN_TYPE_SELF.
        listeners = listeners_;
    }
    for (const Listener& l : listeners)
        if (l.mask & ConnTypeBit(type)) twl::PostMessage(l.window, l.message, ConnNotifyWParam(type, code), lParam);
}

bool CConnMgr::AddListener(twl::HWND window, twl::UINT message, unsigned typeMask) {
    {
        std::lock_guard lock(lock_);
        // Added before the current states are posted: a change in between may arrive twice but is
        // not missed. The same window added twice gets its messages twice.
        listeners_.push_back({window, message, typeMask});
    }
    for (int t = 0; t < kConnTypeCount; ++t)
        if (auto m = Manager(t); m && (typeMask & ConnTypeBit(t))) m->PostState(window, message);
    return true;
}

void CConnMgr::SetSysState(int readiness) {
    if (auto d = Dialup()) d->SetSysState(readiness);
    if (auto n = Ndis()) n->SetSysState(readiness);
}

std::shared_ptr<WiFiConnMgr> CConnMgr::GetWiFiMgr() const {
    std::lock_guard lock(lock_);
    return wifi_;
}

void CConnMgr::RefreshWiFi() {
    if (auto w = GetWiFiMgr()) w->EnumInterfaces();
}

void CConnMgr::ScanNdisIntf() {
    if (auto n = Ndis()) n->ScanIntf();
}

std::optional<TrafficStatistics> CConnMgr::GetStatistics() {
    // The figures come from the dial-up manager, whichever type is connected; without one there
    // are none.
    auto d = Dialup();
    if (!d) return std::nullopt;
    return d->GetStatistics();
}

QString CConnMgr::DialupInterface() const {
    auto d = Dialup();
    return d ? d->InterfaceName() : QString();
}

void CConnMgr::ClearStatistics() {
    if (auto d = Dialup()) d->ClearStore(true);
}

void CConnMgr::ClearSessionRecords() {
    if (auto d = Dialup()) d->ClearStore(false);
}

void CConnMgr::GetProfiles(std::vector<DialProfile>& profiles, QString& defaultName) {
    // Cleared first, so without a dial-up manager the caller gets an empty list and not its old
    // contents.
    profiles.clear();
    defaultName.clear();
    if (auto d = Dialup()) d->GetProfiles(profiles, defaultName);
}

bool CConnMgr::AddProfile(const DialProfile& profile, QString* error) {
    auto d = Dialup();
    // Without a dial-up manager this is false and *error stays untouched.
    return d && d->AddProfile(profile, error);
}

bool CConnMgr::ModifyProfile(const QString& oldName, const DialProfile& profile, QString* error) {
    auto d = Dialup();
    return d && d->ModifyProfile(oldName, profile, error);
}

bool CConnMgr::DeleteProfile(const QString& name) {
    auto d = Dialup();
    if (!d) return false;
    bool ok = d->DeleteProfile(name);
    // Told after the dial-up manager has made its change, so the refresh comes when the profiles
    // are up to date; it is sent even if the delete failed.
    if (auto n = Ndis()) n->RefreshProfile();
    return ok;
}

bool CConnMgr::SetDefaultProfile(const QString& name) {
    auto d = Dialup();
    if (!d) return false;
    bool ok = d->SetDefaultProfile(name);
    if (auto n = Ndis()) n->RefreshProfile();
    return ok;
}

int CConnMgr::GetManagerState(int type) {
    auto m = Manager(type);
    // The manager's state at this moment, which may be ahead of the record; a type without a
    // manager is unavailable.
    return m ? m->GetState() : CONN_STATE_UNAVAILABLE;
}

bool CConnMgr::IsMbim() const {
    std::lock_guard lock(lock_);
    return mbim_;
}

bool CConnMgr::IsOlderNdis() const {
    std::lock_guard lock(lock_);
    return olderNdis_;
}

uint8_t CConnMgr::Mode() const {
    std::lock_guard lock(lock_);
    // Can still say manual or automatic after an attempt has ended; ActiveType tells whether one
    // is under way.
    return mode_;
}

uint8_t CConnMgr::ActiveType() const {
    std::lock_guard lock(lock_);
    return active_;
}
