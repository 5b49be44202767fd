/*
 * Offers single modem lines to the report dispatcher and checks which it takes as reports, which
 * it declines so that a waiting command can have them, and which tokens it delivers. Offer is the
 * common path: it sends a line and a UrcContext through UrcDispatchLine and turns what reached the
 * sink into one string to compare. The context brings in the report mode and the waiting command,
 * and carries the last access technology and a half-received two-line report from one line to the
 * next. Tests about such carried state therefore offer several lines with the same context.
 */
#include "modem/link/urc_handlers.h"

#include "at_test_util.h"

#include <gtest/gtest.h>

#include <bitset>
#include <string>
#include <vector>

namespace {

// Records every delivered report as "<id>: <tokens>" ("<id>: (no line)" for a
// report without a line); callbacks can be switched off per id.
class RecordingSink : public UrcSink {
public:
    // Each id starts with a callback; a test resets a single bit to play a missing one.
    RecordingSink() { enabled.set(); }
    // The test() call checks its range and throws for an id outside the bitset, so a wrong id
    // cannot pass unnoticed.
    bool HasCallback(int id) const override { return enabled.test(static_cast<size_t>(id)); }
    // Records whatever it is given, even for an id whose bit is off. Respecting HasCallback is
    // left to the dispatcher, which is how the tests can see whether it asks.
    void Deliver(int id, ATResult& report) override {
        EXPECT_EQ(report.status, 0);
        const std::string body = report.lines.empty() ? "(no line)" : RenderResult(report);
        reports.push_back(std::to_string(id) + ": " + body);
    }
    std::bitset<kUrcIdCount> enabled;
    std::vector<std::string> reports;
};

// One row of the table: a line, the context it arrives in and the outcome. Rows that leave out the
// last two members describe a line that comes while no command waits.
struct UrcCase {
    const char* name;
    // Becomes the context's reportMode: 0 and 1 select the first and second model's forms, 2
    // stands for an unknown model.
    int mode;
    const char* line;
    const char* expected;     // the delivered report, or "declined"
    // Null means no command is waiting. An empty string means that one is waiting but expects no
    // prefix, as in the row where NO CARRIER ends a dial.
    const char* pending = nullptr;  // the expected prefix of a command waiting for its reply
    bool call = false;        // that command is a dial
};

// Gives the delivered report's text when the line was taken with exactly one report, otherwise a
// description such as "taken, 0 reports". A line that was declined yet still delivered something
// gets a text of its own, so it cannot pass for a plain "declined".
std::string Offer(const char* line, UrcContext& ctx, RecordingSink& sink) {
    // Without this, the reports of an earlier line would be counted with this one's.
    sink.reports.clear();
    const bool taken = UrcDispatchLine(line, ctx, sink);
    if (!taken)
        return sink.reports.empty() ? "declined" : "declined but delivered";
    return sink.reports.size() == 1 ? sink.reports[0] : "taken, " + std::to_string(sink.reports.size()) + " reports";
}

// The number in front of an expected report is its id. The tokens need not mirror the line, as
// handlers cut, fill in and convert: "+ECSQ" with ten values delivers the first eight, "+CUSD"
// without a coding scheme gets a 0, "+CSSU: 0,"123"" gets a 0 between code and number, and bare
// hexadecimal fields come out as strings. The -1 that ends "+CMTI" and "+ETWS" is not in the line
// either: it is the access technology, unknown in a new context.
const UrcCase kCases[] = {
    // SIM and signal.
    {"esims in", 0, "+ESIMS: 1,9", R"(0: "+ESIMS" 1 9)"},
    {"esims out", 1, "+ESIMS: 0,13", R"(0: "+ESIMS" 0 13)"},
    {"esims reply", 0, "+ESIMS: 1", "declined"},
    {"ecsq five", 0, "+ECSQ: 20,99,-80,-10,3", R"(2: "+ECSQ" 20 99 -80 -10 3)"},
    {"ecsq ten", 0, "+ECSQ: 1,2,3,4,5,6,7,8,9,10", R"(2: "+ECSQ" 1 2 3 4 5 6 7 8)"},
    {"ecsq two", 0, "+ECSQ: 1,2", R"(2: "+ECSQ" 1 2)"},
    {"ecsq reply", 0, "+ECSQ: 1", "declined"},
    // Registration, first model. A line that starts with <n> is the reply of
    // a pending query of its kind; otherwise it is a report, <n> skipped.
    {"creg stat", 0, "+CREG: 1", R"(1: "+CREG" 1)"},
    {"creg query reply", 0, "+CREG: 2,1", "declined", "+CREG"},
    {"creg n stat, no query", 0, "+CREG: 2,1", R"(1: "+CREG" 1)"},
    {"creg n stat, other query", 0, "+CREG: 2,1", R"(1: "+CREG" 1)", "+CGREG"},
    {"creg lac ci", 0, R"(+CREG: 1,"1A2B","00C3")", R"(1: "+CREG" 1 "1A2B" "00C3")"},
    {"creg lac ci, query pending", 0, R"(+CREG: 1,"1A2B","00C3")", R"(1: "+CREG" 1 "1A2B" "00C3")", "+CREG"},
    {"creg act", 0, R"(+CREG: 1,"1A2B","00C3",2)", R"(1: "+CREG" 1 "1A2B" "00C3" 2)"},
    {"creg n stat lac ci", 0, R"(+CREG: 2,1,"1A2B","00C3")", "declined", "+CREG"},
    {"creg four commas", 0, R"(+CREG: 2,1,"1A2B","00C3",2)", "declined", "+CREG"},
    {"creg report with n", 0, R"(+CREG: 2,5,"0502","0404736D")", R"(1: "+CREG" 5 "0502" "0404736D")"},
    {"cereg first model", 0, R"(+CEREG: 1,"1A2B","00C3",7)", "declined"},
    {"cgreg stat", 0, "+CGREG: 1", R"(3: "+CGREG" 1)"},
    // Registration, second model.
    {"creg reject", 1, R"(+CREG: 1,"1A2B","00C3",7,0,11)", R"(1: "+CREG" 1 "1A2B" "00C3" 7 0 11)"},
    {"creg six commas", 1, R"(+CREG: 2,1,"1A2B","00C3",7,0,11)", "declined", "+CREG"},
    {"creg cause type only", 1, R"(+CREG: 1,"1A2B","00C3",7,0)", R"(1: "+CREG" 1 "1A2B" "00C3" 7 0)", "+CREG"},
    {"cereg act", 1, R"(+CEREG: 1,"1A2B","00C3",7)", R"(4: "+CEREG" 1 "1A2B" "00C3" 7)"},
    {"cgreg rac", 1, R"(+CGREG: 1,"1A2B","00C3",2,"01",0,11)", R"(3: "+CGREG" 1 "1A2B" "00C3" 2 "01" 0 11)"},
    {"cgreg cause type only", 1, R"(+CGREG: 1,"1A2B","00C3",2,"01",0)", R"(3: "+CGREG" 1 "1A2B" "00C3" 2 "01" 0)"},
    {"cgreg four commas", 1, R"(+CGREG: 1,"1A2B","00C3",2,"01")", R"(3: "+CGREG" 1 "1A2B" "00C3" 2 "01")"},
    {"cgreg reply without rac", 1, R"(+CGREG: 2,1,"8BE3","00002B5D",3)", "declined", "+CGREG"},
    {"cgreg report without rac", 1, R"(+CGREG: 1,"8BE3","00002B5D",3)", R"(3: "+CGREG" 1 "8BE3" "00002B5D" 3)",
     "+CGREG"},
    // Registration with bare and blank-padded hexadecimal fields.
    {"creg bare lac ci reply", 1, "+CREG: 2,1,8BE3,2BAF", "declined", "+CREG"},
    {"creg bare lac ci report with n", 1, "+CREG: 2,1,8BE3,2BAF", R"(1: "+CREG" 1 "8BE3" "2BAF")"},
    {"creg bare report", 0, "+CREG: 1,8BE3,2BAF,2", R"(1: "+CREG" 1 "8BE3" "2BAF" 2)", "+CREG"},
    {"cereg padded", 1, "+CEREG: 2,1, 1F00, 79D903 ,7", R"(4: "+CEREG" 1 "1F00" "79D903" 7)"},
    {"cereg padded reply", 1, "+CEREG: 2,1, 1F00, 79D903 ,7", "declined", "+CEREG"},
    {"cereg report blanks", 1, R"(+CEREG: 5, "00C3" , "0A1B2C3D" , 7)", R"(4: "+CEREG" 5 "00C3" "0A1B2C3D" 7)"},
    // Unknown model: registration lines go to the queries.
    {"creg unknown model", 2, "+CREG: 1", "declined"},
    {"cgreg unknown model", 2, "+CGREG: 1", "declined"},
    // Packet events.
    {"psbearer", 0, "+PSBEARER: 1,2", R"(20: "+PSBEARER" 1 2)"},
    {"cgev detach", 0, "+CGEV: NW DETACH", R"(5: "+CGEV" "NW DETACH")"},
    {"cgev class", 0, "+CGEV: ME CLASS B", R"(5: "+CGEV" "ME CLASS" "B")"},
    {"cgev four blanks", 0, "+CGEV: ME DEACT IP 1", R"(5: "+CGEV" "ME DEACT IP" 1)"},
    {"cgev five blanks", 0, "+CGEV: A B C D E", R"(5: "+CGEV")"},
    {"cgev deact", 0, R"(+CGEV: NW DEACT "IP","10.0.0.2",1)", R"(5: "+CGEV" "NW DEACT" "IP" "10.0.0.2" 1)"},
    {"cgev comma late blank", 0, R"(+CGEV:NW DEACT "IP","10.0.0.2",1)", R"(5: "+CGEV")"},
    {"cgev deact bare type", 0, "+CGEV: NW DEACT IP, 123.123.123.123, 1",
     R"(5: "+CGEV" "NW DEACT" "IP" "123.123.123.123" 1)"},
    {"cgev deact bare type no cid", 0, "+CGEV: ME DEACT IPV6, FE80::1", R"(5: "+CGEV" "ME DEACT" "IPV6" "FE80::1")"},
    {"cgev deact bare type m1", 1, "+CGEV: NW DEACT IP, 123.123.123.123, 1", R"(5: "+CGEV" "NW DEACT")"},
    {"cgev reject bare type", 1, "+CGEV: REJECT IP, 10.0.0.2", R"(5: "+CGEV" "REJECT" "IP" "10.0.0.2")"},
    {"cgev pdn act", 1, "+CGEV: ME PDN ACT 1", R"(5: "+CGEV" "ME PDN ACT" 1)"},
    {"cgev deact cids", 1, "+CGEV: NW DEACT 1,2", R"(5: "+CGEV" "NW DEACT" 1 2)"},
    {"cgev three cids", 1, "+CGEV: NW MODIFY 1,2,3,4", R"(5: "+CGEV" "NW MODIFY" 1 2 3)"},
    {"cgev reject", 1, R"(+CGEV: REJECT "IP","10.0.0.2")", R"(5: "+CGEV" "REJECT" "IP" "10.0.0.2")"},
    {"cgev quoted other", 1, R"(+CGEV: NW PDN DEACT "IP")", R"(5: "+CGEV" "NW PDN DEACT")"},
    {"cgev few blanks", 1, "+CGEV: NW DETACH", R"(5: "+CGEV")"},
    {"cgev comma only before colon", 1, "+CGEV, NW DETACH:", R"(5: "+CGEV")"},
    {"cgev unknown model", 2, "+CGEV: NW DETACH", R"(5: "+CGEV")"},
    {"eind", 0, "+EIND: 128", R"(6: "+EIND" 128)"},
    // Calls and services.
    {"ring", 0, "RING", R"(10: "RING")"},
    {"extended ring voice", 0, "+CRING: VOICE", R"(10: "RING" "VOICE")"},
    {"extended ring data", 0, "+CRING: REL ASYNC", R"(10: "RING" "REL ASYNC")"},
    {"extended ring during a command", 0, "+CRING: VOICE", R"(10: "RING" "VOICE")", "+CGSN"},
    {"no carrier", 0, "NO CARRIER", R"(10: "NO CARRIER")"},
    {"no carrier ends a dial", 0, "NO CARRIER", "declined", "", true},
    {"no carrier after other command", 0, "NO CARRIER", R"(10: "NO CARRIER")", "+CLCC"},
    {"cssi", 0, "+CSSI: 4", R"(11: "+CSSI" 4)"},
    {"cssi index", 0, "+CSSI: 4,1", R"(11: "+CSSI" 4 1)"},
    {"cssu code", 0, "+CSSU: 2", R"(12: "+CSSU" 2)"},
    {"cssu full", 0, R"(+CSSU: 0,1,"123",129)", R"(12: "+CSSU" 0 1 "123" 129)"},
    {"cssu number", 0, R"(+CSSU: 0,"123")", R"(12: "+CSSU" 0 0 "123")"},
    {"cusd m", 0, "+CUSD: 1", R"(13: "+CUSD" 1)"},
    {"cusd text", 0, R"(+CUSD: 0,"Balance 5",15)", R"(13: "+CUSD" 0 "Balance 5" 15)"},
    {"cusd no dcs", 0, R"(+CUSD: 0,"Balance 5")", R"(13: "+CUSD" 0 "Balance 5" 0)"},
    {"cccm", 0, R"(+CCCM: "00001A")", R"(14: "+CCCM" "00001A")"},
    {"ccwv", 0, "+CCWV", R"(15: "+CCWV")"},
    {"ccwa report", 0, R"(+CCWA: "123",129,1)", R"(16: "+CCWA")"},
    {"ccwa reply", 0, "+CCWA: 1,1", "declined"},
    {"ccwa alpha", 0, R"(+CCWA: "123",129,1,"Bob")", "declined"},
    {"ciev one", 0, "+CIEV: 5,1", R"(22: "+CIEV" 5 "1")"},
    {"ciev two", 0, "+CIEV: 5,1,2", R"(22: "+CIEV" 5 "1,2" "2")"},
    {"ciev none", 0, "+CIEV: 5", R"(22: "+CIEV" 5 "+CIEV: 5")"},
    {"stkpci", 0, R"(+STKPCI: 0,"D0112233")", R"(17: "+STKPCI" 0 "D0112233")"},
    {"stkpci bare", 0, "+STKPCI: 2", R"(17: "+STKPCI" 2)"},
    // Messages.
    {"cmti", 0, R"(+CMTI: "SM",3)", R"(7: "+CMTI" "SM" 3 -1)"},
    {"etws", 0, R"(+ETWS: 1,2,3,"4352","1")", R"(19: "+ETWS" 1 2 3 "4352" "1" -1)"},
    {"etws no third quote", 0, R"(+ETWS: 1,2,3,"4352")", R"(19: "+ETWS" 1 2 3 "4352" "" -1)"},
    {"etws reply", 0, "+ETWS: 1,2", "declined"},
    // Not reports.
    {"ok", 0, "OK", "declined"},
    {"cpbr", 0, R"(+CPBR: 1,"123",129,"A")", "declined"},
};

TEST(UrcHandlers, TableOfReports) {
    for (const UrcCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new context and sink for each row, so that neither an access technology nor an awaited
        // PDU reaches the next one.
        UrcContext ctx;
        ctx.reportMode = c.mode;
        // Null and "" both lead to an empty expectedPrefix; this flag alone tells "no command"
        // from "a command without a prefix".
        ctx.commandPending = c.pending != nullptr;
        ctx.expectedPrefix = c.pending ? c.pending : "";
        ctx.callPending = c.call;
        RecordingSink sink;
        const std::string outcome = Offer(c.line, ctx, sink);
        EXPECT_EQ(outcome, c.expected);
        // The receive path's quick filter never hides a line a handler takes.
        if (outcome != "declined") {
            // Checked in this direction only. The filter may pass a line that its handler then
            // declines, such as "+ESIMS: 1", but a report it held back would be lost.
            EXPECT_TRUE(UrcMayTakeLine(c.line, UrcPduState{}));
        }
    }
}

TEST(UrcHandlers, QuickFilterPassesReportPrefixesAndAwaitedPduLines) {
    // Lines are built from the table itself, so a handler added later is covered without a change
    // here.
    for (int i = 0; i < UrcHandlerCount(); ++i)
        EXPECT_TRUE(UrcMayTakeLine(std::string(UrcHandlerTable()[i].prefix) + ": 1", UrcPduState{}));
    EXPECT_TRUE(UrcMayTakeLine("RING", UrcPduState{}));  // a prefix that is the whole line
    // Lines that share a prefix's first characters but not the whole of it.
    for (const char* reply : {"OK", "+CPBR: 1", "AT", "355000111222333", "+CM", "", "+CREX: 1", "+PSBEARE", "RIN"})
        EXPECT_FALSE(UrcMayTakeLine(reply, UrcPduState{})) << reply;
    // The line below starts with no known prefix. It passes only because stage 1 says that a
    // header has come and its PDU is due.
    UrcPduState awaited;
    awaited.stage = 1;
    awaited.pendingId = kUrcCmt;
    EXPECT_TRUE(UrcMayTakeLine("0791947106004034040C9194", awaited));
}

TEST(UrcHandlers, CregReportSetsLastAccessTechOthersKeepIt) {
    RecordingSink sink;
    UrcContext ctx;
    Offer(R"(+CREG: 1,"1A2B","00C3")", ctx, sink);
    // The three-field form names no access technology, so the initial -1 stays.
    EXPECT_EQ(ctx.lastAccessTech, -1);
    Offer(R"(+CREG: 1,"1A2B","00C3",2)", ctx, sink);
    EXPECT_EQ(ctx.lastAccessTech, 2);
    // +CEREG is declined in mode 0, so the second model's mode is needed for both of the next
    // reports to be taken.
    ctx.reportMode = 1;
    Offer(R"(+CGREG: 1,"1A2B","00C3",7,"01",0,11)", ctx, sink);
    Offer(R"(+CEREG: 1,"1A2B","00C3",7)", ctx, sink);
    // Both reports carried a 7, yet the 2 from +CREG stands.
    EXPECT_EQ(ctx.lastAccessTech, 2);
    // The stored value is added to a message report as its last token, where the table's row
    // without a known technology has -1.
    EXPECT_EQ(Offer(R"(+CMTI: "SM",3)", ctx, sink), R"(7: "+CMTI" "SM" 3 2)");
}

TEST(UrcHandlers, NullCallbackSwallowsLineWithoutEffect) {
    RecordingSink sink;
    sink.enabled.reset(kUrcCreg);
    UrcContext ctx;
    // The line counts as taken although nobody hears of it, so it cannot fall through to a waiting
    // command. Its access technology 2 is not stored either.
    EXPECT_EQ(Offer(R"(+CREG: 1,"1A2B","00C3",2)", ctx, sink), "taken, 0 reports");
    EXPECT_EQ(ctx.lastAccessTech, -1);  // nothing was built
}

TEST(UrcHandlers, EindDeclinedOnlyWhileTheEindQueryWaits) {
    RecordingSink sink;
    UrcContext ctx;
    // Both conditions are needed for a decline: a command is waiting, and +EIND is the prefix it
    // waits for. The steps below take away one at a time.
    ctx.expectedPrefix = "+EIND";
    ctx.commandPending = true;
    EXPECT_EQ(Offer("+EIND: 1", ctx, sink), "declined");
    ctx.commandPending = false;  // the query has ended: its prefix is kept, the line is a report
    EXPECT_EQ(Offer("+EIND: 1", ctx, sink), R"(6: "+EIND" 1)");
    ctx.commandPending = true;
    ctx.expectedPrefix = "+CREG";
    EXPECT_EQ(Offer("+EIND: 1", ctx, sink), R"(6: "+EIND" 1)");
    ctx.expectedPrefix = "";
    // Only the first value is delivered; the 2 is dropped.
    EXPECT_EQ(Offer("+EIND: 1,2", ctx, sink), R"(6: "+EIND" 1)");
}

// A header line is taken without a report and puts the context into stage 1; the line that
// completes it is delivered together with the header's number as one report.
TEST(UrcHandlers, TwoLineReportsJoinHeaderAndPdu) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        std::vector<std::string> expected;  // per line: what Offer returns
    };
    // While a PDU is awaited, RING is still delivered as a report of its own and the wait goes on,
    // but "OK", which no handler knows, becomes the PDU. In the row with a name, the comma inside
    // the quotes must not be taken for the one before the length 31.
    const Case cases[] = {
        {"cmt", {"+CMT: ,24", "0791"}, {"taken, 0 reports", R"(8: "+CMT" 24 "0791" 2)"}},
        {"cmt with alpha", {"+CMT: \"Alice, B\",31", "0791"}, {"taken, 0 reports", R"(8: "+CMT" 31 "0791" 2)"}},
        {"cbm", {"+CBM: 88", "0011"}, {"taken, 0 reports", R"(21: "+CBM" 88 "0011" 2)"}},
        {"cds", {"+CDS: 25", "0006"}, {"taken, 0 reports", R"(9: "+CDS" 25 "0006" 2)"}},
        {"cdsi is a cds header", {"+CDSI: \"SM\",1", "X"}, {"taken, 0 reports", R"(9: "+CDS" 1 "X" 2)"}},
        {"ring between", {"+CMT: ,24", "RING", "0791"},
         {"taken, 0 reports", R"(10: "RING")", R"(8: "+CMT" 24 "0791" 2)"}},
        {"cmti is not a header", {"+CMTI: \"SM\",1", "0791"}, {R"(7: "+CMTI" "SM" 1 2)", "declined"}},
        {"any line is the pdu", {"+CBM: 88", "OK"}, {"taken, 0 reports", R"(21: "+CBM" 88 "OK" 2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        UrcContext ctx;
        // Shows up as the closing 2 in each joined report.
        ctx.lastAccessTech = 2;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(Offer(c.lines[i], ctx, sink), c.expected[i]);
            // Skips the +CMTI row, whose first line is a complete report and leaves nothing
            // awaited.
            if (i == 0 && c.expected[0] == "taken, 0 reports") {
                EXPECT_TRUE(ctx.rawLine);
                EXPECT_EQ(ctx.pdu.stage, 1);
            }
        }
        // Back at rest after the last line; a stage left at 1 would swallow the next unknown line
        // as a PDU.
        EXPECT_FALSE(ctx.rawLine);
        EXPECT_EQ(ctx.pdu.stage, 0);
        EXPECT_EQ(ctx.pdu.pendingId, -1);
    }
}

