// The EMS library's handles, records and editing operations.

#include "ems_test_util.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using emstest::Add;
using emstest::Bold;
using emstest::Message;
using emstest::Objects;
using emstest::Text;
using emstest::Unpack;

TEST(EmsLibrary, CallsBeforeInitAnswerNotInitialised) {
    EmsLibResetForTests();
    EmsData d{};
    EXPECT_EQ(EmsDataInit(&d, 0), kEmsNotInit);
    EXPECT_EQ(EmsDataRelease(&d), kEmsNotInit);
    EXPECT_EQ(EmsSetCoding(&d, 8), kEmsNotInit);
    // This call answers a count of steps, not a status, so an uninitialised library shows up as 0
    // here.
    EXPECT_EQ(EmsCursorForward(&d, 3), 0);
    EXPECT_EQ(EmsLibInit(), kEmsOk);
    EXPECT_EQ(EmsLibInit(), kEmsAlreadyInit);
}

TEST(EmsLibrary, HandlesStartAtOneAndReuseTheLowestFree) {
    Message a, b, c;
    ASSERT_EQ(a.initStatus(), kEmsOk);
    // Handles are compared with the first one, whatever its number. While a and c are still held,
    // first + 1 is the lowest free handle after b's release, so the next EmsDataInit must pick it.
    const int first = a->handle;
    EXPECT_EQ(b->handle, first + 1);
    EXPECT_EQ(c->handle, first + 2);
    ASSERT_EQ(EmsDataRelease(b.get()), kEmsOk);
    EXPECT_EQ(EmsDataRelease(b.get()), kEmsBadHandle);  // already returned
    EmsData again{};
    ASSERT_EQ(EmsDataInit(&again, 8), kEmsOk);
    EXPECT_EQ(again.handle, first + 1);
    EXPECT_EQ(EmsDataRelease(&again), kEmsOk);
    ASSERT_EQ(EmsDataInit(b.get(), 0), kEmsOk);  // so that b's destructor releases it
}

TEST(EmsLibrary, FirstHandleAfterInitIsOne) {
    EmsLibResetForTests();
    Message a;
    EXPECT_EQ(a->handle, 1);
}

TEST(EmsLibrary, ArgumentChecksComeInOrder) {
    emstest::EnsureLibrary();
    EXPECT_EQ(EmsDataInit(nullptr, 0), kEmsNullPointer);
    EmsData d{};
    EXPECT_EQ(EmsDataInit(&d, 2), kEmsBadCoding);
    EXPECT_EQ(EmsDataRelease(nullptr), kEmsNullPointer);
    // The status shows which check comes first. EmsAddText with handle 20000 also gets null text,
    // yet answers kEmsBadHandle; the same null text on the live m answers kEmsNullPointer.
    EmsData forged{};
    forged.handle = 5;
    EXPECT_EQ(EmsDataRelease(&forged), kEmsBadHandle);
    forged.handle = 0;
    EXPECT_EQ(EmsSetCoding(&forged, 0), kEmsBadHandle);
    forged.handle = 20000;
    EXPECT_EQ(EmsAddText(&forged, nullptr, 1, nullptr), kEmsBadHandle);

    Message m;
    // A shallow copy of a live record does not own its handle.
    EmsData copy = *m.get();
    copy.text = nullptr;
    EXPECT_EQ(EmsDataRelease(&copy), kEmsBadHandle);
    EXPECT_EQ(EmsAddText(m.get(), nullptr, 1, nullptr), kEmsNullPointer);
    const uint8_t a[] = {0, 'a'};
    EXPECT_EQ(EmsAddText(m.get(), a, 0, nullptr), kEmsBadParam);
    EXPECT_EQ(EmsSetCoding(m.get(), 3), kEmsBadCoding);
}

TEST(EmsLibrary, RunningOutOfHandlesAnswersNineAndFreesNothing) {
    emstest::EnsureLibrary();
    std::vector<std::unique_ptr<EmsData>> all;
    int32_t s = kEmsOk;
    while (s == kEmsOk) {
        all.push_back(std::make_unique<EmsData>());
        s = EmsDataInit(all.back().get(), 0);
    }
    // The loop appends a record before trying to initialise it, so the last one is the one that
    // failed and holds no handle. Once it is dropped, the back is the last success.
    all.pop_back();
    EXPECT_EQ(s, kEmsNoHandle);
    EXPECT_EQ(all.back()->handle, kEmsMaxHandles);
    // A handle given back is taken again, lowest first.
    EmsData* middle = all[1000].get();
    const int freed = middle->handle;
    ASSERT_EQ(EmsDataRelease(middle), kEmsOk);
    ASSERT_EQ(EmsDataInit(middle, 8), kEmsOk);
    EXPECT_EQ(middle->handle, freed);
    for (auto& d : all)
        EXPECT_EQ(EmsDataRelease(d.get()), kEmsOk);
}

