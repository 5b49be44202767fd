/*
 * Turns 8-bit text into QString and back through Latin-1; the way back walks UTF-16 units, so
 * characters beyond a byte need care with surrogates.
 */
#include "platform/latin1.h"

namespace twl {

QString AnsiToQString(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string QStringToAnsi(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() <= 0xFF) {
            out.push_back(static_cast<char>(c.unicode()));
            continue;
        }
        // One replacement per character, not per UTF-16 unit.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        // A lone surrogate gives one '?' as well.
        out.push_back('?');
    }
    return out;
}

}  // namespace twl
