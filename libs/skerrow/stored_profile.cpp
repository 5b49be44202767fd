/*
 * Splits a client's profile XML into what a store keeps: the key goes to the secret, and a token
 * takes its place in XML written anew from the parsed data. Protected key material is accepted
 * when it equals the previous record's token, which lets a client save back what it was handed
 * without knowing the key.
 */
#include "libs/skerrow/stored_profile.h"

#include "libs/skerrow/profile_xml.h"
#include "libs/skerrow/xml_util.h"

#include <QRandomGenerator>

namespace skerrow {

std::uint32_t PrepareStoredProfile(const std::string& xml, const StoredProfile* previous, StoredProfile& out,
                                   QString& reason) {
    auto data = ParseProfileXml(xml);
    if (!data) {
        reason = QStringLiteral("The profile XML is not a valid WLAN profile.");
        return WLAN_ERROR_BAD_PROFILE;
    }
    if (data->name.isEmpty()) {
        reason = QStringLiteral("The profile has no name.");
        return WLAN_ERROR_BAD_PROFILE;
    }
    StoredProfile stored;
    // An entry with empty key material counts as no key and is dropped in the else branch.
    if (data->sharedKey && !data->sharedKey->keyMaterial.empty()) {
        WlanSharedKey& key = *data->sharedKey;
        if (key.isProtected) {
            if (previous == nullptr || previous->token.empty() || previous->token != key.keyMaterial) {
                reason = QStringLiteral("The protected key material cannot be read.");
                return WLAN_ERROR_BAD_PROFILE;
            }
            stored.secret = previous->secret;
            stored.token = previous->token;
        } else {
            stored.secret = key.keyMaterial;
            std::uint8_t random[16];
            for (auto& b : random)
                b = static_cast<std::uint8_t>(QRandomGenerator::system()->bounded(256));
            // 16 random bytes give a token of 32 hex digits. A clear key gets a new one, so the
            // token issued before it stops matching.
            stored.token = ToHex(random, sizeof random);
        }
        key.keyMaterial = stored.token;
        key.isProtected = true;
    } else {
        data->sharedKey.reset();
    }
    auto text = WriteProfileXml(*data);
    if (!text) {
        reason = QStringLiteral("The profile could not be stored.");
        return WLAN_ERROR_BAD_PROFILE;
    }
    stored.data = std::move(*data);
    stored.xml = std::move(*text);
    // Assigned last, so a failure leaves out untouched and previous may point to the same record.
    out = std::move(stored);
    return WLAN_OK;
}

}  // namespace skerrow
