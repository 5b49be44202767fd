/*
 * Cuts a modem line into fields and turns fields into numbers. One route works on character
 * positions: a span is computed first, then read as a number or copied. The other walks the comma
 * list once and hands each field to a callback, which either copies it or stores a view into the
 * line. Both routes saturate numbers at the int range, but they treat stray characters
 * differently.
 */
#include "modem/link/line_fields.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

constexpr size_t kMaxIntChars = 63;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The span [begin, end) of the field between from and to, leading blanks
// skipped. A closing position before the start is never reached.
struct Span {
    size_t begin;
    size_t end;
};

// In "+CSQ: 17,99" the colon is at 4 and the comma at 8: begin starts at 5, moves past the blank
// to 6, and end is 8, giving "17". Begin is held to the text's size, so the span stays valid for
// substr.
Span FieldSpan(std::string_view text, int from, int to) {
    const long long start = static_cast<long long>(from) + 1;
    size_t begin = start < 0 ? 0 : static_cast<size_t>(start);
    if (begin > text.size())
        begin = text.size();
    size_t end = text.size();
    if (to >= 0 && static_cast<size_t>(to) >= begin && static_cast<size_t>(to) < end)
        end = static_cast<size_t>(to);
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    return {begin, end};
}

int DecimalValue(std::string_view digits) {
    size_t i = 0;
    while (i < digits.size() && IsBlank(digits[i]))
        ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
        negative = digits[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        value = value * 10 + (digits[i] - '0');
        // Holding the value at INT_MAX + 1 after each digit keeps a long digit string from
        // overflowing int64_t, and still lets "-2147483648" come out exactly.
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

int FindNthChar(std::string_view text, char c, int n) {
    if (n < 1)
        return -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == c && --n == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int ParseIntField(std::string_view text, int from, int to) {
    const Span s = FieldSpan(text, from, to);
    const size_t length = std::min(s.end - s.begin, kMaxIntChars);
    return DecimalValue(text.substr(s.begin, length));
}

int CopyField(std::string_view text, std::string& out, int from, int to) {
    const Span s = FieldSpan(text, from, to);
    out.assign(text.substr(s.begin, s.end - s.begin));
    return static_cast<int>(s.end);
}

int TrimRight(std::string& text) {
    while (!text.empty() && IsBlank(text.back()))
        text.pop_back();
    return static_cast<int>(text.size());
}

int CountChar(std::string_view text, char c) {
    int n = 0;
    for (char ch : text)
        n += ch == c ? 1 : 0;
    return n;
}

int LineField::Int(int fallback) const { return FieldView{text, quoted}.Int(fallback); }

// Stricter than ParseIntField: "12a" gives the fallback here, where ParseIntField gives 12. A
// quoted field gives the fallback even when it holds digits.
int FieldView::Int(int fallback) const {
    if (quoted || text.empty())
        return fallback;
    const bool negative = text[0] == '-';
    const size_t first = negative || text[0] == '+' ? 1 : 0;
    if (first == text.size())
        return fallback;
    // One pass checks the digits and adds them up, as ParseIntField would:
    // at most kMaxIntChars characters count, the value saturates.
    const size_t counted = std::min(text.size(), kMaxIntChars);
    int64_t value = 0;
    for (size_t k = first; k < text.size(); ++k) {
        // A character below '0' wraps to a huge unsigned value, so the single comparison rejects
        // both sides of the digit range.
        const unsigned digit = static_cast<unsigned char>(text[k]) - unsigned{'0'};
        if (digit > 9)
            return fallback;
        // Adding stops once the value exceeds INT_MAX, which keeps it far inside int64_t, but the
        // loop goes on so that a later non-digit still yields the fallback.
        if (k < counted && value <= INT_MAX)
            value = value * 10 + digit;
    }
    if (negative)
        return value > static_cast<int64_t>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool LineField::IsShortNumber(size_t maxDigits) const {
    if (quoted || text.empty() || text.size() > maxDigits)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

std::string_view AfterColon(std::string_view line) {
    const size_t colon = line.find(':');
    return colon == std::string_view::npos ? line : line.substr(colon + 1);
}

// Calls add(FieldView) for each field of the list, in order.
template <class Add>
void ForEachField(std::string_view line, Add add) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    // A blank list has no field, whereas "1," has two, the second empty.
    if (i >= line.size())
        return;
    // For "a,b" in quotes followed by ,,7 the fields are a,b (quoted), an empty one and 7.
    for (;;) {
        FieldView f;
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i < line.size() && line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            // Without a closing quote the field takes the rest of the line, commas included.
            const size_t end = close == std::string_view::npos ? line.size() : close;
            f.text = line.substr(i + 1, end - i - 1);
            f.quoted = true;
            i = close == std::string_view::npos ? line.size() : close + 1;
            while (i < line.size() && line[i] != ',')
                ++i;  // anything after the closing quote belongs to no field
        } else {
            // Unquoted fields are short numbers mostly: a plain loop finds
            // their end sooner than a library search.
            size_t end = i;
            while (end < line.size() && line[end] != ',')
                ++end;
            f.text = line.substr(i, end - i);
            while (!f.text.empty() && IsBlank(f.text.back()))
                f.text.remove_suffix(1);
            i = end;
        }
        add(f);
        if (i >= line.size())
            return;
        ++i;  // the comma
    }
}

}  // namespace

std::vector<LineField> SplitFields(std::string_view line) { return SplitFieldList(AfterColon(line)); }

std::vector<LineField> SplitFieldList(std::string_view line) {
    std::vector<LineField> fields;
    ForEachField(line, [&fields, &line](const FieldView& f) {
        // Commas inside quotes are counted too, so this is an upper bound that spares regrowth; a
        // list without fields allocates nothing.
        if (fields.empty())
            fields.reserve(static_cast<size_t>(CountChar(line, ',')) + 1);
        fields.push_back(LineField{std::string(f.text), f.quoted});
    });
    return fields;
}

size_t SplitFieldViews(std::string_view line, FieldView* out, size_t max) {
    size_t n = 0;
    ForEachField(AfterColon(line), [&](const FieldView& f) {
        // Counting continues past max, so the result can exceed the number of entries written;
        // compare it with max before indexing out. The views hold only as long as the line's
        // characters do.
        if (n < max)
            out[n] = f;
        ++n;
    });
    return n;
}
