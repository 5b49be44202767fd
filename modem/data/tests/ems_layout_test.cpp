// EMS segment layout: packing, unpacking and the elements on the wire.

#include "ems_test_util.h"

#include <gtest/gtest.h>

namespace {

using emstest::Add;
using emstest::Message;
using emstest::Objects;
using emstest::Pack;
using emstest::Text;
using emstest::Unpack;

// The characters run in a cycle of 500 or 26, neither of which divides a full segment's length
// evenly, so segments that are swapped or cut at the wrong place change the text.
QString SampleText(uint8_t coding, int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s.append(coding == 8 ? QChar(0x4E00 + i % 500) : QChar('a' + i % 26));
    return s;
}

// The concatenation element alone, without the header length octet that callers put in front (0x05
// when it is the sole element). The literal's length is needed because its first octet is zero.
std::string Concat(uint8_t ref, int total, int seq) {
    return std::string("\x00\x03", 2) + char(ref) + char(total) + char(seq);
}

TEST(EmsLayout, TextOfEveryBoundaryLengthPacksAndUnpacksInBothCodings) {
    // A segment has 140 octets: 160 septets, 70 UCS2 units or 140 octets of data. Once there are
    // two segments, the header takes 6 octets from each, which leaves 153, 67 or 134. So 161
    // characters in coding 0 become 153 and 8, not 160 and 1.
    struct Case { uint8_t coding; int chars; std::vector<int> perSegment; };
    const std::vector<Case> cases = {
        {0, 1, {1}}, {0, 160, {160}}, {0, 161, {153, 8}}, {0, 306, {153, 153}},
        {0, 307, {153, 153, 1}}, {0, 1530, std::vector<int>(10, 153)},
        {8, 70, {70}}, {8, 71, {67, 4}}, {8, 134, {67, 67}}, {8, 670, std::vector<int>(10, 67)},
        {4, 140, {140}}, {4, 141, {134, 7}}, {4, 1340, std::vector<int>(10, 134)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "coding " << int(c.coding) << ", " << c.chars << " chars");
        Message m(c.coding);
        const QString text = SampleText(c.coding, c.chars);
        ASSERT_EQ(Add(m.get(), text), kEmsOk);
        const auto segs = Pack(m.get());
        ASSERT_EQ(segs.size(), c.perSegment.size());
        const bool concat = segs.size() > 1;
        EXPECT_EQ(bool(m->concatenated), concat);
        // Segments in coding 0 hold one byte per character, not packed septets, so a full first
        // part is 6 + 153 = 159 bytes long here.
        const int bytesPerChar = c.coding == 8 ? 2 : 1;
        for (size_t i = 0; i < segs.size(); ++i) {
            SCOPED_TRACE(i);
            // Pack draws the reference itself, so the expected header has to take it from the
            // layout.
            const std::string header =
                concat ? std::string("\x05", 1) + Concat(m->layout->concatReference, int(segs.size()), int(i) + 1)
                       : std::string();
            EXPECT_EQ(segs[i].substr(0, header.size()), header);
            EXPECT_EQ(int(segs[i].size() - header.size()), c.perSegment[i] * bytesPerChar);
            EXPECT_LE(segs[i].size(), size_t(kEmsSegmentBytes));
        }
        Message back(c.coding);
        ASSERT_EQ(Unpack(back.get(), segs, concat), kEmsOk);
        EXPECT_EQ(Text(back.get()), text);
        EXPECT_EQ(back->segmentCount, segs.size());
    }
}

TEST(EmsLayout, ExtensionCharactersAreNeverSplitAcrossSegments) {
    Message m(0);
    // The single letter makes the count odd: a bracket takes two septets, so 1 + 76 x 2 fills the
    // first segment's 153 exactly, while the second stops at 152 because half a bracket may not go
    // in.
    QString text = QStringLiteral("a");
    text += QString(200, QChar('['));
    ASSERT_EQ(Add(m.get(), text), kEmsOk);
    const auto segs = Pack(m.get());
    ASSERT_EQ(segs.size(), 3u);
    // 1 + 76 x 2 septets, then 76 brackets, then the rest: each within 153.
    EXPECT_EQ(segs[0].size() - 6, 77u);
    EXPECT_EQ(segs[1].size() - 6, 76u);
    EXPECT_EQ(segs[2].size() - 6, 48u);
    Message back(0);
    ASSERT_EQ(Unpack(back.get(), segs, true), kEmsOk);
    EXPECT_EQ(Text(back.get()), text);
}

// "é", then x up to one unit before the end of part k, a character outside
// the BMP (two UTF-16 units) across that boundary, then ten y.
QString PairAcrossBoundary(int k) {
    // One unit and 67k - 2 more make 67k - 1, so the pair's high half would be the last unit of
    // part k and its low half the first of part k + 1. For k = 1 that is 66 units before the pair.
    return QString::fromUtf8("\xC3\xA9") + QString(67 * k - 2, QChar('x')) + QString::fromUtf8("\xF0\x9F\x98\x80") +
           QString(10, QChar('y'));
}

TEST(EmsLayout, ASurrogatePairIsNeverSplitAtAnyPartBoundary) {
    for (int k = 1; k <= 9; ++k) {
        SCOPED_TRACE(testing::Message() << "the pair across the end of part " << k);
        Message m(8);
        const QString text = PairAcrossBoundary(k);
        ASSERT_EQ(Add(m.get(), text), kEmsOk);
        const auto segs = Pack(m.get());
        ASSERT_EQ(segs.size(), size_t(k + 1));
        for (size_t i = 0; i < segs.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string& seg = segs[i];
            // The first octet gives the header's length without itself, hence the 1.
            const size_t header = 1 + static_cast<uint8_t>(seg[0]);
            // Makes sure that there is at least one whole unit of text before the lambda reads two
            // bytes at a position.
            ASSERT_GT(seg.size(), header + 1);
            // Units are stored high octet first; the casts keep a byte of 0x80 or more from being
            // extended with its sign.
            const auto unit = [&seg](size_t at) {
                return static_cast<char16_t>(static_cast<uint8_t>(seg[at]) << 8 | static_cast<uint8_t>(seg[at + 1]));
            };
            EXPECT_FALSE(QChar::isLowSurrogate(unit(header))) << "a part never starts with a lone low half";
            EXPECT_FALSE(QChar::isHighSurrogate(unit(seg.size() - 2))) << "nor ends with a lone high half";
        }
        EXPECT_EQ(segs[size_t(k) - 1].size() - 6, size_t(66 * 2)) << "part k ends before the pair";
        Message back(8);
        ASSERT_EQ(Unpack(back.get(), segs, true), kEmsOk);
        EXPECT_EQ(Text(back.get()), text);
    }
}

TEST(EmsLayout, ReferenceIsDrawnOrReused) {
    Message m(0);
    ASSERT_EQ(Add(m.get(), SampleText(0, 200)), kEmsOk);
    // The second argument of Pack chooses between a new reference (true) and the one the message
    // already has (false). With the same reference, packing again gives the same bytes.
    const auto first = Pack(m.get(), true);
    const uint8_t ref = m->layout->concatReference;
    const auto again = Pack(m.get(), false);
    EXPECT_EQ(again, first);
    Pack(m.get(), true);
    EXPECT_NE(m->layout->concatReference, ref);
    // A message drawn in between shares the counter.
    const uint8_t between = EmsNewConcatReference();
    Pack(m.get(), true);
    // One Pack draws just one reference; the cast makes the comparison hold when the counter wraps
    // from 255 to 0.
    EXPECT_EQ(m->layout->concatReference, uint8_t(between + 1));
}

TEST(EmsLayout, PortsTakeTheirElementInEverySegment) {
    // Element 0x05 with four octets: destination port 0x0B84, then originator port 0x23F0, high
    // octets first.
    const std::string ports("\x05\x04\x0B\x84\x23\xF0", 6);
    // The ports and the length octet take 7 octets and leave 133. 66 characters need 132 and fit;
    // 67 need 134, so the message is divided. Each part then has a 12-octet header and room for
    // 128 octets, 64 characters, which leaves 3 characters, 6 octets, for the second.
    for (const int chars : {66, 67}) {
        SCOPED_TRACE(chars);
        Message m(8);
        std::string seg = "\x06" + ports;
        for (int i = 0; i < chars; ++i)
            seg += std::string("\x4E", 1) + char(i);
        ASSERT_EQ(Unpack(m.get(), {seg}, true), kEmsOk);
        ASSERT_TRUE(m->portAddressing);
        EXPECT_EQ(m->destinationPort, 0x0B84);
        EXPECT_EQ(m->originatorPort, 0x23F0);
        const auto segs = Pack(m.get());
        if (chars == 66) {
            ASSERT_EQ(segs.size(), 1u);
            EXPECT_EQ(segs[0], seg);
            EXPECT_EQ(m->unitsPerSegment, 133);
        } else {
            ASSERT_EQ(segs.size(), 2u);
            for (size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(segs[i].substr(0, 12),
                          "\x0B" + ports + Concat(m->layout->concatReference, 2, int(i) + 1));
            }
            EXPECT_EQ(segs[0].size(), 12u + 128u);
            EXPECT_EQ(segs[1].size(), 12u + 6u);
        }
    }
}

TEST(EmsLayout, BoldRangeAcrossASegmentBoundaryGetsAnElementInEach) {
    Message m(0);
    ASSERT_EQ(Add(m.get(), SampleText(0, 100)), kEmsOk);
    const EmsFormatRecord bold = emstest::Bold();
    // The second hundred characters are bold, so the range runs across the end of the first
    // segment.
    ASSERT_EQ(Add(m.get(), SampleText(0, 100), &bold), kEmsOk);
    const auto segs = Pack(m.get());
    ASSERT_EQ(segs.size(), 2u);
    // Header: length, concatenation, then the format element.
    const std::string h1 = segs[0].substr(0, 11);
    const std::string h2 = segs[1].substr(0, 11);
    EXPECT_EQ(h1.substr(0, 1), "\x0A");
    EXPECT_EQ(h1.substr(6), std::string("\x0A\x03\x64\x2F\x13", 5));  // chars 100-146 bold (mode 0x13)
    EXPECT_EQ(h2.substr(6), std::string("\x0A\x03\x00\x35\x13", 5));  // chars 0-52 of segment 2
    // The 11 header octets leave 129 octets, 1032 bits, which is 147 whole septets. That puts 47
    // (0x2F) bold characters in the first segment and 53 (0x35) in the second.
    EXPECT_EQ(segs[0].size(), 11u + 147u);

    Message back(0);
    ASSERT_EQ(Unpack(back.get(), segs, true), kEmsOk);
    const auto objs = Objects(back.get());
    ASSERT_EQ(objs.size(), 1u);  // the two halves join again
    // Positions and format lengths in a message count bytes of its text, two per character, while
    // the elements on the wire count characters: character 100 is position 200.
    EXPECT_EQ(objs[0]->position, 200);
    EXPECT_EQ(objs[0]->format.length, 200);
    EXPECT_EQ(objs[0]->format.bold, 1);
    EXPECT_EQ(objs[0]->format.alignment, 3);
}

// One segment that holds an element of every kind, with the text "abcdefgh".
std::string EveryElement() {
    // The elements stand in rising position order, 0 to 6, because the test expects Pack to give
    // back the same bytes and Pack writes them in that order. An element's length octet counts the
    // position as well: the melody's 0x06 is one position octet and five of data.
    std::string h;
    auto add = [&h](std::initializer_list<int> head, int dataBytes, int fill) {
        for (int b : head)
            h += char(b);
        for (int i = 0; i < dataBytes; ++i)
            h += char((fill + i * 7) & 0xFF);
    };
    add({0x0A, 0x04, 0x00, 0x02, 0x31, 0x2A}, 0, 0);  // bold large, colours 10 / 2
    add({0x0B, 0x02, 0x01, 0x09}, 0, 0);              // sound 9
    add({0x0D, 0x02, 0x02, 0x0E}, 0, 0);              // animation 14
    add({0x0C, 0x06, 0x03}, 5, 0x41);                 // melody of five bytes
    add({0x0F, 0x21, 0x04}, 32, 1);                   // small animation
    add({0x11, 0x21, 0x05}, 32, 2);                   // small picture
    // Width 2 counts units of 8 dots and height 4 counts dots, so the picture has 16 x 4 / 8 = 8
    // octets of data; with position, width and height that makes the length 0x0B.
    add({0x12, 0x0B, 0x06, 0x02, 0x04}, 8, 3);        // 16x4 picture
    std::string seg = char(h.size()) + h + "abcdefgh";
    return seg;
}

TEST(EmsLayout, EveryElementKindSurvivesUnpackAndPack) {
    Message m(0);
    const std::string seg = EveryElement();
    ASSERT_EQ(Unpack(m.get(), {seg}, true), kEmsOk);
    EXPECT_EQ(Text(m.get()), QStringLiteral("abcdefgh"));
    const auto objs = Objects(m.get());
    ASSERT_EQ(objs.size(), 7u);
    EXPECT_EQ(objs[0]->type, kEmsTextFormat);
    EXPECT_EQ(objs[0]->format.fontSize, 0);
    // The colour octet 0x2A holds the foreground in its low half (10) and the background in its
    // high half (2).
    EXPECT_EQ(objs[0]->format.foreground, 10);
    EXPECT_EQ(objs[0]->format.background, 2);
    EXPECT_EQ(objs[1]->type, kEmsPredefinedSound);
    EXPECT_EQ(objs[1]->value, 9);
    EXPECT_EQ(objs[1]->position, 2);
    EXPECT_EQ(objs[3]->type, kEmsUserMelody);
    EXPECT_EQ(objs[3]->data.bytes.size(), 5u);
    EXPECT_EQ(objs[4]->type, kEmsUserAnim);
    EXPECT_EQ(objs[4]->data.width, 8);
    EXPECT_EQ(objs[4]->data.frames, 4);
    EXPECT_EQ(objs[6]->type, kEmsPicture);
    EXPECT_EQ(objs[6]->data.width, 16);
    EXPECT_EQ(objs[6]->data.height, 4);

    const auto segs = Pack(m.get());
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0], seg);  // the same elements, in position order
}

