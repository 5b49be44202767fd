/*
 * Decides whether typed names, numbers, addresses and dates are acceptable, and measures texts for
 * coding and length. The functions keep no changing state and can be called in any order.
 * IsUcs2Text supplies the count behind the number and short-text limits, while CountGsmSeptets
 * measures names by rules of its own. Email addresses are cut at the "@" and both halves go
 * through one helper with different character sets.
 */
#include "app/core/validators.h"

#include "modem/data/pbk_name.h"

#include <QDate>

#include <cstdio>

namespace {

// Explicit ranges keep out accented letters and the digits of other scripts, which Qt's Unicode
// character tests would accept.
bool IsAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool IsLocalPartChar(char16_t c) {
    static const QString kSpecials = QStringLiteral(".!#$%&\\*+-/=?^_`{|}~");
    return IsAsciiAlnum(c) || kSpecials.contains(QChar(c));
}

bool IsDomainChar(char16_t c) {
    return IsAsciiAlnum(c) || c == u'-' || c == u'.';
}

template <class Allowed>
bool IsDottedPart(QStringView part, Allowed allowed) {
    // The empty test must come first, because front() and back() need at least one character.
    if (part.isEmpty() || part.front() == u'.' || part.back() == u'.')
        return false;
    for (QChar c : part)
        if (!allowed(c.unicode()))
            return false;
    return true;
}

}  // namespace

bool HasNoForbiddenNameChars(const QString& text) {
    for (QChar c : text)
        if (c == u'\\' || c == u'`' || c == u';' || c == u'"')
            return false;
    return true;
}

bool IsValidDialNumber(const QString& text) {
    if (text == QLatin1String("+"))
        return true;
    // The search starts at the second character, so a leading plus sign is not found; "123+" is
    // refused at index 3.
    if (text.indexOf(u'+', 1) > 0)
        return false;
    if (!text.isEmpty() && QStringLiteral("pPwW").contains(text.front()))
        return false;
    static const QString kDialChars = QStringLiteral("0123456789+*#pwPW");
    for (QChar c : text)
        if (!kDialChars.contains(c))
            return false;
    return true;
}

namespace {

// Whether a character up to 127 has a code in the GSM 7-bit alphabet or its
// extension table. Plain ASCII lacks only the grave accent, DEL and the
// control characters other than line feed, form feed and carriage return;
// sent in the GSM alphabet they would reach the recipient as another sign.
bool InGsmAlphabet(char16_t c) {
    if (c == u'\n' || c == u'\r' || c == u'\f')
        return true;
    return c >= 0x20 && c != u'`' && c != 0x7F;
}

}  // namespace

bool IsUcs2Text(const QString& text, int& count) {
    bool wide = false;
    count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        ++count;
        // The end-of-text test guards the look at the next character. The loop runs on after a
        // wide character is found, because callers also need the full count.
        if (c == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))
            ++count;
        if (c > 127 || !InGsmAlphabet(c))
            wide = true;  // also covers every character Latin-1 cannot hold
    }
    return wide;
}

bool IsValidNumberLength(const QString& text, int international) {
    const int limit = international ? 41 : 31;
    int count = 0;
    // A count equal to the limit gets past this line and is settled by the plus sign below: 31 is
    // valid for "+" and 30 digits, but not for 31 digits.
    if (IsUcs2Text(text, count) || count > limit)
        return false;
    return count < limit || text.startsWith(u'+');
}

bool CheckNumberFieldA(const QString& text) {
    return IsValidNumberLength(text, 0);
}

bool CheckNumberFieldB(const QString& text) {
    return IsValidNumberLength(text, 0);
}

bool CheckNumberFieldC(const QString& text) {
    return IsValidNumberLength(text, 0);
}

bool CheckTextLength20(const QString& text) {
    int count = 0;
    // Only the count matters here; the answer about UCS-2 is dropped, so a short text with
    // accented letters passes.
    IsUcs2Text(text, count);
    return count <= 20;
}

bool IsValidEmailAddress(const QString& text) {
    if (text.isEmpty())
        return true;
    if (text.size() < 3 || text.size() > 30)
        return false;
    const qsizetype at = text.indexOf(u'@');
    // Below 1 covers both no "@" (-1) and one in first place (0). A second "@" is left to the
    // domain check: "a@b@c" gives the domain "b@c", where the sign is not allowed.
    if (at < 1 || at >= text.size() - 1)
        return false;
    const QStringView view(text);
    return IsDottedPart(view.left(at), IsLocalPartChar) && IsDottedPart(view.mid(at + 1), IsDomainChar);
}

bool ParseDateText(const QString& text, DateValue& date) {
    // Cleared before anything can fail, so every early return leaves the zero date.
    date = DateValue{};
    if (text.isEmpty())
        return true;
    int year = 0, month = 0, day = 0;
    const QByteArray bytes = text.toUtf8();
    if (std::sscanf(bytes.constData(), "%04d/%02d/%02d", &year, &month, &day) != 3)
        return false;
    if (year < 1900 || !QDate::isValid(year, month, day))
        return false;
    // The narrowing loses nothing: at most four digits are read for the year, and a valid month
    // and day are at most 12 and 31.
    date.year = static_cast<uint16_t>(year);
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
    return true;
}

int CountGsmSeptets(const QString& text, int& count) {
    const QString copy = text.left(4095);
    int result = 0;
    // Zero stands for "no half-page seen yet". The first character above 127 sets it, and a later
    // one from another page makes the result 1.
    char16_t base = 0;
    for (QChar ch : copy) {
        const char16_t c = ch.unicode();
        if (c <= 127)
            continue;
        const char16_t page = Ucs2BasePage(c);
        if (page == 0 || (base != 0 && page != base)) {
            result = 1;
            // Nothing later can change class 1, so the scan stops; the count below still takes in
            // the whole copy.
            break;
        }
        base = page;
        result = 2;
    }
    count = static_cast<int>(copy.size());
    // Only the 7-bit class pays double for extension signs: "a{b}" counts 4 + 2 = 6.
    if (result == 0) {
        static const QString kDouble = QStringLiteral("\\|[]{}^~");
        for (QChar c : copy)
            if (kDouble.contains(c))
                ++count;
    }
    return result;
}
