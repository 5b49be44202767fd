// The message body's EMS object against the EMS library.

#include "pages/message/ems_mirror.h"

#include "app/core/tests/qstring_print.h"
#include "ems_test_util.h"
#include "modem/data/ems_lib.h"

#include <gtest/gtest.h>

namespace {

using msg::EmsMirror;

// The object's text in the editor's form.
QString ObjectText(const EmsMirror& m) {
    // Only CR LF pairs are turned into the editor's line feed. A bare CR stays in the result, so
    // the tests that load other forms of line break compare the object's raw text instead.
    QString t = emstest::Text(m.Ems());
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// Expects the whole text to go in. The inserted count is in the editor's characters, so a line
// feed counts one here although the object stores two. A failed ASSERT leaves only this helper,
// and the calling test runs on.
void Type(EmsMirror& m, int pos, const QString& text) {
    int inserted = 0;
    ASSERT_EQ(m.Insert(pos, text, inserted), 0);
    ASSERT_EQ(inserted, text.size());
}

TEST(EmsMirror, TypingKeepsTextAndObjectEqual) {
    emstest::EnsureLibrary();
    EmsMirror m;
    for (const char* c : {"a", "b", "c"})
        Type(m, static_cast<int>(m.Text().size()), QString::fromLatin1(c));
    EXPECT_EQ(ObjectText(m), QStringLiteral("abc"));
    EXPECT_EQ(m.Counters().used, 3);
    EXPECT_EQ(m.Counters().parts, 1);
    // The steps are "abc", "aXbc", "<aXbc", and then a break at position 5, the end. That makes
    // five characters and a break of two units, 7 in all.
    Type(m, 1, QStringLiteral("X"));  // in the middle
    Type(m, 0, QStringLiteral("<"));
    Type(m, 5, QStringLiteral("\n"));
    EXPECT_EQ(m.Text(), QStringLiteral("<aXbc\n"));
    EXPECT_EQ(ObjectText(m), m.Text());
    EXPECT_EQ(m.Counters().used, 7) << "a line break counts two";
    EXPECT_EQ(emstest::Text(m.Ems()), QStringLiteral("<aXbc\r\n"));
}

TEST(EmsMirror, SwitchesToUcs2AndBack) {
    emstest::EnsureLibrary();
    EmsMirror m;
    Type(m, 0, QStringLiteral("abc"));
    EXPECT_FALSE(m.Ucs2());
    // 0 and 8 are the data coding values for GSM 7-bit and UCS-2 text.
    EXPECT_EQ(m.Ems()->coding, 0);
    // One such character converts the whole object, including the text already there, and the
    // insertion point in the middle has to survive the conversion.
    Type(m, 2, QStringLiteral("\u00e9"));
    EXPECT_TRUE(m.Ucs2());
    EXPECT_EQ(m.Ems()->coding, 8);
    EXPECT_EQ(ObjectText(m), QStringLiteral("ab\u00e9c"));
    Type(m, 4, QStringLiteral("d"));  // the cursor is right after a switch
    EXPECT_EQ(ObjectText(m), QStringLiteral("ab\u00e9cd"));
    // The end position is exclusive, so this takes only the character at 2. It was the one that
    // needed UCS-2, and the object goes back to 7-bit text.
    m.Remove(2, 3);
    EXPECT_FALSE(m.Ucs2());
    EXPECT_EQ(m.Ems()->coding, 0);
    EXPECT_EQ(ObjectText(m), QStringLiteral("abcd"));
    // Typing once more shows that the object's cursor is also right after the switch back.
    Type(m, 4, QStringLiteral("e"));
    EXPECT_EQ(ObjectText(m), QStringLiteral("abcde"));
}

TEST(EmsMirror, PasteStopsAtTenParts) {
    emstest::EnsureLibrary();
    EmsMirror m;
    Type(m, 0, QStringLiteral("start "));
    QString big;
    // The letters cycle, so a lost, doubled or shifted character shows in the comparison, which a
    // run of equal letters would hide.
    for (int i = 0; i < 2000; ++i)
        big += QLatin1Char(static_cast<char>('a' + i % 26));
    int inserted = 0;
    // The error does not undo the insertion: the part that fitted stays, and inserted tells how
    // long it is. At 153 characters a part, ten parts hold 1530, less the six of "start ".
    EXPECT_EQ(m.Insert(3, big, inserted), kEmsNoFit);
    EXPECT_GT(inserted, 1400);
    EXPECT_LT(inserted, 2000);
    // The inserted part lies between "sta" and "rt ", so the text behind the insertion point must
    // be kept even though the message fills up.
    EXPECT_EQ(m.Text(), QStringLiteral("sta") + big.left(inserted) + QStringLiteral("rt "));
    EXPECT_EQ(ObjectText(m), m.Text());
    EXPECT_EQ(m.Counters().parts, 10);
    EXPECT_EQ(m.Counters().free, 0) << "full to the last unit";

    // A character that needs UCS-2 does not fit a full message: nothing changes.
    const QString before = m.Text();
    // UCS-2 leaves 67 characters to a concatenated part, 670 in ten, far fewer than the message
    // already holds. The insertion has to fail as a whole, with inserted set back from its earlier
    // value to 0.
    EXPECT_NE(m.Insert(0, QStringLiteral("\u00e9"), inserted), 0);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(m.Text(), before);
    EXPECT_EQ(ObjectText(m), before);
    EXPECT_FALSE(m.Ucs2());
}

TEST(EmsMirror, DeletionAcrossLineBreaks) {
    emstest::EnsureLibrary();
    // Positions count the editor's characters, each break as one: the breaks are at 3 and 7 and
    // the length is 13. Removing 2 to 9 therefore leaves "on" and "hree".
    const struct {
        const char* label;
        int from, to;
        const char* left;
    } cases[] = {
        {"backspace at the start of a line", 3, 4, "onetwo\nthree"},
        {"a selection over two breaks", 2, 9, "onhree"},
        {"everything", 0, 13, ""},
        {"the last break", 7, 8, "one\ntwothree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EmsMirror m;
        Type(m, 0, QStringLiteral("one\ntwo\nthree"));
        // Eleven letters and two breaks of two units each.
        EXPECT_EQ(m.Counters().used, 15);
        m.Remove(c.from, c.to);
        EXPECT_EQ(m.Text(), QString::fromLatin1(c.left));
        EXPECT_EQ(ObjectText(m), m.Text());
        // The counter has to follow the removal of breaks as well: "onetwo\nthree" comes to 11 + 2
        // = 13 units.
        EXPECT_EQ(m.Counters().used, EmsMirror::Units(m.Text()));
        Type(m, static_cast<int>(m.Text().size()), QStringLiteral("!"));  // the cursor is where the text ends
        EXPECT_EQ(ObjectText(m), QString::fromLatin1(c.left) + QStringLiteral("!"));
    }
}

TEST(EmsMirror, LoadKeepsElementsAndShowsOnlyText) {
    emstest::EnsureLibrary();
    emstest::Message source;
    ASSERT_EQ(emstest::Add(source.get(), QStringLiteral("Hi\r\nthere"), nullptr), 0);
    EmsFormatRecord bold = emstest::Bold();
    // Puts the cursor back to the start, so the bold letter goes in front of the text added before
    // it.
    EmsCursorReset(source.get());
    ASSERT_EQ(emstest::Add(source.get(), QStringLiteral("B"), &bold), 0);
    EmsMirror m;
    m.Load(source.get());
    EXPECT_EQ(m.Text(), QStringLiteral("BHi\nthere"));
    // The format does not show in the text; this flag is how the mirror reports that the object
    // holds more than characters.
    EXPECT_TRUE(m.Counters().hasElements);
    Type(m, static_cast<int>(m.Text().size()), QStringLiteral("!"));
    EXPECT_EQ(ObjectText(m), QStringLiteral("BHi\nthere!"));
    EXPECT_TRUE(m.Counters().hasElements) << "the format stays in the object";
    // Loading null empties the mirror, and nothing of the previous message may remain in the text
    // or the counters.
    m.Load(nullptr);
    EXPECT_EQ(m.Text(), QString());
    EXPECT_EQ(m.Counters().used, 0);
}

TEST(EmsMirror, EditingAroundPicturesAndMelodiesKeepsThemInPlace) {
    emstest::EnsureLibrary();
    // A 16 x 16 picture and a melody before "abc", and a picture before "c".
    const std::string melody = "BEGIN:IMELODY\r\nMELODY:c2\r\nEND:IMELODY\r\n";
    // Builds one header element: the identifier, the length 33, the text position, and 32 bytes of
    // bitmap, since 16 x 16 points at one bit each make 32 bytes. The length covers the position
    // byte too.
    auto picture = [](char at) {
        std::string e = "\x11";
        e += char(33);
        e += at;
        e += std::string(32, '\x55');
        return e;
    };
    std::string header = picture(0);
    header += '\x0C';
    // The extra one is for the position byte that follows. That zero has to be appended as a
    // character; as a string literal it would add nothing.
    header += char(melody.size() + 1);
    header += '\x00';
    header += melody;
    header += picture(2);
    emstest::Message source;
    // The first byte is the length of the header: two pictures of 35 bytes and a melody element of
    // 42 make 112, which still fits a signed char.
    ASSERT_EQ(emstest::Unpack(source.get(), {char(header.size()) + header + "abc"}, true), kEmsOk);
    // Lists pictures and melodies and leaves out text formats. Object positions count two for each
    // character, so halving them gives positions that compare with the editor's.
    auto kinds = [](const EmsData* d) {
        std::vector<std::pair<int, int>> out;  // type, character position
        for (const EmsObject* o : emstest::Objects(d))
            if (o->type != kEmsTextFormat)
                out.push_back({o->type, o->position / 2});
        return out;
    };
    const std::vector<std::pair<int, int>> loaded = kinds(source.get());
    ASSERT_EQ(loaded.size(), 3u);

    EmsMirror m;
    m.Load(source.get());
    EXPECT_EQ(m.Text(), QStringLiteral("abc"));
    Type(m, 3, QStringLiteral("!"));  // behind every element
    EXPECT_EQ(ObjectText(m), QStringLiteral("abc!"));
    // The letter goes in between the elements: the two at position 0 stay, and the picture before
    // "c" moves from 2 to 3.
    Type(m, 1, QStringLiteral("X"));
    EXPECT_EQ(ObjectText(m), QStringLiteral("aXbc!"));
    EXPECT_EQ(kinds(m.Ems()), (std::vector<std::pair<int, int>>{{kEmsPicture, 0}, {kEmsUserMelody, 0}, {kEmsPicture, 3}}))
        << "the second picture moves with its text";
    // Takes the "a" right behind the first picture and the melody; the step after it takes the "!"
    // at the end. Neither may pull an element out with the text.
    m.Remove(0, 1);
    EXPECT_EQ(ObjectText(m), QStringLiteral("Xbc!"));
    m.Remove(3, 4);
    EXPECT_EQ(ObjectText(m), QStringLiteral("Xbc"));
    EXPECT_EQ(kinds(m.Ems()).size(), 3u) << "deleting text next to the elements keeps them";
    Type(m, 0, QStringLiteral("\u00e9"));  // the switch to UCS-2 keeps them too
    EXPECT_TRUE(m.Ucs2());
    EXPECT_EQ(ObjectText(m), QStringLiteral("\u00e9Xbc"));
    EXPECT_EQ(kinds(m.Ems()).size(), 3u);
}

TEST(EmsMirror, LoadedLineBreaksOfEveryFormStayAsTheyAreAndEditsLandWhereShown) {
    emstest::EnsureLibrary();
    const struct {
        const char* label;
        const char* loaded;  // the object's text as it came
        const char* after;   // the object's text after the edits
    } cases[] = {
        {"LF, as phones send it", "Hi\nsee you at 5", "Hi\nsee you at 6!"},
        {"CR LF", "Hi\r\nsee you at 5", "Hi\r\nsee you at 6!"},
        {"CR alone", "Hi\rsee you at 5", "Hi\rsee you at 6!"},
        {"mixed", "a\rb\nc\r\nsee you at 5", "a\rb\nc\r\nsee you at 6!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        emstest::Message source;
        ASSERT_EQ(emstest::Add(source.get(), QString::fromLatin1(c.loaded)), 0);
        EmsMirror m;
        m.Load(source.get());
        // The editor sees each break as one line feed, so its positions can differ from the
        // object's. In the mixed case the object has 19 characters and the editor shows 18, and
        // every edit near the end has to be shifted by one.
        const QString shown = m.Text();
        EXPECT_FALSE(shown.contains(QLatin1Char('\r')));
        // Backspace at the end, then "6" and "!" typed there.
        const int end = static_cast<int>(shown.size());
        m.Remove(end - 1, end);
        Type(m, end - 1, QStringLiteral("6"));
        // The "6" has brought the text back to its old length, so end is the position behind it
        // again.
        Type(m, end, QStringLiteral("!"));
        EXPECT_EQ(m.Text(), shown.left(end - 1) + QStringLiteral("6!"));
        EXPECT_EQ(emstest::Text(m.Ems()), QString::fromLatin1(c.after));
        EXPECT_EQ(m.ObjectForm(), QString::fromLatin1(c.after));
        // Compared with the object's form and not with Units of the shown text, which takes a
        // break as two: a loaded bare LF takes only one unit.
        EXPECT_EQ(m.Counters().used, m.ObjectForm().size()) << "the counter counts what the object holds";
        // A break typed after the first line goes in as CR LF, the loaded ones stay.
        Type(m, 1, QStringLiteral("\n"));
        // Position 1 lies before any loaded break in each case, so it is the same in the editor's
        // text and in the object's, and the expected string can be cut there.
        const QString after = QString::fromLatin1(c.after);
        EXPECT_EQ(emstest::Text(m.Ems()), after.left(1) + QStringLiteral("\r\n") + after.mid(1));
        // Removing it again takes both characters.
        m.Remove(1, 2);
        EXPECT_EQ(emstest::Text(m.Ems()), after);
    }
}

TEST(EmsMirror, BreaksThatMeetWhenTheTextBetweenThemGoesStayTwoBreaks) {
    emstest::EnsureLibrary();
    // Removing X from "A\rX\nB" brings CR and LF together, and the pair would read as a single
    // break. The two cases with longer removals meet the same way; in the others the breaks stay
    // distinct, and the result must be two breaks as well. Each removal starts at 2, behind "A"
    // and the first break.
    const struct {
        const char* label;
        const char* loaded;  // the object's text as it came
        int from, to;        // the editor's text removed
        const char* shown;   // the editor's text after the removal
    } cases[] = {
        {"bare CR, text, bare LF", "A\rX\nB", 2, 3, "A\n\nB"},
        {"bare CR, longer text, bare LF", "A\rXYZ\nB", 2, 5, "A\n\nB"},
        {"bare CR, text, CR LF", "A\rX\r\nB", 2, 3, "A\n\nB"},
        {"bare LF, text, bare CR", "A\nX\rB", 2, 3, "A\n\nB"},
        {"CR LF, text, bare LF", "A\r\nX\nB", 2, 3, "A\n\nB"},
        {"bare CR, text and break, bare LF", "A\rX\nY\nB", 2, 5, "A\n\nB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        emstest::Message source;
        ASSERT_EQ(emstest::Add(source.get(), QString::fromLatin1(c.loaded)), 0);
        EmsMirror m;
        m.Load(source.get());
        m.Remove(c.from, c.to);
        ASSERT_EQ(m.Text(), QString::fromLatin1(c.shown));
        // The object reads back as the editor shows it.
        EmsMirror reread;
        // The mirror's own text could be right while its object is wrong, so a second mirror reads
        // the object from scratch.
        reread.Load(m.Ems());
        EXPECT_EQ(reread.Text(), m.Text());
        EXPECT_EQ(emstest::Text(m.Ems()), m.ObjectForm());
        // An edit after the breaks lands where the editor shows it.
        Type(m, c.from + 1, QStringLiteral("Z"));
        EXPECT_EQ(m.Text(), QStringLiteral("A\n\nZB"));
        reread.Load(m.Ems());
        EXPECT_EQ(reread.Text(), m.Text());
        EXPECT_EQ(m.Counters().used, m.ObjectForm().size()) << "the counter counts what the object holds";
    }
}

}  // namespace
