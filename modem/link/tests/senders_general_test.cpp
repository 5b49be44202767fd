// The wire table of the general, network, SIM, message and phonebook
// senders: every sender's exact line, expected prefix, time-out and line
// procedure, and the arguments each refuses without writing.

#include "modem/link/at_senders_general.h"
#include "modem/link/at_senders_network.h"
#include "modem/link/at_senders_sim.h"
#include "modem/link/at_senders_sms.h"

#include "engine_harness.h"
#include "sender_table.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Send = std::function<int(MeDrv*, ATResult*)>;

// The defaults describe a plain setting command: no prefix, 3000, no parser and the common line
// procedure. A row therefore lists its fields only up to the last one that differs; CMGR has to
// give all seven to name its own procedure. In a refused row the fields behind the empty line are
// not looked at.
struct Row {
    const char* name;
    Send send;
    std::string line;  // the exact line written; empty: refused with 100, nothing written
    std::string prefix = {};
    int timeoutMs = 3000;
    // Independent of the prefix: the CMER rows expect a prefix without a parser, while CGSN and
    // the CLCK setting rows have a parser without a prefix.
    ReplyParser parser = nullptr;
    LineProcFn proc = AtLineProc;
};

// Runs all rows on one engine, each sender started through the harness so that the engine's fields
// can be inspected while the command still waits for its reply. Each accepted row has to be
// answered and finished before the next one starts.
void ExpectRows(const std::vector<Row>& rows) {
    EngineHarness h;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Constructed ahead of the send, because the time-out is read back from the text it
        // captured.
        twl::TraceCapture trace;
        // The list of writes grows over all rows, so the count so far marks the place of this
        // row's line: after two written rows it is 2. Refused rows leave it unchanged.
        const size_t before = h.Writes().size();
        ATResult result;
        // The lambda refers to row and result, which live for this iteration only; both paths
        // below call f.get() before leaving it.
        auto f = h.Start([&] { return row.send(h.me(), &result); });
        if (row.line.empty()) {
            // Getting the result first means the sender has ended, so a late write cannot slip
            // past the count compared next.
            EXPECT_EQ(f.get(), RESULT_ERROR);
            EXPECT_EQ(h.Writes().size(), before);
            continue;
        }
        // Waiting for the line comes before the checks below: until it is out, the engine's fields
        // may still hold what the previous row left.
        EXPECT_EQ(h.WaitWrite(before), row.line);
        {
            // The sender is still in progress, so the fields are read under the engine's lock,
            // which is given back before the reply is fed.
            std::lock_guard<std::recursive_mutex> lock(h.me()->AtProcLock);
            EXPECT_EQ(std::string(h.me()->expectedPrefix), row.prefix);
            EXPECT_EQ(h.me()->atproc.fn, row.proc);
            EXPECT_EQ(h.me()->atproc.parser, row.parser);
        }
        EXPECT_EQ(TimeoutFromTrace(trace.text()), row.timeoutMs);
        // A bare OK without an information line ends queries too, with RESULT_OK. This table thus
        // checks which parser is registered, not what it makes of a reply.
        h.Feed("\r\nOK\r\n");
        EXPECT_EQ(f.get(), RESULT_OK);
    }
}

