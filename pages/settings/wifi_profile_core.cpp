/*
 * Holds the rules behind the profile dialog without widgets: which ciphers go with which
 * authentication, which keys are valid, how a form becomes a saved profile and what is said of a
 * refused change. WiFiMgrBackend connects these rules to the Wi-Fi manager and gives empty answers
 * without one. A WifiProfileCore starts from nothing, a stored profile or a visible network, and
 * Submit checks the form against it before saving. WifiChangeOutcomes remembers recent requests,
 * because a refusal can arrive after the request was taken.
 */
#include "pages/settings/wifi_profile_core.h"

#include "managers/conn_mgr.h"
#include "pages/settings/settings_texts.h"

namespace twl::conn {

namespace {

// The numbering of the Windows native Wi-Fi API, as the records hold it. The dialog writes some of
// these as plain numbers (1, 2, 4 and 257), so the two must stay in step.
constexpr uint32_t kOpen = 1, kShared = 2, kWpa = 3, kWpaPsk = 4, kWpaNone = 5, kWpa2 = 6, kWpa2Psk = 7;
constexpr uint32_t kNone = 0, kTkip = 2, kAes = 4, kWep = 257;

// An empty text passes, so KeyError tests the length as well.
bool IsPrintableAscii(const QString& key) {
    for (QChar c : key)
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    return true;
}

// A character above 127 becomes 0, which isxdigit rejects; a negative char passed to it would be
// undefined behaviour. An empty text passes here too.
bool IsHexText(const QString& key) {
    for (QChar c : key)
        if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 0))
            return false;
    return true;
}

// Without a Wi-Fi manager the lists are empty, the state is 0 and each change returns false, so
// the pages need no null checks of their own. The manager is kept alive by shared ownership; conn_
// is a plain pointer and must outlive the backend.
class WiFiMgrBackend final : public WifiProfileBackend {
public:
    WiFiMgrBackend(std::shared_ptr<CWiFiMgr> wifi, CConnMgr* conn) : wifi_(std::move(wifi)), conn_(conn) {}
    std::vector<WlanNetworkEntry> Networks() const override {
        std::vector<WlanNetworkEntry> out;
        if (wifi_)
            wifi_->GetNetworks(out);
        return out;
    }
    std::optional<WlanProfileEntry> FindProfile(const QString& ssid) const override {
        WlanProfileEntry e;
        if (wifi_ && wifi_->FindProfile(ssid, e))
            return e;
        return std::nullopt;
    }
    bool SaveProfile(const WlanProfileEntry& entry) override { return wifi_ && wifi_->SaveProfile(entry); }
    int State() const override { return wifi_ ? wifi_->GetState() : 0; }
    bool Scan() override { return wifi_ && wifi_->Scan(); }
    std::vector<WlanProfileEntry> Profiles() const override {
        std::vector<WlanProfileEntry> out;
        if (wifi_)
            wifi_->GetProfiles(out);
        return out;
    }
    std::vector<WlanInterfaceItem> Interfaces() const override {
        std::vector<WlanInterfaceItem> out;
        if (!wifi_)
            return out;
        std::vector<CWlanIntf> interfaces;
        wifi_->GetInterfaces(interfaces);
        for (const CWlanIntf& i : interfaces)
            out.push_back({i.Name(), i.Guid()});
        return out;
    }
    bool SelectInterface(const WLAN_GUID& guid) override { return wifi_ && wifi_->SelectInterface(guid); }
    bool MoveProfile(const QString& name, int position) override { return wifi_ && wifi_->MoveProfile(name, position); }
    bool RemoveProfile(const QString& name) override { return wifi_ && wifi_->RemoveProfile(name); }
    std::optional<WlanProfileRefusal> ProfileRefusal(long serial) const override {
        return wifi_ ? wifi_->ProfileRefusal(serial) : std::nullopt;
    }
    // An empty text means Wi-Fi can be used. With a manager the one obstacle reported is a missing
    // interface; without one, the reason comes from the connection manager's record, or a general
    // text if it gives none.
    QString Unavailable() const override {
        if (wifi_ != nullptr)
            return Interfaces().empty() ? SettingsText(kStrNoWifiInterface) : QString();
        if (conn_ == nullptr)
            return SettingsText(kStrThereIsNoConnectionManager);
        // The manager could not start: its record says why.
        const auto record = conn_->GetRecord(CONN_TYPE_WIFI);
        return record && !record->reason.isEmpty() ? record->reason : SettingsText(kStrUnavailable);
    }

private:
    std::shared_ptr<CWiFiMgr> wifi_;
    CConnMgr* conn_;
};

}  // namespace

