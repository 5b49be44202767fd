/*
 * Checks the supplementary-service senders and the string builders that prepare lines for them.
 * BuildBarringSsCommand and BuildForwardSsCommand turn a request into a complete AT+ECUSD line or
 * refuse it, and the barring, forwarding and waiting senders then transmit such a line as it
 * stands. The senders are run through the shared table helpers, while the builders, NeedsUCS2 and
 * at_line::Format are called directly, with no modem involved.
 */
#include "modem/link/at_senders_services.h"

#include "sender_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Ready-made lines in the form the builders produce; this one equals the result for facility "AO"
// with operation 2. They live at namespace scope so that lambdas without captures can use them and
// the c_str() pointers in the table stay valid.
const std::string kBarring = "AT+ECUSD=1,1,\"*#33#\"\r";
const std::string kForward = "AT+ECUSD=1,1,\"*#21#\"\r";
const std::string kWaiting = "AT+ECUSD=1,1,\"*#43#\"\r";

// Queries keep only lines with their own prefix, so +OTHER: 2 is dropped after +CLCK, and two
// +CCWA lines come back as two results joined by " | ". An empty prefix does not settle what
// happens to a reply: the barring set yields "" 1 from its line, while CAOC mode 2 yields nothing
// from the same reply that mode 0 parses.
TEST(SendersServices, CommandTextsPrefixesTimeoutsAndParsers) {
    // AtCmdCammSet writes its value as six lower-case hex digits padded with zeros, so 0x1E
    // becomes "00001e". An empty password leaves the whole field out, comma included, for both
    // CAMM and CPUC.
    const SenderCase cases[] = {
        {"CLIR set", [](MeDrv* m, ATResult* r) { return AtCmdClir(m, 2, r); }, "AT+CLIR=2\r", "", 3000, "", ""},
        {"CLIR query", [](MeDrv* m, ATResult* r) { return AtCmdClirQuery(m, r); }, "AT+ECUSD=1,1,\"*#31#\"\r",
         "+CLIR", 3000, "\r\n+CLIR: 0,4\r\n", R"("+CLIR" 0 4)"},
        {"CSSN", [](MeDrv* m, ATResult* r) { return AtCmdCssn(m, 1, 0, r); }, "AT+CSSN=1,0\r", "", 3000, "", ""},
        {"CUSD mode", [](MeDrv* m, ATResult* r) { return AtCmdCusd(m, 2, r); }, "AT+CUSD=2\r", "", 3000, "", ""},
        {"CUSD text", [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, "*100#", 15, r); },
         "AT+CUSD=1,\"*100#\",15\r", "", 3000, "", ""},
        {"CCWA", [](MeDrv* m, ATResult* r) { return AtCmdCcwa(m, 0, r); }, "AT+CCWA=0\r", "", 180000, "", ""},
        {"barring set passes every line", [](MeDrv* m, ATResult* r) { return AtCmdBarringSet(m, kBarring, r); },
         kBarring.c_str(), "", 180000, "\r\n+CLCK: 1\r\n", R"("" 1)"},
        {"barring query", [](MeDrv* m, ATResult* r) { return AtCmdBarringQuery(m, kBarring, r); },
         kBarring.c_str(), "+CLCK", 180000, "\r\n+CLCK: 1,1\r\n\r\n+OTHER: 2\r\n", R"("+CLCK" 1 1)"},
        {"forwarding set passes every line", [](MeDrv* m, ATResult* r) { return AtCmdForwardSet(m, kForward, r); },
         kForward.c_str(), "", 180000, "\r\n+CCFC: 0,7\r\n", R"("" 0 7)"},
        {"forwarding query", [](MeDrv* m, ATResult* r) { return AtCmdForwardQuery(m, kForward, r); },
         kForward.c_str(), "+CCFC", 180000, "\r\n+CCFC: 1,1,\"+4930123\",145\r\n",
         R"("+CCFC" 1 1 "+4930123" 145)"},
        {"waiting set passes every line", [](MeDrv* m, ATResult* r) { return AtCmdWaitingSet(m, kWaiting, r); },
         kWaiting.c_str(), "", 180000, "\r\n+CCWA: 1,1\r\n", R"("" 1 1)"},
        {"waiting query", [](MeDrv* m, ATResult* r) { return AtCmdWaitingQuery(m, kWaiting, r); },
         kWaiting.c_str(), "+CCWA", 180000, "\r\n+CCWA: 1,1\r\n\r\n+CCWA: 0,4\r\n",
         R"("+CCWA" 1 1 | "+CCWA" 0 4)"},
        {"CAOC read", [](MeDrv* m, ATResult* r) { return AtCmdCaoc(m, 0, r); }, "AT+CAOC=0\r", "+CAOC", 3000,
         "\r\n+CAOC: \"00001E\"\r\n", R"("+CAOC" "00001E")"},
        {"CAOC reports", [](MeDrv* m, ATResult* r) { return AtCmdCaoc(m, 2, r); }, "AT+CAOC=2\r", "", 3000,
         "\r\n+CAOC: \"00001E\"\r\n", ""},
        {"CCWE", [](MeDrv* m, ATResult* r) { return AtCmdCcwe(m, 1, r); }, "AT+CCWE=1\r", "", 3000, "", ""},
        {"CACM query", [](MeDrv* m, ATResult* r) { return AtCmdCacmQuery(m, r); }, "AT+CACM?\r", "+CACM", 3000,
         "\r\n+CACM: \"000100\"\r\n", R"("+CACM" "000100")"},
        {"CACM reset", [](MeDrv* m, ATResult* r) { return AtCmdCacmReset(m, "5678", r); }, "AT+CACM=\"5678\"\r",
         "", 3000, "", ""},
        {"CAMM query", [](MeDrv* m, ATResult* r) { return AtCmdCammQuery(m, r); }, "AT+CAMM?\r", "+CAMM", 3000,
         "\r\n+CAMM: \"00ffff\"\r\n", R"("+CAMM" "00ffff")"},
        {"CAMM set", [](MeDrv* m, ATResult* r) { return AtCmdCammSet(m, 0x1E, "", r); }, "AT+CAMM=\"00001e\"\r", "",
         3000, "", ""},
        {"CAMM set with password", [](MeDrv* m, ATResult* r) { return AtCmdCammSet(m, 0xABCDEF, "5678", r); },
         "AT+CAMM=\"abcdef\",\"5678\"\r", "", 3000, "", ""},
        {"CPUC query", [](MeDrv* m, ATResult* r) { return AtCmdCpucQuery(m, r); }, "AT+CPUC?\r", "+CPUC", 3000,
         "\r\n+CPUC: \"004500550052\",\"0.20\"\r\n", R"("+CPUC" "004500550052" "0.20")"},
        {"CPUC set", [](MeDrv* m, ATResult* r) { return AtCmdCpucSet(m, "0045", "0.20", "", r); },
         "AT+CPUC=\"0045\",\"0.20\"\r", "", 3000, "", ""},
        {"CPUC set with password", [](MeDrv* m, ATResult* r) { return AtCmdCpucSet(m, "0045", "0.20", "5678", r); },
         "AT+CPUC=\"0045\",\"0.20\",\"5678\"\r", "", 3000, "", ""},
    };
    ExpectSenderTable(cases);
}

