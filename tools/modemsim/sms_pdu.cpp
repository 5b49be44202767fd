/*
 * Turns text, numbers and times into the hex PDUs that a network would deliver to a modem, and
 * reads the few fields wanted from a PDU that a program submits. For a delivered message, text is
 * first cut by slices() into UserData pieces, callers add any user-data header, and deliverPdu()
 * joins the service centre, sender, time stamp and packed body. Broadcast pages and status reports
 * have layouts of their own but use the same packing and address helpers. The functions keep
 * nothing between calls. Text or senders that cannot be encoded give nullopt or an empty vector,
 * not a shortened message.
 */
#include "tools/modemsim/sms_pdu.h"

#include <algorithm>
#include <cstddef>
#include <ctime>

#include "tools/modemsim/at_text.h"

namespace modemsim {

namespace {

// GSM 03.38 default alphabet, indexed by septet value.
constexpr char16_t kGsm7[128] = {
    u'@', u'£', u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å',
    u'Δ', u'_', u'Φ', u'Γ', u'Λ', u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', 0xFFFF, u'Æ', u'æ', u'ß', u'É',
    u' ', u'!', u'"', u'#', u'¤', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'¡', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'Ä', u'Ö', u'Ñ', u'Ü', u'§',
    u'¿', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö', u'ñ', u'ü', u'à',
};

// The extension table (3GPP TS 23.038 6.2.1.1): each character is the
// escape 0x1B followed by its code.
constexpr uint8_t kGsm7Escape = 0x1B;
// One row of the extension table: the character in UTF-16 and the code sent after the escape. It
// costs two septets in every length limit below.
struct ExtensionChar {
    char16_t c;
    uint8_t code;
};
constexpr ExtensionChar kGsm7Extension[] = {
    {u'\f', 0x0A}, {u'^', 0x14}, {u'{', 0x28}, {u'}', 0x29}, {u'\\', 0x2F},
    {u'[', 0x3C},  {u'~', 0x3D}, {u']', 0x3E}, {u'|', 0x40}, {u'\u20AC', 0x65},
};

// Two decimal digits in one octet with the units in the high half, the swapped order that time
// stamps use: 25 becomes 0x52. Hundreds are dropped.
uint8_t bcd(int v) { return static_cast<uint8_t>(((v % 10) << 4) | ((v / 10) % 10)); }

// The seven octets of a time stamp, from year down to second, then the time zone octet, fixed at
// zero.
std::vector<uint8_t> timeOctets(const PduTime& t) {
    return {bcd(t.year), bcd(t.month), bcd(t.day), bcd(t.hour), bcd(t.minute), bcd(t.second), 0x00};
}

// True for a non-empty string that semiOctet() can encode: decimal digits, star and hash. A
// leading plus must be taken off first, and the empty string is refused so that a lone "+" does
// not count as a number.
bool isDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if ((c < '0' || c > '9') && c != '*' && c != '#') return false;
    }
    return true;
}

// Expects a character that isDigits() accepts; anything else falls into the subtraction and gives
// a meaningless value.
uint8_t semiOctet(char c) {
    if (c == '*') return 0xA;
    if (c == '#') return 0xB;
    return static_cast<uint8_t>(c - '0');
}

// Packs two digits to an octet, the first in the low half. An odd count is closed with the filler
// 0xF: "123" becomes 0x21 0xF3.
std::vector<uint8_t> swappedDigits(const std::string& digits) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t lo = semiOctet(digits[i]);
        uint8_t hi = i + 1 < digits.size() ? semiOctet(digits[i + 1]) : 0xF;
        out.push_back(static_cast<uint8_t>((hi << 4) | lo));
    }
    return out;
}

// Reverses semiOctet(); the values 0xC to 0xF, which it has no character for, show as a question
// mark.
char digitOf(uint8_t v) { return v < 10 ? static_cast<char>('0' + v) : v == 0xA ? '*' : v == 0xB ? '#' : '?'; }

}  // namespace

// Octets left after the service centre field, whose first octet counts the octets that follow it.
// Returns -1 when the PDU is empty or that count runs past its end; a lone 0x00 gives 0.
// parseSubmit() relies on this check before it indexes beyond the field.
int tpduLength(const std::vector<uint8_t>& pdu) {
    if (pdu.empty() || pdu[0] + 1u > pdu.size()) return -1;
    return static_cast<int>(pdu.size()) - pdu[0] - 1;
}

