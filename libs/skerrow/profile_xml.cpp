/*
 * Converts a WLAN profile between its XML text and a WlanProfileData record, and hides key
 * material in profile XML. Reading walks the tinyxml2 tree from the root through SSIDConfig to the
 * MSM security settings; a read helper that returns false makes the whole parse yield nullopt, so
 * no half-filled record gets out. Writing builds a tree of the same shape and prints it. Masking
 * edits the parsed tree when the text parses and otherwise scans the raw characters. Calls share
 * nothing but constant tables.
 */
#include "libs/skerrow/profile_xml.h"

#include "libs/skerrow/onex_xml.h"
#include "libs/skerrow/xml_util.h"

#include <QString>

#include <cctype>
#include <cstring>

namespace skerrow {

namespace {

constexpr char kProfileNs[] = "http://www.microsoft.com/networking/WLAN/profile/v1";
constexpr char kProfileNsV2[] = "http://www.microsoft.com/networking/WLAN/profile/v2";

// An SSIDConfig without SSID is accepted and leaves the record's SSID as it was; an SSID element
// holding neither hex nor name is refused.
bool ReadSsidConfig(const tinyxml2::XMLElement* config, WlanProfileData& d) {
    d.nonBroadcast = ChildIsTrue(config, "nonBroadcast");
    const tinyxml2::XMLElement* ssid = config->FirstChildElement("SSID");
    if (ssid == nullptr)
        return true;
    // hex wins over name when both are present. Bad hex refuses the profile and does not fall back
    // to name.
    if (const char* hex = ChildText(ssid, "hex")) {
        auto bytes = ParseHex(hex, DOT11_SSID_MAX_LENGTH, false);
        if (!bytes)
            return false;
        d.ssid.uSSIDLength = static_cast<std::uint32_t>(bytes->size());
        std::copy(bytes->begin(), bytes->end(), d.ssid.ucSSID);
        return true;
    }
    const char* name = ChildText(ssid, "name");
    if (name == nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    // The limit counts UTF-8 bytes, not characters: with the standard maximum of 32, sixteen
    // two-byte letters fit and seventeen do not.
    if (length > DOT11_SSID_MAX_LENGTH)
        return false;
    d.ssid.uSSIDLength = static_cast<std::uint32_t>(length);
    std::memcpy(d.ssid.ucSSID, name, length);
    return true;
}

// False when the security settings refuse the profile (EAP methods nested too deep).
bool ReadSecurity(const tinyxml2::XMLElement* security, WlanProfileData& d) {
    if (const auto* key = security->FirstChildElement("sharedKey")) {
        WlanSharedKey k;
        k.keyType = EqualsNoCase(ChildText(key, "keyType"), "networkKey") ? 0 : 1;
        k.isProtected = ChildIsTrue(key, "protected");
        if (const char* material = ChildText(key, "keyMaterial"))
            k.keyMaterial = material;
        d.sharedKey = std::move(k);
    }
    if (auto index = ChildNumber(security, "keyIndex"))
        d.keyIndex = static_cast<std::uint8_t>(*index);
    static const char* const kPmkNames[] = {"PMKCacheMode", "PMKCacheTTL", "PMKCacheSize", "preAuthMode",
                                            "preAuthThrottle"};
    for (const char* name : kPmkNames) {
        // One of these elements is enough to create the PMK record. The first hit reads all five
        // settings at once, so the loop stops there; numeric settings that are absent keep the
        // defaults of WlanPmkSettings.
        if (security->FirstChildElement(name)) {
            WlanPmkSettings p;
            p.cacheEnabled = EqualsNoCase(ChildText(security, "PMKCacheMode"), "enabled");
            p.preAuthEnabled = EqualsNoCase(ChildText(security, "preAuthMode"), "enabled");
            if (auto v = ChildNumber(security, "PMKCacheTTL"))
                p.cacheTtl = static_cast<std::uint16_t>(*v);
            if (auto v = ChildNumber(security, "PMKCacheSize"))
                p.cacheSize = static_cast<std::uint16_t>(*v);
            if (auto v = ChildNumber(security, "preAuthThrottle"))
                p.preAuthThrottle = static_cast<std::uint8_t>(*v);
            d.pmk = p;
            break;
        }
    }
    const tinyxml2::XMLElement* ae = security->FirstChildElement("authEncryption");
    if (ae == nullptr)
        return true;
    static const std::pair<const char*, std::uint32_t> kAuth[] = {
        {"open", 1}, {"shared", 2}, {"WPA", 3}, {"WPAPSK", 4}, {"WPA2", 6}, {"WPA2PSK", 7}};
    const char* auth = ChildText(ae, "authentication");
    // Text that matches no entry leaves the field at the record's default and does not refuse the
    // profile. The cipher lookup below works the same way.
    for (const auto& [text, value] : kAuth)
        if (EqualsNoCase(auth, text))
            d.authentication = value;
    static const std::pair<const char*, std::uint32_t> kCipher[] = {
        {"none", 0}, {"WEP", 257}, {"TKIP", 2}, {"AES", 4}};
    const char* cipher = ChildText(ae, "encryption");
    for (const auto& [text, value] : kCipher)
        if (EqualsNoCase(cipher, text))
            d.encryption = value;
    // A OneX element counts only when useOneX is true; an empty result from ReadOneX then refuses
    // the whole profile.
    if (ChildIsTrue(ae, "useOneX")) {
        d.oneX = ReadOneX(security->FirstChildElement("OneX"));
        if (!d.oneX)
            return false;
    }
    d.fipsMode = ChildIsTrue(ae, "FIPSMode");
    return true;
}

const char* AuthText(std::uint32_t a) {
    switch (a) {
    case 1: return "open";
    case 2: return "shared";
    case 3:
    case 5: return "WPA";
    case 4: return "WPAPSK";
    case 6: return "WPA2";
    case 7: return "WPA2PSK";
    default: return "";
    }
}

const char* CipherText(std::uint32_t c) {
    switch (c) {
    case 0: return "none";
    // Three values are written as WEP, but ReadSecurity maps WEP to 257, so 1 and 5 do not survive
    // a round trip.
    case 1:
    case 5:
    case 257: return "WEP";
    case 2: return "TKIP";
    case 4: return "AES";
    default: return "";
    }
}

// The index goes with network keys, not with pass phrases (keyType 1). Shared (2), WPAPSK (4) and
// WPA2PSK (7) write it whatever the cipher; open (1) needs a cipher, so open with 257 writes it
// and open with 0 does not.
bool WritesKeyIndex(const WlanProfileData& d) {
    if (!d.sharedKey || d.sharedKey->keyType != 0)
        return false;
    if (d.authentication == 2 || d.authentication == 4 || d.authentication == 7)
        return true;
    return d.authentication == 1 && d.encryption != 0;
}

// Children are printed in the order they are added, so moving a block here changes the element
// order of the output. False means WriteOneX failed, and WriteProfileXml then discards the
// document.
bool WriteSecurity(tinyxml2::XMLElement* msm, const WlanProfileData& d) {
    auto* security = AddChild(msm, "security");
    auto* ae = AddChild(security, "authEncryption");
    AddChild(ae, "authentication", AuthText(d.authentication));
    AddChild(ae, "encryption", CipherText(d.encryption));
    AddChild(ae, "useOneX", d.oneX ? "true" : "false");
    if (d.fipsMode)
        AddChild(ae, "FIPSMode", "true")->SetAttribute("xmlns", kProfileNsV2);
    if (d.sharedKey && !d.sharedKey->keyMaterial.empty()) {
        auto* key = AddChild(security, "sharedKey");
        AddChild(key, "keyType", d.sharedKey->keyType == 1 ? "passPhrase" : "networkKey");
        AddChild(key, "protected", d.sharedKey->isProtected ? "true" : "false");
        AddChild(key, "keyMaterial", d.sharedKey->keyMaterial.c_str());
    }
    if (WritesKeyIndex(d))
        AddChild(security, "keyIndex", static_cast<std::uint32_t>(d.keyIndex));
    if (d.pmk) {
        AddChild(security, "PMKCacheMode", d.pmk->cacheEnabled ? "enabled" : "disabled");
        // With the cache off, only the mode is written; the sizes and pre-authentication settings
        // in the record are left out.
        if (d.pmk->cacheEnabled) {
            AddChild(security, "PMKCacheTTL", d.pmk->cacheTtl);
            AddChild(security, "PMKCacheSize", d.pmk->cacheSize);
            AddChild(security, "preAuthMode", d.pmk->preAuthEnabled ? "enabled" : "disabled");
            AddChild(security, "preAuthThrottle", static_cast<std::uint32_t>(d.pmk->preAuthThrottle));
        }
    }
    return !d.oneX || WriteOneX(security, *d.oneX);
}

}  // namespace

std::optional<WlanProfileData> ParseProfileXml(const std::string& utf8Xml) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(utf8Xml.data(), utf8Xml.size()) != tinyxml2::XML_SUCCESS)
        return std::nullopt;
    const tinyxml2::XMLElement* root = doc.FirstChildElement("WLANProfile");
    if (root == nullptr)
        return std::nullopt;
    WlanProfileData d;
    if (const char* name = ChildText(root, "name"))
        d.name = QString::fromUtf8(name).left(255);
    const tinyxml2::XMLElement* ssidConfig = root->FirstChildElement("SSIDConfig");
    if (ssidConfig == nullptr || !ReadSsidConfig(ssidConfig, d))
        return std::nullopt;
    // A missing connectionType or connectionMode keeps the record's default. A type that is
    // present but not ESS becomes 2, which WriteProfileXml prints as IBSS.
    if (const char* type = ChildText(root, "connectionType"))
        d.connectionType = EqualsNoCase(type, "ESS") ? 1 : 2;
    if (const char* mode = ChildText(root, "connectionMode"))
        d.autoConnect = EqualsNoCase(mode, "auto");
    d.autoSwitch = ChildIsTrue(root, "autoSwitch");
    if (const tinyxml2::XMLElement* msm = root->FirstChildElement("MSM")) {
        if (const auto* connectivity = msm->FirstChildElement("connectivity")) {
            std::size_t count = 0;
            for (const auto* phy = connectivity->FirstChildElement("phyType"); phy && count < 4;
                 phy = phy->NextSiblingElement("phyType")) {
                const char* text = phy->GetText();
                // Entries that do not match take no slot, so the kept letters stay packed from
                // slot 0: x, g, n gives g and n in slots 0 and 1. WriteProfileXml depends on this
                // when it tests phyTypes[0].
                if (text && (*text == 'a' || *text == 'b' || *text == 'g' || *text == 'n'))
                    d.phyTypes[count++] = *text;
            }
        }
        if (const auto* security = msm->FirstChildElement("security"); security && !ReadSecurity(security, d))
            return std::nullopt;
    }
    return d;
}