// The CAMM limits follow from the six hex digits: 0xFFFFFF is the largest value that fits,
// 0x1000000 would need a seventh digit, and -1 has no such form.
TEST(SendersServices, TextsThatWouldLeaveTheirQuotesAreRefusedUnsent) {
    const RefusedSender cases[] = {
        {"USSD quote", [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, "*1\"#", 15, r); }},
        {"USSD CR", [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, "*1\r#", 15, r); }},
        {"USSD Ctrl-Z", [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, "*1\x1a#", 15, r); }},
        {"CACM LF", [](MeDrv* m, ATResult* r) { return AtCmdCacmReset(m, "12\n34", r); }},
        {"CAMM password", [](MeDrv* m, ATResult* r) { return AtCmdCammSet(m, 1, "1\"", r); }},
        {"CAMM negative", [](MeDrv* m, ATResult* r) { return AtCmdCammSet(m, -1, "", r); }},
        {"CAMM beyond 24 bits", [](MeDrv* m, ATResult* r) { return AtCmdCammSet(m, 0x1000000, "", r); }},
        {"CPUC currency", [](MeDrv* m, ATResult* r) { return AtCmdCpucSet(m, "\"", "1", "", r); }},
        {"CPUC price", [](MeDrv* m, ATResult* r) { return AtCmdCpucSet(m, "0045", "1\r", "", r); }},
        {"CPUC password", [](MeDrv* m, ATResult* r) { return AtCmdCpucSet(m, "0045", "1", "\x1a", r); }},
        {"USSD beyond the command buffer",
         [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, std::string(250, '1'), 15, r); }},
    };
    ExpectRefusedUnsent(cases);
}

