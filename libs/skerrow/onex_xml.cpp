/*
 * Converts the 802.1X settings of a profile between XML and WlanOneXSettings. On reading, ReadOneX
 * hands the EAP part to ReadEapConfig, which takes the method from a hex ConfigBlob or from a
 * readable Config element; a PEAP method reads its inner method through ReadEapConfigXml again,
 * one level deeper. The tooDeep flag is passed up through these readers and makes ReadOneX return
 * nullopt, while a method that is merely unreadable ends as a null pointer in otherwise valid
 * settings. Writing produces only the ConfigBlob form, so settings read from a Config element are
 * written back as a blob.
 */
#include "libs/skerrow/onex_xml.h"

#include "libs/skerrow/xml_util.h"

#include <cstring>

namespace skerrow {

namespace {

constexpr char kOneXNs[] = "http://www.microsoft.com/networking/OneX/v1";
constexpr char kEapHostNs[] = "http://www.microsoft.com/provisioning/EapHostConfig";
constexpr char kEapCommonNs[] = "http://www.microsoft.com/provisioning/EapCommon";

// Gives nullopt when the element is absent, which keeps "not specified" apart from a block that is
// present but empty. A root hash that does not parse is skipped and the others are kept.
std::optional<EapServerValidation> ReadServerValidation(const tinyxml2::XMLElement* parent) {
    const tinyxml2::XMLElement* e = parent->FirstChildElement("ServerValidation");
    if (e == nullptr)
        return std::nullopt;
    EapServerValidation sv;
    sv.disableUserPrompt = ChildIsTrue(e, "DisableUserPromptForServerValidation");
    sv.acceptServerName = ChildIsTrue(e, "AcceptServerName");
    for (const auto* ca = e->FirstChildElement("TrustedRootCA"); ca; ca = ca->NextSiblingElement("TrustedRootCA")) {
        const char* text = ca->GetText();
        if (text == nullptr || *text == '\0')
            continue;
        // EapHash holds 20 bytes, and the copy below relies on ParseHex returning no more than
        // that.
        auto bytes = ParseHex(text, 20, true);
        if (!bytes)
            continue;
        EapHash h{};
        std::copy(bytes->begin(), bytes->end(), h.begin());
        sv.trustedRootHashes.push_back(h);
    }
    // An empty ServerNames element gives an empty string, not an absent one. The
    // PerformServerValidation attribute sits on this element, so without it performValidation
    // keeps its default of true.
    if (const auto* names = e->FirstChildElement("ServerNames")) {
        sv.serverNames = std::string(names->GetText() ? names->GetText() : "");
        sv.performValidation = EqualsNoCase(names->Attribute("PerformServerValidation"), "true");
    }
    return sv;
}

std::unique_ptr<CEapDetail> ReadTlsXml(const tinyxml2::XMLElement* type) {
    auto tls = std::make_unique<CEapTlsDetail>();
    tls->serverValidation = ReadServerValidation(type);
    tls->differentUserName = ChildIsTrue(type, "DifferentUsername");
    tls->performServerValidation = ChildIsTrue(type, "PerformServerValidation");
    tls->acceptServerName = ChildIsTrue(type, "AcceptServerName");
    // With neither child present credentialsSource stays 0, and SmartCard wins if both are there.
    // SimpleCertSelection is looked up only under CertificateStore, so the other cases keep its
    // default of true.
    if (const auto* source = type->FirstChildElement("CredentialsSource")) {
        if (source->FirstChildElement("SmartCard")) {
            tls->credentialsSource = 1;
        } else if (const auto* store = source->FirstChildElement("CertificateStore")) {
            tls->credentialsSource = 2;
            tls->simpleCertSelection = ChildIsTrue(store, "SimpleCertSelection");
        }
    }
    return tls;
}

// Returns null only when the inner method nests too deep. An inner method that is absent or of an
// unsupported type leaves innerMethod null and the PEAP settings are still returned.
std::unique_ptr<CEapDetail> ReadPeapXml(const tinyxml2::XMLElement* type, int depth, bool& tooDeep) {
    auto peap = std::make_unique<CPeapDetail>();
    peap->serverValidation = ReadServerValidation(type);
    peap->fastReconnect = ChildIsTrue(type, "FastReconnect");
    peap->enableQuarantineChecks = ChildIsTrue(type, "EnableQuarantineChecks");
    peap->requireCryptoBinding = ChildIsTrue(type, "RequireCryptoBinding");
    if (const auto* ext = type->FirstChildElement("PeapExtensions")) {
        PeapExtensionSettings s;
        s.performServerValidation = ChildIsTrue(ext, "PerformServerValidation");
        s.acceptServerName = ChildIsTrue(ext, "AcceptServerName");
        if (const auto* privacy = ext->FirstChildElement("IdentityPrivacy")) {
            PeapIdentityPrivacy p;
            p.enabled = ChildIsTrue(privacy, "EnableIdentityPrivacy");
            if (const char* name = ChildText(privacy, "AnonymousUserName"))
                p.anonymousUserName = std::string(name);
            s.identityPrivacy = std::move(p);
        }
        peap->extensions = std::move(s);
    }
    // The inner Eap is read only when InnerEapOptional has a text other than "true"; otherwise an
    // Eap child is passed over. The outermost method has depth 0, so its inner one is read at 1,
    // which kMaxEapNesting still allows, and a third level at 2 is refused.
    const char* optional = ChildText(type, "InnerEapOptional");
    if (optional != nullptr && !EqualsNoCase(optional, "true")) {
        peap->innerMethod = ReadEapConfigXml(type->FirstChildElement("Eap"), depth + 1, tooDeep);
        if (tooDeep)
            return nullptr;
    }
    return peap;
}

std::unique_ptr<CEapDetail> ReadMschapXml(const tinyxml2::XMLElement* type) {
    auto m = std::make_unique<CEapMschapDetail>();
    m->useWinLogonCredentials = ChildIsTrue(type, "UseWinLogonCredentials");
    return m;
}

// Two hex digits make one byte, so an odd length is refused and half the length is the byte count
// asked of ParseHex: "0D00" would be 2 bytes.
std::unique_ptr<CEapDetail> ReadConfigBlob(const char* text, std::uint32_t type, bool& tooDeep) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length % 2 != 0)
        return nullptr;
    auto bytes = ParseHex(text, length / 2, true);
    if (!bytes || bytes->empty())
        return nullptr;
    const std::uint8_t* pos = bytes->data();
    std::size_t remaining = bytes->size();
    return DecodeEapDetail(type, pos, remaining, &tooDeep);
}

