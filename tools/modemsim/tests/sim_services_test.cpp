// Network services through the control port: the service strings of
// AT+ECUSD answered with +CLCK, +CCFC, +CCWA and +CLIR lines, USSD, call
// meters, packet data with its +CGEV reports, cell broadcast and ETWS.

#include <gtest/gtest.h>

#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

// Drives a simulated modem over its AT port and compares the answers as whole strings, CR LF pairs
// included. A test changes the modem either by an AT line through ask or ss, or by an event raised
// on f.sim, and collects what the modem then sends unasked with readUntil. State builds up from
// line to line inside a test, so the steps can't be reordered freely. gtest makes a new fixture
// object per test, so nothing carries over between tests. The test for the older report form makes
// its own fixture, because the model has to be set before the simulator starts.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        // The null check stands first because ask dereferences f.at. A failed ASSERT in SetUp
        // makes gtest skip the test body, so the tests needn't check again.
        ASSERT_TRUE(f.at && f.at->isOpen());
        ASSERT_TRUE(f.waitRegistered());
        // Numeric error codes are switched on here; the "+CME ERROR: n" answers expected below
        // depend on it.
        ASSERT_EQ(ask("AT+CMEE=1"), "\r\nOK\r\n");
    }
    std::string ask(std::string_view line) { return f.at->command(line); }
    // Puts the service string in quotes as the third parameter: *#43# goes out as
    // AT+ECUSD=1,1,"*#43#". Nothing is escaped, so the string itself must not hold a quote.
    std::string ss(std::string_view service) { return ask("AT+ECUSD=1,1,\"" + std::string(service) + "\""); }
    SimFixture f;
};

TEST_F(Services, BarringNeedsThePasswordAndAnswersPerClass) {
    // With nothing barred one line answers for the classes together: status 0, class 7, which is 1
    // + 2 + 4. Once something is active, the answer has a line per active class instead.
    EXPECT_EQ(ss("*#33#"), "\r\n+CLCK: 0,7\r\n\r\nOK\r\n");
    // Error 16 is an incorrect password. The query before it needed none; setting the barring
    // does, and 7391 is the one accepted.
    EXPECT_EQ(ss("*331*0000*1#"), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ss("*331*7391*1#"), "\r\nOK\r\n");
    EXPECT_EQ(ss("*33*7391*4#"), "\r\nOK\r\n");
    EXPECT_EQ(ss("*#331#"), "\r\n+CLCK: 1,1\r\n\r\nOK\r\n");
    // The group query joins two separate settings: 331 was barred for class 1 and 33 for class 4,
    // so both classes are listed.
    EXPECT_EQ(ss("*#330#"), "\r\n+CLCK: 1,1\r\n\r\n+CLCK: 1,4\r\n\r\nOK\r\n") << "all barring: both";
    EXPECT_EQ(ask("AT+CLCK=\"AO\",2,\"\",4"), "\r\n+CLCK: 1,4\r\n\r\nOK\r\n") << "the standard command agrees";
    EXPECT_EQ(ss("*330*7391#"), "\r\n+CME ERROR: 3\r\n") << "groups are only lifted";
    // Lifting the group clears both bars set above, and the query after it is back to the single
    // 0,7 line.
    EXPECT_EQ(ss("#330*7391#"), "\r\nOK\r\n");
    EXPECT_EQ(ss("*#330#"), "\r\n+CLCK: 0,7\r\n\r\nOK\r\n");
}

