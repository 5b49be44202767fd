#include "modem/link/cstring_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string bytesOf(const QString& s) {
    std::ostringstream out;
    WriteCString(out, s);
    return out.str();
}

TEST(CString, WritesCountWithTerminatorThenUnits) {
    EXPECT_EQ(bytesOf(QStringLiteral("AB")), std::string("\x03\0\0\0A\0B\0\0\0", 10));
    EXPECT_EQ(bytesOf(QString()), std::string("\x01\0\0\0\0\0", 6));
    // A character outside Latin-1 keeps both bytes of its unit.
    EXPECT_EQ(bytesOf(QString(QChar(0x4F60))), std::string("\x02\0\0\0\x60\x4F\0\0", 8));
}

TEST(CString, RoundTripsTextAndStopsAtFirstZero) {
    const QString cases[] = {QString(), QStringLiteral("AB"), QString::fromUtf8("Grüße €"),
                             QString(300, QChar('x'))};
    for (const QString& s : cases) {
        SCOPED_TRACE(s.toStdString());
        std::istringstream in(bytesOf(s));
        QString back = QStringLiteral("old");
        EXPECT_TRUE(ReadCString(in, back));
        EXPECT_EQ(back, s);
    }
    // Units after an embedded zero are consumed but not part of the string.
    std::istringstream in(std::string("\x03\0\0\0A\0\0\0B\0Z", 11));
    QString s;
    ReadCString(in, s);
    EXPECT_EQ(s, QStringLiteral("A"));
    char next = 0;
    in.get(next);
    EXPECT_EQ(next, 'Z');
}