TEST(EmsLayout, LargeObjectsMoveToTheirOwnSegments) {
    // Three 32x32 pictures cannot share a segment: each takes 131 octets.
    Message m(0);
    // Build the three-picture message from three received segments.
    std::vector<std::string> parts;
    for (int p = 0; p < 3; ++p) {
        // The length 0x81 is 129: the position and 128 octets for 32 by 32 dots. Different fill
        // bytes let the pictures be told apart after the round trip.
        std::string one = std::string("\x10\x81\x00", 3) + std::string(128, char(0x55 + p));
        parts.push_back(char(5 + one.size()) + Concat(7, 3, p + 1) + one + "x");
    }
    ASSERT_EQ(Unpack(m.get(), parts, true), kEmsOk);
    EXPECT_EQ(Text(m.get()), QStringLiteral("xxx"));
    ASSERT_EQ(Objects(m.get()).size(), 3u);
    const auto segs = Pack(m.get());
    ASSERT_EQ(segs.size(), 3u);
    for (const auto& s : segs)
        EXPECT_LE(s.size(), size_t(kEmsSegmentBytes));
    Message back(0);
    ASSERT_EQ(Unpack(back.get(), segs, true), kEmsOk);
    EXPECT_EQ(Text(back.get()), QStringLiteral("xxx"));
    const auto objs = Objects(back.get());
    ASSERT_EQ(objs.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        // Picture p stands before character p, and a character takes two bytes of the text.
        EXPECT_EQ(objs[size_t(p)]->position, 2 * p);
        EXPECT_EQ(objs[size_t(p)]->data.bytes[0], 0x55 + p);
    }
}