TEST(SendersServices, ControlCharactersInQuotedTextsAreRefusedUnsent) {
    // The SOH literal is split in two because a hex escape takes in every hex digit that follows;
    // "\x0134" would be read as one oversized character. "\x1b#" needs no split, as # is not a hex
    // digit.
    const RefusedSender cases[] = {
        {"USSD tab", [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, "*1\t#", 15, r); }},
        {"USSD ESC", [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, "*1\x1b#", 15, r); }},
        {"USSD backspace", [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, "*1\b#", 15, r); }},
        {"USSD DEL", [](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, "*1\x7f#", 15, r); }},
        {"CACM SOH", [](MeDrv* m, ATResult* r) { return AtCmdCacmReset(m, "12\x01" "34", r); }},
        {"CPUC currency BEL", [](MeDrv* m, ATResult* r) { return AtCmdCpucSet(m, "00\a45", "1", "", r); }},
    };
    ExpectRefusedUnsent(cases);
}

// The line is 11 characters up to the opening quote, 200 of text and 5 for the closing quote,
// ",72" and CR, 216 in all. The 250-character text in the refusal table would make 266, so the
// limit lies between the two.
TEST(SendersServices, LongestUssdTextFitsTheCommandBuffer) {
    const Sent s = RunSender([](MeDrv* m, ATResult* r) { return AtCmdCusdText(m, 1, std::string(200, 'a'), 72, r); });
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.line, "AT+CUSD=1,\"" + std::string(200, 'a') + "\",72\r");
}

struct BarringCase {
    const char* facility;
    // 1 gives the prefix *, 0 gives # and 2 gives *#; other values are refused.
    int operation;
    // 0 leaves the class field out.
    int classMask;
    // When empty, the default password is used only if a class follows, since the class must stay
    // behind a password field. "OI" with operation 1 gives *331*7391*1# for class 1 but just *331#
    // for class 0.
    const char* password;
    const char* serviceString;  // "" when refused
};

// The string is built as prefix, facility number, password, class and a closing #. For "OX", 1, 5,
// "1234" that is *, 332, *1234, *5 and #. Facility letters match in either case.
TEST(BuildBarringSsCommand, ServiceStrings) {
    const BarringCase cases[] = {
        {"AO", 2, 0, "", "*#33#"},
        {"ao", 2, 0, "", "*#33#"},
        {"Oi", 1, 1, "1234", "*331*1234*1#"},
        {"OI", 1, 1, "", "*331*7391*1#"},  // the default password takes the password's place
        {"OI", 1, 0, "", "*331#"},
        {"OI", 0, 0, "1234", "#331*1234#"},
        {"OX", 1, 5, "1234", "*332*1234*5#"},
        {"AI", 0, 0, "", "#35#"},
        {"IR", 2, 1, "", "*#351*7391*1#"},
        {"AB", 0, 255, "0000", "#330*0000*255#"},
        {"AG", 1, 0, "", "*333#"},
        {"AC", 2, 0, "", "*#353#"},
        {"SC", 1, 0, "", ""},      // not a barring facility
        {"AOX", 1, 0, "", ""},
        {"", 1, 0, "", ""},
        {"AO", 3, 0, "", ""},      // barring knows no registration
        {"AO", -1, 0, "", ""},
        {"AO", 1, 0, "12*4", ""},  // would add a field
        {"AO", 1, 0, "12#", ""},   // would end the string
        {"AO", 1, 0, "1\"", ""},
    };
    for (const BarringCase& c : cases) {
        SCOPED_TRACE(std::string(c.facility) + " " + std::to_string(c.operation) + " " +
                     std::to_string(c.classMask) + " " + c.password);
        // The marker text shows that a refusal leaves the caller's string alone instead of
        // half-filled.
        std::string line = "untouched";
        const bool built = BuildBarringSsCommand(line, c.facility, c.operation, c.classMask,
                                                 QString::fromLatin1(c.password), QStringLiteral("7391"));
        if (*c.serviceString) {
            EXPECT_TRUE(built);
            EXPECT_EQ(line, std::string("AT+ECUSD=1,1,\"") + c.serviceString + "\"\r");
        } else {
            EXPECT_FALSE(built);
            EXPECT_EQ(line, "untouched");
        }
    }
    // A null facility is tried outside the table because the trace message above builds a
    // std::string from c.facility, which must not be null.
    std::string line;
    EXPECT_FALSE(BuildBarringSsCommand(line, nullptr, 1, 0, QString(), QString()));
}

