#pragma once
// The "ANSI" text of the program: 8-bit text as the modem, the data file and
// the ini files beside the program see it. Latin-1 maps every byte to the
// character with the same number, so 8-bit text survives a round trip whole.

#include <QString>

#include <string>
#include <string_view>

namespace twl {

// Each byte becomes the character U+0000..U+00FF of the same value.
QString AnsiToQString(std::string_view text);

// Each character up to U+00FF becomes its byte; any other character (a
// surrogate pair counts as one) becomes '?'.
std::string QStringToAnsi(const QString& text);

}  // namespace twl
