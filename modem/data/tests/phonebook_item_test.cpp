/*
 * Checks a contact item without a modem: its fields and identity, the coding of its name, the
 * parameters of the write command and the loading of a read reply. Writing takes two steps in a
 * fixed order: EncodePbkText selects a character set and produces the name text, then
 * BuildCpbwParams puts that text between quotes. For reading, lines of ready-made tokens go
 * straight to LoadCpbrReply. FakeCharsets plays the modem's part when a character set is selected.
 */
#include "modem/data/phonebook_item.h"

#include "modem/link/at_result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Id is left out because a copy has one of its own. The zone of the time stamp is not compared.
void ExpectSameItem(const PhoneBookItem& a, const PhoneBookItem& b) {
    EXPECT_EQ(a.GetNumber().digits, b.GetNumber().digits);
    EXPECT_EQ(a.GetNumber().type, b.GetNumber().type);
    EXPECT_EQ(a.GetNumber().plan, b.GetNumber().plan);
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetIndex(), b.GetIndex());
    EXPECT_EQ(a.GetStorage(), b.GetStorage());
    EXPECT_EQ(a.GetNameCoding(), b.GetNameCoding());
    EXPECT_EQ(a.GetDetails(), b.GetDetails());
    const SmsTimeStamp& ta = a.GetTimeStamp();
    const SmsTimeStamp& tb = b.GetTimeStamp();
    EXPECT_EQ(std::vector<int>({ta.year, ta.month, ta.day, ta.hour, ta.minute, ta.second}),
              std::vector<int>({tb.year, tb.month, tb.day, tb.hour, tb.minute, tb.second}));
}

// Sets index, storage, name coding and texts to values a new item does not start with, so a field
// that a copy forgets shows up. Two calls give equal items, which the test for incomplete replies
// relies on.
PhoneBookItem FullItem() {
    PhoneBookItem item;
    item.SetNameNumber(U("Li \xe5\xbc\xa0"), U("+8613800000000"), kPbkName0x81);
    item.SetIndex(7);
    item.SetStorage(QStringLiteral("SM"));
    Advanced_PBItem_Struct& d = item.Details();
    for (int i = 0; i < kPbkDetailTextCount; ++i) {
        d.texts[i] = QStringLiteral("detail %1").arg(i);
    }
    d.birthYear = 1990;
    d.birthMonth = 2;
    d.birthDay = 28;
    SmsTimeStamp t;
    t.year = 24;
    t.month = 1;
    t.day = 25;
    t.hour = 10;
    t.minute = 30;
    item.SetTimeStamp(t);
    return item;
}

TEST(PhoneBookItem, ACopyIsANewObjectAndAssignmentKeepsTheId) {
    const PhoneBookItem a = FullItem();
    PhoneBookItem b;
    const uint64_t bId = b.Id();
    EXPECT_NE(a.Id(), bId);
    const PhoneBookItem copy(a);
    EXPECT_NE(copy.Id(), a.Id());
    EXPECT_NE(copy.Id(), bId);
    b = a;  // b takes a's fields and stays the object it was
    EXPECT_EQ(b.Id(), bId);
    ExpectSameItem(b, a);
    // Ids are not reused when objects go and others take their place.
    uint64_t last = PhoneBookItem().Id();
    for (int i = 0; i < 3; ++i) {
        // fresh is destroyed at the end of each turn and its memory may be handed out again, so an
        // id derived from the address could fail here.
        auto fresh = std::make_unique<PhoneBookItem>();
        EXPECT_GT(fresh->Id(), last);
        last = fresh->Id();
    }
}