TEST(SenderTable, GeneralIdentityAndPower) {
    const int cmerAll[6] = {1, 0, 0, 1, 0, 0};
    // The first negative value ends the list, so the 5 behind the -1 must not appear: the line is
    // AT+CMER=1,0,0,2.
    const int cmerStop[6] = {1, 0, 0, 2, -1, 5};
    // A negative value in front leaves nothing to write, yet the command is still sent, as
    // AT+CMER= with no values.
    const int cmerNone[6] = {-1, 1, 1, 1, 1, 1};
    const int cmerPower[6] = {1, 0, 0, 1, -1, -1};
    // CFUN and ESLN wait 9000 where the other rows keep 3000. The second CFUN value is left out at
    // -1 and written at 0. A CSCS name that is null or holds a quote is refused.
    ExpectRows({
        {"ATE0", [](MeDrv* me, ATResult* r) { return AtCmdEcho(me, r); }, "ATE0\r"},
        {"CMEE", [](MeDrv* me, ATResult* r) { return AtCmdCmee(me, 1, r); }, "AT+CMEE=1\r"},
        {"CGSN", [](MeDrv* me, ATResult* r) { return AtCmdCgsn(me, r); }, "AT+CGSN\r", "", 3000, ParseRawLineReply},
        {"CIMI", [](MeDrv* me, ATResult* r) { return AtCmdCimi(me, r); }, "AT+CIMI\r", "", 3000, ParseRawLineReply},
        {"CGMR", [](MeDrv* me, ATResult* r) { return AtCmdCgmr(me, r); }, "AT+CGMR\r", "", 3000, ParseCgmrReply},
        {"EGMR", [](MeDrv* me, ATResult* r) { return AtCmdEgmr(me, 0, 0, r); }, "AT+EGMR=0,0\r", "+EGMR", 3000,
         ParseEgmrReply},
        {"CFUN one", [](MeDrv* me, ATResult* r) { return AtCmdCfun(me, 4, -1, r); }, "AT+CFUN=4\r", "", 9000},
        {"CFUN two", [](MeDrv* me, ATResult* r) { return AtCmdCfun(me, 1, 0, r); }, "AT+CFUN=1,0\r", "", 9000},
        {"CFUN?", [](MeDrv* me, ATResult* r) { return AtCmdCfunQuery(me, r); }, "AT+CFUN?\r", "+CFUN", 3000,
         ParseIntReply},
        {"ESLN", [](MeDrv* me, ATResult* r) { return AtCmdEsln(me, r); }, "AT+ESLN\r", "", 9000},
        {"ESLP", [](MeDrv* me, ATResult* r) { return AtCmdEslp(me, 0, r); }, "AT+ESLP=0\r"},
        {"CMER six", [&](MeDrv* me, ATResult* r) { return AtCmdCmer(me, cmerAll, r); }, "AT+CMER=1,0,0,1,0,0\r",
         "+CMER"},
        {"CMER stops at negative", [&](MeDrv* me, ATResult* r) { return AtCmdCmer(me, cmerStop, r); },
         "AT+CMER=1,0,0,2\r", "+CMER"},
        {"CMER none", [&](MeDrv* me, ATResult* r) { return AtCmdCmer(me, cmerNone, r); }, "AT+CMER=\r", "+CMER"},
        {"CMER power", [&](MeDrv* me, ATResult* r) { return AtCmdCmer(me, cmerPower, r); }, "AT+CMER=1,0,0,1\r",
         "+CMER"},
        {"EIND query", [](MeDrv* me, ATResult* r) { return AtCmdEindQuery(me, r); }, "AT+EIND\r", "+EIND", 3000,
         ParseIntReply},
        {"EIND set", [](MeDrv* me, ATResult* r) { return AtCmdEind(me, 255, r); }, "AT+EIND=255\r"},
        {"CSCS", [](MeDrv* me, ATResult* r) { return AtCmdCscs(me, "UCS2", r); }, "AT+CSCS=\"UCS2\"\r", "+CSCS"},
        {"CSCS quote", [](MeDrv* me, ATResult* r) { return AtCmdCscs(me, "IRA\"", r); }, ""},
        {"CSCS null", [](MeDrv* me, ATResult* r) { return AtCmdCscs(me, nullptr, r); }, ""},
    });
}

