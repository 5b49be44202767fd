// One WLAN profile: its settings record, the rules for changing it and the
// store operations.

#include "libs/skerrow/skerrow.h"

#include "libs/skerrow/profile_xml.h"
#include "libs/skerrow/trace.h"

namespace {

// Keeps the settings of one profile in memory, checks changes to them and exchanges them with the
// backend as XML. The record m_data does not exist at first: Load or a setter going through Record
// creates it, and getters answer with fixed defaults until then. Setters check single values,
// while Verify checks how they combine and runs before each Save. The usual path is to set or bind
// values, then Save, which names the profile if needed, writes the XML and hands it to the
// interface's service. m_pIntf is a borrowed pointer, so the interface must outlive the profile
// for these calls.
const DOT11_SSID kNoSsid{};

// Only ASCII digits and letters count; digits of other scripts, which QChar::isDigit would accept,
// do not.
bool IsHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Why a key is refused; null when it is acceptable for the key type.
const char* KeyProblem(std::uint32_t keyType, const QString& key) {
    const qsizetype n = key.size();
    if (keyType == 0) {
        if (n == 5 || n == 13) {
            // A WEP key of 5 or 13 characters is sent as those bytes, so
            // every character must be one byte; only ASCII is the same in
            // every code page.
            for (QChar c : key)
                if (c.unicode() > 0x7F)
                    return "a WEP key of 5 or 13 characters must be ASCII";
            return nullptr;
        }
        // 64 digits spell a 32-byte key. Verify accepts that length only outside authentication 1
        // and 2, where the limit is 26.
        if (n == 10 || n == 26 || n == 64) {
            for (QChar c : key)
                if (!IsHex(c))
                    return "a network key of 10, 26 or 64 characters must be hexadecimal digits";
            return nullptr;
        }
        return "a network key has 5 or 13 characters, or 10, 26 or 64 hexadecimal digits";
    }
    if (keyType == 1) {
        // A 64-character key is refused here even if it is all hexadecimal; it has to be given as
        // key type 0.
        if (n < 8 || n > 63)
            return "a pass phrase has 8 to 63 characters";
        for (QChar c : key)
            if (c.unicode() < 32 || c.unicode() > 126)
                return "a pass phrase has printable ASCII characters only";
        return nullptr;
    }
    return "unknown key type";
}

}  // namespace

CWlanProf::CWlanProf(CWlanIntf* intf) : m_pIntf(intf) {}

// Accepts a null interface, so the static Remove and Move can pass theirs on unchecked and test
// just the returned service.
WlanBackend* CWlanProf::ServiceOf(CWlanIntf* intf, std::uintptr_t& client) {
    return intf == nullptr ? nullptr : intf->Service(client);
}

CWlanProf::~CWlanProf() = default;

// Creates the record on first write. The setters that can refuse a value do so before calling
// this, so a refused value does not bring an empty record into being.
WlanProfileData& CWlanProf::Record() {
    if (!m_data)
        m_data = std::make_unique<WlanProfileData>();
    return *m_data;
}

// The pointer leads into the record and dangles once Load or Remove drops it.
const QString* CWlanProf::Name() const { return m_data ? &m_data->name : nullptr; }

bool CWlanProf::SSID(char16_t* buffer, std::uint32_t length) const {
    return m_data && SsidToStringW(buffer, length, &m_data->ssid);
}

const DOT11_SSID& CWlanProf::SSID() const { return m_data ? m_data->ssid : kNoSsid; }

