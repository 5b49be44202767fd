/*
 * Builds submit and deliver PDUs as hex text from SmsFields, checks them against exact strings,
 * and decodes them back to compare the fields. Building also writes into the message it is given
 * (reference, type, validity), so the tests read those fields afterwards. The message reference
 * counter is shared by the whole process, so its value depends on how many PDUs were built since
 * it was last set. The last part reads SmsSettings from a config.ini in a temporary program
 * directory and follows those settings into a PDU.
 */
#include "modem/data/sms_pdu.h"

#include "ems_test_util.h"
#include "platform/paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A new message with GSM text to a number, the counter at 0.
class SmsPduTest : public ::testing::Test {
protected:
    // The counter is stepped before use, so the first PDU of each test carries reference 01 and
    // the next one 02. Without this reset the exact strings below would depend on which tests ran
    // before.
    void SetUp() override { SetMessageReferenceForTests(0); }

    // Assign gets type 0 and works the type out from the text: "+123" goes out with type octet 91,
    // "13800" with 81, and a name with letters becomes alphanumeric.
    static SmsFields Message(const char* number, const std::string& text, int coding = 0) {
        SmsFields m;
        m.peer.Assign(number, 0);
        m.narrowText = text;
        m.coding = coding;
        return m;
    }

    // Takes the message by reference because the build stores its results there. It checks with
    // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failed build
    // the returned text fails the caller's comparison too.
    static std::string Submit(SmsFields& m, const SmsSettings& s = {}) {
        std::string pdu;
        EXPECT_TRUE(BuildSubmitPdu(m, s, pdu));
        return pdu;
    }
};

TEST_F(SmsPduTest, SubmitOfTheReferenceExample) {
    SmsFields m = Message("+123", "hi");
    const std::string pdu = Submit(m);
    EXPECT_EQ(pdu, "001501039121F300000B02E834");
    // The PDU has 13 octets, and the service centre field in front is the single octet 00, which
    // leaves 12.
    EXPECT_EQ(int(pdu.size() / 2) - GetSmscLength(m), 12);
    EXPECT_EQ(m.mr, 1);
    EXPECT_EQ(m.mti, 1);
    EXPECT_EQ(m.vp, 11);

    SmsFields h = Message("+123", "hi");
    h.userDataHeader = std::string("\x00\x03\x2A\x02\x01", 5);
    // The header with its length octet takes 6 octets, or 48 bits. One fill bit brings that to 7
    // septets, so the length is 7 + 2 = 09, and "hi" shifted by that bit packs to D069 instead of
    // E834. The first octet gains 0x40, from 15 to 55.
    EXPECT_EQ(Submit(h), "005502039121F300000B090500032A0201D069");
    EXPECT_EQ(h.udhi, 1);
}

TEST_F(SmsPduTest, SettingsReachTheFirstOctetValidityAndServiceCentre) {
    struct Case { SmsSettings s; const char* smscField; uint8_t firstOctet; uint8_t vp; };
    const Case cases[] = {
        {{"", 0, 0, 1}, "00", 0x15, 71},
        {{"", 0, 0, 5}, "00", 0x15, 173},
        {{"", 0, 0, 6}, "00", 0x15, 255},
        {{"", 0, 0, -1}, "00", 0x15, 255},
        {{"13800", 1, 0, 0}, "04813108F0", 0x35, 11},
        {{"+8613", 0, 1, 0}, "03916831", 0x95, 11},
        {{" +86 13 ", 1, 1, 3}, "03916831", 0xB5, 167},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.smsc + " " + std::to_string(c.s.validTime));
        SmsFields m = Message("+123", "hi");
        const std::string pdu = Submit(m, c.s);
        // The field's first octet counts the octets after it: "+8613" gives 03, then type 91 and
        // the swapped digits 68 31. Blanks in the setting are dropped, and an odd digit count is
        // filled with F, as in 3108F0. With no service centre the field is just 00.
        const std::string field = c.smscField;
        EXPECT_EQ(pdu.substr(0, field.size()), field);
        // The base 0x15 is type 1, 0x04 and validity format 2 (0x10). A delivery report adds 0x20
        // and a reply path 0x80, so both together give 0xB5.
        EXPECT_EQ(std::stoi(pdu.substr(field.size(), 2), nullptr, 16), c.firstOctet);
        EXPECT_EQ(m.vp, c.vp);
        // Sixteen hex digits lie between the service centre and the validity octet: first octet,
        // reference, address length and type, two address octets, protocol and coding.
        EXPECT_EQ(std::stoi(pdu.substr(field.size() + 16, 2), nullptr, 16), c.vp);
        EXPECT_EQ(GetSmscLength(m), int(field.size() / 2));
    }
}

