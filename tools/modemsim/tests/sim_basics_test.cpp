// The simulator seen through its control port: identity, echo, the shapes of
// the chipset's own replies, registration reports, and the device nodes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

namespace fs = std::filesystem;

// The link is checked on both ends: each port's node must be a symlink and must point at exactly
// the pty that ptyName() gives. The control port is ttyUSB1 under the root and COM number 2, so
// the two namings count from different bases.
TEST(SimulatorBasics, StartsWithPortsLinkedUnderItsDeviceRoot) {
    Simulator sim(fastOptions());
    ASSERT_TRUE(sim.start());
    for (Port p : {Port::Data, Port::Control, Port::Voice}) {
        SCOPED_TRACE(sim.portPath(p));
        EXPECT_TRUE(fs::is_symlink(sim.portPath(p)));
        EXPECT_EQ(fs::read_symlink(sim.portPath(p)).string(), sim.ptyName(p));
    }
    EXPECT_EQ(sim.controlPortPath(), sim.devRoot() + "/ttyUSB1");
    EXPECT_EQ(Simulator::comNumber(Port::Control), 2);
    // Copied while the simulator still runs, because the check after stop() needs the path of a
    // directory that is gone by then.
    std::string root = sim.devRoot();
    sim.stop();
    EXPECT_FALSE(fs::exists(root)) << "the temporary root is removed at stop";
}

