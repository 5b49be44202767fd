/*
 * Pins what the call, tone, deflection and audio senders put on the wire and which arguments they
 * turn down. Accepted calls go through the shared sender table, which feeds the row's information
 * lines and OK and compares the rendered reply. Refused ones must answer 100 before anything is
 * written. The line for call holding is also tested by itself, as it is assembled from the bytes
 * of two packed integers.
 */
#include "modem/link/at_senders_call.h"

#include "sender_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SendersCall, CommandTextsPrefixesTimeoutsAndParsers) {
    // An optional number is left out at -1 but not at 0: the deflect type 0 still gives
    // AT+CTFR="1",0 and the second debug value 0 gives AT+ESWM=2,0. Dialling appends the semicolon
    // itself. The CHLD lines end in CR and LF where the others end in CR alone. Several
    // information lines are rendered with " | " between them, as in the CLCC row.
    const SenderCase cases[] = {
        {"dial", [](MeDrv* m, ATResult* r) { return AtCmdDial(m, "+4930123", r); }, "ATD+4930123;\r", "", 3000, "",
         ""},
        {"dial with modifiers", [](MeDrv* m, ATResult* r) { return AtCmdDial(m, "*31#0301234I", r); },
         "ATD*31#0301234I;\r", "", 3000, "", ""},
        {"answer", [](MeDrv* m, ATResult* r) { return AtCmdAnswer(m, r); }, "ATA\r", "", 3000, "", ""},
        {"hang up", [](MeDrv* m, ATResult* r) { return AtCmdHangUp(m, r); }, "ATH\r", "", 3000, "", ""},
        {"hold and take the other", [](MeDrv* m, ATResult* r) { return AtCmdChld(m, 2, 0, r); }, "AT+CHLD=2\r\n",
         "", 3000, "", ""},
        {"two steps", [](MeDrv* m, ATResult* r) { return AtCmdChld(m, 0x0301, 0x0002, r); },
         "AT+CHLD=12;+CHLD=3\r\n", "", 3000, "", ""},
        {"list calls", [](MeDrv* m, ATResult* r) { return AtCmdClcc(m, r); }, "AT+CLCC\r", "+CLCC", 3000,
         "\r\n+CLCC: 1,0,0,0,0,\"123\",129\r\n\r\n+CLCC: 2,1,5,0,0\r\n",
         R"("+CLCC" 1 0 0 0 0 "123" 129 | "+CLCC" 2 1 5 0 0)"},
        {"DTMF digit", [](MeDrv* m, ATResult* r) { return AtCmdVts(m, '7', r); }, "AT+VTS=7\r", "", 3000, "", ""},
        {"DTMF hash", [](MeDrv* m, ATResult* r) { return AtCmdVts(m, '#', r); }, "AT+VTS=#\r", "", 3000, "", ""},
        {"deflect with type", [](MeDrv* m, ATResult* r) { return AtCmdCtfr(m, "0301234", 129, r); },
         "AT+CTFR=\"0301234\",129\r", "", 3000, "", ""},
        {"deflect without type", [](MeDrv* m, ATResult* r) { return AtCmdCtfr(m, "0301234", -1, r); },
         "AT+CTFR=\"0301234\"\r", "", 3000, "", ""},
        {"deflect type 0", [](MeDrv* m, ATResult* r) { return AtCmdCtfr(m, "1", 0, r); }, "AT+CTFR=\"1\",0\r", "",
         3000, "", ""},
        {"last error", [](MeDrv* m, ATResult* r) { return AtCmdCeer(m, r); }, "AT+CEER\r", "+CEER", 3000,
         "\r\n+CEER: 16,\"Normal call clearing\"\r\n", R"("+CEER" 16 "Normal call clearing")"},
        {"mute query", [](MeDrv* m, ATResult* r) { return AtCmdAudioQuery(m, AudioSetting::Mute, r); }, "AT+CMUT?\r",
         "+CMUT", 3000, "\r\n+CMUT: 1\r\n", R"("+CMUT" 1)"},
        {"mute set", [](MeDrv* m, ATResult* r) { return AtCmdAudioSet(m, AudioSetting::Mute, 0, r); }, "AT+CMUT=0\r",
         "", 3000, "", ""},
        {"vibrate query", [](MeDrv* m, ATResult* r) { return AtCmdAudioQuery(m, AudioSetting::Vibrate, r); },
         "AT+CVIB?\r", "+CVIB", 3000, "\r\n+CVIB: 2\r\n", R"("+CVIB" 2)"},
        {"vibrate set", [](MeDrv* m, ATResult* r) { return AtCmdAudioSet(m, AudioSetting::Vibrate, 1, r); },
         "AT+CVIB=1\r", "", 3000, "", ""},
        {"ringer query", [](MeDrv* m, ATResult* r) { return AtCmdAudioQuery(m, AudioSetting::RingerLevel, r); },
         "AT+CRSL?\r", "+CRSL", 3000, "\r\n+CRSL: 3\r\n", R"("+CRSL" 3)"},
        {"ringer set", [](MeDrv* m, ATResult* r) { return AtCmdAudioSet(m, AudioSetting::RingerLevel, 4, r); },
         "AT+CRSL=4\r", "", 3000, "", ""},
        {"speaker query", [](MeDrv* m, ATResult* r) { return AtCmdAudioQuery(m, AudioSetting::SpeakerLevel, r); },
         "AT+CLVL?\r", "+CLVL", 3000, "\r\n+CLVL: 5\r\n", R"("+CLVL" 5)"},
        {"speaker set", [](MeDrv* m, ATResult* r) { return AtCmdAudioSet(m, AudioSetting::SpeakerLevel, 6, r); },
         "AT+CLVL=6\r", "", 3000, "", ""},
        {"voice route", [](MeDrv* m, ATResult* r) { return AtCmdEvroute(m, 1, r); }, "AT@EVROUTE=1\r", "", 3000, "",
         ""},
        {"voice record", [](MeDrv* m, ATResult* r) { return AtCmdEvrecord(m, 0, r); }, "AT@EVRECORD=0\r", "", 3000,
         "", ""},
        {"debug switch", [](MeDrv* m, ATResult* r) { return AtCmdEswm(m, 1, 1, r); }, "AT+ESWM=1,1\r", "", 3000, "",
         ""},
        {"debug switch second 0", [](MeDrv* m, ATResult* r) { return AtCmdEswm(m, 2, 0, r); }, "AT+ESWM=2,0\r", "",
         3000, "", ""},
        {"debug switch alone", [](MeDrv* m, ATResult* r) { return AtCmdEswm(m, 2, -1, r); }, "AT+ESWM=2\r", "",
         3000, "", ""},
    };
    ExpectSenderTable(cases);
}

