/*
 * Converts between the text forms found on an AT command line and the values the simulator works
 * with. Texts are held as UTF-16; decodeText and encodeText pick the conversion by the name of the
 * character set, with the 0x81 form falling back to plain UCS2 hex. The number and hex parsers
 * return nullopt on bad input, and the decoders and parseRanges built on them pass that on. The
 * range functions keep lists of closed integer intervals, which addRanges sorts and merges.
 * Nothing is kept between calls.
 */
#include "tools/modemsim/at_text.h"

#include <algorithm>
#include <cstdio>

namespace modemsim {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Half-pages that the 0x81 form can address, as the SIM alpha coding allows.
unsigned halfPageBase(char16_t c) {
    // Zero means ASCII, which fits beside any half-page. Otherwise the low seven bits are cleared:
    // U+0416 gives 0x0400.
    if (c < 0x80) return 0;
    return static_cast<unsigned>(c) & ~0x7Fu;
}

}  // namespace

std::string toUpperAscii(std::string_view s) {
    std::string out(s);
    // Only a to z change, whatever the locale; bytes from 0x80 up stay as they are.
    for (char& c : out) c = upper(c);
    return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (upper(s[i]) != upper(prefix[i])) return false;
    }
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

std::optional<int> parseInt(std::string_view s) {
    s = trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Nine digits at most keep the value within a 32-bit int (999999999), so the loop needs no
    // overflow check. The sign is already gone, but leading zeros count.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::optional<unsigned> parseHex(std::string_view s) {
    s = trim(s);
    // Eight hex digits just fill a 32-bit unsigned.
    if (s.empty() || s.size() > 8) return std::nullopt;
    unsigned value = 0;
    for (char c : s) {
        int v = hexValue(c);
        if (v < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(v);
    }
    return value;
}

std::string hexEncode(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<std::vector<uint8_t>> hexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexValue(hex[i]);
        int lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Works on UTF-16 units, four digits each: "A" becomes "0041", and a surrogate pair becomes two
// groups.
std::string ucs2Encode(std::u16string_view text) {
    std::string out;
    char buf[8];
    for (char16_t c : text) {
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

std::optional<std::u16string> ucs2Decode(std::string_view hex) {
    if (hex.size() % 4 != 0) return std::nullopt;
    std::u16string out;
    for (size_t i = 0; i < hex.size(); i += 4) {
        auto unit = parseHex(hex.substr(i, 4));
        if (!unit) return std::nullopt;
        out.push_back(static_cast<char16_t>(*unit));
    }
    return out;
}

// Builds the header 0x81, the character count and the half-page number, then one octet for each
// character. U+0416 alone has base 0x0400, so number 8 and octet 0x16 + 0x80 = 0x96, giving
// "81010896".
std::optional<std::string> sim81Encode(std::u16string_view text) {
    if (text.empty() || text.size() > 255) return std::nullopt;
    unsigned base = 0;
    for (char16_t c : text) {
        unsigned b = halfPageBase(c);
        if (b == 0) continue;
        if (base == 0) base = b;
        // One header holds one half-page, so a text that mixes two of them can't take this form.
        if (b != base) return std::nullopt;
    }
    // Base 0 means that the text is all ASCII and has no half-page to name. The number must also
    // fit one octet, which rules out characters from U+8000 up (0x8000 / 128 = 256).
    if (base == 0 || base / 128 > 255) return std::nullopt;
    std::vector<uint8_t> octets{0x81, static_cast<uint8_t>(text.size()), static_cast<uint8_t>(base / 128)};
    for (char16_t c : text) {
        octets.push_back(c < 0x80 ? static_cast<uint8_t>(c) : static_cast<uint8_t>(c - base + 128));
    }
    return toUpperAscii(hexEncode(octets));
}

std::optional<std::u16string> sim81Decode(std::string_view hex) {
    auto octets = hexDecode(hex);
    if (!octets || octets->size() < 3 || (*octets)[0] != 0x81) return std::nullopt;
    size_t count = (*octets)[1];
    unsigned base = static_cast<unsigned>((*octets)[2]) * 128;
    // The count must match the octets exactly, so neither a cut text nor one with trailing octets
    // is taken for this form.
    if (octets->size() != count + 3) return std::nullopt;
    std::u16string out;
    for (size_t i = 3; i < octets->size(); ++i) {
        uint8_t o = (*octets)[i];
        // Undoes the encoding: with base 0x0400 the octet 0x96 gives 0x0400 + 0x96 - 0x80 =
        // U+0416, while octets below 0x80 are plain ASCII.
        out.push_back(o < 0x80 ? static_cast<char16_t>(o) : static_cast<char16_t>(base + o - 128));
    }
    return out;
}

std::u16string latin1ToU16(std::string_view s) {
    std::u16string out;
    // The unsigned loop variable matters: where char is signed, 0xE9 would otherwise widen to
    // 0xFFE9 instead of U+00E9.
    for (unsigned char c : s) out.push_back(static_cast<char16_t>(c));
    return out;
}

std::string u16ToLatin1(std::u16string_view s) {
    std::string out;
    // Lossy: each unit above 0xFF becomes '?', so a surrogate pair leaves two.
    for (char16_t c : s) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::u16string utf8ToU16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The defaults serve a stray byte or a sequence cut off by the end of the text: U+FFFD is
        // put out and one byte is skipped, so the loop still moves on.
        unsigned cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            // The lead byte gives the high bits and the next byte six more: C3 A9 is (3 << 6) |
            // 0x29 = U+00E9.
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        if (cp >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and whose low ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string u16ToUtf8(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Joins the pair D83D DE00 into 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of
            // i keeps the low half from being written again.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // U+00E9 splits into 3 and 0x29, which gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// The comparison is exact, so a lower-case name is not known.
bool isKnownCharset(std::string_view name) {
    return name == "IRA" || name == "GSM" || name == "UCS2" || name == "UCS2_0x81";
}

std::optional<std::u16string> decodeText(std::string_view charset, std::string_view text) {
    if (charset == "UCS2") return ucs2Decode(text);
    if (charset == "UCS2_0x81") {
        // A name in the 0x81 form starts with its header; anything else is plain UCS2.
        if (auto t = sim81Decode(text)) return t;
        // Also reached when the 0x81 header is there but the octets don't fit it; nullopt comes
        // only if this reading fails too.
        return ucs2Decode(text);
    }
    // Any other name is read byte for byte, which can't fail.
    return latin1ToU16(text);
}

std::string encodeText(std::string_view charset, std::u16string_view text) {
    if (charset == "UCS2") return ucs2Encode(text);
    if (charset == "UCS2_0x81") {
        if (auto t = sim81Encode(text)) return *t;
        // Plain ASCII, an empty text and a mix of half-pages all end up here, as sim81Encode
        // refuses them.
        return ucs2Encode(text);
    }
    return u16ToLatin1(text);
}

bool isDialString(std::string_view s) {
    // The test below holds for an empty or all-blank string, so that case is refused first.
    if (trim(s).empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+' || (c >= 'A' && c <= 'D') ||
               (c >= 'a' && c <= 'd') || c == 'P' || c == 'p' || c == 'W' || c == 'w' || c == ',' || c == ' ';
    });
}

bool isPhoneNumber(std::string_view s) {
    // Only one leading '+' is dropped, so a '+' further on fails the test. An empty string passes.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; });
}

std::optional<std::vector<Range>> parseRanges(std::string_view text) {
    std::vector<Range> out;
    text = trim(text);
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view piece = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        // Empty pieces are skipped, not refused: "1,,3" reads as 1 and 3.
        if (piece.empty()) continue;
        size_t dash = piece.find('-');
        auto lo = parseInt(piece.substr(0, dash));
        auto hi = dash == std::string_view::npos ? lo : parseInt(piece.substr(dash + 1));
        // A leading minus counts as the dash, so "-5" has no lower bound and is refused, as is a
        // reversed range such as "7-3".
        if (!lo || !hi || *lo < 0 || *hi < *lo) return std::nullopt;
        // Adding piece by piece keeps the result sorted and merged whatever the order of the
        // input: "4,9,1-3" gives 1-4 and 9.
        out = addRanges(std::move(out), {Range{*lo, *hi}});
    }
    return out;
}

std::string formatRanges(const std::vector<Range>& ranges) {
    std::string out;
    for (const Range& r : ranges) {
        if (!out.empty()) out += ',';
        out += std::to_string(r.lo);
        if (r.hi != r.lo) out += '-' + std::to_string(r.hi);
    }
    return out;
}

std::vector<Range> addRanges(std::vector<Range> to, const std::vector<Range>& add) {
    to.insert(to.end(), add.begin(), add.end());
    // Once sorted by lower bound, a range can only touch the last one merged, so a single pass is
    // enough.
    std::sort(to.begin(), to.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
    std::vector<Range> merged;
    for (const Range& r : to) {
        // The + 1 also joins neighbours that don't overlap: 1-3 and 4-6 become 1-6.
        if (!merged.empty() && r.lo <= merged.back().hi + 1) {
            // The larger end is kept because a range may lie inside the one before: 1-9 with 2-3
            // stays 1-9.
            merged.back().hi = std::max(merged.back().hi, r.hi);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

std::vector<Range> removeRanges(const std::vector<Range>& from, const std::vector<Range>& remove) {
    std::vector<Range> out = from;
    // Each cut works on what the earlier ones left, so the cuts may overlap one another.
    for (const Range& cut : remove) {
        std::vector<Range> next;
        for (const Range& r : out) {
            if (cut.hi < r.lo || cut.lo > r.hi) {
                next.push_back(r);
                continue;
            }
            // Up to two pieces remain: 1-10 without 4-6 leaves 1-3 and 7-10. A cut that covers the
            // whole range leaves none.
            if (cut.lo > r.lo) next.push_back({r.lo, cut.lo - 1});
            if (cut.hi < r.hi) next.push_back({cut.hi + 1, r.hi});
        }
        out = std::move(next);
    }
    return out;
}

bool inRanges(const std::vector<Range>& ranges, int value) {
    // Both ends belong to the range, and an empty list contains nothing.
    return std::any_of(ranges.begin(), ranges.end(), [value](const Range& r) { return value >= r.lo && value <= r.hi; });
}

}  // namespace modemsim
