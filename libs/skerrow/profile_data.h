#pragma once
// The settings record of one WLAN profile, with its 802.1X and EAP parts.

#include "libs/skerrow/wlan_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using EapHash = std::array<std::uint8_t, 20>;

struct EapServerValidation {
    bool disableUserPrompt = true;
    std::optional<std::string> serverNames;  // 8-bit text
    bool performValidation = true;
    bool acceptServerName = false;
    std::vector<EapHash> trustedRootHashes;
};

struct PeapIdentityPrivacy {
    bool enabled = false;
    std::optional<std::string> anonymousUserName;
};

struct PeapExtensionSettings {
    bool performServerValidation = true;
    bool acceptServerName = false;
    std::optional<PeapIdentityPrivacy> identityPrivacy;
};

enum : std::uint32_t { EAP_TYPE_TLS = 13, EAP_TYPE_PEAP = 25, EAP_TYPE_MSCHAPV2 = 26 };

// The settings of one EAP method; encodes itself in the method's
// connection-data layout.
class SKERROW_API CEapDetail {
public:
    explicit CEapDetail(std::uint32_t type) : m_eapType(type) {}
    virtual ~CEapDetail() = default;
    // Null buffer: the size needed. A buffer smaller than that: 0. Otherwise
    // writes the encoding and returns its size.
    virtual std::size_t Encode(std::uint8_t* buffer, std::size_t size) const = 0;
    virtual std::unique_ptr<CEapDetail> Clone() const = 0;
    std::uint32_t EapType() const { return m_eapType; }

private:
    std::uint32_t m_eapType;
};

class SKERROW_API CEapTlsDetail : public CEapDetail {
public:
    CEapTlsDetail() : CEapDetail(EAP_TYPE_TLS) {}
    std::size_t Encode(std::uint8_t* buffer, std::size_t size) const override;
    std::unique_ptr<CEapDetail> Clone() const override { return std::make_unique<CEapTlsDetail>(*this); }

    std::uint32_t credentialsSource = 0;  // 0 none, 1 smart card, 2 certificate store
    bool simpleCertSelection = true;
    std::optional<EapServerValidation> serverValidation;
    bool differentUserName = false;
    bool performServerValidation = true;
    bool acceptServerName = false;
};

class SKERROW_API CPeapDetail : public CEapDetail {
public:
    CPeapDetail() : CEapDetail(EAP_TYPE_PEAP) {}
    CPeapDetail(const CPeapDetail& other);
    CPeapDetail& operator=(const CPeapDetail&) = delete;
    std::size_t Encode(std::uint8_t* buffer, std::size_t size) const override;
    std::unique_ptr<CEapDetail> Clone() const override { return std::make_unique<CPeapDetail>(*this); }

    std::optional<EapServerValidation> serverValidation;
    bool fastReconnect = true;
    std::unique_ptr<CEapDetail> innerMethod;
    bool enableQuarantineChecks = false;
    bool requireCryptoBinding = false;
    std::optional<PeapExtensionSettings> extensions;
};

class SKERROW_API CEapMschapDetail : public CEapDetail {
public:
    CEapMschapDetail() : CEapDetail(EAP_TYPE_MSCHAPV2) {}
    std::size_t Encode(std::uint8_t* buffer, std::size_t size) const override;
    std::unique_ptr<CEapDetail> Clone() const override { return std::make_unique<CEapMschapDetail>(*this); }

    bool useWinLogonCredentials = true;
};

// How deep methods may nest: a PEAP method holds one inner method, which
// holds none. Deeper settings are refused when read and when written, so
// decoding, copying and encoding stay bounded.
inline constexpr int kMaxEapNesting = 1;

// The number of inner methods below a method (0 for one without any).
int EapNestingDepth(const CEapDetail& detail);

// Decodes a method's connection data of the given EAP type. pos and remaining
// advance over what was read. Null when the bytes do not hold a valid
// encoding (or the type is not one of the three); tooDeep, when given, tells
// whether they were refused for nesting deeper than kMaxEapNesting.
SKERROW_API std::unique_ptr<CEapDetail> DecodeEapDetail(std::uint32_t type, const std::uint8_t*& pos,
                                                        std::size_t& remaining, bool* tooDeep = nullptr);
// The whole encoding of a method as bytes.
SKERROW_API std::vector<std::uint8_t> EncodeEapDetail(const CEapDetail& detail);

struct WlanOneXAttributes {
    bool cacheUserData = true;
    std::uint16_t heldPeriod = 1;
    std::uint16_t authPeriod = 18;
    std::uint16_t startPeriod = 5;
    std::uint16_t maxStart = 3;
    std::uint16_t maxAuthFailures = 1;
    std::uint32_t supplicantMode = 2;  // 0 inhibit transmission, 1 include learning, 2 compliant
};

struct WlanSingleSignOn {
    std::uint32_t type = 0;  // 0 before logon, 1 after logon
    std::uint16_t maxDelay = 10;
    bool userBasedVirtualLan = false;
};

struct WlanEapConfig {
    WlanEapConfig() = default;
    WlanEapConfig(const WlanEapConfig& other);
    WlanEapConfig(WlanEapConfig&&) = default;
    WlanEapConfig& operator=(const WlanEapConfig& other) {
        if (this != &other)
            *this = WlanEapConfig(other);
        return *this;
    }
    WlanEapConfig& operator=(WlanEapConfig&&) = default;
    std::unique_ptr<CEapDetail> method;
    std::uint32_t eapType = 0;
    std::uint32_t vendorId = 0;
    std::uint32_t vendorType = 0;
    std::uint32_t authorId = 0;
};

struct WlanOneXSettings {
    std::uint32_t authMode = 0;  // 0 machine or user, 1 machine, 2 user, 3 guest
    std::optional<WlanOneXAttributes> attributes;
    std::optional<WlanSingleSignOn> singleSignOn;
    std::optional<WlanEapConfig> eapConfig;
};

struct WlanSharedKey {
    std::uint32_t keyType = 0;  // 0 network key, 1 pass phrase
    bool isProtected = false;
    std::string keyMaterial;    // UTF-8
};

struct WlanPmkSettings {
    bool cacheEnabled = false;
    std::uint16_t cacheTtl = 5;
    std::uint16_t cacheSize = 128;
    bool preAuthEnabled = false;
    std::uint8_t preAuthThrottle = 3;
};

struct WlanProfileData {
    QString name;  // at most 255 characters
    DOT11_SSID ssid;
    std::uint32_t connectionType = dot11_BSS_type_infrastructure;
    bool nonBroadcast = false;
    bool autoConnect = true;
    bool autoSwitch = false;
    std::array<char, 4> phyTypes{};  // 'a', 'b', 'g' or 'n'; 0 where unused
    std::uint32_t authentication = DOT11_AUTH_ALGO_80211_OPEN;
    std::uint32_t encryption = DOT11_CIPHER_ALGO_NONE;
    std::optional<WlanSharedKey> sharedKey;
    std::uint8_t keyIndex = 0;
    std::optional<WlanPmkSettings> pmk;
    std::optional<WlanOneXSettings> oneX;
    bool fipsMode = false;
};
