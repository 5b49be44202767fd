#include "libs/skerrow/xml_util.h"

#include <cstdio>
#include <strings.h>

namespace skerrow {

const char* ChildText(const tinyxml2::XMLElement* parent, const char* name) {
    const tinyxml2::XMLElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    if (child == nullptr)
        return nullptr;
    const char* text = child->GetText();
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

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> ParseHex(const char* text, std::size_t maxBytes, bool separators) {
    std::vector<std::uint8_t> out;
    const char* p = text ? text : "";
    while (true) {
        if (separators)
            while (*p == ' ' || *p == '\t')
                ++p;
        if (*p == '\0')
            break;
        int hi = HexDigit(p[0]);
        int lo = hi < 0 ? -1 : HexDigit(p[1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        if (out.size() < maxBytes)
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        p += 2;
    }
    return out;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

}  // namespace skerrow
