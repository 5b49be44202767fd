// The PDUs the simulated network builds, read back by an independent decoder
// (python-gammu): single messages, long texts in parts, EMS messages; the
// cell broadcast pages; and the SUBMIT fields the simulator reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/modemsim/at_text.h"
#include "tools/modemsim/sms_pdu.h"

namespace modemsim {
namespace {

// Builds PDUs with the simulator's own functions and has gammu, run through this interpreter, read
// them back, so that a mistake shared by writer and reader can't hide. The PDUs are collected
// first and decoded in one run, whose output is then cut at its "--" lines and compared message by
// message. Those tests skip when gammu can't be imported. Size limits, packing, broadcast pages
// and the fields of a SUBMIT need no decoder: they are checked against octets and counts worked
// out by hand.
const char* const kPython = "/usr/bin/python3";

// Runs gammu's PDU decoder over each hexadecimal PDU (one python start for
// all); per PDU one "key=value" line per field. gammu pads a 7-bit text that
// holds extension characters with a NUL and stray characters: the value
// ends at the NUL.
std::vector<std::string> gammuDecode(const std::vector<std::string>& pdus) {
    std::string cmd = std::string(kPython) +
                      " -c 'import sys, gammu\n"
                      "for pdu in sys.argv[1:]:\n"
                      "    d = gammu.DecodePDU(bytes.fromhex(pdu))\n"
                      "    for k in (\"Type\", \"Number\", \"Text\", \"MessageReference\"):\n"
                      "        print(k + \"=\" + str(d[k]).split(chr(0))[0])\n"
                      "    print(\"--\")'";
    for (const std::string& p : pdus) cmd += " " + p;
    // Errors go into the output too, so that a Python traceback shows up in the failure message of
    // the test.
    cmd += " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    // Starts with one empty entry, and each "--" opens the next. Five PDUs thus give six entries,
    // the last one empty.
    std::vector<std::string> out(1);
    std::array<char, 256> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe.get())) {
        if (std::string(buf.data()) == "--\n") {
            out.emplace_back();
        } else {
            // A line longer than the buffer arrives in pieces; appending them restores it.
            out.back() += buf.data();
        }
    }
    return out;
}

bool gammuAvailable() {
    if (access(kPython, X_OK) != 0) return false;
    // Having Python isn't enough: the import is tried as well, and only exit status 0 counts.
    std::string cmd = std::string(kPython) + " -c 'import gammu' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

TEST(SmsPdu, PdusDecodeWithGammu) {
    if (!gammuAvailable()) GTEST_SKIP() << "python3-gammu is not installed";
    PduTime t{25, 1, 25, 10, 30, 0};
    // The cases differ in sender and alphabet: a number with a plus sign, one without, a name as
    // sender, and a text that 7-bit coding can't hold.
    struct Case {
        const char* from;
        std::u16string text;
    } cases[] = {
        {"+4912345678", u"Hello @ 10:30 {}"},  // braces: the extension table, 7-bit
        {"0301234", u"Grüße aus Köln"},
        {"TWLBank", u"Code 1234"},
        {"+4912345678", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
    };
    std::vector<std::string> pdus;
    for (const Case& c : cases) {
        auto pdu = makeDeliverPdu("+12065550100", c.from, c.text, t);
        ASSERT_TRUE(pdu.has_value()) << c.from;
        pdus.push_back(*pdu);
    }
    // The status report goes last, so its entry has the index std::size(cases).
    pdus.push_back(makeStatusReportPdu("+12065550100", 42, "+4912345678", t));
    auto decoded = gammuDecode(pdus);
    // The count may be larger because of the empty last entry. If the script failed, the first
    // entry holds its error text.
    ASSERT_GE(decoded.size(), pdus.size()) << decoded.front();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].from);
        EXPECT_NE(decoded[i].find("Type=Deliver\n"), std::string::npos) << decoded[i];
        // The line end is part of the search, so a longer number that merely begins alike doesn't
        // match.
        EXPECT_NE(decoded[i].find(std::string("Number=") + cases[i].from + "\n"), std::string::npos) << decoded[i];
        EXPECT_NE(decoded[i].find("Text=" + u16ToUtf8(cases[i].text) + "\n"), std::string::npos) << decoded[i];
    }
    const std::string& report = decoded[std::size(cases)];
    EXPECT_NE(report.find("Type=Status_Report\n"), std::string::npos) << report;
    EXPECT_NE(report.find("MessageReference=42\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Number=+4912345678\n"), std::string::npos) << report;
}

