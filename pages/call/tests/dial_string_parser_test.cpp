/*
 * Feeds typed texts to the dial string parser and compares the kind it reports and its four
 * integer and four string results. Two tables share one parameterized test: service strings in the
 * first; numbers, commands typed during a call and text that is no number in the second. Parse has
 * to run before the getters, which describe the last parse. A refused text must leave them at zero
 * and empty.
 */
#include "pages/call/dial_string_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Case {
    const char* text;
    // Changes how short digits are read: 23 holds with parameter 3 during a call, but is a number
    // otherwise.
    bool inCall;
    int kind;
    // The layout depends on the kind. Setting a forwarding gives reason, action, class and time,
    // so *61*555**20# is 2, 1, 0, 20. Setting a barring gives facility, action and class. The
    // queries for both have no action, so the class moves up to second place: *#35**20# is 5, 20.
    std::array<int, 4> ints;
    // For a number these are the number, the tail from its first p or w, and the text to dial
    // including a *31# or #31# code. Entries must not be null, as the test builds a std::string
    // from each.
    std::array<const char*, 4> strs;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << "«" << c.text << "»" << (c.inCall ? " in call" : "");
}

class ParserTable : public ::testing::TestWithParam<Case> {};

TEST_P(ParserTable, KindAndParameters) {
    const Case& c = GetParam();
    DialStringParser p;
    // A wrong kind ends the case here, because the parameters are laid out per kind and comparing
    // them would add nothing.
    ASSERT_EQ(p.Parse(QString::fromUtf8(c.text), c.inCall), c.kind);
    EXPECT_EQ(p.Kind(), c.kind);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.GetInt(i), c.ints[static_cast<size_t>(i)]) << "int" << i;
        EXPECT_EQ(p.GetString(i).toStdString(), std::string(c.strs[static_cast<size_t>(i)])) << "str" << i;
    }
}

constexpr std::array<const char*, 4> kNoStr{"", "", "", ""};
constexpr std::array<int, 4> kNoInt{0, 0, 0, 0};

