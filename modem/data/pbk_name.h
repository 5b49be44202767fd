#pragma once
// Contact names on the AT link: the plain ("IRA") text, "UCS2" hexadecimal
// text and the SIM alpha forms of ETSI TS 102 221 Annex A (3GPP TS 11.11
// Annex B) written as hexadecimal text: 0x80 (UCS2), 0x81 (one half-page with
// an 8-bit base) and 0x82 (one half-page with a 16-bit base). In the 0x81 and
// 0x82 forms an octet below 0x80 is a GSM default-alphabet code, so "@", "$"
// and "_" are 00, 02 and 11 there, not their ASCII codes.
// All functions are pure.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

// How a name is written on the AT link (the item's name coding).
enum PbkNameCoding : uint8_t {
    kPbkNameIra = 0,   // character set "IRA": the name's bytes as they stand
    kPbkNameUcs2 = 1,  // "UCS2": four hexadecimal digits per UTF-16 unit
    kPbkName0x81 = 2,  // "UCS2_0x81": the SIM 0x81 form when the name fits it
};

// The AT character set that goes with a name coding ("IRA", "UCS2",
// "UCS2_0x81"); any other value gives "UCS2".
const char* PbkCharsetName(int coding);

// The base of the 0x81 half-page that holds the character, or 0 when none
// does (Thai U+0E00..U+0E5F, and the 128-character pages from U+0080 to
// U+01FF and of Cyrillic, Arabic and the Indic scripts).
char16_t Ucs2BasePage(char16_t ch);

// The name in the SIM 0x81 form as lowercase hexadecimal text: "81", the
// character count, the base / 128, then one octet per character. True with the
// text in out, or false with out empty when the name does not fit: empty,
// longer than 255 characters, no character of U+0080 or above, characters of
// two half-pages or of none, or a character below U+0080 that the GSM
// default alphabet cannot write in one septet (such as "[" or "`").
bool Ucs2To0x81(const QString& name, std::string& out);

// True when the name can go out in the plain coding inside double quotes:
// printable ASCII without the double quote and the backslash (which some
// modems read as the start of an escape). Any other name goes out as UCS2.
bool IsPlainPbkName(const QString& name);

// The name text for a coding that is known to apply: plain bytes (coding 0),
// the 0x81 form (coding 2; empty when the name does not fit) or UCS2 text.
std::string PbkNameText(const QString& name, int coding);

// A SIM alpha field (raw octets) back to text. The first octet selects the
// form: 0x80 UCS2 big-endian with 0xFFFF padding, 0x81 and 0x82 half-page
// forms, anything else unpacked GSM default alphabet ending at 0xFF padding.
// Counts are bounded by the octets present. False (out empty) when a 0x81 or
// 0x82 field is too short to hold its header.
bool SimAlphaToUcs2(std::string_view octets, QString& out);

// A name as the modem returned it in a coding: 0 the bytes as Latin-1 text,
// 1 UCS2 hexadecimal text, 2 a SIM alpha field in hexadecimal. Hexadecimal
// text that does not decode is taken as Latin-1, so a modem that answered in
// another character set still shows something readable.
QString DecodePbkText(std::string_view text, int coding);

// One GSM default-alphabet code (0..0x7F) as a UTF-16 character; the escape
// code 0x1B gives U+00A0 (no-break space), as TS 23.038 advises for a lone
// escape.
char16_t GsmDefaultToUcs2(uint8_t code);

// The GSM default-alphabet code of a character below U+0080, or -1 when the
// alphabet has no single code for it.
int AsciiToGsmDefault(char16_t ch);
