/*
 * Writes SMS and cell broadcast records to bytes and reads them back, comparing fields and, more
 * strictly, the bytes of a second save. Long or formatted content travels as segments, from which
 * an EMS object is made when EmsObject is called, so several tests check which of the two is the
 * content at a given moment. Each record can go through a standard stream or through
 * twl::ByteWriter and twl::ByteReader, and both ways must agree, also on cut or damaged input.
 * Tests that need EMS objects set up the library first through emstest::EnsureLibrary.
 */
#include "modem/data/sms_record.h"

#include "ems_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// The message is not const because a save may change it: udhi is brought in line with the content
// that was written.
std::string Written(SmsFields& m) {
    std::ostringstream out;
    WriteSmsRecord(out, m);
    EXPECT_TRUE(out);
    return out.str();
}

// Gives the stored fields values that a new message does not have, for example mti and rd 0
// instead of 1, so a field lost on the way shows up. Narrow and wide text differ on purpose, as
// both are stored whatever the coding. It has no segments and no EMS object.
SmsFields FullMessage() {
    SmsFields m;
    m.narrowText = "Caf\xE9 {ok}";
    m.wideText = QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD");
    m.userDataHeader = std::string("\x00\x03\x2A\x02\x01", 5);
    m.storage = QStringLiteral("SM");
    m.status = kSmsReceivedRead;
    m.sendResult = 1;
    m.pendingOp = 3;
    m.userTag = -1;
    m.smsc.Assign("+8613800", 0);
    m.peer.Assign("Tarnwell", 0);
    m.timeStamp.Parse("24/05/06 07:08:09");
    m.secondStamp.Parse("2012/01/02 03:04:05");
    m.mti = 0;
    m.rd = 0;
    m.rp = 1;
    m.srr = 1;
    m.mr = 200;
    m.pid = 0x41;
    m.vpf = 3;
    m.coding = 8;
    m.vp = 173;
    m.mms = 1;
    m.udhi = 1;
    return m;
}

// A reader of input through a buffer refilled chunk bytes at a time, as a
// file is read.
std::unique_ptr<twl::ByteReader> SteppedReader(const std::string& input, size_t chunk) {
    // The input is captured by reference, so the string must outlive the reader. The position
    // lives in the closure and moves with each call; at the end of the input the callback returns
    // 0.
    return std::make_unique<twl::ByteReader>(
        [&input, at = size_t{0}](char* to, size_t room) mutable {
            const size_t n = std::min(room, input.size() - at);
            std::memcpy(to, input.data() + at, n);
            at += n;
            return n;
        },
        input.size(), chunk);
}

TEST(SmsRecord, NewMessageBodyHasItsExactSize) {
    SmsFields m;
    // 5 + 6 + 5 text fields, 6 for the empty storage name (count with its
    // terminator), 16, 13 + 13 addresses, 20 stamps, 4 + 5 + 4 + 4 + 2 + 2, 4.
    EXPECT_EQ(Written(m).size(), 109u);
}

TEST(SmsRecord, WriteThenReadGivesTheSameMessage) {
    SmsFields m = FullMessage();
    const std::string bytes = Written(m);
    std::istringstream in(bytes);
    emstest::EnsureLibrary();
    SmsFields back;
    ReadSmsRecord(in, back);
    ASSERT_TRUE(in);
    // The reader must stop exactly at the end of the record, because in a longer file the next
    // data starts there.
    EXPECT_EQ(in.peek(), EOF);
    EXPECT_EQ(back.narrowText, m.narrowText);
    EXPECT_EQ(back.wideText, m.wideText);
    EXPECT_EQ(back.userDataHeader, m.userDataHeader);
    EXPECT_EQ(back.storage, m.storage);
    EXPECT_EQ(back.status, m.status);
    EXPECT_EQ(back.sendResult, 1);
    EXPECT_EQ(back.pendingOp, 3);
    EXPECT_EQ(back.userTag, -1);
    EXPECT_EQ(back.smsc.digits, "+8613800");
    EXPECT_EQ(back.smsc.type, 1);
    EXPECT_EQ(back.peer.digits, "Tarnwell");
    EXPECT_EQ(back.peer.type, 5);
    EXPECT_EQ(back.timeStamp.Format(), "2024/05/06 07:08:09");
    EXPECT_EQ(back.secondStamp.Format(), "2012/01/02 03:04:05");
    EXPECT_EQ(back.mti, 0);
    EXPECT_EQ(back.rd, 0);
    EXPECT_EQ(back.rp, 1);
    EXPECT_EQ(back.srr, 1);
    EXPECT_EQ(back.mr, 200);
    EXPECT_EQ(back.pid, 0x41);
    EXPECT_EQ(back.vpf, 3);
    EXPECT_EQ(back.coding, 8);
    EXPECT_EQ(back.vp, 173);
    EXPECT_EQ(back.mms, 1);
    EXPECT_EQ(back.udhi, 1);
    EXPECT_EQ(back.accessTechnology, -1);  // not stored
}

