/*
 * Pins down helpers that split recipient lists, swap UTF-16 byte order, reduce a decoded message
 * to plain text, match a message's status to a folder, and make empty folders and records. The
 * decoding tests share a fixture that prepares the EMS library first. In them raw segment bytes
 * pass through DecodeSegments into the message's EMS data, DecodeSmsRecordText rewrites that data,
 * and EmsMessageToText reads it back for comparison.
 */
#include "app/core/record_funcs.h"

#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "qstring_print.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Commas and semicolons both separate, and empty pieces vanish: ",,1;;2;" gives just 1 and 2.
// Spaces belong to a piece, so "1, 2 ;3" keeps " 2 " as it is.
TEST(RecordFuncs, SplitRecipientsKeepsNonEmptyUntrimmedPieces) {
    struct Case {
        const char* text;
        QStringList pieces;
    };
    const Case cases[] = {
        {"", {}},
        {"123", {"123"}},
        {"1,2;3", {"1", "2", "3"}},
        {",,1;;2;", {"1", "2"}},
        {"1, 2 ;3", {"1", " 2 ", "3"}},
        {";,", {}},
    };
    for (const Case& c : cases) {
        // The leftover entry catches a split that appends to the caller's list instead of
        // replacing it.
        QStringList list{QStringLiteral("stale")};
        SplitRecipients(QString::fromLatin1(c.text), list);
        EXPECT_EQ(list, c.pieces) << c.text;
    }
}

// The message's own number supplies the list, and the first piece is written back as its number.
TEST(RecordFuncs, ApplyRecipientsSetsTheFirstNumber) {
    SMSMessage m;
    m.SetNumber(QStringLiteral("5551;+4930,777"));
    QStringList list;
    ApplyRecipientsToSms(&m, list);
    EXPECT_EQ(list, (QStringList{"5551", "+4930", "777"}));
    EXPECT_EQ(m.GetNumber(), QStringLiteral("5551"));

    SMSMessage empty;
    empty.SetNumber(QString());
    list = QStringList{QStringLiteral("stale")};
    ApplyRecipientsToSms(&empty, list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(empty.GetNumber(), QString());
    ApplyRecipientsToSms(nullptr, list);  // nothing happens
}

TEST(RecordFuncs, ByteOrderSwapsGoToNetworkOrderAndBack) {
    uint16_t units[] = {0x0041, 0x4F60};
    SwapUtf16ByteOrder(units, 2);
    // Looking at single bytes makes the check independent of the host's own order: 0x0041 must lie
    // in memory as 00 41.
    const auto* bytes = reinterpret_cast<const uint8_t*>(units);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x41);
    EXPECT_EQ(bytes[2], 0x4F);
    EXPECT_EQ(bytes[3], 0x60);
    SwapUtf16FromNetwork(units, 2);
    EXPECT_EQ(units[0], 0x0041);
    EXPECT_EQ(units[1], 0x4F60);
    SwapUtf16ByteOrder(units, 0);
    SwapUtf16ByteOrder(nullptr, 2);
    EXPECT_EQ(units[0], 0x0041);
}

class EmsRecordTest : public ::testing::Test {
protected:
    void SetUp() override { EmsLibInit(); }  // 7 when done before
};

TEST_F(EmsRecordTest, DecodeKeepsOnlyTheTextWithCrLfLineBreaks) {
    SMSMessage m;
    SmsFields& f = m.fields();
    // Coding 8 is UCS-2, high byte first, so the text below takes 12 bytes for six characters
    // after a 5-byte header. The length is passed explicitly because the data holds zero bytes,
    // and the literal is broken before a, b and c because a hex escape would otherwise swallow
    // them as digits.
    f.coding = 8;
    f.udhi = 1;
    // A predefined sound (element 0x0B) before "a\rb\r\nc".
    f.segments = {std::string("\x04\x0b\x02\x00\x03"
                              "\x00"
                              "a\x00\r\x00"
                              "b\x00\r\x00\n\x00"
                              "c",
                              5 + 12)};
    ASSERT_TRUE(m.DecodeSegments());
    ASSERT_NE(m.GetEmsData(), nullptr);
    ASSERT_NE(m.GetEmsData()->firstObject, nullptr) << "the sound is an object";
    QString text;
    EmsMessageToText(m.GetEmsData(), text);
    EXPECT_EQ(text, QStringLiteral("a\rb\r\nc"));

    // The second decode turns the lone CR into CR LF but must not double the existing pair, so six
    // characters become seven.
    EXPECT_TRUE(DecodeSmsRecordText(m));
    EmsMessageToText(m.GetEmsData(), text);
    EXPECT_EQ(text, QStringLiteral("a\r\nb\r\nc"));
    EXPECT_EQ(m.GetEmsData()->firstObject, nullptr) << "objects are dropped";
    EXPECT_EQ(m.GetEmsData()->coding, 8);
}