TEST(UrcHandlers, TwoLineReportWithoutCallbackStillSwallowsPdu) {
    RecordingSink sink;
    sink.enabled.reset(kUrcCmt);
    UrcContext ctx;
    EXPECT_EQ(Offer("+CMT: ,24", ctx, sink), "taken, 0 reports");
    // The header set the wait although no callback exists. Otherwise this bare line would be
    // declined and could end up in a waiting command's answer.
    EXPECT_EQ(Offer("0791", ctx, sink), "taken, 0 reports");
    EXPECT_EQ(ctx.pdu.stage, 0);
    sink.enabled.set(kUrcCmt);  // a callback set between the two lines delivers nothing
    Offer("+CMT: ,24", ctx, sink);
    // The callback was there for the header and is gone for the PDU. The sink would record any
    // delivery, so no report here means that the dispatcher asks again when the second line
    // arrives.
    sink.enabled.reset(kUrcCmt);
    EXPECT_EQ(Offer("0791", ctx, sink), "taken, 0 reports");
}

// "+CMT" is also the beginning of "+CMTI". If the shorter prefix were tried first, a complete
// "+CMTI" report could be taken for a header and the line after it for its PDU.
TEST(UrcHandlers, TableOrderPutsLongerPrefixFirst) {
    const UrcEntry* table = UrcHandlerTable();
    int cmti = -1, cmt = -1;
    for (int i = 0; i < UrcHandlerCount(); ++i) {
        if (std::string(table[i].prefix) == "+CMTI")
            cmti = i;
        if (std::string(table[i].prefix) == "+CMT")
            cmt = i;
    }
    // Has to be changed along with the table whenever a handler is added or removed.
    EXPECT_EQ(UrcHandlerCount(), 24);
    EXPECT_LT(cmti, cmt);
}

}  // namespace
