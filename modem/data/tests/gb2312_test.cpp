/*
 * Checks the conversion between GB2312 bytes and UCS-2 in both directions. Tables of cases fix the
 * mapping, the returned byte count and the point where the input stopped; further tests shrink the
 * output buffer, send every assigned code there and back, compare with the iconv tool and feed
 * random input. In both directions U+FFFF or the bytes 0xFF 0xFF stand for what cannot be
 * converted.
 */
#include "modem/data/gb2312.h"

#include "tool_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Gb2312Tables, HoldEveryCodeOfTheCharacterSet) {
    EXPECT_EQ(Gb2312CodeCount(), 7445);
}

TEST(Gb2312, DecodesTheTableOfCases) {
    struct Case {
        const char* name;
        std::string gb;
        std::u16string ucs;
        size_t consumed;
    };
    // consumed counts input bytes. A bad pair gives one U+FFFF and uses up both bytes, so after
    // 0xB0 the 0x41 is swallowed and just the z survives. A lead byte at the very end has no
    // partner: it yields nothing and stays unconsumed.
    const Case cases[] = {
        {"ascii", "abc,1", u"abc,1", 5},
        {"hanzi", "\xd6\xd0\xce\xc4", u"\u4e2d\u6587", 4},
        {"mixed", "A\xd5\xc5" "B", u"A\u5f20B", 4},
        // The two codes whose mapping differs between GB2312 tables follow
        // the GB 2312-80 (EUC-CN) standard mapping.
        {"katakana middle dot", "\xa1\xa4", u"\u30fb", 2},
        {"horizontal bar", "\xa1\xaa", u"\u2015", 2},
        {"first and last code", "\xa1\xa1\xf7\xfe", u"\u3000\u9f44", 4},
        {"unassigned code", "\xa2\xa1x", u"\xffffx", 3},
        {"lead byte with ascii", "\xb0\x41z", u"\xffffz", 3},
        {"lone lead byte at end", "a\xb0", u"a", 1},
        {"high byte 0xff", "\xff\xff", u"\xffff", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t out[32];
        const char* end = nullptr;
        const int bytes = Gb2312ToUcs2(out, sizeof out, c.gb.c_str(), &end);
        EXPECT_EQ(std::u16string(out), c.ucs);
        // The count is in bytes and includes the zero unit: five characters give 12.
        EXPECT_EQ(bytes, static_cast<int>(c.ucs.size() + 1) * 2);
        EXPECT_EQ(static_cast<size_t>(end - c.gb.c_str()), c.consumed);
    }
}

TEST(Gb2312, EncodesTheTableOfCases) {
    struct Case {
        const char* name;
        std::u16string ucs;
        std::string gb;
    };
    // The encoder works unit by unit, so the two halves of a surrogate pair each become 0xFF 0xFF,
    // four bytes in all.
    const Case cases[] = {
        {"ascii", u"Tom \"x\"", "Tom \"x\""},
        {"hanzi", u"\u4e2d\u6587", "\xd6\xd0\xce\xc4"},
        {"katakana middle dot", u"\u30fb", "\xa1\xa4"},
        {"horizontal bar", u"\u2015", "\xa1\xaa"},
        {"outside GB2312", u"a\u20acb", "a\xff\xff" "b"},
        {"Cyrillic inside GB2312", u"\u0411", "\xa7\xa2"},
        {"pinyin letter inside GB2312", u"\u00e9", "\xa8\xa6"},
        {"surrogate pair", u"\U0001F600", "\xff\xff\xff\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[32];
        const char16_t* end = nullptr;
        const int bytes = Ucs2ToGb2312(out, sizeof out, c.ucs.c_str(), &end);
        EXPECT_EQ(std::string(out), c.gb);
        EXPECT_EQ(bytes, static_cast<int>(c.gb.size()) + 1);
        EXPECT_EQ(static_cast<size_t>(end - c.ucs.c_str()), c.ucs.size());
    }
}

TEST(Gb2312, DecodingStopsWhereTheOutputIsFull) {
    const char* in = "ab\xd6\xd0" "cd";
    // 8 bytes leave room for three characters and the zero unit.
    char16_t out[4];
    const char* end = nullptr;
    EXPECT_EQ(Gb2312ToUcs2(out, sizeof out, in, &end), 8);
    EXPECT_EQ(std::u16string(out), u"ab\u4e2d");
    EXPECT_EQ(end - in, 4);

    // Two bytes hold nothing but the zero unit, so no input is consumed. One byte cannot hold even
    // that, and the answer is 0.
    char16_t one[1] = {u'x'};
    EXPECT_EQ(Gb2312ToUcs2(one, 2, in, &end), 2);
    EXPECT_EQ(one[0], u'\0');
    EXPECT_EQ(end, in);
    EXPECT_EQ(Gb2312ToUcs2(one, 1, in, &end), 0);
}

TEST(Gb2312, EncodingKeepsRoomForTheZeroAndNeverSplitsACode) {
    const std::u16string in = u"a\u4e2d\u6587";
    struct Case {
        int size;
        std::string expected;
        size_t consumed;
    };
    const Case cases[] = {
        {1, "", 0},
        {2, "a", 1},
        {3, "a", 1},  // the code needs two bytes and one more for the zero
        {4, "a\xd6\xd0", 2},
        {5, "a\xd6\xd0", 2},
        {6, "a\xd6\xd0\xce\xc4", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The four extra '#' bytes lie beyond the size passed in, so a write past the end shows up
        // at out[c.size].
        std::vector<char> out(c.size + 4, '#');
        const char16_t* end = nullptr;
        const int bytes = Ucs2ToGb2312(out.data(), c.size, in.c_str(), &end);
        EXPECT_EQ(bytes, static_cast<int>(c.expected.size()) + 1);
        EXPECT_EQ(std::string(out.data()), c.expected);
        EXPECT_EQ(static_cast<size_t>(end - in.c_str()), c.consumed);
        EXPECT_EQ(out[c.size], '#') << "wrote past the buffer";
    }
}

TEST(Gb2312, WholeStringFormsRoundTripEveryCode) {
    std::string all;
    // The loops try 87 * 94 = 8178 pairs and keep those that do not decode to U+FFFF. Going back
    // to the same bytes then shows that no two codes share a character.
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const char pair[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
            const QString ch = Gb2312ToQString(pair);
            if (ch != QString(QChar(0xFFFF))) {
                all += pair;
            }
        }
    }
    ASSERT_EQ(all.size(), 7445u * 2);
    const QString text = Gb2312ToQString(all);
    EXPECT_EQ(text.size(), 7445);
    EXPECT_EQ(QStringToGb2312(text), all);
}

TEST(Gb2312, AgreesWithTheIconvTool) {
    const QString text = QString::fromUtf8("张伟, 北京市 № §¤ Б ω ① ─ ○ é ");
    const std::string gb = QStringToGb2312(text);
    ASSERT_EQ(gb.find('\xff'), std::string::npos) << "every character is in GB2312";
    // The process id keeps test runs at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + "gb2312_tool_check_" + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(gb.data(), 1, gb.size(), f), gb.size());
    // Closing flushes the bytes, which iconv must find on disk when it starts.
    std::fclose(f);
    std::string utf8;
    EXPECT_EQ(tooltest::RunTool("iconv -f GB2312 -t UTF-8 '" + path + "'", utf8), 0);
    EXPECT_EQ(QString::fromStdString(utf8), text);
    EXPECT_EQ(Gb2312ToQString(gb), text);
    std::remove(path.c_str());
}

}  // namespace

namespace {

TEST(Gb2312, RandomInputStaysInsideEveryBuffer) {
    std::mt19937 rng(7445);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        std::string gb(rng() % 40, 'a');
        for (char& c : gb) {
            // About half the bytes are drawn from 0xA1 to 0xFF, so that many valid pairs occur,
            // and the rest from 1 to 0xFF. Zero is left out because it would end the input early.
            c = static_cast<char>(rng() % 2 ? 0xA1 + rng() % 0x5F : 1 + rng() % 0xFF);
        }
        const int outBytes = static_cast<int>(rng() % 48);
        // outBytes may be odd: 7 bytes hold three whole units, so ucs[3] is the first that must
        // stay '#'.
        std::vector<char16_t> ucs(outBytes / 2 + 4, u'#');
        const char* inEnd = nullptr;
        const int wrote = Gb2312ToUcs2(ucs.data(), outBytes, gb.c_str(), &inEnd);
        EXPECT_LE(wrote, outBytes);
        EXPECT_EQ(ucs[outBytes / 2], u'#') << "wrote past the buffer";
        // Sizes 0 and 1 have no room for a zero unit, so there is none to look for.
        if (wrote > 0) {
            EXPECT_EQ(ucs[wrote / 2 - 1], u'\0');
        }
        EXPECT_LE(inEnd, gb.c_str() + gb.size());

        std::u16string units(rng() % 30, u'a');
        for (char16_t& u : units) {
            u = static_cast<char16_t>(1 + rng() % 0xFFFF);
        }
        std::vector<char> bytes(outBytes + 4, '#');
        const char16_t* unitEnd = nullptr;
        const int written = Ucs2ToGb2312(bytes.data(), outBytes, units.c_str(), &unitEnd);
        EXPECT_LE(written, outBytes);
        EXPECT_EQ(bytes[outBytes], '#');
        EXPECT_LE(unitEnd, units.c_str() + units.size());
        // Stopping at the first bad round keeps the report short; the trace names the round, and
        // the fixed seed repeats it.
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
