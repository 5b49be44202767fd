/*
 * Replaces PINs and passwords in AT command text with a fixed mask and leaves the rest readable.
 * MaskSecrets looks up each name after a "+" in a table, and the parameters the table selects are
 * masked one by one, with service strings split further into their own fields. SecretMasker does
 * the same for text that arrives in pieces: Feed holds back an unfinished line that may carry a
 * secret until its end arrives, Flush gives out what is held, and Skip drops it. Feed and Skip
 * must see the chunks in stream order, as both rely on the state left by the one before.
 */
#include "modem/link/secret_mask.h"

#include <cctype>
#include <cstdint>

namespace {

// The same length for every value, so the output does not show how long the secret was.
constexpr std::string_view kMask = "****";

// Bit i-1 stands for parameter i (1-based); every bit set masks all of them.
constexpr uint32_t Param(int i) { return 1u << (i - 1); }
constexpr uint32_t kAllParams = ~0u;

// A zero mask lets that form through unchanged: +CPIN has none for replies, so "+CPIN: SIM PIN"
// stays readable while the PIN in AT+CPIN=1234 is hidden.
struct SecretCommand {
    std::string_view name;   // without the "+", upper case
    uint32_t setParams;      // masked parameters of the set command ("=")
    uint32_t replyParams;    // masked parameters of the reply line (":")
    bool serviceStrings;     // parameters may be service strings with passwords
};

// Parameters are counted by the commas outside quotes. In AT+CLCK="SC",1,"1234" the third is the
// password, so its row selects Param(3). A new command that carries a secret needs a row here, or
// it passes unmasked.
constexpr SecretCommand kSecretCommands[] = {
    {"CPIN", kAllParams, 0, false},
    {"EPIN1", kAllParams, 0, false},
    {"EPIN2", kAllParams, 0, false},
    {"CACM", kAllParams, 0, false},
    {"CPWD", Param(2) | Param(3), 0, false},
    {"CLCK", Param(3), 0, false},
    {"CPUC", Param(3), 0, false},
    {"CAMM", Param(2), 0, false},
    // The modem's reply repeats the set command's fields: cid, user, password, ...
    {"CGPRCO", Param(3), Param(3), false},
    {"ECUSD", 0, 0, true},
};

// Service codes of 3GPP TS 22.030 whose strings carry passwords, and the
// fields that hold them (field 0 is the service code itself).
constexpr uint32_t Field(int i) { return 1u << i; }
// In *33*1234*11# field 0 is 33, so the password is field 1.
constexpr uint32_t kBarringPassword = Field(1);
constexpr uint32_t kPasswordChange = Field(2) | Field(3) | Field(4);  // **03*zz*old*new*new#
constexpr uint32_t kPinChange = Field(1) | Field(2) | Field(3);       // **04*old*new*new#

// The bits in fields count from 0, unlike those made by Param, which count from 1; the two helpers
// must not be mixed.
struct ServiceCode {
    std::string_view code;
    uint32_t fields;
};

// Codes are compared whole, so 33 does not cover 331 and each variant needs its own entry.
constexpr ServiceCode kServiceCodes[] = {
    {"33", kBarringPassword},  {"331", kBarringPassword}, {"332", kBarringPassword},
    {"35", kBarringPassword},  {"351", kBarringPassword}, {"330", kBarringPassword},
    {"333", kBarringPassword}, {"353", kBarringPassword}, {"03", kPasswordChange},
    {"04", kPinChange},        {"042", kPinChange},       {"05", kPinChange},
    {"052", kPinChange},
};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Only the first argument is raised to upper case; the second must already be, which is why the
// table's names are.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
            return false;
    return true;
}

const SecretCommand* FindCommand(std::string_view name) {
    for (const auto& cmd : kSecretCommands)
        if (EqualNoCase(name, cmd.name))
            return &cmd;
    return nullptr;
}

// An empty start matches every command, so a chunk that ends right after "+" counts as a possible
// secret.
bool IsPrefixOfCommand(std::string_view start) {
    for (const auto& cmd : kSecretCommands)
        if (start.size() <= cmd.name.size() && EqualNoCase(start, cmd.name.substr(0, start.size())))
            return true;
    return false;
}

