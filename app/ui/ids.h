#pragma once
// Typed resource ids. Every string and image id the program uses is written
// as StringId{N} or ImageId{N} (or a constant of these types), so that the
// resource check of the test suite can find each one in the source tree and
// make sure the table or the artwork holds it.

#include <compare>
#include <cstdint>

namespace twl {

// An entry of the string table (resources/strings.tsv).
struct StringId {
    std::uint32_t value = 0;
    constexpr explicit StringId(std::uint32_t v = 0) : value(v) {}
    constexpr StringId operator+(int k) const { return StringId(value + static_cast<std::uint32_t>(k)); }
    friend constexpr auto operator<=>(StringId, StringId) = default;
};

// A bitmap of the skin (resources/skin/<N>.svg).
struct ImageId {
    std::uint32_t value = 0;
    constexpr explicit ImageId(std::uint32_t v = 0) : value(v) {}
    constexpr ImageId operator+(int k) const { return ImageId(value + static_cast<std::uint32_t>(k)); }
    friend constexpr auto operator<=>(ImageId, ImageId) = default;
};

}  // namespace twl