std::uint32_t CWlanProf::ConnectionType() const { return m_data ? m_data->connectionType : dot11_BSS_type_any; }
bool CWlanProf::IsAutoConnect() const { return m_data && m_data->autoConnect; }
bool CWlanProf::IsAutoSwitch() const { return m_data && m_data->autoSwitch; }
bool CWlanProf::IsNonBroadcast() const { return m_data && m_data->nonBroadcast; }
std::uint32_t CWlanProf::Authentication() const { return m_data ? m_data->authentication : 1; }
std::uint32_t CWlanProf::Encryption() const { return m_data ? m_data->encryption : 0; }
std::uint32_t CWlanProf::SharedKeyType() const {
    // SetSharedKey accepts types 0 and 1, so 2 tells the caller that no key is set.
    return m_data && m_data->sharedKey ? m_data->sharedKey->keyType : 2;
}
const char* CWlanProf::SharedKey() const {
    return m_data && m_data->sharedKey ? m_data->sharedKey->keyMaterial.c_str() : nullptr;
}
bool CWlanProf::IsKeyProtected() const { return m_data && m_data->sharedKey && m_data->sharedKey->isProtected; }
std::uint8_t CWlanProf::KeyIndex() const { return m_data ? m_data->keyIndex : 0; }

bool CWlanProf::SetName(const QString& name) {
    if (name.isEmpty() || name.size() > 255)
        return false;
    Record().name = name;
    return true;
}

bool CWlanProf::SetSSID(const QString& ssid) {
    // Two limits apply: 32 UTF-16 units here and the byte limit in StringToSsid. Twenty "é" pass
    // this test but take 40 bytes and are refused below.
    if (ssid.isEmpty() || ssid.size() > 32)
        return false;
    DOT11_SSID bytes;
    if (!StringToSsid(ssid, &bytes))
        return false;
    Record().ssid = bytes;
    return true;
}

bool CWlanProf::SetConnectionType(std::uint32_t bssType) {
    Record().connectionType = bssType;
    return true;
}

bool CWlanProf::SetConnectionMode(bool autoConnect, bool autoSwitch) {
    WlanProfileData& d = Record();
    d.autoConnect = autoConnect;
    // Switching is stored only together with auto-connect, so (false, true) becomes (false,
    // false). Verify rejects a record that breaks this.
    d.autoSwitch = autoConnect && autoSwitch;
    return true;
}

bool CWlanProf::SetNonBroadcast(bool nonBroadcast) {
    Record().nonBroadcast = nonBroadcast;
    return true;
}

bool CWlanProf::SetAuthEncry(std::uint32_t authentication, std::uint32_t encryption) {
    bool accepted = false;
    // The allowed ciphers depend on the authentication: 1 with 257 is accepted, 1 with 4 is not,
    // and 7 with 4 is. A refused pair leaves both old values in place.
    if (authentication == 1 || authentication == 2)
        accepted = encryption == 0 || encryption == 1 || encryption == 5 || encryption == 257;
    else
        accepted = encryption == 2 || encryption == 4;
    if (!accepted)
        return false;
    WlanProfileData& d = Record();
    d.authentication = authentication;
    d.encryption = encryption;
    return true;
}

bool CWlanProf::SetSharedKey(std::uint32_t keyType, const QString& key) {
    if (const char* problem = KeyProblem(keyType, key)) {
        skerrow::Trace("[WiFi] Shared key refused: %s\n", problem);
        return false;
    }
    WlanProfileData& d = Record();
    WlanSharedKey& k = d.sharedKey ? *d.sharedKey : d.sharedKey.emplace();
    k.keyMaterial = key.toUtf8().toStdString();
    k.keyType = keyType;
    // The new key is plain text, even when it replaces a protected one. Verify measures the length
    // of unprotected keys only, so a stale flag would skip that test.
    k.isProtected = false;
    return true;
}

bool CWlanProf::RemoveSharedKey() {
    if (!m_data)
        return true;
    m_data->sharedKey.reset();
    skerrow::Trace("[WiFi] shared key removed\n");
    return true;
}

bool CWlanProf::SetKeyIndex(std::uint8_t index) {
    if (index > 3)
        return false;
    if (m_data)
        m_data->keyIndex = index;
    return true;
}