TEST(EmsLayout, ObjectLargerThanAnySegmentDoesNotFit) {
    Message m(8);
    std::string seg = std::string("\x0C\x05\x04\x00\x01\x00\x02", 7);  // ports
    seg += std::string("\x0E\x81\x00", 3) + std::string(128, '\x11');  // 131 more octets
    // Filled in before the text is appended, so that it counts the header alone: 6 + 131 = 137.
    // With the length octet that makes 138, and five more for concatenation would make 143.
    seg[0] = char(seg.size() - 1);
    for (int i = 0; i < 10; ++i)
        seg += std::string("\0a", 2);
    // Too long for one segment; and in a concatenated one the 0x0E element,
    // the ports and the concatenation element exceed 140 octets.
    ASSERT_EQ(Unpack(m.get(), {seg}, true), kEmsOk);
    int32_t status = 0;
    Pack(m.get(), true, &status);
    EXPECT_EQ(status, kEmsNoFit);
}

TEST(EmsUnpack, MissingAndDamagedSegments) {
    Message m(0);
    const std::string second = std::string("\x05", 1) + Concat(1, 2, 2) + "tail";
    // The flags mark the first segment as missing; the text gets the placeholder "(.....)" in its
    // place and the message is still accepted.
    ASSERT_EQ(Unpack(m.get(), {"", second}, true, {true, false}), kEmsOk);
    EXPECT_EQ(Text(m.get()), QStringLiteral("(.....)tail"));

    Message big(0);
    // A header length of 140 leaves no room in a segment of 140 octets with its length octet. The
    // whole segment is replaced by the placeholder, the "text" behind the header included.
    std::string huge = "\x8C" + std::string(140, '\0') + "text";  // header octet 140
    ASSERT_EQ(Unpack(big.get(), {huge, second}, true), kEmsOk);
    EXPECT_EQ(Text(big.get()), QStringLiteral("(.....)tail"));

    // A segment that ends before its announced header does (9 octets, 2 there) adds nothing, not
    // even the placeholder.
    Message shortSeg(0);
    ASSERT_EQ(Unpack(shortSeg.get(), {std::string("\x05", 1) + Concat(1, 2, 1) + "head",
                                      std::string("\x09\x00\x03", 3)},
                     true),
              kEmsOk);
    EXPECT_EQ(Text(shortSeg.get()), QStringLiteral("head"));
}

