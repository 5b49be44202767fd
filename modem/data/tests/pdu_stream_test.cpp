/*
 * Checks the byte and bit stream that SMS fields are written to and read from. A field is
 * typically written with PduWriter and compared as hex, then a second object built over the same
 * bytes has to read the value back. Both sides keep an offset, a bit index and a mark. Septets are
 * aligned to the mark, so writer and reader must set it at the same place before the septets are
 * handled.
 */
#include "modem/data/pdu_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::string Hex(PduWriter& w) {
    std::string out;
    w.ToHex(out);
    return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    return std::vector<uint8_t>(v.begin(), v.end());
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

TEST(PduWriter, BitsFillFromBitZeroUpward) {
    PduWriter w;
    w.WriteBits(0b101, 3);
    // 101 takes bits 0 to 2 and the 1 lands on bit 3: 5 + 8 = 13, which is 0x0D.
    w.WriteBits(1, 5);
    EXPECT_EQ(Hex(w), "0D");
}

TEST(PduWriter, SeptetPackingMatchesTheStandardExample) {
    struct Case { const char* codes; const char* hex; };
    // Ten characters are 70 bits and need nine octets. Seven are 49 bits, so the seventh octet
    // holds just the top bit of the last e, hence 01. The first octet is h (0x68) with the lowest
    // bit of e in bit 7, which gives E8.
    const Case cases[] = {
        {"hellohello", "E8329BFD4697D9EC37"},
        {"hellohe", "E8329BFD469701"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        PduWriter w;
        w.SetMark();
        w.WriteSeptets(c.codes);
        EXPECT_EQ(Hex(w), c.hex);
        const auto bytes = FromHex(c.hex);
        PduWriter back(bytes.data(), static_cast<int>(bytes.size()));
        back.SetMark();
        EXPECT_EQ(back.ReadSeptets(static_cast<int>(std::string(c.codes).size())), c.codes);
    }
}

TEST(PduWriter, SeptetsAfterAByteArePaddedFromTheMark) {
    PduWriter w;
    w.SetMark();
    w.WriteByte(0xFF);
    w.WriteSeptets("A");
    // Eight bits from the mark are padded to fourteen: the septet starts at
    // bit 6 of the second byte and ends at bit 4 of the third.
    EXPECT_EQ(w.Offset(), 2u);
    EXPECT_EQ(w.BitIndex(), 5);
    // "A" is 1000001: its lowest bit goes to bit 6 of the second byte (0x40) and its highest to
    // bit 4 of the third (0x10).
    EXPECT_EQ(Hex(w), "FF4010");

    const auto bytes = Bytes({0xFF, 0x40, 0x10});
    PduWriter r(bytes.data(), 3);
    r.SetMark();
    r.ReadByte();
    EXPECT_EQ(r.ReadSeptets(1), "A");
}

TEST(PduWriter, SemiOctetsAndDialDigits) {
    PduWriter w;
    w.WriteSemiOctets("12345");
    // The first digit of a pair goes to the low half of the octet, and an odd count is filled up
    // with F.
    EXPECT_EQ(Hex(w), "2143F5");
    PduWriter d;
    d.WriteDialDigits("*#pw+0");
    // The characters * # p w + become A B C D E, low half first again.
    EXPECT_EQ(Hex(d), "BADC0E");

    const auto bytes = Bytes({0x21, 0x43, 0xF5, 0xBA, 0xDC, 0x0E});
    PduWriter r(bytes.data(), 6);
    EXPECT_EQ(r.ReadDialDigits(5), "12345");
    EXPECT_EQ(r.Offset(), 3u);
    EXPECT_EQ(r.ReadDialDigits(6), "*#pw+0");
}

TEST(PduWriter, AddressFields) {
    struct Case { int type; const char* digits; const char* hex; };
    // The length octet counts digits without the leading plus, so +123 gives 03. The next octet is
    // 0x80 plus the type shifted left by four plus the plan: type 1 with plan 1 gives 0x91, type 5
    // gives 0xD1. A name counts semi-octets instead of characters.
    const Case cases[] = {
        {1, "+123", "039121F3"},
        {1, "+++", "0291EE"},  // semi-octet 0xE digits after the international prefix
        {0, "13800", "05813108F0"},
        {5, "A", "02D141"},
        {5, "ABCDEFG", "0DD141E19058341E01"},  // seven characters: 13 semi-octets
        {5, "ABCDEFGH", "0ED141E19058341E91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        SmsAddress a;
        a.type = c.type;
        a.digits = c.digits;
        PduWriter w;
        w.WriteAddress(a);
        EXPECT_EQ(Hex(w), c.hex);
        auto bytes = FromHex(c.hex);
        bytes.push_back(0x77);  // the next field
        PduWriter r(bytes.data(), static_cast<int>(bytes.size()));
        const SmsAddress back = r.ReadAddress();
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.plan, a.plan);
        EXPECT_EQ(back.digits, c.digits);
        EXPECT_EQ(r.ReadByte(), 0x77);
        EXPECT_FALSE(r.Overrun());
    }
}

TEST(PduWriter, AddressesHoldingPauseOrWaitGoAsNames) {
    // Assign keeps p and w as dial characters; the address field never
    // carries them as the semi-octets 0xC and 0xD.
    struct Case { const char* text; int assignedType; };
    const Case cases[] = {{"w4", kTonUnknown}, {"5w", kTonUnknown}, {"12p34", kTonUnknown},
                          {"pw", kTonUnknown}, {"+12w", kTonInternational}, {"p", kTonUnknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SmsAddress a;
        a.Assign(c.text, kTonUnknown);
        // The type is still a dialling one here, even international for "+12w", so the change to a
        // name happens in WriteAddress and not in Assign.
        ASSERT_EQ(a.type, c.assignedType);
        PduWriter w;
        ASSERT_TRUE(w.WriteAddress(a));
        const auto bytes = FromHex(Hex(w));
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ((bytes[1] >> 4) & 7, kTonAlphanumeric) << Hex(w);
        EXPECT_EQ(bytes[0], AlphanumericAddressLength(static_cast<int>(std::strlen(c.text))));
        PduWriter r(bytes.data(), static_cast<int>(bytes.size()));
        const SmsAddress back = r.ReadAddress();
        EXPECT_EQ(back.type, kTonAlphanumeric);
        EXPECT_EQ(back.digits, c.text);
        EXPECT_FALSE(r.Overrun());
    }
    // The other dial characters stay semi-octets.
    SmsAddress star;
    star.Assign("*#21", kTonUnknown);
    PduWriter w;
    ASSERT_TRUE(w.WriteAddress(star));
    EXPECT_EQ(Hex(w), "0481BA12");
}

TEST(PduWriter, AlphanumericNamesKeepTheirBlanks) {
    SmsAddress a;
    a.type = kTonAlphanumeric;
    a.digits = "My Bank";
    PduWriter w;
    w.WriteAddress(a);
    const auto bytes = FromHex(Hex(w));
    PduWriter r(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(r.ReadAddress().digits, "My Bank");
}

TEST(PduWriter, AlphanumericLengthCountsUsefulSemiOctets) {
    // Whole octets for every n, except that n mod 8 = 7 needs its last octet.
    const int expected[] = {0, 2, 4, 6, 8, 10, 12, 13, 14, 16, 18, 20, 22, 24, 26, 27};
    for (int n = 1; n < 16; ++n) {
        SCOPED_TRACE(n);
        const int len = AlphanumericAddressLength(n);
        EXPECT_EQ(len, expected[n]);
        EXPECT_EQ(4 * len / 7, n);             // the reader gets every septet back
        EXPECT_EQ((len + 1) / 2, (7 * n + 7) / 8);  // and skips exactly the octets written
    }
}

TEST(PduWriter, ServiceCentreAddress) {
    struct Case { int type; const char* digits; const char* hex; int length; };
    // Here the length octet counts the octets after it, not digits: +8613 has one type octet and
    // two digit octets, so 03 and a field of 4. An empty address is the single octet 00 without a
    // type.
    const Case cases[] = {
        {0, "", "00", 1},
        {1, "+8613", "03916831", 4},
        {0, "13800", "04813108F0", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        SmsAddress a;
        a.type = c.type;
        a.digits = c.digits;
        PduWriter w;
        w.WriteSmscAddress(a);
        EXPECT_EQ(Hex(w), c.hex);
        EXPECT_EQ(SmscFieldLength(a), c.length);
        const auto bytes = FromHex(c.hex);
        PduWriter r(bytes.data(), static_cast<int>(bytes.size()));
        const SmsAddress back = r.ReadSmscAddress();
        EXPECT_EQ(back.digits, c.digits);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(r.Offset(), static_cast<size_t>(c.length));
    }
    SmsAddress alpha;
    alpha.type = 5;
    alpha.digits = "SMSC";
    PduWriter w;
    w.WriteSmscAddress(alpha);
    EXPECT_EQ(static_cast<int>(w.GetLength()), SmscFieldLength(alpha));
    const auto bytes = FromHex(Hex(w));
    PduWriter r(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(r.ReadSmscAddress().digits, "SMSC");
}

TEST(PduWriter, TimeStampAndZone) {
    SmsTimeStamp t;
    t.year = 112;  // 2012 as Parse gives it: still two digits on the wire
    t.month = 5;
    t.day = 6;
    t.hour = 7;
    t.minute = 8;
    t.second = 9;
    t.zoneOffset = 480;
    t.zoneSign = 0;
    PduWriter w;
    w.WriteTimeStamp(t);
    // The two digits of each value are swapped, so year 12 becomes 21. The zone of 480 minutes is
    // 32 quarter hours, swapped to 23, and zoneSign 0 sets bit 3, which makes it 2B.
    EXPECT_EQ(Hex(w), "215060708090" "2B");

    struct Case { uint8_t octet; uint16_t minutes; uint8_t sign; };
    // In 0x4A the low half A is 8 for the sign plus 2 tens, and the high half 4 is the units: 24
    // quarter hours.
    for (const Case c : {Case{0x23, 480, 1}, Case{0x2B, 480, 0}, Case{0x00, 0, 1}, Case{0x4A, 15 * 24, 0}}) {
        SCOPED_TRACE(int(c.octet));
        PduWriter r(&c.octet, 1);
        uint16_t m = 0;
        // 9 is neither sign, so a ReadZone that leaves s alone fails.
        uint8_t s = 9;
        r.ReadZone(m, s);
        EXPECT_EQ(s, c.sign);
        EXPECT_EQ(m, c.minutes);
    }
    const auto bytes = Bytes({0x21, 0x50, 0x60, 0x70, 0x80, 0x90, 0x2B});
    PduWriter r(bytes.data(), 7);
    const SmsTimeStamp back = r.ReadTimeStamp();
    EXPECT_EQ(back.Format(), "2012/05/06 07:08:09");
    EXPECT_EQ(back.zoneOffset, 480);
    EXPECT_EQ(back.zoneSign, 0);
}

TEST(PduStream, ReadSeptetsRefusesOutOfRangeCountsWithoutMoving) {
    PduWriter r;
    r.SetMark();
    for (int n : {0, -1, 513}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(r.ReadSeptets(n), "");
        EXPECT_EQ(r.Offset(), 0u);
    }
}

TEST(PduStream, HoldsAtMost512BytesAndReadsZerosBeyond) {
    std::vector<uint8_t> big(600, 0xAA);
    PduWriter s(big.data(), 600);
    // Byte 511 is the last one kept of the 600. Reading it is no overrun; the next read gives 0
    // and sets the flag although the source goes on.
    s.Seek(511);
    EXPECT_EQ(s.ReadByte(), 0xAA);
    EXPECT_FALSE(s.Overrun());
    EXPECT_EQ(s.ReadByte(), 0);
    EXPECT_TRUE(s.Overrun());

    PduWriter w;
    for (int i = 0; i < 513; ++i)
        w.WriteByte(0x11);
    EXPECT_EQ(w.GetLength(), 512u);

    PduWriter neg(big.data(), -5);
    EXPECT_EQ(neg.BytesLeft(), 0u);
    EXPECT_EQ(neg.ReadByte(), 0);
}

TEST(PduStream, DataCodingSchemes) {
    struct Case { uint8_t dcs; int sms; int cbs; };
    // The same octet is read under two rule sets: 0x08 gives 8 for SMS but 0 for cell broadcast,
    // 0x11 the other way round. Bits 2 and 3 give 8 in 0x48 and 4 in 0x44; in 0x4C both are set
    // and the result is 0.
    const Case cases[] = {
        {0x00, 0, 0}, {0x04, 4, 0}, {0x08, 8, 0}, {0x0F, 0, 0}, {0x11, 0, 8}, {0x10, 0, 0},
        {0x48, 8, 8}, {0x44, 4, 4}, {0x4C, 0, 0}, {0x80, 0, 0}, {0xC0, 0, 0}, {0xD0, 0, 0},
        {0xE0, 8, 0}, {0xF4, 4, 4}, {0xF0, 0, 0}, {0x18, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.dcs));
        EXPECT_EQ(SmsCodingOf(c.dcs), c.sms);
        EXPECT_EQ(CbsCodingOf(c.dcs), c.cbs);
        PduWriter w(&c.dcs, 1);
        EXPECT_EQ(w.SmsCoding(), c.sms);
        PduReader r(&c.dcs, 1);
        EXPECT_EQ(r.CbsCoding(), c.cbs);
    }
}

TEST(PduReader, WordsAreHighByteFirstAndRewindStartsOver) {
    const auto bytes = Bytes({0x12, 0x34, 0x56});
    PduReader r(bytes.data(), 3);
    EXPECT_EQ(r.ReadWord(), 0x1234);
    EXPECT_EQ(r.ReadBits(4), 0x6);
    // The reader stands in the middle of the third byte, so Rewind has to reset the bit index
    // along with the offset.
    r.Rewind();
    EXPECT_EQ(r.ReadByte(), 0x12);
}

}  // namespace
