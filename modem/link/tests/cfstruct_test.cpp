/*
 * Checks a record that keeps a time and a number for each class, where a class is one bit of a
 * mask. A setter may name several classes at once, while a getter returns the value of a single
 * one, so the tests set combined masks and read the bits back separately.
 */
#include "modem/link/cfstruct.h"

#include <gtest/gtest.h>

namespace {

TEST(CFSTRUCT, NewRecordIsZero) {
    const CFSTRUCT cf;
    EXPECT_EQ(cf.reason, 0);
    EXPECT_EQ(cf.active, 0);
    EXPECT_EQ(cf.GetClass(), 0);
    EXPECT_EQ(cf.GetTime(1), 0);
    EXPECT_EQ(cf.GetNumber(1), QString());
    EXPECT_EQ(cf.GetNumber(0), QString());
}

TEST(CFSTRUCT, GetClassDefaultsToSevenWhenActiveWithoutMask) {
    CFSTRUCT cf;
    // With no mask stored, an active record reports 1 | 2 | 4 = 7; a stored mask takes precedence.
    cf.active = 1;
    EXPECT_EQ(cf.GetClass(), 7);
    cf.classMask = 4;
    EXPECT_EQ(cf.GetClass(), 4);
}

TEST(CFSTRUCT, NoReplyTimeClampsAndStepsByFive) {
    struct Case {
        int seconds;
        int expected;
    };
    // Times are limited to 0 to 30, then rounded down to a multiple of five: 23 gives 20, 45 gives
    // 30.
    const Case cases[] = {{23, 20}, {45, 30}, {-5, 0}, {5, 5}, {4, 0}, {30, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        CFSTRUCT cf;
        EXPECT_TRUE(cf.SetTime(c.seconds, 1));
        EXPECT_EQ(cf.GetTime(1), c.expected);
    }
}

TEST(CFSTRUCT, NoReplyTimePerClassAndReplacedOnSecondSet) {
    CFSTRUCT cf;
    cf.SetTime(10, 1 | 4);
    cf.SetTime(25, 2);
    EXPECT_EQ(cf.GetTime(1), 10);
    EXPECT_EQ(cf.GetTime(2), 25);
    EXPECT_EQ(cf.GetTime(4), 10);
    // Mask 6 is 2 | 4, so class 2 supplies its 25, not class 4 its 10.
    EXPECT_EQ(cf.GetTime(6), 25);  // lowest bit set decides
    EXPECT_EQ(cf.GetTime(0), 0);
    cf.SetTime(5, 1);  // a new time, not mixed with the old one
    EXPECT_EQ(cf.GetTime(1), 5);
}

TEST(CFSTRUCT, SetNumberBuildsEightFieldsAndType) {
    CFSTRUCT cf;
    cf.SetNumber(QStringLiteral("+8613800000000"), 1 | 4);
    // Bits 1 and 4 fill the first and third fields; unused fields keep their semicolon so
    // positions stay fixed.
    EXPECT_EQ(cf.numbers, QStringLiteral("+8613800000000;;+8613800000000;;;;;;"));
    EXPECT_EQ(cf.numberType, 145);
    cf.SetNumber(QStringLiteral("12345"), 2);
    EXPECT_EQ(cf.numbers, QStringLiteral("+8613800000000;12345;+8613800000000;;;;;;"));
    // The type belongs to the whole record: the latest number, without a plus sign, replaces 145
    // although the earlier one is still stored.
    EXPECT_EQ(cf.numberType, 129);
    EXPECT_EQ(cf.GetNumber(2), QStringLiteral("12345"));
    EXPECT_EQ(cf.GetNumber(4), QStringLiteral("+8613800000000"));
    EXPECT_EQ(cf.GetNumber(0), QString());  // field 7
}

TEST(CFSTRUCT, GetNumberOfShortTextReturnsLastField) {
    CFSTRUCT cf;
    cf.numbers = QStringLiteral("111;222;");
    EXPECT_EQ(cf.GetNumber(1), QStringLiteral("111"));
    // Mask 128 asks for the eighth field, but the search ends at the last one closed by a
    // semicolon.
    EXPECT_EQ(cf.GetNumber(128), QStringLiteral("222"));
}

}  // namespace
