#pragma once
// GB2312 text as the contact file carries it: the GB 2312-80 character set in
// its EUC-CN form (7,445 two-byte codes, lead bytes 0xA1..0xF7), ASCII below
// 0x80. Both conversions are pure table look-ups; the tables are built once,
// on first use, from the C library's EUC-CN converter.

#include <QString>

#include <string>
#include <string_view>

// GB2312 bytes (zero-terminated) to UTF-16 units in out, which holds
// outBytes bytes. Converts at most (outBytes - 2) / 2 characters and always
// ends the output with a zero unit when there is room for one. A byte below
// 0x80 is one character; a lead byte with a valid second byte is the code's
// character; any other byte of 0x80 or above takes two bytes and gives
// U+FFFF, unless it is the last byte before the zero, which ends the
// conversion. Returns the bytes written, the zero unit included; *inEnd (when
// not null) is where the conversion stopped in the input.
int Gb2312ToUcs2(char16_t* out, int outBytes, const char* in, const char** inEnd);

// UTF-16 units (zero-terminated) to GB2312 bytes in out, which holds outBytes
// bytes. Stops at the zero unit or when only the terminating zero byte would
// still fit; a two-byte code that would not leave room for it ends the
// conversion. A unit below 0x80 is one byte; a unit without a GB2312 code
// becomes 0xFF 0xFF. Returns the bytes written, the zero byte included;
// *inEnd (when not null) is where the conversion stopped in the input.
int Ucs2ToGb2312(char* out, int outBytes, const char16_t* in, const char16_t** inEnd);

// Whole-string forms of the two conversions, without a length limit. Input
// ends at its first zero, as it does for the buffer forms.
QString Gb2312ToQString(std::string_view gb);
std::string QStringToGb2312(const QString& text);

// The number of two-byte codes the tables hold (7,445 when the C library's
// converter is present; 0 when it is not, and then every character of 0x80 or
// above is unmappable).
int Gb2312CodeCount();
