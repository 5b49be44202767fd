// The message object without a modem: the text split, status and access
// technology mapping, copying with the EMS object, the texts, the
// concatenation header, joining received parts and the stored record.

#include "modem/data/sms_message.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/data/sms_pdu.h"
#include "modem/data/sms_record.h"

#include "ems_test_util.h"
#include "modem/data/pdu_stream.h"
#include "sms_gammu.h"
#include "tools/modemsim/sms_pdu.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Sizes are in UTF-16 units because QString::size() counts them, so a surrogate pair counts as 2.
// The tail of the emoji plus "yyy" is therefore expected as 5, not 4.
std::vector<int> SliceSizes(const std::vector<QString>& parts) {
    std::vector<int> sizes;
    for (const QString& p : parts)
        sizes.push_back(static_cast<int>(p.size()));
    return sizes;
}

// A count of zero or less gives the empty string.
QString Repeat(const QString& unit, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80");  // one surrogate pair
const QString kDelta = QString::fromUtf8("\xCE\x94");
const QString kSigma = QString::fromUtf8("\xCE\xA3");
const QString kXiTheta = QString::fromUtf8("\xCE\x9E\xCE\x98");
const QString kEuro = QString::fromUtf8("\xE2\x82\xAC");

TEST(SmsSplitText, PartsAndSliceSizes) {
    // A text that fits one PDU may use 160 septets or 70 UCS2 units. Once it is split, each part
    // holds only 153 or 67, since the concatenation header takes the rest. Hence 161 letters give
    // 153 + 8 and not 160 + 1.
    struct Case {
        const char* label;
        QString text;
        int coding;
        bool ok;
        std::vector<int> sizes;  // UTF-16 units per slice
    };
    // Extension characters such as "[" cost two septets and must not be cut in half. 81 brackets
    // need 162 septets, so they are split; 76 of them fill 152 of the 153 septets and 5 remain.
    // After 152 letters a bracket would end at septet 154, so it moves on whole: 152, then 9.
    // Greek capitals cost one septet, so 152 letters and a delta fill a part exactly. Ten parts
    // are the limit: 10 x 76 brackets pass, 761 do not.
    const Case cases[] = {
        {"empty", QString(), 0, true, {0}},
        {"160 GSM: one PDU", Repeat("a", 160), 0, true, {160}},
        {"161 GSM", Repeat("a", 161), 0, true, {153, 8}},
        {"1530 GSM: ten parts", Repeat("a", 1530), 0, true, std::vector<int>(10, 153)},
        {"1531 GSM: refused", Repeat("a", 1531), 0, false, {}},
        {"80 brackets are 160 septets", Repeat("[", 80), 0, true, {80}},
        {"81 brackets", Repeat("[", 81), 0, true, {76, 5}},
        {"escape pair kept whole at 153", Repeat("a", 152) + "[" + Repeat("b", 8), 0, true, {152, 9}},
        {"760 brackets are ten parts", Repeat("[", 760), 0, true, std::vector<int>(10, 76)},
        {"761 brackets need eleven: refused", Repeat("[", 761), 0, false, {}},
        {"70 UCS2: one PDU", Repeat(QString::fromUtf8("\xE4\xB8\xAD"), 70), 8, true, {70}},
        {"71 UCS2", Repeat(QString::fromUtf8("\xE4\xB8\xAD"), 71), 8, true, {67, 4}},
        {"670 UCS2: ten parts", Repeat("x", 670), 8, true, std::vector<int>(10, 67)},
        {"671 UCS2: refused", Repeat("x", 671), 8, false, {}},
        {"surrogate pair at the UCS2 boundary", Repeat("x", 66) + kSmile + "yyy", 8, true, {66, 5}},
        {"surrogate pair at the GSM boundary", Repeat("a", 152) + kSmile + Repeat("b", 10), 0, true, {152, 12}},
        {"160 Greek capitals: one PDU", Repeat(kSigma, 160), 0, true, {160}},
        {"161 Greek capitals", Repeat(kSigma, 161), 0, true, {153, 8}},
        {"Greek capital ends the first part", Repeat("a", 152) + kDelta + "[" + Repeat("b", 8), 0, true, {153, 9}},
        {"Greek capital after an escape pair that ends at 153", Repeat("a", 151) + "[" + kDelta + Repeat("b", 8), 0, true, {152, 9}},
        {"8-bit coding refused", "abc", 4, false, {}},
        {"unknown coding refused", "abc", 3, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The list starts with a leftover entry, so the size check also proves that the split
        // replaces old content. A refused text must leave the list empty, while an empty text
        // gives one empty slice.
        std::vector<QString> parts{QStringLiteral("stale")};
        EXPECT_EQ(SmsSplitText(c.text, c.coding, parts), c.ok);
        EXPECT_EQ(SliceSizes(parts), c.sizes);
        QString joined;
        for (const QString& p : parts)
            joined += p;
        // Only an accepted split has to reproduce the text. It must do so without losing or
        // doubling a unit at the cuts.
        if (c.ok) {
            EXPECT_EQ(joined, c.text);
        }
        for (const QString& p : parts) {
            // For coding 0 the limit is checked in septets, because the number of characters would
            // hide the double cost of escape pairs: 80 brackets are 80 units but 160 septets.
            EXPECT_LE(c.coding == 0 ? GsmSeptetCount(p) : static_cast<int>(p.size()), c.coding == 0 ? 160 : 70);
        }
    }
}

TEST(SmsMessage, NewMessageHasTheDocumentedDefaults) {
    SMSMessage m;
    EXPECT_EQ(m.GetStatus(), kSmsNew);
    EXPECT_EQ(m.GetAccessTechnology(), -1);
    EXPECT_EQ(m.GetRatText(), QStringLiteral("N/A"));
    EXPECT_EQ(m.GetSendResult(), 2);
    EXPECT_EQ(m.GetPendingOp(), 7);
    EXPECT_EQ(m.GetUserTag(), -1);
    EXPECT_EQ(m.GetEmsData(), nullptr);
    EXPECT_TRUE(m.GetIndexList().empty());
    EXPECT_EQ(m.fields().mti, 1);
    EXPECT_EQ(m.fields().vp, 167);
    // A fresh message already carries a time, so code that shows or stores it need not handle a
    // zero date.
    EXPECT_NE(m.fields().timeStamp.year, 0);
}

TEST(SmsMessage, StatIndexBothWays) {
    // Status values are single bits and the index is the bit's position, so 8 gives 3. The mapping
    // is not reversible for all values: 32, 64 and 0 fall back to index 2, and index 2 reads back
    // as status 4.
    const std::pair<int, int> toStat[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 2}, {64, 2}, {0, 2}};
    for (const auto& [status, stat] : toStat) {
        SCOPED_TRACE(status);
        SMSMessage m;
        m.SetStatus(status);
        EXPECT_EQ(m.GetStatIndex(), stat);
    }
    // An index outside 0 to 4 falls back to status 1, here tested just above the range and below
    // zero.
    const std::pair<int, int> fromStat[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 1}, {-1, 1}};
    for (const auto& [stat, status] : fromStat) {
        SCOPED_TRACE(stat);
        SMSMessage m;
        m.SetStatIndex(stat);
        EXPECT_EQ(m.GetStatus(), status);
    }
}