TEST(EmsUnpack, MalformedElementEndsTheMessageAtItsSegment) {
    Message m(0);
    const std::string first = std::string("\x05", 1) + Concat(1, 2, 1) + "first";
    // The sound value 0x0A is one above the 9 that EveryElement uses; it makes the element
    // malformed, so "second" is dropped and the earlier segment's text stays.
    const std::string bad = std::string("\x09", 1) + Concat(1, 2, 2) + std::string("\x0B\x02\x00\x0A", 4) + "second";
    ASSERT_EQ(Unpack(m.get(), {first, bad}, true), kEmsOk);
    EXPECT_EQ(Text(m.get()), QStringLiteral("first"));
    EXPECT_TRUE(Objects(m.get()).empty());

    // Element checks that merely skip: a format past the text, a repeated
    // format, an invalid font size, an object beyond the text.
    Message skip(0);
    // In order: a format of 9 characters on a text of 4, a valid one of 2, the same again, one
    // whose mode 0x0C has an invalid font size, and a sound at character 9. The second alone is
    // kept, with length 4 in bytes.
    const std::string seg = std::string("\x18\x0A\x03\x00\x09\x10\x0A\x03\x00\x02\x10\x0A\x03\x00\x02\x10"
                                        "\x0A\x03\x00\x01\x0C\x0B\x02\x09\x01",
                                        25) +
                            "abcd";
    ASSERT_EQ(Unpack(skip.get(), {seg}, true), kEmsOk);
    const auto objs = Objects(skip.get());
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0]->format.length, 4);
    EXPECT_EQ(objs[0]->format.bold, 1);
}

