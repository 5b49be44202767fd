#pragma once
// Pure text helpers of the simulated modem: case folding, hexadecimal, the
// character sets of the AT link (IRA, UCS2, the SIM 0x81 form), number range
// lists and dial strings. No I/O, no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

std::string toUpperAscii(std::string_view s);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
bool equalsNoCase(std::string_view a, std::string_view b);

// A decimal integer with an optional sign and surrounding blanks; nothing else.
std::optional<int> parseInt(std::string_view s);
// A hexadecimal number of 1 to 8 digits.
std::optional<unsigned> parseHex(std::string_view s);

std::string hexEncode(const std::vector<uint8_t>& bytes);
// Pairs of hexadecimal digits (either case); nullopt for odd length or other characters.
std::optional<std::vector<uint8_t>> hexDecode(std::string_view hex);

// "UCS2" text: four uppercase hexadecimal digits per UTF-16 unit.
std::string ucs2Encode(std::u16string_view text);
std::optional<std::u16string> ucs2Decode(std::string_view hex);

// The SIM's 0x81 alpha form (header 81, count, base / 128, then one octet per
// character) as hexadecimal text; nullopt when the text does not fit one half-page.
std::optional<std::string> sim81Encode(std::u16string_view text);
std::optional<std::u16string> sim81Decode(std::string_view hex);

std::u16string latin1ToU16(std::string_view s);
// Characters above U+00FF become '?'.
std::string u16ToLatin1(std::u16string_view s);
std::u16string utf8ToU16(std::string_view s);
std::string u16ToUtf8(std::u16string_view s);

// The character sets of AT+CSCS that the modem knows.
bool isKnownCharset(std::string_view name);
// Text of a command parameter in the selected character set; nullopt when malformed.
std::optional<std::u16string> decodeText(std::string_view charset, std::string_view text);
// Text for a reply line in the selected character set.
std::string encodeText(std::string_view charset, std::u16string_view text);

// Dial strings: digits, '*', '#', '+', 'A'-'D', 'P', 'W', ',' and blanks; not empty.
bool isDialString(std::string_view s);
// Phone numbers of stored entries: an optional leading '+', then digits, '*', '#'.
bool isPhoneNumber(std::string_view s);

// Number lists such as "0,1,50-60" (cell broadcast identifiers and coding schemes).
struct Range {
    int lo = 0;
    int hi = 0;
    bool operator==(const Range&) const = default;
};
std::optional<std::vector<Range>> parseRanges(std::string_view text);
std::string formatRanges(const std::vector<Range>& ranges);
// Union and difference, kept sorted and merged.
std::vector<Range> addRanges(std::vector<Range> to, const std::vector<Range>& add);
std::vector<Range> removeRanges(const std::vector<Range>& from, const std::vector<Range>& remove);
bool inRanges(const std::vector<Range>& ranges, int value);

}  // namespace modemsim