TEST(SmsMessage, RatTextOfAccessTechnology) {
    // The values are not ordered by generation: 2 is 3G although 3 is 2G. A simple threshold
    // comparison would therefore be wrong. Values outside 0 to 7 read as N/A.
    const std::pair<int, const char*> cases[] = {{0, "2G"}, {1, "2G"}, {3, "2G"}, {2, "3G"}, {4, "3G"},
                                                 {5, "3G"}, {6, "3G"}, {7, "4G"}, {8, "N/A"}, {-1, "N/A"}};
    for (const auto& [act, text] : cases) {
        SCOPED_TRACE(act);
        SMSMessage m;
        m.SetAccessTechnology(act);
        EXPECT_EQ(m.GetRatText(), QString::fromLatin1(text));
    }
}

TEST(SmsMessage, NumberAndTime) {
    SMSMessage m;
    // The spaces are dropped but the plus sign stays in the text that GetNumber returns. The
    // address type follows from the content: a leading plus makes it international, letters make
    // it alphanumeric.
    m.SetNumber(QStringLiteral("+49 155 501"));
    EXPECT_EQ(m.GetNumber(), QStringLiteral("+49155501"));
    EXPECT_EQ(m.fields().peer.type, kTonInternational);
    m.SetNumber(QStringLiteral("Info"));
    EXPECT_EQ(m.fields().peer.type, kTonAlphanumeric);

    // struct tm counts years from 1900 and months from 0, so 124 and 4 mean May 2024. An offset
    // applied in only one of SetTime and GetTime would show up in the round trip.
    struct tm in = {};
    in.tm_year = 124;
    in.tm_mon = 4;
    in.tm_mday = 6;
    in.tm_hour = 7;
    in.tm_min = 8;
    in.tm_sec = 9;
    m.SetTime(in);
    struct tm out = {};
    m.GetTime(out);
    EXPECT_EQ(out.tm_year, 124);
    EXPECT_EQ(out.tm_mon, 4);
    EXPECT_EQ(out.tm_mday, 6);
    EXPECT_EQ(out.tm_sec, 9);
}

TEST(SmsMessage, NarrowAndWideTexts) {
    SMSMessage m;
    // The narrow text is one byte per character: byte E9 widens to the single character U+00E9,
    // which the expected string spells as two UTF-8 bytes.
    m.SetTextA("Caf\xE9");
    std::string a;
    QString w;
    m.GetTextW(w);
    EXPECT_EQ(w, QString::fromUtf8("Caf\xC3\xA9"));
    // Flag 1 switches the message to coding 8 and keeps the text wide. The narrow field must be
    // emptied, or the "Caf\xE9" set before would survive next to the new text. GetTextA then
    // converts from the wide text on demand.
    m.SetTextW(QString::fromUtf8("\xE4\xBD\xA0 ok"), 1);
    EXPECT_EQ(m.GetCoding(), 8);
    m.GetTextA(a);
    EXPECT_EQ(a, "? ok");  // the 8-bit code page cannot hold the ideograph
    EXPECT_TRUE(m.fields().narrowText.empty());

    // Coding-0 text with a Greek capital or the euro sign stays wide.
    m.SetCoding(0);
    // Coding 0 does not mean that the text is in the narrow field. Code that reads the fields
    // directly has to look at which of the two is filled.
    for (const QString& text : {kDelta + QStringLiteral(" ok"), QStringLiteral("5") + kEuro}) {
        m.SetTextW(text, 0);
        EXPECT_EQ(m.GetCoding(), 0);
        EXPECT_TRUE(m.fields().narrowText.empty());
        QString back;
        m.GetTextW(back);
        EXPECT_EQ(back, text);
    }

    // The text is cut at 1600 characters. As plain letters fit the narrow form, it lands there,
    // and the wide field left from the loop above is cleared.
    m.SetTextW(Repeat("x", 2000), 0);
    EXPECT_EQ(m.GetCoding(), 0) << "flag 0 keeps the coding";
    EXPECT_EQ(m.fields().narrowText.size(), 1600u);
    EXPECT_TRUE(m.fields().wideText.isEmpty());
}

