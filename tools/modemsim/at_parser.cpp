/*
 * Turns one AT command line into a list of AtCommand records. parseCommandLine walks an index over
 * the line and hands each command to parseExtended or parseBasic, chosen by its first character.
 * Both fill in the command and return the index where the scan goes on, or npos for a malformed
 * command. The parameters of an extended set command also pass through splitArgs, whose fields the
 * AtCommand accessors then read.
 */
#include "tools/modemsim/at_parser.h"

#include "tools/modemsim/at_text.h"

namespace modemsim {

namespace {

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isExtendedPrefix(char c) { return c == '+' || c == '@' || c == '$' || c == '%' || c == '^' || c == '*'; }

// The end of an extended command's parameters: the first ';' outside quotes.
size_t paramsEnd(std::string_view s, size_t from) {
    bool quoted = false;
    for (size_t i = from; i < s.size(); ++i) {
        // A quote that is never closed hides every later ';', so the parameters then run to the
        // end of the line.
        if (s[i] == '"') quoted = !quoted;
        if (s[i] == ';' && !quoted) return i;
    }
    return s.size();
}

size_t parseExtended(std::string_view s, size_t i, AtCommand& cmd) {
    // The index steps over the prefix but start stays on it, so the name keeps its '+' or other
    // sign.
    size_t start = i++;
    while (i < s.size() && isNameChar(s[i])) ++i;
    cmd.name = toUpperAscii(s.substr(start, i - start));
    // Tested before the plain '=', or "+CMGF=?" would be taken as a set command with the parameter
    // "?".
    if (s.compare(i, 2, "=?") == 0) {
        cmd.form = AtForm::Test;
        return i + 2;
    }
    if (i < s.size() && s[i] == '?') {
        cmd.form = AtForm::Read;
        return i + 1;
    }
    if (i < s.size() && s[i] == '=') {
        size_t end = paramsEnd(s, i + 1);
        cmd.form = AtForm::Set;
        cmd.raw = std::string(s.substr(i + 1, end - i - 1));
        cmd.args = splitArgs(cmd.raw);
        // The index returned is that of the ';' itself, which the loop in parseCommandLine skips.
        return end;
    }
    return i;
}

size_t parseBasic(std::string_view s, size_t i, AtCommand& cmd) {
    char letter = toUpperAscii(s.substr(i, 1))[0];
    ++i;
    if (letter == 'D') {
        cmd.name = "D";
        // Nothing can follow a dial command: in "ATD123;" the ';' belongs to the dial string.
        cmd.raw = std::string(s.substr(i));
        return s.size();
    }
    if (letter == '&') {
        if (i >= s.size()) return std::string_view::npos;
        cmd.name = "&" + toUpperAscii(s.substr(i, 1));
        ++i;
    } else if (letter == 'S') {
        // The register number is part of the name: "S0=1" gives the name "S0" and raw "1", with
        // args left empty.
        size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        cmd.name = "S" + std::string(s.substr(start, i - start));
        if (i < s.size() && s[i] == '?') {
            cmd.form = AtForm::Read;
            return i + 1;
        }
        if (i < s.size() && s[i] == '=') {
            size_t vstart = ++i;
            while (i < s.size() && isDigit(s[i])) ++i;
            cmd.form = AtForm::Set;
            cmd.raw = std::string(s.substr(vstart, i - vstart));
            return i;
        }
        return i;
    } else {
        cmd.name = std::string(1, letter);
    }
    // Stops at the first non-digit, so "E0V1" yields E with raw "0" and leaves V1 to the next
    // round. The form stays Exec even with a digit given.
    size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    cmd.raw = std::string(s.substr(start, i - start));
    return i;
}

}  // namespace

std::optional<int> AtCommand::intArg(size_t i, int def) const {
    if (!has(i)) return def;
    if (args[i].quoted) return std::nullopt;
    return parseInt(args[i].text);
}

const std::string& AtCommand::text(size_t i) const {
    // Static, so that the reference returned for a missing parameter stays valid.
    static const std::string empty;
    return i < args.size() ? args[i].text : empty;
}

std::vector<AtArg> splitArgs(std::string_view text) {
    std::vector<AtArg> out;
    size_t i = 0;
    while (true) {
        AtArg arg;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i < text.size() && text[i] == '"') {
            size_t close = text.find('"', i + 1);
            // Without a closing quote the text runs to the end, and i then lands past it, which
            // ends the loop below.
            if (close == std::string_view::npos) close = text.size();
            arg.text = std::string(text.substr(i + 1, close - i - 1));
            arg.quoted = true;
            arg.present = true;
            i = close + 1;
            while (i < text.size() && text[i] != ',') ++i;  // blanks after the closing quote
        } else {
            size_t comma = text.find(',', i);
            if (comma == std::string_view::npos) comma = text.size();
            std::string_view v = text.substr(i, comma - i);
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            arg.text = std::string(v);
            arg.present = !v.empty();
            i = comma;
        }
        out.push_back(std::move(arg));
        // Checked before stepping over the comma, so "1," gives two fields, the second not
        // present.
        if (i >= text.size()) break;
        ++i;  // the comma
    }
    // A single blank field means no parameters at all, while an empty quoted text counts as
    // present and is kept.
    if (out.size() == 1 && !out[0].present) out.clear();
    return out;
}

std::optional<std::vector<AtCommand>> parseCommandLine(std::string_view line) {
    if (!startsWithNoCase(line, "AT")) return std::nullopt;
    std::vector<AtCommand> cmds;
    // A bare "AT" skips the loop and gives an empty list, which differs from the nullopt of a
    // malformed line.
    size_t i = 2;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == ';') {
            ++i;
            continue;
        }
        AtCommand cmd;
        if (isExtendedPrefix(c)) {
            i = parseExtended(line, i, cmd);
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '&') {
            i = parseBasic(line, i, cmd);
        } else {
            return std::nullopt;
        }
        // One bad command rejects the whole line, including the commands already parsed before it.
        if (i == std::string_view::npos) return std::nullopt;
        cmds.push_back(std::move(cmd));
    }
    return cmds;
}

}  // namespace modemsim