TEST(SendersCall, NumbersAndTonesOutsideTheDialCharactersAreRefusedUnsent) {
    // A CR would end the command line early, and a semicolon or a quote would let the rest of the
    // argument run as a further command, such as +CFUN=0. The accepted characters differ by
    // sender: dialling takes the modifier I, as in *31#0301234I, while deflection refuses 123I.
    // The 260 digits are refused for length alone, as each digit is valid.
    const RefusedSender cases[] = {
        {"dial empty", [](MeDrv* m, ATResult* r) { return AtCmdDial(m, "", r); }},
        {"dial a second command", [](MeDrv* m, ATResult* r) { return AtCmdDial(m, "123;+CFUN=0", r); }},
        {"dial CR", [](MeDrv* m, ATResult* r) { return AtCmdDial(m, "123\rATH", r); }},
        {"dial quote", [](MeDrv* m, ATResult* r) { return AtCmdDial(m, "12\"3", r); }},
        {"dial beyond the command buffer", [](MeDrv* m, ATResult* r) { return AtCmdDial(m, std::string(260, '1'), r); }},
        {"tone CR", [](MeDrv* m, ATResult* r) { return AtCmdVts(m, '\r', r); }},
        {"tone semicolon", [](MeDrv* m, ATResult* r) { return AtCmdVts(m, ';', r); }},
        {"tone NUL", [](MeDrv* m, ATResult* r) { return AtCmdVts(m, '\0', r); }},
        {"deflect empty", [](MeDrv* m, ATResult* r) { return AtCmdCtfr(m, "", 129, r); }},
        {"deflect quote", [](MeDrv* m, ATResult* r) { return AtCmdCtfr(m, "1\",129;+CFUN=0;+CTFR=\"1", 129, r); }},
        {"deflect modifier", [](MeDrv* m, ATResult* r) { return AtCmdCtfr(m, "123I", 129, r); }},
    };
    ExpectRefusedUnsent(cases);
}

TEST(BuildChldLine, StepsFromTheBytesOfBothArguments) {
    struct Row {
        uint32_t operations;
        uint32_t indexes;
        const char* line;
    };
    // Byte n of the operations pairs with byte n of the indexes, lowest byte first, and a zero
    // index is not written. For 0x0301 and 0x0002 the first step is operation 1 with index 2,
    // giving 12, and the second is operation 3 alone. The lowest operation is written even when it
    // is 0; after it, a zero operation stops the walk, so the 2 in 0x00020001 is not reached.
    // Bytes are printed in decimal without a limit, hence 255255.
    const Row rows[] = {
        {2, 0, "AT+CHLD=2\r\n"},
        {1, 2, "AT+CHLD=12\r\n"},
        {1, 3, "AT+CHLD=13\r\n"},
        {0, 0, "AT+CHLD=0\r\n"},
        {0x0201, 0, "AT+CHLD=1;+CHLD=2\r\n"},
        {0x0301, 0x0002, "AT+CHLD=12;+CHLD=3\r\n"},
        {0x04030201, 0x01000000, "AT+CHLD=1;+CHLD=2;+CHLD=3;+CHLD=41\r\n"},
        {0x00020001, 0x00050000, "AT+CHLD=1\r\n"},  // a zero operation ends the steps
        {0x0002, 0x0700, "AT+CHLD=2\r\n"},          // an index without its operation is not a step
        {0xFF, 0xFF, "AT+CHLD=255255\r\n"},
    };
    for (const Row& r : rows) {
        // These rows have no name, so the arguments identify them, in hex like the table: 0x0301
        // shows as 301.
        SCOPED_TRACE(testing::Message() << std::hex << r.operations << " " << r.indexes);
        EXPECT_EQ(BuildChldLine(r.operations, r.indexes), r.line);
    }
}

}  // namespace
