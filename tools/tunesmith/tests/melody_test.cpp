/*
 * Checks the iMelody parser by handing it whole files as text and comparing the tones, style or
 * error message that come back. Tune wraps a melody in fixed header lines, so most cases spell out
 * only the part under test. The tests cover notation, tolerated file forms, refusals with their
 * exact wording, and the limit on playing time. Tables of cases run under SCOPED_TRACE, so a
 * failure names its case.
 */
#include "tools/tunesmith/melody.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using tunesmith::ParseImelody;
using tunesmith::Style;

std::string Tune(const std::string& headers, const std::string& melody) {
    return "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\n" + headers + "MELODY:" + melody +
           "\r\nEND:IMELODY\r\n";
}

// One tone as the parser should give it: hertz, with 0 for a rest, then seconds, then volume from
// 0 to 15.
struct Expected {
    double frequency;
    double seconds;
    int volume;
};

TEST(ImelodyParse, NotesRestsDurationsAndOctaves) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Expected> tones;
    };
    // Without headers the beat is 120 and the volume 7. Duration digit 2 is a quarter note, 60 /
    // 120 = 0.5 s, and each step up halves it. The signs ".", ":" and ";" multiply by 1.5, 1.75
    // and 2/3, so "c2:" lasts 0.875 s. Volume changes stop at 15, so V+ after V15 has no effect. A
    // V+ after the repeat count applies after each pass, the last included: three passes play at
    // 7, 8 and 9, and the note after them at 10.
    const Case cases[] = {
        {"default octave A is 880 Hz, quarter note at 120", Tune("", "a2"), {{880, 0.5, 7}}},
        {"octave prefix holds for the notes after it", Tune("", "*3a2b2"), {{440, 0.5, 7}, {493.883, 0.5, 7}}},
        {"sharp and flat", Tune("", "#c3&e3"), {{554.365, 0.25, 7}, {622.254, 0.25, 7}}},
        {"lowest and highest", Tune("", "*0a5*8a5"), {{55, 0.0625, 7}, {14080, 0.0625, 7}}},
        {"whole to thirty-second", Tune("", "r0r1r2r3r4r5"),
         {{0, 2, 7}, {0, 1, 7}, {0, 0.5, 7}, {0, 0.25, 7}, {0, 0.125, 7}, {0, 0.0625, 7}}},
        {"dotted, double dotted, two thirds", Tune("", "c2.c2:c2;"),
         {{523.251, 0.75, 7}, {523.251, 0.875, 7}, {523.251, 1.0 / 3, 7}}},
        {"beat sets the quarter note", Tune("BEAT:60\r\n", "r2"), {{0, 1, 7}}},
        {"volume header and changes", Tune("VOLUME:V10\r\n", "c3V+c3V-V-c3V2c3V15V+c3"),
         {{523.251, 0.25, 10}, {523.251, 0.25, 11}, {523.251, 0.25, 9}, {523.251, 0.25, 2},
          {523.251, 0.25, 15}}},
        {"switches make no sound", Tune("", "ledonc3vibeonbackonr3backoffvibeoffledoff"),
         {{523.251, 0.25, 7}, {0, 0.25, 7}}},
        {"repeat with count", Tune("", "(c3r3@2)e3"),
         {{523.251, 0.25, 7}, {0, 0.25, 7}, {523.251, 0.25, 7}, {0, 0.25, 7}, {659.255, 0.25, 7}}},
        {"repeat for ever plays once", Tune("", "(c3@0)"), {{523.251, 0.25, 7}}},
        {"repeat raising the volume", Tune("", "(c3@3V+)c3"),
         {{523.251, 0.25, 7}, {523.251, 0.25, 8}, {523.251, 0.25, 9}, {523.251, 0.25, 10}}},
        {"upper-case notes and spaces", Tune("", "C3 R3"), {{523.251, 0.25, 7}, {0, 0.25, 7}}},
        {"empty melody", Tune("", ""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tunesmith::ParseResult r = ParseImelody(c.text);
        ASSERT_TRUE(r.ok) << r.error;
        // This must stop the test on a mismatch, because the loop below indexes the parsed tones
        // by the expected count.
        ASSERT_EQ(r.melody.tones.size(), c.tones.size());
        for (size_t i = 0; i < c.tones.size(); ++i) {
            SCOPED_TRACE(i);
            // The expected frequencies are rounded to three decimals, hence the wide margin.
            // Durations are plain arithmetic and must agree almost exactly.
            EXPECT_NEAR(r.melody.tones[i].frequency, c.tones[i].frequency, 0.01);
            EXPECT_NEAR(r.melody.tones[i].seconds, c.tones[i].seconds, 1e-9);
            EXPECT_EQ(r.melody.tones[i].volume, c.tones[i].volume);
        }
    }
}

TEST(ImelodyParse, FileFormsThatStillRead) {
    struct Case {
        const char* name;
        std::string text;
        size_t tones;
        Style style;
    };
    // The s suffix on the zero byte case keeps the text after the zero; a plain literal would end
    // there and test nothing. Reading past the zero would find a second MELODY line, which is an
    // error, so one tone shows that parsing stopped. A line that begins with a space continues the
    // line before it, which gives four tones in the folded case.
    const Case cases[] = {
        {"LF line ends", "BEGIN:IMELODY\nMELODY:c3d3\nEND:IMELODY\n", 2, Style::kNatural},
        {"text after a zero byte", "BEGIN:IMELODY\r\nMELODY:c3\r\n\0MELODY:d3\r\n"s, 1,
         Style::kNatural},
        {"melody folded over two lines", "BEGIN:IMELODY\r\nMELODY:c3d3\r\n e3f3\r\nEND:IMELODY\r\n", 4,
         Style::kNatural},
        {"style after the melody", "BEGIN:IMELODY\r\nMELODY:c3\r\nSTYLE:S2\r\nEND:IMELODY\r\n", 1,
         Style::kStaccato},
        {"patched composer line, no END", "BEGIN:IMELODY\r\nFORMAT:CLASS1.0\r\nCOMPOSER:t(1)\r\nMELODY:c3\r\n", 1,
         Style::kNatural},
        {"lines after END are not read", "BEGIN:IMELODY\r\nMELODY:c3\r\nEND:IMELODY\r\nnonsense\r\n", 1,
         Style::kNatural},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tunesmith::ParseResult r = ParseImelody(c.text);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.melody.tones.size(), c.tones);
        EXPECT_EQ(r.melody.style, c.style);
    }
}

