// The PDUs the simulated network builds, read back by an independent decoder
// (python-gammu), and the SUBMIT fields the simulator reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/modemsim/at_text.h"
#include "tools/modemsim/sms_pdu.h"

namespace modemsim {
namespace {

const char* const kPython = "/usr/bin/python3";

// Runs gammu's PDU decoder over each hexadecimal PDU (one python start for
// all); per PDU one "key=value" line per field.
std::vector<std::string> gammuDecode(const std::vector<std::string>& pdus) {
    std::string cmd = std::string(kPython) +
                      " -c 'import sys, gammu\n"
                      "for pdu in sys.argv[1:]:\n"
                      "    d = gammu.DecodePDU(bytes.fromhex(pdu))\n"
                      "    for k in (\"Type\", \"Number\", \"Text\", \"MessageReference\"):\n"
                      "        print(k + \"=\" + str(d[k]))\n"
                      "    print(\"--\")'";
    for (const std::string& p : pdus) cmd += " " + p;
    cmd += " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::vector<std::string> out(1);
    std::array<char, 256> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe.get())) {
        if (std::string(buf.data()) == "--\n") {
            out.emplace_back();
        } else {
            out.back() += buf.data();
        }
    }
    return out;
}

bool gammuAvailable() {
    if (access(kPython, X_OK) != 0) return false;
    std::string cmd = std::string(kPython) + " -c 'import gammu' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

TEST(SmsPdu, PdusDecodeWithGammu) {
    if (!gammuAvailable()) GTEST_SKIP() << "python3-gammu is not installed";
    PduTime t{25, 1, 25, 10, 30, 0};
    struct Case {
        const char* from;
        std::u16string text;
    } cases[] = {
        {"+4912345678", u"Hello @ 10:30 {}"},  // braces lie outside the basic alphabet: UCS2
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
    pdus.push_back(makeStatusReportPdu("+12065550100", 42, "+4912345678", t));
    auto decoded = gammuDecode(pdus);
    ASSERT_GE(decoded.size(), pdus.size()) << decoded.front();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].from);
        EXPECT_NE(decoded[i].find("Type=Deliver\n"), std::string::npos) << decoded[i];
        EXPECT_NE(decoded[i].find(std::string("Number=") + cases[i].from + "\n"), std::string::npos) << decoded[i];
        EXPECT_NE(decoded[i].find("Text=" + u16ToUtf8(cases[i].text) + "\n"), std::string::npos) << decoded[i];
    }
    const std::string& report = decoded[std::size(cases)];
    EXPECT_NE(report.find("Type=Status_Report\n"), std::string::npos) << report;
    EXPECT_NE(report.find("MessageReference=42\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Number=+4912345678\n"), std::string::npos) << report;
}

TEST(SmsPdu, TooLongTextsAreRefused) {
    EXPECT_TRUE(makeDeliverPdu("", "123", std::u16string(160, u'a'), PduTime{}).has_value());
    EXPECT_FALSE(makeDeliverPdu("", "123", std::u16string(161, u'a'), PduTime{}).has_value());
    EXPECT_FALSE(makeDeliverPdu("", "123", std::u16string(71, u'\u0411'), PduTime{}).has_value());
    EXPECT_FALSE(makeDeliverPdu("", "TooLongSender", u"x", PduTime{}).has_value());
    EXPECT_FALSE(makeDeliverPdu("", "", u"x", PduTime{}).has_value());
}

TEST(SmsPdu, ReadsTheSubmitFieldsItNeeds) {
    // No service centre, first octet 0x31 (SUBMIT, relative validity, status report), reference 7.
    auto bytes = hexDecode("0031070B916407281553F80000AA0AE8329BFD4697D9EC37");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(tpduLength(*bytes), 23);
    auto s = parseSubmit(*bytes);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->reference, 7);
    EXPECT_TRUE(s->statusReport);
    EXPECT_EQ(s->destination, "+46708251358");

    auto deliver = hexDecode("07912160550501F0040B912160550521F30000521052010300000AE8329BFD4697D9EC37");
    ASSERT_TRUE(deliver.has_value());
    EXPECT_FALSE(parseSubmit(*deliver).has_value()) << "a DELIVER is not sent";
    EXPECT_FALSE(parseSubmit({0x00, 0x31, 0x07}).has_value()) << "cut short";
    EXPECT_EQ(tpduLength({0x09, 0x91}), -1);
}

TEST(SmsPdu, PacksSeptetsLowBitsFirst) {
    auto septets = toGsm7(u"hellohello");
    ASSERT_TRUE(septets.has_value());
    EXPECT_EQ(hexEncode(packSeptets(*septets)), "E8329BFD4697D9EC37");
    EXPECT_EQ(toGsm7(u"\u0411"), std::nullopt);
}

}  // namespace
}  // namespace modemsim