TEST_F(Services, ForwardingRegistersAndInterrogates) {
    EXPECT_EQ(ss("*#21#"), "\r\n+CCFC: 0,7\r\n\r\nOK\r\n");
    EXPECT_EQ(ss("*21#"), "\r\n+CME ERROR: 3\r\n") << "no number registered yet";
    // The class field is a sum: 5 is 1 + 4, which is why the next query returns one line for class
    // 1 and one for class 4. The number type is 145 for a number with a plus sign and 129 for one
    // without.
    EXPECT_EQ(ss("**21*+4912345*5#"), "\r\nOK\r\n");
    EXPECT_EQ(ss("*#21#"),
              "\r\n+CCFC: 1,1,\"+4912345\",145\r\n\r\n+CCFC: 1,4,\"+4912345\",145\r\n\r\nOK\r\n");
    // The class field between the two asterisks is left empty and 25 is the no-reply time. The
    // query for class 1 finds the forwarding active, so an empty class covers class 1 too.
    EXPECT_EQ(ss("**61*0301234**25#"), "\r\nOK\r\n");
    // The two empty-looking fields before the time, "" and 128, are the subaddress and its type;
    // they must be present for 25 to stand in its place.
    EXPECT_EQ(ss("*#61**1#"), "\r\n+CCFC: 1,1,\"0301234\",129,\"\",128,25\r\n\r\nOK\r\n");
    // A single # switches forwarding off but keeps the number. That is why *21#, refused with
    // error 3 at the start of this test, succeeds two steps later.
    EXPECT_EQ(ss("#21#"), "\r\nOK\r\n");
    EXPECT_EQ(ss("*#21#"), "\r\n+CCFC: 0,7\r\n\r\nOK\r\n");
    EXPECT_EQ(ss("*21#"), "\r\nOK\r\n") << "the number stays registered";
    EXPECT_EQ(ss("##002#"), "\r\nOK\r\n") << "erase all forwarding";
    // Reason 61 is queried because #21# left it alone: only the erase-all string can have cleared
    // it.
    EXPECT_EQ(ss("*#61#"), "\r\n+CCFC: 0,7\r\n\r\nOK\r\n");
    EXPECT_EQ(ss("**61*123**99#"), "\r\n+CME ERROR: 4\r\n") << "no-reply time 5 to 30 s";
}

TEST_F(Services, WaitingAndClir) {
    EXPECT_EQ(ss("*#43#"), "\r\n+CCWA: 0,7\r\n\r\nOK\r\n");
    EXPECT_EQ(ss("*43*1#"), "\r\nOK\r\n");
    EXPECT_EQ(ss("*#43#"), "\r\n+CCWA: 1,1\r\n\r\nOK\r\n");
    EXPECT_EQ(ss("#43*1#"), "\r\nOK\r\n");
    // Two commands on one line share one final OK, and the setting half prints nothing. Waiting
    // was switched off just before, so the class 1 line can only come from the standard command.
    EXPECT_EQ(ask("AT+CCWA=1,1,1;+CCWA=1,2"), "\r\n+CCWA: 1,1\r\n\r\nOK\r\n") << "the standard form agrees";
    EXPECT_EQ(ask("AT+CLIR=1"), "\r\nOK\r\n");
    // The first value is the setting just made with AT+CLIR=1, the second the state of the service
    // in the network.
    EXPECT_EQ(ss("*#31#"), "\r\n+CLIR: 1,4\r\n\r\nOK\r\n");
    EXPECT_EQ(ss("*#99#"), "\r\n+CME ERROR: 4\r\n");
    EXPECT_EQ(ask("AT+ECUSD=1,1,\"*#33\""), "\r\n+CME ERROR: 4\r\n");
}

