/*
 * Turns the arguments into a WAV file in one pass: parse the options, read the input, parse the
 * melody, render, encode and write. The helpers return nullopt and fill an error text, and
 * RunCommandLine prints it and picks the exit code for the step that failed. The output path is
 * not touched until the melody has parsed, so a bad input leaves an older output as it was.
 */
#include "tools/tunesmith/tunesmith_cli.h"

#include "tools/tunesmith/melody.h"
#include "tools/tunesmith/synth.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace tunesmith {
namespace {

constexpr const char* kUsage =
    "usage: tunesmith -o OUTPUT.wav INPUT.imy\n"
    "Renders an iMelody 1.2 melody to a mono 16-bit PCM WAV file.\n";

// iMelody files are short; anything far larger is not one.
constexpr std::streamsize kMaxInputBytes = 1 << 20;

struct Options {
    std::string output;
    std::string input;
    bool help = false;
};

// Options and the input name may come in either order, and a later -o replaces an earlier one.
// Help lifts the need for file names but does not end the scan, so an unknown option after --help
// is still an error.
std::optional<Options> ParseArgs(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "-o") {
            if (i + 1 == args.size()) {
                error = "-o needs the output file name";
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like: "-o -x" names an output file "-x".
            o.output = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (o.input.empty()) {
            // A lone "-" also lands here and is an ordinary file name, not standard input.
            o.input = a;
        } else {
            error = "more than one input file";
            return std::nullopt;
        }
    }
    if (!o.help && (o.output.empty() || o.input.empty())) {
        error = o.output.empty() ? "no output file (-o)" : "no input file";
        return std::nullopt;
    }
    return o;
}

std::optional<std::string> ReadInput(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    // Asking for one byte over the limit tells a file of exactly 1048576 bytes, which is accepted,
    // from a longer one without needing its size first.
    std::string text(kMaxInputBytes + 1, '\0');
    in.read(text.data(), kMaxInputBytes + 1);
    // A file shorter than the request sets the end and fail bits, which is the normal case here,
    // so only bad() counts as an error.
    if (in.bad()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    if (in.gcount() > kMaxInputBytes) {
        error = path + " is too large for a melody";
        return std::nullopt;
    }
    text.resize(size_t(in.gcount()));
    return text;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string error;
    std::optional<Options> opts = ParseArgs(args, error);
    if (!opts) {
        err << "tunesmith: " << error << "\n" << kUsage;
        return kExitUsage;
    }
    if (opts->help) {
        out << kUsage;
        return kExitOk;
    }
    std::optional<std::string> text = ReadInput(opts->input, error);
    if (!text) {
        err << "tunesmith: " << error << "\n";
        return kExitIo;
    }
    ParseResult parsed = ParseImelody(*text);
    if (!parsed.ok) {
        err << "tunesmith: " << opts->input << ": " << parsed.error << "\n";
        return kExitBadMelody;
    }
    // Render and EncodeWav both use their default sample rate. A rate given to one must be given
    // to the other, or the file plays at the wrong speed and pitch.
    if (!WriteFileAtomically(opts->output, EncodeWav(Render(parsed.melody)), error)) {
        err << "tunesmith: " << error << "\n";
        return kExitIo;
    }
    return kExitOk;
}

}  // namespace tunesmith