TEST(SmsRecord, WideTextStartingWithAByteOrderMarkCharacterReloadsAsWritten) {
    // Text decoding that looks for a byte order mark would drop the first of these characters, or
    // swap the bytes of all the text after it. Stored text has to be taken unit by unit.
    for (const char16_t first : {char16_t(0xFEFF), char16_t(0xFFFE)}) {
        SCOPED_TRACE(int(first));
        SmsFields m;
        m.coding = 8;
        m.wideText = QString(QChar(first)) + QString::fromUtf8("\xE4\xBD\xA0 ok");
        const std::string bytes = Written(m);
        std::istringstream in(bytes);
        SmsFields back;
        ReadSmsRecord(in, back);
        EXPECT_TRUE(in);
        EXPECT_EQ(back.wideText, m.wideText);
    }
}

// A message of 200 bold characters held by its EMS object (two segments).
void MakeLongBoldMessage(SmsFields& m) {
    // The object is filled through a reference and the function returns void because ASSERT needs
    // that. An ASSERT only leaves this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    emstest::EnsureLibrary();
    m.coding = 0;
    m.ems = MakeEmsData(0);
    ASSERT_TRUE(m.ems);
    const EmsFormatRecord bold = emstest::Bold();
    ASSERT_EQ(emstest::Add(m.ems.get(), QString(200, QChar('x')), &bold), kEmsOk);
}

TEST(SmsRecord, EmsContentTravelsInTheSegments) {
    SmsFields m;
    ASSERT_NO_FATAL_FAILURE(MakeLongBoldMessage(m));
    const std::string bytes = Written(m);
    EXPECT_TRUE(m.segments.empty());  // the EMS object stays the content
    // Nothing set the flag before the save: 200 characters do not fit one segment, so the parts
    // need a concatenation header and the save turns udhi on.
    EXPECT_EQ(m.udhi, 1);

    std::istringstream in(bytes);
    SmsFields back;
    ReadSmsRecord(in, back);
    ASSERT_TRUE(in);
    // The stored segments stay the content; the object is made when asked for.
    EXPECT_FALSE(back.ems);
    EXPECT_TRUE(back.segmentsHoldEms);
    ASSERT_TRUE(back.EmsObject());
    EXPECT_EQ(emstest::Text(back.EmsObject()), QString(200, QChar('x')));
    const auto objs = emstest::Objects(back.EmsObject());
    ASSERT_EQ(objs.size(), 1u);
    // The length of the format counts two for each character, so 200 characters give 400.
    EXPECT_EQ(objs[0]->format.length, 400);
    // EmsObject has been called by now, yet the save still uses the stored segments. Packing them
    // anew from the object could change the bytes.
    EXPECT_EQ(Written(back), bytes);  // saved again unchanged
}

// A save draws no concatenation reference (each draw is kept in the
// settings file) and writes an unchanged long EMS message as it did before.
TEST(SmsRecord, SavingALongEmsMessageDrawsNoReference) {
    SmsFields m;
    ASSERT_NO_FATAL_FAILURE(MakeLongBoldMessage(m));
    int drawn = 0;
    // The callback stands in for the settings file and counts each reference that would be kept
    // there.
    EmsSetConcatReferenceStore(-1, [&drawn](uint8_t) { ++drawn; });
    const std::string first = Written(m);
    const std::string second = Written(m);
    // The callback holds a reference to the local counter, so it must be removed before the test
    // ends; a later draw would write to a variable that is gone.
    EmsSetConcatReferenceStore(-1, nullptr);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(first, second);
}

