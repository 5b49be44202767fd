/*
 * Turns iMelody text into timed tones in two stages: the text is first split into logical lines
 * whose header values are collected, then the MELODY value is walked character by character. The
 * body comes last because its tone lengths depend on the beat and its first volume on the header.
 * The body methods share one cursor and hand errors upwards as a column and a message, which the
 * entry function turns into a single text. Volume, octave and running time carry over from item to
 * item, and a repeat replays its body by setting the cursor back.
 */
#include "tools/tunesmith/melody.h"

#include <cctype>
#include <cmath>
#include <optional>

namespace tunesmith {
namespace {

constexpr int kDefaultOctave = 4;
constexpr int kMaxVolume = 15;

// One logical line of the file: continuation lines (starting with a space or
// a tab) are joined to the line before.
struct Line {
    // The number of the first physical line, so an error in a joined continuation is reported
    // against the line that it continues.
    int number = 0;
    std::string text;
};

// Carriage returns and the leading blanks of a continuation are dropped, so "MELODY:c2" followed
// by " d2" becomes "MELODY:c2d2". A first line that starts with a blank has nothing to join and is
// kept as it stands.
std::vector<Line> SplitLines(std::string_view text) {
    // Without a zero byte find returns npos, and substr then keeps the whole text.
    text = text.substr(0, text.find('\0'));
    std::vector<Line> lines;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        // Counts physical lines, joined ones included, so that reported numbers match what an
        // editor shows.
        ++number;
        if (!raw.empty() && (raw[0] == ' ' || raw[0] == '\t') && !lines.empty())
            lines.back().text += std::string(raw.substr(raw.find_first_not_of(" \t") == std::string_view::npos
                                                            ? raw.size()
                                                            : raw.find_first_not_of(" \t")));
        else
            lines.push_back({number, std::string(raw)});
        start = end + 1;
    }
    return lines;
}

std::string Upper(std::string_view s) {
    std::string u(s);
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char& c : u)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Returns a view into the caller's text, which must outlive the result.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// A whole number of at most 9 digits.
std::optional<int> Number(std::string_view s) {
    // Nine digits reach 999,999,999 at most, which fits a 32-bit int, so the loop needs no
    // overflow check.
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "V0".."V15", "V+" or "V-" applied to a volume; empty when not one of them.
std::optional<int> ApplyVolume(std::string_view s, int current) {
    if (s.size() < 2 || (s[0] != 'V' && s[0] != 'v'))
        return std::nullopt;
    // Steps stop at the ends of the range: "V+" at 15 stays 15, and "V-" at 0 stays 0.
    if (s.size() == 2 && s[1] == '+')
        return std::min(current + 1, kMaxVolume);
    if (s.size() == 2 && s[1] == '-')
        return std::max(current - 1, 0);
    std::optional<int> v = Number(s.substr(1));
    // The length check refuses padded forms such as "V007", whose value alone would pass.
    if (!v || *v > kMaxVolume || s.size() > 3)
        return std::nullopt;
    return v;
}

// The MELODY line's notes, rests, volume changes and repeats.
class BodyParser {
public:
    // Keeps a view of the body and a reference to the melody, so both must outlive the parser. The
    // melody's beat must be final before Run, since Add divides by it.
    BodyParser(std::string_view body, Melody& melody, int volume)
        : s_(body), melody_(melody), volume_(volume) {}

    // Empty when the whole body was read; else what went wrong and where
    // (column from 1).
    std::optional<std::pair<size_t, std::string>> Run();

private:
    using Error = std::optional<std::pair<size_t, std::string>>;

    Error Item(bool inRepeat);
    Error Note();
    Error Rest();
    Error Duration(double& beats);
    Error Repeat();
    Error Add(double frequency, double beats);
    bool Keyword();
    Error Fail(std::string what) const { return std::make_pair(pos_ + 1, std::move(what)); }
    bool AtEnd() const { return pos_ >= s_.size(); }
    // Lower-cases the character, so notes and marks match in either case. At the end it gives a
    // zero character, which is no digit, letter or mark, so most callers need no end check of
    // their own.
    char Peek() const { return AtEnd() ? '\0' : char(std::tolower(static_cast<unsigned char>(s_[pos_]))); }

    std::string_view s_;
    size_t pos_ = 0;
    Melody& melody_;
    int volume_;
    int octave_ = kDefaultOctave;
    // Total length of the tones so far, rests included. Add checks it against the limit, and
    // Repeat uses it to notice a pass that added nothing.
    double seconds_ = 0;
};

BodyParser::Error BodyParser::Run() {
    while (!AtEnd())
        if (Error e = Item(false))
            return e;
    return std::nullopt;
}

// Reads one item and moves the cursor past it. The order of the tests matters: the switch words go
// first because "vibeon" would otherwise be taken for a volume change and "backon" for the note b.
BodyParser::Error BodyParser::Item(bool inRepeat) {
    char c = Peek();
    if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
        return std::nullopt;
    }
    if (Keyword())
        return std::nullopt;
    if (c == '(') {
        if (inRepeat)
            return Fail("repeats cannot be nested");
        return Repeat();
    }
    if (c == 'r')
        return Rest();
    if (c == 'v') {
        // Measures the volume change before parsing it: a sign makes it two characters, otherwise
        // up to two digits follow, so "V10c2" yields "V10" and leaves "c2" for the next item.
        size_t len = pos_ + 1 < s_.size() && (s_[pos_ + 1] == '+' || s_[pos_ + 1] == '-') ? 2 : 1;
        while (len < 3 && pos_ + len < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + len])))
            ++len;
        std::optional<int> v = ApplyVolume(s_.substr(pos_, len), volume_);
        if (!v)
            return Fail("bad volume change (V0 to V15, V+ or V-)");
        volume_ = *v;
        pos_ += len;
        return std::nullopt;
    }
    return Note();
}

