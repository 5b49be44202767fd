#pragma once
// Two small value types that messages, broadcast records and contacts share:
// an address with its type of number and numbering plan, and a time stamp in
// the fields of an SMS time stamp, with their stored (data-file) forms.

#include "modem/link/cstring_io.h"

#include <cstdint>
#include <ctime>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

// Types of number used by the program (others are kept as read from a PDU).
enum SmsTypeOfNumber : int { kTonUnknown = 0, kTonInternational = 1, kTonAlphanumeric = 5 };

struct SmsAddress {
    int type = kTonUnknown;
    int plan = 1;
    std::string digits;  // 8-bit text; an international address starts with '+'

    // Rebuilds the address from text: blanks are dropped; any character other
    // than a digit or one of + * # p w makes it alphanumeric; a leading '+'
    // makes it international; an international address always gets its '+'.
    // The numbering plan is not touched.
    void Assign(std::string_view text, int defaultType);

    std::string Digits() const { return digits; }

    // The phonebook's number match: type and plan are ignored, and a number
    // and a longer number that begins with it are equivalent (neither is
    // less). This is NOT a strict weak ordering (12 ~ 123 and 12 ~ 124, yet
    // 123 < 124): never use it to sort or as the key of an ordered container.
    bool operator<(const SmsAddress& other) const;
};

struct SmsTimeStamp {
    uint16_t zoneOffset = 0;  // minutes between local time and UTC (magnitude)
    uint16_t year = 0;        // 80..99 = 1980..1999, 0..79 = 2000..2079, >= 100 counts from 1900
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t zoneSign = 1;  // 1: UTC or east of it, 0: west

    // The current local time with the local zone's offset (daylight saving
    // time included, as the local time is).
    void SetNow();

    // Date and time into / from a struct tm; other tm members and the zone
    // fields are left alone.
    void ToTm(struct tm& out) const;
    void FromTm(const struct tm& in);

    // "YYYY/MM/DD HH:MM:SS".
    std::string Format() const;

    // Reads "YY/MM/DD HH:MM:SS" or "YYYY/MM/DD HH:MM:SS"; the zone fields are
    // set from the local zone. False, with the value unchanged, for any other text.
    bool Parse(std::string_view text);

    // Compares the date and time, not the zone.
    bool operator<=(const SmsTimeStamp& other) const;
};

// The text of a 3GPP access technology value: "2G" for 0, 1 and 3; "3G" for
// 2, 4, 5 and 6; "4G" for 7; "N/A" for anything else (-1: not known).
const char* RatText(int accessTechnology);

// The storage names records carry ("PC", "SM", "ME", "MT"), one text each,
// for the record readers to share (see ReadCString): the thousands of records
// of a loaded file then hold no copy each.
std::span<const QString> StorageNames();

// The local zone's distance from UTC now, in the form of the stamp's zone fields.
void LocalZone(uint16_t& offset, uint8_t& sign);

// Stored forms: u32 type, u32 plan, u32 count (digits + 1), the digits and a
// zero; and the stamp's ten bytes in field order. Nothing is done on a failed
// stream; a short read fails the stream and leaves the value as it was.
std::ostream& WriteSmsAddress(std::ostream& out, const SmsAddress& a);
std::istream& ReadSmsAddress(std::istream& in, SmsAddress& a);
std::ostream& WriteSmsTimeStamp(std::ostream& out, const SmsTimeStamp& t);
std::istream& ReadSmsTimeStamp(std::istream& in, SmsTimeStamp& t);
twl::ByteWriter& WriteSmsAddress(twl::ByteWriter& out, const SmsAddress& a);
twl::ByteReader& ReadSmsAddress(twl::ByteReader& in, SmsAddress& a);
twl::ByteWriter& WriteSmsTimeStamp(twl::ByteWriter& out, const SmsTimeStamp& t);
twl::ByteReader& ReadSmsTimeStamp(twl::ByteReader& in, SmsTimeStamp& t);
