#pragma once
// The parsed form of one AT reply or unsolicited report: the result code and
// the information lines, each a list of tokens. Token 0 of a line is, by
// convention, the line's prefix as text ("+CREG"). Copies are deep.

#include <QString>

#include <string>
#include <vector>

struct ATToken {
    enum Kind : int { Text = 1, Group = 2, Integer = 3 };

    int kind = 0;                 // set by the parser that adds the token
    std::string text;             // kind Text, without quotes
    int value = 0;                // kind Integer
    int rangeLow = 0;             // first value of a range such as (0-3)
    int rangeHigh = 0;            // last value of a range
    std::vector<ATToken> members; // the parameters of one parenthesised group

    static ATToken makeText(std::string t) {
        ATToken tok;
        tok.kind = Text;
        tok.text = std::move(t);
        return tok;
    }
    static ATToken makeInt(int v) {
        ATToken tok;
        tok.kind = Integer;
        tok.value = v;
        return tok;
    }
    static ATToken makeRange(int low, int high) {
        ATToken tok = makeInt(low);
        tok.rangeLow = low;
        tok.rangeHigh = high;
        return tok;
    }
    static ATToken makeGroup(std::vector<ATToken> m) {
        ATToken tok;
        tok.kind = Group;
        tok.members = std::move(m);
        return tok;
    }
};

using ATLine = std::vector<ATToken>;

class ATResult {
public:
    int status = 0;             // the command's result code; 0 at construction
    std::vector<ATLine> lines;  // information lines in the order received

    // True when token 0 of line 0 is text equal to key; a missing or non-text
    // token compares as the empty text. False for a null key.
    bool check_key(const char* key) const;

    // The text of a text token; false (out unchanged) when absent or not text.
    bool get_string(std::string& out, int line, int token) const;

    // As above into a QString, widened as Latin-1; out is emptied first.
    bool get_string(QString& out, int line, int token) const;

    // The value of an integer token; -1 when absent or not an integer.
    int get_integer(int line, int token) const;

    // Removes every line and sets the status to 0.
    void Clear();

    // The token at (line, token), or null when either index is out of range.
    const ATToken* token(int line, int token) const;
};