// In a segment FE FF and FF FE are ordinary characters, not byte-order marks. Dropping them would
// lose a character, and obeying FF FE would turn the following 4F 60 into U+604F.
TEST_F(EmsRecordTest, TextStartingWithAByteOrderMarkCharacterIsKept) {
    struct Case { std::string segment; QString text; };
    const Case cases[] = {
        {std::string("\xFE\xFF\x00" "A", 4), QString(QChar(0xFEFF)) + QStringLiteral("A")},
        {std::string("\xFF\xFE\x4F\x60", 4), QString(QChar(0xFFFE)) + QString(QChar(0x4F60))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        SMSMessage m;
        m.fields().coding = 8;
        m.fields().segments = {c.segment};
        ASSERT_TRUE(m.DecodeSegments());
        QString text;
        EmsMessageToText(m.GetEmsData(), text);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(DecodeSmsRecordText(m));
        EmsMessageToText(m.GetEmsData(), text);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(EmsRecordTest, DecodeWithoutAnObjectFails) {
    SMSMessage m;
    EXPECT_FALSE(DecodeSmsRecordText(m));
    QString text = QStringLiteral("stale");
    EmsMessageToText(nullptr, text);
    EXPECT_TRUE(text.isEmpty());
}

// The result is the part of the status that the folder's mask also has, and 0 means the message
// does not belong there. A status with two flags against a mask with one of them gives just the
// shared flag.
TEST(RecordFuncs, StatusMaskDecidesWhereAMessageBelongs) {
    struct Case {
        int status;
        uint32_t mask;
        int result;
    };
    const Case cases[] = {
        {kSmsReceivedUnread, kSmsReceivedUnread | kSmsReceivedRead, kSmsReceivedUnread},
        {kSmsStoredSent, kSmsReceivedUnread | kSmsReceivedRead, 0},
        {kSmsStoredSent | kSmsSent, kSmsSent, kSmsSent},
        {kSmsNew, 0, 0},
    };
    for (const Case& c : cases) {
        SMSMessage m;
        m.SetStatus(c.status);
        FolderStore folder;
        FolderAttr attr;
        attr.b = c.mask;
        folder.SetAttr(attr);
        EXPECT_EQ(CopySmsHeaderLocked(&m, &folder), c.result) << c.status << " in " << c.mask;
    }
    SMSMessage m;
    FolderStore folder;
    EXPECT_EQ(CopySmsHeaderLocked(nullptr, &folder), 0);
    EXPECT_EQ(CopySmsHeaderLocked(&m, nullptr), 0);
}

TEST(RecordFuncs, MakersGiveEmptyFoldersAndDefaultRecords) {
    // The makers hand out raw pointers that the caller owns, so each goes straight into a
    // unique_ptr.
    std::unique_ptr<FolderStore> folders[] = {std::unique_ptr<FolderStore>(NewSmsFolder()),
                                              std::unique_ptr<FolderStore>(NewContactFolder()),
                                              std::unique_ptr<FolderStore>(NewOtherFolder())};
    for (const auto& f : folders) {
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetItemCount() + f->GetSubfolderCount(), 0);
        EXPECT_EQ(f->GetParent(), nullptr);
    }
    std::unique_ptr<SMSMessage> sms(NewSmsRecord());
    ASSERT_NE(sms, nullptr);
    EXPECT_EQ(sms->GetStatus(), kSmsNew);
    std::unique_ptr<PhoneBookItem> contact(NewContactRecord());
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->GetStorage(), QStringLiteral("PC"));
}

}  // namespace