// The prefix becomes the action: for forwarding, # gives 0, * gives 1, ** gives 3 and ## gives 4.
// Codes 21, 67, 61, 62 and 002 give reasons 0 to 4 in that order. An empty field keeps its place,
// so #21**11# has a class but no number. Times 20 and 25 pass, 7 and 35 do not. A misfit is either
// refused, like *43*99#, or passed on whole as USSD, like *43*11*1#. **042 parses with 5678 and
// 5679, so success does not mean that both new PINs match.
INSTANTIATE_TEST_SUITE_P(
    ServiceStrings, ParserTable,
    ::testing::Values(
        // IMEI, CLIR, waiting, forwarding queries.
        Case{"*#06#", false, kDialImei, kNoInt, kNoStr},
        Case{"*#31#", false, kDialClirQuery, kNoInt, kNoStr},
        Case{"*#43#", false, kDialWaitingQuery, kNoInt, kNoStr},
        Case{"*#43*11#", false, kDialWaitingQuery, {11, 0, 0, 0}, kNoStr},
        Case{"*43#", false, kDialWaitingSet, {1, 0, 0, 0}, kNoStr},
        Case{"*43*20#", false, kDialWaitingSet, {1, 20, 0, 0}, kNoStr},
        Case{"#43#", false, kDialWaitingSet, kNoInt, kNoStr},
        Case{"#43*11#", false, kDialWaitingSet, {0, 11, 0, 0}, kNoStr},
        Case{"*43*99#", false, kDialInvalid, kNoInt, kNoStr},  // unknown class
        Case{"*43*11*1#", false, kDialUssd, kNoInt, {"*43*11*1#", "", "", ""}},
        Case{"*#21#", false, kDialForwardQuery, kNoInt, kNoStr},
        Case{"*#67**11#", false, kDialForwardQuery, {1, 11, 0, 0}, kNoStr},
        Case{"*#002#", false, kDialInvalid, kNoInt, kNoStr},
        Case{"*#21*5*11#", false, kDialInvalid, kNoInt, kNoStr},
        // Forwarding control.
        Case{"*21#", false, kDialForwardSet, {0, 1, 0, 0}, kNoStr},
        Case{"*21*+555#", false, kDialForwardSet, {0, 1, 0, 0}, {"+555", "", "", ""}},
        Case{"*21*12a#", false, kDialInvalid, kNoInt, kNoStr},
        Case{"*62*5551234*11#", false, kDialForwardSet, {3, 1, 11, 0}, {"5551234", "", "", ""}},
        Case{"*61*555**20#", false, kDialForwardSet, {2, 1, 0, 20}, {"555", "", "", ""}},
        Case{"**61*555**25#", false, kDialForwardSet, {2, 3, 0, 25}, {"555", "", "", ""}},
        Case{"**61*555**7#", false, kDialInvalid, kNoInt, kNoStr},
        Case{"**61*555**35#", false, kDialInvalid, kNoInt, kNoStr},
        Case{"**21*555*11*20#", false, kDialInvalid, kNoInt, kNoStr},  // no time for unconditional
        Case{"**67*+4455#", false, kDialForwardSet, {1, 3, 0, 0}, {"+4455", "", "", ""}},
        Case{"**67*4455*13#", false, kDialForwardSet, {1, 3, 13, 0}, {"4455", "", "", ""}},
        Case{"#21#", false, kDialForwardSet, kNoInt, kNoStr},
        Case{"#21*11#", false, kDialInvalid, kNoInt, kNoStr},
        Case{"#21**11#", false, kDialForwardSet, {0, 0, 11, 0}, kNoStr},
        Case{"##002#", false, kDialForwardSet, {4, 4, 0, 0}, kNoStr},
        Case{"##62**16#", false, kDialForwardSet, {3, 4, 16, 0}, kNoStr},
        // Barring.
        Case{"*33*1234#", false, kDialBarringSet, {2, 1, 0, 0}, {"1234", "", "", ""}},
        Case{"*351*1234*11#", false, kDialBarringSet, {6, 1, 11, 0}, {"1234", "", "", ""}},
        Case{"*33*12a4#", false, kDialInvalid, kNoInt, kNoStr},
        Case{"*#331#", false, kDialBarringQuery, {3, 0, 0, 0}, kNoStr},
        Case{"*#332*1234#", false, kDialBarringQuery, {4, 0, 0, 0}, {"1234", "", "", ""}},
        Case{"*#35**20#", false, kDialBarringQuery, {5, 20, 0, 0}, kNoStr},
        Case{"#330*1234#", false, kDialBarringSet, {7, 0, 0, 0}, {"1234", "", "", ""}},
        Case{"#353*1234*11#", false, kDialBarringSet, {9, 0, 11, 0}, {"1234", "", "", ""}},
        Case{"*330*1234#", false, kDialUssd, kNoInt, {"*330*1234#", "", "", ""}},
        Case{"**03*330*1111*2222*2222#", false, kDialChangePassword, {kPwdBarring, 0, 0, 0},
             {"1111", "2222", "2222", ""}},
        // PIN changes.
        Case{"**04*1234*5678*5678#", false, kDialChangePassword, kNoInt, {"1234", "5678", "5678", ""}},
        Case{"**042*1234*5678*5679#", false, kDialChangePassword, {kPwdPin2, 0, 0, 0},
             {"1234", "5678", "5679", ""}},
        Case{"**05*12345678*1111*1111#", false, kDialUnblockPin, kNoInt, {"12345678", "1111", "1111", ""}},
        Case{"**052*1234567*1111*1111#", false, kDialUnblockPin, {kPwdPin2, 0, 0, 0},
             {"1234567", "1111", "1111", ""}},
        Case{"**04*1234**5678#", false, kDialInvalid, kNoInt, kNoStr},  // new PIN missing
        // CLIR prefix.
        Case{"*31#555", false, kDialNumber, kNoInt, {"555", "", "*31#555", ""}},
        Case{"#31#555p12", false, kDialNumber, kNoInt, {"555", "p12", "#31#555", ""}},
        // The code goes before what the number sends, as the number alone does.
        Case{"*31#112+5", false, kDialNumber, kNoInt, {"112+5", "", "*31#112", ""}},
        // USSD and speed dial.
        Case{"*100#", false, kDialUssd, kNoInt, {"*100#", "", "", ""}},
        Case{"12#", false, kDialSpeedDial, {12, 0, 0, 0}, kNoStr},
        Case{"999#", false, kDialSpeedDial, {999, 0, 0, 0}, kNoStr},
        Case{"12345#", false, kDialUssd, kNoInt, {"12345#", "", "", ""}},
        Case{"12p#", false, kDialNumber, kNoInt, {"12", "p#", "12", ""}}));