TEST(EmsLibrary, ReferencesRunFromOneAndWrapToZero) {
    EmsLibResetForTests();
    ASSERT_EQ(EmsLibInit(), kEmsOk);
    uint8_t previous = 0;
    for (int i = 1; i <= 300; ++i) {
        const uint8_t r = EmsNewConcatReference();
        // The reference is an 8-bit counter: call 255 gives 255, call 256 gives 0 and call 300
        // gives 44. previous can start at 0 because the first reference after a reset is 1.
        EXPECT_EQ(r, i % 256) << i;
        EXPECT_NE(r, previous);
        previous = r;
    }
}

TEST(EmsEditing, InitialCountersOfAnEmptyMessage) {
    Message gsm(0), ucs2(8), data(4);
    // Free space is counted over ten segments that each give up room for the concatenation header:
    // 10 * 153 septets = 1530, or 10 * 134 bytes = 1340 for codings 8 and 4. The last segment
    // shows 160 because a message of one segment needs no such header. textCapacity is in bytes at
    // two a character, 2 * 1530 = 3060.
    EXPECT_EQ(gsm->freeInMessage, 1530);
    EXPECT_EQ(gsm->freeInLastSegment, 160);
    EXPECT_EQ(gsm->unitsPerSegment, 160);
    EXPECT_EQ(gsm->segmentCount, 1);
    EXPECT_EQ(gsm->textCapacity, 3060);
    EXPECT_EQ(ucs2->freeInMessage, 1340);
    EXPECT_EQ(ucs2->dataCodingScheme, 8);
    EXPECT_EQ(data->freeInMessage, 1340);
}

TEST(EmsEditing, TextThatDoesNotFitLeavesTheMessageAsItWas) {
    struct Case { uint8_t coding; int fits; };
    // fits counts characters: 'x' takes one septet in coding 0, two bytes in coding 8 (1340 / 2 =
    // 670) and one byte in coding 4. Text that is one character too long must store nothing, not
    // the part that fits. textLength counts two bytes a character in all three codings.
    for (const Case c : {Case{0, 1530}, Case{8, 670}, Case{4, 1340}}) {
        SCOPED_TRACE(c.coding);
        Message m(c.coding);
        EXPECT_EQ(Add(m.get(), QString(c.fits + 1, QChar('x'))), kEmsNoFit);
        EXPECT_EQ(m->textLength, 0);
        EXPECT_EQ(Add(m.get(), QString(c.fits, QChar('x'))), kEmsOk);
        EXPECT_EQ(m->segmentCount, 10);
        EXPECT_EQ(m->freeInMessage, 0);
        EXPECT_EQ(Add(m.get(), QStringLiteral("y")), kEmsNoFit);
        EXPECT_EQ(m->textLength, 2 * c.fits);
    }
}

TEST(EmsEditing, ExtensionCharactersCountTwoSeptets) {
    Message m(0);
    // Each '{' takes an escape and a code septet, so 80 of them fill the 160 septets of a single
    // segment. One more character brings in the concatenation header and the shorter segments,
    // hence two.
    EXPECT_EQ(Add(m.get(), QString(80, QChar('{'))), kEmsOk);
    EXPECT_EQ(m->segmentCount, 1);
    EXPECT_EQ(m->freeInLastSegment, 0);
    EXPECT_EQ(Add(m.get(), QStringLiteral("a")), kEmsOk);
    EXPECT_EQ(m->segmentCount, 2);
    // An escape sequence is never split: 76 euro signs fill 152 of a
    // segment's 153 septets, and the last septet takes a plain character.
    Message full(0);
    // 760 * 2 = 1520 septets leave 10 of the 1530, but nine of those are stranded at the ends of
    // the first nine segments. One is usable, so "a" fits and "b" does not.
    EXPECT_EQ(Add(full.get(), QString(760, QChar(0x20AC))), kEmsOk);
    EXPECT_EQ(full->segmentCount, 10);
    EXPECT_EQ(Add(full.get(), QStringLiteral("a")), kEmsOk);
    EXPECT_EQ(full->freeInMessage, 0);
    EXPECT_EQ(Add(full.get(), QStringLiteral("b")), kEmsNoFit);
}

