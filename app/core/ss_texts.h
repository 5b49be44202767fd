#pragma once
// The state texts of call forwarding, call barring and call waiting per
// service class (bit 0 voice ... bit 7 dedicated PAD), and the phrases of the
// basic service codes of the supplementary-service dialling codes
// (3GPP TS 22.030). Lines are joined with "\r\n".

#include "modem/link/cfstruct.h"

#include <QString>

// Appends "\r\n" and the class line ("Telephony: Activated", ...) for each
// set bit of mask, bit 0 first; true. A mask of 0 appends " Deactivated";
// false.
bool AppendClassStatus(QString& text, int mask);

// The reason's title and its class lines, with ", to [number]" and ", %d sec."
// where the setting has them. False (text unchanged) for a reason outside 0
// to 5; false with " Deactivated" when the setting is not active.
bool FormatCallForwardingStatus(QString& text, const CFSTRUCT& setting);

// "Call waiting:" and the class lines of mask; always true.
bool FormatCallWaitingStatus(QString& text, int mask);

// The barring facility's title (agent facility index 2 to 9) and the class
// lines of mask; false with an empty text for any other facility.
bool FormatCallBarringStatus(QString& text, int facility, int mask);

// The phrase of a basic service code (" for telephony." ...); false with an
// empty text for an unknown code.
bool LoadCodeText(QString& text, int code);