// A header that stops at a malformed element after a valid object drops the
// object with its segment's text: nothing may stand past the end of the text,
// and editing at the end afterwards stays inside the buffer.
TEST(EmsUnpack, ObjectsOfAMalformedHeaderGoWithItsText) {
    Message m(4);
    const std::string first = std::string("\x05", 1) + Concat(7, 2, 1) + "first";
    // A sound before character 3, then a sound element without its value.
    const std::string second =
        std::string("\x0C", 1) + Concat(7, 2, 2) + std::string("\x0B\x02\x03\x01\x0B\x01\x00", 7) + "second";
    ASSERT_EQ(Unpack(m.get(), {first, second}, true), kEmsOk);
    EXPECT_EQ(Text(m.get()), QStringLiteral("first"));
    EXPECT_TRUE(Objects(m.get()).empty());

    // The cursor moves by characters and reports how many it passed: 5, though 100 were asked for.
    // The field itself counts bytes, so it ends at 10.
    EXPECT_EQ(EmsCursorForward(m.get(), 100), 5);
    EXPECT_EQ(m->cursor, m->textLength);
    EXPECT_EQ(Add(m.get(), QStringLiteral("xy")), kEmsOk);
    EXPECT_EQ(EmsDeleteBack(m.get(), 3), 3);
    EXPECT_EQ(Text(m.get()), QStringLiteral("firs"));
}

