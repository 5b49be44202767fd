#pragma once
// The cell broadcast and ETWS settings of the modem.

#include <QString>

#include <cstdint>
#include <vector>

struct CBSInfo {
    int32_t enabled = 0;       // 1 when the modem accepts the listed identifiers (mode 0)
    int32_t allLanguages = 0;  // 1 when the modem accepts every coding scheme
    int32_t etws = 0;          // set by the agent's request, not by the query
    QString etwsChannel;       // set by the agent's request, not by the query
    std::vector<QString> channels;   // message identifiers or ranges such as "50-60"
    std::vector<QString> languages;  // data coding schemes, one per piece
};

// Bits 0, 1 and 2 of the modem's ETWS value, each 0 or 1.
struct ETWSInfo {
    int32_t bit0 = 0;
    int32_t bit1 = 0;
    int32_t bit2 = 0;
};

// Appends the comma-separated pieces of text to out. A text that starts with
// a comma ends the splitting: what is left is appended whole; an empty rest
// appends nothing. So "0,1,50-60" gives 0, 1 and 50-60, and "4352," gives
// 4352. Pure.
void SplitCommaList(std::vector<QString>& out, QString text);
