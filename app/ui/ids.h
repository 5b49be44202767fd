#pragma once
// Typed resource ids. Every string and image id the program uses is written
// as StringId{N} or ImageId{N} (or a constant of these types), so that the
// resource check of the test suite can find each one in the source tree and
// make sure the table or the artwork holds it.

#include <cstdint>

namespace twl {

template <typename Tag>
struct ResourceId {
    std::uint32_t value = 0;
    constexpr explicit ResourceId(std::uint32_t v = 0) : value(v) {}
    // The id k places further on (tables of consecutive ids).
    constexpr ResourceId operator+(int k) const { return ResourceId(value + static_cast<std::uint32_t>(k)); }
    friend constexpr bool operator==(ResourceId a, ResourceId b) { return a.value == b.value; }
    friend constexpr bool operator!=(ResourceId a, ResourceId b) { return a.value != b.value; }
    friend constexpr bool operator<(ResourceId a, ResourceId b) { return a.value < b.value; }
};

// An entry of the string table (resources/strings.tsv).
using StringId = ResourceId<struct StringTag>;
// A bitmap of the skin (resources/skin/<N>.svg).
using ImageId = ResourceId<struct ImageTag>;

}  // namespace twl
