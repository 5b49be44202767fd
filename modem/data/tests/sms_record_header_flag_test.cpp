// The header flag of a stored message whose segments are packed from its
// EMS object follows that object: a joined message that now fits one
// segment without a header is stored without the flag and reads back whole.

#include "modem/data/sms_record.h"

#include "ems_test_util.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(SmsRecordHeaderFlag, FollowsTheEmsObjectBothWays) {
    emstest::EnsureLibrary();
    struct Case {
        const char* name;
        std::vector<std::string> segments;
        QString text;
        uint8_t udhi;
    };
    const Case cases[] = {
        // Two received parts whose concatenation header the short text no
        // longer needs.
        {"joined short text",
         {std::string("\x05\x00\x03\x01\x02\x01", 6) + "hel", std::string("\x05\x00\x03\x01\x02\x02", 6) + "lo"},
         QStringLiteral("hello"),
         0},
        // A sound object still needs its header.
        {"object", {std::string("\x04\x0B\x02\x02\x03", 5) + "abcd"}, QStringLiteral("abcd"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmsFields m;
        m.coding = 4;
        m.udhi = 1;
        m.segments = c.segments;
        ASSERT_TRUE(SmsDecodeSegments(m));
        ASSERT_EQ(emstest::Text(m.ems.get()), c.text);

        std::ostringstream out;
        WriteSmsRecord(out, m);
        EXPECT_EQ(m.udhi, c.udhi);
        std::istringstream in(out.str());
        SmsFields back;
        ReadSmsRecord(in, back);
        ASSERT_TRUE(in);
        ASSERT_TRUE(back.ems);
        EXPECT_EQ(back.udhi, c.udhi);
        EXPECT_EQ(emstest::Text(back.ems.get()), c.text);
    }
}

}  // namespace