std::optional<std::string> WriteProfileXml(const WlanProfileData& d) {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\""));
    tinyxml2::XMLElement* root = doc.NewElement("WLANProfile");
    doc.InsertEndChild(root);
    root->SetAttribute("xmlns", kProfileNs);
    AddChild(root, "name", d.name.toUtf8().constData());
    auto* ssidConfig = AddChild(root, "SSIDConfig");
    auto* ssid = AddChild(ssidConfig, "SSID");
    // The SSID is written as hex alone, so bytes that are not valid text survive; the SSID AB
    // becomes 4142. The min keeps a uSSIDLength above the limit from reading past ucSSID.
    AddChild(ssid, "hex", ToHex(d.ssid.ucSSID, std::min(d.ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH)).c_str());
    if (d.nonBroadcast)
        AddChild(ssidConfig, "nonBroadcast", "true");
    AddChild(root, "connectionType", d.connectionType == 1 ? "ESS" : "IBSS");
    if (!d.autoConnect)
        AddChild(root, "connectionMode", "manual");
    AddChild(root, "autoSwitch", d.autoSwitch ? "true" : "false");
    auto* msm = AddChild(root, "MSM");
    if (d.phyTypes[0] != 0) {
        auto* connectivity = AddChild(msm, "connectivity");
        for (char phy : d.phyTypes)
            if (phy != 0) {
                const char text[2] = {phy, '\0'};
                AddChild(connectivity, "phyType", text);
            }
    }
    if (!WriteSecurity(msm, d))
        return std::nullopt;
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    if (printer.CStr() == nullptr)
        return std::nullopt;
    return std::string(printer.CStr());
}