// A manager of another type gives null through the cast, which the backend treats like no manager.
std::shared_ptr<CWiFiMgr> ProgramWiFiMgr(CConnMgr* mgr) {
    return mgr != nullptr ? std::dynamic_pointer_cast<CWiFiMgr>(mgr->GetWiFiMgr()) : nullptr;
}

std::unique_ptr<WifiProfileBackend> MakeWiFiMgrBackend(std::shared_ptr<CWiFiMgr> wifi, CConnMgr* conn) {
    return std::make_unique<WiFiMgrBackend>(std::move(wifi), conn);
}

// WPA-None is not offered; ShownAuthentication shows such a profile as WPA.
const std::vector<ChoiceItem>& AuthenticationItems() {
    static const std::vector<ChoiceItem> items = {{"Open", kOpen},       {"Shared", kShared}, {"WPA", kWpa},
                                                  {"WPA-PSK", kWpaPsk}, {"WPA2", kWpa2},     {"WPA2-PSK", kWpa2Psk}};
    return items;
}

// Maps a stored algorithm to one that AuthenticationItems offers, so the dialog finds an entry for
// it: 5 becomes 3, and an unknown value such as 9 becomes 1.
uint32_t ShownAuthentication(uint32_t a) {
    switch (a) {
    case kShared: return kShared;
    case kWpa:
    case kWpaNone: return kWpa;
    case kWpaPsk: return kWpaPsk;
    case kWpa2: return kWpa2;
    case kWpa2Psk: return kWpa2Psk;
    default: return kOpen;
    }
}

// Lists the ciphers for an authentication and the index to select, where a cipher that does not
// fit falls to a default. With Open, all but None selects WEP; with the WPA kinds, all but TKIP
// selects AES, so authentication 7 with cipher 0 gives index 1. selected may be null.
std::vector<ChoiceItem> EncryptionItems(uint32_t a, uint32_t c, int* selected) {
    std::vector<ChoiceItem> items;
    int sel = 0;
    if (a == kOpen) {
        items = {{"None", kNone}, {"WEP", kWep}};
        sel = c != kNone ? 1 : 0;
    } else if (a == kShared) {
        items = {{"WEP", kWep}};
    } else {
        items = {{"TKIP", kTkip}, {"AES", kAes}};
        sel = c == kTkip ? 0 : 1;
    }
    if (selected != nullptr)
        *selected = sel;
    return items;
}

bool IsDot1x(uint32_t a) { return a == kWpa || a == kWpaNone || a == kWpa2; }

// The cipher matters for open authentication alone. The 802.1X kinds take no key.
bool KeyUsable(uint32_t a, uint32_t c) {
    if (a == kOpen)
        return c == kWep;
    return a == kShared || a == kWpaPsk || a == kWpa2Psk;
}

// An empty result means the key fits or none is used. keyKind is written only when a key was
// checked and fits: 1 for a WPA passphrase, 0 for WEP. Otherwise it keeps the caller's value, and
// it must not be null.
QString KeyError(uint32_t a, uint32_t c, const QString& key, int* keyKind) {
    if (!KeyUsable(a, c))
        return {};
    if (a == kWpaPsk || a == kWpa2Psk) {
        if (key.size() >= 8 && key.size() <= 63 && IsPrintableAscii(key)) {
            *keyKind = 1;
            return {};
        }
        return SettingsText(kStrTheKeyShouldContain8);
    }
    // WEP keys are 5 or 13 characters, or the same bits as hex digits: 5 characters of 8 bits and
    // 10 digits of 4 bits are both 40 bits.
    const bool ok = ((key.size() == 5 || key.size() == 13) && IsPrintableAscii(key)) ||
                    ((key.size() == 10 || key.size() == 26) && IsHexText(key));
    if (ok) {
        *keyKind = 0;
        return {};
    }
    return SettingsText(kStrTheKeyShouldContain5);
}

// The start for New. Submit marks it changed as soon as it takes an SSID, since the record's own
// is empty.
WifiProfileCore::WifiProfileCore(WifiProfileBackend& backend) : backend_(&backend) {
    record_.mode = 2;
    record_.nonBroadcast = 0;
    record_.authAlgorithm = kOpen;
    record_.cipherAlgorithm = kNone;
    record_.keyType = 0;
    newProfile_ = true;
    addsProfile_ = true;
}

