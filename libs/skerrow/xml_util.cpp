/*
 * Reads typed values out of tinyxml2 elements, adds child elements, and converts bytes to and from
 * hexadecimal text. The readers build on ChildText, which accepts a null parent, so lookups can be
 * chained without a check at each level. Malformed numbers and hex come back as nullopt rather
 * than as a partial value.
 */
#include "libs/skerrow/xml_util.h"

#include <charconv>
#include <cstdio>
#include <strings.h>

namespace skerrow {

const char* ChildText(const tinyxml2::XMLElement* parent, const char* name) {
    const tinyxml2::XMLElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    if (child == nullptr)
        return nullptr;
    const char* text = child->GetText();
    // Keeps an empty element ("") distinct from a missing one (null).
    return text ? text : "";
}

bool EqualsNoCase(const char* text, const char* word) { return text != nullptr && strcasecmp(text, word) == 0; }

bool ChildIsTrue(const tinyxml2::XMLElement* parent, const char* name) {
    return EqualsNoCase(ChildText(parent, name), "true");
}

std::optional<std::uint32_t> ChildNumber(const tinyxml2::XMLElement* parent, const char* name) {
    const char* text = ChildText(parent, name);
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        // Testing after each digit keeps the 64-bit sum from wrapping on long input: 4294967295 is
        // accepted, 4294967296 is not.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

tinyxml2::XMLElement* AddChild(tinyxml2::XMLElement* parent, const char* name, const char* text) {
    tinyxml2::XMLElement* child = parent->InsertNewChildElement(name);
    if (text != nullptr)
        child->SetText(text);
    return child;
}

tinyxml2::XMLElement* AddChild(tinyxml2::XMLElement* parent, const char* name, std::uint32_t number) {
    return AddChild(parent, name, std::to_string(number).c_str());
}


std::optional<std::vector<std::uint8_t>> ParseHex(const char* text, std::size_t maxBytes, bool separators) {
    std::vector<std::uint8_t> out;
    const char* p = text ? text : "";
    while (true) {
        if (separators)
            while (*p == ' ' || *p == '\t')
                ++p;
        if (*p == '\0')
            break;
        std::uint8_t byte = 0;
        // Both characters must be digits: a lone last digit is no pair.
        if (std::from_chars(p, p + 2, byte, 16).ptr != p + 2)
            return std::nullopt;
        // Bytes past the limit are dropped but still checked: with maxBytes 2, "0A0B0C" gives 0A
        // 0B, while "0A0B0G" gives nullopt.
        if (out.size() < maxBytes)
            out.push_back(byte);
        p += 2;
    }
    return out;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    // Two digits and the terminator snprintf writes.
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

}  // namespace skerrow
