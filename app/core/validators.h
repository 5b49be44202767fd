#pragma once
// The checks the editors apply to what the user typed, before anything is
// stored or sent, and the text measures behind them. Pure functions; the
// caller shows its own message for a failure.

#include <QString>

#include <cstdint>

// True when the text holds none of backslash, backtick, semicolon and double quote.
bool HasNoForbiddenNameChars(const QString& text);

// "+" alone and the empty text are valid; otherwise only "0123456789+*#pwPW",
// "+" only first, and no p/P/w/W first.
bool IsValidDialNumber(const QString& text);

// The counted length (IsUcs2Text) against 41 (international flag set) or 31;
// a text of exactly the limit is valid only with a leading "+". A text that
// needs UCS-2 is never valid.
bool IsValidNumberLength(const QString& text, int international);
// IsValidNumberLength with the flag 0, for three number fields of the
// phonebook editor.
bool CheckNumberFieldA(const QString& text);
bool CheckNumberFieldB(const QString& text);
bool CheckNumberFieldC(const QString& text);
// The counted length is at most 20.
bool CheckTextLength20(const QString& text);

// Empty, or 3 to 30 characters of local part "@" domain, each non-empty and
// not beginning or ending with "."; the local part from letters, digits and
// ".!#$%&\*+-/=?^_`{|}~", the domain from letters, digits, "-" and ".".
bool IsValidEmailAddress(const QString& text);

struct DateValue {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    bool operator==(const DateValue&) const = default;
};
// "YYYY/MM/DD" (single-digit months and days too), a calendar date from
// 1900 on. The empty text is valid and gives the zero date; any failure
// leaves the zero date.
bool ParseDateText(const QString& text, DateValue& date);

// How a contact name will be coded: 0 GSM 7-bit (no character above 127;
// each of "\|[]{}^~" counts two), 1 UCS-2 (a character with no SIM 0x81
// half-page, or two half-pages), 2 one 0x81 half-page. count is the length
// in characters (septets for class 0). At most the first 4,095 characters are
// looked at.
int CountGsmSeptets(const QString& text, int& count);

// count = characters, a carriage return not followed by a line feed counting
// two (it becomes CR LF in a message). True when the text needs UCS-2: a
// character above 127, or one the 8-bit code page cannot hold.
bool IsUcs2Text(const QString& text, int& count);