// newProfile_ lets Submit take the SSID from the form; addsProfile_ makes AddWouldOverwrite look
// for a stored profile. A record with a name but no SSID sets the first and not the second.
WifiProfileCore::WifiProfileCore(WifiProfileBackend& backend, const WlanProfileEntry& profile)
    : backend_(&backend), record_(profile), newProfile_(profile.ssid.isEmpty()),
      addsProfile_(profile.ssid.isEmpty() && profile.profileName.isEmpty()) {}

WifiProfileCore::WifiProfileCore(WifiProfileBackend& backend, const WlanNetworkEntry& network) : backend_(&backend) {
    record_.ssid = network.ssid;
    record_.authAlgorithm = network.authAlgorithm;
    record_.cipherAlgorithm = network.cipherAlgorithm;
    record_.adhoc = network.adhoc;
    record_.mode = 2;
    // A network without a visible SSID starts as non-broadcasting, and the user has to type its
    // name.
    record_.nonBroadcast = network.ssid.isEmpty() ? 1 : 0;
    record_.keyType = 0;
    record_.keyProtected = 0;
    // Mode 0 stands for a network without a profile. There is something to save even if the user
    // edits nothing, so Submit must not answer Unchanged.
    changed_ = network.mode == 0;
    newProfile_ = record_.ssid.isEmpty();
    addsProfile_ = network.mode == 0 || newProfile_;
}

// If no profile is found the result is an empty new one; the name is not carried over.
WifiProfileCore WifiProfileCore::ForName(WifiProfileBackend& backend, const QString& name) {
    if (auto profile = backend.FindProfile(name))
        return WifiProfileCore(backend, *profile);
    return WifiProfileCore(backend);
}

// A network without a profile starts a new one from its own data. Otherwise the profile is looked
// up by its name first, which can differ from the SSID, and then by the SSID.
WifiProfileCore WifiProfileCore::ForNetwork(WifiProfileBackend& backend, const WlanNetworkEntry& network) {
    if (network.mode == 0)
        return WifiProfileCore(backend, network);
    for (const WlanProfileEntry& p : backend.Profiles())
        if (!network.profileName.isEmpty() && p.profileName == network.profileName)
            return WifiProfileCore(backend, p);
    return ForName(backend, network.ssid);
}

QStringList WifiProfileCore::OfferedSsids() const {
    QStringList out;
    if (!record_.ssid.isEmpty())
        return out;
    // Hidden networks and those with a profile are left out, and several entries with one SSID
    // give a single line.
    for (const WlanNetworkEntry& n : backend_->Networks())
        if (!n.ssid.isEmpty() && n.mode == 0 && !out.contains(n.ssid))
            out << n.ssid;
    out.sort();
    return out;
}

// Returns the first obstacle found, or saves. The record is updated on the way, so after a refused
// OK it can already hold the new SSID, and changed_ stays set for the next attempt.
WifiOkResult WifiProfileCore::Submit(const WifiProfileForm& form) {
    if (form.ssid.isEmpty() || form.ssid.size() > 32)
        return {WifiOkOutcome::BadSsid, SettingsText(kStrSSIDShouldContain1To)};
    // A new profile takes the SSID the form holds at each OK, so one corrected
    // after a refused key is the one saved.
    if (newProfile_ && form.ssid != record_.ssid) {
        if (backend_->FindProfile(form.ssid))
            return {WifiOkOutcome::SsidTaken, SettingsText(kStrAProfileWithTheSame)};
        record_.ssid = form.ssid;
        changed_ = true;
    }
    // The key check.
    QString keyError;
    // A protected key left as it was is not checked, because the length rules are meant for typed
    // keys.
    const bool keptKey = record_.keyProtected != 0 && form.key == record_.key;
    if (!keptKey) {
        if (form.key != record_.key)
            changed_ = true;
        // Starts from the stored type, since KeyError leaves it alone when the choice uses no key.
        int kind = record_.keyType;
        keyError = KeyError(form.authentication, form.cipher, form.key, &kind);
        if (keyError.isEmpty()) {
            record_.keyType = kind;
            // The new key replaces the old one once it has passed the check. It is plain text, so
            // the protected mark goes with the old key.
            if (form.key != record_.key) {
                record_.key = form.key;
                record_.keyProtected = 0;
            }
        }
    }
    // Comes before the key error, so a profile whose stored key would fail the check can still be
    // closed with OK when nothing was changed.
    if (!changed_)
        return {WifiOkOutcome::Unchanged, {}};
    if (!keyError.isEmpty())
        return {WifiOkOutcome::BadKey, keyError};
    record_.authAlgorithm = form.authentication;
    record_.cipherAlgorithm = form.cipher;
    // A choice without a key, such as Open with None, must not carry the old key into the saved
    // profile.
    if (!KeyUsable(form.authentication, form.cipher)) {
        record_.key.clear();
        record_.keyProtected = 0;
    }
    record_.mode = form.switchBetter ? 3 : (form.autoConnect ? 2 : 1);
    record_.nonBroadcast = form.nonBroadcast ? 1 : 0;
    if (!backend_->SaveProfile(record_))
        return {WifiOkOutcome::SaveFailed, SettingsText(kStrFailedToSaveTheProfile)};
    saved_ = true;
    return {WifiOkOutcome::Saved, {}};
}