size_t WordEnd(std::string_view text, size_t pos) {
    while (pos < text.size() && IsWordChar(text[pos]))
        ++pos;
    return pos;
}

size_t SkipSpaces(std::string_view text, size_t pos) {
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    return pos;
}

bool Selected(uint32_t params, int index) {
    // Tested apart from the bits so that parameters beyond the 32nd are masked as well. The bound
    // below also keeps Param from shifting by more than the type allows.
    if (params == kAllParams)
        return true;
    return index <= 32 && (params & Param(index)) != 0;
}

// A service string with its password fields masked; any other text unchanged.
std::string MaskServiceString(std::string_view s) {
    // A service string must open with * or #. Text that starts with anything else, such as a menu
    // answer, or that holds nothing but these signs, is returned as it is.
    const size_t start = s.find_first_not_of("*#");
    if (start == 0 || start == std::string_view::npos)
        return std::string(s);
    // Only the part before the # can hold password fields. What follows, such as a number to dial,
    // is copied unchanged at the end; without a # the fields run to the end of the text.
    size_t end = s.find('#', start);
    if (end == std::string_view::npos)
        end = s.size();
    const std::string_view body = s.substr(start, end - start);
    const std::string_view code = body.substr(0, body.find('*'));
    uint32_t fields = 0;
    for (const auto& sc : kServiceCodes)
        if (code == sc.code)
            fields = sc.fields;
    if (fields == 0)
        return std::string(s);

    std::string out(s.substr(0, start));
    size_t fieldStart = 0;
    for (int index = 0;; ++index) {
        const size_t star = body.find('*', fieldStart);
        // For the last field star is npos, and substr cuts the oversized length down to what is
        // left.
        const std::string_view field = body.substr(fieldStart, star - fieldStart);
        if (index > 0)
            out += '*';
        // In *03*330*1111*2222*2222# fields 0 and 1, 03 and 330, stay, and fields 2 to 4 each
        // become the mask. Empty fields stay empty, so the shape of the string is kept.
        const bool secret = index < 32 && (fields & Field(index)) != 0 && !field.empty();
        out += secret ? kMask : field;
        if (star == std::string_view::npos)
            break;
        fieldStart = star + 1;
    }
    out += s.substr(end);
    return out;
}

// Appends one parameter (as it stood between its separators) to out, its value
// masked when it is secret. Quotes and surrounding blanks are kept.
void AppendParameter(std::string_view raw, bool secret, bool serviceString, std::string& out) {
    // A parameter that is empty or only blanks has no first character to examine and is copied as
    // it is.
    const size_t lead = raw.find_first_not_of(' ');
    if ((!secret && !serviceString) || lead == std::string_view::npos) {
        out += raw;
        return;
    }
    const size_t trail = raw.find_last_not_of(' ') + 1;
    std::string_view value = raw.substr(lead, trail - lead);
    const bool openQuote = value.front() == '"';
    if (openQuote)
        value.remove_prefix(1);
    // Checked after the opening quote is removed, so a lone quote is not counted twice. A value
    // whose closing quote is missing is still masked.
    const bool closeQuote = !value.empty() && value.back() == '"';
    if (closeQuote)
        value.remove_suffix(1);

    out += raw.substr(0, lead);
    if (openQuote)
        out += '"';
    if (!value.empty())  // an empty value hides nothing
        out += secret ? std::string(kMask) : MaskServiceString(value);
    if (closeQuote)
        out += '"';
    out += raw.substr(trail);
}