TEST(EmsEditing, CursorStepsOverCharactersAndObjects) {
    Message m(0);
    // "abcd" with a predefined sound before 'c'.
    const std::string seg = std::string("\x04\x0B\x02\x02\x03", 5) + "abcd";
    // The header holds its length (4), then element 0x0B with two data bytes: position 2 and sound
    // 3. That position counts characters while the cursor counts bytes, two a character, so the
    // sound sits at cursor 4. Passing it uses up a step without moving the cursor. A request for
    // too many steps answers the number made, such as 5 back for four characters and the sound.
    ASSERT_EQ(Unpack(m.get(), {seg}, true), kEmsOk);
    EXPECT_EQ(m->cursor, 0);
    EXPECT_EQ(EmsCursorForward(m.get(), 3), 3);  // a, b, the sound
    EXPECT_EQ(m->cursor, 4);
    ASSERT_NE(m->currentObject, nullptr);
    EXPECT_EQ(m->currentObject->type, kEmsPredefinedSound);
    EXPECT_EQ(EmsCursorBack(m.get(), 1), 1);  // back over the sound only
    EXPECT_EQ(m->cursor, 4);
    EXPECT_EQ(EmsCursorForward(m.get(), 100), 3);  // the sound, c, d
    EXPECT_EQ(m->cursor, 8);
    EXPECT_EQ(EmsCursorBack(m.get(), 100), 5);
    EXPECT_EQ(m->cursor, 0);
    EmsCursorForward(m.get(), 2);
    EmsCursorReset(m.get());
    EXPECT_EQ(m->cursor, 0);
    EXPECT_EQ(m->currentObject, nullptr);
}

TEST(EmsEditing, DeleteBackRemovesCharactersAndObjects) {
    Message m(0);
    // The letters are a separate literal because the hex escape before them would otherwise
    // swallow them as digits.
    const std::string seg = std::string("\x04\x0B\x02\x02\x03", 5) + "abcd";
    ASSERT_EQ(Unpack(m.get(), {seg}, true), kEmsOk);
    EmsCursorForward(m.get(), 4);  // after 'c'
    EXPECT_EQ(EmsDeleteBack(m.get(), 2), 2);  // 'c' and the sound
    EXPECT_EQ(Text(m.get()), QStringLiteral("abd"));
    EXPECT_TRUE(Objects(m.get()).empty());
    EXPECT_EQ(m->cursor, 4);
    EXPECT_FALSE(m->headerNeeded);
}

TEST(EmsEditing, InsertingInsideBoldWithPlainTextSplitsTheFormat) {
    Message m(0);
    const EmsFormatRecord bold = Bold();
    ASSERT_EQ(Add(m.get(), QStringLiteral("abcdef"), &bold), kEmsOk);
    ASSERT_EQ(Objects(m.get()).size(), 1u);
    EmsCursorBack(m.get(), 3);
    // A default record asks for plain text, whereas a null format would take the bold at the
    // cursor. Positions and lengths are in bytes, so the bold halves cover 0 to 6 and 10 to 16
    // around the four bytes of "XY", which gets no object of its own.
    const EmsFormatRecord plain;
    ASSERT_EQ(Add(m.get(), QStringLiteral("XY"), &plain), kEmsOk);
    EXPECT_EQ(Text(m.get()), QStringLiteral("abcXYdef"));
    const auto objs = Objects(m.get());
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0]->position, 0);
    EXPECT_EQ(objs[0]->format.length, 6);
    EXPECT_EQ(objs[1]->position, 10);
    EXPECT_EQ(objs[1]->format.length, 6);
    EXPECT_EQ(objs[1]->format.bold, 1);

    // Deleting the plain text again joins the two halves.
    EXPECT_EQ(EmsDeleteBack(m.get(), 2), 2);
    const auto joined = Objects(m.get());
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0]->format.length, 12);
}

TEST(EmsEditing, TextWithoutFormatTakesTheFormatAtTheCursor) {
    Message m(0);
    const EmsFormatRecord bold = Bold();
    ASSERT_EQ(Add(m.get(), QStringLiteral("ab"), &bold), kEmsOk);
    ASSERT_EQ(Add(m.get(), QStringLiteral("cd")), kEmsOk);
    const auto objs = Objects(m.get());
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0]->format.length, 8);
    // Deleting every formatted character removes the format.
    EXPECT_EQ(EmsDeleteBack(m.get(), 4), 4);
    EXPECT_TRUE(Objects(m.get()).empty());
    EXPECT_EQ(m->textLength, 0);
}

