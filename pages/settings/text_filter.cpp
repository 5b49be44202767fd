/*
 * Strips unwanted characters from text while the caret keeps its place. FilterLineEdit hands an
 * edit's text and selection to FilterKeepCaret and writes the result back; InstallDigitFilter runs
 * it on every text change.
 */
#include "pages/settings/text_filter.h"

#include <QLineEdit>

namespace twl::settings {

FilteredText FilterKeepCaret(const QString& text, int selStart, int selEnd, const CharFilter& keep) {
    FilteredText out;
    int removedBeforeStart = 0;
    int removedBeforeEnd = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (keep(text[i], out.text)) {
            out.text.append(text[i]);
            continue;
        }
        // With "1a2" and the caret at 2, the removed "a" at index 1 moves the caret to 1.
        if (i < selStart) ++removedBeforeStart;
        if (i < selEnd) ++removedBeforeEnd;
    }
    out.changed = out.text.size() != text.size();
    out.selStart = std::max(0, selStart - removedBeforeStart);
    out.selEnd = std::max(0, selEnd - removedBeforeEnd);
    return out;
}

bool IsAsciiDigit(QChar ch, const QString&) { return ch >= u'0' && ch <= u'9'; }

bool IsAsciiLetter(QChar ch, const QString&) {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}

bool IsPriceChar(QChar ch, const QString& keptSoFar) {
    if (IsAsciiDigit(ch, keptSoFar)) return true;
    // A point needs a kept character before it, so ".5" becomes "5".
    return ch == u'.' && !keptSoFar.isEmpty() && !keptSoFar.contains(u'.');
}

bool FilterLineEdit(QLineEdit* edit, const CharFilter& keep) {
    if (edit == nullptr) return false;
    const int caret = edit->cursorPosition();
    int start = caret;
    int end = caret;
    if (edit->hasSelectedText()) {
        start = edit->selectionStart();
        end = edit->selectionEnd();
    }
    const FilteredText f = FilterKeepCaret(edit->text(), start, end, keep);
    // Also ends the recursion: setText below emits textChanged, and the nested call finds nothing
    // left to remove.
    if (!f.changed) return false;
    // Must be read before setText, which drops the selection.
    const bool caretAtStart = edit->hasSelectedText() && caret == start;
    edit->setText(f.text);
    if (f.selStart == f.selEnd) {
        edit->setCursorPosition(f.selEnd);
    } else if (caretAtStart) {
        // The negative length leaves the caret at the selection's left end.
        edit->setSelection(f.selEnd, f.selStart - f.selEnd);
    } else {
        edit->setSelection(f.selStart, f.selEnd - f.selStart);
    }
    return true;
}

void InstallDigitFilter(QLineEdit* edit) {
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { FilterLineEdit(edit, IsAsciiDigit); });
}

}  // namespace twl::settings
