// EMS messages: received segments unpacked, then edited and packed again.
// Whatever comes in, objects stay inside the text, the cursor stays inside
// it, and a UCS-2 message packs and unpacks to the same text.

#include "fuzz/ems_check.h"
#include "modem/data/sms_fields.h"

#include <string>
#include <vector>

namespace {

using twl::fuzz::CheckEmsInvariants;
using twl::fuzz::EmsText;
using twl::fuzz::Input;

// Packs the message into segments and rebuilds it from them, through the
// message fields' segment functions; a UCS-2 message comes back with its text.
void RoundTrip(const EmsDataPtr& m) {
    SmsFields f;
    f.coding = m->coding;
    f.ems = m;  // a copy of its own
    FUZZ_CHECK(f.ems);
    if (!SmsEncodeSegments(f))
        return;  // more than ten segments' worth
    FUZZ_CHECK(!f.segments.empty() && f.segments.size() <= size_t(kEmsMaxSegments));
    for (const std::string_view seg : f.segments)
        FUZZ_CHECK(seg.size() <= size_t(kEmsSegmentBytes));
    // The packed object's own flag: a copy has no ports, so it may need no
    // header where the original does.
    f.udhi = f.ems->headerNeeded ? 1 : 0;
    const size_t packed = f.segments.size();
    FUZZ_CHECK(SmsDecodeSegments(f));
    CheckEmsInvariants(f.ems.get());
    if (m->coding == 8)
        FUZZ_CHECK(EmsText(f.ems.get()) == EmsText(m.get()), "a text of %d bytes in %zu segments came back as %d bytes",
                   m->textLength, packed, f.ems->textLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twl::fuzz::EnsureEmsLibrary();
    Input in(data, size);
    static const uint8_t kCodings[] = {0, 4, 8};
    const EmsDataPtr m = MakeEmsData(kCodings[in.Below(3)]);
    FUZZ_CHECK(m);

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
    const int32_t s = EmsUnpackSegment(m.get(), header ? 1 : 0, uint8_t(count), pointers.data(), lengths.data());
    FUZZ_CHECK(s == kEmsOk || s == kEmsBadParam || s == kEmsNullPointer, "unpack %d", s);
    CheckEmsInvariants(m.get());

    // An editing session.
    for (int step = 0; step < 32 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        const uint16_t n = in.Byte();
        switch (op % 5) {
        case 0:
            FUZZ_CHECK(EmsCursorForward(m.get(), n) <= n);
            break;
        case 1:
            FUZZ_CHECK(EmsCursorBack(m.get(), n) <= n);
            break;
        case 2:
            FUZZ_CHECK(EmsDeleteBack(m.get(), n) <= n);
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
            const uint16_t before = m->textLength;
            const int32_t added = EmsAddText(m.get(), reinterpret_cast<const uint8_t*>(text.data()),
                                             uint16_t(text.size() / 2), f);
            FUZZ_CHECK(added == kEmsOk || added == kEmsNoFit, "add %d", added);
            if (added == kEmsOk)
                FUZZ_CHECK(m->textLength == before + text.size());
            else
                FUZZ_CHECK(m->textLength == before);
            break;
        }
        default:
            RoundTrip(m);
            break;
        }
        CheckEmsInvariants(m.get());
    }
    return 0;
}