TEST(SmsRecord, SegmentsSurviveWhenNoEmsObjectCanBeMade) {
    emstest::EnsureLibrary();
    SmsFields m;
    m.udhi = 1;
    m.segments = {std::string("\x05\x00\x03\x07\x02\x01", 6) + "first ",
                  std::string("\x05\x00\x03\x07\x02\x02", 6) + "second"};
    // Written before the handles are used up, so the expected bytes do not depend on the shortage
    // below.
    const std::string bytes = Written(m);

    // Take every handle, then read: the content stays in the segments.
    std::vector<EmsDataPtr> hog;
    // MakeEmsData returns null once no handle is left, which ends the loop. The vector owns the
    // objects and keeps the handles taken until it is cleared.
    for (EmsDataPtr d = MakeEmsData(0); d; d = MakeEmsData(0))
        hog.push_back(std::move(d));
    std::istringstream in(bytes);
    SmsFields back;
    ReadSmsRecord(in, back);
    ASSERT_TRUE(in);
    EXPECT_FALSE(back.ems);
    // A null result is not a lost message: the segments still hold the text, and a caller has to
    // allow for null.
    EXPECT_EQ(back.EmsObject(), nullptr);
    EXPECT_EQ(back.segments, m.segments);
    EXPECT_EQ(Written(back), bytes);  // and is written again as it was
    hog.clear();

    // Once a handle is free the same message shows its object.
    ASSERT_TRUE(back.EmsObject());
    EXPECT_EQ(emstest::Text(back.EmsObject()), QStringLiteral("first second"));
    std::istringstream again(bytes);
    SmsFields later;
    ReadSmsRecord(again, later);
    ASSERT_TRUE(later.EmsObject());
    EXPECT_EQ(emstest::Text(later.EmsObject()), QStringLiteral("first second"));
    EXPECT_EQ(later.segments, m.segments);
}

TEST(SmsRecord, MoreSegmentsThanTheEmsObjectCarriesAreKept) {
    emstest::EnsureLibrary();
    SmsFields m;
    m.udhi = 1;
    // Each part has its own letter and number, so a part that was dropped, repeated or moved would
    // show in the comparison.
    for (int i = 0; i < 12; ++i)
        m.segments.push_back(std::string("\x05\x00\x03\x07\x0C", 5) + char(i + 1) + std::string(153, 'a' + i));
    const std::string bytes = Written(m);
    std::istringstream in(bytes);
    SmsFields back;
    ReadSmsRecord(in, back);
    ASSERT_TRUE(in);
    ASSERT_TRUE(back.EmsObject());  // for display
    EXPECT_EQ(back.segments, m.segments);
    // Though an object exists for display, the save must take the twelve segments; saving from the
    // object would lose the parts it does not carry.
    EXPECT_EQ(Written(back), bytes);
}

TEST(SmsRecord, DamagedRecordsFailCleanly) {
    SmsFields m = FullMessage();
    m.segments = {"abc", "defg"};
    const std::string bytes = Written(m);
    emstest::EnsureLibrary();
    // No shorter piece of a record may pass as a whole one, so each cut has to set the stream's
    // fail state.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::istringstream in(bytes.substr(0, cut));
        SmsFields back;
        ReadSmsRecord(in, back);
        EXPECT_FALSE(in);
    }
    struct Case { const char* name; size_t at; std::string count; };
    // Counts back from the end: the segment count (4), the first length (4) and "abc" (3), the
    // second length (4) and "defg" (4), 19 bytes in all. The first segment's length follows 4
    // bytes after the count.
    const size_t segCountAt = bytes.size() - (4 + 4 + 3 + 4 + 4);
    const Case cases[] = {
        {"narrow text count", 0, std::string("\xFF\xFF\xFF\x7F", 4)},
        {"segment count", segCountAt, std::string("\x00\x00\x01\x00", 4)},
        {"segment length", segCountAt + 4, std::string("\x00\x10\x00\x00", 4)},
    };
    // Each count promises more than the record holds. Reading has to end in failure and not in a
    // huge allocation or a read past the input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = bytes;
        damaged.replace(c.at, 4, c.count);
        std::istringstream in(damaged);
        SmsFields back;
        ReadSmsRecord(in, back);
        EXPECT_FALSE(in);
    }
}

