/*
 * Pins down how SMS addresses and time stamps are derived from text or the clock, compared, and
 * written to and read from a byte stream. The tables hold inputs beside exact results, so a
 * changed rule shows up as one named case. Zone-dependent tests go through a fixture that switches
 * the process's TZ setting and puts it back. The stored-form tests fix the byte layout itself, not
 * just that writer and reader agree.
 */
#include "modem/data/sms_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

// The default type is only a starting point. With default 0 a leading plus gives 1, while default
// 5 stays 5 for the same text. A letter such as the a in 12a4 gives 5 even after a plus, but * # p
// w do not. Type 1 makes Digits() show a plus, so "123" reads "+123" and empty text reads "+".
// Spaces are dropped.
TEST(SmsAddress, AssignDerivesTypeFromText) {
    struct Case { const char* text; int defType; int type; const char* digits; };
    const Case cases[] = {
        {"+123", 0, 1, "+123"},   {"+123", 5, 5, "+123"}, {"12*#pw", 0, 0, "12*#pw"},
        {"12a4", 0, 5, "12a4"},   {"", 0, 0, ""},         {"", 1, 1, "+"},
        {"123", 1, 1, "+123"},    {"1 2 3", 0, 0, "123"}, {"Info Desk", 0, 5, "InfoDesk"},
        {"+12a", 0, 5, "+12a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SmsAddress a;
        // A value Assign has no reason to produce, so the check below shows that it leaves plan
        // alone.
        a.plan = 7;
        a.Assign(c.text, c.defType);
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.Digits(), c.digits);
        EXPECT_EQ(a.plan, 7);
    }
}

// Only the length both numbers share is compared, so a number and its prefix are equivalent.
// Ordered containers and std::sort need a strict weak order and cannot rely on this operator for
// mixed lengths.
TEST(SmsAddress, LessMatchesPrefixesAndIsNoStrictWeakOrder) {
    auto addr = [](const char* d) { SmsAddress a; a.digits = d; return a; };
    EXPECT_FALSE(addr("12345") < addr("123"));
    EXPECT_FALSE(addr("123") < addr("12345"));
    EXPECT_TRUE(addr("123") < addr("124"));
    // Equivalence is not transitive: 12 ~ 123 and 12 ~ 124, but 123 < 124.
    EXPECT_FALSE(addr("12") < addr("123"));
    EXPECT_FALSE(addr("12") < addr("124"));
    EXPECT_TRUE(addr("123") < addr("124"));
}

