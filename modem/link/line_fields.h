#pragma once
// Field primitives shared by the reply parsers and the report handlers.
//
// A reply line is 8-bit text without its CR LF. Positions are character
// indexes; an absent position is -1. A field span starts one character after
// its opening position (at the line's first character when that position is
// absent) and ends before its closing position, or at the end of the line
// when the closing position is absent or lies before the start.

#include <string>
#include <string_view>
#include <vector>

// Index of the n-th occurrence of c (n counts from 1); -1 when there are
// fewer occurrences or n is below 1.
int FindNthChar(std::string_view text, char c, int n);

// The decimal value of the field between from and to: leading blanks, one
// optional sign, then digits up to the first other character; 0 when there
// are no digits. At most 63 characters of the span are read; the value
// saturates at the int range.
int ParseIntField(std::string_view text, int from, int to);

// Copies the field between from and to, leading blanks dropped, into out;
// returns the index where copying stopped.
int CopyField(std::string_view text, std::string& out, int from, int to);

// Removes trailing blanks; returns the new length.
int TrimRight(std::string& text);

int CountChar(std::string_view text, char c);

// True when text begins with prefix (compared over the prefix's length).
inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Named positions of one line, as the parsers describe them: C the first
// colon, K(n) the n-th comma, Q(n) the n-th double quote, B(n) the n-th
// blank, E the end.
class LineFields {
public:
    explicit LineFields(std::string_view line) : line_(line) {}

    std::string_view line() const { return line_; }
    int C() const { return FindNthChar(line_, ':', 1); }
    int K(int n) const { return FindNthChar(line_, ',', n); }
    int Q(int n) const { return FindNthChar(line_, '"', n); }
    int B(int n) const { return FindNthChar(line_, ' ', n); }
    int E() const { return static_cast<int>(line_.size()); }
    bool hasK(int n) const { return K(n) >= 0; }
    bool hasQ(int n) const { return Q(n) >= 0; }
    int commas() const { return CountChar(line_, ','); }

    int Int(int from, int to) const { return ParseIntField(line_, from, to); }
    std::string Text(int from, int to) const {
        std::string out;
        CopyField(line_, out, from, to);
        return out;
    }

private:
    std::string_view line_;
};

// One comma-separated field of a reply or report, as 27.007 writes them:
// blanks around it dropped, surrounding double quotes removed.
struct LineField {
    std::string text;
    bool quoted = false;
    bool empty() const { return text.empty() && !quoted; }
    // The decimal value; fallback when the field is not a plain number.
    int Int(int fallback = 0) const;
    // True for an unquoted number of at most maxDigits decimal digits.
    bool IsShortNumber(size_t maxDigits) const;
};

// A field as LineField holds it, as a view into the line it was split from.
struct FieldView {
    std::string_view text;
    bool quoted = false;
    int Int(int fallback = 0) const;  // as LineField::Int
};

// The fields of a line after its first colon (the whole text without one),
// split at the commas outside double quotes. Every field is found by its
// position, quoted, unquoted or empty: ",," gives an empty field. A line with
// nothing after the colon has no field.
std::vector<LineField> SplitFields(std::string_view line);
// The same for a text that is only the field list (no prefix, no colon).
std::vector<LineField> SplitFieldList(std::string_view text);
// SplitFields without copies, for the parsers of long replies: the first max
// fields as views into the line in out; returns how many fields the line has.
size_t SplitFieldViews(std::string_view line, FieldView* out, size_t max);