TEST_F(SmsPduTest, ValidityFormatDecidesTheValidityField) {
    SmsFields enhanced = Message("+123", "hi");
    enhanced.vpf = 1;
    EXPECT_EQ(Submit(enhanced), "000501039121F3000002E834");  // sent with VPF 0
    // Format 1 is put back to 0 in the message as well, and no validity octet is written: the
    // coding 00 is followed directly by the length 02.
    EXPECT_EQ(enhanced.vpf, 0);

    SmsFields absolute = Message("+123", "hi");
    absolute.vpf = 3;
    absolute.secondStamp.Parse("24/05/06 07:08:09");
    absolute.secondStamp.zoneOffset = 60;
    absolute.secondStamp.zoneSign = 1;
    // Format 3 gives first octet 1D and seven octets taken from secondStamp, each with its digits
    // swapped. The zone is counted in quarter hours: 60 minutes are 4, written 04 and swapped to
    // 40. The reference is 02 because this is the second build of the test.
    EXPECT_EQ(Submit(absolute), "001D02039121F30000" "42506070809040" "02E834");
}

TEST_F(SmsPduTest, Ucs2AndEightBitUserData) {
    SmsFields u;
    u.peer.Assign("+123", 0);
    u.coding = 8;
    u.wideText = QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(Submit(u), "001501039121F300080B044F60597D");

    SmsFields b = Message("+123", "a@b_", 4);
    const std::string pdu = Submit(b);
    // '@' and '_' show the difference here: they stay 40 and 5F, while the GSM alphabet would give
    // them the codes 00 and 11.
    EXPECT_EQ(pdu, "001502039121F300040B046140625F");
    SmsFields back;
    ASSERT_TRUE(DecodeSmsPdu(back, pdu));
    EXPECT_EQ(back.coding, 4);
    EXPECT_EQ(back.narrowText, "a@b_");  // the bytes themselves, not GSM codes
}

TEST_F(SmsPduTest, ExtensionCharactersAreEscapedAndCounted) {
    SmsFields m = Message("+123", "[x]");
    const std::string pdu = Submit(m);
    EXPECT_EQ(pdu.substr(20, 2), "05");  // five septets
    SmsFields back;
    ASSERT_TRUE(DecodeSmsPdu(back, pdu));
    EXPECT_EQ(back.narrowText, "[x]");
    EXPECT_TRUE(back.wideText.isEmpty());

    SmsFields euro;
    euro.peer.Assign("+123", 0);
    euro.wideText = QString::fromUtf8("5 \xE2\x82\xAC {ok}");
    const std::string e = Submit(euro);
    SmsFields eback;
    ASSERT_TRUE(DecodeSmsPdu(eback, e));
    EXPECT_EQ(eback.wideText, euro.wideText);  // Latin-1 cannot hold the euro sign
    EXPECT_TRUE(eback.narrowText.empty());
    ASSERT_EQ(eback.segments.size(), 1u);
    // The segment keeps one byte per character, with 0x80 for the euro sign, so it holds text that
    // narrowText cannot.
    EXPECT_EQ(eback.segments[0], std::string("5 \x80 {ok}"));
}

