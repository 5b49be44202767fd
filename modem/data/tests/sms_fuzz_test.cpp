// Random and cut-short input to every decoder of outside data: a result or
// an error, never a crash (the sanitizers watch the rest). Seeded, bounded.

#include "ems_test_util.h"
#include "modem/data/cb_message.h"
#include "modem/data/sms_pdu.h"
#include "modem/data/sms_record.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// The two PDU-sized tests run all 3000 rounds; the segment and record tests run a third of them,
// 1000 each.
constexpr int kRounds = 3000;

// The length is uniform from 0 to max inclusive, so empty input turns up as well.
std::string RandomBytes(std::mt19937& rng, size_t max) {
    std::uniform_int_distribution<size_t> len(0, max);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(len(rng), '\0');
    for (auto& c : out)
        c = static_cast<char>(byte(rng));
    return out;
}

// The cast to uint8_t must come before the shift because char may be signed: 0xA5 could be
// negative and index outside the table, whereas the cast gives 10 and 5, hence "A5".
std::string Hex(const std::string& bytes) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out += kHex[static_cast<uint8_t>(c) >> 4];
        out += kHex[static_cast<uint8_t>(c) & 0xF];
    }
    return out;
}

// A plausible PDU with one field changed at random, so that the decoders get
// past their first checks as often as not.
std::string MutatedPdu(std::mt19937& rng) {
    static const std::string seeds[] = {
        "001501039121F300000B02E834",
        "00440B919171563412F9000042506070809040090500032A0201D069",
        "0055010A91442143658700000B1C080B0204030D021105409A769F41F2B4FBCC02CDDB69763904",
        "00000DD1D4B0DC7D2FB3010000322113329575400B66F9BB0D0A83DCE17619",
        "0015010D91683119325476F800080B0A4F60597DFF0C4E16754C",
    };
    std::uniform_int_distribution<size_t> pick(0, std::size(seeds) - 1);
    std::string hex = seeds[pick(rng)];
    std::uniform_int_distribution<size_t> at(0, hex.size() - 1);
    std::uniform_int_distribution<int> digit(0, 15);
    // One to four digits are redrawn. The same position, or the digit already there, may be drawn
    // again, so now and then a seed comes back unchanged.
    for (int i = 0, n = 1 + digit(rng) % 4; i < n; ++i)
        hex[at(rng)] = "0123456789ABCDEF"[digit(rng)];
    // About one PDU in four (a draw of 0 to 3 out of 16) is shortened, but to no less than one
    // digit. An odd length leaves half an octet at the end.
    std::uniform_int_distribution<size_t> cut(1, hex.size());
    if (digit(rng) < 4)
        hex.resize(cut(rng));
    return hex;
}

TEST(SmsFuzz, RandomAndMutatedPdusDecodeOrFail) {
    // The fixed seed repeats a failing run, though only with the same standard library: the
    // generator's output is standardised, that of the distributions is not.
    std::mt19937 rng(20240506);
    int decoded = 0;
    for (int i = 0; i < kRounds; ++i) {
        // Odd rounds mutate a seed and even ones take up to 200 random octets, which makes 1500 of
        // each.
        const std::string hex = i % 2 ? MutatedPdu(rng) : Hex(RandomBytes(rng, 200));
        SmsFields m;
        if (DecodeSmsPdu(m, hex)) {
            ++decoded;
            ASSERT_LE(m.segments.size(), 1u);
            // Whatever was decoded can be built again or is refused cleanly.
            std::string pdu;
            // Without its segments the message is built from its other decoded fields. The result
            // is dropped, because a refusal is as good here as a PDU.
            m.segments.clear();
            BuildSubmitPdu(m, SmsSettings{}, pdu);
        }
    }
    // More than 300 of the 3000 must decode; otherwise a decoder that refused everything would
    // pass this test.
    EXPECT_GT(decoded, kRounds / 10);  // the mutations reach the deep paths
}

