#pragma once
// "Filter the typed text and keep the caret": every input of the setting
// pages that accepts only some characters removes the others on each change
// and moves the selection back by the removed characters that stood before
// each of its ends.

#include <QString>

#include <functional>

class QLineEdit;

namespace twl::settings {

using CharFilter = std::function<bool(QChar ch, const QString& keptSoFar)>;

struct FilteredText {
    QString text;
    int selStart = 0;
    int selEnd = 0;
    bool changed = false;
};

// Keeps the characters the filter accepts (it sees what has been kept before
// each one, so "one point, not first" rules fit); selStart and selEnd are
// positions in text and come back moved to the same places in the result.
FilteredText FilterKeepCaret(const QString& text, int selStart, int selEnd, const CharFilter& keep);

// The filters the setting pages use.
bool IsAsciiDigit(QChar ch, const QString& keptSoFar);
bool IsAsciiLetter(QChar ch, const QString& keptSoFar);
// Digits and one '.', which may not be the first character.
bool IsPriceChar(QChar ch, const QString& keptSoFar);

// Applies the filter to the edit's text in place (only when something is
// removed), keeping its selection or caret as above. True when it changed.
bool FilterLineEdit(QLineEdit* edit, const CharFilter& keep);

// Keeps only digits in the edit on every change: the code entry fields.
void InstallDigitFilter(QLineEdit* edit);

}  // namespace twl::settings