class SmsMessageEms : public testing::Test {
protected:
    // The EMS library has to be ready before an object can be made, so this runs ahead of each
    // test of the fixture.
    void SetUp() override { emstest::EnsureLibrary(); }

    // Builds a message that owns an EMS object holding the text. The checks here are EXPECT and
    // not ASSERT, because a fatal gtest assertion can only be used in a function that returns
    // void.
    static SMSMessage WithEms(const QString& text, uint8_t coding = 0) {
        SMSMessage m;
        EmsDataPtr ems = MakeEmsData(coding);
        EXPECT_TRUE(ems);
        EXPECT_EQ(emstest::Add(ems.get(), text), 0);
        // release() hands the object over to the message, which owns it from here on. Keeping the
        // smart pointer's ownership as well would free the object twice.
        m.AttachEms(ems.release());
        return m;
    }
};

TEST_F(SmsMessageEms, CopyOwnsItsEmsObjectAndKeepsAccessTechnology) {
    SMSMessage source = WithEms(QStringLiteral("Hello"), 8);
    source.SetAccessTechnology(7);
    EXPECT_EQ(source.GetCoding(), 8) << "attaching takes the object's coding";

    SMSMessage copy(source);
    ASSERT_NE(copy.GetEmsData(), nullptr);
    // Two messages must not share one object: an edit in one would change the other, and both
    // would free it. The text appended to the copy below must not appear in the source.
    EXPECT_NE(copy.GetEmsData(), source.GetEmsData());
    EXPECT_EQ(copy.GetAccessTechnology(), 7);
    EXPECT_EQ(emstest::Text(copy.GetEmsData()), QStringLiteral("Hello"));
    EXPECT_EQ(emstest::Add(copy.GetEmsData(), QStringLiteral(" world")), 0);
    EXPECT_EQ(emstest::Text(copy.GetEmsData()), QStringLiteral("Hello world"));
    EXPECT_EQ(emstest::Text(source.GetEmsData()), QStringLiteral("Hello"));

    // The target already owns an object with other text, so the assignment has to replace it and
    // not merely fill an empty slot.
    SMSMessage assigned = WithEms(QStringLiteral("old"));
    assigned = source;
    ASSERT_NE(assigned.GetEmsData(), nullptr);
    EXPECT_NE(assigned.GetEmsData(), source.GetEmsData());
    EXPECT_EQ(emstest::Text(assigned.GetEmsData()), QStringLiteral("Hello"));
    EXPECT_EQ(assigned.GetAccessTechnology(), 7);

    const SMSMessage& self = assigned;  // named apart, so clang sees a test, not a slip
    // An assignment that released the target's object before duplicating the source's would
    // destroy the content here, since both are the same object.
    assigned = self;                     // self-assignment keeps the object
    ASSERT_NE(assigned.GetEmsData(), nullptr);
    EXPECT_EQ(emstest::Text(assigned.GetEmsData()), QStringLiteral("Hello"));
}

TEST_F(SmsMessageEms, CopyOfPlainMessageHasNoEmsObject) {
    SMSMessage plain;
    plain.SetTextA("text");
    plain.SetAccessTechnology(2);
    SMSMessage copy(plain);
    EXPECT_EQ(copy.GetEmsData(), nullptr);

    // Assigning a plain message has to drop the target's object too. If it stayed, the message
    // would hold "formatted" and "text" at the same time.
    SMSMessage target = WithEms(QStringLiteral("formatted"));
    target = plain;
    EXPECT_EQ(target.GetEmsData(), nullptr);
    EXPECT_EQ(target.GetAccessTechnology(), 2);
    std::string text;
    target.GetTextA(text);
    EXPECT_EQ(text, "text");
}