// The LED, vibration and backlight switches carry no sound.
bool BodyParser::Keyword() {
    static constexpr std::string_view kWords[] = {"ledoff", "ledon", "vibeoff", "vibeon", "backoff", "backon"};
    // Seven characters are enough for the longest words, "vibeoff" and "backoff". No word is the
    // start of another, so the order of the list does not matter.
    std::string rest = Upper(s_.substr(pos_, 7));
    for (std::string_view w : kWords)
        if (rest.compare(0, w.size(), Upper(w)) == 0) {
            pos_ += w.size();
            return true;
        }
    return false;
}

// Reads octave, sharp or flat, letter and duration in that fixed order. For "*5#f3" the octave
// becomes 5 and the semitone 5 + 1 = 6, held for half a beat.
BodyParser::Error BodyParser::Note() {
    if (Peek() == '*') {
        ++pos_;
        char d = Peek();
        if (d < '0' || d > '8')
            return Fail("octave must be *0 to *8");
        octave_ = d - '0';
        ++pos_;
    }
    int shift = 0;
    if (Peek() == '#' || Peek() == '&') {
        shift = Peek() == '#' ? 1 : -1;
        ++pos_;
    }
    static constexpr std::string_view kLetters = "cdefgab";
    // Runs parallel to kLetters: g is at index 4 and lies 7 semitones above c.
    static constexpr int kSemitones[] = {0, 2, 4, 5, 7, 9, 11};
    size_t letter = kLetters.find(Peek());
    if (AtEnd() || letter == std::string_view::npos)
        return Fail(shift ? "expected a note letter after the sharp or flat sign"
                          : "unexpected character '" + std::string(1, s_[pos_]) + "'");
    ++pos_;
    double beats = 0;
    if (Error e = Duration(beats))
        return e;
    // The sum may be -1 for a flat c or 12 for a sharp b. NoteFrequency carries these into the
    // neighbouring octave.
    return Add(NoteFrequency(octave_, kSemitones[letter] + shift), beats);
}