TEST_F(SmsPduTest, GreekCapitalsTravelAsTheirCodesOnTheTextAndSegmentPaths) {
    emstest::EnsureLibrary();
    const QString greek = QString::fromUtf8("\xCE\x94\xCE\xA6\xCE\x93\xCE\x9B\xCE\xA9\xCE\xA0\xCE\xA8\xCE\xA3\xCE\x98\xCE\x9E");
    const QString text = greek + QString::fromUtf8(" [\xE2\x82\xAC]");
    SmsFields m = Message("+123", "");
    m.wideText = text;
    const std::string pdu = Submit(m);
    // 10 capitals, a blank and three extension characters: 17 septets, the
    // capitals packed from their codes 0x10, 0x12..0x1A.
    EXPECT_EQ(pdu.substr(20, 2), "11");
    // The first septet 0x10 takes the low bit of 0x12, which is 0, and stays 10. The second octet
    // is 0x12 shifted down to 09 plus the low two bits of 0x13 at the top (C0), giving C9.
    EXPECT_EQ(pdu.substr(22, 4), "10C9");
    SmsFields back;
    ASSERT_TRUE(DecodeSmsPdu(back, pdu));
    EXPECT_EQ(back.wideText, text);
    EXPECT_TRUE(back.narrowText.empty());
    ASSERT_EQ(back.segments.size(), 1u);

    // The decoded segment, resent on the segment path, gives the same user data.
    SmsFields again = Message("+123", "");
    again.segments = back.segments;
    // Compared from offset 20, the user data length, because the message reference in front of it
    // differs between the two builds.
    EXPECT_EQ(Submit(again).substr(20), pdu.substr(20));
    // And so does the EMS object rebuilt from it.
    ASSERT_TRUE(SmsDecodeSegments(back));
    ASSERT_TRUE(back.ems);
    EXPECT_EQ(emstest::Text(back.ems.get()), text);
    ASSERT_TRUE(SmsEncodeSegments(back));
    ASSERT_EQ(back.segments.size(), 1u);
    SmsFields fromEms = Message("+123", "");
    fromEms.ems = std::move(back.ems);
    fromEms.segments = back.segments;
    EXPECT_EQ(Submit(fromEms).substr(20), pdu.substr(20));
}

TEST_F(SmsPduTest, UserDataLongerThanOnePduIsRefused) {
    // One PDU holds 140 octets: 160 septets, 70 UCS-2 characters or 140 bytes. The 6 octets of
    // header cost 7 septets, leaving 153, or 134 octets, which is 67 characters. Coding 3 is
    // refused even for one character.
    struct Case { int coding; int chars; bool header; bool ok; };
    const Case cases[] = {
        {0, 160, false, true}, {0, 161, false, false}, {0, 153, true, true}, {0, 154, true, false},
        {8, 70, false, true},  {8, 71, false, false},  {8, 67, true, true},  {8, 68, true, false},
        {4, 140, false, true}, {4, 141, false, false}, {4, 134, true, true}, {4, 135, true, false},
        {3, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.coding << "/" << c.chars);
        SmsFields m = Message("+123", std::string(size_t(c.chars), 'x'), c.coding);
        if (c.coding == 8)
            m.wideText = QString(c.chars, QChar(0x4E00));
        if (c.header)
            m.userDataHeader = std::string("\x00\x03\x01\x02\x01", 5);
        // The old content shows that a refused build empties the output and does not leave an
        // earlier PDU to be sent.
        std::string pdu = "old";
        EXPECT_EQ(BuildSubmitPdu(m, {}, pdu), c.ok);
        EXPECT_EQ(pdu.empty(), !c.ok);
    }
    SmsFields braces = Message("+123", std::string(81, '{'));  // 162 septets
    std::string pdu;
    EXPECT_FALSE(BuildSubmitPdu(braces, {}, pdu));
}