TEST(SmsMessageHeader, GetConcatInfo) {
    struct Case {
        const char* label;
        // The header is a run of elements, each an identifier, a length and that many data bytes,
        // without the length byte of the whole header. The strings are built with an explicit size
        // because they contain zero bytes, at which a plain literal would end.
        std::string header;
        int status;
        bool ok;
        std::array<uint8_t, 4> info;
    };
    // An 8-bit element gives reference, a status byte (1 for read, 2 for unread), total and
    // sequence: 00 03 2A 02 01 on a read message becomes 2A, 1, 2, 1. A 16-bit reference uses the
    // first two bytes itself, so the status has no place there: 12, 34, 3, 2. Other elements are
    // skipped by their length: the port element takes 2 + 4 bytes, and the search goes on at byte
    // 6. The sequence must lie between 1 and the total.
    const Case cases[] = {
        {"8-bit, received read", std::string("\x00\x03\x2A\x02\x01", 5), kSmsReceivedRead, true, {0x2A, 1, 2, 1}},
        {"8-bit, received unread", std::string("\x00\x03\x2A\x02\x01", 5), kSmsReceivedUnread, true, {0x2A, 2, 2, 1}},
        {"sequence above total", std::string("\x00\x03\x2A\x02\x03", 5), kSmsReceivedRead, false, {}},
        {"sequence 0", std::string("\x00\x03\x2A\x02\x00", 5), kSmsReceivedRead, false, {}},
        {"16-bit", std::string("\x08\x04\x12\x34\x03\x02", 6), kSmsReceivedRead, true, {0x12, 0x34, 3, 2}},
        {"after a port element", std::string("\x05\x04\x0B\x84\x23\xF0\x00\x03\x07\x04\x04", 11),
         kSmsReceivedRead, true, {7, 1, 4, 4}},
        {"too short", std::string("\x00\x03\x2A\x02", 4), kSmsReceivedRead, false, {}},
        {"truncated element", std::string("\x00\x03\x2A\x02\x01", 5).substr(0, 2) + std::string("\x2A\x02\x00", 3),
         kSmsReceivedRead, false, {}},
        {"element longer than the header", std::string("\x05\x09\x00\x03\x2A\x02\x01", 7), kSmsReceivedRead, false, {}},
        {"16-bit cut short", std::string("\x08\x04\x12\x34\x03", 5), kSmsReceivedRead, false, {}},
        {"no concatenation", std::string("\x05\x04\x0B\x84\x23\xF0", 6), kSmsReceivedRead, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SMSMessage m;
        m.SetStatus(c.status);
        m.fields().userDataHeader = c.header;
        // The array is filled with nines first, so a refused header is seen to reset it to zeros
        // and not to leave the caller's old values.
        std::array<uint8_t, 4> out{9, 9, 9, 9};
        EXPECT_EQ(m.GetConcatInfo(out), c.ok);
        EXPECT_EQ(out, c.info);
    }
}

TEST(SmsMessageHeader, SetConcatHeaderReplacesOnlyTheConcatenationElement) {
    // Identifier 0, length 3, then reference 0x55, three parts in total, and this is part 2.
    const uint8_t element[] = {0, 3, 0x55, 3, 2};
    const std::string expected(reinterpret_cast<const char*>(element), 5);
    struct Case {
        const char* label;
        std::string before;
        std::string after;
    };
    const std::string port("\x05\x04\x0B\x84\x23\xF0", 6);
    // The new element goes first wherever the old one stood, and complete foreign elements follow
    // it unchanged. A tail whose length runs past the end is dropped: 00 07 01 announces seven
    // data bytes but has one. Keeping it would make the header unreadable for whoever walks it by
    // lengths.
    const Case cases[] = {
        {"empty", "", expected},
        {"old 8-bit element", std::string("\x00\x03\x01\x02\x01", 5), expected},
        {"old 16-bit element", std::string("\x08\x04\x01\x02\x02\x01", 6), expected},
        {"port element kept after it", std::string("\x00\x03\x01\x02\x01", 5) + port, expected + port},
        {"port element before the old one", port + std::string("\x00\x03\x01\x02\x01", 5), expected + port},
        {"truncated tail dropped", port + std::string("\x00\x07\x01", 3), expected + port},
        {"single stray byte dropped", std::string("\x00", 1), expected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SMSMessage m;
        m.fields().userDataHeader = c.before;
        m.SetConcatHeader(element, 5);
        EXPECT_EQ(m.fields().userDataHeader, c.after);
    }
}

// The message written as a data-file record and read back whole into back.
void ThroughRecord(SMSMessage& m, SMSMessage& back) {
    std::ostringstream out;
    WriteSmsRecord(out, m.fields());
    // A fatal assertion leaves only this function, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(out);
    std::istringstream in(out.str());
    ReadSmsRecord(in, back.fields());
    ASSERT_TRUE(in);
    // Records follow each other in a file without anything in between, so a reader that stopped
    // early would start the next record in the wrong place.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << "the whole record was read";
}

// Three received parts of one concatenated GSM message, as AT+CMGR gives them.
std::vector<SMSMessage> ReceivedParts(const QString& text) {
    // Each slice is encoded as a deliver PDU and decoded again. The parts thus hold what the
    // decoder leaves in a message, not what the setters put there.
    std::vector<QString> slices;
    EXPECT_TRUE(SmsSplitText(text, 0, slices));
    std::vector<SMSMessage> parts;
    const SmsSettings settings;
    for (size_t i = 0; i < slices.size(); ++i) {
        SMSMessage p;
        p.SetNumber(QStringLiteral("+4915550199"));
        p.SetTextW(slices[i], 0);
        // Part numbers start at 1, so the loop index is raised by one. All parts share the
        // reference 0x2A, and the header must be set before the PDU is built from the fields.
        const uint8_t element[] = {0, 3, 0x2A, static_cast<uint8_t>(slices.size()), static_cast<uint8_t>(i + 1)};
        p.SetConcatHeader(element, 5);
        std::string pdu;
        EXPECT_TRUE(BuildDeliverPdu(p.fields(), settings, pdu));
        SMSMessage received;
        EXPECT_TRUE(DecodeSmsPdu(received.fields(), pdu));
        // The three parts get the storage locations 5, 6 and 7, which the joined message must list
        // in this order.
        received.fields().storageIndexes = {static_cast<int>(i) + 5};
        received.SetStatIndex(1);
        parts.push_back(received);
    }
    return parts;
}

TEST(SmsMessageJoin, AppendPartJoinsReceivedPartsAndDecodeSegmentsRebuildsTheText) {
    emstest::EnsureLibrary();
    struct Case {
        const char* label;
        QString text;
        bool secondPartWide;
    };
    // The first text splits into 153 + 153 + 97. In the second, part 2 holds a delta (1 septet), a
    // bracket (2) and 149 sigmas, 152 in all. The euro sign needs two more, which would make 154,
    // so part 3 starts with it.
    const Case cases[] = {
        {"403 characters: 3 parts", Repeat("0123456789", 40) + QStringLiteral("end"), false},
        // Part 1 is Latin-1 only, part 2 starts with a Greek capital, and the
        // euro sign's escape pair does not fit part 2: it opens part 3.
        {"Greek capitals at the part boundaries",
         Repeat("a", 153) + kDelta + "[" + Repeat(kSigma, 149) + kEuro + kXiTheta, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString& text = c.text;
        std::vector<SMSMessage> parts = ReceivedParts(text);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_FALSE(parts[0].fields().narrowText.empty());
        EXPECT_EQ(parts[1].fields().narrowText.empty(), c.secondPartWide) << "Greek text is wide";
        // The first part serves as the base and the others are appended in sequence order. Here a
        // narrow part and a wide one meet in the same message, and the joined text must lose
        // nothing of either.
        SMSMessage joined = parts[0];
        EXPECT_TRUE(joined.AppendPart(parts[1]));
        EXPECT_TRUE(joined.AppendPart(parts[2]));
        EXPECT_EQ(joined.GetIndexList(), (std::vector<int>{5, 6, 7}));
        EXPECT_EQ(joined.fields().segments.size(), 3u);
        QString joinedText;
        joined.GetTextW(joinedText);
        EXPECT_EQ(joinedText, text);

        // Decoding turns the collected segments into one EMS object and empties the list, so the
        // content is held in one place only.
        ASSERT_TRUE(joined.DecodeSegments());
        ASSERT_NE(joined.GetEmsData(), nullptr);
        EXPECT_EQ(emstest::Text(joined.GetEmsData()), text);
        EXPECT_TRUE(joined.fields().segments.empty());

        SMSMessage back;
        ASSERT_NO_FATAL_FAILURE(ThroughRecord(joined, back));
        QString backText;
        back.GetTextW(backText);
        EXPECT_EQ(backText, text);
        ASSERT_NE(back.GetEmsData(), nullptr);
        EXPECT_EQ(emstest::Text(back.GetEmsData()), text);

        // Resent from the record: the segments' PDUs carry the text again.
        ASSERT_TRUE(back.EncodeSegments());
        ASSERT_EQ(back.fields().segments.size(), 3u);
        QString resent;
        // Each segment is sent as a message of its own. The view points into the list held by
        // back, which must stay unchanged while the loop runs.
        for (const std::string_view segment : back.fields().segments) {
            SmsFields part;
            part.peer.Assign("+4915550199", 0);
            // This flag says that the segment starts with a user data header. Without it the
            // header bytes would be read as text.
            part.udhi = 1;
            part.segments = {segment};
            std::string pdu;
            ASSERT_TRUE(BuildSubmitPdu(part, SmsSettings{}, pdu));
            SmsFields decoded;
            ASSERT_TRUE(DecodeSmsPdu(decoded, pdu));
            // A decoded part has its text in either the wide or the narrow field, depending on its
            // characters, so both have to be considered for each part.
            resent += decoded.wideText.isEmpty() ? QString::fromLatin1(decoded.narrowText.c_str()) : decoded.wideText;
        }
        EXPECT_EQ(resent, text);
    }
}

TEST(SmsMessageJoin, AppendPartBounds) {
    SMSMessage joined;
    joined.SetTextA("first ");
    joined.fields().storageIndexes = {1};
    SMSMessage noIndex;
    noIndex.SetTextA("lost");
    // A part without a storage location is refused, and nothing of it is taken over: "lost" is
    // missing from the final text below.
    EXPECT_FALSE(joined.AppendPart(noIndex));
    EXPECT_EQ(joined.GetIndexList(), (std::vector<int>{1}));

    SMSMessage noSegments;
    noSegments.SetTextA("second");
    noSegments.fields().storageIndexes = {4, 9};
    EXPECT_TRUE(joined.AppendPart(noSegments));
    EXPECT_EQ(joined.GetIndexList(), (std::vector<int>{1, 4, 9})) << "every location of the part (a part delivered twice has two)";
    // Joining also works for parts that carry text but no segments; none are invented for them.
    EXPECT_TRUE(joined.fields().segments.empty());
    std::string text;
    joined.GetTextA(text);
    EXPECT_EQ(text, "first second");

    // The receiving message may be empty and without a location of its own. Only the appended part
    // needs one.
    SMSMessage wide;
    SMSMessage widePart;
    widePart.SetTextW(QString::fromUtf8("\xE4\xBD\xA0"), 1);
    widePart.fields().storageIndexes = {3};
    EXPECT_TRUE(wide.AppendPart(widePart));
    // AppendPart does not notice that it gets the same part again: the text is doubled. Callers
    // have to sort out duplicates beforehand.
    EXPECT_TRUE(wide.AppendPart(widePart));
    QString wideText;
    wide.GetTextW(wideText);
    EXPECT_EQ(wideText, QString::fromUtf8("\xE4\xBD\xA0\xE4\xBD\xA0"));
}

TEST(SmsMessage, ACopyIsAnotherRecordAndAnAssignmentKeepsTheRecord) {
    SMSMessage a;
    a.SetTextA("a");
    SMSMessage b;
    EXPECT_NE(a.RecordId(), b.RecordId());
    const SMSMessage copy(a);
    EXPECT_NE(copy.RecordId(), a.RecordId()) << "a copy is a record of its own";
    // The identity belongs to the message object, not to its content. An assignment must not carry
    // over the source's number, or two messages would claim to be the same record.
    const uint64_t id = b.RecordId();
    b = a;
    EXPECT_EQ(b.RecordId(), id) << "new content, the same record";
    std::string text;
    b.GetTextA(text);
    EXPECT_EQ(text, "a");
}

TEST(SmsMessageRecord, RoundTripThroughTheRecordWriterAndReader) {
    emstest::EnsureLibrary();
    SMSMessage m;
    m.SetTextA("Caf\xE9 {ok}");
    m.SetNumber(QStringLiteral("+8613800"));
    m.SetStatus(kSmsReceivedRead);
    m.SetStorage(QStringLiteral("ME"));
    // These values differ from the defaults of a new message (2, 7, -1, and 1 for mti). A field
    // that the writer or reader leaves out would therefore show up as a mismatch.
    m.SetSendResult(0);
    m.SetPendingOp(3);
    m.SetUserTag(42);
    m.SetAccessTechnology(7);
    m.fields().pid = 0x41;
    m.fields().mti = 0;
    // The record is read into a fresh message, which is why the access technology ends up at its
    // default of -1 and not at 7.
    SMSMessage back;
    ASSERT_NO_FATAL_FAILURE(ThroughRecord(m, back));
    std::string text;
    back.GetTextA(text);
    EXPECT_EQ(text, "Caf\xE9 {ok}");
    EXPECT_EQ(back.GetNumber(), QStringLiteral("+8613800"));
    EXPECT_EQ(back.GetStatus(), kSmsReceivedRead);
    EXPECT_EQ(back.GetStorage(), QStringLiteral("ME"));
    EXPECT_EQ(back.GetSendResult(), 0);
    EXPECT_EQ(back.GetPendingOp(), 3);
    EXPECT_EQ(back.GetUserTag(), 42);
    EXPECT_EQ(back.fields().pid, 0x41);
    EXPECT_EQ(back.fields().mti, 0);
    EXPECT_EQ(back.fields().timeStamp.Format(), m.fields().timeStamp.Format());
    EXPECT_EQ(back.GetAccessTechnology(), -1) << "not stored";
}

TEST(SmsMessageRecord, EmsContentSurvivesTheRecord) {
    emstest::EnsureLibrary();
    SMSMessage m;
    EmsDataPtr ems = MakeEmsData(0);
    ASSERT_TRUE(ems);
    // 40 times 5 gives 200 characters, more than the 160 that fit one PDU.
    const QString text = Repeat(QStringLiteral("bold "), 40);  // two segments
    const EmsFormatRecord bold = emstest::Bold();
    ASSERT_EQ(emstest::Add(ems.get(), text, &bold), 0);
    m.AttachEms(ems.release());
    std::ostringstream out;
    WriteSmsRecord(out, m.fields());
    ASSERT_TRUE(out);
    // Writing needs the object in encoded form, yet it must not leave that form behind in the
    // message being saved.
    EXPECT_TRUE(m.fields().segments.empty()) << "the EMS object stays the content";
    ASSERT_NE(m.GetEmsData(), nullptr);

    std::istringstream in(out.str());
    SMSMessage back;
    ReadSmsRecord(in, back.fields());
    ASSERT_TRUE(in);
    ASSERT_NE(back.GetEmsData(), nullptr);
    EXPECT_EQ(emstest::Text(back.GetEmsData()), text);
    const auto objects = emstest::Objects(back.GetEmsData());
    ASSERT_FALSE(objects.empty());
    // The text alone would also survive a plain record; the bold flag shows that the formatting
    // was stored as well.
    EXPECT_EQ(objects.front()->format.bold, 1);
}

// Records of a stored two-part message, the second part ending in the
// message's number; each reads back holding its segments.
std::string StoredMessages(int count) {
    std::ostringstream out;
    for (int i = 0; i < count; ++i) {
        SmsFields m;
        m.udhi = 1;
        // Here each segment starts with the length byte 05 of the whole header, unlike
        // userDataHeader, which begins directly with the first element. Then come reference 7, two
        // parts, and part 1 or 2. For i = 7 the joined text is "message 7".
        m.segments = {std::string("\x05\x00\x03\x07\x02\x01", 6) + "message ",
                      std::string("\x05\x00\x03\x07\x02\x02", 6) + std::to_string(i)};
        WriteSmsRecord(out, m);
    }
    return out.str();
}

// The messages the records hold, read as a load reads them.
std::vector<SMSMessage> Loaded(const std::string& file, int count) {
    std::istringstream in(file);
    // The vector gets its full size first and the records are read in place, so no message is
    // copied or moved while loading.
    std::vector<SMSMessage> loaded(static_cast<size_t>(count));
    for (SMSMessage& m : loaded)
        ReadSmsRecord(in, m.fields());
    // A failed read leaves the stream in the failed state, so one check after the loop covers
    // every record.
    EXPECT_TRUE(in);
    return loaded;
}

// Asking a const message for its object may create it, and that may release another message's
// object. The text is therefore taken at once and the pointer is not kept.
QString ShownText(const SMSMessage& m) {
    const EmsData* ems = m.GetEmsData();
    return ems ? emstest::Text(ems) : QStringLiteral("(no object)");
}

// More stored messages than the EMS library has handles: each one, the last
// included, shows its object when it is asked for, and saving them again
// writes what was read.
TEST(SmsMessageRecord, EveryOneOfMoreMessagesThanTheLibraryHasHandlesShowsItsObject) {
    emstest::EnsureLibrary();
    constexpr int kMessages = kEmsMaxHandles + 2;  // 20,001
    const std::string file = StoredMessages(kMessages);
    std::vector<SMSMessage> loaded = Loaded(file, kMessages);

    // The last message is asked first, before any other object of this file has been made. The
    // loop then goes through all of them from the start.
    EXPECT_EQ(ShownText(loaded.back()), QStringLiteral("message 20000"));
    for (int i = 0; i < kMessages; ++i) {
        const QString expected = QStringLiteral("message %1").arg(i);
        if (ShownText(loaded[static_cast<size_t>(i)]) != expected) {
            ADD_FAILURE() << "message " << i << " shows " << ShownText(loaded[static_cast<size_t>(i)]).toStdString();
            // One failure is enough: without the break, a general fault would print about 20,000
            // messages.
            break;
        }
    }
    EXPECT_TRUE(MakeEmsData(0)) << "an editor still gets an object of its own";

    std::ostringstream again;
    for (SMSMessage& m : loaded)
        WriteSmsRecord(again, m.fields());
    // The strings are compared inside EXPECT_TRUE, so a mismatch does not print two whole files,
    // as EXPECT_EQ would.
    EXPECT_TRUE(again.str() == file) << "stored messages are saved as they were read";
}

// A stored message's object made on demand: copies make their own, editing
// replaces the stored content, and only a few such objects live at once.
TEST(SmsMessageRecord, ObjectsMadeOnDemandAreFewAndBelongToOneRecord) {
    emstest::EnsureLibrary();
    // Three times as many messages as objects may live at once, so objects must be released and
    // made again during the test.
    constexpr int kMessages = EmsOnDemand::kLiveObjects * 3;
    // The count is taken before loading, so the next check measures only what the load itself
    // adds.
    const int before = EmsOnDemand::LiveCount();
    const std::string file = StoredMessages(kMessages);
    std::vector<SMSMessage> loaded = Loaded(file, kMessages);
    EXPECT_EQ(EmsOnDemand::LiveCount(), before) << "nothing is made at load";

    for (const SMSMessage& m : loaded)
        ASSERT_NE(m.GetEmsData(), nullptr);
    // All messages were asked, yet only the permitted number of objects is alive. A pointer from
    // an earlier turn of the loop may no longer be valid.
    EXPECT_EQ(EmsOnDemand::LiveCount(), EmsOnDemand::kLiveObjects);
    // Asked again, the most recent one is the same object.
    const EmsData* last = loaded.back().GetEmsData();
    EXPECT_EQ(loaded.back().GetEmsData(), last);
    // One whose object was released for a newer one makes it again, and the
    // oldest of those held goes instead.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ShownText(loaded[static_cast<size_t>(i)]), QStringLiteral("message %1").arg(i));
        EXPECT_EQ(EmsOnDemand::LiveCount(), EmsOnDemand::kLiveObjects);
    }

    SMSMessage copy(loaded.front());
    ASSERT_NE(copy.GetEmsData(), nullptr);
    EXPECT_NE(copy.GetEmsData(), loaded.front().GetEmsData());
    EXPECT_EQ(ShownText(copy), QStringLiteral("message 0"));

    // A changed segment list makes a new object for the new content.
    copy.fields().segments.Set(1, std::string("\x05\x00\x03\x07\x02\x02", 6) + "changed");
    // The copy already had an object for the old content. Changing the second segment must make
    // that object stale, or "message 0" would still be shown.
    EXPECT_EQ(ShownText(copy), QStringLiteral("message changed"));

    // What the editor does: its own object, or none, replaces the stored segments.
    copy.AttachEms(nullptr);
    EXPECT_EQ(copy.GetEmsData(), nullptr);
    // Detaching has to clear the stored segments too. If they stayed, the next request would build
    // the old object from them again.
    EXPECT_TRUE(copy.fields().segments.empty());

    loaded.clear();  // every record unlinks its object
    copy = SMSMessage();
    // The count is compared with 0 and not with the value from the start, so no message of an
    // earlier test may still hold such an object.
    EXPECT_EQ(EmsOnDemand::LiveCount(), 0);
}

TEST(SmsMessageModem, OperationsWithoutConnectionOrParts) {
    SMSMessage m;
    m.SetTextA("hi");
    // The error is reset before each of the next calls, so a 100 comes from that call and is not
    // left from the one before.
    int err = 0;
    EXPECT_FALSE(m.send(nullptr, err));
    EXPECT_EQ(err, 100);
    err = 0;
    EXPECT_FALSE(m.write(nullptr, QStringLiteral("SM"), err));
    EXPECT_EQ(err, 100);
    err = 0;
    EXPECT_FALSE(m.read(nullptr, QStringLiteral("SM"), 1, err));
    EXPECT_EQ(err, 100);
    err = 0;
    // With an empty location list the call succeeds although the error is still set to 100.
    // Callers must go by the return value, not by the error number.
    EXPECT_TRUE(m.EraseMsg(nullptr, err)) << "nothing stored: nothing to erase";
    EXPECT_EQ(err, 100);
    m.fields().storageIndexes = {3};
    // With a location to erase, the missing connection makes the call fail. The list and the
    // status stay as they were, so the message still knows where it is stored.
    EXPECT_FALSE(m.EraseMsg(nullptr, err));
    EXPECT_EQ(m.GetIndexList(), (std::vector<int>{3}));
    EXPECT_EQ(m.GetStatus(), kSmsNew);
}

}  // namespace

// A sender's name in the 7-bit alphabet, Greek capitals and extension
// characters included, reads as python3-gammu reads the same septets as a
// message text; names that differ in a Greek capital stay two senders.
TEST(SmsMessage, AlphanumericSenderReadsTheAlphabetAsTheTextDoes) {
    // Some literals are split, as in "\x94" "EH", because a hex escape takes every hex digit that
    // follows and would swallow the E.
    const QString names[] = {QString::fromUtf8("\xCE\x94" "EH"), QString::fromUtf8("\xCE\xA3" "EH"),
                             QString::fromUtf8("Bank\xE2\x82\xAC"), QStringLiteral("A[1]{x}~^|\\"),
                             QString::fromUtf8("\xC3\x84rger \xCE\xA9")};
    std::vector<std::string> pdus;
    std::vector<std::string> senders;
    for (const QString& name : names) {
        SmsAddress sender;
        sender.type = kTonAlphanumeric;
        sender.digits = TextToSmsBytes(name);
        const std::string septets = GsmEncodeText(name);
        PduWriter w;
        w.WriteByte(0);     // no service centre
        w.WriteByte(0x04);  // SMS-DELIVER
        ASSERT_TRUE(w.WriteAddress(sender));
        w.WriteByte(0);  // PID
        w.WriteByte(0);  // DCS: 7-bit
        w.WriteTimeStamp(SmsTimeStamp{});
        // For 7-bit text the length field counts septets, not packed bytes or characters: "Bank"
        // with a euro sign has 5 characters but gives 6.
        w.WriteByte(static_cast<uint8_t>(septets.size()));
        w.SetMark();
        w.WriteSeptets(septets);  // the name again, as the text
        std::string hex;
        w.ToHex(hex);
        pdus.push_back(hex);

        SMSMessage m;
        ASSERT_TRUE(DecodeSmsPdu(m.fields(), hex));
        EXPECT_EQ(m.GetNumber(), name);
        senders.push_back(m.fields().peer.digits);
    }
    // The first two names differ only in delta and sigma. If both became the same bytes, messages
    // of two senders would look like one sender's.
    EXPECT_NE(senders[0], senders[1]) << "two senders";
    QJsonArray decoded;
    // The outside comparison comes last and in a single run for all PDUs, so the checks above
    // still count on a machine without the tool.
    if (smsgammu::DecodeWithGammu(pdus, decoded) == smsgammu::GammuRun::kNotInstalled)
        GTEST_SKIP() << "python3-gammu is not installed";
    ASSERT_EQ(decoded.size(), static_cast<qsizetype>(std::size(names)));
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(decoded[static_cast<qsizetype>(i)].toObject()["text"].toString(), names[i]);
}

// The simulator's /sms sends the extension table's characters as 7-bit text,
// as python3-gammu reads it, also across a part boundary.
TEST(SmsMessage, SimulatorSendsExtensionCharactersInSevenBits) {
    const QString text = QString::fromUtf8("Price \xE2\x82\xAC" "5 [a] {b} ~c^ |d| \\e");
    // The short text has 27 characters, 10 of them from the extension table, so 37 septets. With
    // 150 letters in front it needs 187, more than 160, and is sent in two parts.
    const QString longText = QString(150, QLatin1Char('x')) + text;
    std::vector<std::string> pdus;
    for (const QString& t : {text, longText}) {
        const std::vector<std::string> made =
            modemsim::makeDeliverPdus("", "+4915550100", t.toStdU16String(), modemsim::PduTime{}, 7);
        pdus.insert(pdus.end(), made.begin(), made.end());
    }
    // One PDU for the short text and two for the long one. The index ranges used below rely on
    // this order.
    ASSERT_EQ(pdus.size(), 3u);
    QJsonArray decoded;
    if (smsgammu::DecodeWithGammu(pdus, decoded) == smsgammu::GammuRun::kNotInstalled)
        GTEST_SKIP() << "python3-gammu is not installed";
    ASSERT_EQ(decoded.size(), 3);
    // The coding is checked apart from the text: a message sent as UCS2 would read correctly too,
    // but would not be 7-bit.
    for (const QJsonValue& d : decoded)
        EXPECT_EQ(d.toObject()["coding"].toString(), QStringLiteral("Default_No_Compression"));
    EXPECT_EQ(smsgammu::GammuText(decoded, 0, 1), text);
    EXPECT_EQ(smsgammu::GammuText(decoded, 1, 2), longText);
}