TEST(PhoneBookItem, StartsAsAnEmptyPcContactWithUcs2Names) {
    const PhoneBookItem item;
    EXPECT_EQ(item.GetIndex(), 1);
    EXPECT_EQ(item.GetStorage(), QStringLiteral("PC"));
    EXPECT_EQ(item.GetNameCoding(), kPbkNameUcs2);
    EXPECT_TRUE(item.GetName().isEmpty());
    EXPECT_EQ(item.GetNumber().type, 0);
    EXPECT_EQ(item.GetNumber().plan, 1);
    EXPECT_EQ(item.GetNumber().digits, "");
    EXPECT_EQ(item.GetTimeStamp().year, 0);
    EXPECT_EQ(item.GetDetails(), Advanced_PBItem_Struct());
}

TEST(PhoneBookItem, CopiesCarryEveryFieldAndDetail) {
    const PhoneBookItem original = FullItem();
    const PhoneBookItem copy(original);
    ExpectSameItem(copy, original);
    PhoneBookItem assigned;
    assigned = original;
    ExpectSameItem(assigned, original);
    int err = 5;
    EXPECT_FALSE(assigned.send(nullptr, err));
    EXPECT_EQ(err, 5) << "send leaves the error code alone";
}

TEST(PhoneBookItem, NumberTypeFollowsTheNumberText) {
    struct Case {
        const char* number;
        int type;
        std::string digits;
    };
    // A leading plus makes the number international and stays in the digits. Blanks are removed.
    // The dial characters * # p w leave the type unknown, while a text like "Office" becomes
    // alphanumeric.
    const Case cases[] = {
        {"+123", kTonInternational, "+123"},
        {"123", kTonUnknown, "123"},
        {"12 34", kTonUnknown, "1234"},
        {"*#31#p1w2", kTonUnknown, "*#31#p1w2"},
        {"Office", kTonAlphanumeric, "Office"},
        {"", kTonUnknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        PhoneBookItem item;
        item.SetNameNumber(U("n"), U(c.number), kPbkNameIra);
        EXPECT_EQ(item.GetNumber().type, c.type);
        EXPECT_EQ(item.GetNumber().digits, c.digits);
        QString name, number;
        item.GetNameNumber(name, number);
        EXPECT_EQ(name, U("n"));
        EXPECT_EQ(number, QString::fromStdString(c.digits));
        EXPECT_EQ(item.GetNameCoding(), kPbkNameIra);
    }
}

TEST(PhoneBookItem, TimeGoesThroughTheCalendarForm) {
    PhoneBookItem item;
    struct tm in {};
    // tm counts years from 1900 and months from 0, while the time stamp keeps two year digits and
    // counts months from 1. So 124 becomes 24 and 0 becomes 1, and GetTime has to undo both.
    in.tm_year = 124;
    in.tm_mon = 0;
    in.tm_mday = 25;
    in.tm_hour = 10;
    in.tm_min = 30;
    in.tm_sec = 5;
    item.SetTime(in);
    EXPECT_EQ(item.GetTimeStamp().year, 24);
    EXPECT_EQ(item.GetTimeStamp().month, 1);
    struct tm out {};
    item.GetTime(out);
    EXPECT_EQ(std::vector<int>({out.tm_year, out.tm_mon, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec}),
              std::vector<int>({124, 0, 25, 10, 30, 5}));
}

// A character-set selector that records what it was asked for and refuses
// the sets it is told to refuse.
struct FakeCharsets {
    std::vector<std::string> refused;
    std::vector<std::string> selected;

    // The callable holds a pointer to this object and must not be used after the object is gone.
    PhoneBookItem::CharsetSelect Selector() {
        return [this](const char* charset) {
            // The request is recorded before the refusal is looked up, so a refused set is in the
            // list too: UCS2_0x81 refused gives UCS2_0x81, then UCS2.
            selected.emplace_back(charset);
            for (const std::string& r : refused) {
                if (r == charset) {
                    return 100;
                }
            }
            return 0;
        };
    }
};

// EncodePbkText starts from the coding the item asks for and falls back to UCS2 when the text does
// not fit or the set is refused. UCS2 is the last resort: if the modem refuses that as well, the
// UCS2 text is still produced and 1 returned.
TEST(EncodePbkText, ChoosesTheCodingAndTheTextRoundTrips) {
    struct Case {
        const char* name;
        QString text;
        uint8_t coding;
        bool modemTakes0x81;
        std::vector<std::string> refused;
        int used;
        std::vector<std::string> selected;
        std::string out;  // empty: not checked beyond the round trip
    };
    // The 0x81 form is 81, the character count, the half-page, then one byte a character. "Ab"
    // with U+0411 gives 81 03 08 41 62 91: 0x0411 / 0x80 is 8, and the remainder 0x11 gets bit 7
    // set. Bytes without bit 7 are GSM codes, so @ is 00. U+0411 and U+0E01 lie on half-pages 0x08
    // and 0x1C, and a text can name just one, hence UCS2.
    const Case cases[] = {
        {"Cyrillic in the 0x81 form", U("Ab\xd0\x91"), 2, true, {}, 2, {"UCS2_0x81"}, "810308416291"},
        {"GSM characters in the 0x81 form", U("@$_\xd0\x96"), 2, true, {}, 2, {"UCS2_0x81"}, "81040800021196"},
        {"Latin-1 in the 0x81 form", U("Jos\xc3\xa9"), 2, true, {}, 2, {"UCS2_0x81"}, "8104014a6f73e9"},
        {"two half-pages fall back to UCS2", U("\xd0\x91\xe0\xb8\x81"), 2, true, {}, 1, {"UCS2"}, "04110e01"},
        {"Chinese falls back to UCS2", U("\xe5\xbc\xa0\xe4\xbc\x9f"), 2, true, {}, 1, {"UCS2"}, "5f204f1f"},
        {"modem without 0x81", U("Ab\xd0\x91"), 2, false, {}, 1, {"UCS2"}, "004100620411"},
        {"0x81 set refused", U("Ab\xd0\x91"), 2, true, {"UCS2_0x81"}, 1, {"UCS2_0x81", "UCS2"}, "004100620411"},
        {"plain name", U("Tom Li"), 0, true, {}, 0, {"IRA"}, "Tom Li"},
        {"plain refused by the modem", U("Tom"), 0, true, {"IRA"}, 1, {"IRA", "UCS2"}, "0054006f006d"},
        {"plain with a double quote", U("Tom \"T\""), 0, true, {}, 1, {"UCS2"}, ""},
        {"plain with CR LF", U("a\r\nATD112;"), 0, true, {}, 1, {"UCS2"}, ""},
        {"plain with a backslash", U("a\\22"), 0, true, {}, 1, {"UCS2"}, ""},
        {"plain coding but Chinese", U("\xe5\xbc\xa0"), 0, true, {}, 1, {"UCS2"}, "5f20"},
        {"UCS2", U("Tom"), 1, true, {}, 1, {"UCS2"}, "0054006f006d"},
        {"UCS2 set refused still writes UCS2", U("Tom"), 1, true, {"UCS2"}, 1, {"UCS2"}, "0054006f006d"},
    };
    // The plain cases with a quote, a line break or a backslash do not even ask for IRA. They go
    // straight to UCS2, whose hex digits cannot end the quoted parameter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneBookItem item;
        item.SetNameNumber(c.text, U("1"), c.coding);
        FakeCharsets charsets;
        charsets.refused = c.refused;
        std::string out;
        // The coding really used is the result, and the decoder needs it: 0041 is the letter A in
        // UCS2 but four digits in IRA.
        const int used = item.EncodePbkText(charsets.Selector(), c.modemTakes0x81, out);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(charsets.selected, c.selected);
        if (!c.out.empty()) {
            EXPECT_EQ(out, c.out);
        }
        EXPECT_EQ(DecodePbkText(out, used), c.text);
        std::string params;
        EXPECT_TRUE(item.BuildCpbwParams(params, out)) << "every chosen text is safe to quote";
    }
}

