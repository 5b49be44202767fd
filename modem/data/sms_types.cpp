/*
 * Implements the address and time stamp that messages carry: cleaning up address text, converting
 * stamps to and from struct tm and text, and storing both in binary form. SetNow and Parse refresh
 * the C library's zone data before they take the zone fields from it. Each stored form has one
 * template body, used for streams and for memory, so both give the same layout. The readers gather
 * values in locals and assign them only when the whole item has been read, so a short record
 * leaves the target unchanged.
 */
#include "modem/data/sms_types.h"

#include "modem/link/cstring_io.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Only lower-case p and w count; a capital P makes Assign treat the whole address as alphanumeric.
bool IsDialChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == 'p' || c == 'w';
}

// tzset() looks at TZ and the zone file each time it is called, which costs
// more than the rest of a message's construction. The zone is re-read at most
// once a minute, so a zone changed while the program runs still shows.
void RefreshZone() {
    // -1 means not read yet, so the first call goes on to tzset().
    static std::atomic<int64_t> lastRead{-1};
    const int64_t now = static_cast<int64_t>(time(nullptr));
    const int64_t last = lastRead.load(std::memory_order_relaxed);
    // A clock set back makes now smaller than last and forces a new read, instead of waiting for
    // the old time to come round again.
    if (last >= 0 && now >= last && now - last < 60)
        return;
    lastRead.store(now, std::memory_order_relaxed);
    tzset();
}

// The zone fields of a local time: tm_gmtoff is east of UTC, the stamp counts
// minutes west, truncated.
void ZoneOf(const struct tm& local, uint16_t& offset, uint8_t& sign) {
    // One hour east of UTC (3600 s) gives west = -60, stored as offset 60 with sign 1; five hours
    // west gives 300 with sign 0. UTC itself gets sign 1.
    const long west = -local.tm_gmtoff / 60;
    sign = west <= 0 ? 1 : 0;
    offset = static_cast<uint16_t>(std::labs(west));
}

}  // namespace

void SmsAddress::Assign(std::string_view text, int defaultType) {
    // Cleared before text is read, so text must not be a view of this object's own digits.
    digits.clear();
    type = defaultType;
    for (const char c : text) {
        if (c == ' ')
            continue;
        digits.push_back(c);
        // One such character settles the type for the whole address; later digits do not change it
        // back, and the plus rules below then leave the text alone.
        if (!IsDialChar(c))
            type = kTonAlphanumeric;
    }
    // A leading plus overrides the default type: "+49 170" becomes "+49170", international.
    if (!digits.empty() && digits[0] == '+' && type != kTonAlphanumeric)
        type = kTonInternational;
    // Keeps the rule that an international address starts with a plus: "49170" with an
    // international default becomes "+49170". Empty text with that default becomes a lone "+".
    if (type == kTonInternational && (digits.empty() || digits[0] != '+'))
        digits.insert(digits.begin(), '+');
}

bool SmsAddress::operator<(const SmsAddress& other) const {
    // Only the common length is compared, so a number and a longer one that begins with it are
    // neither less nor greater than each other.
    const size_t n = std::min(digits.size(), other.digits.size());
    return std::string_view(digits).substr(0, n) < std::string_view(other.digits).substr(0, n);
}

// The values do not rise with the generation: 3 is 2G while 2 is 3G, so a range test cannot
// replace the cases.
const char* RatText(int rat) {
    switch (rat) {
    case 0:
    case 1:
    case 3:
        return "2G";
    case 2:
    case 4:
    case 5:
    case 6:
        return "3G";
    case 7:
        return "4G";
    default:
        return "N/A";
    }
}

std::span<const QString> StorageNames() {
    // Static, so the returned span stays valid after the call.
    static const QString names[] = {QStringLiteral("PC"), QStringLiteral("SM"), QStringLiteral("ME"),
                                    QStringLiteral("MT")};
    return names;
}

// Gives the zone in force now. It does not refresh the zone data itself; Parse calls RefreshZone
// first.
void LocalZone(uint16_t& offset, uint8_t& sign) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    ZoneOf(local, offset, sign);
}

void SmsTimeStamp::SetNow() {
    // Needed before localtime_r, which is not required to look at TZ again by itself.
    RefreshZone();
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    ZoneOf(local, zoneOffset, zoneSign);
    FromTm(local);
}

void SmsTimeStamp::ToTm(struct tm& out) const {
    // Years below 80 belong to the 2000s: 24 becomes 124 (2024), while 85 stays 85 (1985). A value
    // already counted from 1900, such as the 124 that Parse stores, passes unchanged.
    out.tm_year = year < 80 ? year + 100 : year;
    // Month 0, an unset stamp, is taken as January, since -1 is outside the range of tm_mon.
    out.tm_mon = month == 0 ? 0 : month - 1;
    out.tm_mday = day;
    out.tm_hour = hour;
    out.tm_min = minute;
    out.tm_sec = second;
}

void SmsTimeStamp::FromTm(const struct tm& in) {
    // Years from 2000 on are stored as years since 2000, earlier ones as years since 1900; ToTm
    // restores those from 1980 to 2079.
    year = static_cast<uint16_t>(in.tm_year >= 100 ? in.tm_year - 100 : in.tm_year);
    month = static_cast<uint8_t>(in.tm_mon + 1);
    day = static_cast<uint8_t>(in.tm_mday);
    hour = static_cast<uint8_t>(in.tm_hour);
    minute = static_cast<uint8_t>(in.tm_min);
    second = static_cast<uint8_t>(in.tm_sec);
}

std::string SmsTimeStamp::Format() const {
    struct tm t {};
    ToTm(t);
    char buf[128] = {};
    // The C locale's %X, spelled out so that the process locale cannot change it.
    strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &t);
    return buf;
}

