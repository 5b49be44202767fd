/*
 * Pins the wire text of the cell broadcast commands. The first test sends each command through the
 * shared sender table and compares line, prefix, time-out and parsed reply. The second needs no
 * engine: it checks the lines built from mode, language switch, schemes and channels, in sending
 * order, and the empty list that results when a text in use holds a quote or CR.
 */
#include "modem/link/at_senders_broadcast.h"

#include "sender_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SendersBroadcast, CommandTextsPrefixesTimeoutsAndParsers) {
    const SenderCase cases[] = {
        {"setting line as given",
         [](MeDrv* m, ATResult* r) { return AtCmdCscbSet(m, "AT+CSCB=0, \"\",\"\",1\r", r); },
         "AT+CSCB=0, \"\",\"\",1\r", "", 3000, "", ""},
        {"query", [](MeDrv* m, ATResult* r) { return AtCmdCscbQuery(m, r); }, "AT+CSCB?\r", "+CSCB", 3000,
         "\r\n+CSCB: 0,\"50,4352\",\"\",1\r\n", R"("+CSCB" 0 "50,4352" "" 1)"},
        {"ETWS query", [](MeDrv* m, ATResult* r) { return AtCmdEtwsQuery(m, r); }, "AT+ETWS?\r", "+ETWS", 3000,
         "\r\n+ETWS: 6\r\n", R"("+ETWS" 6)"},
        {"ETWS set", [](MeDrv* m, ATResult* r) { return AtCmdEtws(m, 5, r); }, "AT+ETWS=5\r", "", 3000, "", ""},
    };
    ExpectSenderTable(cases);
}

TEST(BuildCscbLines, LinesInSendingOrder) {
    struct Row {
        const char* name;
        int m;
        bool all;
        const char* dcs;
        const char* mids;
        std::vector<std::string> lines;
    };
    const std::string cur = "0-3,5";
    // With m 0 and all false the builder first withdraws the schemes in cur under mode 1, then
    // accepts the wanted ones under mode 0: "1,2" with channel 50 gives AT+CSCB=1,"50","0-3,5" and
    // then AT+CSCB=0,"50","1,2". With m 1 and all false only the refusing line is built and cur
    // does not appear. Blanks after commas are part of the compared text.
    const Row rows[] = {
        {"all languages with channels", 0, true, "1,2", "50,4352", {"AT+CSCB=0,\"50,4352\",\"\"\r",
                                                                    "AT+CSCB=0,\"50,4352\",\"\",1\r"}},
        {"all languages without channels", 1, true, "", "", {"AT+CSCB=1, \"\",\"\"\r", "AT+CSCB=1, \"\",\"\",1\r"}},
        {"accept both lists", 0, false, "1,2", "50", {"AT+CSCB=1,\"50\",\"0-3,5\"\r", "AT+CSCB=0,\"50\",\"1,2\"\r"}},
        {"refuse both lists", 1, false, "1,2", "50", {"AT+CSCB=1,\"50\",\"1,2\"\r"}},
        {"accept schemes only", 0, false, "1", "", {"AT+CSCB=1, \"\", \"0-3,5\"\r", "AT+CSCB=0, \"\", \"1\"\r"}},
        {"refuse schemes only", 1, false, "1", "", {"AT+CSCB=1, \"\", \"1\"\r"}},
        // The withdrawal names the current schemes in the identifier position.
        {"accept channels only", 0, false, "", "50-60", {"AT+CSCB=1,\"0-3,5\",\"\"\r", "AT+CSCB=0, \"50-60\",\"\"\r"}},
        {"refuse channels only", 1, false, "", "50-60", {"AT+CSCB=1, \"50-60\",\"\"\r"}},
        {"accept nothing listed", 0, false, "", "", {"AT+CSCB=1\r", "AT+CSCB=0\r"}},
        {"refuse nothing listed", 1, false, "", "", {"AT+CSCB=1\r"}},
        {"quote in channels", 0, true, "", "5\"", {}},
        {"CR in schemes", 0, false, "1\r", "", {}},
        {"schemes ignored with all languages", 0, true, "\"", "", {"AT+CSCB=0, \"\",\"\"\r",
                                                                  "AT+CSCB=0, \"\",\"\",1\r"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BuildCscbLines(r.m, r.all, r.dcs, r.mids, cur), r.lines);
    }
    // The wanted scheme is a plain 1, so the quote in the current schemes alone must empty the
    // list.
    EXPECT_EQ(BuildCscbLines(0, false, "1", "", "1\"2"), std::vector<std::string>{}) << "current schemes are checked";
}

}  // namespace