TEST(SenderTable, NetworkAndRegistration) {
    // The two numbers sent for each accepted type, 0 to 15. The rows for -1 and 16 below pin both
    // ends of that range.
    const std::vector<std::pair<int, std::string>> erat = {
        {0, "0,0"}, {1, "1,0"},  {2, "2,0"},  {3, "2,2"},  {4, "2,1"},  {5, "3,0"},  {6, "4,0"},  {7, "4,4"},
        {8, "4,1"}, {9, "5,0"}, {10, "5,4"}, {11, "5,2"}, {12, "6,0"}, {13, "6,4"}, {14, "6,2"}, {15, "6,1"},
    };
    // COPS drops trailing values that are -1 or null. An empty operator is written as "" only when
    // an access type follows, which keeps that type in fourth place: AT+COPS=1,2,"",2 against
    // AT+COPS=1,2. The rows that pass an operator text, even an empty one, expect 300000; those
    // with a null operator expect 180000. CEREG? shares the parser of CREG?, while CGREG? has its
    // own.
    std::vector<Row> rows = {
        {"CREG", [](MeDrv* me, ATResult* r) { return AtCmdCreg(me, 2, r); }, "AT+CREG=2\r"},
        {"CGREG", [](MeDrv* me, ATResult* r) { return AtCmdCgreg(me, 0, r); }, "AT+CGREG=0\r"},
        {"CEREG", [](MeDrv* me, ATResult* r) { return AtCmdCereg(me, 2, r); }, "AT+CEREG=2\r"},
        {"CREG?", [](MeDrv* me, ATResult* r) { return AtCmdCregQuery(me, r); }, "AT+CREG?\r", "+CREG", 3000,
         ParseCregReply},
        {"CGREG?", [](MeDrv* me, ATResult* r) { return AtCmdCgregQuery(me, r); }, "AT+CGREG?\r", "+CGREG", 3000,
         ParseCgregReply},
        {"CEREG?", [](MeDrv* me, ATResult* r) { return AtCmdCeregQuery(me, r); }, "AT+CEREG?\r", "+CEREG", 3000,
         ParseCregReply},
        {"ECSQ", [](MeDrv* me, ATResult* r) { return AtCmdEcsq(me, 1, r); }, "AT+ECSQ=1\r"},
        {"CESQ", [](MeDrv* me, ATResult* r) { return AtCmdCesq(me, r); }, "AT+CESQ\r", "+CESQ", 3000, ParseCesqReply},
        {"CSQ", [](MeDrv* me, ATResult* r) { return AtCmdCsq(me, r); }, "AT+CSQ\r", "+CSQ", 3000, ParseCsqReply},
        {"COPS all four", [](MeDrv* me, ATResult* r) { return AtCmdCops(me, 1, 2, "46000", 7, r); },
         "AT+COPS=1,2,\"46000\",7\r", "", 300000},
        {"COPS act with empty text", [](MeDrv* me, ATResult* r) { return AtCmdCops(me, 1, 2, "", 2, r); },
         "AT+COPS=1,2,\"\",2\r", "", 300000},
        {"COPS operator", [](MeDrv* me, ATResult* r) { return AtCmdCops(me, 1, 2, "46001", -1, r); },
         "AT+COPS=1,2,\"46001\"\r", "", 300000},
        {"COPS empty operator", [](MeDrv* me, ATResult* r) { return AtCmdCops(me, 1, 2, "", -1, r); },
         "AT+COPS=1,2\r", "", 300000},
        {"COPS mode alone", [](MeDrv* me, ATResult* r) { return AtCmdCops(me, 0, -1, nullptr, -1, r); },
         "AT+COPS=0\r", "", 180000},
        {"COPS format", [](MeDrv* me, ATResult* r) { return AtCmdCops(me, 3, 2, nullptr, -1, r); },
         "AT+COPS=3,2\r", "", 180000},
        {"COPS quote", [](MeDrv* me, ATResult* r) { return AtCmdCops(me, 1, 2, "460\",0", -1, r); }, ""},
        {"COPS?", [](MeDrv* me, ATResult* r) { return AtCmdCopsQuery(me, r); }, "AT+COPS?\r", "+COPS", 180000,
         ParseCopsReply},
        {"COPS=?", [](MeDrv* me, ATResult* r) { return AtCmdCopsList(me, r); }, "AT+COPS=?\r", "+COPS", 180000,
         ParseCopsListReply},
        {"ERAT?", [](MeDrv* me, ATResult* r) { return AtCmdEratQuery(me, r); }, "AT+ERAT?\r", "+ERAT", 180000,
         ParseEratReply},
        {"ERAT -1", [](MeDrv* me, ATResult* r) { return AtCmdErat(me, -1, r); }, ""},
        {"ERAT 16", [](MeDrv* me, ATResult* r) { return AtCmdErat(me, 16, r); }, ""},
        {"PSBEARER", [](MeDrv* me, ATResult* r) { return AtCmdPsbearer(me, 0, r); }, "AT+PSBEARER=0\r"},
    };
    std::vector<std::string> names;
    // The rows keep c_str() pointers into these strings. Growing the vector would move the
    // strings, and the characters of short ones such as "ERAT type 0" may move with them, leaving
    // the pointers dangling. The reserve has to cover every name pushed below, and names has to
    // outlive ExpectRows.
    names.reserve(erat.size());
    for (const auto& [type, form] : erat) {
        names.push_back("ERAT type " + std::to_string(type));
        // The lambda runs later, inside ExpectRows, so it carries its own copy of the number.
        const int t = type;
        rows.push_back({names.back().c_str(), [t](MeDrv* me, ATResult* r) { return AtCmdErat(me, t, r); },
                        "AT+ERAT=" + form + "\r", "", 180000});
    }
    ExpectRows(rows);
}