BodyParser::Error BodyParser::Rest() {
    ++pos_;
    double beats = 0;
    if (Error e = Duration(beats))
        return e;
    // Frequency 0 marks silence, and the rest still counts towards the playing time.
    return Add(0, beats);
}

// A duration digit (0 whole note to 5 thirty-second) and its optional
// specifier: "." dotted, ":" double dotted, ";" two thirds.
BodyParser::Error BodyParser::Duration(double& beats) {
    char d = Peek();
    if (d < '0' || d > '5')
        return Fail("expected a duration digit 0 to 5");
    ++pos_;
    // Gives the length in quarter notes: digit 0 is 4 beats, 2 is 1 beat and 5 is 0.125. With a
    // dot, "2." becomes 1.5 beats.
    beats = 4.0 / double(1 << (d - '0'));
    static constexpr struct {
        char mark;
        double factor;
    } kSpecifiers[] = {{'.', 1.5}, {':', 1.75}, {';', 2.0 / 3.0}};
    // At most one mark is taken. A second one is left at the cursor and refused as an unexpected
    // character by the next item.
    for (const auto& sp : kSpecifiers)
        if (Peek() == sp.mark) {
            beats *= sp.factor;
            ++pos_;
            break;
        }
    return std::nullopt;
}

BodyParser::Error BodyParser::Repeat() {
    size_t open = pos_;
    // The first "@" and the first ")" are the right ones because repeats cannot be nested.
    size_t at = s_.find('@', open);
    size_t close = s_.find(')', open);
    if (at == std::string_view::npos || close == std::string_view::npos || close < at)
        return Fail("repeat without \"@count)\"");
    size_t countEnd = at + 1;
    while (countEnd < close && std::isdigit(static_cast<unsigned char>(s_[countEnd])))
        ++countEnd;
    std::optional<int> count = Number(s_.substr(at + 1, countEnd - at - 1));
    // What stands between the digits and the bracket is the volume change: "(c2d2@3V+)" has count
    // 3 and modifier "V+".
    std::string_view modifier = s_.substr(countEnd, close - countEnd);
    if (!count)
        return std::make_pair(at + 2, std::string("repeat count must be a number"));
    // Checked before the first pass. Whether a modifier is valid does not depend on the current
    // volume, so the later dereference cannot meet an empty result.
    if (!modifier.empty() && !ApplyVolume(modifier, volume_))
        return std::make_pair(countEnd + 1, std::string("bad volume change after the repeat count"));
    int times = std::max(*count, 1);  // 0 ("for ever") plays once
    // The count can be huge, but the loop stays bounded: a pass that adds time soon meets the
    // limit in Add, and one that adds none ends it below.
    for (int i = 0; i < times; ++i) {
        double before = seconds_;
        pos_ = open + 1;
        while (pos_ < at)
            if (Error e = Item(true))
                return e;
        if (pos_ != at)
            return Fail("a note runs into the repeat count");
        // Applied after each pass, the last one too. Starting at volume 7, "(c2@3V+)" plays at 7,
        // 8 and 9 and leaves 10 for what follows.
        if (!modifier.empty())
            volume_ = *ApplyVolume(modifier, volume_);
        if (seconds_ == before)
            break;  // nothing audible to repeat
    }
    pos_ = close + 1;
    return std::nullopt;
}

// Converts beats to seconds, so one beat at 120 per minute lasts 0.5 seconds. The limit is tested
// before the tone is stored, and exactly 600 seconds still passes.
BodyParser::Error BodyParser::Add(double frequency, double beats) {
    double seconds = beats * 60.0 / melody_.beat;
    seconds_ += seconds;
    if (seconds_ > kMaxSeconds)
        return Fail("melody plays longer than " + std::to_string(int(kMaxSeconds)) + " seconds");
    melody_.tones.push_back(Tone{frequency, seconds, volume_});
    return std::nullopt;
}

