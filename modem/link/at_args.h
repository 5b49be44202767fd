#pragma once
// Checks on caller text before it is placed into an AT command line.
//
// Every sender that puts outside text on the control port goes through these,
// so text can never end the command early, start another one, or leave the
// quotes it is placed in. A sender refuses unacceptable text with result 100
// and writes nothing.

#include <string_view>

enum class DialCharset {
    Number,      // phone numbers: digits * # + A-D and the pause/wait marks p w ,
    DialString,  // ATD: a number plus the CLIR/CUG modifiers I i G g
};

// True when the text is not empty and every character belongs to the set.
bool IsDialText(std::string_view text, DialCharset set = DialCharset::Number);

// True when the text can stand between double quotes: no double quote and
// no control character (CR, LF and Ctrl-Z would end a message or command;
// the others, NUL, ESC, backspace, tab and DEL among them, have no place in
// a quoted field and some modems act on them). Bytes from 0x80 on pass.
bool IsQuotableText(std::string_view text);
