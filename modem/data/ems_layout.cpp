// How an EMS message is distributed over its segments, the capacity counters
// the editor shows, and the packing of the segments.

#include "modem/data/ems_internal.h"
#include "modem/data/gsm_alphabet.h"

#include <algorithm>
#include <iterator>

namespace ems {

namespace {

// Both element sizes include the element's own identifier and length octets. The header-length
// octet in front of all elements is not part of them and is added once, where a header is summed
// up.
constexpr int kConcatElementBytes = 5;  // 00 03 ref total seq
constexpr int kPortElementBytes = 6;    // 05 04 dest(2) orig(2)

bool IsGsm(const EmsData* d) { return d->coding == 0; }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Units a header of n octets (length octet included) takes.
int HeaderUnits(const EmsData* d, int octets) {
    // No octets means no header at all, so the length octet must already be in the count when a
    // header exists.
    if (octets <= 0)
        return 0;
    // With 7-bit text the header is rounded up to whole septets, because the text starts on a
    // septet boundary. Six octets are 48 bits and take (48 + 6) / 7 = 7 septets, which leaves 153
    // of 160 for text. In the other codings a unit is an octet.
    return IsGsm(d) ? (8 * octets + 6) / 7 : octets;
}

int SegmentCapacity(const EmsData* d) { return IsGsm(d) ? 160 : 140; }

int ConcatOverhead(const EmsData* d) {
    // Without ports this is 6 octets, thus 7 septets or 6 octets of capacity. With ports it is 12
    // octets, thus 14 septets or 12 octets.
    const int octets = 1 + kConcatElementBytes + (d->portAddressing ? kPortElementBytes : 0);
    return HeaderUnits(d, octets);
}

// Octets every segment's header starts with before any object is placed. The result is in octets,
// not units; Fits converts it once the element sizes are added, since rounding each part to
// septets on its own would count too much.
int BaseHeader(const EmsData* d, bool headerNeeded, bool concatenated) {
    if (!headerNeeded)
        return 0;
    return 1 + (concatenated ? kConcatElementBytes : 0) + (d->portAddressing ? kPortElementBytes : 0);
}

// The walk that places characters and objects. It opens a segment only when
// the next item does not fit, so no segment is ever empty; a format costs its
// element in every segment that holds one of its characters.
class Planner {
public:
    Planner(const EmsData* d, LayoutPlan& plan) : d_(d), plan_(plan), cap_(SegmentCapacity(d)) {}

    // 0, 2 (more than ten segments), or -1 when a single-segment layout
    // turned out to need a second segment.
    int32_t Run() {
        // The assign drops whatever an earlier run left in the plan, which lets PlanLayout run the
        // walk a second time on the same plan.
        plan_.segments.assign(1, SegmentPlan{});
        plan_.segments[0].headerBytes = BaseHeader(d_, plan_.headerNeeded, plan_.concatenated);
        const int chars = d_->textLength / 2;
        const EmsObject* next = d_->firstObject;
        // The loop goes one step past the last character, so that objects standing at the very end
        // of the text are placed too.
        for (int i = 0; i <= chars; ++i) {
            // Objects at or before character i go in ahead of it. The single forward pointer
            // relies on the list being in position order. Formats are skipped here because
            // PlaceChar adds them with the characters they cover.
            for (; next && next->position / 2 <= i; next = next->next) {
                if (IsFormat(next))
                    continue;
                if (const int32_t s = PlaceObject(next))
                    return s;
            }
            if (i == chars)
                break;
            if (const int32_t s = PlaceChar(i))
                return s;
        }
        return kEmsOk;
    }

private:
    SegmentPlan& Seg() { return plan_.segments.back(); }

    bool Fits(int headerBytes, int textUnits) const {
        return HeaderUnits(d_, headerBytes) + textUnits <= cap_;
    }

    int32_t OpenSegment(int firstChar) {
        // The current header has no room set aside for the concatenation element, so a second
        // segment cannot simply be added. PlanLayout answers the -1 by running again with
        // concatenated set.
        if (!plan_.concatenated)
            return -1;
        if (plan_.segments.size() >= static_cast<size_t>(kEmsMaxSegments))
            return kEmsNoFit;
        SegmentPlan s;
        s.headerBytes = BaseHeader(d_, true, true);
        // The new segment starts as an empty character range at the first character not yet
        // placed, so the ranges of successive segments join without a gap.
        s.firstChar = s.endChar = firstChar;
        plan_.segments.push_back(s);
        return kEmsOk;
    }