// Runs gammu_decode.py over messages, each the PDUs of one message; its output.
std::string gammuDecodeMessages(const std::vector<std::vector<std::string>>& messages) {
    std::string cmd =
        std::string(kPython) + " " + std::getenv("TWL_SOURCE_DIR") + "/tools/modemsim/tests/gammu_decode.py";
    for (const auto& pdus : messages) {
        for (const std::string& p : pdus) cmd += " " + p;
        // The "--" closes a message, so the script can tell the parts of one text from the next
        // message.
        cmd += " --";
    }
    cmd += " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 512> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    return out;
}

// "part i/n ref r coding length l" (or "whole coding length l") for each
// PDU, then the joined text, as gammu reads them.
std::string partsAsGammuReadsThem(const std::string& decoded) {
    std::string out;
    size_t at = 0;
    while (at < decoded.size()) {
        size_t end = decoded.find('\n', at);
        std::string line = decoded.substr(at, end - at);
        // A last line without a line end gives npos; setting at to the size ends the loop instead
        // of wrapping round to 0.
        at = end == std::string::npos ? decoded.size() : end + 1;
        if (line.rfind("part ", 0) == 0 || line.rfind("whole ", 0) == 0) {
            // The sender is cut off here. If " from " is missing, find gives npos and the whole
            // line is kept.
            out += line.substr(0, line.find(" from ")) + "\n";
        }
        if (line.rfind("text=", 0) == 0) out += line + "\n";
    }
    return out;
}

std::u16string repeat(std::u16string_view piece, size_t times) {
    std::u16string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(SmsPdu, LongTextsComeInPartsThatGammuJoins) {
    if (!gammuAvailable()) GTEST_SKIP() << "python3-gammu is not installed";
    // 75 pairs are 150 units. A UCS-2 part holds 67 beside the header that joins the parts, so the
    // cut gives 67, 67 and 16.
    const std::u16string cyrillic = repeat(u"\u0411\u0436", 75);  // 150 units
    // One character but two UTF-16 units. After 66 letters the pair would occupy units 67 and 68,
    // so part 1 stops at 66 and part 2 has 2 + 10 = 12.
    const std::u16string emoji = u"\U0001F600";
    const struct Case {
        const char* name;
        std::u16string text;
        TextCoding coding;
        std::vector<std::string> parts;  // as partsAsGammuReadsThem writes them
    } cases[] = {
        {"160 septets fit one message", repeat(u"a", 160), TextCoding::Auto,
         {"whole Default_No_Compression length 160"}},
        {"161 septets make 153 and 8", repeat(u"a", 161), TextCoding::Auto,
         {"part 1/2 ref 9 Default_No_Compression length 153", "part 2/2 ref 9 Default_No_Compression length 8"}},
        {"a text outside the alphabet goes as UCS-2", cyrillic, TextCoding::Auto,
         {"part 1/3 ref 9 Unicode_No_Compression length 67", "part 2/3 ref 9 Unicode_No_Compression length 67",
          "part 3/3 ref 9 Unicode_No_Compression length 16"}},
        {"70 UCS-2 units fit one message", repeat(u"\u0411", 70), TextCoding::Auto,
         {"whole Unicode_No_Compression length 70"}},
        {"UCS-2 when asked for", u"Hello", TextCoding::Ucs2, {"whole Unicode_No_Compression length 5"}},
        {"a surrogate pair at the cut stays whole", repeat(u"\u0411", 66) + emoji + repeat(u"\u0411", 10),
         TextCoding::Auto,
         {"part 1/2 ref 9 Unicode_No_Compression length 66", "part 2/2 ref 9 Unicode_No_Compression length 12"}},
    };
    std::vector<std::vector<std::string>> messages;
    for (const Case& c : cases) {
        messages.push_back(makeDeliverPdus("+12065550100", "+4915550100", c.text, PduTime{25, 1, 25, 10, 30, 0}, 9,
                                           c.coding));
        // Has to hold before the decoder runs, so that a wrong number of parts is reported under
        // the case's own name.
        ASSERT_EQ(messages.back().size(), c.parts.size()) << c.name;
    }
    const std::string decoded = gammuDecodeMessages(messages);
    size_t from = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        for (const std::string& p : c.parts) expected += p + "\n";
        expected += "text=" + u16ToUtf8(c.text) + "\n";
        const size_t end = decoded.find("--\n", from);
        ASSERT_NE(end, std::string::npos) << decoded;
        EXPECT_EQ(partsAsGammuReadsThem(decoded.substr(from, end - from)), expected);
        // Moves past the three characters of "--" and its line end to the next message's output.
        from = end + 3;
    }
}

