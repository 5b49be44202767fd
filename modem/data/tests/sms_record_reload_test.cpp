// Stored messages read back as they were written, through more than one
// save and load.

#include "modem/data/sms_record.h"

#include "ems_test_util.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The header flag of segments packed from the EMS object follows that
// object: a joined message that now fits one segment without a header is
// stored without the flag and reads back whole.
TEST(SmsRecordReload, HeaderFlagFollowsTheEmsObjectBothWays) {
    emstest::EnsureLibrary();
    struct Case {
        const char* name;
        SmsSegments segments;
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
        ASSERT_TRUE(back.EmsObject());
        EXPECT_EQ(back.udhi, c.udhi);
        EXPECT_EQ(emstest::Text(back.EmsObject()), c.text);
    }
}

// A plain-text message has no segments: it reads back without an EMS object
// (which would stand in for its text when sent) and saves as it was saved.
TEST(SmsRecordReload, PlainTextMessageGetsNoEmsObject) {
    emstest::EnsureLibrary();
    SmsFields m;
    m.narrowText = "draft to send";
    std::ostringstream first;
    WriteSmsRecord(first, m);
    std::istringstream in(first.str());
    SmsFields back;
    ReadSmsRecord(in, back);
    ASSERT_TRUE(in);
    EXPECT_FALSE(back.ems);
    EXPECT_EQ(back.EmsObject(), nullptr);
    EXPECT_EQ(back.narrowText, m.narrowText);
    std::ostringstream second;
    WriteSmsRecord(second, back);
    EXPECT_EQ(second.str(), first.str());

    // An EMS object the message holds is kept when there are no segments to
    // rebuild it from.
    SmsFields withObject;
    withObject.ems = MakeEmsData(0);
    ASSERT_EQ(emstest::Add(withObject.ems.get(), QStringLiteral("kept")), kEmsOk);
    EXPECT_FALSE(SmsDecodeSegments(withObject));
    ASSERT_TRUE(withObject.ems);
    EXPECT_EQ(emstest::Text(withObject.ems.get()), QStringLiteral("kept"));
}

}  // namespace