// A cursor set past the text (the record's fields are open to callers) is
// refused for insertion and pulled back to the text's end for deletion.
TEST(EmsUnpack, EditingFromACursorPastTheTextStaysInTheText) {
    Message m(4);
    ASSERT_EQ(Add(m.get(), QStringLiteral("abc")), kEmsOk);
    m->cursor = 40;
    EXPECT_EQ(Add(m.get(), QStringLiteral("x")), kEmsBadParam);
    // The text has 6 bytes; the cursor is first drawn back from 40 to 6, then one character goes,
    // which leaves it at 4.
    EXPECT_EQ(EmsDeleteBack(m.get(), 1), 1);
    EXPECT_EQ(Text(m.get()), QStringLiteral("ab"));
    EXPECT_EQ(m->cursor, 4);
}

// Objects of earlier, well-formed segments stay where they were.
TEST(EmsUnpack, MalformedLaterHeaderKeepsEarlierObjects) {
    Message m(4);
    const std::string first = std::string("\x09", 1) + Concat(7, 2, 1) + std::string("\x0B\x02\x05\x02", 4) + "first";
    // The melody element has length 0, not even a position octet, which makes this header
    // malformed.
    const std::string second = std::string("\x07", 1) + Concat(7, 2, 2) + std::string("\x0C\x00", 2) + "second";
    ASSERT_EQ(Unpack(m.get(), {first, second}, true), kEmsOk);
    EXPECT_EQ(Text(m.get()), QStringLiteral("first"));
    const auto objs = Objects(m.get());
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0]->type, kEmsPredefinedSound);
    // Character 5 is the end of "first", byte 10; an object may stand right at the end of the
    // text.
    EXPECT_EQ(objs[0]->position, 10);
}

TEST(EmsUnpack, ArgumentsAndTheTextLimit) {
    Message m(0);
    // Refused are an empty list, two segments without a header to join them, segments that are all
    // missing, and null arrays.
    EXPECT_EQ(Unpack(m.get(), {}, true), kEmsBadParam);
    EXPECT_EQ(Unpack(m.get(), {"a", "b"}, false), kEmsBadParam);
    EXPECT_EQ(Unpack(m.get(), {"a", "b"}, true, {true, true}), kEmsNullPointer);
    EXPECT_EQ(EmsUnpackSegment(m.get(), 1, 1, nullptr, nullptr), kEmsNullPointer);

    // 255 segments of 153 characters are cut at the text buffer.
    std::vector<std::string> many;
    // 255 is the highest total that one octet can hold. With two bytes per character the parts
    // would need 78030 bytes of text.
    for (int i = 0; i < 255; ++i)
        many.push_back(std::string("\x05", 1) + Concat(9, 255, i + 1) + std::string(153, char('a' + i % 26)));
    ASSERT_EQ(Unpack(m.get(), many, true), kEmsOk);
    EXPECT_EQ(m->textLength, kEmsTextBufferBytes);
    // Unpack still returns kEmsOk for a cut text; the loss shows in layoutStatus, and the full
    // buffer then refuses a further character.
    EXPECT_EQ(m->layout->layoutStatus, kEmsNoFit);
    EXPECT_EQ(Add(m.get(), QStringLiteral("x")), kEmsNoFit);
}

TEST(EmsUnpack, SingleSegmentWithoutHeaderIsPlainText) {
    Message m(8);
    ASSERT_EQ(Unpack(m.get(), {std::string("\x4F\x60\x59\x7D\x00", 5)}, false), kEmsOk);
    EXPECT_EQ(Text(m.get()), QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD"));  // odd octet dropped
    Message g(0);
    // In coding 0 the byte 0x80 stands for the euro sign in a segment, both when it is unpacked
    // and when it is packed again.
    ASSERT_EQ(Unpack(g.get(), {std::string("5\x80", 2)}, false), kEmsOk);
    EXPECT_EQ(Text(g.get()), QString::fromUtf8("5\xE2\x82\xAC"));
    const auto segs = Pack(g.get());
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0], std::string("5\x80", 2));
}

}  // namespace