// Appends the parameter list that starts at pos, masked as chosen; returns
// where the list ends (line end, a ";" outside quotes, or the end of text).
size_t AppendParameterList(std::string_view text, size_t pos, uint32_t params, bool serviceStrings,
                           std::string& out) {
    bool quoted = false;
    size_t start = pos;
    int index = 1;
    for (size_t i = pos;; ++i) {
        // The end of the text acts as a line end, so the last parameter is also written out.
        const char c = i < text.size() ? text[i] : '\n';
        // A line end closes the list even inside an open quote, so a missing quote cannot carry
        // the masking over into the next line.
        const bool ends = c == '\r' || c == '\n' || (!quoted && (c == ';' || c == ','));
        if (!ends) {
            if (c == '"')
                quoted = !quoted;
            continue;
        }
        AppendParameter(text.substr(start, i - start), Selected(params, index), serviceStrings, out);
        // The character that ends the list is not copied here; the caller goes on from it and
        // copies it as ordinary text.
        if (c != ',')
            return i;
        out += ',';
        start = i + 1;
        ++index;
    }
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t plus = text.find('+', i);
        if (plus == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        const size_t nameEnd = WordEnd(text, plus + 1);
        const SecretCommand* cmd = FindCommand(text.substr(plus + 1, nameEnd - plus - 1));
        const size_t sep = cmd ? SkipSpaces(text, nameEnd) : nameEnd;
        out += text.substr(i, sep - i);
        // Moves at least past the "+", so the loop advances even when no command matches.
        i = sep;
        if (!cmd || sep >= text.size())
            continue;
        const bool set = text[sep] == '=';
        const bool reply = text[sep] == ':';
        // Any other character here, such as the "?" of a query, selects nothing, and the text
        // after it is copied as ordinary text.
        const uint32_t params = set ? cmd->setParams : reply ? cmd->replyParams : 0;
        const bool serviceStrings = set && cmd->serviceStrings;
        if (params == 0 && !serviceStrings)
            continue;
        out += text[sep];
        const size_t first = SkipSpaces(text, sep + 1);
        if (set && first < text.size() && text[first] == '?') {
            i = sep + 1;  // the test command: nothing to hide
            continue;
        }
        i = AppendParameterList(text, sep + 1, params, serviceStrings, out);
    }
    return out;
}

bool MightCarrySecret(std::string_view line) {
    for (size_t plus = line.find('+'); plus != std::string_view::npos; plus = line.find('+', plus + 1)) {
        const size_t end = WordEnd(line, plus + 1);
        const std::string_view name = line.substr(plus + 1, end - plus - 1);
        // A name that touches the end of the text may still grow, so the beginning of a command is
        // enough: "AT+CP" counts. A name already followed by another character must match in full.
        if (end == line.size() ? IsPrefixOfCommand(name) : FindCommand(name) != nullptr)
            return true;
    }
    return false;
}

std::string SecretMasker::Feed(std::string_view chunk) {
    std::string out;
    if (maskingRest_) {
        // The line already gave out its start, so the rest is replaced by one mask per chunk until
        // a line end arrives. That line end stays in the chunk and is handled below as usual.
        const size_t eol = chunk.find_first_of("\r\n");
        if (eol != 0 && !chunk.empty())
            out += kMask;
        if (eol == std::string_view::npos)
            return out;
        maskingRest_ = false;
        chunk.remove_prefix(eol);
    }
    // Joining the chunk to the held text lets a command split between calls be seen whole, as with
    // "AT+CP" followed by "IN=1234".
    held_ += chunk;
    const size_t lastEol = held_.find_last_of("\r\n");
    if (lastEol != std::string::npos) {
        out += MaskSecrets(std::string_view(held_).substr(0, lastEol + 1));
        held_.erase(0, lastEol + 1);
    }
    // An unfinished line with no possible secret goes out at once instead of waiting for its end.
    if (!MightCarrySecret(held_)) {
        out += MaskSecrets(held_);
        held_.clear();
    } else if (held_.size() > kMaxHeld) {
        out += MaskSecrets(held_);
        held_.clear();
        // Once the start is given out, the place in the parameter list is lost, so the rest of the
        // line is hidden entirely. The limit also keeps held_ from growing with a line that never
        // ends.
        maskingRest_ = true;
    }
    return out;
}

std::string SecretMasker::Flush() {
    // The held text is masked even though its line is unfinished. The state is then reset, so the
    // next Feed starts as on a new line.
    std::string out = MaskSecrets(held_);
    held_.clear();
    maskingRest_ = false;
    return out;
}

void SecretMasker::Skip(std::string_view chunk) {
    if (chunk.empty())
        return;
    // The held text is dropped without being given out. If the skipped chunk stops in mid-line,
    // the next Feed masks the rest of that line, because its beginning was not seen; an empty
    // chunk changes nothing.
    held_.clear();
    maskingRest_ = chunk.back() != '\r' && chunk.back() != '\n';
}
