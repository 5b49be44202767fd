// The mobile-broadband default profile patched from a cached profile of any
// contents with values of any printable text. Nothing crashes; the result is
// one well-formed document (declaration, comments and the one root, no text
// or element beside it), and it reads back the values written; the masked
// and password-free copies hold no password.

#include "fuzz/fuzz_check.h"
#include "libs/ovilan/mbn_profile.h"

#include <tinyxml2.h>

#include <optional>
#include <string>

namespace {

using twl::fuzz::Input;

// Values of the characters that matter to XML; given or not given.
std::optional<std::string> Value(Input& in) {
    static const char kChars[] = "ab ]]><&\"'-;=/!?[CDAT";
    const uint8_t head = in.Byte();
    if (head % 4 == 0)
        return std::nullopt;
    std::string out;
    for (int n = head % 13; n > 0; --n)
        out += kChars[in.Byte() % (sizeof kChars - 1)];
    return out;
}

const char* Ptr(const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; }

// What a value reads back as: the XML reader drops text of blanks alone.
std::string ReadsAs(const std::string& v) {
    return v.find_first_not_of(" \t") == std::string::npos ? std::string() : v;
}

void CheckWellFormed(const std::string& text) {
    tinyxml2::XMLDocument doc;
    FUZZ_CHECK(doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS, "does not parse:\n%s", text.c_str());
    int elements = 0;
    for (const tinyxml2::XMLNode* n = doc.FirstChild(); n != nullptr; n = n->NextSibling()) {
        FUZZ_CHECK(n->ToText() == nullptr, "text beside the root:\n%s", text.c_str());
        elements += n->ToElement() != nullptr;
    }
    FUZZ_CHECK(elements == 1, "%d elements at the top:\n%s", elements, text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const std::optional<std::string> apn = Value(in);
    const std::optional<std::string> user = Value(in);
    const std::optional<std::string> password = Value(in);
    const std::optional<std::string> name = Value(in);
    std::optional<std::string> cached;
    if (in.Bool())
        cached = in.Rest();
    ovilan::ProfileFields fields;
    fields.apn = Ptr(apn);
    fields.userName = Ptr(user);
    fields.password = Ptr(password);
    fields.profileName = Ptr(name);
    ovilan::BuildMbnProfileXml(cached, fields);
    FUZZ_CHECK(cached.has_value());
    CheckWellFormed(*cached);
    const std::optional<ovilan::ProfileSettings> back = ovilan::ReadProfileSettings(*cached);
    FUZZ_CHECK(back.has_value(), "the written profile does not read:\n%s", cached->c_str());
    if (apn)
        FUZZ_CHECK(back->apn == ReadsAs(*apn), "APN \"%s\" read as \"%s\"", apn->c_str(), back->apn.c_str());
    if (user && !user->empty()) {
        FUZZ_CHECK(back->userName == ReadsAs(*user), "user \"%s\" read as \"%s\"", user->c_str(),
                   back->userName.c_str());
        if (password && !password->empty())
            FUZZ_CHECK(back->password == ReadsAs(*password));
    }
    if (user && user->empty())
        FUZZ_CHECK(back->userName.empty() && back->password.empty(), "credentials stay after an empty user");
    const std::string removed = ovilan::RemovePassword(*cached);
    CheckWellFormed(removed);
    FUZZ_CHECK(ovilan::ReadProfileSettings(removed)->password.empty(), "a password is left in the file copy");
    const std::string masked = ovilan::MaskPassword(*cached);
    CheckWellFormed(masked);
    const std::string left = ovilan::ReadProfileSettings(masked)->password;
    FUZZ_CHECK(left.empty() || left == "********", "a password is left in the trace copy");
    return 0;
}
