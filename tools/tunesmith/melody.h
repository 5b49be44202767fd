#pragma once
// iMelody 1.2 text to a list of timed tones.
//
// The header lines BEAT (25-900, default 120), STYLE (S0 natural, S1
// continuous, S2 staccato) and VOLUME (V0-V15, default V7) set the playing;
// the MELODY line holds notes ([*octave][&|#]letter duration [. : ;]), rests
// (r duration), volume changes (V0-V15, V+, V-), repeats
// ("(" body "@" count [volume change] ")", not nested; count 0, "for ever",
// plays the body once: looping is the player's business) and the ignored
// LED, vibration and backlight switches. Text after a zero byte is ignored.

#include <string>
#include <string_view>
#include <vector>

namespace tunesmith {

enum class Style { kNatural = 0, kContinuous = 1, kStaccato = 2 };

struct Tone {
    double frequency = 0;  // Hz; 0 for a rest
    double seconds = 0;
    int volume = 7;        // 0-15
};

struct Melody {
    int beat = 120;  // quarter notes per minute
    Style style = Style::kNatural;
    std::vector<Tone> tones;

    double Seconds() const;
};

struct ParseResult {
    bool ok = false;
    std::string error;  // "line 5, column 12: ..." when not ok
    Melody melody;
};

// Melodies that would play longer than this are refused.
constexpr double kMaxSeconds = 600;

ParseResult ParseImelody(std::string_view text);

// The frequency of a note: octave 0-8 (A of octave 4 is 880 Hz), semitone
// from C (0-11, or one beyond either end for flats and sharps that cross).
double NoteFrequency(int octave, int semitone);

}  // namespace tunesmith