TEST_F(Services, UssdAnswersComeAsReports) {
    // The OK ends the command; the network's text follows as a separate report, so it has to be
    // read with readUntil and not looked for in the answer.
    EXPECT_EQ(ask("AT+CUSD=1,\"*100#\",15"), "\r\nOK\r\n");
    EXPECT_EQ(lines(f.at->readUntil("15\r\n")), std::vector<std::string>{"+CUSD: 0,\"Balance: 10.00 EUR\",15"});
    // Under UCS2 the request may come as UCS2 text (scheme 72) and the answer is UCS2 text.
    EXPECT_EQ(ask("AT+CSCS=\"UCS2\";+CUSD=1,\"002A0031003200330023\",72"), "\r\nOK\r\n");
    // In UCS2 each UTF-16 unit is written as four hex digits. The leading 1 means that the network
    // waits for a reply, which keeps the session open for the next command.
    EXPECT_EQ(lines(f.at->readUntil(",72\r\n")),
              std::vector<std::string>{
                  "+CUSD: 1,\"0031002000420061006C0061006E00630065000A00320020004F00660066006500720073\",72"});
    EXPECT_EQ(ask("AT+CUSD=1,\"1\",15"), "\r\nOK\r\n") << "the reply to the menu, as plain text";
    EXPECT_EQ(lines(f.at->readUntil(",72\r\n")),
              std::vector<std::string>{"+CUSD: 0,\"00530065006C0065006300740065006400200031\",72"});
    // This request is answered by a bare status 4 without text or coding scheme, so the read waits
    // for the whole report.
    EXPECT_EQ(ask("AT+CUSD=1,\"*555#\",15"), "\r\nOK\r\n");
    EXPECT_EQ(lines(f.at->readUntil("+CUSD: 4\r\n")), std::vector<std::string>{"+CUSD: 4"});
    EXPECT_EQ(ask("AT+CUSD=2"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CUSD=0;+CUSD?"), "\r\n+CUSD: 0\r\n\r\nOK\r\n");
    f.sim.networkUssd(0, "Hidden");
    // A report sent despite the setting would stand in front of this OK and break the comparison.
    EXPECT_EQ(ask("AT"), "\r\nOK\r\n") << "with presentation off, no report";
    // Sets the character set in the modem's state directly, without an AT command. From here on
    // the report text is plain and carries scheme 15 again.
    f.sim.withState([](ModemState& st) { st.settings.cscs = "IRA"; });
    EXPECT_EQ(ask("AT+CUSD=1"), "\r\nOK\r\n");
    f.sim.networkUssd(1, "Reply?");
    // Exactly one line is expected, which also shows that the text raised while reports were off
    // isn't delivered late.
    EXPECT_EQ(lines(f.at->readUntil(",15\r\n")), std::vector<std::string>{"+CUSD: 1,\"Reply?\",15"});
}

TEST_F(Services, CallMetersNeedPin2ToChange) {
    EXPECT_EQ(ask("AT+CAOC=0"), "\r\n+CAOC: \"000000\"\r\n\r\nOK\r\n");
    // The first command turns on the +CCCM meter reports, the second the +CCWV warning; the read
    // after chargeUnits needs both.
    EXPECT_EQ(ask("AT+CAOC=2;+CCWE=1"), "\r\nOK\r\n");
    // Error 17 asks for PIN2, and error 16 on the next line says that the one given is wrong.
    EXPECT_EQ(ask("AT+CAMM=\"00000A\""), "\r\n+CME ERROR: 17\r\n") << "no PIN2 given or entered";
    EXPECT_EQ(ask("AT+CAMM=\"00000A\",\"0000\""), "\r\n+CME ERROR: 16\r\n");
    // The limit is hexadecimal: 00000a is 10 units. Lower case is accepted and read back in upper
    // case.
    EXPECT_EQ(ask("AT+CAMM=\"00000a\",\"5678\";+CAMM?"), "\r\n+CAMM: \"00000A\"\r\n\r\nOK\r\n");
    f.sim.chargeUnits(6);
    // Six units against a limit of ten bring the warning, after the meter report. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(lines(f.at->readUntil("+CCWV\r\n")), (std::vector<std::string>{"+CCCM: \"000006\"", "+CCWV"}));
    EXPECT_EQ(ask("AT+CACM?"), "\r\n+CACM: \"000006\"\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CACM=\"5678\";+CACM?"), "\r\n+CACM: \"000000\"\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPUC=\"GBP\",\"0.25\";+CPUC?"), "\r\n+CPUC: \"GBP\",\"0.25\"\r\n\r\nOK\r\n");
    // Only the currency name follows the character set; the price stays plain text.
    EXPECT_EQ(ask("AT+CSCS=\"UCS2\";+CPUC?"), "\r\n+CPUC: \"004700420050\",\"0.25\"\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPUC=\"0045\",\"x\""), "\r\n+CME ERROR: 4\r\n");
}

