/*
 * Builds the English status texts for call forwarding, call waiting and call barring out of class
 * masks. A text is a title followed by " Deactivated" or by one line for each set bit from 0 to 7.
 * Waiting and barring share AppendClassStatus; forwarding runs its own loop because its lines can
 * also carry a number and a time. LoadCodeText stands apart and turns a code into a phrase.
 */
#include "app/core/ss_texts.h"

namespace {

// Indexed by bit number in the class mask: bit 0 (value 1) is telephony, bit 7 (value 128)
// dedicated PAD.
constexpr const char* kClassLines[8] = {
    "Telephony: %1",       "Data teleservices: %1", "Facsimile services: %1", "Short message: %1",
    "Data circuit sync: %1", "Data circuit async: %1", "Dedicated packet: %1",   "Dedicated PAD: %1",
};
constexpr char kActivated[] = "Activated";
constexpr char kDeactivated[] = "Deactivated";
constexpr char kLineBreak[] = "\r\n";

// Indexed by the reason of a CFSTRUCT; a change in size must go with the 0 to 5 check in
// FormatCallForwardingStatus.
constexpr const char* kForwardingTitles[6] = {
    "Call forwarding unconditional:", "Call forwarding on busy:",       "Call forwarding on no reply:",
    "Call forwarding on unreachable:", "All call forwarding:",          "All conditional call forwarding:",
};

struct Titled {
    int key;
    const char* text;
};

// Agent facility index -> title; 0 "SC", 1 "P2", 10 "PN" ... have none.
constexpr Titled kBarringTitles[] = {
    {2, "BAOC:"}, {3, "BOIC:"},  {4, "BOIC-exHC:"}, {5, "BAIC:"},
    {6, "BIC-Roam:"}, {7, "All barring services:"}, {8, "All outgoing barring:"}, {9, "All incoming barring:"},
};

// The codes have gaps (14 and 15, for instance), hence a searched table. Each phrase starts with a
// space so that it can follow other text directly.
constexpr Titled kCodePhrases[] = {
    {10, " for all teleservices."},
    {11, " for telephony."},
    {12, " for all data teleservices."},
    {13, " for facsimile services."},
    {16, " for short message services."},
    {19, " for all teleservices except SMS."},
    {20, " for all bearer services."},
    {21, " for all async services."},
    {22, " for all sync services"},
    {24, " for all data circuit sync"},
    {25, " for all data circuit async"},
};

const char* Find(const Titled* table, size_t n, int key) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].key == key)
            return table[i].text;
    return nullptr;
}

// The bit must be 0 to 7; it is not checked here, and both callers loop over just that range.
QString ClassLine(int bit) {
    return QString::fromLatin1(kClassLines[bit]).arg(QLatin1String(kActivated));
}

}  // namespace

// Appends to the title already in text. Mask 5 adds a telephony line (bit 0) and a facsimile line
// (bit 2). The result tells whether the mask was nonzero, so a mask with bits above 7 only returns
// true and adds no line.
bool AppendClassStatus(QString& text, int mask) {
    if (mask == 0) {
        text += u' ';
        text += QLatin1String(kDeactivated);
        return false;
    }
    for (int bit = 0; bit < 8; ++bit) {
        if (mask & (1 << bit)) {
            text += QLatin1String(kLineBreak);
            text += ClassLine(bit);
        }
    }
    return true;
}

// False has two meanings: a reason out of range leaves text untouched, while an inactive setting
// fills it with the title and " Deactivated".
bool FormatCallForwardingStatus(QString& text, const CFSTRUCT& setting) {
    if (setting.reason < 0 || setting.reason > 5)
        return false;
    text = QString::fromLatin1(kForwardingTitles[setting.reason]);
    if (!setting.active) {
        text += u' ';
        text += QLatin1String(kDeactivated);
        return false;
    }
    const int mask = setting.GetClass();
    for (int bit = 0; bit < 8; ++bit) {
        // GetNumber and GetTime are asked by the bit's value, not its index: bit 3 passes 8.
        const auto classBit = static_cast<unsigned char>(1 << bit);
        if (!(mask & classBit))
            continue;
        text += QLatin1String(kLineBreak);
        text += ClassLine(bit);
        // Number and time are each left out when not set, so a full line reads "Telephony:
        // Activated, to [123], 20 sec."
        if (const QString number = setting.GetNumber(classBit); !number.isEmpty())
            text += QStringLiteral(", to [%1]").arg(number);
        if (const int seconds = setting.GetTime(classBit); seconds > 0)
            text += QStringLiteral(", %1 sec.").arg(seconds);
    }
    return true;
}

bool FormatCallWaitingStatus(QString& text, int mask) {
    text = QStringLiteral("Call waiting:");
    // The result is dropped: a deactivated service is a complete answer too, so true is returned
    // either way.
    AppendClassStatus(text, mask);
    return true;
}

bool FormatCallBarringStatus(QString& text, int facility, int mask) {
    const char* title = Find(kBarringTitles, std::size(kBarringTitles), facility);
    // A facility without a title, such as 0, empties text, so no earlier status stays in it.
    if (!title) {
        text.clear();
        return false;
    }
    text = QString::fromLatin1(title);
    AppendClassStatus(text, mask);
    return true;
}

bool LoadCodeText(QString& text, int code) {
    const char* phrase = Find(kCodePhrases, std::size(kCodePhrases), code);
    // An unknown code empties text as well as returning false.
    text = phrase ? QString::fromLatin1(phrase) : QString();
    return phrase != nullptr;
}
