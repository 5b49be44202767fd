/*
 * Works on a copy of the command line and overwrites secret values between their quotes, leaving
 * the rest of the text as it came. The rule table drives one pass per command name, then a second
 * pass handles service strings sent through +ECUSD. Both passes share one parameter walker and
 * find names in an uppercase copy.
 */
#include "tools/modemsim/log_mask.h"

#include "tools/modemsim/at_text.h"

namespace modemsim {

namespace {

constexpr const char* kMask = "****";

// Commands with secret parameters, and which parameters (bit i: parameter i).
struct SecretRule {
    const char* name;
    // 0x6 sets bits 1 and 2, so AT+CPWD="SC","1234","5678" keeps "SC" and loses both passwords.
    unsigned params;
};
constexpr SecretRule kRules[] = {
    {"+CPIN=", 0x3}, {"+EPIN1=", 0x3}, {"+EPIN2=", 0x3}, {"+CPWD=", 0x6}, {"+CLCK=", 0x4},
    {"+CACM=", 0x1}, {"+CAMM=", 0x2},  {"+CPUC=", 0x4},  {"+CGPRCO=", 0x4},
};

// A barring service string ("*33*7391*1#") carries the password as its first field.
std::string maskServiceString(const std::string& ss) {
    static const char* const kBarring[] = {"33", "331", "332", "35", "351", "330", "333", "353"};
    size_t codeStart = ss.find_first_not_of("*#");
    if (codeStart == std::string::npos) return ss;
    size_t codeEnd = ss.find_first_of("*#", codeStart);
    // A code ended by '#' has no field after it, as in "*#33#", so there is nothing to mask.
    if (codeEnd == std::string::npos || ss[codeEnd] != '*') return ss;
    std::string code = ss.substr(codeStart, codeEnd - codeStart);
    bool barring = false;
    for (const char* b : kBarring) barring = barring || code == b;
    if (!barring) return ss;
    size_t fieldEnd = ss.find_first_of("*#", codeEnd + 1);
    if (fieldEnd == std::string::npos) fieldEnd = ss.size();
    return ss.substr(0, codeEnd + 1) + kMask + ss.substr(fieldEnd);
}

// Replaces the quoted parameters selected by mask of the command whose parameters start at i.
void maskParams(std::string& line, size_t i, unsigned mask, bool serviceString) {
    unsigned param = 0;
    while (i < line.size() && line[i] != ';') {
        if (line[i] == ',') {
            ++param;
            ++i;
            continue;
        }
        if (line[i] != '"') {
            ++i;
            continue;
        }
        size_t close = line.find('"', i + 1);
        // Without a closing quote the value runs to the end of the line.
        if (close == std::string::npos) close = line.size();
        std::string value = line.substr(i + 1, close - i - 1);
        std::string masked = value;
        if (serviceString && param == 2) masked = maskServiceString(value);
        if (!serviceString && param < 32 && (mask >> param) & 1u) masked = kMask;
        line.replace(i + 1, value.size(), masked);
        // Steps over both quotes and the new value, so a comma or semicolon inside quotes is not
        // taken for a separator.
        i += masked.size() + 2;
    }
}

}  // namespace

std::string maskSecrets(std::string_view commandLine) {
    std::string line(commandLine);
    std::string upper = toUpperAscii(line);
    for (const SecretRule& r : kRules) {
        for (size_t at = upper.find(r.name); at != std::string::npos; at = upper.find(r.name, at + 1)) {
            maskParams(line, at + std::string_view(r.name).size(), r.params, false);
            // Masking can change the length of line, so the offsets of the next search need a
            // fresh copy.
            upper = toUpperAscii(line);
        }
    }
    for (size_t at = upper.find("+ECUSD="); at != std::string::npos; at = upper.find("+ECUSD=", at + 1)) {
        maskParams(line, at + 7, 0, true);
        upper = toUpperAscii(line);
    }
    return line;
}

}  // namespace modemsim
