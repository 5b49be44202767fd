// Rebuilding an EMS message from its received segments.

#include "modem/data/ems_internal.h"
#include "modem/data/gsm_alphabet.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace ems {

namespace {

// This limit is applied first, to the segment as a whole: a larger length octet turns the segment
// into a placeholder before ParseHeader gets to compare it with its own limit.
constexpr uint8_t kMaxHeaderOctet = 139;
constexpr uint8_t kMaxParsedHeaderOctet = 140;

// Stores the high byte first whatever the host's byte order. There is no check for room here, so
// callers must make sure that two more bytes fit.
void AppendChar(EmsData* d, char16_t c) {
    d->text[d->textLength] = static_cast<uint8_t>(c >> 8);
    d->text[d->textLength + 1] = static_cast<uint8_t>(c & 0xFF);
    d->textLength = static_cast<uint16_t>(d->textLength + 2);
}

// The visible placeholder of a segment that is missing or unreadable.
void AppendMissing(EmsData* d) {
    // The loop also visits the literal's terminating zero, which the test on c skips. When the
    // buffer is nearly full, the placeholder is cut short instead of overrunning it.
    for (const char16_t c : u"(.....)") {
        if (c && d->textLength + 2 <= kEmsTextBufferBytes)
            AppendChar(d, c);
    }
}

// The font size keeps its place in bits 2 and 3, so its values are 0, 4, 8 and 12, not 0 to 3.
// Mode 0x1A gives alignment 2, font size 8 and bold; colour 0x21 gives foreground 1 and background
// 2. Without a colour byte the pair is 0 and 9.
EmsFormatRecord FormatFromMode(uint8_t mode, bool hasColour, uint8_t colour) {
    EmsFormatRecord f;
    f.alignment = mode & 3;
    f.fontSize = mode & 0x0C;
    f.bold = (mode >> 4) & 1;
    f.italic = (mode >> 5) & 1;
    f.underline = (mode >> 6) & 1;
    f.strikethrough = (mode >> 7) & 1;
    f.foreground = hasColour ? (colour & 0x0F) : 0;
    f.background = hasColour ? (colour >> 4) : 9;
    return f;
}

// Where one header's elements go: the segment's first byte and its characters.
struct HeaderContext {
    int segmentStart = 0;
    int segmentChars = 0;
    int formattedChars = 0;
    bool hasPrevious = false;
    uint8_t previousStart = 0;
    EmsFormatRecord previous;
};

// Accepts the result of NewObject unchecked: null is passed on as failure. The object inserted
// last becomes the current one, whatever its place in the list.
bool AddObject(EmsData* d, EmsObject* o) {
    if (!o)
        return false;
    InsertByPosition(d, o);
    d->currentObject = o;
    return true;
}

// A text-formatting element; one that fails its checks is skipped.
bool ParseFormat(EmsData* d, const uint8_t* v, int len, HeaderContext& ctx) {
    // The result true also covers a skipped element; false is kept for a failed allocation or
    // insertion, which ends the unpacking. Font size bits of 3 are among the values skipped.
    if (len < 3 || v[1] == 0 || ((v[2] >> 2) & 3) == 3)
        return true;
    const int start = v[0];
    const int chars = v[1];
    // The second test limits the sum of all accepted runs. In a segment of 10 characters, a run of
    // 6 at 0 leaves room for 4 more, so a run of 6 at 4 is skipped although it would end inside
    // the segment.
    if (start + chars > ctx.segmentChars || ctx.formattedChars + chars > ctx.segmentChars)
        return true;
    const EmsFormatRecord f = FormatFromMode(v[2], len >= 4, len >= 4 ? v[3] : 0);
    if (ctx.hasPrevious && ctx.previousStart == start && SameAttributes(ctx.previous, f))
        return true;
    EmsObject* o = NewObject(kEmsTextFormat);
    if (!o)
        return false;
    o->format = f;
    // Lengths and positions count bytes of the two-byte text. With the segment starting at byte
    // 40, a run of 5 characters from character 3 gets length 10 and position 46.
    o->format.length = static_cast<uint16_t>(2 * chars);
    o->position = static_cast<uint16_t>(ctx.segmentStart + 2 * start);
    ctx.formattedChars += chars;
    ctx.hasPrevious = true;
    ctx.previousStart = static_cast<uint8_t>(start);
    ctx.previous = f;
    return AddObject(d, o);
}

struct DataElement {
    uint8_t id;
    uint8_t type;
    int length;  // the element length the identifier requires
    uint8_t width, height, frames;
};

// Each length is one position byte plus the bitmap data at 1 bit per pixel: four 16x16 frames take
// 4 * 32 + 1 = 129 bytes, and a single 16x16 picture takes 32 + 1 = 33. Pictures have 0 frames.
constexpr DataElement kDataElements[] = {
    {0x0E, kEmsUserAnim, 129, 16, 16, 4},
    {0x0F, kEmsUserAnim, 33, 8, 8, 4},
    {0x10, kEmsPicture, 129, 32, 32, 0},
    {0x11, kEmsPicture, 33, 16, 16, 0},
};

// Sounds, melodies, animations and pictures; false when malformed or when
// the object cannot be allocated.
bool ParseObject(EmsData* d, uint8_t id, const uint8_t* v, int len, const HeaderContext& ctx) {
    const uint16_t position = static_cast<uint16_t>(ctx.segmentStart + 2 * v[0]);
    if (id == 0x0B || id == 0x0D) {
        const uint8_t limit = id == 0x0B ? 9 : 14;
        if (len < 2 || v[1] > limit)
            return false;
        EmsObject* o = NewObject(id == 0x0B ? kEmsPredefinedSound : kEmsPredefinedAnim);
        if (o) {
            o->value = v[1];
            o->position = position;
        }
        return AddObject(d, o);
    }
    EmsObjectData data;
    uint8_t type = kEmsPicture;
    const uint8_t* bytes = v + 1;
    if (id == 0x0C) {
        if (len < 2 || len > 129)
            return false;
        type = kEmsUserMelody;
    } else if (id == 0x12) {
        // The width comes in bytes and the height in rows after the position byte, so 2 and 16
        // need a length of 2 * 16 + 3 = 35. The last test keeps the pixel width within uint8_t,
        // which allows at most 31 bytes, or 248 pixels. A zero width or height fails too, as the
        // length would have to be 3.
        if (len < 4 || v[1] * v[2] + 3 != len || v[1] * 8 > 255)
            return false;
        data.width = static_cast<uint8_t>(v[1] * 8);
        data.height = v[2];
        bytes = v + 3;
    } else {
        // The search always finds an entry: ParseHeader passes only 0x0B to 0x12, and the branches
        // above take all of these but 0x0E to 0x11. Widening that range needs a new branch or
        // table entry, or e would be the end pointer.
        const auto* e = std::find_if(std::begin(kDataElements), std::end(kDataElements),
                                     [id](const DataElement& x) { return x.id == id; });
        if (len != e->length)
            return false;
        type = e->type;
        data.width = e->width;
        data.height = e->height;
        data.frames = e->frames;
    }
    EmsObject* o = NewObject(type);
    if (!o)
        return false;
    // The object is not in the list yet, so nothing else would free it if copying the bytes runs
    // out of memory.
    try {
        data.bytes.assign(bytes, v + len);
        o->data = std::move(data);
    } catch (const std::bad_alloc&) {
        delete o;
        return false;
    }
    o->position = position;
    return AddObject(d, o);
}

std::vector<const EmsObject*> ObjectList(const EmsData* d) {
    std::vector<const EmsObject*> all;
    for (const EmsObject* o = d->firstObject; o; o = o->next)
        all.push_back(o);
    return all;
}

// Objects are told apart by pointer, not by position: one placed after the last character of the
// previous segment has the same position as one at the start of this segment.
void DropObjectsNotIn(EmsData* d, const std::vector<const EmsObject*>& keep) {
    for (EmsObject* o = d->firstObject; o;) {
        EmsObject* next = o->next;
        if (std::find(keep.begin(), keep.end(), o) == keep.end()) {
            if (d->currentObject == o)
                d->currentObject = nullptr;
            Unlink(d, o);
            delete o;
        }
        o = next;
    }
}

// Parses one user-data header (length octet first); false ends the unpacking.
bool ParseHeader(EmsData* d, const uint8_t* header, HeaderContext& ctx) {
    // One past the last header byte, as the length octet does not count itself. The caller has
    // already checked that the segment holds this many bytes.
    const int end = 1 + header[0];
    if (header[0] > kMaxParsedHeaderOctet)
        return true;
    for (int at = 1; at + 2 <= end;) {
        const uint8_t id = header[at];
        const int len = header[at + 1];
        // An element that claims more bytes than the header has left ends the parsing without
        // failure, so the elements before it and the segment's text are kept.
        if (at + 2 + len > end)
            break;
        const uint8_t* v = header + at + 2;
        at += 2 + len;
        if (id == 0x04 && len == 2) {
            d->portAddressing = 1;
            d->destinationPort = v[0];
            d->originatorPort = v[1];
        } else if (id == 0x05 && len == 4) {
            d->portAddressing = 1;
            d->destinationPort = static_cast<uint16_t>(v[0] << 8 | v[1]);
            d->originatorPort = static_cast<uint16_t>(v[2] << 8 | v[3]);
        } else if (id == 0x0A) {
            if (len >= 1 && v[0] < ctx.segmentChars && !ParseFormat(d, v, len, ctx))
                return false;
        } else if (id >= 0x0B && id <= 0x12) {
            if (len < 1)
                return false;
            // An object may stand right after the last character, hence <= here, while a format
            // run needs at least one character to cover and is tested with <.
            if (v[0] <= ctx.segmentChars && !ParseObject(d, id, v, len, ctx))
                return false;
        }
        // Concatenation (0x00, 0x08), the 0x14-0x17 elements and unknown
        // identifiers are skipped.
    }
    return true;
}

}  // namespace

}  // namespace ems