// The header keys this renderer uses; others (VERSION, FORMAT, NAME,
// COMPOSER, COPYRIGHT, extensions) are read past.
std::optional<std::string> HeaderValue(const std::string& key, std::string_view value, Melody& m, int& volume) {
    if (key == "BEAT") {
        std::optional<int> beat = Number(value);
        // The lower bound also keeps the divisor in Add away from zero.
        if (!beat || *beat < 25 || *beat > 900)
            return "BEAT must be 25 to 900";
        m.beat = *beat;
    } else if (key == "STYLE") {
        std::string v = Upper(value);
        if (v != "S0" && v != "S1" && v != "S2")
            return "STYLE must be S0, S1 or S2";
        // The check above leaves only the digits 0 to 2, which are the enumerator values of Style.
        m.style = static_cast<Style>(v[1] - '0');
    } else if (key == "VOLUME") {
        // A relative value works on the volume so far, so "V+" as the only VOLUME line gives 8.
        std::optional<int> v = ApplyVolume(value, volume);
        if (!v)
            return "VOLUME must be V0 to V15, V+ or V-";
        volume = *v;
    }
    return std::nullopt;
}

// Column 0 means that no column is known and leaves that part out.
std::string At(int line, size_t column, const std::string& what) {
    return "line " + std::to_string(line) + (column ? ", column " + std::to_string(column) : "") + ": " + what;
}

}  // namespace

double Melody::Seconds() const {
    double s = 0;
    for (const Tone& t : tones)
        s += t.seconds;
    return s;
}

// Counts from A of octave 0 at 55 Hz, which is semitone 9. For C of octave 4 this gives 55 * 16 *
// 2^(-9/12), about 523 Hz. Semitone -1 equals 11 of the octave below.
double NoteFrequency(int octave, int semitone) {
    return 55.0 * std::pow(2.0, octave) * std::pow(2.0, (semitone - 9) / 12.0);
}

ParseResult ParseImelody(std::string_view text) {
    ParseResult r;
    std::vector<Line> lines = SplitLines(text);
    size_t i = 0;
    while (i < lines.size() && Trim(lines[i].text).empty())
        ++i;
    if (i == lines.size() || Upper(Trim(lines[i].text)) != "BEGIN:IMELODY") {
        r.error = "not an iMelody file: it does not begin with BEGIN:IMELODY";
        return r;
    }
    int volume = 7;
    // Points into lines, which must not change until the body has been read.
    const Line* melodyLine = nullptr;
    for (++i; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (Trim(line.text).empty())
            continue;
        size_t colon = line.text.find(':');
        if (colon == std::string::npos) {
            r.error = At(line.number, 0, "expected a KEY:value line");
            return r;
        }
        std::string key = Upper(Trim(std::string_view(line.text).substr(0, colon)));
        std::string_view value = Trim(std::string_view(line.text).substr(colon + 1));
        // Reading stops at END, so later lines are ignored. A file without an END line is accepted
        // too.
        if (key == "END")
            break;
        if (key == "MELODY") {
            if (melodyLine) {
                r.error = At(line.number, 0, "a second MELODY line");
                return r;
            }
            melodyLine = &line;
        } else if (std::optional<std::string> e = HeaderValue(key, value, r.melody, volume)) {
            r.error = At(line.number, 0, *e);
            return r;
        }
    }
    if (!melodyLine) {
        r.error = "no MELODY line";
        return r;
    }
    // Header lines may follow the melody; it is read once they are known.
    size_t offset = melodyLine->text.find(':') + 1;
    BodyParser body(std::string_view(melodyLine->text).substr(offset), r.melody, volume);
    if (auto e = body.Run()) {
        // Both parts count within the joined line: in "MELODY:c2x" the x is body column 3, and
        // with the offset 7 it is reported as column 10.
        r.error = At(melodyLine->number, e->first + offset, e->second);
        // A failed parse hands back no partial tones, though beat and style keep what the header
        // set.
        r.melody.tones.clear();
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace tunesmith