// A text equal to one of the shared texts is that text, its data not
// copied; any other reads as without them, from a stream and in place.
TEST(CString, ATextEqualToASharedOneIsThatText) {
    const QString shared[] = {QStringLiteral("PC"), QStringLiteral("SM")};
    struct Case {
        std::string bytes;
        QString text;
        int sharedWith;  // index into shared, -1 none
    };
    const Case cases[] = {
        {bytesOf(QStringLiteral("PC")), QStringLiteral("PC"), 0},
        {bytesOf(QStringLiteral("SM")), QStringLiteral("SM"), 1},
        {std::string("\x04\0\0\0P\0C\0\0\0X\0", 12), QStringLiteral("PC"), 0},  // text ends at the first zero
        {bytesOf(QStringLiteral("P")), QStringLiteral("P"), -1},
        {bytesOf(QStringLiteral("PCX")), QStringLiteral("PCX"), -1},
        {bytesOf(QStringLiteral("pc")), QStringLiteral("pc"), -1},
        {bytesOf(QString()), QString(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::istringstream stream(c.bytes);
        twl::ByteReader inPlace(c.bytes);
        QString fromStream, fromPlace;
        EXPECT_TRUE(ReadCString(stream, fromStream, shared));
        EXPECT_TRUE(ReadCString(inPlace, fromPlace, shared));
        for (const QString& back : {fromStream, fromPlace}) {
            EXPECT_EQ(back, c.text);
            EXPECT_FALSE(back.isNull());
            if (c.sharedWith >= 0) {
                EXPECT_EQ(back.constData(), shared[c.sharedWith].constData());
            }
        }
    }
}

TEST(CString, LeadingByteOrderMarkCharactersAreText) {
    // Stored text starting with U+FEFF or U+FFFE reads back as written: not
    // dropped as a byte-order mark, and the rest not byte-swapped.
    const QString cases[] = {
        QString(QChar(0xFEFF)) + QStringLiteral("AB"),
        QString(QChar(0xFFFE)) + QStringLiteral("AB"),
        QString(QChar(0xFEFF)),
        QString(QChar(0xFFFE)) + QString(QChar(0x4F60)),
    };
    for (const QString& s : cases) {
        SCOPED_TRACE(s.size());
        std::istringstream in(bytesOf(s));
        QString back;
        EXPECT_TRUE(ReadCString(in, back));
        EXPECT_EQ(back, s);
    }
    // The bytes of a hand-made record: FE FF is U+FFFE, then 'A'.
    std::istringstream in(std::string("\x03\0\0\0\xFE\xFF" "A\0\0\0", 10));
    QString s;
    EXPECT_TRUE(ReadCString(in, s));
    EXPECT_EQ(s, QString(QChar(0xFFFE)) + QStringLiteral("A"));
}

TEST(CString, CountZeroGivesEmptyString) {
    std::istringstream in(std::string("\0\0\0\0", 4));
    QString s = QStringLiteral("old");
    EXPECT_TRUE(ReadCString(in, s));
    EXPECT_TRUE(s.isEmpty());
}

TEST(CString, DamagedInputFailsAndLeavesStringAlone) {
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"no count", std::string("\x03\0", 2)},
        {"short units", std::string("\x03\0\0\0A\0B", 7)},
        {"huge count", std::string("\xff\xff\xff\xff" "A\0", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        QString s = QStringLiteral("old");
        EXPECT_FALSE(ReadCString(in, s));
        EXPECT_EQ(s, QStringLiteral("old"));
    }
}

TEST(CString, FailedStreamIsLeftAlone) {
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    WriteCString(out, QStringLiteral("AB"));
    twl::WriteU32(out, 7);
    EXPECT_TRUE(out.str().empty());

    std::istringstream in(bytesOf(QStringLiteral("AB")));
    in.setstate(std::ios::failbit);
    QString s = QStringLiteral("old");
    ReadCString(in, s);
    EXPECT_EQ(s, QStringLiteral("old"));
}

TEST(BinaryIo, IntegersAreLittleEndian) {
    std::ostringstream out;
    twl::WriteU8(out, 0xAB);
    twl::WriteU16(out, 0x1234);
    twl::WriteU32(out, 0xDEADBEEF);
    EXPECT_EQ(out.str(), std::string("\xAB\x34\x12\xEF\xBE\xAD\xDE", 7));

    std::istringstream in(out.str());
    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    twl::ReadU8(in, a);
    twl::ReadU16(in, b);
    twl::ReadU32(in, c);
    EXPECT_TRUE(in);
    EXPECT_EQ(a, 0xAB);
    EXPECT_EQ(b, 0x1234);
    EXPECT_EQ(c, 0xDEADBEEFu);
    uint32_t d = 5;
    EXPECT_FALSE(twl::ReadU32(in, d));
    EXPECT_EQ(d, 5u);
}

TEST(BinaryIo, ReadBytesFailsOnOverlongCountWithoutTouchingOutput) {
    std::istringstream in(std::string(100, 'x'));
    std::string out = "old";
    EXPECT_FALSE(twl::ReadBytes(in, 1ull << 40, out));
    EXPECT_EQ(out, "old");

    std::istringstream ok(std::string(70000, 'y'));
    EXPECT_TRUE(twl::ReadBytes(ok, 70000, out));
    EXPECT_EQ(out.size(), 70000u);
}

}  // namespace

namespace {

// A source over bytes that notes the most room it was offered.
struct CountingSource {
    std::string bytes;
    size_t at = 0;
    size_t largestRoom = 0;
    twl::ByteReader::Source Source() {
        return [this](char* to, size_t room) {
            largestRoom = std::max(largestRoom, room);
            const size_t n = std::min(room, bytes.size() - at);
            std::memcpy(to, bytes.data() + at, n);
            at += n;
            return n;
        };
    }
};

}  // namespace

// A reader over a source keeps about two chunks of it at hand however long
// it is; an item longer than a chunk reads whole; a count beyond the end
// fails, and with the end unknown the buffer grows only as bytes arrive.
TEST(ByteReader, ReadsASourceThroughASmallBuffer) {
    CountingSource src;
    for (int i = 0; i < 5000; ++i)
        src.bytes.push_back(static_cast<char>(i * 7));
    const std::string longItem(100, 'L');
    src.bytes += longItem + "end";
    twl::ByteReader in(src.Source(), src.bytes.size(), 16);
    for (int i = 0; i < 5000; ++i) {
        uint8_t v = 0;
        ASSERT_TRUE(twl::ReadU8(in, v)) << i;
        ASSERT_EQ(v, static_cast<uint8_t>(i * 7)) << i;
    }
    EXPECT_LE(src.largestRoom, 32u);
    std::string item;
    ASSERT_TRUE(twl::ReadBytes(in, 100, item));
    EXPECT_EQ(item, longItem);
    EXPECT_EQ(in.Offset(), 5100u);
    EXPECT_EQ(in.Left(), 3u);
    std::string rest = "old";
    EXPECT_FALSE(twl::ReadBytes(in, 4, rest));
    EXPECT_FALSE(in);
    EXPECT_EQ(rest, "old");

    CountingSource unknown;
    unknown.bytes = std::string(1000, 'x');
    twl::ByteReader open(unknown.Source(), twl::ByteReader::kUnknown, 16);
    EXPECT_FALSE(twl::ReadBytes(open, uint64_t{1} << 40, rest));
    EXPECT_LE(unknown.largestRoom, 1000u + 32u) << "room asked for only as bytes arrived";
}

namespace {

// The stored form: the count, then the units (little-endian) as they stand.
std::string storedUnits(const std::u16string& units, uint32_t count) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
    for (const char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

// What the units mean, worked out one unit at a time: those before the first
// zero, each kept as it stands.
QString plainText(const std::u16string& units) {
    QString s = QStringLiteral("");
    for (const char16_t u : units) {
        if (u == 0)
            break;
        s.append(QChar(u));
    }
    return s;
}

}  // namespace

// Every kind of stored text reads the same from a stream, in place and
// through a source a few bytes at a time, and means what its units say taken
// one at a time; cut anywhere, every read fails and leaves the string alone.
TEST(CString, EveryKindOfTextReadsAsItsUnitsSayFromEveryReader) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::u16string units;  // as stored, terminator included when there is one
    };
    std::vector<Case> cases = {
        {"empty", u"\0"s},
        {"no units at all", u""s},
        {"ASCII", u"Anna Smith\0"s},
        {"ASCII, no terminator", u"Anna"s},
        {"Latin-1", u"Gr\u00fc\u00dfe \u00e9t\u00e9 \u00ff\u0080\0"s},
        {"BMP", u"\u4f60\u597d \u20ac \u0416 \uffff\uff00\0"s},
        {"surrogate pair", u"a\U0001F600b\U00010000\0"s},
        {"unpaired surrogates", u"\xd800x\xdc00\xdbff\0"s},
        {"byte-order marks", u"\ufeff\ufffeAB\0"s},
        {"units next to zero lanes", u"\x0001\x0100\x8000\x00ff\xff00\x0080\x7fff\0"s},
        {"long", std::u16string(300, u'x') + u"\0"s},
        {"zero then more", u"AB\0CD\0"s},
    };
    // A zero at every place of a text longer than a few units, and units that
    // look like a zero in one byte only around it.
    for (size_t at = 0; at < 11; ++at) {
        std::u16string units = u"\x0100\x0001\x0101\x00ff\x0200\x0002\x8080\x0100\x0001\x4e00\x0041"s;
        units[at] = 0;
        cases.push_back({"zero at a place", units});
    }
    const QString shared[] = {QStringLiteral("Anna"), QStringLiteral("SM")};
    for (const Case& c : cases) {
        for (const bool withShared : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.units.size()) + (withShared ? " shared" : ""));
            const std::string whole = storedUnits(c.units, static_cast<uint32_t>(c.units.size()));
            const QString expected = plainText(c.units);
            for (size_t length = 0; length <= whole.size(); ++length) {
                const bool complete = length == whole.size();
                const std::string bytes = whole.substr(0, length);
                SCOPED_TRACE(length);
                std::istringstream stream(complete ? bytes + "Z" : bytes);
                twl::ByteReader inPlace(bytes);
                CountingSource src;
                src.bytes = bytes;
                twl::ByteReader bySource(src.Source(), src.bytes.size(), 3);
                QString fromStream = QStringLiteral("old"), fromPlace = fromStream, fromSource = fromStream;
                if (withShared) {
                    EXPECT_EQ(static_cast<bool>(ReadCString(stream, fromStream, shared)), complete);
                    EXPECT_EQ(static_cast<bool>(ReadCString(inPlace, fromPlace, shared)), complete);
                    EXPECT_EQ(static_cast<bool>(ReadCString(bySource, fromSource, shared)), complete);
                } else {
                    EXPECT_EQ(static_cast<bool>(ReadCString(stream, fromStream)), complete);
                    EXPECT_EQ(static_cast<bool>(ReadCString(inPlace, fromPlace)), complete);
                    EXPECT_EQ(static_cast<bool>(ReadCString(bySource, fromSource)), complete);
                }
                for (const QString& back : {fromStream, fromPlace, fromSource}) {
                    if (!complete) {
                        EXPECT_EQ(back, QStringLiteral("old"));
                        continue;
                    }
                    EXPECT_EQ(back, expected);
                    EXPECT_FALSE(back.isNull());
                    EXPECT_EQ(std::u16string_view(reinterpret_cast<const char16_t*>(back.constData()), back.size()),
                              std::u16string_view(reinterpret_cast<const char16_t*>(expected.constData()),
                                                  expected.size()));
                }
                if (complete) {
                    char next = 0;
                    EXPECT_TRUE(stream.get(next));
                    EXPECT_EQ(next, 'Z');
                    EXPECT_EQ(inPlace.Left(), 0u);
                    EXPECT_EQ(bySource.Offset(), whole.size());
                }
            }
        }
    }
}
