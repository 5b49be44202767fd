#pragma once
// Small helpers for reading and writing the profile XML with tinyxml2.

#include <tinyxml2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skerrow {

// The text of the first child element of that name; null without one. An
// element without text reads as "".
const char* ChildText(const tinyxml2::XMLElement* parent, const char* name);
bool EqualsNoCase(const char* text, const char* word);
// "true" in any case.
bool ChildIsTrue(const tinyxml2::XMLElement* parent, const char* name);
// A decimal number; nullopt for a missing child or a text that is not one.
std::optional<std::uint32_t> ChildNumber(const tinyxml2::XMLElement* parent, const char* name);
tinyxml2::XMLElement* AddChild(tinyxml2::XMLElement* parent, const char* name, const char* text = nullptr);
tinyxml2::XMLElement* AddChild(tinyxml2::XMLElement* parent, const char* name, std::uint32_t number);

// Two hexadecimal digits per byte, spaces and tabs allowed between pairs when
// separators is set. At most maxBytes are kept. nullopt when a pair is not
// hexadecimal or anything else stands between or after them.
std::optional<std::vector<std::uint8_t>> ParseHex(const char* text, std::size_t maxBytes, bool separators);
std::string ToHex(const std::uint8_t* bytes, std::size_t count);

}  // namespace skerrow