std::optional<WlanEapConfig> ReadEapConfig(const tinyxml2::XMLElement* eapConfig, bool& tooDeep) {
    const tinyxml2::XMLElement* host = eapConfig->FirstChildElement("EapHostConfig");
    if (host == nullptr)
        return std::nullopt;
    WlanEapConfig config;
    if (const auto* method = host->FirstChildElement("EapMethod")) {
        // The writer leaves VendorId out for every type but 254, so a
        // missing VendorId reads as 0 rather than losing the method.
        if (auto type = ChildNumber(method, "Type")) {
            config.eapType = *type;
            config.vendorId = ChildNumber(method, "VendorId").value_or(0);
            config.vendorType = ChildNumber(method, "VendorType").value_or(0);
            config.authorId = ChildNumber(method, "AuthorId").value_or(0);
        }
    }
    // ConfigBlob takes precedence over Config. The blob is decoded by eapType, so EapMethod has to
    // be read first; without a Type it is 0 and no method is decoded.
    if (const char* blob = ChildText(host, "ConfigBlob")) {
        config.method = ReadConfigBlob(blob, config.eapType, tooDeep);
    } else if (const auto* xmlConfig = host->FirstChildElement("Config")) {
        config.method = ReadEapConfigXml(xmlConfig->FirstChildElement("Eap"), 0, tooDeep);
        // The blob written back is decoded by the method's type, so the
        // method's own type is the one the profile names; a disagreeing
        // EapMethod type would lose the method on the next read.
        if (config.method && config.method->EapType() != config.eapType) {
            // For example, an EapMethod type of 13 over a Config whose Eap has type 25 ends as 25.
            // The vendor fields belonged to the replaced type and are cleared with it; authorId is
            // kept.
            config.eapType = config.method->EapType();
            config.vendorId = 0;
            config.vendorType = 0;
        }
    }
    return config;
}