    int32_t PlaceObject(const EmsObject* o) {
        const int size = ElementSize(o);
        // The size is added in octets before the conversion to units, so the septet rounding is
        // done once for the whole header.
        if (!Fits(Seg().headerBytes + size, Seg().textUnits)) {
            if (const int32_t s = OpenSegment(Seg().endChar))
                return s;
            // Seg() is now the segment just opened, holding only its base header. Failing here
            // means another segment would not help either.
            if (!Fits(Seg().headerBytes + size, 0))
                return kEmsNoFit;  // larger than any segment can carry
        }
        Seg().headerBytes += size;
        Seg().elements.push_back(o);
        return kEmsOk;
    }

    // Formats holding character i that have no element in the current segment.
    int MissingFormatBytes(int i, std::vector<const EmsObject*>& missing) {
        missing.clear();
        int bytes = 0;
        const auto& have = Seg().elements;
        for (const EmsObject* o = d_->firstObject; o; o = o->next) {
            // Character i lies at byte 2 * i. A format covers it when it starts at or before that
            // byte and ends after it.
            if (!IsFormat(o) || o->position > 2 * i || FormatEnd(o) <= 2 * i)
                continue;
            // A format already listed in this segment is paid for. In a new segment the list is
            // empty, so the same format is found missing again and repeated there.
            if (std::find(have.begin(), have.end(), o) != have.end())
                continue;
            missing.push_back(o);
            bytes += ElementSize(o);
        }
        return bytes;
    }

    // Character i is the first half of a surrogate pair.
    bool StartsPair(int i) const {
        // The bound is checked first, so a high surrogate that ends the text is treated as a
        // single character and nothing is read behind it.
        return 2 * (i + 1) < d_->textLength && IsHighSurrogate(CharAt(d_, 2 * i)) &&
               IsLowSurrogate(CharAt(d_, 2 * i + 2));
    }

    int32_t PlaceChar(int i) {
        const int cost = CharUnits(d_, CharAt(d_, 2 * i));
        // The two halves of a surrogate pair are one character to the reader:
        // the first half goes where both fit, so the pair is never split.
        const int needed = StartsPair(i) ? cost + CharUnits(d_, CharAt(d_, 2 * i + 2)) : cost;
        std::vector<const EmsObject*> missing;
        int extra = MissingFormatBytes(i, missing);
        // Text and missing format elements are tested together, since a character may only enter a
        // segment that also carries its formatting. In UCS-2 with 134 octets for text and 132
        // used, an ordinary character still fits, but the first half of a pair needs 4 and opens a
        // new segment.
        if (!Fits(Seg().headerBytes + extra, Seg().textUnits + needed)) {
            if (const int32_t s = OpenSegment(i))
                return s;
            // The formats have to be collected again: those already present in the previous
            // segment are missing in the new one, so both the byte count and the list change.
            extra = MissingFormatBytes(i, missing);
            if (!Fits(Seg().headerBytes + extra, needed))
                return kEmsNoFit;
        }
        Seg().headerBytes += extra;
        Seg().elements.insert(Seg().elements.end(), missing.begin(), missing.end());
        // Only this half's cost is added, not the amount reserved for the pair. The second half is
        // counted when the walk reaches it.
        Seg().textUnits += cost;
        Seg().endChar = i + 1;
        return kEmsOk;
    }