TEST_F(Services, PacketContextsActivateWithReports) {
    EXPECT_EQ(ask("AT+CGEREP=1,0"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CGDCONT=1,\"IPV4V6\",\"internet\""), "\r\nOK\r\n");
    // The blank before the fifth parameter is deliberate: the parser has to accept it. The last
    // parameter selects the authentication: -1 and 1 are taken, 4 is refused.
    EXPECT_EQ(ask("AT+CGPRCO=1,\"\",\"\",\"\", \"\",-1"), "\r\nOK\r\n") << "no authentication";
    EXPECT_EQ(ask("AT+CGPRCO=1,\"u\",\"p\",\"\", \"\",4"), "\r\n+CME ERROR: 4\r\n");
    EXPECT_EQ(ask("AT+CGPRCO=1,\"user\",\"pass\",\"\", \"\",1"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CGEQREQ=1,2,64,64"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CGACT=1,1"), "\r\nOK\r\n");
    EXPECT_EQ(f.at->readUntil("ACT 1\r\n"), "\r\n+CGEV: ME PDN ACT 1\r\n") << "the report follows the answer";
    // The IPv6 address is written as sixteen decimal octets with dots: 254.128 stands for hex
    // FE80.
    EXPECT_EQ(ask("AT+CGPADDR=1"),
              "\r\n+CGPADDR: 1,\"10.64.0.3\",\"254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.3\"\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CGPRCO?"),
              "\r\n+CGPRCO: 1,\"192.0.2.53\",\"192.0.2.54\",\"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.83\","
              "\"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.84\"\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CGDCONT?"), "\r\n+CGDCONT: 1,\"IPV4V6\",\"internet\",\"10.64.0.3\",0,0\r\n\r\nOK\r\n");
    // The same loss of a context is reported as NW when the network causes it and as ME when the
    // modem does, as with AT+CFUN=4 below.
    EXPECT_TRUE(f.sim.networkDeactivate(1));
    EXPECT_EQ(lines(f.at->readUntil("DEACT 1\r\n")), std::vector<std::string>{"+CGEV: NW PDN DEACT 1"});
    // The context is still defined after deactivation, so the answer is an empty address and not
    // an error.
    EXPECT_EQ(ask("AT+CGPADDR=1"), "\r\n+CGPADDR: 1,\"\"\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CGACT=1,5"), "\r\n+CME ERROR: 4\r\n") << "an undefined context";
    // CONNECT takes the place of OK, and the context comes up with the same report as under
    // AT+CGACT.
    EXPECT_EQ(ask("AT+CGDATA=\"M-MBIM\",1"), "\r\nCONNECT\r\n");
    EXPECT_EQ(f.at->readUntil("ACT 1\r\n"), "\r\n+CGEV: ME PDN ACT 1\r\n");
    EXPECT_EQ(ask("AT+CFUN=4"), "\r\nOK\r\n");
    // "ACT 1" also ends "DEACT 1", so the text to wait for doesn't tell the two apart; comparing
    // the whole line does.
    EXPECT_EQ(f.at->readUntil("DEACT 1\r\n"), "\r\n+CGEV: ME PDN DEACT 1\r\n");
}

TEST(ServicesThreeG, PacketReportsUseTheOlderForm) {
    Options o = fastOptions();
    // The model name selects the older report form, with the type and address in quotes and the
    // context number last.
    o.modem.model = "KX7110 Tarnwell Sim Modem";
    SimFixture f(o);
    ASSERT_TRUE(f.at);
    ASSERT_TRUE(f.waitRegistered());
    EXPECT_EQ(f.at->command("AT+CGEREP=1;+CGDCONT=1,\"IP\",\"web\";+CGACT=1,1"), "\r\nOK\r\n");
    EXPECT_EQ(f.at->command("AT+CGACT=0,1"), "\r\nOK\r\n");
    // The equality also shows that the activation on the first line sent no report, since that
    // would have been read first.
    EXPECT_EQ(f.at->readUntil(",1\r\n"), "\r\n+CGEV: ME DEACT \"IP\",\"10.64.0.3\",1\r\n");
}