TEST(SenderTable, SimAndSecurity) {
    // A second PIN that is null or empty is left out, but a null first one is refused, as are
    // texts with a quote, CR, LF or Ctrl-Z. Unblocking picks the command by facility: SC gives
    // EPIN1, P2 gives EPIN2. CLCK names a prefix only for the query, mode 2, though its parser
    // stays the same. Its class is dropped without a password, since it would otherwise land in
    // the password's place: the line is AT+CLCK="SC",0.
    ExpectRows({
        {"CPIN", [](MeDrv* me, ATResult* r) { return AtCmdCpin(me, "1234", "", r); }, "AT+CPIN=\"1234\"\r"},
        {"CPIN null new", [](MeDrv* me, ATResult* r) { return AtCmdCpin(me, "1234", nullptr, r); },
         "AT+CPIN=\"1234\"\r"},
        {"CPIN with new", [](MeDrv* me, ATResult* r) { return AtCmdCpin(me, "12345678", "4321", r); },
         "AT+CPIN=\"12345678\",\"4321\"\r"},
        {"CPIN quote", [](MeDrv* me, ATResult* r) { return AtCmdCpin(me, "12\"34", "", r); }, ""},
        {"CPIN CR in new", [](MeDrv* me, ATResult* r) { return AtCmdCpin(me, "1234", "1\r", r); }, ""},
        {"CPIN null", [](MeDrv* me, ATResult* r) { return AtCmdCpin(me, nullptr, "", r); }, ""},
        {"CPIN?", [](MeDrv* me, ATResult* r) { return AtCmdCpinQuery(me, r); }, "AT+CPIN?\r", "+CPIN", 3000,
         ParseTextReply},
        {"EPINC?", [](MeDrv* me, ATResult* r) { return AtCmdEpincQuery(me, r); }, "AT+EPINC?\r", "+EPINC", 3000,
         ParseEpincReply},
        {"CPINR", [](MeDrv* me, ATResult* r) { return AtCmdCpinr(me, "SIM PIN", r); }, "AT+CPINR=\"SIM PIN\"\r",
         "+CPINR", 3000, ParseCpinrReply},
        {"CPINR quote", [](MeDrv* me, ATResult* r) { return AtCmdCpinr(me, "SIM\"", r); }, ""},
        {"EPIN2?", [](MeDrv* me, ATResult* r) { return AtCmdEpin2Query(me, r); }, "AT+EPIN2?\r", "+EPIN2", 3000,
         ParseQuotedTextReply},
        {"EPIN2", [](MeDrv* me, ATResult* r) { return AtCmdEpin2(me, "5678", "", r); }, "AT+EPIN2=\"5678\"\r"},
        {"EPIN2 with new", [](MeDrv* me, ATResult* r) { return AtCmdEpin2(me, "5678", "8765", r); },
         "AT+EPIN2=\"5678\",\"8765\"\r"},
        {"EPIN2 Ctrl-Z", [](MeDrv* me, ATResult* r) { return AtCmdEpin2(me, "56\x1a", "", r); }, ""},
        {"unblock SC", [](MeDrv* me, ATResult* r) { return AtCmdUnblock(me, "11112222", "1234", "SC", r); },
         "AT+EPIN1=\"11112222\",\"1234\"\r"},
        {"unblock P2", [](MeDrv* me, ATResult* r) { return AtCmdUnblock(me, "33334444", "5678", "P2", r); },
         "AT+EPIN2=\"33334444\",\"5678\"\r"},
        {"unblock LF", [](MeDrv* me, ATResult* r) { return AtCmdUnblock(me, "3333\n", "5678", "P2", r); }, ""},
        {"unblock null facility", [](MeDrv* me, ATResult* r) { return AtCmdUnblock(me, "1", "2", nullptr, r); },
         ""},
        {"CPWD", [](MeDrv* me, ATResult* r) { return AtCmdCpwd(me, "SC", "1234", "4321", r); },
         "AT+CPWD=\"SC\",\"1234\",\"4321\"\r", "", 180000},
        {"CPWD quote", [](MeDrv* me, ATResult* r) { return AtCmdCpwd(me, "SC", "1234", "43\"", r); }, ""},
        {"CLCK query", [](MeDrv* me, ATResult* r) { return AtCmdClck(me, "SC", 2, nullptr, -1, r); },
         "AT+CLCK=\"SC\",2\r", "+CLCK", 3000, ParseClckReply},
        {"CLCK password", [](MeDrv* me, ATResult* r) { return AtCmdClck(me, "SC", 1, "1234", -1, r); },
         "AT+CLCK=\"SC\",1,\"1234\"\r", "", 3000, ParseClckReply},
        {"CLCK class", [](MeDrv* me, ATResult* r) { return AtCmdClck(me, "AO", 0, "0000", 1, r); },
         "AT+CLCK=\"AO\",0,\"0000\",1\r", "", 3000, ParseClckReply},
        {"CLCK class without password", [](MeDrv* me, ATResult* r) { return AtCmdClck(me, "SC", 0, "", 1, r); },
         "AT+CLCK=\"SC\",0\r", "", 3000, ParseClckReply},
        {"CLCK quote", [](MeDrv* me, ATResult* r) { return AtCmdClck(me, "SC", 1, "1\"", -1, r); }, ""},
        {"ESIMS?", [](MeDrv* me, ATResult* r) { return AtCmdEsimsQuery(me, r); }, "AT+ESIMS?\r", "+ESIMS", 3000,
         ParseIntReply},
    });
}

