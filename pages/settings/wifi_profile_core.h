#pragma once
// The Wi-Fi profile dialog without widgets: the authentication and
// encryption choices, when the key edit is usable, the key rules, and OK,
// which saves the profile through the Wi-Fi manager only when something
// changed and answers OK only when the profile exists afterwards.

#include "managers/wifi_mgr.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class CConnMgr;

namespace twl::conn {

struct WlanInterfaceItem {
    QString name;
    WLAN_GUID guid;
};

// What the Wi-Fi dialog and pages need of the Wi-Fi manager.
class WifiProfileBackend {
public:
    virtual ~WifiProfileBackend() = default;
    virtual std::vector<WlanNetworkEntry> Networks() const = 0;
    virtual std::optional<WlanProfileEntry> FindProfile(const QString& ssid) const = 0;
    virtual bool SaveProfile(const WlanProfileEntry& entry) = 0;
    // The manager's state; 0 without a manager or an interface.
    virtual int State() const = 0;
    virtual bool Scan() = 0;
    virtual std::vector<WlanProfileEntry> Profiles() const = 0;
    virtual std::vector<WlanInterfaceItem> Interfaces() const = 0;
    virtual bool SelectInterface(const WLAN_GUID& guid) = 0;
    virtual bool MoveProfile(const QString& name, int position) = 0;
    virtual bool RemoveProfile(const QString& name) = 0;
    // Why Wi-Fi cannot be used (no Wi-Fi service, no Wi-Fi interface);
    // empty when it can.
    virtual QString Unavailable() const { return {}; }
    // The refused profile change a CONN_NOTIFY_PROFILE_REFUSED notification
    // tells (its lParam); none when it is no longer kept.
    virtual std::optional<WlanProfileRefusal> ProfileRefusal(long /*serial*/) const { return std::nullopt; }
};

// What a Wi-Fi page says of the profile changes it asked the manager for
// (a save from its profile dialog, a delete, a move): a change the manager
// refused at once, or one the Wi-Fi service refused later. Only the page
// that asked for a change says its refusal.
class WifiChangeOutcomes {
public:
    explicit WifiChangeOutcomes(WifiProfileBackend& backend) : backend_(backend) {}
    // The page asked for a change (a WLAN_PROFILE_CHANGE) of the profile
    // known by these names; taken: whether the manager took it.
    void Asked(std::uint32_t change, const QStringList& names, bool taken);
    // The manager's notification of a refused change.
    void OnRefused(long serial);
    // What to say, one line per refusal; empty when nothing. Cleared by the reader.
    QString Take();

private:
    struct Change {
        std::uint32_t change;
        QStringList names;
    };
    WifiProfileBackend& backend_;
    std::deque<Change> asked_;  // the last changes asked for
    QStringList said_;
};

// "The profile "name" was not deleted: why." (saved, moved).
QString ProfileRefusalText(std::uint32_t change, const QString& name, const QString& why);
// Why the Wi-Fi service refused a change, from its error.
QString WlanRefusalReason(std::uint32_t error);

// The program's Wi-Fi manager through the connection manager; null when
// there is none.
std::shared_ptr<CWiFiMgr> ProgramWiFiMgr(CConnMgr* mgr);
// conn: the connection manager whose Wi-Fi record says why a manager is
// missing (may be null).
std::unique_ptr<WifiProfileBackend> MakeWiFiMgrBackend(std::shared_ptr<CWiFiMgr> wifi, CConnMgr* conn = nullptr);

struct ChoiceItem {
    QString text;
    uint32_t value;
};

// "Open" (1), "Shared" (2), "WPA" (3), "WPA-PSK" (4), "WPA2" (6), "WPA2-PSK" (7).
const std::vector<ChoiceItem>& AuthenticationItems();
// The item shown for an authentication value (5 shows as WPA; unknown as Open).
uint32_t ShownAuthentication(uint32_t authentication);
// The encryption items for an authentication and which one is selected.
std::vector<ChoiceItem> EncryptionItems(uint32_t authentication, uint32_t cipher, int* selected);
// 802.1X kinds cannot be set up here: OK stays disabled.
bool IsDot1x(uint32_t authentication);
// The key edit is usable for WEP and the pre-shared-key kinds.
bool KeyUsable(uint32_t authentication, uint32_t cipher);
// The key rules: an error text, or empty when the key is acceptable. keyKind
// receives 1 for a passphrase, 0 for a network key.
QString KeyError(uint32_t authentication, uint32_t cipher, const QString& key, int* keyKind);

enum class WifiOkOutcome { Saved, Unchanged, BadSsid, SsidTaken, BadKey, SaveFailed };

struct WifiOkResult {
    WifiOkOutcome outcome;
    QString message;  // shown to the user; empty for Saved and Unchanged
    bool Accepted() const { return outcome == WifiOkOutcome::Saved || outcome == WifiOkOutcome::Unchanged; }
};

// What the dialog's controls hold when OK is pressed.
struct WifiProfileForm {
    QString ssid;
    uint32_t authentication = 1;
    uint32_t cipher = 0;
    QString key;
    bool autoConnect = true;
    bool switchBetter = false;
    bool nonBroadcast = false;

    bool operator==(const WifiProfileForm&) const = default;
};

class WifiProfileCore {
public:
    // An empty new profile.
    explicit WifiProfileCore(WifiProfileBackend& backend);
    // An existing profile.
    WifiProfileCore(WifiProfileBackend& backend, const WlanProfileEntry& profile);
    // A visible network; a network without a profile starts changed so that
    // OK saves it even without edits.
    WifiProfileCore(WifiProfileBackend& backend, const WlanNetworkEntry& network);
    // The profile named so (empty new profile when there is none).
    static WifiProfileCore ForName(WifiProfileBackend& backend, const QString& name);
    // The profile a visible network uses: the one of its own profile name,
    // which need not be its SSID.
    static WifiProfileCore ForNetwork(WifiProfileBackend& backend, const WlanNetworkEntry& network);

    const WlanProfileEntry& Record() const { return record_; }
    bool Changed() const { return changed_; }
    void MarkChanged() { changed_ = true; }
    // The SSIDs the drop-down offers for a new profile: visible, named and
    // without a profile.
    QStringList OfferedSsids() const;
    // OK: checks, then saves what changed.
    WifiOkResult Submit(const WifiProfileForm& form);
    // The manager took a save (the service may still refuse it).
    bool Saved() const { return saved_; }
    // The names the saved profile goes by (its own and its SSID).
    QStringList SavedNames() const;
    // OK adds a profile (none existed for it when the dialog opened).
    bool AddsProfile() const { return addsProfile_; }
    // A profile is stored now under the SSID a new profile would take (one
    // stored since the network was listed): OK would overwrite it.
    bool AddWouldOverwrite(const WifiProfileForm& form) const;

private:
    WifiProfileBackend* backend_;
    WlanProfileEntry record_;
    bool changed_ = false;
    bool newProfile_ = false;  // the SSID is the form's to choose
    bool saved_ = false;
    bool addsProfile_ = false;
};

}  // namespace twl::conn
