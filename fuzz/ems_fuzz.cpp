// EMS messages: received segments unpacked, then edited and packed again.
// Whatever comes in, objects stay inside the text, the cursor stays inside
// it, and a UCS-2 message packs and unpacks to the same text.

#include "fuzz/ems_check.h"
#include "modem/data/ems_lib.h"

#include <string>
#include <vector>

namespace {

using twl::fuzz::CheckEmsInvariants;
using twl::fuzz::EmsText;
using twl::fuzz::Input;

struct Message {
    explicit Message(uint8_t coding) { ok = EmsDataInit(&data, coding) == kEmsOk; }
    ~Message() {
        if (ok)
            EmsDataRelease(&data);
    }
    EmsData data{};
    bool ok = false;
};

// Packs and unpacks; a UCS-2 message must come back with its text.
void RoundTrip(EmsData* d) {
    uint8_t buffers[kEmsMaxSegments][kEmsSegmentBytes] = {};
    uint8_t* pointers[kEmsMaxSegments];
    for (int i = 0; i < kEmsMaxSegments; ++i)
        pointers[i] = buffers[i];
    uint8_t lengths[kEmsMaxSegments] = {};
    uint8_t count = 0;
    const int32_t packed = EmsPackSegments(d, 1, &count, pointers, lengths);
    FUZZ_CHECK(packed == kEmsOk || packed == kEmsNoFit, "pack %d", packed);
    if (packed != kEmsOk)
        return;
    FUZZ_CHECK(count >= 1 && count <= kEmsMaxSegments);
    for (int i = 0; i < count; ++i)
        FUZZ_CHECK(lengths[i] <= kEmsSegmentBytes);
    Message back(d->coding);
    FUZZ_CHECK(back.ok);
    const uint8_t* segs[kEmsMaxSegments];
    for (int i = 0; i < count; ++i)
        segs[i] = buffers[i];
    const int32_t unpacked = EmsUnpackSegment(&back.data, d->headerNeeded ? 1 : 0, count, segs, lengths);
    FUZZ_CHECK(unpacked == kEmsOk, "unpack %d", unpacked);
    CheckEmsInvariants(&back.data);
    if (d->coding == 8)
        FUZZ_CHECK(EmsText(&back.data) == EmsText(d), "text changed in a pack and unpack");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool init = [] {
        const int32_t s = EmsLibInit();
        return s == kEmsOk || s == kEmsAlreadyInit;
    }();
    FUZZ_CHECK(init);
    Input in(data, size);
    static const uint8_t kCodings[] = {0, 4, 8};
    Message m(kCodings[in.Below(3)]);
    FUZZ_CHECK(m.ok);

    const bool header = in.Bool();
    const int count = 1 + int(in.Below(12));
    // Each segment in a buffer of exactly its length, so that a read past it
    // is seen.
    std::vector<std::vector<uint8_t>> segments(static_cast<size_t>(count));
    std::vector<bool> missing(static_cast<size_t>(count));
    std::vector<uint8_t> lengths(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        missing[i] = in.Byte() == 0xFF;
        const std::string bytes = in.Bytes(std::min<unsigned>(in.Byte(), kEmsSegmentBytes));
        segments[i].assign(bytes.begin(), bytes.end());
        lengths[i] = uint8_t(bytes.size());
    }
    std::vector<const uint8_t*> pointers;
    for (int i = 0; i < count; ++i)
        pointers.push_back(missing[i] ? nullptr : segments[i].data());
    const int32_t s = EmsUnpackSegment(&m.data, header ? 1 : 0, uint8_t(count), pointers.data(), lengths.data());
    FUZZ_CHECK(s == kEmsOk || s == kEmsBadParam || s == kEmsNullPointer, "unpack %d", s);
    CheckEmsInvariants(&m.data);

    // An editing session.
    for (int step = 0; step < 32 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        const uint16_t n = in.Byte();
        switch (op % 5) {
        case 0:
            FUZZ_CHECK(EmsCursorForward(&m.data, n) <= n);
            break;
        case 1:
            FUZZ_CHECK(EmsCursorBack(&m.data, n) <= n);
            break;
        case 2:
            FUZZ_CHECK(EmsDeleteBack(&m.data, n) <= n);
            break;
        case 3: {
            std::string text = in.Bytes(2 * (n % 40 + 1));
            if (text.size() < 2)
                break;
            text.resize(text.size() & ~size_t{1});
            EmsFormatRecord format;
            format.bold = op >> 7;
            format.italic = (op >> 6) & 1;
            format.alignment = (op >> 4) & 3;
            const EmsFormatRecord* f = (op & 8) ? &format : nullptr;
            const uint16_t before = m.data.textLength;
            const int32_t added = EmsAddText(&m.data, reinterpret_cast<const uint8_t*>(text.data()),
                                             uint16_t(text.size() / 2), f);
            FUZZ_CHECK(added == kEmsOk || added == kEmsNoFit || added == kEmsBadParam, "add %d", added);
            if (added == kEmsOk)
                FUZZ_CHECK(m.data.textLength == before + text.size());
            else
                FUZZ_CHECK(m.data.textLength == before);
            break;
        }
        default:
            RoundTrip(&m.data);
            break;
        }
        CheckEmsInvariants(&m.data);
    }
    return 0;
}