TEST(SenderTable, MessagesAndPhonebook) {
    // CNMI cuts -1 values from the end only, unlike CMER: 2,-1,2,-1,-1 is sent as 2,-1,2, and the
    // first value is written even at -1. CPMS repeats its first store and adds the other when one
    // is given, so ME and SM become "ME","ME","SM". CPBW with an index erases that entry and does
    // not look at the text, even a bad one; with -1 it writes the text after the equals sign, and
    // refuses null or text that carries a further command.
    ExpectRows({
        {"CMGF", [](MeDrv* me, ATResult* r) { return AtCmdCmgf(me, 0, r); }, "AT+CMGF=0\r"},
        {"CSCA", [](MeDrv* me, ATResult* r) { return AtCmdCsca(me, "+8613800200500", r); },
         "AT+CSCA=\"+8613800200500\"\r"},
        {"CSCA not a number", [](MeDrv* me, ATResult* r) { return AtCmdCsca(me, "+86\",145", r); }, ""},
        {"CSCA empty", [](MeDrv* me, ATResult* r) { return AtCmdCsca(me, "", r); }, ""},
        {"CSCA?", [](MeDrv* me, ATResult* r) { return AtCmdCscaQuery(me, r); }, "AT+CSCA?\r", "+CSCA", 3000,
         ParseCscaReply},
        {"CNMI five", [](MeDrv* me, ATResult* r) { return AtCmdCnmi(me, 2, 1, 2, 1, 1, r); }, "AT+CNMI=2,1,2,1,1\r"},
        {"CNMI trailing", [](MeDrv* me, ATResult* r) { return AtCmdCnmi(me, 2, 1, -1, -1, -1, r); }, "AT+CNMI=2,1\r"},
        {"CNMI first only", [](MeDrv* me, ATResult* r) { return AtCmdCnmi(me, 0, -1, -1, -1, -1, r); }, "AT+CNMI=0\r"},
        {"CNMI first -1", [](MeDrv* me, ATResult* r) { return AtCmdCnmi(me, -1, -1, -1, -1, -1, r); },
         "AT+CNMI=-1\r"},
        {"CNMI inner -1", [](MeDrv* me, ATResult* r) { return AtCmdCnmi(me, 2, -1, 2, -1, -1, r); },
         "AT+CNMI=2,-1,2\r"},
        {"CPMS two", [](MeDrv* me, ATResult* r) { return AtCmdCpms(me, "SM", "", r); }, "AT+CPMS=\"SM\",\"SM\"\r",
         "+CPMS", 3000, ParseCpmsSetReply},
        {"CPMS three", [](MeDrv* me, ATResult* r) { return AtCmdCpms(me, "ME", "SM", r); },
         "AT+CPMS=\"ME\",\"ME\",\"SM\"\r", "+CPMS", 3000, ParseCpmsSetReply},
        {"CPMS quote", [](MeDrv* me, ATResult* r) { return AtCmdCpms(me, "S\"M", nullptr, r); }, ""},
        {"CPMS?", [](MeDrv* me, ATResult* r) { return AtCmdCpmsQuery(me, r); }, "AT+CPMS?\r", "+CPMS", 3000,
         ParseCpmsReply},
        {"ESMSS", [](MeDrv* me, ATResult* r) { return AtCmdEsmss(me, 1, r); }, "AT+ESMSS=1\r"},
        {"EQSI", [](MeDrv* me, ATResult* r) { return AtCmdEqsi(me, "SM", r); }, "AT+EQSI=\"SM\"\r", "+EQSI", 3000,
         ParseEqsiReply},
        {"EQSI CR", [](MeDrv* me, ATResult* r) { return AtCmdEqsi(me, "SM\r", r); }, ""},
        {"CMGD", [](MeDrv* me, ATResult* r) { return AtCmdCmgd(me, 3, -1, r); }, "AT+CMGD=3\r", "", 180000},
        {"CMGD flag", [](MeDrv* me, ATResult* r) { return AtCmdCmgd(me, 1, 4, r); }, "AT+CMGD=1,4\r", "", 180000},
        {"CMGR", [](MeDrv* me, ATResult* r) { return AtCmdCmgr(me, 7, r); }, "AT+CMGR=7\r", "+CMGR", 3000,
         ParseCmgrReply, SmsReadProc},
        {"CPBS=?", [](MeDrv* me, ATResult* r) { return AtCmdCpbsList(me, r); }, "AT+CPBS=?\r", "+CPBS", 3000,
         ParseCpbsListReply},
        {"CPBS", [](MeDrv* me, ATResult* r) { return AtCmdCpbs(me, "SM", r); }, "AT+CPBS=\"SM\"\r"},
        {"CPBS LF", [](MeDrv* me, ATResult* r) { return AtCmdCpbs(me, "SM\n", r); }, ""},
        {"CPBS?", [](MeDrv* me, ATResult* r) { return AtCmdCpbsQuery(me, r); }, "AT+CPBS?\r", "+CPBS", 3000,
         ParseCpbsReply},
        {"CPBR=?", [](MeDrv* me, ATResult* r) { return AtCmdCpbrRange(me, r); }, "AT+CPBR=?\r", "+CPBR", 3000,
         ParseCpbrRangeReply},
        {"CPBR", [](MeDrv* me, ATResult* r) { return AtCmdCpbr(me, 12, r); }, "AT+CPBR=12\r", "+CPBR", 3000,
         ParseCpbrReply},
        {"CPBW erase", [](MeDrv* me, ATResult* r) { return AtCmdCpbw(me, 5, ",\"1\",129,\"x\"", r); },
         "AT+CPBW=5\r"},
        {"CPBW erase ignores bad text", [](MeDrv* me, ATResult* r) { return AtCmdCpbw(me, 5, "\r", r); },
         "AT+CPBW=5\r"},
        {"CPBW write", [](MeDrv* me, ATResult* r) { return AtCmdCpbw(me, -1, "3,\"+123\",145,\"0041\"", r); },
         "AT+CPBW=3,\"+123\",145,\"0041\"\r"},
        {"CPBW write bad", [](MeDrv* me, ATResult* r) { return AtCmdCpbw(me, -1, ",\"1\",129,\"a\";+CFUN=0", r); },
         ""},
        {"CPBW null", [](MeDrv* me, ATResult* r) { return AtCmdCpbw(me, -1, nullptr, r); }, ""},
    });
}

