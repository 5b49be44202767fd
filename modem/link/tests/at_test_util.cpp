/*
 * Turns parsed replies into text from the inside out: a result joins its rendered lines, a line
 * its rendered tokens, and a group calls RenderToken again for each member.
 */
#include "at_test_util.h"

std::string RenderToken(const ATToken& t) {
    switch (t.kind) {
    case ATToken::Text:
        return "\"" + t.text + "\"";
    case ATToken::Group: {
        std::string s = "{";
        for (size_t i = 0; i < t.members.size(); ++i)
            s += (i ? " " : "") + RenderToken(t.members[i]);
        return s + "}";
    }
    case ATToken::Integer:
        // One non-zero bound is enough to print a range, so 0-5 is shown as such, while 0-0 prints
        // value.
        if (t.rangeLow != 0 || t.rangeHigh != 0)
            return std::to_string(t.rangeLow) + "-" + std::to_string(t.rangeHigh);
        return std::to_string(t.value);
    default:
        return "?";
    }
}

std::string RenderLine(const ATLine& line) {
    std::string s;
    for (size_t i = 0; i < line.size(); ++i)
        s += (i ? " " : "") + RenderToken(line[i]);
    return s;
}

std::string RenderResult(const ATResult& r) {
    std::string s;
    for (size_t i = 0; i < r.lines.size(); ++i)
        s += (i ? " | " : "") + RenderLine(r.lines[i]);
    return s;
}