// An empty default password still keeps its place: *331**1# has two stars in a row, so the 1 is
// read as the class and not as the password. A default containing * is refused like one given by
// the caller.
TEST(BuildBarringSsCommand, DefaultPasswordIsCheckedAndMayBeEmpty) {
    std::string line;
    EXPECT_TRUE(BuildBarringSsCommand(line, "OI", 1, 1, QString(), QString()));
    EXPECT_EQ(line, "AT+ECUSD=1,1,\"*331**1#\"\r");
    EXPECT_FALSE(BuildBarringSsCommand(line, "OI", 1, 1, QString(), QStringLiteral("73*1")));
    // A password made of characters whose low byte is '*' is refused too.
    EXPECT_FALSE(BuildBarringSsCommand(line, "OI", 1, 0, QString(QChar(0x2A2A)), QString()));
}

CFSTRUCT Forwarding(int reason, const char* number, int classMask, int seconds) {
    CFSTRUCT cf;
    cf.reason = reason;
    cf.classMask = static_cast<uint8_t>(classMask);
    // SetNumber is skipped for an empty number, so such rows test the number state of a freshly
    // constructed CFSTRUCT.
    if (*number)
        cf.SetNumber(QString::fromLatin1(number), 1);
    cf.SetTime(seconds, 1);
    return cf;
}

// Operations 0 to 4 give the prefixes #, *, *#, ** and ##, and reasons 0 to 5 give 21, 67, 61, 62,
// 002 and 004. Number, class and time follow by position, with a gap kept for an empty field
// before a set one: number 0301234, class 0 and 20 seconds give **61*0301234**20#, and class 1
// without a number gives *#62**1#. A time of 0 is left out.
TEST(BuildForwardSsCommand, ServiceStrings) {
    struct Row {
        int operation;
        CFSTRUCT cf;
        const char* serviceString;
    };
    const Row rows[] = {
        {3, Forwarding(0, "+4930123", 0, 0), "**21*+4930123#"},
        {3, Forwarding(2, "0301234", 0, 20), "**61*0301234**20#"},
        {3, Forwarding(2, "0301234", 1, 20), "**61*0301234*1*20#"},
        {3, Forwarding(1, "0301234", 5, 0), "**67*0301234*5#"},
        {4, Forwarding(2, "", 0, 0), "##61#"},
        {2, Forwarding(0, "", 0, 0), "*#21#"},
        {2, Forwarding(3, "", 1, 0), "*#62**1#"},
        {0, Forwarding(4, "", 0, 0), "#002#"},
        {1, Forwarding(5, "", 0, 0), "*004#"},
        {1, Forwarding(6, "", 0, 0), ""},         // no such reason
        {5, Forwarding(0, "", 0, 0), ""},         // no such operation
        {3, Forwarding(0, "123*11", 0, 0), ""},   // would add a class field
        {3, Forwarding(0, "12#", 0, 0), ""},
        {3, Forwarding(0, "12\"3", 0, 0), ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.operation) + " reason " + std::to_string(r.cf.reason) + " " +
                     r.cf.numbers.toStdString());
        std::string line = "untouched";
        const bool built = BuildForwardSsCommand(line, r.operation, r.cf);
        if (*r.serviceString) {
            EXPECT_TRUE(built);
            EXPECT_EQ(line, std::string("AT+ECUSD=1,1,\"") + r.serviceString + "\"\r");
        } else {
            EXPECT_FALSE(built);
            EXPECT_EQ(line, "untouched");
        }
    }
}

TEST(NeedsUCS2, TextsThatCannotGoNarrowed) {
    const std::pair<const char16_t*, bool> cases[] = {
        {u"*100#", false}, {u"", false},     {u"abc 123", false}, {u"a;b", true}, {u"a\\b", true},
        {u"a`b", true},    {u"a\"b", true},  {u"caf\u00e9", true}, {u"\u4e2d", true}, {u"\x7f", false},
    };
    for (const auto& [text, expected] : cases) {
        const QString s = QString::fromUtf16(text);
        SCOPED_TRACE(s.toStdString());
        EXPECT_EQ(NeedsUCS2(s), expected);
    }
}

TEST(AtFormat, FormatsWithoutLimit) {
    EXPECT_EQ(at_line::Format("AT+X=%d,\"%s\"", -5, "ab"), "AT+X=-5,\"ab\"");
    // The result grows with its content; 1000 characters is far beyond what the senders accept for
    // one command.
    EXPECT_EQ(at_line::Format("%s", std::string(1000, 'x').c_str()).size(), 1000u);
    EXPECT_EQ(at_line::Format("%s", ""), "");
}

}  // namespace