    const EmsData* d_;
    LayoutPlan& plan_;
    const int cap_;
};

void ComputeCapacities(EmsData* d) {
    EmsLayout& l = *d->layout;
    l.unitsPerSegment = static_cast<uint8_t>(SegmentCapacity(d));
    l.concatOverhead = static_cast<uint8_t>(ConcatOverhead(d));
    // Without ports this gives 160 - 7 = 153 septets or 140 - 6 = 134 octets; with ports 160 - 14
    // = 146 or 140 - 12 = 128.
    l.unitsPerConcatSegment = static_cast<uint8_t>(l.unitsPerSegment - l.concatOverhead);
    d->unitsPerConcatSegment = l.unitsPerConcatSegment;
}

// Adds up each object's element once. A format that runs over several segments is repeated in the
// plan, so the header bytes really sent can be higher than these totals.
void CountElements(const EmsData* d, EmsLayout& l) {
    l.formatElementBytes = 0;
    l.objectElementBytes = 0;
    int count = 0;
    for (const EmsObject* o = d->firstObject; o; o = o->next) {
        (IsFormat(o) ? l.formatElementBytes : l.objectElementBytes) += static_cast<uint16_t>(ElementSize(o));
        ++count;
    }
    // The field is one byte wide, so the count stops at 255 instead of wrapping round.
    l.objectCount = static_cast<uint8_t>(std::min(count, 255));
}

void UpdateCounters(EmsData* d, const LayoutPlan& plan) {
    EmsLayout& l = *d->layout;
    const int count = static_cast<int>(plan.segments.size());
    for (int i = 0; i < kEmsMaxSegments; ++i) {
        const bool used = i < count;
        const SegmentPlan* s = used ? &plan.segments[static_cast<size_t>(i)] : nullptr;
        l.headerLengths[i] = static_cast<uint8_t>(used ? s->headerBytes : 0);
        // This counts buffer bytes as WriteSegment lays them down, not capacity units: a character
        // is one byte in codings 0 and 4 even if it costs more than one septet. Entries past the
        // last segment are cleared so that no lengths of an earlier, longer layout remain.
        l.segmentLengths[i] = static_cast<uint8_t>(used ? s->headerBytes + (s->endChar - s->firstChar) *
                                                                               (d->coding == 8 ? 2 : 1)
                                                        : 0);
    }
    const SegmentPlan& last = plan.segments.back();
    const int lastUsed = HeaderUnits(d, last.headerBytes) + last.textUnits;
    // The comparison needs the old count, so it must come before segmentCount is overwritten.
    d->segmentCountChanged = count != d->segmentCount;
    d->segmentCount = static_cast<uint8_t>(count);
    d->concatenated = plan.concatenated;
    d->headerNeeded = plan.headerNeeded;
    int perSegment = plan.concatenated ? l.unitsPerConcatSegment : l.unitsPerSegment;
    // A single segment with ports carries a 7-octet header, the length octet and the port element,
    // which takes (56 + 6) / 7 = 8 septets or 7 octets.
    if (!plan.concatenated && d->portAddressing)
        perSegment -= IsGsm(d) ? 8 : 7;
    d->unitsPerSegment = static_cast<uint8_t>(perSegment);
    const int freeLast = std::max(0, static_cast<int>(l.unitsPerSegment) - lastUsed);
    d->freeInLastSegment = static_cast<uint8_t>(freeLast);
    // Each segment not yet used adds its capacity after the concatenation overhead.
    int freeAll = freeLast + (kEmsMaxSegments - count) * l.unitsPerConcatSegment;
    // Growing past one segment also puts the concatenation header into the first, so that room is
    // taken off. An empty 7-bit message without ports or objects gives 160 + 9 * 153 - 7 = 1530,
    // which is 10 * 153.
    if (count == 1)
        freeAll -= l.concatOverhead;
    d->freeInMessage = static_cast<uint16_t>(std::max(0, freeAll));
}

}  // namespace

int CharUnits(const EmsData* d, char16_t c) {
    if (d->coding == 8)
        return 2;
    return d->coding == 0 ? GsmCharSeptets(c) : 1;
}

// Size in octets, identifier and length octets included. The planner reserves header room by this
// value and WriteElement returns it as the number of bytes written, so the branches here and there
// have to change together.
int ElementSize(const EmsObject* o) {
    switch (o->type) {
    case kEmsTextFormat:
        // The sixth octet holds the colours and is left out when they are the defaults, foreground
        // 0 and background 9.
        return (o->format.foreground != 0 || o->format.background != 9) ? 6 : 5;
    case kEmsPredefinedSound:
    case kEmsPredefinedAnim:
        return 4;
    case kEmsPicture: {
        // The two square sizes have identifiers of their own that imply the dimensions. Any other
        // size needs two more octets for width and height: a 24x16 picture of 48 bytes takes 48 +
        // 3 + 2 = 53.
        const bool fixed = (o->data.width == 16 && o->data.height == 16) ||
                           (o->data.width == 32 && o->data.height == 32);
        return static_cast<int>(o->data.bytes.size()) + 3 + (fixed ? 0 : 2);
    }
    default:
        return static_cast<int>(o->data.bytes.size()) + 3;
    }
}

// Totals the whole message first to decide whether it needs concatenation, because that decides
// the header every segment starts with. Only then does the Planner place the items.
int32_t PlanLayout(const EmsData* d, LayoutPlan& plan) {
    int elementBytes = d->portAddressing ? kPortElementBytes : 0;
    bool anyObject = false;
    int textUnits = 0;
    for (const EmsObject* o = d->firstObject; o; o = o->next) {
        elementBytes += ElementSize(o);
        anyObject = true;
    }
    for (int i = 0; i < d->textLength; i += 2)
        textUnits += CharUnits(d, CharAt(d, i));
    // The added 1 is the header-length octet, which exists only when there is at least one
    // element.
    const int headerUnits = elementBytes ? HeaderUnits(d, elementBytes + 1) : 0;
    plan.concatenated = headerUnits + textUnits > SegmentCapacity(d);
    plan.headerNeeded = plan.concatenated || d->portAddressing || anyObject;
    int32_t s = Planner(d, plan).Run();
    if (s < 0) {
        // Elements that each need a character beside them can spill a message
        // the totals said would fit; lay it out again as concatenated.
        plan.concatenated = plan.headerNeeded = true;
        s = Planner(d, plan).Run();
    }
    return s < 0 ? kEmsNoFit : s;
}

int32_t Relayout(EmsData* d) {
    ComputeCapacities(d);
    CountElements(d, *d->layout);
    LayoutPlan plan;
    const int32_t s = PlanLayout(d, plan);
    // The status is stored for failures too, but the counters below are left alone then, so they
    // still describe the last layout that fitted.
    d->layout->layoutStatus = static_cast<uint8_t>(s);
    if (s != kEmsOk)
        return s;
    UpdateCounters(d, plan);
    return kEmsOk;
}

}  // namespace ems

