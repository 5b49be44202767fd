// Row texts and images of the message list.

#include "pages/message/sms_rows.h"

#include "app/core/tests/qstring_print.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_record.h"
#include "pages/message/ems_mirror.h"

#include "ems_test_util.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Pairs of cases that differ in one input show what each argument decides: SM with status 4 gives
// image 1 for send result 2 but 7 for send result 1, and status 1 gives 8, 4 or 3 for SM, ME or an
// unknown storage.
TEST(MessageRows, ImageByStorageStateAndSendResult) {
    const struct {
        const char* storage;
        int status, sendResult, image;
    } cases[] = {
        {"PC", 2, 2, 0}, {"SM", 4, 2, 1}, {"SM", 1, 2, 8}, {"SM", 2, 2, 9}, {"ME", 8, 2, 2},
        {"ME", 1, 2, 4}, {"ME", 2, 2, 5}, {"XX", 1, 2, 3}, {"PC", 32, 0, 6}, {"SM", 4, 1, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(msg::RowImage(QString::fromLatin1(c.storage), c.status, c.sendResult), c.image)
            << c.storage << " " << c.status << " " << c.sendResult;
}

TEST(MessageRows, Texts) {
    EXPECT_EQ(msg::MemoryText(QStringLiteral("SM")), QStringLiteral("SIM"));
    EXPECT_EQ(msg::MemoryText(QStringLiteral("ME")), QStringLiteral("ME"));
    EXPECT_EQ(msg::MemoryText(QStringLiteral("PC")), QStringLiteral("PC"));
    EXPECT_EQ(msg::ChannelText(QStringLiteral("News"), 50), QStringLiteral("News(50)"));
    // A null name leaves the number alone in its parentheses.
    EXPECT_EQ(msg::ChannelText(QString(), 4352), QStringLiteral("(4352)"));

    struct tm zero {};
    EXPECT_EQ(msg::TimeText(zero), QString());
    struct tm t {};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_TRUE(msg::TimeText(t).startsWith(QStringLiteral("2026/12/14 "))) << msg::TimeText(t).toStdString();
    // Only the minutes hold "05" here, and the form of the hour is left open.
    EXPECT_TRUE(msg::TimeText(t).contains(QStringLiteral("05"))) << msg::TimeText(t).toStdString();
}

// A data file with more messages than the EMS library has handles: the last
// message previews with its object and its text, as the first does.
TEST(MessageRows, LastOfMoreMessagesThanTheLibraryHasHandlesPreviews) {
    emstest::EnsureLibrary();
    constexpr int kMessages = kEmsMaxHandles + 2;  // 20,001
    std::stringstream file;
    for (int i = 0; i < kMessages; ++i) {
        SmsFields m;
        m.narrowText = "message " + std::to_string(i);
        m.udhi = 1;
        // The explicit length 6 keeps the header whole: its second byte is zero and would end a
        // plain C string.
        m.segments = {std::string("\x05\x00\x03\x09\x02\x01", 6) + "message ",
                      std::string("\x05\x00\x03\x09\x02\x02", 6) + std::to_string(i)};
        WriteSmsRecord(file, m);
    }
    std::vector<SMSMessage> loaded(kMessages);
    // Records are read in the order written, so loaded[i] holds message i.
    for (SMSMessage& m : loaded)
        ReadSmsRecord(file, m.fields());
    // A failed read leaves its mark on the stream, so one check after the loop covers the records.
    ASSERT_TRUE(file);

    // The last message goes first, before any other is previewed.
    for (const int i : {kMessages - 1, 0}) {
        SCOPED_TRACE(i);
        const msg::ShownContent shown = msg::ContentOf(loaded[static_cast<size_t>(i)]);
        ASSERT_NE(shown.ems, nullptr);
        EXPECT_EQ(shown.text, QStringLiteral("message %1").arg(i));
        msg::EmsMirror preview;  // what the preview pane loads it into
        preview.Load(shown.ems);
        ASSERT_NE(preview.Ems(), nullptr);
        // For i = 20000 the two segments must join as "message 20000", without their headers.
        EXPECT_EQ(preview.Text(), QStringLiteral("message %1").arg(i));
    }
}

}  // namespace