// Records read from bytes in memory (the data file's way) read as from a
// stream: at every length the bytes are cut to, and with a huge count or
// length at every offset, the same fields, the same bytes taken and the same
// failure. Written to bytes in memory they are the stream's bytes.
TEST(SmsRecord, InPlaceReadingAndWritingMatchTheStream) {
    emstest::EnsureLibrary();
    SmsFields m = FullMessage();
    m.segments = {"abc", "defg", std::string(200, 'x')};
    std::string inPlaceBytes;
    twl::ByteWriter writer(inPlaceBytes);
    ASSERT_TRUE(WriteSmsRecord(writer, m));
    // The extra bytes stand for whatever follows in a file; neither reader may take them as part
    // of the record.
    const std::string bytes = Written(m) + "tail";
    ASSERT_EQ(inPlaceBytes + "tail", bytes);

    auto check = [](const std::string& input, const std::string& what) {
        SCOPED_TRACE(what);
        std::istringstream in(input);
        // Both targets are constructed alike and without the current time. What a failed read
        // leaves in them is compared as well, and two different start times would make that
        // differ.
        SmsFields fromStream{SmsFieldsUnstamped{}}, inPlace{SmsFieldsUnstamped{}};
        ReadSmsRecord(in, fromStream);
        twl::ByteReader reader(input);
        ReadSmsRecord(reader, inPlace);
        ASSERT_EQ(static_cast<bool>(reader), !in.fail());
        // The position is compared only after success, since tellg gives -1 on a failed stream.
        if (reader) {
            EXPECT_EQ(static_cast<std::streamoff>(reader.Offset()), static_cast<std::streamoff>(in.tellg()));
        }
        EXPECT_EQ(inPlace.segmentsHoldEms, fromStream.segmentsHoldEms);
        EXPECT_EQ(Written(inPlace), Written(fromStream));
        // Through a buffer refilled a few bytes at a time, as a file is read.
        for (const size_t chunk : {1, 3, 7}) {
            const auto stepped = SteppedReader(input, chunk);
            SmsFields inSteps{SmsFieldsUnstamped{}};
            ReadSmsRecord(*stepped, inSteps);
            ASSERT_EQ(static_cast<bool>(*stepped), !in.fail()) << chunk;
            EXPECT_EQ(Written(inSteps), Written(fromStream)) << chunk;
        }
    };
    // The cuts include the complete record followed by none to all four bytes of the tail; these
    // five have to succeed in every reader.
    for (size_t cut = 0; cut <= bytes.size(); ++cut)
        check(bytes.substr(0, cut), "cut at " + std::to_string(cut));
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        for (const char* huge : {"\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\x7F", "\x00\x10\x00\x00"}) {
            std::string damaged = bytes;
            // The length 4 is passed because one of the patterns starts with a zero byte and would
            // count as empty if taken as a C string.
            damaged.replace(at, 4, huge, 4);
            check(damaged, "huge at " + std::to_string(at));
        }
    }
}