TEST(SmsPdu, EmsPictureAndMelodyDecodeWithGammu) {
    if (!gammuAvailable()) GTEST_SKIP() << "python3-gammu is not installed";
    // A 16x16 frame: the outer rows and columns black.
    std::vector<uint8_t> frame(32, 0);
    for (int row = 0; row < 16; ++row) {
        // A row is two octets with the leftmost dot in the top bit: 80 01 sets only the two outer
        // dots, FF FF the whole row.
        frame[row * 2] = row == 0 || row == 15 ? 0xFF : 0x80;
        frame[row * 2 + 1] = row == 0 || row == 15 ? 0xFF : 0x01;
    }
    const std::string tune = "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:c2e2\r\nEND:IMELODY\r\n";
    const PduTime t{25, 1, 25, 10, 30, 0};
    auto picture = makeEmsDeliverPdu("+12065550100", "+4915550100", u"Look", {emsSmallPicture(0, frame)}, t);
    // The Cyrillic letter forces the text into UCS-2, so this case joins a header element with
    // 16-bit text and a sender given by name.
    auto melody = makeEmsDeliverPdu("+12065550100", "TWLTunes", u"Listen \u0411", {emsUserMelody(7, tune)}, t);
    ASSERT_TRUE(picture && melody);
    const std::string decoded = gammuDecodeMessages({{*picture}, {*melody}});

    std::string rows;
    for (int row = 0; row < 16; ++row) {
        rows += row ? "/" : "";
        // Black dots are expected as #, white ones as blanks, with a slash between rows.
        rows += row == 0 || row == 15 ? std::string(16, '#') : "#" + std::string(14, ' ') + "#";
    }
    EXPECT_NE(decoded.find("bitmap=" + rows + "\n"), std::string::npos) << decoded;
    // Header length 23 is 35 octets: the element 11, its length 21, and the 33 octets that length
    // counts, one for the position and 32 for the picture.
    EXPECT_NE(decoded.find("udh=231121" + std::string("00") + hexEncode(frame) + "\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("text=Look\n"), std::string::npos) << decoded;
    // The melody's element after the header's length: 0C, its length, the position, the tune.
    std::vector<uint8_t> element{0x0C, static_cast<uint8_t>(tune.size() + 1), 7};
    element.insert(element.end(), tune.begin(), tune.end());
    EXPECT_NE(decoded.find("udh=" + hexEncode({static_cast<uint8_t>(element.size())}) + hexEncode(element) + "\n"),
              std::string::npos)
        << decoded;
    // "Listen " has seven characters and the Cyrillic letter is the eighth.
    EXPECT_NE(decoded.find("Unicode_No_Compression length 8 from TWLTunes\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("text=Listen \u0411\n"), std::string::npos) << decoded;
}

TEST(SmsPdu, MessagesThatCannotBeSentAreRefused) {
    const PduTime t{};
    // The name has 13 characters; a sender given by name can have at most 11.
    EXPECT_TRUE(makeDeliverPdus("", "TooLongSender", u"x", t, 1).empty());
    EXPECT_TRUE(makeDeliverPdus("", "123", u"", t, 1).empty());
    // The number of parts is a single octet, so 255 parts of 153 septets, 39015 characters, are
    // the most one text can have.
    EXPECT_EQ(makeDeliverPdus("", "123", repeat(u"a", 255 * 153), t, 1).size(), 255u);
    EXPECT_TRUE(makeDeliverPdus("", "123", repeat(u"a", 255 * 153 + 1), t, 1).empty()) << "more than 255 parts";
    // 120 octets of tune, one for the position, two for the element's name and length and one for
    // the header's length make 124.
    const std::string tune(120, 'x');
    // The header and its length octet, 124 octets, take 142 septets: 18 are left for the text.
    EXPECT_TRUE(makeEmsDeliverPdu("", "123", repeat(u"a", 18), {emsUserMelody(0, tune)}, t).has_value());
    EXPECT_FALSE(makeEmsDeliverPdu("", "123", repeat(u"a", 19), {emsUserMelody(0, tune)}, t).has_value())
        << "the text does not fit beside the melody";
    // The tune alone fills the 140 octets of a message and leaves none for the header around it.
    // An EMS message isn't split into parts, so it is refused.
    EXPECT_FALSE(makeEmsDeliverPdu("", "123", u"x", {emsUserMelody(0, std::string(140, 'x'))}, t).has_value());
}

// Septets of packed 7-bit text, read back low bits first.
std::vector<uint8_t> unpackSeptets(const std::vector<uint8_t>& packed, size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        const size_t bit = i * 7;
        // Takes the bits of septet i that lie in its first octet. Septet 1 starts at bit 7, so one
        // bit comes from octet 0 and six from octet 1.
        unsigned v = packed[bit / 8] >> (bit % 8);
        // Seven bits starting at offset 0 or 1 fit into one octet. Reading the next octet only
        // beyond that keeps the last septet from running past the end of the data.
        if (bit % 8 > 1) v |= packed[bit / 8 + 1] << (8 - bit % 8);
        out.push_back(static_cast<uint8_t>(v & 0x7F));
    }
    return out;
}

TEST(SmsPdu, BroadcastPagesCarryNinetyThreeCharactersEach) {
    std::u16string text;
    // Each round adds 15 characters, 150 in all: one page of 93 and a second with 57.
    for (int i = 0; i < 10; ++i) text += u"Road " + utf8ToU16(std::to_string(i)) + u" closed. ";
    const auto pages = makeBroadcastPages(4370, 0x4010, text);
    ASSERT_EQ(pages.size(), 2u) << text.size() << " characters";
    std::u16string joined;
    for (size_t p = 0; p < pages.size(); ++p) {
        auto bytes = hexDecode(pages[p]);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), 88u) << "a page is 88 octets";
        // Serial number, message identifier 4370, GSM 7-bit, page p+1 of 2.
        EXPECT_EQ(pages[p].substr(0, 12), std::string("40101112") + "0F" + (p == 0 ? "12" : "22"));
        // Six octets of header leave 82, and 93 septets are 651 bits, which just fit into those
        // 656.
        auto septets = unpackSeptets(std::vector<uint8_t>(bytes->begin() + 6, bytes->end()), 93);
        for (uint8_t s : septets) joined += s == 0x0D ? u'\r' : static_cast<char16_t>(s);  // ASCII letters only here
    }
    // Two pages hold 186 characters, so 36 carriage returns follow the 150 of the text.
    EXPECT_EQ(joined, text + std::u16string(186 - text.size(), u'\r')) << "padded with carriage returns";
    EXPECT_TRUE(makeBroadcastPages(50, 1, u"\u0411").empty()) << "outside the alphabet";
    EXPECT_TRUE(makeBroadcastPages(50, 1, u"").empty());
    EXPECT_EQ(makeBroadcastPages(50, 1, repeat(u"a", 15 * 93)).size(), 15u);
    EXPECT_TRUE(makeBroadcastPages(50, 1, repeat(u"a", 15 * 93 + 1)).empty()) << "more than 15 pages";
}

TEST(SmsPdu, TooLongTextsAreRefused) {
    EXPECT_TRUE(makeDeliverPdu("", "123", std::u16string(160, u'a'), PduTime{}).has_value());
    // makeDeliverPdu builds one message or none. Unlike makeDeliverPdus it never splits, so 161
    // septets or 71 UCS-2 units are refused.
    EXPECT_FALSE(makeDeliverPdu("", "123", std::u16string(161, u'a'), PduTime{}).has_value());
    EXPECT_FALSE(makeDeliverPdu("", "123", std::u16string(71, u'\u0411'), PduTime{}).has_value());
    EXPECT_FALSE(makeDeliverPdu("", "TooLongSender", u"x", PduTime{}).has_value());
    EXPECT_FALSE(makeDeliverPdu("", "", u"x", PduTime{}).has_value());
}

TEST(SmsPdu, ReadsTheSubmitFieldsItNeeds) {
    // No service centre, first octet 0x31 (SUBMIT, relative validity, status report), reference 7.
    auto bytes = hexDecode("0031070B916407281553F80000AA0AE8329BFD4697D9EC37");
    ASSERT_TRUE(bytes.has_value());
    // The 24 octets less the one that gives an empty service centre.
    EXPECT_EQ(tpduLength(*bytes), 23);
    auto s = parseSubmit(*bytes);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->reference, 7);
    EXPECT_TRUE(s->statusReport);
    // The digits are stored in swapped pairs: 64 07 reads 46 70, and the F in the last octet fills
    // up the odd eleventh digit. The type 91 adds the plus sign.
    EXPECT_EQ(s->destination, "+46708251358");

    auto deliver = hexDecode("07912160550501F0040B912160550521F30000521052010300000AE8329BFD4697D9EC37");
    ASSERT_TRUE(deliver.has_value());
    EXPECT_FALSE(parseSubmit(*deliver).has_value()) << "a DELIVER is not sent";
    EXPECT_FALSE(parseSubmit({0x00, 0x31, 0x07}).has_value()) << "cut short";
    // The first octet announces nine octets of service centre but one follows, so no length can be
    // given.
    EXPECT_EQ(tpduLength({0x09, 0x91}), -1);
}