std::uint32_t CWlanProf::BindSSID(const QString& ssid) {
    DOT11_SSID bytes;
    if (!StringToSsid(ssid, &bytes))
        return WLAN_ERROR_INVALID_DATA;
    Record().ssid = bytes;
    // Null makes BindNetwork look up the SSID just stored. If the network is not found, the record
    // keeps the new SSID with its former type, authentication and encryption.
    return BindNetwork(nullptr);
}

std::uint32_t CWlanProf::BindNetwork(const WLAN_AVAILABLE_NETWORK* network) {
    // Declared outside the branch because network points to it until the end of the method.
    WLAN_AVAILABLE_NETWORK found;
    if (network != nullptr) {
        Record().ssid = network->dot11Ssid;
    } else {
        if (m_pIntf == nullptr)
            return WLAN_ERROR_INVALID_HANDLE;
        const std::uint32_t rc = m_pIntf->FindNetwork(Record().ssid, found);
        if (rc != WLAN_OK)
            return rc;
        network = &found;
    }
    WlanProfileData& d = Record();
    d.connectionType = network->dot11BssType;
    d.authentication = network->dot11DefaultAuthAlgorithm;
    d.encryption = network->dot11DefaultCipherAlgorithm;
    return WLAN_OK;
}

bool CWlanProf::Verify() const {
    if (!m_data || m_data->ssid.uSSIDLength == 0)
        return false;
    const WlanProfileData& d = *m_data;
    if (d.connectionType == dot11_BSS_type_independent && d.autoConnect)
        return false;
    if (!d.autoConnect && d.autoSwitch)
        return false;
    const std::uint32_t a = d.authentication;
    const bool openOrShared = a == 1 || a == 2;
    // Authentication 3, 5 and 6 need 802.1X. The next test forbids it for 4 and 7, and for 1 and 2
    // without encryption. So 6 with oneX unset fails, while 7 with it unset goes on to the key
    // checks.
    if ((a == 3 || a == 5 || a == 6) && !d.oneX)
        return false;
    if ((a == 4 || a == 7 || (openOrShared && d.encryption == 0)) && d.oneX)
        return false;
    if (d.sharedKey) {
        const WlanSharedKey& k = *d.sharedKey;
        // The key is stored as UTF-8 but its limits count characters, so it is decoded before
        // measuring.
        const std::size_t length = static_cast<std::size_t>(QString::fromStdString(k.keyMaterial).size());
        if (openOrShared) {
            if (k.keyType != 0)
                return false;
            if (!k.isProtected && length > 26)
                return false;
        } else if (!k.isProtected) {
            // A protected key's stored text is not the key itself, so its length says nothing and
            // is not checked.
            if (k.keyType == 1 && (length < 8 || length > 63))
                return false;
            if (k.keyType == 0 && length != 64)
                return false;
        }
    }
    return true;
}

// Fills in a missing name from the SSID and keeps an existing one. An independent network called
// "Cafe" becomes "Cafe-adhoc".
void CWlanProf::AutoName() {
    if (!m_data || !m_data->name.isEmpty() || m_data->ssid.uSSIDLength == 0)
        return;
    QString name = SsidToString(m_data->ssid).left(255);
    if (m_data->connectionType == dot11_BSS_type_independent)
        name += QStringLiteral("-adhoc");
    m_data->name = name.left(255);
}

