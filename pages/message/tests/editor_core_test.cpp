// The message editor's rules: the recipients filter and check, the counter,
// when a paste cannot fit, and the message Send and Save build.

#include "pages/message/editor_core.h"

#include "app/core/tests/qstring_print.h"
#include "ems_test_util.h"
#include "modem/data/ems_lib.h"

#include <gtest/gtest.h>

namespace {

TEST(EditorCore, RecipientsFilterKeepsDialCharactersAndMovesTheSelection) {
    // Each end of the selection moves left by the number of characters removed before it. In "+49
    // (170) 55" four go, so 12 becomes 8. In "1x2y3" only the x lies before 2, but x and y both
    // lie before 4, so 2 to 4 becomes 1 to 2.
    struct Case {
        const char* in;
        int start, end;
        const char* out;
        int outStart, outEnd;
        bool changed;
    } cases[] = {
        {"12345", 2, 4, "12345", 2, 4, false},
        {"12a34", 3, 3, "1234", 2, 2, true},             // caret after the removed letter moves left
        {"ab12", 1, 1, "12", 0, 0, true},                // caret between two removed letters
        {"+49 (170) 55", 12, 12, "+4917055", 8, 8, true},
        {"*#PpWw;,x", 0, 9, "*#PpWw;,", 0, 8, true},
        {"1x2y3", 2, 4, "123", 1, 2, true},              // a selection shrinks by what it held
    };
    for (const Case& c : cases) {
        QString text = QString::fromUtf8(c.in);
        // The filter changes text, start and end in place, so it works on copies and the case
        // keeps its input for the failure message.
        int start = c.start, end = c.end;
        EXPECT_EQ(msg::FilterRecipients(text, start, end), c.changed) << c.in;
        EXPECT_EQ(text, QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(start, c.outStart) << c.in;
        EXPECT_EQ(end, c.outEnd) << c.in;
    }
}

TEST(EditorCore, RecipientsCheck) {
    // Semicolon and comma both separate, and empty pieces between them are skipped. A plus may
    // only lead a number, and 20 digits is the longest one accepted. An empty field passes, while
    // a field of nothing but separators does not.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},  // Send then finds no recipient
        {"12345;;+4987", true},
        {"12+34", false},
        {"123456789012345678901", false},  // 21 digits
        {"12345678901234567890", true},    // 20 digits
        {";;,", false},                    // text without a recipient
        {"111;222,333", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(msg::ValidRecipients(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(EditorCore, RecipientsOverviewNamesEveryRecipientOfSeveral) {
    // Only pieces with text count: "12345;;+4987," splits into four, two of them empty, which
    // leaves two recipients. For none or one the overview is empty, and the list is written with
    // "; " whichever separator was typed.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"+4915550200", ""},
        {"+4915550200;", ""},
        {"1;+4915550201;+4915550202", "3 recipients: 1; +4915550201; +4915550202"},
        {"12345;;+4987,", "2 recipients: 12345; +4987"},
    };
    for (const auto& [text, overview] : cases)
        EXPECT_EQ(msg::RecipientsOverview(QString::fromLatin1(text)), QString::fromLatin1(overview)) << text;
}

TEST(EditorCore, CounterNamesSmsOrEms) {
    // The first two numbers are the units used and the units free: 9 + 151 is the 160 of a single
    // GSM message, and 300 + 6 is twice the 153 of a concatenated part. The flag at the end
    // selects the word EMS.
    EXPECT_EQ(msg::CounterText({9, 151, 1, false}), QStringLiteral("9 / 151 (Total = 1 SMS)"));
    EXPECT_EQ(msg::CounterText({300, 6, 2, true}), QStringLiteral("300 / 6 (Total = 2 EMS)"));
}

TEST(EditorCore, PasteIsRefusedOnlyWhenTenPartsAreFullAndNothingIsSelected) {
    emstest::EnsureLibrary();
    msg::EmsMirror body;
    int inserted = 0;
    // Ten concatenated GSM parts hold at most 10 x 153 = 1530 characters, so 2000 cannot fit and
    // the insertion stops at the limit.
    body.Insert(0, QString(2000, QLatin1Char('a')), inserted);
    ASSERT_LT(inserted, 2000) << "the text fills ten parts";
    ASSERT_EQ(body.Counters().parts, 10);
    ASSERT_EQ(body.Counters().free, 0);
    // The second argument says that nothing is selected.
    EXPECT_TRUE(msg::PasteRefused(body.Ems(), true));
    EXPECT_FALSE(msg::PasteRefused(body.Ems(), false)) << "a selection makes room";
    body.Remove(0, 1);
    // One free unit is enough to let a paste begin; whether all of it fits is not decided here.
    // Without an EMS object there is nothing that could be full, so the last check expects no
    // refusal either.
    EXPECT_FALSE(msg::PasteRefused(body.Ems(), true));
    EXPECT_FALSE(msg::PasteRefused(nullptr, true));
}

TEST(EditorCore, BuiltMessageIsANewCopyAndLeavesTheOpenedOneAlone) {
    emstest::EnsureLibrary();
    SMSMessage received;
    received.SetNumber(QStringLiteral("+4915550100"));
    received.SetTextW(QStringLiteral("original"), 0);
    received.SetStatus(kSmsReceivedRead);
    received.SetStorage(QStringLiteral("SM"));
    struct tm old {};
    // struct tm counts years from 1900 and months from 0, so this is 4 March 2001, far enough back
    // to tell a copied time from a new one.
    old.tm_year = 101;
    old.tm_mon = 2;
    old.tm_mday = 4;
    received.SetTime(old);

    msg::EmsMirror body;
    int inserted = 0;
    body.Insert(0, QStringLiteral("reply\ntext"), inserted);
    // The opened message supplies the fields to copy, while the recipients and the text come from
    // the arguments. The body's line feed has to arrive in the message as CR LF.
    std::unique_ptr<SMSMessage> m = msg::BuildEditorMessage(&received, QStringLiteral("111;222"), body);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetStatus(), kSmsNew) << "a received message becomes new";
    EXPECT_EQ(m->GetNumber(), QStringLiteral("111;222"));
    EXPECT_EQ(m->GetStorage(), QStringLiteral("SM")) << "fields are copied";
    struct tm when {};
    m->GetTime(when);
    // Relies on the clock of the machine that runs the test; the copied time would give 2001.
    EXPECT_GE(when.tm_year + 1900, 2024) << "stamped now, not with the opened message's time";
    ASSERT_NE(m->GetEmsData(), nullptr);
    EXPECT_EQ(emstest::Text(m->GetEmsData()), QStringLiteral("reply\r\ntext"));
    EXPECT_NE(m->GetEmsData(), body.Ems()) << "a copy of the body's object";
    QString text;
    m->GetTextW(text);
    EXPECT_EQ(text, QStringLiteral("reply\r\ntext"));

    // The opened message is read again after the build, since a copy sharing its data would show
    // up here as a changed text, number or status.
    QString originalText;
    received.GetTextW(originalText);
    EXPECT_EQ(originalText, QStringLiteral("original"));
    EXPECT_EQ(received.GetNumber(), QStringLiteral("+4915550100"));
    EXPECT_EQ(received.GetStatus(), kSmsReceivedRead);

    // Other statuses are kept; without an opened message the status is new.
    SMSMessage draft;
    draft.SetStatus(kSmsStoredUnsent);
    EXPECT_EQ(msg::BuildEditorMessage(&draft, QString(), body)->GetStatus(), kSmsStoredUnsent);
    EXPECT_EQ(msg::BuildEditorMessage(nullptr, QString(), body)->GetStatus(), kSmsNew);
    // The number field holds the whole list "111;222", and the first piece is the result. A field
    // of separators alone gives an empty string.
    EXPECT_EQ(msg::FirstRecipient(*m), QStringLiteral("111"));
    SMSMessage none;
    none.SetNumber(QStringLiteral(";,"));
    EXPECT_EQ(msg::FirstRecipient(none), QString());
}

}  // namespace