void WriteEapConfig(tinyxml2::XMLElement* oneX, const WlanEapConfig& config) {
    auto* eapConfig = AddChild(oneX, "EAPConfig");
    auto* host = AddChild(eapConfig, "EapHostConfig");
    host->SetAttribute("xmlns", kEapHostNs);
    auto* method = AddChild(host, "EapMethod");
    // In the order of the published schema: Type, VendorId, VendorType, AuthorId.
    // The blob is read back by this type, so a method present names it.
    const std::uint32_t type = config.method ? config.method->EapType() : config.eapType;
    AddChild(method, "Type", type & 0xFF)->SetAttribute("xmlns", kEapCommonNs);
    if (type == 254) {
        AddChild(method, "VendorId", config.vendorId)->SetAttribute("xmlns", kEapCommonNs);
        AddChild(method, "VendorType", config.vendorType)->SetAttribute("xmlns", kEapCommonNs);
    }
    AddChild(method, "AuthorId", config.authorId)->SetAttribute("xmlns", kEapCommonNs);
    // Without a method no blob is written, and the type above still records which method was
    // named.
    if (config.method) {
        std::vector<std::uint8_t> bytes = EncodeEapDetail(*config.method);
        AddChild(host, "ConfigBlob", ToHex(bytes.data(), bytes.size()).c_str());
    }
}

}  // namespace

// Null with tooDeep unset means there is no usable method here, which callers accept. The depth is
// checked before the type, so an Eap element past the limit is refused whatever its type.
std::unique_ptr<CEapDetail> ReadEapConfigXml(const tinyxml2::XMLElement* eap, int depth, bool& tooDeep) {
    if (eap == nullptr)
        return nullptr;
    if (depth > kMaxEapNesting) {
        tooDeep = true;
        return nullptr;
    }
    auto type = ChildNumber(eap, "Type");
    const tinyxml2::XMLElement* eapType = eap->FirstChildElement("EapType");
    if (!type || eapType == nullptr)
        return nullptr;
    switch (*type) {
    case EAP_TYPE_TLS:
        return ReadTlsXml(eapType);
    case EAP_TYPE_PEAP:
        return ReadPeapXml(eapType, depth, tooDeep);
    case EAP_TYPE_MSCHAPV2:
        return ReadMschapXml(eapType);
    default:
        return nullptr;
    }
}

// A null element gives default settings, not nullopt, so callers can tell "no OneX" from a refused
// profile.
std::optional<WlanOneXSettings> ReadOneX(const tinyxml2::XMLElement* oneX) {
    WlanOneXSettings s;
    if (oneX == nullptr)
        return s;
    static const char* const kAttributeNames[] = {"cacheUserData", "heldPeriod", "authPeriod", "startPeriod",
                                                  "maxStart", "maxAuthFailures", "supplicantMode"};
    // The first of these elements found creates the attributes, reads all seven in one pass and
    // ends the loop. With only maxStart present, the other fields keep their defaults; with none
    // present, attributes stays unset.
    for (const char* name : kAttributeNames) {
        if (oneX->FirstChildElement(name)) {
            WlanOneXAttributes a;
            if (ChildText(oneX, "cacheUserData"))
                a.cacheUserData = ChildIsTrue(oneX, "cacheUserData");
            auto number16 = [&](const char* n, std::uint16_t& field) {
                if (auto v = ChildNumber(oneX, n))
                    field = static_cast<std::uint16_t>(*v);
            };
            number16("heldPeriod", a.heldPeriod);
            number16("authPeriod", a.authPeriod);
            number16("startPeriod", a.startPeriod);
            number16("maxStart", a.maxStart);
            number16("maxAuthFailures", a.maxAuthFailures);
            const char* mode = ChildText(oneX, "supplicantMode");
            if (EqualsNoCase(mode, "inhibitTransmission"))
                a.supplicantMode = 0;
            else if (EqualsNoCase(mode, "includeLearning"))
                a.supplicantMode = 1;
            else
                a.supplicantMode = 2;
            s.attributes = a;
            break;
        }
    }
    if (const auto* sso = oneX->FirstChildElement("singleSignOn")) {
        WlanSingleSignOn o;
        // Only "prelogon" gives 0; any other text reads as 1, although the struct's own default is
        // 0.
        o.type = EqualsNoCase(ChildText(sso, "type"), "prelogon") ? 0 : 1;
        if (auto v = ChildNumber(sso, "maxDelay"))
            o.maxDelay = static_cast<std::uint16_t>(*v);
        o.userBasedVirtualLan = ChildIsTrue(sso, "userBasedVirtualLan");
        s.singleSignOn = o;
    }
    if (const auto* eapConfig = oneX->FirstChildElement("EAPConfig")) {
        bool tooDeep = false;
        s.eapConfig = ReadEapConfig(eapConfig, tooDeep);
        if (tooDeep)
            return std::nullopt;
    }
    // A mode that matches none of the three names leaves authMode at 0, machine or user.
    const char* mode = ChildText(oneX, "authMode");
    if (EqualsNoCase(mode, "machine"))
        s.authMode = 1;
    else if (EqualsNoCase(mode, "user"))
        s.authMode = 2;
    else if (EqualsNoCase(mode, "guest"))
        s.authMode = 3;
    return s;
}