// TZ belongs to the whole process, so each test must hand it back as found, or later tests would
// run in the wrong zone.
class SmsTimeStampInZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        hadTz_ = tz != nullptr;
        // The text is copied because a later setenv may invalidate the pointer from getenv.
        if (tz)
            oldTz_ = tz;
    }
    void TearDown() override {
        // An unset TZ and an empty one mean different things, hence the separate flag.
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void Use(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

// The offset is held in minutes without a sign, and the sign byte is 1 for zero or east and 0 for
// west: XST-8 is 8 * 60 = 480 with sign 1.
TEST_F(SmsTimeStampInZone, SetNowTakesZoneOffsetAndSign) {
    struct Case { const char* tz; uint16_t offset; uint8_t sign; };
    // POSIX TZ strings count west as positive.
    const Case cases[] = {{"UTC0", 0, 1}, {"XST-8", 480, 1}, {"YST5", 300, 0}, {"ZST-5:30", 330, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        Use(c.tz);
        SmsTimeStamp t;
        t.SetNow();
        EXPECT_EQ(t.zoneOffset, c.offset);
        EXPECT_EQ(t.zoneSign, c.sign);
        // tm_mon counts from 0, so an unconverted month would fail here in January.
        EXPECT_GE(t.month, 1);
    }
}

TEST_F(SmsTimeStampInZone, ParseReadsBothYearFormsAndRefusesOtherText) {
    // The parsed text names no zone, so the 480 and 1 expected below come from this setting.
    Use("XST-8");
    SmsTimeStamp t;
    ASSERT_TRUE(t.Parse("2012/05/06 07:08:09"));
    EXPECT_EQ(t.year, 112);
    EXPECT_EQ(t.month, 5);
    EXPECT_EQ(t.day, 6);
    EXPECT_EQ(t.hour, 7);
    EXPECT_EQ(t.minute, 8);
    EXPECT_EQ(t.second, 9);
    EXPECT_EQ(t.zoneOffset, 480);
    EXPECT_EQ(t.zoneSign, 1);
    struct tm tmv {};
    t.ToTm(tmv);
    EXPECT_EQ(tmv.tm_year, 112);  // 2012

    ASSERT_TRUE(t.Parse("12/05/06 07:08:09"));
    EXPECT_EQ(t.year, 12);
    EXPECT_EQ(t.Format(), "2012/05/06 07:08:09");

    // A refused text must leave the earlier value whole, even when its date part was readable, as
    // with hour 25.
    const SmsTimeStamp before = t;
    for (const char* bad : {"", "hello", "12/05/06", "12/13/06 07:08:09", "12/05/06 25:00:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(t.Parse(bad));
        EXPECT_EQ(t.Format(), before.Format());
    }
}

// Stored years below 80 belong to 2000 and later, so 79 becomes tm_year 179, while 80 and 99 stay
// in the 1900s. Years from 100 up already count from 1900 and pass unchanged.
TEST(SmsTimeStamp, TmConversionsFollowTheTwoDigitYear) {
    SmsTimeStamp t;
    struct tm in {};
    in.tm_year = 100;  // 2000
    in.tm_mon = 0;
    in.tm_mday = 1;
    t.FromTm(in);
    EXPECT_EQ(t.year, 0);
    EXPECT_EQ(t.month, 1);

    struct Case { uint16_t year; int tmYear; };
    for (const Case c : {Case{79, 179}, Case{80, 80}, Case{99, 99}, Case{112, 112}}) {
        SCOPED_TRACE(c.year);
        t.year = c.year;
        struct tm out {};
        out.tm_isdst = 42;  // untouched
        t.ToTm(out);
        EXPECT_EQ(out.tm_year, c.tmYear);
        EXPECT_EQ(out.tm_isdst, 42);
    }
}

TEST(SmsTimeStamp, LessOrEqualIgnoresZone) {
    SmsTimeStamp a, b;
    a.year = b.year = 24;
    a.month = b.month = 3;
    a.day = b.day = 1;
    a.hour = 10;
    a.minute = 59;
    b.hour = 9;
    b.minute = 59;
    EXPECT_FALSE(a <= b);
    EXPECT_TRUE(b <= a);
    // After the copy only the zone differs, so both directions holding shows that it plays no
    // part.
    b = a;
    b.zoneOffset = 480;
    b.zoneSign = 0;
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b <= a);
}

TEST(SmsStoredForms, AddressAndStampRoundTripWithExactSizes) {
    SmsAddress a;
    a.type = 1;
    a.plan = 1;
    a.digits = "+1";
    std::ostringstream out;
    WriteSmsAddress(out, a);
    // Type, plan and length take four bytes each, low byte first. The length 3 counts the closing
    // zero of "+1", giving 12 + 3 = 15 bytes. The explicit size keeps std::string from stopping at
    // the first zero.
    EXPECT_EQ(out.str(), std::string("\x01\0\0\0\x01\0\0\0\x03\0\0\0+1\0", 15));

    SmsTimeStamp t;
    t.zoneOffset = 480;
    t.year = 24;
    t.month = 5;
    t.day = 6;
    t.hour = 7;
    t.minute = 8;
    t.second = 9;
    t.zoneSign = 1;
    WriteSmsTimeStamp(out, t);
    // The offset 480 is 0x01E0, stored as E0 01, and the year also takes two bytes; the other six
    // fields take one each.
    EXPECT_EQ(out.str().substr(15), std::string("\xE0\x01\x18\0\x05\x06\x07\x08\x09\x01", 10));

    std::istringstream in(out.str());
    SmsAddress a2;
    SmsTimeStamp t2;
    ReadSmsAddress(in, a2);
    ReadSmsTimeStamp(in, t2);
    ASSERT_TRUE(in);
    EXPECT_EQ(a2.type, 1);
    EXPECT_EQ(a2.plan, 1);
    EXPECT_EQ(a2.digits, "+1");
    EXPECT_EQ(t2.Format(), t.Format());
    EXPECT_EQ(t2.zoneOffset, 480);
    EXPECT_EQ(t2.zoneSign, 1);
}

TEST(SmsStoredForms, TruncatedAddressFailsAndKeepsValue) {
    const std::string full("\x01\0\0\0\x01\0\0\0\x05\0\0\0+123\0", 17);
    // Stops one short of the full 17 bytes, so cuts fall inside each number, the text and just
    // before its closing zero.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::istringstream in(full.substr(0, cut));
        SmsAddress a;
        a.digits = "keep";
        ReadSmsAddress(in, a);
        EXPECT_FALSE(in);
        EXPECT_EQ(a.digits, "keep");
    }
}

}  // namespace