TEST(EmsEditing, InsertedFormatTakesTheParagraphAlignment) {
    Message m(0);
    EmsFormatRecord centred;
    centred.alignment = 1;
    ASSERT_EQ(Add(m.get(), QStringLiteral("abcd"), &centred), kEmsOk);
    EmsCursorBack(m.get(), 2);
    const EmsFormatRecord bold = Bold();
    // The insertion cuts the centred run into "ab" and "cd", with "X" as the second of three
    // objects. Bold() sets no alignment, so the 1 found on "X" comes from the text around it.
    ASSERT_EQ(Add(m.get(), QStringLiteral("X"), &bold), kEmsOk);
    const auto objs = Objects(m.get());
    ASSERT_EQ(objs.size(), 3u);
    EXPECT_EQ(objs[1]->format.bold, 1);
    EXPECT_EQ(objs[1]->format.alignment, 1);
}

TEST(EmsEditing, InvalidFormatsAreRefused) {
    Message m(0);
    EmsFormatRecord f;
    // Each case changes one field of a default record, so a refusal can be put down to that field.
    const auto bad = [&](auto change) {
        EmsFormatRecord g = f;
        change(g);
        return Add(m.get(), QStringLiteral("a"), &g);
    };
    EXPECT_EQ(bad([](EmsFormatRecord& g) { g.alignment = 4; }), kEmsBadFormat);
    EXPECT_EQ(bad([](EmsFormatRecord& g) { g.fontSize = 12; }), kEmsBadFormat);
    EXPECT_EQ(bad([](EmsFormatRecord& g) { g.bold = 2; }), kEmsBadFormat);
    EXPECT_EQ(bad([](EmsFormatRecord& g) { g.foreground = 16; }), kEmsBadFormat);
    EXPECT_EQ(m->textLength, 0);
}

TEST(EmsEditing, SetCodingKeepsTheOldCodingWhenTheTextNoLongerFits) {
    Message m(0);
    ASSERT_EQ(Add(m.get(), QString(700, QChar('x'))), kEmsOk);
    // 700 characters need 1400 bytes in coding 8, more than the 1340 available, so the message
    // stays in coding 0 with 700 / 153 rounded up to 5 segments. The 100 characters below need 200
    // bytes, which makes 2 segments of up to 134.
    EXPECT_EQ(EmsSetCoding(m.get(), 8), kEmsNoFit);
    EXPECT_EQ(m->coding, 0);
    EXPECT_EQ(m->dataCodingScheme, 0);
    EXPECT_EQ(m->segmentCount, 5);

    Message s(0);
    ASSERT_EQ(Add(s.get(), QString(100, QChar('x'))), kEmsOk);
    EXPECT_EQ(EmsSetCoding(s.get(), 8), kEmsOk);
    EXPECT_EQ(s->coding, 8);
    EXPECT_EQ(s->dataCodingScheme, 8);
    EXPECT_EQ(s->segmentCount, 2);
    EXPECT_EQ(EmsSetCoding(s.get(), 8), kEmsOk);
}

TEST(EmsEditing, CopyClonesObjectsButNotPorts) {
    Message src(8);
    // The lengths 15 and 4 are passed because both literals hold zero bytes, where a plain C
    // string would end. The port element (0x05) carries the destination, then the originator, high
    // byte first.
    std::string seg("\x0E\x05\x04\x12\x34\x56\x78\x0B\x02\x01\x05\x0D\x02\x00\x07", 15);
    seg += std::string("\0a\0b", 4);
    ASSERT_EQ(Unpack(src.get(), {seg}, true), kEmsOk);
    ASSERT_TRUE(src->portAddressing);
    EXPECT_EQ(src->destinationPort, 0x1234);
    EXPECT_EQ(src->originatorPort, 0x5678);
    Message dst(0);
    ASSERT_EQ(EmsDataCopy(dst.get(), src.get()), kEmsOk);
    EXPECT_EQ(dst->coding, 8);
    EXPECT_EQ(Text(dst.get()), QStringLiteral("ab"));
    EXPECT_FALSE(dst->portAddressing);
    EXPECT_EQ(dst->destinationPort, 0);
    const auto a = Objects(src.get());
    const auto b = Objects(dst.get());
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NE(a[i], b[i]);
        EXPECT_EQ(b[i]->type, a[i]->type);
        EXPECT_EQ(b[i]->value, a[i]->value);
        EXPECT_EQ(b[i]->position, a[i]->position);
    }
    EXPECT_EQ(EmsDataCopy(dst.get(), nullptr), kEmsNullPointer);
}

}  // namespace
