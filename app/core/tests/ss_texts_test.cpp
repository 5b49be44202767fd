/*
 * Fixes the exact wording shown for call waiting, call barring and call forwarding, and the
 * phrases for basic service codes. Each test runs a table of inputs through one formatter and
 * compares both the returned flag and the whole text, line breaks included. The flag does not mean
 * the same everywhere: for waiting and barring it stays true for a deactivated service, while for
 * forwarding it is false then.
 */
#include "app/core/ss_texts.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

namespace {

QString T(const char* s) {
    return QString::fromLatin1(s);
}

// Every set bit of the mask adds a line, lowest bit first: 5 is 1 + 4, which gives telephony and
// facsimile. With no bit set the title is followed by a single "Deactivated" on the same line.
TEST(SsTexts, CallWaitingLinesPerClass) {
    struct Case {
        int mask;
        const char* text;
    };
    const Case cases[] = {
        {5, "Call waiting:\r\nTelephony: Activated\r\nFacsimile services: Activated"},
        {0, "Call waiting: Deactivated"},
        {0xFF,
         "Call waiting:\r\nTelephony: Activated\r\nData teleservices: Activated\r\nFacsimile services: "
         "Activated\r\nShort message: Activated\r\nData circuit sync: Activated\r\nData circuit async: "
         "Activated\r\nDedicated packet: Activated\r\nDedicated PAD: Activated"},
    };
    for (const Case& c : cases) {
        QString text = T("old");
        EXPECT_TRUE(FormatCallWaitingStatus(text, c.mask));
        EXPECT_EQ(text, T(c.text)) << c.mask;
    }
    // AppendClassStatus adds to the text it is given. The first call appends " Deactivated" and
    // returns false, the second appends the line for bit 8 and returns true, so the final text
    // holds both.
    QString text;
    EXPECT_FALSE(AppendClassStatus(text, 0));
    EXPECT_TRUE(AppendClassStatus(text, 8));
    EXPECT_EQ(text, T(" Deactivated\r\nShort message: Activated"));
}

// Facilities 2 to 9 have a title. For a number on either side of that range the result is false
// and the old text is cleared, not kept.
TEST(SsTexts, CallBarringTitles) {
    struct Case {
        int facility;
        int mask;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {2, 1, true, "BAOC:\r\nTelephony: Activated"},
        {3, 0, true, "BOIC: Deactivated"},
        {4, 2, true, "BOIC-exHC:\r\nData teleservices: Activated"},
        {5, 0, true, "BAIC: Deactivated"},
        {6, 0, true, "BIC-Roam: Deactivated"},
        {7, 0, true, "All barring services: Deactivated"},
        {8, 0, true, "All outgoing barring: Deactivated"},
        {9, 128, true, "All incoming barring:\r\nDedicated PAD: Activated"},
        {1, 1, false, ""},
        {10, 1, false, ""},
        {-1, 1, false, ""},
    };
    for (const Case& c : cases) {
        QString text = T("old");
        EXPECT_EQ(FormatCallBarringStatus(text, c.facility, c.mask), c.ok) << c.facility;
        EXPECT_EQ(text, T(c.text)) << c.facility;
    }
}

// An unknown reason leaves the caller's text untouched, unlike an unknown barring facility. An
// inactive forwarding shows neither class nor number, even when both are set, as the busy case
// with 555 does. An active one with mask 0 is shown as if the mask were 7, that is voice, data and
// fax.
TEST(SsTexts, CallForwardingWithNumbersAndTimes) {
    struct Case {
        const char* name;
        int reason;
        int active;
        int mask;
        const char* number;  // for the voice class
        int seconds;         // no-reply time of the voice class
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"unconditional to a number", 0, 1, 1, "+4912345", 0, true,
         "Call forwarding unconditional:\r\nTelephony: Activated, to [+4912345]"},
        {"no reply with time", 2, 1, 1, "555", 20, true,
         "Call forwarding on no reply:\r\nTelephony: Activated, to [555], 20 sec."},
        {"active without a mask lists voice, data and fax", 4, 1, 0, "", 0, true,
         "All call forwarding:\r\nTelephony: Activated\r\nData teleservices: Activated\r\nFacsimile services: "
         "Activated"},
        {"inactive", 1, 0, 1, "555", 0, false, "Call forwarding on busy: Deactivated"},
        {"unreachable", 3, 1, 8, "", 0, true, "Call forwarding on unreachable:\r\nShort message: Activated"},
        {"all conditional", 5, 0, 0, "", 0, false, "All conditional call forwarding: Deactivated"},
        {"reason 6", 6, 1, 1, "", 0, false, "old"},
        {"reason -1", -1, 1, 1, "", 0, false, "old"},
    };
    for (const Case& c : cases) {
        CFSTRUCT cf;
        cf.reason = c.reason;
        cf.active = static_cast<uint8_t>(c.active);
        cf.classMask = static_cast<uint8_t>(c.mask);
        // Number and time are set just for the cases that have them, so the others also prove that
        // ", to [...]" and the seconds are left out when there is nothing to show.
        if (*c.number)
            cf.SetNumber(T(c.number), 1);
        if (c.seconds)
            cf.SetTime(c.seconds, 1);
        QString text = T("old");
        EXPECT_EQ(FormatCallForwardingStatus(text, cf), c.ok) << c.name;
        EXPECT_EQ(text, T(c.text)) << c.name;
    }
}

// The comparison is exact, including the leading space, which lets a phrase follow other text
// directly.
TEST(SsTexts, BasicServiceCodePhrases) {
    struct Case {
        int code;
        const char* phrase;
    };
    const Case cases[] = {
        {10, " for all teleservices."}, {11, " for telephony."},
        {12, " for all data teleservices."}, {13, " for facsimile services."},
        {16, " for short message services."}, {19, " for all teleservices except SMS."},
        {20, " for all bearer services."}, {21, " for all async services."},
        {22, " for all sync services"}, {24, " for all data circuit sync"},
        {25, " for all data circuit async"},
    };
    for (const Case& c : cases) {
        QString text;
        EXPECT_TRUE(LoadCodeText(text, c.code)) << c.code;
        EXPECT_EQ(text, T(c.phrase)) << c.code;
    }
    // These values lie in the gaps between known codes and just outside them. An unknown code must
    // empty the text, so that no earlier phrase is shown for it.
    for (int unknown : {0, 14, 15, 17, 23, 26}) {
        QString text = T("old");
        EXPECT_FALSE(LoadCodeText(text, unknown)) << unknown;
        EXPECT_TRUE(text.isEmpty()) << unknown;
    }
}

}  // namespace