namespace ems {

namespace {

// Writes one object's element for the segment and returns its size.
int WriteElement(const EmsObject* o, const SegmentPlan& s, uint8_t* out) {
    const int size = ElementSize(o);
    if (IsFormat(o)) {
        // The format is clipped to the characters of this segment and its start made relative to
        // it. Take one-septet text with one colourless format over characters 100 to 199: the
        // first segment holds 147 characters and writes start 100, count 47; the second begins at
        // 147 and writes start 0, count 53.
        const int first = std::max(o->position / 2, s.firstChar);
        const int end = std::min(FormatEnd(o) / 2, s.endChar);
        const EmsFormatRecord& f = o->format;
        out[0] = 0x0A;
        // The length octet does not count the identifier and itself.
        out[1] = static_cast<uint8_t>(size - 2);
        out[2] = static_cast<uint8_t>(first - s.firstChar);
        out[3] = static_cast<uint8_t>(end - first);
        // fontSize is stored as 0, 4 or 8, so it already lies on bits 2 and 3 and needs no shift.
        // The style flags are not masked and must be 0 or 1, otherwise they would set a
        // neighbour's bit.
        out[4] = static_cast<uint8_t>((f.alignment & 3) | (f.fontSize & 0x0C) | (f.bold << 4) |
                                      (f.italic << 5) | (f.underline << 6) | (f.strikethrough << 7));
        // Testing the size rather than the colours again keeps this octet in step with
        // ElementSize. Foreground 1 on background 9 gives 0x91.
        if (size == 6)
            out[5] = static_cast<uint8_t>((f.foreground & 0x0F) | (f.background & 0x0F) << 4);
        return size;
    }
    // Counted from the segment's own first character. An object standing behind the segment's last
    // character gets the number of characters in the segment.
    const uint8_t position = static_cast<uint8_t>(o->position / 2 - s.firstChar);
    const auto& bytes = o->data.bytes;
    uint8_t id = 0;
    switch (o->type) {
    case kEmsPredefinedSound:
    case kEmsPredefinedAnim:
        out[0] = o->type == kEmsPredefinedSound ? 0x0B : 0x0D;
        out[1] = 2;
        out[2] = position;
        out[3] = o->value;
        return size;
    case kEmsUserMelody:
        id = 0x0C;
        break;
    case kEmsUserAnim:
        id = o->data.width == 16 ? 0x0E : 0x0F;
        break;
    default:
        // These tests must match the fixed sizes in ElementSize, since only identifier 0x12 is
        // followed by the two dimension octets counted there.
        if (o->data.width == 32 && o->data.height == 32)
            id = 0x10;
        else if (o->data.width == 16 && o->data.height == 16)
            id = 0x11;
        else
            id = 0x12;
        break;
    }
    out[0] = id;
    out[1] = static_cast<uint8_t>(size - 2);
    out[2] = position;
    int at = 3;
    if (id == 0x12) {
        // The width is sent in octets, not pixels, so 24 becomes 3. This is why it has to be a
        // multiple of 8.
        out[at++] = static_cast<uint8_t>(o->data.width / 8);
        out[at++] = o->data.height;
    }
    std::copy(bytes.begin(), bytes.end(), out + at);
    return size;
}

int WriteSegment(const EmsData* d, const LayoutPlan& plan, int index, uint8_t reference, uint8_t* out) {
    const SegmentPlan& s = plan.segments[static_cast<size_t>(index)];
    int at = 0;
    if (plan.headerNeeded) {
        // The planned header size includes this octet, but the value sent counts only what follows
        // it.
        out[at++] = static_cast<uint8_t>(s.headerBytes - 1);
        if (d->portAddressing) {
            const uint8_t ports[] = {0x05, 0x04,
                                     static_cast<uint8_t>(d->destinationPort >> 8),
                                     static_cast<uint8_t>(d->destinationPort & 0xFF),
                                     static_cast<uint8_t>(d->originatorPort >> 8),
                                     static_cast<uint8_t>(d->originatorPort & 0xFF)};
            at = static_cast<int>(std::copy(std::begin(ports), std::end(ports), out + at) - out);
        }
        if (plan.concatenated) {
            // Sequence numbers start at 1, while index starts at 0.
            const uint8_t concat[] = {0x00, 0x03, reference, static_cast<uint8_t>(plan.segments.size()),
                                      static_cast<uint8_t>(index + 1)};
            at = static_cast<int>(std::copy(std::begin(concat), std::end(concat), out + at) - out);
        }
        // The elements go out in the order the planner placed them, and their sizes add up to the
        // rest of the planned headerBytes.
        for (const EmsObject* o : s.elements)
            at += WriteElement(o, s, out + at);
    }
    // The text is written as whole bytes in every coding; septets are not packed together here.
    for (int c = s.firstChar; c < s.endChar; ++c) {
        const char16_t ch = CharAt(d, 2 * c);
        if (d->coding == 8) {
            out[at++] = static_cast<uint8_t>(ch >> 8);
            out[at++] = static_cast<uint8_t>(ch & 0xFF);
        } else {
            out[at++] = SmsCharToByte(ch);
        }
    }
    return at;
}

}  // namespace

}  // namespace ems