using namespace ems;

int32_t EmsUnpackSegment(EmsData* data, uint8_t headerPresent, uint8_t segmentCount,
                         const uint8_t* const* segments, const uint8_t* lengths) {
    if (const int32_t s = CheckData(data))
        return s;
    if (segmentCount == 0 || (segmentCount > 1 && !headerPresent))
        return kEmsBadParam;
    if (!segments || !lengths)
        return kEmsNullPointer;
    // Single null segments are allowed and become placeholders; only a message with no segment at
    // all is refused.
    if (std::all_of(segments, segments + segmentCount, [](const uint8_t* s) { return !s; }))
        return kEmsNullPointer;
    // The previous content goes only after the last error return. From here on, a segment that
    // stops the loop still gives kEmsOk, with the text gathered before it.
    FreeObjects(data);
    data->textLength = 0;
    data->portAddressing = 0;
    data->originatorPort = data->destinationPort = 0;
    for (int k = 0; k < segmentCount; ++k) {
        const uint8_t* seg = segments[k];
        const int len = lengths[k];
        if (!seg || (headerPresent && len > 0 && seg[0] > kMaxHeaderOctet)) {
            AppendMissing(data);
            continue;
        }
        // An empty segment that should have a header is given a header size of 1, so the next
        // check stops the loop before seg[0] is read.
        const int header = headerPresent ? (len > 0 ? seg[0] + 1 : 1) : 0;
        if (len < header)
            break;
        const int textBytes = len - header;
        // In coding 8 an odd last byte is dropped. A 140-byte segment whose length octet is 5 has
        // 6 header bytes and 134 text bytes, which make 67 characters.
        int chars = data->coding == 8 ? textBytes / 2 : textBytes;
        const int room = (kEmsTextBufferBytes - data->textLength) / 2;
        const bool cut = chars > room;
        // The count is cut before the header is parsed, so that objects are checked against the
        // characters that will really be stored.
        chars = std::min(chars, room);
        HeaderContext ctx;
        ctx.segmentStart = data->textLength;
        ctx.segmentChars = chars;
        if (header) {
            const std::vector<const EmsObject*> before = ObjectList(data);
            if (!ParseHeader(data, seg, ctx)) {
                // The segment's text is dropped, and with it every object its
                // header placed in that text.
                DropObjectsNotIn(data, before);
                break;
            }
        }
        const uint8_t* text = seg + header;
        for (int c = 0; c < chars; ++c) {
            AppendChar(data, data->coding == 8 ? static_cast<char16_t>(text[2 * c] << 8 | text[2 * c + 1])
                                               : SmsByteToChar(text[c]));
        }
        if (cut)
            break;
    }
    Normalize(data);
    data->concatenated = segmentCount > 1;
    Relayout(data);
    EmsCursorReset(data);
    return kEmsOk;
}
