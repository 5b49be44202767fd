/*
 * Gives single reply lines to the parsers and compares what they append with rendered text. A
 * parser takes the line, a ReplyContext with the prefix, the stage of a two-line reply and the
 * last access technology, and an ATResult to append to. Rows of kCases go through ParseOne, which
 * makes a new context and result for each. The tests after the table cover what outlives one line:
 * the access technology kept in the context, lines gathered in one result, and a message header
 * joined by its PDU. The last test is about operator lists alone.
 */
#include "modem/link/reply_parsers.h"

#include "at_test_util.h"

#include <gtest/gtest.h>

namespace {

// One row of the table. In the expected text numbers stand bare, strings in quotes, groups in
// braces and ranges as 1-250. Quotes inside a string are not escaped, so such a row has to be read
// with care.
struct ParserCase {
    const char* name;
    // Several commands may share a parser: ParseCregReply serves +CREG and +CEREG, and
    // ParseTextReply serves +CGMR and +CPIN. A change to one parser can therefore move rows of
    // another command.
    ReplyParser parser;
    // Goes into ctx.prefix. Parsers that put a prefix first in their result can take it from here
    // rather than from the line: the "empty line" row still starts with +COPS.
    const char* prefix;
    const char* line;
    const char* expected;  // RenderLine of the appended line
};

// Runs one row on a new context and returns the rendered line. With lastAcT given, its value goes
// in before the call and the context's value comes back after it; without it the parser starts
// from -1 and the value left in the context is not looked at.
std::string ParseOne(const ParserCase& c, int* lastAcT = nullptr) {
    ReplyContext ctx;
    ctx.prefix = c.prefix;
    ctx.lastAccessTech = lastAcT ? *lastAcT : -1;
    ATResult r;
    c.parser(c.line, ctx, r);
    if (lastAcT)
        *lastAcT = ctx.lastAccessTech;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a string. The code therefore runs on after a failure, and the return below has
    // to allow for an empty result.
    EXPECT_EQ(r.lines.size(), 1u);
    // Parsing leaves the status at 0 for malformed lines too; a bad field shows up in the values
    // and not as an error.
    EXPECT_EQ(r.status, 0);
    return r.lines.empty() ? "" : RenderLine(r.lines[0]);
}

// What a missing field becomes depends on the parser, and callers that read values by position
// rely on it. ParseCsqReply fills in 99, ParseCpinrReply -1 and ParseCesqReply 0, so their lines
// keep their length. ParseCregReply leaves missing fields out and stops at the first empty one:
// 2,1,"1A2B","",7 gives 2 1 "1A2B" and the 7 is lost. ParseCgregReply stops in the same way for no
// such gap at the sixth field: 2,,0 gives 2 "" 0, so the empty field holds its place.
const ParserCase kCases[] = {
    // Single values.
    {"cgmr", ParseTextReply, "+CGMR", "+CGMR: KX7120_V1.2", R"("+CGMR" "KX7120_V1.2")"},
    {"cpin ready", ParseTextReply, "+CPIN", "+CPIN: READY", R"("+CPIN" "READY")"},
    {"cpin quoted", ParseTextReply, "+CPIN", R"(+CPIN: "SIM PIN")", R"("+CPIN" "SIM PIN")"},
    {"cpin quoted padded", ParseTextReply, "+CPIN", R"(+CPIN: "SIM PUK"  )", R"("+CPIN" "SIM PUK")"},
    // The revision with its prefix and, as 27.007 has it, as the bare line.
    {"cgmr prefixed", ParseCgmrReply, "", "+CGMR: KX7120_V1.2", R"("+CGMR" "KX7120_V1.2")"},
    {"cgmr bare", ParseCgmrReply, "", "M6200A-JDVDWWZM-2.0.0240", R"("+CGMR" "M6200A-JDVDWWZM-2.0.0240")"},
    {"cgmr bare with blanks", ParseCgmrReply, "", "Revision: 1.0.2 build 7",
     R"("+CGMR" "Revision: 1.0.2 build 7")"},
    {"cgmr quoted", ParseCgmrReply, "", R"(+CGMR: "11.608.12.00.00")", R"("+CGMR" "11.608.12.00.00")"},
    {"cfun", ParseIntReply, "+CFUN", "+CFUN: 1", R"("+CFUN" 1)"},
    {"int without colon", ParseIntReply, "+CFUN", "+CFUN", R"("+CFUN" 0)"},
    {"empty prefix", ParseIntReply, "", "+EIND: 255", R"("" 255)"},
    {"raw imei", ParseRawLineReply, "", "356938035643809", R"("356938035643809")"},
    // Registration queries.
    {"creg n only", ParseCregReply, "+CREG", "+CREG: 2", R"("+CREG" 2 0)"},
    {"creg n stat", ParseCregReply, "+CREG", "+CREG: 2,1", R"("+CREG" 2 1)"},
    {"creg full", ParseCregReply, "+CREG", R"(+CREG: 2,1,"1A2B","00C3",7)", R"("+CREG" 2 1 "1A2B" "00C3" 7)"},
    {"creg empty lac", ParseCregReply, "+CREG", R"(+CREG: 2,1,"","")", R"("+CREG" 2 1)"},
    {"creg empty ci", ParseCregReply, "+CREG", R"(+CREG: 2,1,"1A2B","",7)", R"("+CREG" 2 1 "1A2B")"},
    {"creg no act", ParseCregReply, "+CREG", R"(+CREG: 2,1,"1A2B","00C3")", R"("+CREG" 2 1 "1A2B" "00C3")"},
    {"creg reject", ParseCregReply, "+CREG", R"(+CREG: 3,3,"1A2B","00C3",7,0,11)",
     R"("+CREG" 3 3 "1A2B" "00C3" 7 0 11)"},
    {"creg past reject", ParseCregReply, "+CREG", R"(+CREG: 3,3,"1A2B","00C3",7,0,11,9)",
     R"("+CREG" 3 3 "1A2B" "00C3" 7 0 11)"},
    {"cereg", ParseCregReply, "+CEREG", R"(+CEREG: 2,1,"1A2B","00C3",7)", R"("+CEREG" 2 1 "1A2B" "00C3" 7)"},
    {"cgreg rac", ParseCgregReply, "+CGREG", R"(+CGREG: 2,1,"1A2B","00C3",2,"01")",
     R"("+CGREG" 2 1 "1A2B" "00C3" 2 "01")"},
    {"cgreg act only", ParseCgregReply, "+CGREG", R"(+CGREG: 2,1,"1A2B","00C3",2)", R"("+CGREG" 2 1 "1A2B" "00C3" 2)"},
    {"cgreg reject", ParseCgregReply, "+CGREG", R"(+CGREG: 2,1,"1A2B","00C3",2,"01",0,11)",
     R"("+CGREG" 2 1 "1A2B" "00C3" 2 "01" 0 11)"},
    {"cgreg no rac", ParseCgregReply, "+CGREG", R"(+CGREG: 2,1,"1A2B","00C3",2,,0)", R"("+CGREG" 2 1 "1A2B" "00C3" 2 "" 0)"},
    // Registration queries as other modems answer them: optional fields left
    // out, lac and ci bare or padded with blanks.
    {"creg n0", ParseCregReply, "+CREG", "+CREG: 0,5", R"("+CREG" 0 5)"},
    {"creg bare lac ci", ParseCregReply, "+CREG", "+CREG: 2,1,8BE3,2BAF", R"("+CREG" 2 1 "8BE3" "2BAF")"},
    {"creg bare lac ci act", ParseCregReply, "+CREG", "+CREG: 2,1,8BE3,2BAF,2", R"("+CREG" 2 1 "8BE3" "2BAF" 2)"},
    {"cereg padded", ParseCregReply, "+CEREG", "+CEREG: 2,1, 1F00, 79D903 ,7",
     R"("+CEREG" 2 1 "1F00" "79D903" 7)"},
    {"cereg blank after colon", ParseCregReply, "+CEREG", R"(+CEREG:2,1,"00C3","0A1B2C3D",7)",
     R"("+CEREG" 2 1 "00C3" "0A1B2C3D" 7)"},
    {"cgreg without rac", ParseCgregReply, "+CGREG", R"(+CGREG: 2,1,"8BE3","00002B5D",3)",
     R"("+CGREG" 2 1 "8BE3" "00002B5D" 3)"},
    {"cgreg bare with rac", ParseCgregReply, "+CGREG", "+CGREG: 2,1,8BE3,2B5D,3,\"01\"",
     R"("+CGREG" 2 1 "8BE3" "2B5D" 3 "01")"},
    {"cgreg n1", ParseCgregReply, "+CGREG", "+CGREG: 1,1", R"("+CGREG" 1 1)"},
    // SIM and services.
    {"epinc blanks", ParseEpincReply, "+EPINC", "+EPINC: 3, 3, 10, 10", R"("+EPINC" 3 3 10 10)"},
    {"epinc commas", ParseEpincReply, "+EPINC", "+EPINC: 3,3,10,10", R"("+EPINC" 3 0 0 0)"},
    {"cpinr", ParseCpinrReply, "+CPINR", "+CPINR: SIM PIN,3,3", R"("+CPINR" "SIM PIN" 3 3)"},
    {"cpinr quoted", ParseCpinrReply, "+CPINR", R"(+CPINR: "SIM PUK",10,10)", R"("+CPINR" "SIM PUK" 10 10)"},
    {"cpinr no default", ParseCpinrReply, "+CPINR", "+CPINR: SIM PIN2,2", R"("+CPINR" "SIM PIN2" 2 -1)"},
    {"csq", ParseCsqReply, "+CSQ", "+CSQ: 20,99", R"("+CSQ" 20 99)"},
    {"csq rssi only", ParseCsqReply, "+CSQ", "+CSQ: 7", R"("+CSQ" 7 99)"},
    {"clck status", ParseClckReply, "+CLCK", "+CLCK: 1", R"("+CLCK" 1)"},
    {"clck class", ParseClckReply, "+CLCK", "+CLCK: 1,7", R"("+CLCK" 1 7)"},
    {"ccwa status", ParseCcwaReply, "+CCWA", "+CCWA: 1", R"("+CCWA" 1 0)"},
    {"ccwa class", ParseCcwaReply, "+CCWA", "+CCWA: 1,1", R"("+CCWA" 1 1)"},
    {"clir", ParseClirReply, "+CLIR", "+CLIR: 0,4", R"("+CLIR" 0 4)"},
    {"egmr", ParseEgmrReply, "+EGMR", R"(+EGMR: "356938035643809")", R"("+EGMR" "356938035643809")"},
    {"quoted", ParseQuotedTextReply, "+CACM", R"(+CACM: "000010")", R"("+CACM" "000010")"},
    {"quoted none", ParseQuotedTextReply, "+CAOC", "+CAOC: 12", R"("+CAOC" "+CAOC: 1")"},
    {"cpuc", ParseCpucReply, "+CPUC", R"(+CPUC: "EUR","0.10")", R"("+CPUC" "EUR" "0.10")"},
    {"ceer quoted", ParseCeerReply, "+CEER", R"(+CEER: 16,"Normal call clearing")", R"("+CEER" 16 "Normal call clearing")"},
    {"ceer plain", ParseCeerReply, "+CEER", "+CEER: 16,Normal", R"("+CEER" 16 "Normal")"},
    // Operators.
    {"cops mode", ParseCopsReply, "+COPS", "+COPS: 0", R"("+COPS" 0)"},
    // Operator lists: the access technology is optional and empty fields
    // are legal; a quoted name may hold commas and parentheses.
    {"cops list with act", ParseCopsListReply, "+COPS",
     R"(+COPS: (2,"TWL Test Network","TWL","00101",7),(1,"Roam","R","00102",2),,(0-4),(0-2))",
     R"("+COPS" {2 "TWL Test Network" "TWL" "00101" 7} {1 "Roam" "R" "00102" 2} 0-4 0-2)"},
    {"cops list without act", ParseCopsListReply, "+COPS",
     R"(+COPS: (2,"Example Net","EXN","26201"),(3,"Other","OT","26202"),,(0,1,3,4),(0-2))",
     R"("+COPS" {2 "Example Net" "EXN" "26201"} {3 "Other" "OT" "26202"} 0-2)"},
    {"cops list empty short name", ParseCopsListReply, "+COPS",
     R"(+COPS: (2,"T - Mobile",,"31026"),(1,"AT&T","AT&T","310410",2),,(0-4),(0-2))",
     R"("+COPS" {2 "T - Mobile" "" "31026"} {1 "AT&T" "AT&T" "310410" 2} 0-4 0-2)"},
    {"cops list empty names", ParseCopsListReply, "+COPS", R"x(+COPS: (1,,,"00103",0),(1,"Net, (x)",, "00104"))x",
     R"x("+COPS" {1 "" "" "00103" 0} {1 "Net, (x)" "" "00104"})x"},
    {"cops list blanks", ParseCopsListReply, "+COPS", R"(+COPS: (2, "Name" , "N" , "00105" , 7 ))",
     R"("+COPS" {2 "Name" "N" "00105" 7})"},
    {"cops full", ParseCopsReply, "+COPS", R"(+COPS: 0,2,"46000",7)", R"("+COPS" 0 2 "46000")"},
    {"erat three", ParseEratReply, "+ERAT", "+ERAT: 6,0,2", R"("+ERAT" 6 0 2)"},
    {"erat four", ParseEratReply, "+ERAT", "+ERAT: 6,0,2,1", R"("+ERAT" 6 0 2 1)"},
    {"cesq", ParseCesqReply, "+CESQ", "+CESQ: 99,99,255,255,20,50", R"("+CESQ" 99 99 255 255 20 50)"},
    {"cesq short", ParseCesqReply, "+CESQ", "+CESQ: 99,99,255,255,20", R"("+CESQ" 99 99 255 255 20 0)"},
    // Calls and forwarding.
    {"clcc five", ParseClccReply, "+CLCC", "+CLCC: 1,0,0,0,0", R"("+CLCC" 1 0 0 0 0)"},
    {"clcc number", ParseClccReply, "+CLCC", R"(+CLCC: 1,0,0,0,0,"123",129)", R"("+CLCC" 1 0 0 0 0 "123" 129)"},
    {"clcc alpha", ParseClccReply, "+CLCC", R"(+CLCC: 2,1,4,0,0,"123",129,"Bob")",
     R"("+CLCC" 2 1 4 0 0 "123" 129 "Bob")"},
    {"ccfc class", ParseCcfcReply, "+CCFC", "+CCFC: 0,7", R"("+CCFC" 0 7)"},
    {"ccfc number", ParseCcfcReply, "+CCFC", R"(+CCFC: 1,1,"+8613800000000",145)",
     R"("+CCFC" 1 1 "+8613800000000" 145)"},
    {"ccfc time", ParseCcfcReply, "+CCFC", R"(+CCFC: 1,1,"123",129,"",128,20)", R"("+CCFC" 1 1 "123" 129 "" 128 20)"},
    {"ccfc no subaddr quote", ParseCcfcReply, "+CCFC", R"(+CCFC: 1,1,"123",129,,128)", R"("+CCFC" 1 1 "123" 129 "" 128)"},
    {"ccfc no prefix", ParseCcfcReply, "", "+CCFC: 0,7", R"("" 0 7)"},
    // Packet data.
    {"cgprco", ParseCgprcoReply, "+CGPRCO", R"(+CGPRCO: 1,"user","pw")", R"("+CGPRCO" 1 "user" "pw")"},
    {"cgprco dns", ParseCgprcoReply, "+CGPRCO", R"(+CGPRCO: 1,"u","p","8.8.8.8","8.8.4.4")",
     R"("+CGPRCO" 1 "u" "p" "8.8.8.8" "8.8.4.4")"},
    {"cgpaddr", ParseCgpaddrReply, "+CGPADDR", R"(+CGPADDR: 1,"10.0.0.2")", R"("+CGPADDR" 1 "10.0.0.2")"},
    {"cgpaddr v6", ParseCgpaddrReply, "+CGPADDR", R"(+CGPADDR: 1,"10.0.0.2","FE80::1")",
     R"("+CGPADDR" 1 "10.0.0.2" "FE80::1")"},
    // Messages.
    {"csca", ParseCscaReply, "+CSCA", R"(+CSCA: "+8613800100500",145)", R"("+CSCA" "+8613800100500" 145)"},
    {"csca no type", ParseCscaReply, "+CSCA", R"(+CSCA: "+8613800100500")", R"("+CSCA" "+8613800100500")"},
    {"cpms set", ParseCpmsSetReply, "+CPMS", "+CPMS: 3,50,3,50,3,50", R"("+CPMS" 3 50)"},
    {"cpms query", ParseCpmsReply, "+CPMS", R"(+CPMS: "SM",3,50,"SM",3,50,"ME",1,100)",
     R"("+CPMS" "SM" 3 50 "SM" 3 50 "ME" 1 100)"},
    {"eqsi quoted", ParseEqsiReply, "+EQSI", R"(+EQSI: "SM",1,2,3)", R"("+EQSI" "SM" 1 2 3)"},
    {"eqsi bare", ParseEqsiReply, "+EQSI", "+EQSI: SM,1,2,3", R"("+EQSI" "SM" 1 2 3)"},
    {"cscb", ParseCscbReply, "+CSCB", R"(+CSCB: 0,"50,4370","0-3")", R"("+CSCB" 0 "50,4370" "0-3")"},
    {"cscb trailing", ParseCscbReply, "+CSCB", R"(+CSCB: 0,"50","0-3",1)", R"("+CSCB" 0 "50" "0-3" 1)"},
    // Phonebook.
    {"cpbs list", ParseCpbsListReply, "+CPBS", R"(+CPBS: ("SM","ME","FD"))", R"("+CPBS" {"SM" "ME" "FD"})"},
    {"cpbs", ParseCpbsReply, "+CPBS", R"(+CPBS: "SM",12,250)", R"("+CPBS" "SM" 12 250)"},
    {"cpbr range", ParseCpbrRangeReply, "+CPBR", "+CPBR: (1-250),40,14", R"("+CPBR" 1-250 40 14)"},
    {"cpbr single", ParseCpbrRangeReply, "+CPBR", "+CPBR: (250),40,14", R"("+CPBR" 0-250 40 14)"},
    {"cpbr entry as range", ParseCpbrRangeReply, "+CPBR", R"(+CPBR: 2,"5550102",129,"Bert")", R"("+CPBR" "")"},
    {"cpbr entry", ParseCpbrReply, "+CPBR", R"(+CPBR: 5,"12345",129,"0041")", R"("+CPBR" 5 "12345" 129 "0041")"},
    {"cpbr extra field", ParseCpbrReply, "+CPBR", R"(+CPBR: 5,"12345",129,"0041","X")",
     R"("+CPBR" 5 "12345" 129 "0041" "X")"},
    {"cpbr comma in name", ParseCpbrReply, "+CPBR", R"(+CPBR: 5,"12345",129,"A,B")",
     R"("+CPBR" 5 "12345" 129 "A,B")"},
    // The standard entry: <hidden>,<group>,<adnumber>,<adtype>,... after the name.
    {"cpbr standard fields", ParseCpbrReply, "+CPBR", R"(+CPBR: 1,"+4915112345",145,"Alice",0,"Family","",129)",
     R"("+CPBR" 1 "+4915112345" 145 "Alice")"},
    {"cpbr standard all fields", ParseCpbrReply, "+CPBR",
     R"(+CPBR: 12,"5551234",129,"Bob",1,"Work","5550000",129,"Robert","bob@example.org")",
     R"("+CPBR" 12 "5551234" 129 "Bob")"},
    // Negative rows: truncated and malformed lines still give their tokens.
    {"creg truncated", ParseCregReply, "+CREG", R"(+CREG: 2,1,"1A)", R"("+CREG" 2 1 "1A")"},
    {"clcc garbage", ParseClccReply, "+CLCC", "+CLCC: x", R"("+CLCC" 0 0 0 0 0)"},
    {"cpms truncated", ParseCpmsReply, "+CPMS", R"(+CPMS: "SM",3)", R"x("+CPMS" "SM" 3 0 "+CPMS: "SM",3" 0 0 "+CPMS: "SM",3" 0 0)x"},
    {"empty line", ParseCopsReply, "+COPS", "", R"("+COPS" 0)"},
};

// The rows also fix what happens to surplus and odd input. ParseCregReply keeps at most seven
// values, so the 9 in "creg past reject" is dropped. ParseCpbrReply keeps a quoted field after the
// name but drops a numeric one and all that follows it. ParseEpincReply splits at blanks only, so
// 3,3,10,10 gives 3 0 0 0. ParseCpbrRangeReply reads a lone (250) as 0-250. Text where a number
// belongs becomes 0, as in "clcc garbage".
TEST(ReplyParsers, TableOfReplies) {
    for (const ParserCase& c : kCases) {
        // Each row fails at the same source line, so the name is what tells which row it was.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseOne(c), c.expected);
    }
}

// ParseCregReply handles both +CREG and +CEREG, yet only the +CREG line may change the stored
// access technology. A +CREG line without that field leaves the old value alone and does not reset
// it.
TEST(ReplyParsers, CregSetsLastAccessTechOnlyForCregLinesWithAct) {
    struct Case {
        ParserCase row;
        int expectedAcT;
    };
    const Case cases[] = {
        {{"creg act", ParseCregReply, "+CREG", R"(+CREG: 2,1,"1A2B","00C3",7)", ""}, 7},
        {{"creg no act", ParseCregReply, "+CREG", R"(+CREG: 2,1,"1A2B","00C3")", ""}, 5},
        {{"cereg act", ParseCregReply, "+CEREG", R"(+CEREG: 2,1,"1A2B","00C3",7)", ""}, 5},
        {{"cgreg act", ParseCgregReply, "+CGREG", R"(+CGREG: 2,1,"1A2B","00C3",2,"01")", ""}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.name);
        // None of the lines carries a 5, so a 5 afterwards proves that the parser did not write
        // the value, while 7 can only have come from the line.
        int act = 5;
        // The returned text is ignored and row.expected is not read; this test judges only the
        // value left in act.
        ParseOne(c.row, &act);
        EXPECT_EQ(act, c.expectedAcT);
    }
}

// The other end of the stored access technology: a message reference line carries only the
// reference, and the parser adds the value from the context behind it. With 2 stored, +CMGS: 17
// gives 17 2.
TEST(ReplyParsers, MsgRefAppendsLastAccessTech) {
    int act = 2;
    EXPECT_EQ(ParseOne({"cmgs", ParseMsgRefReply, "+CMGS", "+CMGS: 17", ""}, &act), R"("+CMGS" 17 2)");
    // With -1 in the context the second value is still there, as -1, so the result has two values
    // in either case.
    act = -1;
    EXPECT_EQ(ParseOne({"cmgw", ParseMsgRefReply, "+CMGW", "+CMGW: 4", ""}, &act), R"("+CMGW" 4 -1)");
}

// Both calls share one context and one result, which ParseOne cannot do as it makes new ones. The
// second call must add a line and leave the first as it was; RenderResult puts " | " between them.
TEST(ReplyParsers, LinesAccumulateInArrivalOrder) {
    ReplyContext ctx;
    ctx.prefix = "+CLCC";
    ATResult r;
    ParseClccReply("+CLCC: 1,0,0,0,0", ctx, r);
    ParseClccReply("+CLCC: 2,1,4,0,0", ctx, r);
    EXPECT_EQ(RenderResult(r), R"("+CLCC" 1 0 0 0 0 | "+CLCC" 2 1 4 0 0)");
}

// A stored message arrives as two lines, and the stage tells the parser which of them it has. The
// header makes line zero, and the PDU becomes one more value of that same line, so the result
// still holds a single line.
TEST(ReplyParsers, CmgrHeaderThenPduJoinLineZero) {
    ReplyContext ctx;
    ctx.prefix = "+CMGR";
    ATResult r;
    ParseCmgrReply(R"(+CMGR: 1,"Bob",24)", ctx, r);
    // The PDU line has no prefix to know it by, so the stage has to be set before the call.
    ctx.stage = 1;
    // The 24 in the header is not held against the PDU's length: all 400 characters are expected
    // back.
    const std::string pdu(400, 'A');
    ParseCmgrReply(pdu, ctx, r);
    EXPECT_EQ(RenderResult(r), R"("+CMGR" 1 "Bob" 24 ")" + pdu + "\"");

