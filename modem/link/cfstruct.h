#pragma once
// One call-forwarding setting: read and written by the forwarding commands
// and carried to the user interface in the agent's replies.

#include <QString>

#include <cstdint>

struct CFSTRUCT {
    int reason = 0;            // +CCFC reason: 0 unconditional .. 5 all conditional
    uint8_t active = 0;        // 1 when forwarding is active for at least one class
    uint8_t classMask = 0;     // bit i stands for the +CCFC class value 2^i
    uint8_t numberType = 0;    // 129, or 145 for a number starting with '+'
    uint32_t noReplyTimes = 0; // eight 4-bit fields, field i for class bit i, in steps of 5 s
    QString numbers;           // eight fields, one per class bit, each ended by ';'

    CFSTRUCT() = default;

    // The class mask; 7 (voice, data, fax) for an active record without one.
    uint8_t GetClass() const;

    // Stores the no-reply time (0 to 30 s, in 5 s steps, rounded down) for
    // every class bit set in classes. Always true.
    bool SetTime(int seconds, unsigned char classes);

    // The no-reply time of the lowest class bit set, in seconds; 0 for none.
    int GetTime(unsigned char classes) const;

    // The number of the lowest class bit set (field 7 when none is set); the
    // last field present when the text is shorter, empty when it has none.
    QString GetNumber(unsigned char classes) const;

    // Sets the number for every class bit set, keeps the others; sets the
    // number type from the number. Always true.
    bool SetNumber(const QString& number, unsigned char classes);
};