TEST(SmsFuzz, EveryCutOfValidPdusDecodesOrFails) {
    const std::string pdus[] = {
        "00440B919171563412F9000042506070809040090500032A0201D069",
        "0055010A91442143658700080B2C0B0A030003140A040806232A00420069006700204F6000200061006E00640020",
        "0891683108108300F015010A91442143658700000B0AF67418342EBBE9F232",
    };
    for (const std::string& pdu : pdus) {
        // The bound is inclusive, so the run goes from the empty string to the whole PDU. Odd n
        // cuts an octet in half. The result is not looked at: only surviving the cut counts.
        for (size_t n = 0; n <= pdu.size(); ++n) {
            SmsFields m;
            DecodeSmsPdu(m, pdu.substr(0, n));
        }
    }
}

TEST(SmsFuzz, RandomCellBroadcastPagesDecodeOrFail) {
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> length(0, 255);
    for (int i = 0; i < kRounds; ++i) {
        CbMessage m;
        // The announced length is drawn apart from the data, so a page may claim 255 octets and
        // bring none.
        m.SetPduLength(static_cast<uint8_t>(length(rng)));
        m.DecodePdu(Hex(RandomBytes(rng, 100)));
        QString text;
        m.GetTextW(text);
        EXPECT_LE(text.size(), 17085);
    }
}

TEST(SmsFuzz, RandomSegmentsUnpackAndPackAgain) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> count(1, 12);
    std::uniform_int_distribution<int> coin(0, 3);
    static const uint8_t codings[] = {0, 4, 8};
    for (int i = 0; i < kRounds / 3; ++i) {
        emstest::Message m(codings[i % 3]);
        std::vector<std::string> segments;
        std::vector<bool> missing;
        const int n = count(rng);
        for (int k = 0; k < n; ++k) {
            // The first octet is the header length. Taken modulo the segment's size it stays below
            // that size: 205 in a segment of 10 octets becomes 5. One segment in four keeps its
            // raw octet, so overlong headers are tried too.
            std::string seg = RandomBytes(rng, kEmsSegmentBytes);
            // Often a well-formed header length so that the elements get parsed.
            if (!seg.empty() && coin(rng))
                seg[0] = static_cast<char>(static_cast<uint8_t>(seg[0]) % std::max<size_t>(seg.size(), 1));
            segments.push_back(seg);
            missing.push_back(coin(rng) == 0);
        }
        const int32_t s = emstest::Unpack(m.get(), segments, true, missing);
        ASSERT_TRUE(s == kEmsOk || s == kEmsNullPointer) << s;
        ASSERT_LE(m->textLength, kEmsTextBufferBytes);
        int32_t packed = 0;
        // Whatever unpacking left in the object must pack, or be refused with kEmsNoFit; no other
        // error is accepted.
        const auto out = emstest::Pack(m.get(), true, &packed);
        ASSERT_TRUE(packed == kEmsOk || packed == kEmsNoFit) << packed;
        for (const auto& seg : out)
            ASSERT_LE(seg.size(), size_t(kEmsSegmentBytes));
        // Editing what came in stays within the buffer too.
        EmsCursorForward(m.get(), 50);
        EmsDeleteBack(m.get(), 3);
        emstest::Add(m.get(), QStringLiteral("xyz"));
        ASSERT_LE(m->textLength, kEmsTextBufferBytes);
    }
}

TEST(SmsFuzz, DamagedRecordsReadOrFail) {
    emstest::EnsureLibrary();
    SmsFields m;
    m.narrowText = "hello";
    m.udhi = 1;
    // The explicit length 6 keeps the zero octet in the header; a plain C string would end after
    // \x05.
    m.segments = {std::string("\x05\x00\x03\x01\x02\x01", 6) + "hel", std::string("\x05\x00\x03\x01\x02\x02", 6) + "lo"};
    std::ostringstream out;
    WriteSmsRecord(out, m);
    CbMessage cb;
    cb.narrowText = "page";
    WriteCbRecord(out, cb);
    const std::string good = out.str();
    std::mt19937 rng(99);
    std::uniform_int_distribution<size_t> at(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < kRounds / 3; ++i) {
        std::string bytes = good;
        for (int k = 0; k < 3; ++k)
            bytes[at(rng)] = static_cast<char>(byte(rng));
        std::istringstream in(bytes);
        SmsFields back;
        // Both readers share one stream, so the second starts wherever damage left the first,
        // possibly in mid-record or on a failed stream.
        ReadSmsRecord(in, back);
        CbMessage cbBack;
        ReadCbRecord(in, cbBack);
    }
}

}  // namespace