// In a call, 17 releases call 7, while 28 matches no call command and becomes a number. Outside a
// call a lone 2 is refused. A tail needs digits before it: 555p12w3 splits into 555 and p12w3, but
// p12 is refused. A plus may lead and 49+30 is refused, yet 112+5 passes, with its first string
// whole and its dial text cut to 112. The tail may hold more than digits, as in 555p1B*.
INSTANTIATE_TEST_SUITE_P(
    NumbersAndCallCommands, ParserTable,
    ::testing::Values(
        Case{"", false, kDialInvalid, kNoInt, kNoStr},
        Case{"555p12w3", false, kDialNumber, kNoInt, {"555", "p12w3", "555", ""}},
        Case{"+4930123", false, kDialNumber, kNoInt, {"+4930123", "", "+4930123", ""}},
        Case{"49+30", false, kDialInvalid, kNoInt, kNoStr},
        Case{"p12", false, kDialInvalid, kNoInt, kNoStr},
        Case{"2", false, kDialInvalid, kNoInt, kNoStr},
        Case{"112", false, kDialNumber, kNoInt, {"112", "", "112", ""}},
        Case{"112p5", false, kDialNumber, kNoInt, {"112", "p5", "112", ""}},
        Case{"112+5", false, kDialNumber, kNoInt, {"112+5", "", "112", ""}},
        Case{"1", true, kDialReleaseActive, kNoInt, kNoStr},
        Case{"0", true, kDialReleaseHeld, kNoInt, kNoStr},
        Case{"17", true, kDialReleaseActive, {7, 0, 0, 0}, kNoStr},
        Case{"23", true, kDialHold, {3, 0, 0, 0}, kNoStr},
        Case{"28", true, kDialNumber, kNoInt, {"28", "", "28", ""}},
        Case{"3", true, kDialJoin, kNoInt, kNoStr},
        Case{"4", true, kDialTransfer, kNoInt, kNoStr},
        Case{"4*555", true, kDialTransfer, kNoInt, {"555", "", "", ""}},
        Case{"23", false, kDialNumber, kNoInt, {"23", "", "23", ""}},
        // Text that is no number: a name, a number as people write it.
        Case{"Anna", false, kDialInvalid, kNoInt, kNoStr},
        Case{"Bad", false, kDialInvalid, kNoInt, kNoStr},
        Case{"+49 30 1234567", false, kDialInvalid, kNoInt, kNoStr},
        Case{"(030)123456", false, kDialInvalid, kNoInt, kNoStr},
        Case{"030-123456", false, kDialInvalid, kNoInt, kNoStr},
        Case{"1stfloor", false, kDialInvalid, kNoInt, kNoStr},
        Case{"*31#Anna", false, kDialInvalid, kNoInt, kNoStr},
        Case{"555p1B*", false, kDialNumber, kNoInt, {"555", "p1B*", "555", ""}}));

TEST(DialStringParser, ResetClearsTheLastResult) {
    DialStringParser p;
    // Sets three nonzero integers and a string, so leftovers would show after the failed parse on
    // the same object.
    ASSERT_EQ(p.Parse(QStringLiteral("**61*555**25#"), false), kDialForwardSet);
    EXPECT_EQ(p.Text(), QStringLiteral("**61*555**25#"));
    // A failed parse leaves nothing of the previous one.
    EXPECT_EQ(p.Parse(QStringLiteral("*21*12a#"), false), kDialInvalid);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.GetInt(i), 0);
        EXPECT_TRUE(p.GetString(i).isEmpty());
    }
    EXPECT_TRUE(p.Text().isEmpty());
}

}  // namespace