using namespace ems;

int32_t EmsPackSegments(EmsData* data, uint8_t newReference, uint8_t* segmentCount,
                        uint8_t* const* segments, uint8_t* lengths) {
    if (const int32_t s = CheckData(data))
        return s;
    if (!segmentCount || !segments || !lengths)
        return kEmsNullPointer;
    // The same steps as in Relayout, but the plan is kept, because WriteSegment needs the
    // character range and elements of each segment.
    ComputeCapacities(data);
    CountElements(data, *data->layout);
    LayoutPlan plan;
    const int32_t status = PlanLayout(data, plan);
    data->layout->layoutStatus = static_cast<uint8_t>(status);
    if (status != kEmsOk)
        return status;
    UpdateCounters(data, plan);
    const int count = static_cast<int>(plan.segments.size());
    // All needed buffers are checked before a reference is drawn or a byte written. Only the first
    // count entries are looked at, so entries beyond the planned segments may be null.
    for (int i = 0; i < count; ++i) {
        if (!segments[i])
            return kEmsNullPointer;
    }
    // A message that fits one segment uses up no reference. With newReference 0 the stored one is
    // used again, so packing the message twice gives the same reference in its segments.
    if (plan.concatenated && newReference)
        data->layout->concatReference = DrawReference();
    for (int i = 0; i < count; ++i)
        lengths[i] = static_cast<uint8_t>(WriteSegment(data, plan, i, data->layout->concatReference, segments[i]));
    *segmentCount = static_cast<uint8_t>(count);
    return kEmsOk;
}
