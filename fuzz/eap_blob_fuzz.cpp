// EAP connection data of any contents, decoded as each of the three methods.
// A decode never reads outside the bytes (the sanitizers watch) and never
// nests deeper than allowed; what decodes encodes, and that encoding decodes
// to the same encoding again.

#include "fuzz/fuzz_check.h"
#include "libs/skerrow/profile_data.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const std::uint32_t kTypes[] = {EAP_TYPE_TLS, EAP_TYPE_PEAP, EAP_TYPE_MSCHAPV2};
    const std::uint32_t type = kTypes[data[0] % 3];
    // An exact-size copy, so a read past the end is caught.
    const size_t n = size - 1;
    auto bytes = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);
    std::copy(data + 1, data + size, bytes.get());
    const std::uint8_t* pos = bytes.get();
    std::size_t remaining = n;
    bool tooDeep = false;
    std::unique_ptr<CEapDetail> detail = DecodeEapDetail(type, pos, remaining, &tooDeep);
    if (!detail)
        return 0;
    FUZZ_CHECK(!tooDeep);
    FUZZ_CHECK(EapNestingDepth(*detail) <= kMaxEapNesting);
    FUZZ_CHECK(remaining <= n && pos == bytes.get() + (n - remaining));
    const std::vector<std::uint8_t> first = EncodeEapDetail(*detail);
    const std::uint8_t* again = first.data();
    std::size_t left = first.size();
    std::unique_ptr<CEapDetail> back = DecodeEapDetail(type, again, left);
    FUZZ_CHECK(back != nullptr, "an encoding does not decode");
    const std::vector<std::uint8_t> second = EncodeEapDetail(*back);
    FUZZ_CHECK(second == first, "decoding and encoding again changed the bytes:\n%s\n%s",
               twl::fuzz::Hex({reinterpret_cast<const char*>(first.data()), first.size()}).c_str(),
               twl::fuzz::Hex({reinterpret_cast<const char*>(second.data()), second.size()}).c_str());
    return 0;
}