// The depth is checked before anything is added, so a refusal leaves the security element
// untouched. PEAP holding MSCHAPv2 has depth 1 and passes; PEAP in PEAP holding MSCHAPv2 has depth
// 2 and is refused.
bool WriteOneX(tinyxml2::XMLElement* security, const WlanOneXSettings& s) {
    if (s.eapConfig && s.eapConfig->method && EapNestingDepth(*s.eapConfig->method) > kMaxEapNesting)
        return false;
    auto* oneX = AddChild(security, "OneX");
    oneX->SetAttribute("xmlns", kOneXNs);
    if (s.attributes) {
        const WlanOneXAttributes& a = *s.attributes;
        // Default values to compare against: fields equal to them are left out, because ReadOneX
        // starts from the same defaults. A heldPeriod of 1 is omitted, one of 30 is written. These
        // defaults must therefore stay the same for both directions.
        const WlanOneXAttributes d;
        if (!a.cacheUserData)
            AddChild(oneX, "cacheUserData", "false");
        if (a.heldPeriod != d.heldPeriod)
            AddChild(oneX, "heldPeriod", a.heldPeriod);
        if (a.authPeriod != d.authPeriod)
            AddChild(oneX, "authPeriod", a.authPeriod);
        if (a.startPeriod != d.startPeriod)
            AddChild(oneX, "startPeriod", a.startPeriod);
        if (a.maxStart != d.maxStart)
            AddChild(oneX, "maxStart", a.maxStart);
        if (a.maxAuthFailures != d.maxAuthFailures)
            AddChild(oneX, "maxAuthFailures", a.maxAuthFailures);
        if (a.supplicantMode != 2)
            AddChild(oneX, "supplicantMode",
                     a.supplicantMode == 0 ? "inhibitTransmission" : a.supplicantMode == 1 ? "includeLearning" : "");
    }
    if (s.singleSignOn) {
        auto* sso = AddChild(oneX, "singleSignOn");
        // Written even for the default, since the reader takes a missing type as 1. maxDelay can
        // be left out at 10, the value WlanSingleSignOn starts with.
        AddChild(sso, "type", s.singleSignOn->type == 0 ? "prelogon" : "postlogon");
        if (s.singleSignOn->maxDelay != 10)
            AddChild(sso, "maxDelay", s.singleSignOn->maxDelay);
        if (s.singleSignOn->userBasedVirtualLan)
            AddChild(sso, "userBasedVirtualLan", "true");
    }
    if (s.eapConfig)
        WriteEapConfig(oneX, *s.eapConfig);
    // Mode 0 has no element, matching how ReadOneX treats a missing authMode.
    switch (s.authMode) {
    case 0:
        break;
    case 1:
        AddChild(oneX, "authMode", "machine");
        break;
    case 2:
        AddChild(oneX, "authMode", "user");
        break;
    case 3:
        AddChild(oneX, "authMode", "guest");
        break;
    default:
        AddChild(oneX, "authMode", "");
        break;
    }
    return true;
}

}  // namespace skerrow