TEST(CbRecord, InPlaceReadingAndWritingMatchTheStream) {
    CbMessage m;
    m.narrowText = "page one";
    m.wideText = QStringLiteral("\u00e4\u4f60");
    m.coding = 8;
    m.messageId = 0x1112;
    m.receiveTime.Parse("24/05/06 07:08:09");
    std::ostringstream out;
    WriteCbRecord(out, m);
    std::string inPlaceBytes;
    twl::ByteWriter writer(inPlaceBytes);
    WriteCbRecord(writer, m);
    ASSERT_EQ(inPlaceBytes, out.str());
    const std::string bytes = out.str();
    auto written = [](const CbMessage& c) {
        std::ostringstream o;
        WriteCbRecord(o, c);
        return o.str();
    };
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string input = bytes.substr(0, cut);
        std::istringstream in(input);
        CbMessage fromStream, inPlace;
        inPlace.receiveTime = fromStream.receiveTime;  // constructed at "now": the same for both
        ReadCbRecord(in, fromStream);
        twl::ByteReader reader(input);
        ReadCbRecord(reader, inPlace);
        // The last cut is the whole record, so success is compared here as well as failure.
        ASSERT_EQ(static_cast<bool>(reader), !in.fail());
        EXPECT_EQ(written(inPlace), written(fromStream));
    }
}

TEST(SmsRecord, FailedStreamsAreLeftAlone) {
    SmsFields m = FullMessage();
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    WriteSmsRecord(out, m);
    EXPECT_TRUE(out.str().empty());
    std::istringstream in(Written(m));
    // The input holds a complete record, so the empty text below shows that the fail state was
    // looked at before reading.
    in.setstate(std::ios::failbit);
    SmsFields back;
    ReadSmsRecord(in, back);
    EXPECT_TRUE(back.narrowText.empty());
}

TEST(CbRecord, WriteThenRead) {
    CbMessage m;
    m.narrowText = "ab";
    m.coding = 0;
    m.messageId = 0x1112;
    m.serialNumber = 0x0001;
    m.totalPages = 3;
    m.pageNumber = 2;
    m.complete = 1;
    m.joined = 1;
    // joined, pduLength and rawPageHeader are given values a new message does not have, so the
    // checks below would notice if they were stored.
    m.pduLength = 40;
    m.rawPageHeader = "xxxxx";
    m.receiveTime.Parse("24/05/06 07:08:09");
    std::ostringstream out;
    WriteCbRecord(out, m);
    EXPECT_EQ(out.str().size(), 34u);

    std::istringstream in(out.str());
    CbMessage back;
    ReadCbRecord(in, back);
    ASSERT_TRUE(in);
    EXPECT_EQ(back.narrowText, "ab");
    EXPECT_EQ(back.GetMessageId(), 0x1112);
    EXPECT_EQ(back.GetSerialNumber(), 1);
    EXPECT_EQ(back.GetTotalPages(), 3);
    EXPECT_EQ(back.GetPageNumber(), 2);
    EXPECT_EQ(back.complete, 1);
    EXPECT_EQ(back.receiveTime.Format(), "2024/05/06 07:08:09");
    // Not stored: constructor values.
    EXPECT_EQ(back.pduLength, 88);
    EXPECT_EQ(back.joined, 0);
    EXPECT_TRUE(back.rawPageHeader.empty());
    uint8_t header[6];
    // A complete broadcast gives no page header, although its identifier and page numbers were
    // read.
    EXPECT_FALSE(back.ParsePageHeader(header));

    for (size_t cut = 0; cut < out.str().size(); ++cut) {
        std::istringstream part(out.str().substr(0, cut));
        CbMessage b;
        ReadCbRecord(part, b);
        EXPECT_FALSE(part) << cut;
    }

    // A page still waiting for the rest of its broadcast is read back as
    // that page (the same bytes but the flag: the file's form is unchanged).
    std::string waiting = out.str();
    // The record's last byte is the complete flag; clearing it turns the same bytes into a waiting
    // page.
    waiting.back() = '\0';
    std::istringstream waitingIn(waiting);
    CbMessage page;
    ASSERT_TRUE(ReadCbRecord(waitingIn, page));
    EXPECT_EQ(page.complete, 0);
    ASSERT_TRUE(page.ParsePageHeader(header));
    // The header is not in the record but put together from the stored fields: serial number 0001,
    // message identifier 1112, then 3 pages in total and page 2.
    EXPECT_EQ(std::vector<uint8_t>(header, header + 6), (std::vector<uint8_t>{0x00, 0x01, 0x11, 0x12, 3, 2}));
}

}  // namespace