TEST(ImelodyParse, BadInputIsRefusedWithWhereAndWhy) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // A position names the character where parsing stopped, except that an unclosed repeat points
    // back to its opening bracket. At BEAT:25 a whole note lasts 4 * 60 / 25 = 9.6 s, so 100
    // passes would take 960 s. The limit is reported at the "@" in column 11.
    const Case cases[] = {
        {"not iMelody", "hello\r\n", "not an iMelody file: it does not begin with BEGIN:IMELODY"},
        {"empty", "", "not an iMelody file: it does not begin with BEGIN:IMELODY"},
        {"no melody", "BEGIN:IMELODY\r\nVERSION:1.2\r\nEND:IMELODY\r\n", "no MELODY line"},
        {"two melodies", "BEGIN:IMELODY\r\nMELODY:c3\r\nMELODY:d3\r\n", "line 3: a second MELODY line"},
        {"beat too slow", Tune("BEAT:24\r\n", "c3"), "line 4: BEAT must be 25 to 900"},
        {"beat not a number", Tune("BEAT:fast\r\n", "c3"), "line 4: BEAT must be 25 to 900"},
        {"style out of range", Tune("STYLE:S3\r\n", "c3"), "line 4: STYLE must be S0, S1 or S2"},
        {"volume out of range", Tune("VOLUME:V16\r\n", "c3"), "line 4: VOLUME must be V0 to V15, V+ or V-"},
        {"line without a colon", "BEGIN:IMELODY\r\nMELODY:c3\r\nbroken\r\n", "line 3: expected a KEY:value line"},
        {"unknown character", Tune("", "c3x3"), "line 4, column 10: unexpected character 'x'"},
        {"missing duration", Tune("", "c3d"), "line 4, column 11: expected a duration digit 0 to 5"},
        {"duration out of range", Tune("", "c6"), "line 4, column 9: expected a duration digit 0 to 5"},
        {"octave out of range", Tune("", "*9c3"), "line 4, column 9: octave must be *0 to *8"},
        {"sharp without a note", Tune("", "#3"), "line 4, column 9: expected a note letter after the sharp or flat sign"},
        {"nested repeat", Tune("", "(c3(d3@2)@2)"), "line 4, column 11: repeats cannot be nested"},
        {"repeat never closed", Tune("", "(c3@2"), "line 4, column 8: repeat without \"@count)\""},
        {"repeat count missing", Tune("", "(c3@)"), "line 4, column 12: repeat count must be a number"},
        {"bad volume change", Tune("", "V20c3"), "line 4, column 8: bad volume change (V0 to V15, V+ or V-)"},
        {"ten minutes exceeded", Tune("BEAT:25\r\n", "(c0@100)"), "line 5, column 11: melody plays longer than 600 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tunesmith::ParseResult r = ParseImelody(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        // Notes read before the error must not leak out: "c3x3" has a valid first note, yet the
        // result holds no tones.
        EXPECT_TRUE(r.melody.tones.empty());
    }
}

TEST(ImelodyParse, HugeRepeatCountsStopAtTheTimeLimit) {
    // At the default beat c5 lasts 0.0625 s, so 9600 passes fill 600 seconds. The time limit
    // therefore ends the expansion long before the count is reached, which keeps time and memory
    // bounded.
    tunesmith::ParseResult r = ParseImelody(Tune("", "(c5@999999999)"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("longer than 600 seconds"), std::string::npos);
    // A repeat of nothing audible ends at once.
    EXPECT_TRUE(ParseImelody(Tune("", "(ledon@999999999)")).ok);
}

}  // namespace
