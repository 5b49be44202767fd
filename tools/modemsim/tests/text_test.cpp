// The simulator's pure helpers: command-line splitting, character sets,
// number lists, service strings and the log mask.

#include <gtest/gtest.h>

#include "tools/modemsim/at_parser.h"
#include "tools/modemsim/at_text.h"
#include "tools/modemsim/log_mask.h"
#include "tools/modemsim/services.h"

namespace modemsim {
namespace {

// Flattens the parsed commands into one string so that a whole command line can be compared at
// once. The raw text is shown only when there is some, a quoted argument keeps its quotes, and an
// absent one becomes "-".
std::string describe(const std::vector<AtCommand>& cmds) {
    // Indexed by the numeric value of the command's form, so the order of these words must follow
    // the order of the enumerators.
    static const char* const kForm[] = {"exec", "set", "read", "test"};
    std::string out;
    for (const AtCommand& c : cmds) {
        out += "[" + c.name + " " + kForm[static_cast<int>(c.form)];
        if (!c.raw.empty()) out += " raw=" + c.raw;
        for (const AtArg& a : c.args) out += a.present ? (a.quoted ? " \"" + a.text + "\"" : " " + a.text) : " -";
        out += "]";
    }
    return out;
}

// The cases pin the splitting rules. Basic commands such as E0V1 follow one another without a
// separator, while extended ones need a semicolon. A semicolon inside quotes is data, and D takes
// the rest of the line, semicolon included. The raw text keeps the blank after a comma that the
// argument list drops.
TEST(CommandLine, SplitsIntoCommands) {
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {"AT", ""},
        {"at+cgsn", "[+CGSN exec]"},
        {"ATE0V1", "[E exec raw=0][V exec raw=1]"},
        {"AT+CHLD=1;+CHLD=2", "[+CHLD set raw=1 1][+CHLD set raw=2 2]"},
        {"AT+CPIN?", "[+CPIN read]"},
        {"AT+COPS=?", "[+COPS test]"},
        {"AT+CPBW=,\"123\",129,\"A;B,C\"", "[+CPBW set raw=,\"123\",129,\"A;B,C\" - \"123\" 129 \"A;B,C\"]"},
        {"AT+CSCB=0, \"\",\"\"", "[+CSCB set raw=0, \"\",\"\" 0 \"\" \"\"]"},
        {"ATD+4912345;", "[D exec raw=+4912345;]"},
        {"ATS0=2S7?", "[S0 set raw=2][S7 read]"},
        {"AT&F&C1", "[&F exec][&C exec raw=1]"},
        {"AT@EVROUTE=1", "[@EVROUTE set raw=1 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto cmds = parseCommandLine(c.line);
        // An ASSERT, because the next line dereferences the result. A bare "AT" passes too: it is
        // a valid line with an empty command list.
        ASSERT_TRUE(cmds.has_value());
        EXPECT_EQ(describe(*cmds), c.want);
    }
    for (const char* bad : {"A", "XT", "AT=5", "AT&"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseCommandLine(bad).has_value());
    }
}

// Three outcomes are kept apart: a number, nullopt for a field that holds something else, and the
// default for a field that is empty or past the end. The closing comma creates the empty fourth
// field, and the differing defaults 7 and 8 show that each call returns its own.
TEST(CommandLine, IntegerParametersAreCheckedNotGuessed) {
    auto cmds = parseCommandLine("AT+CMGR=12,\"3\",x,");
    ASSERT_TRUE(cmds.has_value());
    const AtCommand& c = cmds->front();
    EXPECT_EQ(c.intArg(0, -1), 12);
    EXPECT_EQ(c.intArg(1, -1), std::nullopt) << "a quoted text is no integer";
    EXPECT_EQ(c.intArg(2, -1), std::nullopt);
    EXPECT_EQ(c.intArg(3, 7), 7) << "an empty field takes the default";
    EXPECT_EQ(c.intArg(9, 8), 8);
}

TEST(Charsets, EncodeAndDecodeEveryForm) {
    const std::u16string name = u"Ab\u0411";
    EXPECT_EQ(ucs2Encode(name), "004100620411");
    EXPECT_EQ(ucs2Decode("004100620411"), name);
    // In the coded form 08 is the base divided by 128, so 0x08 * 128 = 0x400. U+0411 lies 0x11
    // above it and is stored as 0x11 + 0x80 = 0x91, while "A" and "b" stay plain ASCII with the
    // top bit clear.
    EXPECT_EQ(sim81Encode(name), "810308416291") << "header 81, 3 characters, base 0x400/128, then octets";
    EXPECT_EQ(sim81Decode("810308416291"), name);
    EXPECT_EQ(sim81Encode(u"\u0411\u0E01"), std::nullopt) << "two half-pages do not fit one name";
    EXPECT_EQ(sim81Encode(u"plain"), std::nullopt);
    EXPECT_EQ(encodeText("UCS2_0x81", u"plain"), "0070006C00610069006E") << "falls back to UCS2";
    EXPECT_EQ(decodeText("UCS2_0x81", "810308416291"), name);
    EXPECT_EQ(decodeText("UCS2", "0041"), u"A");
    // Each UTF-16 unit takes four hex digits, so three digits are refused.
    EXPECT_EQ(decodeText("UCS2", "041"), std::nullopt);
    EXPECT_EQ(decodeText("IRA", "Bob"), u"Bob");
    EXPECT_EQ(encodeText("IRA", u"B\u0411"), "B?");
    // The round trip covers a two-byte letter and a four-byte character, which needs a surrogate
    // pair in UTF-16.
    EXPECT_EQ(u16ToUtf8(utf8ToU16("Bj\xc3\xb6rn \xf0\x9f\x98\x80")), "Bj\xc3\xb6rn \xf0\x9f\x98\x80");
}

TEST(Ranges, ParseMergeAndRemove) {
    auto r = parseRanges("50,4352, 0-3,2");
    ASSERT_TRUE(r.has_value());
    // Parsing sorts the entries and absorbs the 2 into 0-3, whatever order they were given in.
    EXPECT_EQ(formatRanges(*r), "0-3,50,4352");
    // Taking 1 out of 0-3 splits it into 0 and 2-3, and a removed range may reach past what is
    // there, as 50-60 does.
    EXPECT_EQ(formatRanges(removeRanges(*r, {{1, 1}, {50, 60}})), "0,2-3,4352");
    // Ranges that only touch are joined as well: 4-49 closes the gap between 3 and 50.
    EXPECT_EQ(formatRanges(addRanges(*r, {{4, 49}})), "0-50,4352");
    EXPECT_TRUE(inRanges(*r, 4352));
    EXPECT_FALSE(inRanges(*r, 4));
    EXPECT_EQ(parseRanges("5-1"), std::nullopt);
    EXPECT_EQ(parseRanges("a"), std::nullopt);
    EXPECT_EQ(parseRanges(""), std::vector<Range>{});
}

// An empty field between two stars is kept, so in "**61*+123**20#" the 20 stays the third field
// and does not move up to second.
TEST(ServiceStrings, ParseOperationCodeAndFields) {
    struct Case {
        const char* text;
        const char* op;
        const char* code;
        std::vector<std::string> info;
    } cases[] = {
        {"*#33#", "*#", "33", {}},
        {"*331*7391*1#", "*", "331", {"7391", "1"}},
        {"**61*+123**20#", "**", "61", {"+123", "", "20"}},
        {"##61#", "##", "61", {}},
        {"#43*1#", "#", "43", {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parseSsString(c.text);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->op, c.op);
        EXPECT_EQ(r->code, c.code);
        EXPECT_EQ(r->info, c.info);
    }
    // These lack the opening sign, the closing "#", the code, or have a sign inside the code.
    for (const char* bad : {"33#", "*33", "*#", "*3+3#"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseSsString(bad).has_value());
    }
}

// Which argument is hidden depends on the command: the second for CAMM, the third for CLCK, none
// for CPBW even when its text looks like a code. The mask is four stars whatever the length, so
// "1" and "12345678" look alike, but an empty password stays empty. Commands are matched in either
// case and also after a semicolon.
TEST(LogMask, HidesCodesAndPasswordsOnly) {
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"AT+CPIN=\"1234\"", "AT+CPIN=\"****\""},
        {"AT+CPIN=\"12345678\",\"4321\"", "AT+CPIN=\"****\",\"****\""},
        {"at+epin1=\"1\",\"2\"", "at+epin1=\"****\",\"****\""},
        {"AT+CPWD=\"SC\",\"1111\",\"2222\"", "AT+CPWD=\"SC\",\"****\",\"****\""},
        {"AT+CLCK=\"SC\",1,\"1234\"", "AT+CLCK=\"SC\",1,\"****\""},
        {"AT+CAMM=\"0001f4\",\"5678\"", "AT+CAMM=\"0001f4\",\"****\""},
        {"AT+CPUC=\"0045\",\"0.10\",\"5678\"", "AT+CPUC=\"0045\",\"0.10\",\"****\""},
        {"AT+CGPRCO=0,\"user\",\"secret\",\"\", \"\",1", "AT+CGPRCO=0,\"user\",\"****\",\"\", \"\",1"},
        {"AT+ECUSD=1,1,\"*331*7391*1#\"", "AT+ECUSD=1,1,\"*331******1#\""},
        {"AT+ECUSD=1,1,\"**21*+4912345#\"", "AT+ECUSD=1,1,\"**21*+4912345#\""},
        {"AT+CPBW=1,\"1234\",129,\"PIN\"", "AT+CPBW=1,\"1234\",129,\"PIN\""},
        {"AT+CREG?;+CPIN=\"0000\"", "AT+CREG?;+CPIN=\"****\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(maskSecrets(c.line), c.shown);
    }
}

}  // namespace
}  // namespace modemsim