// Accepts a two-digit or a four-digit year, as in "24/05/17 12:30:00" and the form Format writes.
// The fields are set only after all checks, so a rejected text leaves the stamp as it was.
bool SmsTimeStamp::Parse(std::string_view text) {
    const std::string s(text);
    short y = 0;
    int mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (sscanf(s.c_str(), "%hd/%2d/%2d", &y, &mo, &d) != 3)
        return false;
    // The time is expected at a fixed place: index 9 after a two-digit year, 11 after a four-digit
    // one.
    size_t timeAt = 9;
    if (y >= 100) {
        // 2024 becomes 124; a year from 100 to 1899 turns negative and is rejected below.
        y = static_cast<short>(y - 1900);
        timeAt += 2;
    }
    // The length test comes first so that the pointer handed to sscanf stays inside the string.
    if (s.size() <= timeAt || sscanf(s.c_str() + timeAt, "%2d:%2d:%2d", &h, &mi, &se) != 3)
        return false;
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        se < 0 || se > 59)
        return false;
    year = static_cast<uint16_t>(y);
    month = static_cast<uint8_t>(mo);
    day = static_cast<uint8_t>(d);
    hour = static_cast<uint8_t>(h);
    minute = static_cast<uint8_t>(mi);
    second = static_cast<uint8_t>(se);
    RefreshZone();
    // The text has no zone, so the stamp gets the machine's present one, not the one in force on
    // the parsed date.
    LocalZone(zoneOffset, zoneSign);
    return true;
}

bool SmsTimeStamp::operator<=(const SmsTimeStamp& o) const {
    // Listed from the largest unit down: the first field that differs decides, and equal stamps
    // give true. The zone fields take no part.
    const int a[] = {year, month, day, hour, minute, second};
    const int b[] = {o.year, o.month, o.day, o.hour, o.minute, o.second};
    for (size_t i = 0; i < std::size(a); ++i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return true;
}

namespace {

template <class Out>
Out& WriteAddressTo(Out& out, const SmsAddress& a) {
    twl::WriteU32(out, static_cast<uint32_t>(a.type));
    twl::WriteU32(out, static_cast<uint32_t>(a.plan));
    // The count includes the terminating zero, so "+49" is stored as 4 followed by four bytes.
    twl::WriteU32(out, static_cast<uint32_t>(a.digits.size() + 1));
    return twl::WriteBytes(out, a.digits.c_str(), a.digits.size() + 1);
}

template <class In>
In& ReadAddressFrom(In& in, SmsAddress& a) {
    uint32_t type = 0, plan = 0, count = 0;
    std::string scratch;
    std::string_view bytes;
    if (!twl::ReadU32(in, type) || !twl::ReadU32(in, plan) || !twl::ReadU32(in, count) ||
        !twl::ReadView(in, count, scratch, bytes))
        return in;
    // Through int32_t, so a negative value written as u32 comes back negative.
    a.type = static_cast<int32_t>(type);
    a.plan = static_cast<int32_t>(plan);
    twl::AssignBytes(a.digits, bytes.substr(0, bytes.find('\0')));  // up to the first zero byte
    return in;
}

template <class Out>
Out& WriteStampTo(Out& out, const SmsTimeStamp& t) {
    twl::WriteU16(out, t.zoneOffset);
    twl::WriteU16(out, t.year);
    // Gathered in stored order, so the layout does not depend on the struct's padding. A stamp
    // takes 10 bytes: two u16 and these six.
    const uint8_t rest[] = {t.month, t.day, t.hour, t.minute, t.second, t.zoneSign};
    return twl::WriteBytes(out, rest, sizeof rest);
}

template <class In>
In& ReadStampFrom(In& in, SmsTimeStamp& t) {
    uint16_t zone = 0, year = 0;
    std::string scratch;
    std::string_view rest;
    // The 6 must match the rest array in WriteStampTo; a different size would shift every field
    // that follows in the record.
    if (!twl::ReadU16(in, zone) || !twl::ReadU16(in, year) || !twl::ReadView(in, 6, scratch, rest))
        return in;
    t.zoneOffset = zone;
    t.year = year;
    t.month = static_cast<uint8_t>(rest[0]);
    t.day = static_cast<uint8_t>(rest[1]);
    t.hour = static_cast<uint8_t>(rest[2]);
    t.minute = static_cast<uint8_t>(rest[3]);
    t.second = static_cast<uint8_t>(rest[4]);
    t.zoneSign = static_cast<uint8_t>(rest[5]);
    return in;
}

}  // namespace

// These overloads let the record templates in sms_record.cpp make the same call for a stream or a
// memory buffer.
std::ostream& WriteSmsAddress(std::ostream& out, const SmsAddress& a) { return WriteAddressTo(out, a); }
twl::ByteWriter& WriteSmsAddress(twl::ByteWriter& out, const SmsAddress& a) { return WriteAddressTo(out, a); }
std::istream& ReadSmsAddress(std::istream& in, SmsAddress& a) { return ReadAddressFrom(in, a); }
twl::ByteReader& ReadSmsAddress(twl::ByteReader& in, SmsAddress& a) { return ReadAddressFrom(in, a); }
std::ostream& WriteSmsTimeStamp(std::ostream& out, const SmsTimeStamp& t) { return WriteStampTo(out, t); }
twl::ByteWriter& WriteSmsTimeStamp(twl::ByteWriter& out, const SmsTimeStamp& t) { return WriteStampTo(out, t); }
std::istream& ReadSmsTimeStamp(std::istream& in, SmsTimeStamp& t) { return ReadStampFrom(in, t); }
twl::ByteReader& ReadSmsTimeStamp(twl::ByteReader& in, SmsTimeStamp& t) { return ReadStampFrom(in, t); }
