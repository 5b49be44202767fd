/*
 * Packs per-class forwarding data into a 32-bit word of 4-bit times and a ';'-separated text of
 * numbers, both indexed by class bit. The setters write every class in the mask, while the getters
 * answer for its lowest bit.
 */
#include "modem/link/cfstruct.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr int kClassBits = 8;
constexpr int kTimeStepSeconds = 5;
constexpr int kMaxNoReplySeconds = 30;

int LowestBit(unsigned char classes) {
    for (int i = 0; i < kClassBits; ++i) {
        if (classes & (1u << i))
            return i;
    }
    return -1;
}

// The ';'-terminated fields of the number text (an unterminated tail counts).
QStringList NumberFields(const QString& text) {
    if (text.isEmpty())
        return {};
    QStringList fields = text.split(QLatin1Char(';'));
    // The split yields an empty piece after a final ';', so "a;b;" would otherwise count as three
    // fields.
    if (text.endsWith(QLatin1Char(';')))
        fields.removeLast();
    return fields;
}

}  // namespace

uint8_t CFSTRUCT::GetClass() const { return (active && classMask == 0) ? 7 : classMask; }

bool CFSTRUCT::SetTime(int seconds, unsigned char classes) {
    // Clamping first keeps the step count at 6 or less, within its 4-bit field; 17 s becomes 3
    // steps, which GetTime returns as 15 s.
    const uint32_t steps = static_cast<uint32_t>(std::clamp(seconds, 0, kMaxNoReplySeconds) / kTimeStepSeconds);
    for (int i = 0; i < kClassBits; ++i) {
        if (!(classes & (1u << i)))
            continue;
        // Replace the field: a new time for a class must not mix with the old.
        noReplyTimes &= ~(0xFu << (4 * i));
        noReplyTimes |= steps << (4 * i);
    }
    return true;
}

int CFSTRUCT::GetTime(unsigned char classes) const {
    const int bit = LowestBit(classes);
    if (bit < 0)
        return 0;
    return static_cast<int>((noReplyTimes >> (4 * bit)) & 0xFu) * kTimeStepSeconds;
}

QString CFSTRUCT::GetNumber(unsigned char classes) const {
    const int bit = LowestBit(classes);
    const int field = bit < 0 ? kClassBits - 1 : bit;
    const QStringList fields = NumberFields(numbers);
    if (fields.isEmpty())
        return {};
    return fields.at(std::min<qsizetype>(field, fields.size() - 1));
}

bool CFSTRUCT::SetNumber(const QString& number, unsigned char classes) {
    QString text;
    for (int i = 0; i < kClassBits; ++i) {
        const unsigned char bit = static_cast<unsigned char>(1u << i);
        // Classes not selected are read from the old numbers, which must stay unchanged until the
        // loop ends; a one-field text thus spreads to all of them.
        text += (classes & bit) ? number : GetNumber(bit);
        text += QLatin1Char(';');
    }
    numbers = text;
    numberType = number.startsWith(QLatin1Char('+')) ? 145 : 129;
    return true;
}