std::optional<SubmitInfo> parseSubmit(const std::vector<uint8_t>& pdu) {
    if (tpduLength(pdu) < 0) return std::nullopt;
    // Index of the first octet after the service centre field. The four octets read from here are
    // the flags, message reference, address length and address type.
    size_t i = pdu[0] + 1u;
    if (i + 4 > pdu.size()) return std::nullopt;
    uint8_t first = pdu[i];
    // The low two bits give the message type, and 01 is SMS-SUBMIT; other types lay out their
    // fields differently.
    if ((first & 0x03) != 0x01) return std::nullopt;
    SubmitInfo info;
    info.statusReport = (first & 0x20) != 0;
    info.reference = pdu[i + 1];
    size_t digits = pdu[i + 2];
    uint8_t type = pdu[i + 3];
    // The address length counts digits, not octets, so an odd count is rounded up: 11 digits take
    // 6 octets.
    size_t octets = (digits + 1) / 2;
    if (i + 4 + octets + 3 > pdu.size()) return std::nullopt;  // then PID, DCS and UDL at least
    // Type-of-number 1 means international, written with a leading plus.
    if ((type & 0x70) == 0x10) info.destination = "+";
    for (size_t k = 0; k < digits; ++k) {
        uint8_t o = pdu[i + 4 + k / 2];
        // Even positions are in the low half of the octet, odd ones in the high half. The loop
        // ends at the digit count, so the filler of an odd-length number is never read.
        info.destination += digitOf(k % 2 == 0 ? (o & 0xF) : (o >> 4));
    }
    return info;
}