TEST_F(Services, CellBroadcastFollowsTheChannelList) {
    EXPECT_EQ(ask("AT+CNMI=2,1,2,1,1"), "\r\nOK\r\n");
    // The program's own forms, blanks and all.
    EXPECT_EQ(ask("AT+CSCB=1"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CSCB=0, \"50,4352\",\"\""), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CSCB?"), "\r\n+CSCB: 0,\"50,4352\",\"\"\r\n\r\nOK\r\n");
    // Mode 0 adds to the list and keeps it sorted: 60-62 goes between 50 and 4352. The fourth
    // value is kept and read back from then on.
    EXPECT_EQ(ask("AT+CSCB=0,\"60-62\",\"\",1;+CSCB?"), "\r\n+CSCB: 0,\"50,60-62,4352\",\"\",1\r\n\r\nOK\r\n");
    // Mode 1 with empty lists removes nothing; with "61" it takes one channel out of the middle,
    // so the range 60-62 falls apart into 60 and 62.
    EXPECT_EQ(ask("AT+CSCB=1, \"\", \"\";+CSCB=1,\"61\",\"\";+CSCB?"),
              "\r\n+CSCB: 1,\"50,60,62,4352\",\"\",1\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CSCB=0,\"1-x\",\"\""), "\r\n+CMS ERROR: 304\r\n");
    // A page of channel 50 (0x0032) and one of channel 99.
    std::string page50 = "00000032011154741914AFA7C76B9058FEBEBB41E6371EA4AEB7E173D0DB5E9683E8E832881DD6E741E4F7B9D"
                         "4060D";
    std::string page99 = "00000063011154741914AFA7C76B9058FEBEBB41E6371EA4AEB7E173D0DB5E9683E8E832881DD6E741E4F7B9D"
                         "4060D";
    EXPECT_FALSE(f.sim.cellBroadcast(page50)) << "mode 1: nothing is accepted";
    // Without lists only the mode changes. Channel 50 is still on the list, so the page refused a
    // moment ago is now taken.
    EXPECT_EQ(ask("AT+CSCB=0"), "\r\nOK\r\n");
    EXPECT_TRUE(f.sim.cellBroadcast(page50));
    // +CBM gives the length in octets, and two hex digits make one octet.
    std::string length = std::to_string(page50.size() / 2);
    EXPECT_EQ(f.at->readUntil("0D\r\n"), "\r\n+CBM: " + length + "\r\n" + page50 + "\r\n");
    EXPECT_FALSE(f.sim.cellBroadcast(page99));
    // Channel 99 isn't on the list; the second argument passes the page all the same. The refused
    // call before it must leave no output, or the next read would differ.
    EXPECT_TRUE(f.sim.cellBroadcast(page99, true));
    EXPECT_EQ(f.at->readUntil("0D\r\n"), "\r\n+CBM: " + length + "\r\n" + page99 + "\r\n");
}

TEST_F(Services, EtwsWarningsOnlyWhenEnabled) {
    // Warnings are off at the start, so the call returns false.
    EXPECT_FALSE(f.sim.etwsWarning(0, 4352, 12288, "00101"));
    EXPECT_EQ(ask("AT+ETWS=5;+ETWS?"), "\r\n+ETWS: 5\r\n\r\nOK\r\n");
    // The optional last argument appears as a fifth field in quotes.
    EXPECT_TRUE(f.sim.etwsWarning(0, 4352, 12288, "00101", "AB"));
    EXPECT_EQ(lines(f.at->readUntil("\"AB\"\r\n")), std::vector<std::string>{"+ETWS: 0,4352,12288,\"00101\",\"AB\""});
}

}  // namespace
}  // namespace modemsim::test