std::uint32_t CWlanProf::Load(const QString& name) {
    std::uintptr_t client = 0;
    WlanBackend* service = ServiceOf(m_pIntf, client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    QString xml;
    const std::uint32_t rc = service->GetProfile(client, m_pIntf->Guid(), name, xml);
    if (rc != WLAN_OK) {
        skerrow::Trace("[WiFi] %s returns %d (Ln %d)\n",
                       "WlanGetProfile( THE_INTERFACE(m_pIntf), strName, NULL, &strXml, NULL, NULL)",
                       static_cast<int>(rc), 54);
        return rc;
    }
    // Dropped only after the service has delivered the XML, so a failed request keeps the old
    // record. If parsing then fails, there is no record although WLAN_OK is returned.
    m_data.reset();
    const std::string utf8 = xml.toStdString();
    skerrow::Trace("[WiFi] Profile XML loaded:\n");
    skerrow::TraceText(skerrow::MaskKeyMaterial(utf8));
    if (auto parsed = skerrow::ParseProfileXml(utf8))
        m_data = std::make_unique<WlanProfileData>(std::move(*parsed));
    return WLAN_OK;
}

std::uint32_t CWlanProf::Save() {
    if (m_pIntf == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    // Must come first: Verify refuses a missing record or an empty SSID, which allows the
    // dereference of m_data below and gives AutoName something to work from.
    if (!Verify()) {
        skerrow::Trace("[WiFi] Failed to verify profile.\n");
        return WLAN_ERROR_BAD_PROFILE;
    }
    AutoName();
    auto xml = skerrow::WriteProfileXml(*m_data);
    if (!xml) {
        skerrow::Trace("[WiFi] Failed to encode profile XML\n");
        return WLAN_ERROR_NOT_ENOUGH_MEMORY;
    }
    skerrow::Trace("[WiFi] Saving profile XML:\n");
    // The XML carries the shared key, so the trace gets a masked copy while the service receives
    // the full text.
    skerrow::TraceText(skerrow::MaskKeyMaterial(*xml));
    std::uintptr_t client = 0;
    WlanBackend* service = ServiceOf(m_pIntf, client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    QString reason;
    const std::uint32_t rc = service->SetProfile(client, m_pIntf->Guid(), QString::fromStdString(*xml), reason);
    if (rc != WLAN_OK) {
        skerrow::Trace("[WiFi] %s returns %d (Ln %d)\n",
                       "WlanSetProfile( THE_INTERFACE(m_pIntf), 0, strXml, NULL, TRUE, NULL, &dwReason)",
                       static_cast<int>(rc), 119);
        if (rc == WLAN_ERROR_BAD_PROFILE)
            skerrow::Trace("[WiFi] Failed to set profile: %s\n", reason.left(256).toUtf8().constData());
    }
    return rc;
}

std::uint32_t CWlanProf::Remove() {
    if (!m_data)
        return WLAN_OK;
    const std::uint32_t rc = Remove(m_pIntf, m_data->name);
    // The name passed above is a reference into the record, so the reset has to follow the call.
    // The record goes even when the service reports an error.
    m_data.reset();
    return rc;
}

std::uint32_t CWlanProf::Move(std::uint32_t position) {
    if (!m_data)
        return WLAN_OK;
    return Move(m_pIntf, m_data->name, position);
}

// Works by name alone, without loading the profile; the member Remove ends up here too.
std::uint32_t CWlanProf::Remove(CWlanIntf* intf, const QString& name) {
    std::uintptr_t client = 0;
    WlanBackend* service = ServiceOf(intf, client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    const std::uint32_t rc = service->DeleteProfile(client, intf->Guid(), name);
    if (rc != WLAN_OK)
        skerrow::Trace("[WiFi] %s returns %d (Ln %d)\n", "WlanDeleteProfile( THE_INTERFACE(pIntf), profName, NULL)",
                       static_cast<int>(rc), 611);
    return rc;
}

std::uint32_t CWlanProf::Move(CWlanIntf* intf, const QString& name, std::uint32_t position) {
    std::uintptr_t client = 0;
    WlanBackend* service = ServiceOf(intf, client);
    if (service == nullptr)
        return WLAN_ERROR_INVALID_HANDLE;
    const std::uint32_t rc = service->SetProfilePosition(client, intf->Guid(), name, position);
    if (rc != WLAN_OK)
        skerrow::Trace("[WiFi] %s returns %d (Ln %d)\n",
                       "WlanSetProfilePosition( THE_INTERFACE(pIntf), profName, dwPos, NULL)", static_cast<int>(rc),
                       630);
    return rc;
}
