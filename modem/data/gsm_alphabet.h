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
// byte per character ("SMS bytes"): Latin-1, except that 0x80 (a C1 control no
// one types) stands for the euro sign, which Latin-1 lacks.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

// Each code of 0x80 or above becomes '_'; the others go through the default
// alphabet as Latin-1. The Greek capitals, 0x11 and the escape 0x1B (which
// Latin-1 cannot show) also become '_'.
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