TEST(SenderTable, LineThatDoesNotFitIsRefused) {
    // 255 characters with the terminator fit; one more does not.
    const std::string name254(254 - std::string("AT+CPBS=\"\"").size(), 'A');
    // The numbers in the names count the line without its CR, not the name itself. The frame
    // AT+CPBS="" takes 10 characters, so name254 holds 244 and its line is 244 + 10 + 1 = 255
    // long. One more A makes 256, which is refused.
    const std::string name255 = name254 + "A";
    ExpectRows({
        {"fits", [&](MeDrv* me, ATResult* r) { return AtCmdCpbs(me, name254.c_str(), r); },
         "AT+CPBS=\"" + name254 + "\"\r"},
        {"too long", [&](MeDrv* me, ATResult* r) { return AtCmdCpbs(me, name255.c_str(), r); }, ""},
    });
}

// A null engine is answered with the error code by a plain query as well as by senders that take
// texts. The texts here are valid, so the absent engine is the only reason to refuse.
TEST(SenderTable, AbsentEngineAnswers100) {
    ATResult r;
    EXPECT_EQ(AtCmdCfunQuery(nullptr, &r), RESULT_ERROR);
    EXPECT_EQ(AtCmdCpin(nullptr, "1234", "", &r), RESULT_ERROR);
    EXPECT_EQ(AtCmdCpms(nullptr, "SM", "", &r), RESULT_ERROR);
}

}  // namespace