TEST(SmsPdu, PacksSeptetsLowBitsFirst) {
    auto septets = toGsm7(u"hellohello");
    ASSERT_TRUE(septets.has_value());
    // Ten septets are 70 bits, so nine octets. The first is 68 for h with the lowest bit of e (65)
    // as its top bit, which gives E8.
    EXPECT_EQ(hexEncode(packSeptets(*septets)), "E8329BFD4697D9EC37");
    EXPECT_EQ(toGsm7(u"\u0411"), std::nullopt);
}

// The extension table's characters are 7-bit text: each is the escape and
// its code, and no part or page ends between the two.
TEST(SmsPdu, ExtensionCharactersAreSevenBitAndNeverCutApart) {
    // Ten characters give twenty septets, so lengths must be counted after conversion and not in
    // characters.
    const auto septets = toGsm7(u"\u20AC[]{}~^|\\\f");
    ASSERT_TRUE(septets.has_value());
    EXPECT_EQ(*septets, (std::vector<uint8_t>{0x1B, 0x65, 0x1B, 0x3C, 0x1B, 0x3E, 0x1B, 0x28, 0x1B, 0x29, 0x1B,
                                              0x3D, 0x1B, 0x14, 0x1B, 0x40, 0x1B, 0x2F, 0x1B, 0x0A}));

    // 152 plain septets, then euro signs: the first pair would straddle
    // septets 153 and 154, so part 1 ends after 152.
    const std::u16string text = repeat(u"a", 152) + repeat(u"\u20AC", 10);
    const auto pdus = makeDeliverPdus("", "123", text, PduTime{}, 9);
    ASSERT_EQ(pdus.size(), 2u);
    for (size_t i = 0; i < pdus.size(); ++i) {
        auto bytes = hexDecode(pdus[i]);
        ASSERT_TRUE(bytes.has_value());
        // Adds up to 7, the index of the coding octet. The address takes four octets: length, type
        // and two for the digits.
        const size_t dcs = 1 + 1 + 4 + 1;  // no centre, first octet, address of 3 digits, PID
        EXPECT_EQ((*bytes)[dcs], 0x00) << "7-bit, part " << i + 1;
        // The coding octet and the seven of the time stamp lie before the length. The joining
        // header takes 6 octets, which fill 7 septets, so the lengths are 159 and 27.
        EXPECT_EQ((*bytes)[dcs + 8], i == 0 ? 7 + 152 : 7 + 20) << "septets of part " << i + 1;
    }

    // 92 letters leave one septet on the page while the bracket needs two; the text comes to 97
    // septets.
    const auto pages = makeBroadcastPages(50, 1, repeat(u"b", 92) + u"[x]");
    ASSERT_EQ(pages.size(), 2u);
    auto first = hexDecode(pages[0]);
    ASSERT_TRUE(first.has_value());
    auto page1 = unpackSeptets(std::vector<uint8_t>(first->begin() + 6, first->end()), 93);
    EXPECT_EQ(page1[91], 'b');
    EXPECT_EQ(page1[92], 0x0D) << "the pair goes whole to the next page";
    auto second = hexDecode(pages[1]);
    auto page2 = unpackSeptets(std::vector<uint8_t>(second->begin() + 6, second->end()), 93);
    // The second page opens with the escape of the bracket moved over from the first.
    EXPECT_EQ(std::vector<uint8_t>(page2.begin(), page2.begin() + 5), (std::vector<uint8_t>{0x1B, 0x3C, 'x', 0x1B, 0x3E}));
}

}  // namespace
}  // namespace modemsim