// Answers for the SSID that Submit would save under. It is false when editing a stored profile,
// where replacing it is intended, and for an empty SSID, which Submit refuses anyway.
bool WifiProfileCore::AddWouldOverwrite(const WifiProfileForm& form) const {
    const QString& ssid = newProfile_ ? form.ssid : record_.ssid;
    return addsProfile_ && !ssid.isEmpty() && backend_->FindProfile(ssid).has_value();
}

// The names a refusal may use for this profile, the profile name first because messages show the
// first entry. When both are equal one remains.
QStringList WifiProfileCore::SavedNames() const {
    QStringList names;
    for (const QString& n : {record_.profileName, record_.ssid})
        if (!n.isEmpty() && !names.contains(n))
            names << n;
    return names;
}

// A change that is neither a deletion nor a move reads as a save. Both texts go into one arg call,
// so a "%2" inside a profile name is not taken for a placeholder.
QString ProfileRefusalText(std::uint32_t change, const QString& name, const QString& why) {
    const StringId text = change == wlan_profile_change_delete  ? kStrProfileNotDeleted
                          : change == wlan_profile_change_order ? kStrProfileNotMoved
                                                                : kStrProfileNotSaved;
    return SettingsText(text).arg(name, why);
}

QString WlanRefusalReason(std::uint32_t error) {
    switch (error) {
    case WLAN_ERROR_ACCESS_DENIED: return SettingsText(kStrWifiServiceDenied);
    case WLAN_ERROR_NOT_FOUND: return SettingsText(kStrWifiServiceHasNoProfile);
    case WLAN_ERROR_SERVICE_NOT_ACTIVE: return SettingsText(kStrWifiServiceNoAnswer);
    case WLAN_ERROR_BAD_PROFILE: return SettingsText(kStrWifiServiceBadProfile);
    default: return SettingsText(kStrWifiServiceError).arg(error);
    }
}

namespace {

// The changes a page remembers having asked for; an older one's refusal is
// no longer its to say.
constexpr std::size_t kChangesKept = 8;

}  // namespace

// A request not taken gets its message at once. One that was taken is remembered in case a refusal
// follows; the ninth pushes out the oldest.
void WifiChangeOutcomes::Asked(std::uint32_t change, const QStringList& names, bool taken) {
    if (names.isEmpty())
        return;
    if (!taken) {
        said_ << ProfileRefusalText(change, names.front(), SettingsText(kStrWifiServiceRefused));
        return;
    }
    asked_.push_back({change, names});
    if (asked_.size() > kChangesKept)
        asked_.pop_front();
}

// Says nothing when the backend has no refusal under this serial, or when the refused change is
// not among those remembered here.
void WifiChangeOutcomes::OnRefused(long serial) {
    const std::optional<WlanProfileRefusal> r = backend_.ProfileRefusal(serial);
    if (!r)
        return;
    // The newest change of that kind asked for under the refused name.
    for (auto it = asked_.rbegin(); it != asked_.rend(); ++it) {
        if (it->change != r->change || !it->names.contains(r->profileName))
            continue;
        said_ << ProfileRefusalText(r->change, it->names.front(), WlanRefusalReason(r->error));
        // A reverse iterator refers to the element before its base, so next(it).base() is the
        // forward iterator to this very entry. Erasing it lets one request give one message, and
        // the loop must end here as its iterators may no longer be valid.
        asked_.erase(std::next(it).base());
        return;
    }
}

// Hands over the collected texts, one per line, and forgets them, so a second call gives an empty
// text.
QString WifiChangeOutcomes::Take() {
    const QString text = said_.join(QLatin1Char('\n'));
    said_.clear();
    return text;
}

}  // namespace twl::conn
