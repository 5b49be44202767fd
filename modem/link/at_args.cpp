/*
 * Scans caller text one character at a time and refuses it at the first unacceptable one. Dial
 * text must match a list of allowed characters, while quoted text is only checked against
 * forbidden ones, so empty text passes there.
 */
#include "modem/link/at_args.h"

namespace {

bool isNumberChar(char c) {
    if (c >= '0' && c <= '9')
        return true;
    switch (c) {
    case '*': case '#': case '+':
    case 'A': case 'B': case 'C': case 'D':
    case 'a': case 'b': case 'c': case 'd':
    case 'p': case 'P': case 'w': case 'W': case ',':
        return true;
    default:
        return false;
    }
}

bool isDialModifier(char c) {
    return c == 'I' || c == 'i' || c == 'G' || c == 'g';
}

}  // namespace

bool IsDialText(std::string_view text, DialCharset set) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (isNumberChar(c))
            continue;
        if (set == DialCharset::DialString && isDialModifier(c))
            continue;
        return false;
    }
    return true;
}

bool IsQuotableText(std::string_view text) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}