// Address field with its length in digits, the plus not counted: "+4917" becomes 04 91 94 71. The
// digits are not checked here, so callers must pass ones that semiOctet() knows.
std::vector<uint8_t> encodeAddress(const std::string& number) {
    bool international = !number.empty() && number[0] == '+';
    std::string digits = international ? number.substr(1) : number;
    std::vector<uint8_t> out{static_cast<uint8_t>(digits.size()), static_cast<uint8_t>(international ? 0x91 : 0x81)};
    auto body = swappedDigits(digits);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> encodeServiceCentre(const std::string& number) {
    if (number.empty()) return {0x00};
    auto address = encodeAddress(number);
    // The service centre field counts octets where other addresses count digits, so the length is
    // replaced: "+4917" becomes 03 91 94 71.
    address[0] = static_cast<uint8_t>(address.size() - 1);  // octets after the length, type included
    return address;
}

PduTime currentPduTime(int64_t laterSeconds) {
    // The shift is added before the split into fields, so it carries over into hours, days and
    // months by itself.
    std::time_t t = std::time(nullptr) + static_cast<std::time_t>(laterSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The year is cut to two digits and the month made to start at 1, as bcd() and the time stamp
    // need.
    return {tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// One septet for each character of the default alphabet, two for an extension character: the euro
// sign becomes 0x1B 0x65. A single character in neither table makes the whole result nullopt,
// which slices() takes as the sign to use UCS2. Empty text gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> toGsm7(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        int found = -1;
        for (int v = 0; v < 128; ++v) {
            if (kGsm7[v] == c) {
                found = v;
                break;
            }
        }
        if (found >= 0) {
            out.push_back(static_cast<uint8_t>(found));
            continue;
        }
        const auto* ext = std::find_if(std::begin(kGsm7Extension), std::end(kGsm7Extension),
                                       [c](const ExtensionChar& e) { return e.c == c; });
        if (ext == std::end(kGsm7Extension)) return std::nullopt;
        out.push_back(kGsm7Escape);
        out.push_back(ext->code);
    }
    return out;
}

// Lays septets end to end, lowest bit first, in the fewest whole octets, so 160 septets fill 140
// octets. Septets 0x68 0x65 become 0xE8 0x32: the low bit of the second goes into the top bit of
// the first octet, and its other six bits start the next.
std::vector<uint8_t> packSeptets(const std::vector<uint8_t>& septets) {
    std::vector<uint8_t> out((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        size_t bit = i * 7;
        unsigned v = septets[i] & 0x7Fu;
        out[bit / 8] |= static_cast<uint8_t>(v << (bit % 8));
        // A septet starting at bit 0 or 1 fits in its octet; from bit 2 on, its upper bits spill
        // into the following one.
        if (bit % 8 > 1 && bit / 8 + 1 < out.size()) out[bit / 8 + 1] |= static_cast<uint8_t>(v >> (8 - bit % 8));
    }
    return out;
}

namespace {

// How many septets from `from` on make a part of at most `step`: an escape
// and the code after it are never cut apart.
size_t gsm7Take(const std::vector<uint8_t>& septets, size_t from, size_t step) {
    size_t k = from;
    while (k < septets.size()) {
        const size_t unit = septets[k] == kGsm7Escape && k + 1 < septets.size() ? 2 : 1;
        // With a limit of 153, an escape in the 153rd place stays out with its code, and the part
        // is 152 septets long. The limits passed in are far above two, so each call takes at least
        // one septet and the callers' loops advance.
        if (k + unit - from > step) break;
        k += unit;
    }
    return k - from;
}

// What one PDU carries after its time stamp: the coding, the user-data
// header (without its length octet; empty for none) and the body.
struct UserData {
    // Selects which body counts: units when true, septets when false.
    bool ucs2 = false;
    std::vector<uint8_t> header;
    std::vector<uint8_t> septets;  // the 7-bit body
    std::u16string units;          // the UCS2 body
};

// Limits of the user data in one message: 160 septets or 140 octets, which are the same number of
// bits.
constexpr size_t kMaxSeptets = 160;
constexpr size_t kMaxOctets = 140;
constexpr size_t kPartSeptets = 153;  // 160 less the concatenation header's seven septets
constexpr size_t kPartUnits = 67;     // 70 less the header's six octets, rounded down to units
// The part count and the sequence number each have one octet in the concatenation header.
constexpr size_t kMaxParts = 255;
constexpr size_t kBroadcastPageSeptets = 93;
// The page number and the page count each have four bits in the page octet.
constexpr int kMaxBroadcastPages = 15;

// The originating address field: digits, or up to 11 GSM characters as an
// alphanumeric sender; nullopt for anything else.
std::optional<std::vector<uint8_t>> originator(const std::string& from) {
    if (from.empty()) return std::nullopt;
    // A plus sign followed by no digits is not a number and goes on to be tried as an alphanumeric
    // sender.
    if (isDigits(from[0] == '+' ? from.substr(1) : from)) return encodeAddress(from);
    auto septets = toGsm7(utf8ToU16(from));
    if (!septets || septets->empty() || septets->size() > 11) return std::nullopt;
    // The length is in used semi-octets, rounded up: 11 septets are 77 bits, so 20. The limit of
    // 11 counts septets, so an extension character uses two of them.
    std::vector<uint8_t> out{static_cast<uint8_t>((septets->size() * 7 + 3) / 4), 0xD0};  // semi-octets, alphanumeric
    auto packed = packSeptets(*septets);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// Builds the whole message in field order and returns it as hex, or nullopt when the sender cannot
// be encoded or header and body together exceed one message. The caller sets the header without
// its length octet, which is added here.
std::optional<std::string> deliverPdu(const std::string& serviceCentre, const std::string& from, const UserData& ud,
                                      const PduTime& time) {
    auto sender = originator(from);
    if (!sender) return std::nullopt;
    std::vector<uint8_t> pdu = encodeServiceCentre(serviceCentre);
    pdu.push_back(ud.header.empty() ? 0x04 : 0x44);  // SMS-DELIVER, no more messages waiting, UDHI
    pdu.insert(pdu.end(), sender->begin(), sender->end());
    pdu.push_back(0x00);  // PID
    pdu.push_back(ud.ucs2 ? 0x08 : 0x00);
    auto ts = timeOctets(time);
    pdu.insert(pdu.end(), ts.begin(), ts.end());
    // The extra octet is the header's own length, present only when there is a header.
    const size_t headerOctets = ud.header.empty() ? 0 : ud.header.size() + 1;
    if (!ud.ucs2) {
        // The header takes whole septets: fill bits pad it to the next boundary.
        const size_t headerSeptets = (headerOctets * 8 + 6) / 7;
        // For 7-bit text the length field counts septets, header included. A concatenation header
        // is 6 octets or 48 bits, so it takes 7 septets, and with 153 of text makes exactly 160.
        const size_t length = headerSeptets + ud.septets.size();
        if (length > kMaxSeptets) return std::nullopt;
        // Zero septets hold the header's place so that packing puts the text on a septet boundary;
        // the header octets are then written over them. They never reach the text, since the
        // placeholders cover at least as many bits: 49 for the 48 of a concatenation header.
        std::vector<uint8_t> all(headerSeptets, 0);
        all.insert(all.end(), ud.septets.begin(), ud.septets.end());
        auto packed = packSeptets(all);
        if (headerOctets) {
            packed[0] = static_cast<uint8_t>(ud.header.size());
            std::copy(ud.header.begin(), ud.header.end(), packed.begin() + 1);
        }
        pdu.push_back(static_cast<uint8_t>(length));
        pdu.insert(pdu.end(), packed.begin(), packed.end());
    } else {
        // For UCS2 the length field counts octets, and no fill bits are needed. Units go out high
        // octet first.
        const size_t length = headerOctets + ud.units.size() * 2;
        if (length > kMaxOctets) return std::nullopt;
        pdu.push_back(static_cast<uint8_t>(length));
        if (headerOctets) {
            pdu.push_back(static_cast<uint8_t>(ud.header.size()));
            pdu.insert(pdu.end(), ud.header.begin(), ud.header.end());
        }
        for (char16_t c : ud.units) {
            pdu.push_back(static_cast<uint8_t>(c >> 8));
            pdu.push_back(static_cast<uint8_t>(c & 0xFF));
        }
    }
    return hexEncode(pdu);
}

// The slices of a text: the 7-bit septets when coding allows and the text
// is in the alphabet, else the UCS2 units; one slice when the whole fits.
std::vector<UserData> slices(const std::u16string& text, TextCoding coding) {
    std::vector<UserData> out;
    auto septets = coding == TextCoding::Auto ? toGsm7(text) : std::nullopt;
    if (septets) {
        // The smaller step applies as soon as the whole text does not fit, because then every part
        // carries a header: 161 septets become 153 and 8. Empty text gives no slice at all, which
        // callers must handle.
        const size_t step = septets->size() <= kMaxSeptets ? kMaxSeptets : kPartSeptets;
        for (size_t i = 0; i < septets->size();) {
            const size_t take = gsm7Take(*septets, i, step);
            UserData ud;
            ud.septets.assign(septets->begin() + static_cast<std::ptrdiff_t>(i),
                              septets->begin() + static_cast<std::ptrdiff_t>(i + take));
            out.push_back(std::move(ud));
            i += take;
        }
        return out;
    }
    const size_t step = text.size() <= kMaxOctets / 2 ? kMaxOctets / 2 : kPartUnits;
    for (size_t i = 0; i < text.size();) {
        size_t take = std::min(step, text.size() - i);
        const char16_t last = text[i + take - 1];
        // When the cut falls just after a high surrogate, that unit moves to the next part,
        // leaving 66 units instead of 67. A part cannot become empty, since more text follows only
        // after a full step.
        if (i + take < text.size() && last >= 0xD800 && last <= 0xDBFF) --take;  // keep the pair together
        UserData ud;
        ud.ucs2 = true;
        ud.units = text.substr(i, take);
        out.push_back(std::move(ud));
        i += take;
    }
    return out;
}

}  // namespace

// One message or nothing: text needing several parts gives nullopt. Empty text is allowed here and
// gives a message with an empty 7-bit body, whereas makeDeliverPdus() returns no PDU for it.
std::optional<std::string> makeDeliverPdu(const std::string& serviceCentre, const std::string& from,
                                          const std::u16string& text, const PduTime& time) {
    auto parts = slices(text, TextCoding::Auto);
    if (parts.size() > 1) return std::nullopt;
    return deliverPdu(serviceCentre, from, parts.empty() ? UserData{} : parts.front(), time);
}

// The parts in sequence order, all with the same time stamp and reference. A text that fits one
// message goes out without a concatenation header. If one part cannot be built, the result is
// empty, so a caller never gets an incomplete set.
std::vector<std::string> makeDeliverPdus(const std::string& serviceCentre, const std::string& from,
                                         const std::u16string& text, const PduTime& time, uint8_t reference,
                                         TextCoding coding) {
    std::vector<UserData> parts = slices(text, coding);
    if (parts.empty() || parts.size() > kMaxParts) return {};
    std::vector<std::string> pdus;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts.size() > 1) {
            // Concatenated message, 8-bit reference: reference, count, sequence number.
            parts[i].header = {0x00, 0x03, reference, static_cast<uint8_t>(parts.size()), static_cast<uint8_t>(i + 1)};
        }
        auto pdu = deliverPdu(serviceCentre, from, parts[i], time);
        if (!pdu) return {};
        pdus.push_back(std::move(*pdu));
    }
    return pdus;
}

// A picture element of 33 octets: the position in the text, then 32 octets of bitmap. Shorter
// input is filled up with zeros and longer input is cut.
EmsElement emsSmallPicture(uint8_t position, const std::vector<uint8_t>& bits) {
    EmsElement e{0x11, std::vector<uint8_t>(1 + 32, 0)};
    e.data[0] = position;
    std::copy_n(bits.begin(), std::min<size_t>(bits.size(), 32), e.data.begin() + 1);
    return e;
}

// The position octet comes before the melody text. Its length is not limited here;
// makeEmsDeliverPdu() refuses what does not fit.
EmsElement emsUserMelody(uint8_t position, const std::string& imelody) {
    EmsElement e{0x0C, std::vector<uint8_t>(1 + imelody.size())};
    e.data[0] = position;
    std::copy(imelody.begin(), imelody.end(), e.data.begin() + 1);
    return e;
}

// Puts the elements one after another in the user-data header, each as identifier, length and
// data. A small picture makes 35 octets, 36 with the header's length octet; that takes 42 septets
// and leaves 118 for 7-bit text.
std::optional<std::string> makeEmsDeliverPdu(const std::string& serviceCentre, const std::string& from,
                                             const std::u16string& text, const std::vector<EmsElement>& elements,
                                             const PduTime& time) {
    std::vector<UserData> parts = slices(text, TextCoding::Auto);
    if (parts.size() > 1) return std::nullopt;
    UserData ud = parts.empty() ? UserData{} : parts.front();
    for (const EmsElement& e : elements) {
        // An element's length is a single octet.
        if (e.data.size() > 255) return std::nullopt;
        ud.header.push_back(e.iei);
        ud.header.push_back(static_cast<uint8_t>(e.data.size()));
        ud.header.insert(ud.header.end(), e.data.begin(), e.data.end());
    }
    // Leaves room for the header's length octet within the 140; deliverPdu() then checks header
    // and text together.
    if (ud.header.size() > kMaxOctets - 1) return std::nullopt;
    return deliverPdu(serviceCentre, from, ud, time);
}

// Pages of one broadcast, sharing serial number and channel. There is no UCS2 form: text outside
// the 7-bit alphabet gives no pages, as do empty text and text of more than 15 pages.
std::vector<std::string> makeBroadcastPages(int channel, int serial, const std::u16string& text) {
    auto septets = toGsm7(text);
    if (!septets || septets->empty()) return {};
    std::vector<std::vector<uint8_t>> bodies;
    for (size_t i = 0; i < septets->size();) {
        const size_t take = gsm7Take(*septets, i, kBroadcastPageSeptets);
        bodies.emplace_back(septets->begin() + static_cast<std::ptrdiff_t>(i),
                            septets->begin() + static_cast<std::ptrdiff_t>(i + take));
        i += take;
    }
    const size_t count = bodies.size();
    if (count > static_cast<size_t>(kMaxBroadcastPages)) return {};
    std::vector<std::string> pages;
    for (size_t p = 0; p < count; ++p) {
        std::vector<uint8_t>& body = bodies[p];
        // Pages have a fixed size, so a short body is filled up: 93 septets pack into 82 octets,
        // and with the six header octets each page has 88.
        body.resize(kBroadcastPageSeptets, 0x0D);  // carriage returns fill the page
        std::vector<uint8_t> page{static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial),
                                  static_cast<uint8_t>(channel >> 8), static_cast<uint8_t>(channel),
                                  0x0F,  // GSM 7-bit, language unspecified
                                  static_cast<uint8_t>(((p + 1) << 4) | count)};
        auto packed = packSeptets(body);
        page.insert(page.end(), packed.begin(), packed.end());
        pages.push_back(hexEncode(page));
    }
    return pages;
}

// Report that a submitted message arrived. Only the low eight bits of the reference are sent,
// matching the one octet that parseSubmit() reads. The recipient is encoded as a number, without
// the alphanumeric form that deliverPdu() allows for senders.
std::string makeStatusReportPdu(const std::string& serviceCentre, int reference, const std::string& recipient,
                                const PduTime& time) {
    std::vector<uint8_t> pdu = encodeServiceCentre(serviceCentre);
    pdu.push_back(0x06);  // SMS-STATUS-REPORT
    pdu.push_back(static_cast<uint8_t>(reference & 0xFF));
    auto a = encodeAddress(recipient);
    pdu.insert(pdu.end(), a.begin(), a.end());
    auto ts = timeOctets(time);
    pdu.insert(pdu.end(), ts.begin(), ts.end());  // service centre time stamp
    pdu.insert(pdu.end(), ts.begin(), ts.end());  // discharge time
    pdu.push_back(0x00);                          // received by the recipient
    return hexEncode(pdu);
}

}  // namespace modemsim