    ATResult noAlpha;
    // The stage goes back first; at stage 1 this header would be taken for a PDU, and with no line
    // in noAlpha it would be dropped.
    ctx.stage = 0;
    ParseCmgrReply("+CMGR: 0,,24", ctx, noAlpha);
    // The empty name stays as "" so that 24 remains the third value, where it also is when a name
    // is present.
    EXPECT_EQ(RenderResult(noAlpha), R"("+CMGR" 0 "" 24)");

    ATResult orphan;  // a PDU line without a header is dropped
    ctx.stage = 1;
    ParseCmgrReply("0011", ctx, orphan);
    EXPECT_TRUE(orphan.lines.empty());
}

// Operators become groups in braces, and a bracket such as (0-4) becomes a range. A bracket that
// lists single values, such as (0,1,2), is left out, so the number of ranges in a result varies
// and their position alone does not tell which bracket they came from.
TEST(ReplyParsers, CopsListGroupsEntriesAndRanges) {
    struct Case {
        const char* name;
        const char* line;
        const char* expected;
    };
    // The row with a bracket in its name needs the R"x( form, because the )" inside "A (B)" would
    // end a plain raw string. It shows that a bracket within quotes does not close the group. In
    // the last row the quote and the bracket are never closed; the half-read operator is dropped
    // and only the prefix remains.
    const Case cases[] = {
        {"two operators", R"(+COPS: (2,"China Mobile","CMCC","46000",7),(1,"Uni","UNI","46001",2),,(0-4),(0-2))",
         R"("+COPS" {2 "China Mobile" "CMCC" "46000" 7} {1 "Uni" "UNI" "46001" 2} 0-4 0-2)"},
        {"paren in name", R"x(+COPS: (1,"A (B)","AB","12345",0),,(0-4))x", R"x("+COPS" {1 "A (B)" "AB" "12345" 0} 0-4)x"},
        {"no act", R"(+COPS: (1,"Op","O","12345"),,(0-4))", R"("+COPS" {1 "Op" "O" "12345"} 0-4)"},
        {"list group", R"(+COPS: ,,(0,1,2),(0-2))", R"("+COPS" 0-2)"},
        {"no operator", "+COPS: ", R"("+COPS")"},
        {"unterminated", R"(+COPS: (1,"Op)", R"("+COPS")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context and result for each row, so an entry from one list cannot turn up in the
        // next.
        ReplyContext ctx;
        ctx.prefix = "+COPS";
        ATResult r;
        ParseCopsListReply(c.line, ctx, r);
        EXPECT_EQ(RenderResult(r), c.expected);
    }
}

}  // namespace
