#pragma once
// What a profile store keeps of a profile: its settings and, when it has a
// key, the key apart from the XML. The XML a store hands out carries, in
// place of the key, a token in protected form; a client that saves that
// token back unchanged keeps the stored key.

#include "libs/skerrow/profile_data.h"

#include <QString>

#include <string>

namespace skerrow {

struct StoredProfile {
    WlanProfileData data;   // keyMaterial holds the token, protected set
    std::string xml;        // the XML handed out (protected form)
    std::string secret;     // the key itself; empty without a key
    std::string token;      // stands for the key in the XML
};

// Builds the stored form of a client's XML. previous: the stored profile of
// the same name, if any. WLAN_ERROR_BAD_PROFILE with a reason when the XML is
// not a usable profile or carries protected key material this store did not
// issue.
std::uint32_t PrepareStoredProfile(const std::string& xml, const StoredProfile* previous, StoredProfile& out,
                                   QString& reason);

}  // namespace skerrow
