/*
 * Reads a parsed reply by line and token index: the getters look up through token() and check the
 * kind, so a bad index gives a failure value.
 */
#include "modem/link/at_result.h"

const ATToken* ATResult::token(int line, int tok) const {
    if (line < 0 || tok < 0 || static_cast<size_t>(line) >= lines.size())
        return nullptr;
    const ATLine& l = lines[static_cast<size_t>(line)];
    if (static_cast<size_t>(tok) >= l.size())
        return nullptr;
    // Points into lines itself, so it must not be used after Clear() or another change to lines.
    return &l[static_cast<size_t>(tok)];
}

bool ATResult::check_key(const char* key) const {
    if (!key)
        return false;
    const ATToken* t = token(0, 0);
    const std::string empty;
    const std::string& text = (t && t->kind == ATToken::Text) ? t->text : empty;
    return text == key;
}

bool ATResult::get_string(std::string& out, int line, int tok) const {
    const ATToken* t = token(line, tok);
    if (!t || t->kind != ATToken::Text)
        return false;
    out = t->text;
    return true;
}

bool ATResult::get_string(QString& out, int line, int tok) const {
    out.clear();
    std::string text;
    if (!get_string(text, line, tok))
        return false;
    // The explicit size keeps text that follows an embedded zero byte.
    out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return true;
}

int ATResult::get_integer(int line, int tok) const {
    const ATToken* t = token(line, tok);
    if (!t || t->kind != ATToken::Integer)
        return -1;
    // A range token has kind Integer too, so (0-3) yields its low end, 0.
    return t->value;
}

void ATResult::Clear() {
    lines.clear();
    status = 0;
}