namespace {

constexpr char kKeyMaterial[] = "keyMaterial";
constexpr std::size_t kKeyMaterialLength = sizeof kKeyMaterial - 1;

bool IsKeyMaterialName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return std::strcmp(colon != nullptr ? colon + 1 : name, kKeyMaterial) == 0;
}

// Walks the tree depth first but does not descend into a keyMaterial element, whose content goes
// as a whole. The element itself stays linked, so the loop can still step to its sibling.
void MaskParsed(tinyxml2::XMLNode* node) {
    for (tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        tinyxml2::XMLElement* e = child->ToElement();
        if (e == nullptr)
            continue;
        if (IsKeyMaterialName(e->Name())) {
            if (e->FirstChild() != nullptr) {  // an empty element holds no key
                // SetText replaces just a leading text node, so without this step further text,
                // CDATA or child elements would stay beside the mask.
                e->DeleteChildren();
                e->SetText(kKeyMask);
            }
        } else {
            MaskParsed(e);
        }
    }
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameChar(char c) {
    // The cast is needed because std::isalnum is undefined for negative char values. Bytes with
    // the high bit set, as in UTF-8 letters, count as part of a prefix.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Whether the name at pos is "keyMaterial" inside a tag: after "<" (or "</"
// when closing), optionally behind a namespace prefix, and ended by
// whitespace, '>' or '/'.
bool IsKeyMaterialTag(const std::string& text, std::size_t pos, bool closing) {
    const std::size_t end = pos + kKeyMaterialLength;
    // A longer name such as keyMaterialId is refused here. A name that runs to the very end of the
    // text passes, so cut-off input is still treated as a tag.
    if (end < text.size() && !IsXmlSpace(text[end]) && text[end] != '>' && text[end] != '/')
        return false;
    std::size_t p = pos;
    // Steps back over a prefix: in "<a:keyMaterial" pos is 3, p moves to 2 for the colon and then
    // to 1, and text[0] is the '<'.
    if (p > 0 && text[p - 1] == ':') {
        --p;
        while (p > 0 && IsNameChar(text[p - 1]))
            --p;
    }
    if (closing)
        return p >= 2 && text[p - 1] == '/' && text[p - 2] == '<';
    return p >= 1 && text[p - 1] == '<';
}

// The '>' that ends the tag whose name ends before from, skipping quoted
// attribute values (which may hold '>'); npos when the tag does not end.
std::size_t TagEnd(const std::string& text, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// For text that does not parse: masks from the end of every keyMaterial start
// tag to its closing tag, or to the end of the text when there is none.
std::string MaskScanned(std::string out) {
    std::size_t from = 0;
    while ((from = out.find(kKeyMaterial, from)) != std::string::npos) {
        if (!IsKeyMaterialTag(out, from, false)) {
            from += kKeyMaterialLength;
            continue;
        }
        const std::size_t tagEnd = TagEnd(out, from + kKeyMaterialLength);
        if (tagEnd == std::string::npos) {
            // The tag has no end, so whatever follows the name may be key text and is all masked.
            out.replace(from + kKeyMaterialLength, std::string::npos, kKeyMask);
            break;
        }
        if (out[tagEnd - 1] == '/') {  // an empty element holds no key
            from = tagEnd;
            continue;
        }
        const std::size_t start = tagEnd + 1;
        std::size_t close = start;
        while ((close = out.find(kKeyMaterial, close)) != std::string::npos && !IsKeyMaterialTag(out, close, true))
            close += kKeyMaterialLength;
        if (close == std::string::npos) {
            out.replace(start, std::string::npos, kKeyMask);
            break;
        }
        // close points at the name, so the search goes backward to the start of the closing tag
        // and takes in a prefix if there is one.
        const std::size_t closeTag = out.rfind("</", close);
        out.replace(start, closeTag - start, kKeyMask);
        // The replacement shifts later positions, so the resume point is rebuilt from start. For
        // "<keyMaterial>abc</keyMaterial>" start is 13, closeTag 16 and close 18; 13 + 8 + 2 + 11
        // = 34 is the final '>' of the masked text.
        from = start + std::strlen(kKeyMask) + (close - closeTag) + kKeyMaterialLength;
    }
    return out;
}

}  // namespace

std::string MaskKeyMaterial(const std::string& xml) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        return MaskScanned(xml);
    MaskParsed(&doc);
    // true selects compact output, printed from the tree without added indentation, so whitespace
    // may differ from the input.
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.CStr() != nullptr ? std::string(printer.CStr()) : std::string();
}

}  // namespace skerrow
