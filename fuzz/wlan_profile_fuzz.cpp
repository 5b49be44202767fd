// WLAN profile XML of any contents. A parse never crashes; a profile that
// parses writes out, and what is written reads back and writes the same
// again (nothing, the 802.1X method included, is lost on a second save);
// methods never nest deeper than allowed; the trace's masked text of a
// parsed profile holds no key.

#include "fuzz/fuzz_check.h"
#include "libs/skerrow/profile_xml.h"

#include <tinyxml2.h>

#include <cstring>
#include <string>

namespace {

// Every keyMaterial element of a masked text that parses holds the mask or
// nothing.
void CheckMasked(const std::string& masked) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(masked.data(), masked.size()) != tinyxml2::XML_SUCCESS)
        return;
    auto walk = [](auto&& self, const tinyxml2::XMLNode* node) -> void {
        for (const tinyxml2::XMLNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
            const tinyxml2::XMLElement* e = c->ToElement();
            if (e == nullptr)
                continue;
            const char* colon = std::strrchr(e->Name(), ':');
            if (std::strcmp(colon ? colon + 1 : e->Name(), "keyMaterial") == 0) {
                const char* text = e->GetText();
                FUZZ_CHECK(e->FirstChildElement() == nullptr && (text == nullptr || std::strcmp(text, skerrow::kKeyMask) == 0),
                           "a key is left in the masked text: %s", text ? text : "(element)");
            } else {
                self(self, e);
            }
        }
    };
    walk(walk, &doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    CheckMasked(skerrow::MaskKeyMaterial(xml));
    const std::optional<WlanProfileData> parsed = skerrow::ParseProfileXml(xml);
    if (!parsed)
        return 0;
    if (parsed->oneX && parsed->oneX->eapConfig && parsed->oneX->eapConfig->method)
        FUZZ_CHECK(EapNestingDepth(*parsed->oneX->eapConfig->method) <= kMaxEapNesting);
    const std::optional<std::string> first = skerrow::WriteProfileXml(*parsed);
    FUZZ_CHECK(first.has_value(), "a parsed profile does not write");
    CheckMasked(skerrow::MaskKeyMaterial(*first));
    const std::optional<WlanProfileData> again = skerrow::ParseProfileXml(*first);
    FUZZ_CHECK(again.has_value(), "a written profile does not read back:\n%s", first->c_str());
    const std::optional<std::string> second = skerrow::WriteProfileXml(*again);
    FUZZ_CHECK(second.has_value());
    FUZZ_CHECK(*second == *first, "a second save differs:\n%s\n---\n%s", first->c_str(), second->c_str());
    return 0;
}
