#pragma once
// The GSM 7-bit default alphabet (3GPP TS 23.038) against 8-bit Latin-1 and
// UTF-16 text.
//
// GsmToLatin1 / Latin1ToGsm are the code-for-code tables: the same length in
// and out, no escape sequences. The message codec uses the text functions
// below them, which also write and read the extension table (escape 0x1B:
// [ ] \ ^ { } | ~ and the euro sign), so these characters survive a round trip
// instead of turning into the section sign or "_e"; every septet count agrees
// with them (an extension character takes two septets).
//
// Coding-0 text travels between the message codec and the EMS library as one
// byte per character ("SMS bytes"): Latin-1, except that C1 controls no one
// types stand for the alphabet's characters that Latin-1 lacks: 0x80 for the
// euro sign, and 0x80 + code (0x90, 0x92..0x9A) for the Greek capitals.
//
// The Greek capitals have no place in 8-bit (narrow) text: coding-0 text that
// holds one lives in the wide text.

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The default alphabet, code by code, as UTF-16 (the escape 0x1B as U+00A0,
// the no-break space TS 23.038 advises showing for it).
inline constexpr std::array<char16_t, 128> kGsmDefaultAlphabet = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // 00
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // 10
    0x03A3, 0x0398, 0x039E, 0x00A0, 0x00C6, 0x00E6, 0x00DF, 0x00C9,
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,
};

// Each code of 0x80 or above becomes '_'; the others go through the default
// alphabet as Latin-1. The Greek capitals and the escape 0x1B (which Latin-1
// cannot show) also become '_', as 0x11 is.
std::string GsmToLatin1(std::string_view codes);

// One default-alphabet code per Latin-1 byte; characters without a code
// become 0x5F (the alphabet's section sign).
std::string Latin1ToGsm(std::string_view text);

// The escape code that introduces the extension table.
constexpr uint8_t kGsmEscape = 0x1B;

// Septets one character takes: 2 for an extension-table character, else 1.
int GsmCharSeptets(char16_t c);

// Septets the whole text takes.
int GsmSeptetCount(const QString& text);

// Default-alphabet codes (one per byte) for the text, with escape sequences for
// the extension characters; characters without a code become 0x5F.
std::string GsmEncodeText(const QString& text);

// The text of default-alphabet codes, escape sequences interpreted. An escape
// followed by a code the extension table lacks shows that code's default
// character (3GPP TS 23.038); a trailing escape becomes '_'.
QString GsmDecodeText(std::string_view codes);

// SMS bytes: one byte per character of coding-0 and coding-4 text.
char16_t SmsByteToChar(uint8_t b);
uint8_t SmsCharToByte(char16_t c);
QString SmsBytesToText(std::string_view bytes);
std::string TextToSmsBytes(const QString& text);

// True when every character of the text is Latin-1.
bool IsLatin1Text(const QString& text);

// True when coding-0 text must stay wide: it holds a character outside
// Latin-1 that the default alphabet or its extension has (a Greek capital,
// the euro sign), which 8-bit text would lose.
bool GsmTextNeedsWide(const QString& text);