TEST_F(SmsPduTest, AddressWhoseLengthDoesNotFitItsOctetIsRefused) {
    // A received numeric sender of 255 semi-octets whose filler nibbles
    // decode as '?': the name is alphanumeric and would need 446 semi-octets.
    std::string hex = "0004FF81";
    for (int i = 0; i < 128; ++i)
        hex += "1F";
    hex += "0000" "42506070809040" "02E834";
    SmsFields received;
    ASSERT_TRUE(DecodeSmsPdu(received, hex));
    ASSERT_EQ(received.peer.type, kTonAlphanumeric);
    ASSERT_EQ(received.peer.digits.size(), 255u);
    std::string pdu = "old";
    EXPECT_FALSE(BuildDeliverPdu(received, {}, pdu));
    EXPECT_TRUE(pdu.empty());
    EXPECT_FALSE(BuildSubmitPdu(received, {}, pdu));
    EXPECT_TRUE(pdu.empty());

    // The longest addresses that fit still build, and read back whole.
    struct Case { std::string peer; bool fits; };
    const Case cases[] = {
        {std::string(145, 'N'), true},   // 254 semi-octets of packed text
        {std::string(146, 'N'), false},  // 256
        {std::string(255, '7'), true},
        {std::string(256, '7'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer.size());
        SmsFields m = Message("", "hi");
        m.peer.Assign(c.peer, 0);
        EXPECT_EQ(BuildDeliverPdu(m, {}, pdu), c.fits);
        if (!c.fits) {
            EXPECT_TRUE(pdu.empty());
            continue;
        }
        SmsFields back;
        ASSERT_TRUE(DecodeSmsPdu(back, pdu));
        EXPECT_EQ(back.peer.digits, c.peer);
        EXPECT_EQ(back.narrowText, "hi");
    }

    // A service centre whose field would need more than 255 octets.
    SmsFields m = Message("+123", "hi");
    SmsSettings far;
    // 510 digits fill 255 octets and the type octet makes 256, one more than the length octet can
    // count.
    far.smsc = std::string(510, '5');
    EXPECT_FALSE(BuildSubmitPdu(m, far, pdu));
    EXPECT_TRUE(pdu.empty());
}

TEST_F(SmsPduTest, HeaderBitFollowsTheHeaderThisPduCarries) {
    SmsFields m = Message("+123", "hi");
    m.udhi = 1;  // left from a decoded message whose header is gone
    EXPECT_EQ(Submit(m), "001501039121F300000B02E834");
}

TEST_F(SmsPduTest, DeliverRoundTripWithAlphanumericSendersOfEveryLength) {
    for (int n = 1; n <= 11; ++n) {
        // Names of seven and eight characters both take 7 octets when packed. The 7 bits left over
        // after seven characters must not come back as an eighth one.
        const std::string name = std::string("Tarnwell-Desk").substr(0, size_t(n));
        SCOPED_TRACE(name);
        SmsFields m = Message("", "hello");
        m.peer.Assign(name, 0);
        // A deliver PDU is built from secondStamp, but decoding puts its time into timeStamp,
        // hence the different fields below.
        m.secondStamp.Parse("24/12/31 23:59:58");
        m.secondStamp.zoneOffset = 330;
        m.secondStamp.zoneSign = 0;
        std::string pdu;
        ASSERT_TRUE(BuildDeliverPdu(m, {}, pdu));
        EXPECT_EQ(m.mti, 0);
        SmsFields back;
        ASSERT_TRUE(DecodeSmsPdu(back, pdu));
        EXPECT_EQ(back.mti, 0);
        EXPECT_EQ(back.peer.digits, name);
        EXPECT_EQ(back.peer.type, kTonAlphanumeric);
        EXPECT_EQ(back.narrowText, "hello");
        EXPECT_EQ(back.timeStamp.Format(), "2024/12/31 23:59:58");
        EXPECT_EQ(back.timeStamp.zoneOffset, 330);
        EXPECT_EQ(back.timeStamp.zoneSign, 0);
    }
}

TEST_F(SmsPduTest, DeliverWithConcatenationHeader) {
    const std::string pdu = "00440B919171563412F9000042506070809040" "090500032A0201D069";
    SmsFields m;
    ASSERT_TRUE(DecodeSmsPdu(m, pdu));
    EXPECT_EQ(m.peer.digits, "+19176543219");
    EXPECT_EQ(m.udhi, 1);
    EXPECT_EQ(m.userDataHeader, std::string("\x00\x03\x2A\x02\x01", 5));
    EXPECT_EQ(m.narrowText, "hi");
    ASSERT_EQ(m.segments.size(), 1u);
    // The segment keeps the header's length octet in front, while userDataHeader is stored without
    // it.
    EXPECT_EQ(m.segments[0], std::string("\x05\x00\x03\x2A\x02\x01hi", 8));

    // A header longer than the UDL keeps the UDL as the text length.
    const std::string odd = "00440B919171563412F9000042506070809040" "02" "05" "0003000000" "0000";
    SmsFields o;
    ASSERT_TRUE(DecodeSmsPdu(o, odd));
    // The header would take 7 septets of a length of 2. Subtracting would give a negative text
    // length, so the 2 is kept.
    EXPECT_EQ(o.narrowText.size(), 2u);
}

TEST_F(SmsPduTest, DecodingRefusesBadTextAndReportsAndLeavesTheMessageAlone) {
    const std::string good = "001501039121F300000B02E834";
    std::string lower = good;
    // This changes the length octet from 02 to e2: hex digits in lower case are refused.
    lower[20] = 'e';
    SmsFields m = Message("555", "keep");
    const std::string refused[] = {
        lower, "", "0015G1", std::string(1026, '0'),
        "0002010391",              // status report
        "00150103",                // cut inside the address
        "001501039121F300000B",   // no user-data length
    };
    for (const auto& hex : refused) {
        SCOPED_TRACE(hex.substr(0, 30));
        EXPECT_FALSE(DecodeSmsPdu(m, hex));
        EXPECT_EQ(m.narrowText, "keep");
        EXPECT_EQ(m.peer.digits, "555");
        EXPECT_EQ(m.mti, 1);
    }
    ASSERT_TRUE(DecodeSmsPdu(m, good));
    EXPECT_EQ(m.narrowText, "hi");
    EXPECT_EQ(m.mr, 1);
    EXPECT_EQ(m.vp, 11);
    EXPECT_EQ(m.rd, 1);
}

TEST_F(SmsPduTest, UserDataShorterThanItsLengthIsDecodedAsFarAsItGoes) {
    SmsFields m;
    ASSERT_TRUE(DecodeSmsPdu(m, "001501039121F300000B0AE834"));  // UDL 10, two septets there
    EXPECT_EQ(m.narrowText, "hi");
    SmsFields u;
    // The length says 4 octets but only 2 follow, so one whole character is decoded.
    ASSERT_TRUE(DecodeSmsPdu(u, "001501039121F300080B084F60"));
    EXPECT_EQ(u.wideText, QString(QChar(0x4F60)));
}

TEST_F(SmsPduTest, SegmentPathTakesTheHeaderFromTheSegment) {
    emstest::EnsureLibrary();
    SmsFields m = Message("+123", "");
    m.ems = MakeEmsData(0);
    ASSERT_TRUE(m.ems);
    m.ems->headerNeeded = 1;
    m.segments = {std::string("\x05\x00\x03\x2A\x02\x01hi", 8)};
    // With headerNeeded set, the segment's leading length octet and header are split off into
    // userDataHeader, and only "hi" is packed as text.
    EXPECT_EQ(Submit(m), "005501039121F300000B090500032A0201D069");
    EXPECT_EQ(m.userDataHeader, std::string("\x00\x03\x2A\x02\x01", 5));

    m.ems->headerNeeded = 0;
    m.segments = {"hi"};
    // The userDataHeader left by the first build must not be sent again once the object needs no
    // header.
    EXPECT_EQ(Submit(m).substr(20), "02E834");
}

TEST_F(SmsPduTest, MessageReferenceWraps) {
    SetMessageReferenceForTests(254);
    EXPECT_EQ(NextMessageReference(), 255);
    EXPECT_EQ(NextMessageReference(), 0);
    EXPECT_EQ(NextMessageReference(), 1);
}

}  // namespace

