// iMelody tunes: the header patch the program applies before playing, and
// the synthesizer's parse and rendering. The patch changes nothing but the
// COMPOSER lines and never joins lines; a tune that parses renders to a WAV
// file that the sound player's parser reads back sample for sample.

#include "fuzz/fuzz_check.h"
#include "modem/data/imelody.h"
#include "platform/audio/wav_file.h"
#include "tools/tunesmith/melody.h"
#include "tools/tunesmith/synth.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

using twl::fuzz::Input;

bool StartsWithNoCase(std::string_view line, std::string_view field) {
    if (line.size() < field.size())
        return false;
    for (size_t i = 0; i < field.size(); ++i)
        if (std::toupper(uint8_t(line[i])) != field[i])
            return false;
    return true;
}

// The lines before the first zero byte, each with its own line end, as the
// synthesizer reads them: ended by a line feed (a carriage return alone is
// text), a line starting with a space or a tab joined to the one before. A
// text without a line feed has its lines ended by carriage returns.
std::vector<std::string> Lines(const std::string& text) {
    const std::string s = text.substr(0, text.find('\0'));
    const char lineBreak = s.find('\n') != std::string::npos ? '\n' : '\r';
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != lineBreak)
            continue;
        if (lineBreak == '\n' && i + 1 < s.size() && (s[i + 1] == ' ' || s[i + 1] == '\t'))
            continue;
        lines.push_back(s.substr(start, i + 1 - start));
        start = i + 1;
    }
    if (start < s.size())
        lines.push_back(s.substr(start));
    return lines;
}

// The lines' texts without their ends, empty lines and COMPOSER lines left
// out: removing a line may merge a lone CR before it with the LF after it
// into one line end, which changes no line's text.
std::vector<std::string> OtherLineTexts(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (std::string l : lines) {
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n'))
            l.pop_back();
        if (!l.empty() && !StartsWithNoCase(l, "COMPOSER:"))
            out.push_back(l);
    }
    return out;
}

void CheckPatch(const std::string& tune, uint8_t header) {
    std::string patched = tune;
    const bool ok = PatchImelodyHeader(patched, header);
    if (tunesmith::ParseImelody(tune).ok)
        FUZZ_CHECK(tunesmith::ParseImelody(patched).ok, "the patch broke a tune the synthesizer accepts");
    const std::vector<std::string> before = Lines(tune);
    const std::vector<std::string> after = Lines(patched);
    FUZZ_CHECK(OtherLineTexts(before) == OtherLineTexts(after), "lines other than COMPOSER changed");
    const size_t zero = tune.find('\0');
    if (zero != std::string::npos)
        FUZZ_CHECK(patched.size() >= tune.size() - zero &&
                       patched.compare(patched.size() - (tune.size() - zero), std::string::npos, tune, zero) == 0,
                   "text after the zero byte changed");
    if (!ok)
        return;
    const std::string added = "COMPOSER:t(" + std::to_string(header) + ")\r\n";
    bool found = false;
    for (size_t i = 0; i + 1 < after.size() && !found; ++i)
        found = StartsWithNoCase(after[i], "FORMAT:") && after[i + 1] == added;
    FUZZ_CHECK(found, "no %s after the FORMAT line", added.c_str());
}

void CheckSynth(const std::string& tune) {
    const tunesmith::ParseResult parsed = tunesmith::ParseImelody(tune);
    if (!parsed.ok) {
        FUZZ_CHECK(!parsed.error.empty());
        return;
    }
    const double seconds = parsed.melody.Seconds();
    FUZZ_CHECK(seconds >= 0 && seconds <= tunesmith::kMaxSeconds, "%f seconds", seconds);
    for (const tunesmith::Tone& t : parsed.melody.tones)
        FUZZ_CHECK(t.volume >= 0 && t.volume <= 15 && t.frequency >= 0 && t.seconds >= 0);
    if (seconds > 0.25)
        return;  // rendering long tunes only costs time
    const std::vector<int16_t> samples = tunesmith::Render(parsed.melody, 8000);
    const std::vector<uint8_t> wav = tunesmith::EncodeWav(samples, 8000);
    twl::audio::WavData back;
    std::string error;
    FUZZ_CHECK(twl::audio::ParseWav(wav, back, error), "the rendered WAV does not parse: %s", error.c_str());
    FUZZ_CHECK(back.format.channels == 1 && back.format.bitsPerSample == 16 && back.format.sampleRate == 8000);
    FUZZ_CHECK(back.samples.size() == samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        FUZZ_CHECK(int16_t(back.samples[2 * i] | back.samples[2 * i + 1] << 8) == samples[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t header = in.Byte();
    const std::string tune = in.Rest();
    CheckPatch(tune, header);
    CheckSynth(tune);
    return 0;
}