// With the default year 0 the other time fields are filled all the same, so the year alone decides
// whether a time is written.
PhoneBookItem ItemWith(const char* number, int index, uint16_t year = 0) {
    PhoneBookItem item;
    item.SetNameNumber(U("x"), U(number), kPbkNameUcs2);
    item.SetIndex(index);
    SmsTimeStamp t;
    t.year = year;
    t.month = 1;
    t.day = 25;
    t.hour = 10;
    t.minute = 30;
    t.second = 0;
    item.SetTimeStamp(t);
    return item;
}

TEST(BuildCpbwParams, WritesTheParameterTextOrRefuses) {
    struct Case {
        const char* name;
        PhoneBookItem item;
        std::string nameText;
        bool ok;
        std::string params;
    };
    const std::string longName(600, 'a');
    // The plus is not written as a digit: type 145 (0x91) stands for it, and 129 (0x81) is used
    // otherwise. An index of 0 or below leaves the first parameter empty. A quote would end the
    // quoted text, and CR, LF or ctrl-z could end the command or its input, so such texts are
    // refused.
    const Case cases[] = {
        {"international", ItemWith("+123", 3), "0041", true, "3,\"123\",145,\"0041\""},
        {"national", ItemWith("123", 3), "0041", true, "3,\"123\",129,\"0041\""},
        {"index 0 lets the modem choose", ItemWith("123", 0), "0041", true, ",\"123\",129,\"0041\""},
        {"negative index", ItemWith("123", -1), "Tom", true, ",\"123\",129,\"Tom\""},
        {"dial characters", ItemWith("*31#p12w3,4", 250), "Tom", true,
         "250,\"*31#p12w3,4\",129,\"Tom\""},
        {"empty number", ItemWith("", 2), "Tom", true, "2,\"\",129,\"Tom\""},
        {"time", ItemWith("123", 1, 24), "0041", true, "1,\"123\",129,\"0041\",\"24/01/25,10:30:00\""},
        {"four-digit year", ItemWith("123", 1, 112), "0041", true,
         "1,\"123\",129,\"0041\",\"12/01/25,10:30:00\""},
        {"number that ends the command", ItemWith("1;+CFUN=0", 1), "0041", false, ""},
        {"number with a quote", ItemWith("1\",129,\"x", 1), "0041", false, ""},
        {"alphanumeric number", ItemWith("Office", 1), "0041", false, ""},
        {"name text with a quote", ItemWith("123", 1), "a\"b", false, ""},
        {"name text with CR", ItemWith("123", 1), "a\rb", false, ""},
        {"name text with LF", ItemWith("123", 1), "a\nb", false, ""},
        {"name text with ctrl-z", ItemWith("123", 1), "a\x1a", false, ""},
        {"too long for the command buffer", ItemWith("123", 1), longName, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal must also clear the output. The old text makes a forgotten clear visible,
        // because the refused cases expect an empty string.
        std::string params = "stale";
        EXPECT_EQ(c.item.BuildCpbwParams(params, c.nameText), c.ok);
        EXPECT_EQ(params, c.params);
    }
}

TEST(BuildCpbwParams, AcceptsTextUpToTheBufferAndNoMore) {
    const PhoneBookItem item = ItemWith("1", 1);
    // The fixed part 1,"1",129,"" is 12 characters long, so a name of kCpbwParamsMax - 12 letters
    // reaches the limit exactly and one letter more is refused.
    const size_t overhead = std::string("1,\"1\",129,\"\"").size();
    std::string params;
    EXPECT_TRUE(item.BuildCpbwParams(params, std::string(kCpbwParamsMax - overhead, 'a')));
    EXPECT_EQ(params.size(), kCpbwParamsMax);
    EXPECT_FALSE(item.BuildCpbwParams(params, std::string(kCpbwParamsMax - overhead + 1, 'a')));
}

// The prefix is the first token of the line, so a complete entry has at least five: prefix, index,
// number, type and name.
ATLine CpbrLine(std::vector<ATToken> params) {
    ATLine line{ATToken::makeText("+CPBR")};
    line.insert(line.end(), params.begin(), params.end());
    return line;
}

TEST(LoadCpbrReply, FillsTheItemFromACompleteEntry) {
    struct Case {
        const char* name;
        ATLine line;
        int index;
        std::string digits;
        int type;
        QString text;
        uint16_t year;
    };
    // Type 145 puts the plus back in front of the digits, the reverse of what BuildCpbwParams
    // does. The name arrives as hex, where 00410411 is A and U+0411. What follows the name is not
    // always a time: the standard form has the number 0 there, and the year stays 0.
    const Case cases[] = {
        {"national", CpbrLine({ATToken::makeInt(5), ATToken::makeText("12345"), ATToken::makeInt(129),
                               ATToken::makeText("00410411")}),
         5, "12345", kTonUnknown, U("A\xd0\x91"), 0},
        {"international", CpbrLine({ATToken::makeInt(6), ATToken::makeText("8613800"), ATToken::makeInt(145),
                                    ATToken::makeText("5f20")}),
         6, "+8613800", kTonInternational, U("\xe5\xbc\xa0"), 0},
        {"with a time", CpbrLine({ATToken::makeInt(1), ATToken::makeText("123"), ATToken::makeInt(129),
                                  ATToken::makeText(""), ATToken::makeText("23/11/05,08:15:00")}),
         1, "123", kTonUnknown, QString(), 23},
        // The fields after the name of 27.007's form: no time.
        {"standard fields, no time",
         CpbrLine({ATToken::makeInt(2), ATToken::makeText("5550001"), ATToken::makeInt(129), ATToken::makeText(""),
                   ATToken::makeInt(0), ATToken::makeText(""), ATToken::makeText("")}),
         2, "5550001", kTonUnknown, QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ATResult reply;
        reply.lines.push_back(c.line);
        // The item held an earlier entry with a time: a reply without one
        // leaves it without one.
        PhoneBookItem item = FullItem();
        ASSERT_TRUE(item.LoadCpbrReply(reply, QStringLiteral("ME")));
        EXPECT_EQ(item.GetIndex(), c.index);
        EXPECT_EQ(item.GetNumber().digits, c.digits);
        EXPECT_EQ(item.GetNumber().type, c.type);
        EXPECT_EQ(item.GetName(), c.text);
        EXPECT_EQ(item.GetStorage(), QStringLiteral("ME"));
        EXPECT_EQ(item.GetTimeStamp().year, c.year);
        if (c.year != 0) {
            EXPECT_EQ(item.GetTimeStamp().hour, 8);
            EXPECT_EQ(item.GetTimeStamp().minute, 15);
        }
    }
}

TEST(LoadCpbrReply, LeavesTheItemAloneOnAnIncompleteReply) {
    const ATToken idx = ATToken::makeInt(5);
    const ATToken num = ATToken::makeText("123");
    const ATToken type = ATToken::makeInt(129);
    const ATToken name = ATToken::makeText("0041");
    struct Case {
        const char* name;
        std::vector<ATLine> lines;
    };
    // Each case spoils one condition of a valid line. "four tokens" is the prefix with three
    // parameters, so the name is missing.
    const Case cases[] = {
        {"no line", {}},
        {"other prefix", {{ATToken::makeText("+CPBS"), idx, num, type, name}}},
        {"four tokens", {CpbrLine({idx, num, type})}},
        {"index not a number", {CpbrLine({num, num, type, name})}},
        {"number not text", {CpbrLine({idx, idx, type, name})}},
        {"type not a number", {CpbrLine({idx, num, name, name})}},
        {"name a group", {CpbrLine({idx, num, type, ATToken::makeGroup({name})})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ATResult reply;
        reply.lines = c.lines;
        PhoneBookItem item = FullItem();
        EXPECT_FALSE(item.LoadCpbrReply(reply, QStringLiteral("ME")));
        // In the last case index, number and type are good and only the name is wrong, so a loader
        // that stored fields before checking the whole line would differ from a fresh FullItem
        // here.
        ExpectSameItem(item, FullItem());
    }
}

}  // namespace