namespace {

class SmsSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // The reset comes after the variable is changed, here and in TearDown, so that no
        // directory settled on earlier outlives the change. Each test gets its own temporary
        // directory.
        setenv("TWL_HOME", QFile::encodeName(home_.path()).constData(), 1);
        twl::ResetProgramDirForTests();
    }
    void TearDown() override {
        unsetenv("TWL_HOME");
        twl::ResetProgramDirForTests();
    }
    void Write(const char* text) {
        // The file is flushed and closed when f goes out of scope, so the settings can be read as
        // soon as Write returns.
        QFile f(home_.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private:
    QTemporaryDir home_;
};

TEST_F(SmsSettingsFile, MissingKeysGiveTheDefaults) {
    const SmsSettings s = ReadSmsSettings();
    EXPECT_EQ(s.smsc, "");
    EXPECT_EQ(s.deliveryReport, 0);
    EXPECT_EQ(s.replyPath, 0);
    EXPECT_EQ(s.validTime, 0);
    EXPECT_EQ(ValidTimeToVp(s.validTime), 11);
}

TEST_F(SmsSettingsFile, KeysAreReadFromTheSection) {
    // replyPath is read from the key spelled ReplayPath. The second ValidTime, under [Other], must
    // not replace the 4.
    Write("[SMSSetting]\nSMSC=+8613800\nDeliveryReport=1\nReplayPath=1\nValidTime=4\n[Other]\nValidTime=2\n");
    const SmsSettings s = ReadSmsSettings();
    EXPECT_EQ(s.smsc, "+8613800");
    EXPECT_EQ(s.deliveryReport, 1);
    EXPECT_EQ(s.replyPath, 1);
    EXPECT_EQ(s.validTime, 4);
    SetMessageReferenceForTests(0);
    SmsFields m;
    m.peer.Assign("+123", 0);
    m.narrowText = "hi";
    std::string pdu;
    ASSERT_TRUE(BuildSubmitPdu(m, s, pdu));
    // The seven digits of the service centre take 4 octets, with the type 5. B5 carries both
    // flags, and A9 (169) is the validity for setting 4.
    EXPECT_EQ(pdu, "0591683108F0" "B5" "01039121F30000A902E834");
}

}  // namespace