// Uses a bare SimClient, since SimFixture sends ATE0 itself and would hide the echo. The echo
// repeats the typed CR: "AT\r" comes back first and "\r\nOK\r\n" follows, which gives
// "AT\r\r\nOK\r\n". ATE0 is still echoed because it takes effect only for the next command. In the
// same way ATZ is answered without echo, and the AT after it has one again.
TEST(SimulatorBasics, EchoesUntilAte0AsAModemDoes) {
    Simulator sim(fastOptions());
    ASSERT_TRUE(sim.start());
    SimClient at(sim.controlPortPath());
    EXPECT_EQ(at.command("AT"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(at.command("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(at.command("AT"), "\r\nOK\r\n");
    EXPECT_EQ(at.command("ATZ"), "\r\nOK\r\n");
    EXPECT_EQ(at.command("AT"), "AT\r\r\nOK\r\n") << "ATZ switches echo on again";
}

TEST(SimulatorBasics, AnswersInTheShapesTheProgramParses) {
    SimFixture f;
    ASSERT_TRUE(f.at && f.at->isOpen());
    // The +CREG, +COPS and +CESQ rows expect a modem already on the network. Once +CREG=2 has run,
    // a late registration report could also land inside an answer that is compared as a whole.
    ASSERT_TRUE(f.waitRegistered());
    // One conversation: later lines see the settings earlier ones made.
    struct Case {
        // Row order matters. +CREG? is asked before +CREG=2 adds the location fields, and
        // +COPS=3,2 makes the following +COPS? give the operator as "00101". Refusals are a bare
        // ERROR until +CMEE=1, then a number such as 21, and with +CMEE=2 the text "invalid
        // index". +CMGF=1 is refused with a +CMS ERROR even before +CMEE is set.
        const char* command;
        const char* answer;
    } cases[] = {
        {"AT+CGSN", "\r\n352099001761481\r\n\r\nOK\r\n"},
        {"AT+CIMI", "\r\n001010123456789\r\n\r\nOK\r\n"},
        {"AT+CGMR", "\r\n+CGMR: TWLSIM_V1.0.0\r\n\r\nOK\r\n"},
        {"AT+EGMR=0,0", "\r\n+EGMR: \"KX7120 Tarnwell Sim Modem\"\r\n\r\nOK\r\n"},
        {"AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
        {"AT+EPINC?", "\r\n+EPINC: 3, 3, 10, 10\r\n\r\nOK\r\n"},
        {"AT+ESIMS?", "\r\n+ESIMS: 1\r\n\r\nOK\r\n"},
        {"AT+EIND", "\r\n+EIND: 195\r\n\r\nOK\r\n"},
        {"AT+CFUN?", "\r\n+CFUN: 1\r\n\r\nOK\r\n"},
        {"AT+CREG?", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"},
        {"AT+CREG=2;+CREG?", "\r\n+CREG: 2,1,\"1A2B\",\"01A2B3C4\",7\r\n\r\nOK\r\n"},
        {"AT+CGREG=2;+CGREG?", "\r\n+CGREG: 2,1,\"1A2B\",\"01A2B3C4\",7,\"01\"\r\n\r\nOK\r\n"},
        {"AT+CEREG=2;+CEREG?", "\r\n+CEREG: 2,1,\"1A2B\",\"01A2B3C4\",7\r\n\r\nOK\r\n"},
        {"AT+COPS=3,2;+COPS?", "\r\n+COPS: 0,2,\"00101\",7\r\n\r\nOK\r\n"},
        {"AT+COPS=?",
         "\r\n+COPS: (2,\"TWL Test Network\",\"TWL\",\"00101\",7),(1,\"TWL Roaming Partner\",\"TWLR\",\"00102\",2),"
         ",(0-4),(0-2)\r\n\r\nOK\r\n"},
        {"AT+CESQ", "\r\n+CESQ: 99,99,255,255,30,60\r\n\r\nOK\r\n"},
        {"AT+ERAT?", "\r\n+ERAT: 3,2,6,0\r\n\r\nOK\r\n"},
        {"AT+CSCA?", "\r\n+CSCA: \"+12065550100\",145\r\n\r\nOK\r\n"},
        {"AT+CPMS?", "\r\n+CPMS: \"SM\",0,50,\"SM\",0,50,\"SM\",0,50\r\n\r\nOK\r\n"},
        {"AT+EQSI=\"ME\"", "\r\n+EQSI: \"ME\",51,150,0\r\n\r\nOK\r\n"},
        {"AT+CPBS=\"SM\";+CPBR=?", "\r\n+CPBR: (1-250),40,14\r\n\r\nOK\r\n"},
        {"AT+CEER", "\r\n+CEER: 0,\"No cause\"\r\n\r\nOK\r\n"},
        {"AT+CMUT=1;+CMUT?", "\r\n+CMUT: 1\r\n\r\nOK\r\n"},
        {"AT+CLVL=9", "\r\nERROR\r\n"},
        {"AT@EVROUTE=1;@EVRECORD=1;+ESWM=1,1;+ESWM=2,0", "\r\nOK\r\n"},
        {"AT+CHLD=1", "\r\nERROR\r\n"},
        {"AT+NOSUCH", "\r\nERROR\r\n"},
        {"ATV0", "\r\nERROR\r\n"},
        {"AT+CMGF=1", "\r\n+CMS ERROR: 303\r\n"},
        {"AT+CMEE=1;+CHLD=1;+CHLD=2\r\n", "\r\n+CME ERROR: 3\r\n"},
        {"AT+CPBR=999", "\r\n+CME ERROR: 21\r\n"},
        {"AT+CMEE=2;+CPBR=999", "\r\n+CME ERROR: invalid index\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The comparison covers the whole answer, so it also proves that a line with several
        // commands ends in one final result. In "AT+CMEE=1;+CHLD=1;+CHLD=2" the first command
        // already shapes the error of the second, and nothing is answered for the third.
        EXPECT_EQ(f.at->command(c.command), c.answer);
    }
}

// The standard dialect and its variants answer in the forms of 27.007 that
// other modems use.
TEST(SimulatorBasics, StandardDialectAnswersInTheStandardForms) {
    Options o = fastOptions();
    o.modem.dialect = Dialect::Standard;
    // The empty short name must show up as an empty field without quotes: (1,"T -
    // Mobile",,"31026"). The long name holds spaces and a hyphen, which have to pass through
    // unchanged.
    o.modem.operators.push_back({"31026", "T - Mobile", "", 2, 1});
    // With a locked SIM the modem cannot register yet, so this test waits for registration only
    // after the table has entered the PIN.
    o.modem.sim = SimSetup::Pin;
    SimFixture f(o);
    ASSERT_TRUE(f.at && f.at->isOpen());
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"AT+CPIN?", "\r\n+CPIN: \"SIM PIN\"\r\n\r\nOK\r\n"},
        {"AT+CPIN=\"1234\"", "\r\nOK\r\n"},
        {"AT+CGMR", "\r\nTWLSIM_V1.0.0\r\n\r\nOK\r\n"},
        {"AT+CPBS=\"SM\";+CPBW=1,\"5551234\",129,\"0041\"", "\r\nOK\r\n"},
        {"AT+CPBR=1", "\r\n+CPBR: 1,\"5551234\",129,\"0041\",0,\"\",\"\",129,\"\",\"\"\r\n\r\nOK\r\n"},
    };
    // The rows build on each other: the PIN is accepted first, and phonebook entry 1 is written
    // before it is read back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(f.at->command(c.command), c.answer);
    }
    // Registered on the home network (the PIN set it going): it is the current one.
    ASSERT_TRUE(f.waitRegistered());
    // Unlike the chipset's list, the entries here end after the numeric code, with no access
    // technology such as the 7 in the chipset's first entry.
    EXPECT_EQ(f.at->command("AT+COPS=?"),
              "\r\n+COPS: (2,\"TWL Test Network\",\"TWL\",\"00101\"),(1,\"TWL Roaming Partner\",\"TWLR\",\"00102\"),"
              "(1,\"T - Mobile\",,\"31026\"),,(0-4),(0-2)\r\n\r\nOK\r\n");
    // The chipset dialect adds a last field "01" to this +CGREG answer; the standard form ends at
    // the 7.
    EXPECT_EQ(f.at->command("AT+CGREG=2;+CGREG?"), "\r\n+CGREG: 2,1,\"1A2B\",\"01A2B3C4\",7\r\n\r\nOK\r\n");
    // Message input takes a command line as text, up to ESC.
    EXPECT_EQ(f.at->command("AT+CMGS=10"), "\r\n> ");
    // Silence is the expected result, so the test has to wait out the timeout; 300 ms replaces the
    // default of 3000 to keep that short.
    EXPECT_EQ(f.at->command("AT", 300), "") << "taken as message text";
    // Sent raw, because command() would add a CR after the ESC. The plain AT below then shows that
    // the modem reads commands again.
    f.at->send("\x1B");
    EXPECT_EQ(finalOf(f.at->readUntil("OK")), "OK");
    EXPECT_EQ(f.at->command("AT"), "\r\nOK\r\n");
}

// A modem that speaks only 27.007 refuses the chipset's own commands, the
// attempts count among them; one older than AT+CESQ refuses that too and
// answers AT+CSQ. AT+CPINR counts the attempts either way.
TEST(SimulatorBasics, WithoutTheChipsetsCommandsOrCesqTheStandardOnesAnswer) {
    // The dialect and the chipset's command set are separate options: the test above uses the
    // standard dialect with chipsetSetUp left at its default, while here both are changed. No
    // +CMEE is sent, so refusals are a bare ERROR.
    Options o = fastOptions();
    o.modem.dialect = Dialect::Standard;
    o.modem.chipsetSetUp = false;
    o.modem.cesq = false;
    SimFixture f(o);
    ASSERT_TRUE(f.at && f.at->isOpen());
    ASSERT_TRUE(f.waitRegistered());
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"AT+EPINC?", "\r\nERROR\r\n"},
        {"AT+EIND?", "\r\nERROR\r\n"},
        {"AT+CESQ", "\r\nERROR\r\n"},
        {"AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
        {"AT+CPINR=\"SIM PIN\"", "\r\n+CPINR: SIM PIN,3,3\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(f.at->command(c.command), c.answer);
    }
}

// The two options change different things: one drops the quotes around the location and puts a
// space before each value, the other makes unsolicited reports begin with the +CREG setting as the
// query's answer does. A report then reads "+CREG: 2,5,..." where the default would be "+CREG:
// 5,...".
TEST(SimulatorBasics, RegistrationLinesWithBareLocationAndReportsWithN) {
    Options o = fastOptions();
    o.modem.bareLocation = true;
    o.modem.reportsWithN = true;
    SimFixture f(o);
    ASSERT_TRUE(f.waitRegistered());
    EXPECT_EQ(f.at->command("AT+CREG=2;+CREG?"), "\r\n+CREG: 2,1, 1A2B, 01A2B3C4,7\r\n\r\nOK\r\n");
    f.sim.setRegistration(5);
    // readUntil() also returns on timeout with whatever came, so the text is searched again to
    // tell a match from a timeout.
    EXPECT_NE(f.at->readUntil("+CREG: 2,5, 1A2B, 01A2B3C4,7").find("+CREG: 2,5, 1A2B, 01A2B3C4,7"), std::string::npos);
}

// The commands the program's modem session sends from the port opening to the
// power-off, in its order: each must succeed on the default modem.
TEST(SimulatorBasics, TakesTheProgramsWholeSession) {
    Options o = fastOptions();
    // Overrides the 1 from fastOptions(). The +CFUN? step expects 4, and registration starts only
    // when the session itself sends AT+CFUN=1, so there is no wait for it before the table.
    o.modem.radioAtPowerOn = 4;
    SimFixture f(o);
    ASSERT_TRUE(f.at && f.at->isOpen());
    struct Step {
        const char* command;
        const char* info;  // the information line the program reads, if any
    } steps[] = {
        {"AT", nullptr}, {"AT+EGMR=0,0", "+EGMR: \"KX7120 Tarnwell Sim Modem\""}, {"AT+EIND", "+EIND: 195"},
        {"AT+ESLP=0", nullptr}, {"ATE0", nullptr}, {"AT+CMEE=1", nullptr}, {"AT+CREG=2", nullptr},
        {"AT+CGREG=2", nullptr}, {"AT+ECSQ=1", nullptr}, {"AT+CGEREP=1,0", nullptr}, {"AT+CFUN?", "+CFUN: 4"},
        {"AT+CEREG=2", nullptr}, {"AT+CGEQREQ=0", nullptr}, {"AT+CGEQMIN=0", nullptr},
        {"AT+CGPRCO=0,\"\",\"\",\"\", \"\",0", nullptr}, {"AT+CGDCONT=0,\"IP\",\"internet\"", nullptr},
        {"AT+EGFB=0,1", nullptr}, {"AT+CMER=1,0,0,1", nullptr}, {"AT+CFUN=1", nullptr},
        {"AT+EIND=255", nullptr}, {"AT+PSBEARER=1", nullptr}, {"ATH", nullptr}, {"AT+CSCS=\"UCS2_0x81\"", nullptr},
        {"AT+CSCS=\"UCS2\"", nullptr}, {"AT+CPIN?", "+CPIN: READY"}, {"AT+EPINC?", "+EPINC: 3, 3, 10, 10"},
        {"AT+CCWA=1", nullptr}, {"AT+CSSN=1,1", nullptr}, {"AT+CUSD=1", nullptr}, {"AT+CAOC=2", nullptr},
        {"AT+CCWE=1", nullptr}, {"AT+CMGF=0", nullptr}, {"AT+CNMI=2,1,2,1,1", nullptr},
        {"AT+CPMS=\"MT\",\"MT\"", "+CPMS: 0,150,0,150,0,50"}, {"AT+CPBS=\"SM\"", nullptr},
        {"AT+CPBR=?", "+CPBR: (1-250),40,14"}, {"AT+CPBS?", "+CPBS: \"SM\",0,250"},
        {"AT+ESLP=1", nullptr}, {"AT+ESLN", nullptr}, {"AT+CREG=0", nullptr}, {"AT+CGREG=0", nullptr},
        {"AT+CEREG=0", nullptr}, {"AT+ECSQ=0", nullptr}, {"AT+PSBEARER=0", nullptr}, {"AT+CMER=0,0,0,0", nullptr},
        {"AT+EIND=0", nullptr}, {"AT+CGEREP=0,0", nullptr}, {"AT+CCWA=0", nullptr}, {"AT+CSSN=0,0", nullptr},
        {"AT+CUSD=0", nullptr}, {"AT+CAOC=1", nullptr}, {"AT+CCWE=0", nullptr}, {"AT+CNMI=0", nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        std::string answer = f.at->command(s.command);
        // The session switches on several kinds of reports, which may arrive between the answer's
        // lines. The test therefore checks the final result and looks for the information line
        // anywhere in the answer, but that line must match in full.
        EXPECT_EQ(finalOf(answer), "OK") << answer;
        if (s.info) {
            auto all = lines(answer);
            EXPECT_NE(std::find(all.begin(), all.end(), s.info), all.end()) << answer;
        }
        // The string_view makes this a comparison of text; == on two const char* would compare
        // addresses. The steps after this one run on a registered modem.
        if (std::string_view(s.command) == "AT+CFUN=1") {
            EXPECT_TRUE(f.waitRegistered());
        }
    }
    // The session ended with +CREG=0, so the location fields are gone again and the answer is back
    // to the short form.
    EXPECT_EQ(f.at->command("AT+CREG?"), "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
}

TEST(SimulatorBasics, RadioOnRegistersWithReports) {
    Options o = fastOptions();
    o.modem.radioAtPowerOn = 4;
    SimFixture f(o);
    ASSERT_TRUE(f.at);
    EXPECT_EQ(f.at->command("AT+CREG=2;+CGREG=2;+CEREG=2"), "\r\nOK\r\n");
    EXPECT_EQ(f.at->command("AT+CFUN=1"), "\r\nOK\r\n");
    // The needle skips the first round of reports, which ends in "+CEREG: 2", and waits for the
    // last line of the second round.
    std::string reports = f.at->readUntil("+CEREG: 1", 2000);
    auto got = lines(reports);
    // Order is part of the check: all three reports say searching (2) before any says registered
    // (1). Only the registered ones carry a location, and only +CGREG has the extra last field.
    std::vector<std::string> want = {"+CREG: 2", "+CGREG: 2", "+CEREG: 2", "+CREG: 1,\"1A2B\",\"01A2B3C4\",7",
                                     "+CGREG: 1,\"1A2B\",\"01A2B3C4\",7,\"01\"", "+CEREG: 1,\"1A2B\",\"01A2B3C4\",7"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(f.at->command("AT+CFUN=4"), "\r\nOK\r\n");
    EXPECT_EQ(lines(f.at->readUntil("+CEREG: 0", 2000)),
              (std::vector<std::string>{"+CREG: 0", "+CGREG: 0", "+CEREG: 0"}));
}

// The model string is the only option changed. With it the access technology becomes 2 instead of
// 7, +CGREG loses its last field, and +CEREG is refused as an unknown command would be.
TEST(SimulatorBasics, ThreeGModelReportsWithoutLteFields) {
    Options o = fastOptions();
    o.modem.model = "KX7110 Tarnwell Sim Modem";
    SimFixture f(o);
    ASSERT_TRUE(f.at);
    ASSERT_TRUE(f.waitRegistered());
    EXPECT_EQ(f.at->command("AT+CGREG=2;+CGREG?"), "\r\n+CGREG: 2,1,\"1A2B\",\"01A2B3C4\",2\r\n\r\nOK\r\n");
    EXPECT_EQ(f.at->command("AT+CEREG?"), "\r\nERROR\r\n");
}

}  // namespace
}  // namespace modemsim::test
