// The commands of twl-modemsim's standard input on a running simulator, as a
// client on the control port sees their effect: raw report lines as they
// stand, messages, broadcasts, calls, USSD, signal and registration, the SIM
// and the USB device; and the clear refusal of what cannot be done.

#include <gtest/gtest.h>

#include <string>

#include "tools/modemsim/console.h"
#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

// Each test gets its own simulator with one client on the control port. console is declared after
// f because its initialiser uses f.sim, and members are built in the order of declaration.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can use f.at without
        // checking it.
        ASSERT_TRUE(f.at && f.at->isOpen());
        ASSERT_TRUE(f.waitRegistered());
    }
    // Runs a line that must succeed; its reply text.
    std::string ok(std::string_view line) {
        ConsoleReply r = console.run(line);
        EXPECT_TRUE(r.ok) << line << ": " << r.text;
        return r.text;
    }
    // Sends an AT command as the client and returns the reply with its line breaks, which is why
    // exact comparisons spell out \r\n.
    std::string ask(std::string_view line) { return f.at->command(line); }

    SimFixture f;
    Console console{f.sim};
};

TEST_F(ConsoleTest, OtherLinesGoOutAsTheyStandAndDoubleSlashSendsOneSlash) {
    EXPECT_EQ(ok("+CMTI: \"SM\",1"), "");
    // The text to wait for is the end of the expected line, so the whole line, with the breaks put
    // around it, has arrived before the comparison.
    EXPECT_EQ(f.at->readUntil("1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    EXPECT_EQ(ok("//RING"), "");
    EXPECT_EQ(f.at->readUntil("G\r\n"), "\r\n/RING\r\n");
    EXPECT_EQ(ok(""), "") << "an empty line sends nothing";
    EXPECT_EQ(f.at->readFor(50), "");
}

TEST_F(ConsoleTest, TextMessagesAreStoredAndAnnouncedPartByPart) {
    // The second value, 1, asks for messages to be stored and announced by +CMTI; the 2 set
    // further down has them delivered directly as +CMT.
    ask("AT+CNMI=2,1,2,0,0");
    EXPECT_EQ(ok("/sms +4915550100 see you at eight"),
              "a text message from +4915550100 (7-bit, 1 part): stored at index 1, announced by +CMTI");
    EXPECT_EQ(f.at->readUntil("1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    // Forced to UCS-2, 200 characters make parts of 67, 67 and 66, hence indexes 2, 3 and 4. In
    // the 7-bit alphabet they would need only two parts, 153 and 47.
    const std::string longText(200, 'x');
    EXPECT_EQ(ok("/sms --ucs2 TWLBank " + longText),
              "a text message from TWLBank (UCS-2, 3 parts): stored at index 2, 3, 4, announced by +CMTI");
    // Reading up to the last index passes over the announcements of parts 2 and 3.
    EXPECT_NE(f.at->readUntil("4\r\n").find("+CMTI: \"SM\",4"), std::string::npos);
    // The two bytes are one Cyrillic letter in UTF-8. It is not in the GSM alphabet, so the
    // message turns to UCS-2 without --ucs2. The console receives a backslash and an n here, not a
    // line break.
    EXPECT_NE(ok("/sms +4915550100 \xD0\x91 line one\\nline two").find("(UCS-2, 1 part)"), std::string::npos);
    // The stored text carries the line break the escape stands for.
    const std::string read = ask("AT+CMGR=5");
    // UCS-2 in hexadecimal: "line one", then 000A for the line break, then "line".
    EXPECT_NE(read.find("006C0069006E00650020006F006E0065000A006C0069006E0065"), std::string::npos) << read;
    EXPECT_NE(ok("/picture +4915550100 smile").find("a message with a picture from +4915550100: stored at index 6"),
              std::string::npos);
    EXPECT_NE(ok("/melody +4915550100").find("a message with a melody from +4915550100: stored at index 7"),
              std::string::npos);
    const std::string picture = ask("AT+CMGR=6");
    // 0x23 is the header length, 35 octets: the identifier 0x11, the length 0x21 and 33 octets of
    // data, which are the position and the 32 octets of the 16x16 bitmap.
    EXPECT_NE(picture.find("231121"), std::string::npos) << "the small picture's element: " << picture;
    const std::string melody = ask("AT+CMGR=7");
    EXPECT_NE(melody.find("424547494E3A494D454C4F4459"), std::string::npos) << "BEGIN:IMELODY: " << melody;

    ask("AT+CNMI=2,2,2,0,0");
    EXPECT_EQ(ok("/sms 5550100 shown only"), "a text message from 5550100 (7-bit, 1 part): shown at once (+CMT)");
    EXPECT_NE(f.at->readUntil("+CMT: ,").find("+CMT: ,"), std::string::npos);
}

TEST_F(ConsoleTest, BroadcastsPassOnlyOnTheChannelsTheModemListensTo) {
    // The third value, 2, has broadcasts passed on as +CBM; AT+CSCB then selects the channel. Both
    // are needed, and the test takes away one at a time.
    ask("AT+CNMI=2,1,2,0,0");
    ask("AT+CSCB=0,\"50\"");
    EXPECT_EQ(ok("/cb 50 road closed"), "a cell broadcast on channel 50: 1 page passed on (+CBM)");
    // 88 is the size of a page in octets: 6 of header and 82 that hold 93 septets (651 bits).
    EXPECT_NE(f.at->readUntil("+CBM: 88").find("+CBM: 88"), std::string::npos);
    const ConsoleReply other = console.run("/cb 51 road closed");
    EXPECT_FALSE(other.ok);
    EXPECT_NE(other.text.find("not passed on: the modem does not listen to this channel"), std::string::npos)
        << other.text;
    // Channel 50 is still selected, so the refusal now comes from the third value being 0.
    ask("AT+CNMI=2,1,0,0,0");
    const ConsoleReply unasked = console.run("/cb 50 road closed");
    EXPECT_FALSE(unasked.ok);
    EXPECT_NE(unasked.text.find("has not asked the modem for broadcasts"), std::string::npos) << unasked.text;
}

TEST_F(ConsoleTest, AnIncomingCallRingsUntilTheRemotePartyHangsUp) {
    ask("AT+CLIP=1");
    EXPECT_EQ(ok("/call +4930123"), "an incoming call from +4930123 (call 1); /hangup 1 gives it up");
    // 145 is the address type of an international number, matching the leading '+'.
    EXPECT_EQ(f.at->readUntil("145\r\n"), "\r\nRING\r\n\r\n+CLIP: \"+4930123\",145\r\n");
    EXPECT_FALSE(console.run("/call 5550100").ok) << "one call rings at a time";
    // Without an ID the command takes the call that is there, call 1.
    EXPECT_EQ(ok("/hangup"), "the remote party hung up: call 1");
    EXPECT_NE(f.at->readUntil("NO CARRIER\r\n").find("NO CARRIER"), std::string::npos);
    // A bare OK means that the list of current calls is empty.
    EXPECT_EQ(ask("AT+CLCC"), "\r\nOK\r\n");
    EXPECT_FALSE(console.run("/hangup").ok) << "no call is left";
}

TEST_F(ConsoleTest, UssdTextsAndAnswersOnceTheProgramAsksForThem) {
    const ConsoleReply early = console.run("/ussd Welcome");
    EXPECT_FALSE(early.ok);
    EXPECT_NE(early.text.find("AT+CUSD=1"), std::string::npos) << early.text;
    // Turns on the +CUSD reports; before this the console refuses the text and names the command
    // that is missing.
    ask("AT+CUSD=1");
    EXPECT_EQ(ok("/ussd Welcome to TWL"), "a USSD text: sent (+CUSD: 0)");
    EXPECT_EQ(f.at->readUntil("15\r\n"), "\r\n+CUSD: 0,\"Welcome to TWL\",15\r\n");
    ok("/ussd-ask Reply 1 or 2");
    // The 1 says that the network waits for a reply, where the 0 above needs none.
    EXPECT_EQ(f.at->readUntil("15\r\n"), "\r\n+CUSD: 1,\"Reply 1 or 2\",15\r\n");
    EXPECT_EQ(ok("/ussd-answer *555# Your number is 5550100"), "the network answers *555#: Your number is 5550100");
    // Cancels the session that the question left open, so that *555# goes out as a new request and
    // not as a reply to it.
    ask("AT+CUSD=2");
    // OK only accepts the request; the network's text follows as a separate report.
    EXPECT_EQ(ask("AT+CUSD=1,\"*555#\",15"), "\r\nOK\r\n");
    EXPECT_EQ(f.at->readUntil("15\r\n"), "\r\n+CUSD: 0,\"Your number is 5550100\",15\r\n");
}

TEST_F(ConsoleTest, SignalAndRegistrationReachTheReports) {
    ask("AT+ECSQ=1");
    ask("AT+CREG=1");
    // Reads away anything sent on enabling the reports, so that the checks below see what the
    // console causes.
    f.at->readFor(50);
    EXPECT_EQ(ok("/signal 3"), "signal: 3 bars, reported (+ECSQ)");
    EXPECT_NE(f.at->readUntil("+ECSQ: 20,48,").find("+ECSQ: 20,48,"), std::string::npos) << "quality 48: three bars";
    // The first four values, 99 and 255, mean not known. The last two are the LTE quality and
    // signal power, with the same 20,48 report's 48 at the end.
    EXPECT_NE(ask("AT+CESQ").find("+CESQ: 99,99,255,255,30,48"), std::string::npos);
    EXPECT_EQ(ok("/reg roaming"), "registration: roaming (+CREG/+CGREG/+CEREG stat 5)");
    // In +CREG, 5 is registered while roaming and 2, below, is not registered but searching.
    EXPECT_NE(f.at->readUntil("+CREG: 5").find("+CREG: 5"), std::string::npos);
    ok("/reg searching");
    EXPECT_NE(f.at->readUntil("+CREG: 2").find("+CREG: 2"), std::string::npos);
}

TEST_F(ConsoleTest, TheSimAndTheDeviceComeAndGo) {
    EXPECT_EQ(ok("/sim-out"), "the SIM is removed (+ESIMS: 0)");
    EXPECT_NE(f.at->readUntil("+ESIMS: 0,13").find("+ESIMS: 0,13"), std::string::npos);
    EXPECT_FALSE(console.run("/sim-out").ok);
    EXPECT_EQ(ok("/sim-in"), "the SIM is inserted (+ESIMS: 1)");
    EXPECT_NE(f.at->readUntil("+ESIMS: 1,9").find("+ESIMS: 1,9"), std::string::npos);

    EXPECT_EQ(ok("/sessions"), "the control port's sessions: #1 open");
    EXPECT_EQ(ok("/unplug"), "the modem is unplugged: its ports and its USB device are gone");
    // The client has to notice the loss itself: its open port hangs up within two seconds.
    EXPECT_TRUE(f.at->hungUp(2000));
    EXPECT_FALSE(console.run("/unplug").ok);
    EXPECT_EQ(ok("/plug"), "the modem is plugged in again, freshly powered: control port " + f.sim.controlPortPath());
    {
        // The first client's port is gone, so a new one opens the path the simulator now gives.
        // The block ends its life before the last /sessions.
        SimClient again(f.sim.controlPortPath());
        ASSERT_TRUE(again.isOpen());
        EXPECT_EQ(finalOf(again.command("AT")), "OK");
        EXPECT_FALSE(console.run("/plug").ok);
        EXPECT_EQ(ok("/sessions"), "the control port's sessions: #1 ended by the unplug, #2 open");
        // The prompt shows that the modem waits for message text. None is sent, so closing the
        // client at the end of the block leaves the entry unfinished, which the last /sessions
        // reports.
        EXPECT_NE(again.command("AT+CMGS=23").find("\r\n> "), std::string::npos);
    }
    EXPECT_EQ(ok("/sessions"),
              "the control port's sessions: #1 ended by the unplug, #2 closed while the modem still took message text");
}

TEST_F(ConsoleTest, WhatCannotBeDoneIsRefusedWithHowToSayIt) {
    // Each line is paired with a part of the expected refusal. Some rows sit just past a limit:
    // channel 65536 does not fit 16 bits, 6 is one bar too many, and the sender name has 16
    // characters where 11 are allowed. The Cyrillic letter is refused for /cb because broadcast
    // pages are built in the 7-bit alphabet only, while /sms would turn to UCS-2.
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"/sms", "usage: /sms [--ucs2] FROM TEXT"},
        {"/sms +4915550100", "usage: /sms [--ucs2] FROM TEXT"},
        {"/sms NameTooLongForIt hi", "is neither a phone number nor a sender name"},
        {"/picture", "usage: /picture FROM [TEXT]"},
        {"/cb x hi", "usage: /cb CHANNEL TEXT"},
        {"/cb 65536 hi", "usage: /cb CHANNEL TEXT"},
        {"/cb 50 \xD0\x91", "GSM 7-bit alphabet"},
        {"/call abc", "usage: /call NUMBER"},
        {"/hangup 7", "there is no call 7"},
        {"/hangup x", "usage: /hangup [ID]"},
        {"/ussd-answer hello hi", "usage: /ussd-answer"},
        {"/ussd say \"hi\"", "a USSD text cannot hold '\"'"},
        {"/ussd-answer *1# say \"hi\"", "a USSD text cannot hold '\"'"},
        {"/signal 6", "usage: /signal BARS (0-5)"},
        {"/signal", "usage: /signal BARS (0-5)"},
        {"/reg nowhere", "usage: /reg home|roaming|searching|denied|none"},
        {"/dance", "unknown command /dance; /help lists the commands"},
    };
    for (const auto& c : cases) {
        const ConsoleReply r = console.run(c.line);
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_NE(r.text.find(c.says), std::string::npos) << c.line << ": " << r.text;
    }
    // Covers the whole table at once: even the unknown /dance must not go out as a raw line.
    EXPECT_EQ(f.at->readFor(50), "") << "nothing reached the port";
    const std::string help = ok("/help");
    // The space after /ussd keeps it from being satisfied by /ussd-ask or /ussd-answer, and the
    // two spaces put in front tie each match to the start of a help entry.
    for (const char* command : {"/sms", "/picture", "/melody", "/cb", "/call", "/hangup", "/ussd ", "/ussd-ask",
                                "/ussd-answer", "/signal", "/reg", "/unplug", "/plug", "/sim-out", "/sim-in"}) {
        EXPECT_NE(help.find(std::string("  ") + command), std::string::npos) << command;
    }
}

// The modem's own behaviour from the console: chosen parts under a chosen
// reference, a missed call, an action just before an answer, read errors
// drawn from a seed; and what cannot be done refused with its usage.
TEST_F(ConsoleTest, TheModemsOwnBehaviourIsScriptedFromTheConsole) {
    ask("AT+CNMI=2,1,2,0,0");
    // 400 septets make three parts: 153, 153 and 94.
    const std::string longText(400, 'y');
    EXPECT_EQ(ok("/parts 7 3,1 +4915550100 " + longText), "parts 3,1 of 3: stored at index 1, 2, announced by +CMTI");
    const std::string first = ask("AT+CMGR=1"), second = ask("AT+CMGR=2");
    // The concatenation header: 05 header octets, element 00, 03 octets of data, reference 07, 03
    // parts in total. The number of the part would be the next octet.
    EXPECT_NE(first.find("0500030703"), std::string::npos) << "reference 7, part 3 first: " << first;
    EXPECT_NE(second.find("0500030703"), std::string::npos) << "reference 7: " << second;
    f.at->readFor(50);

    EXPECT_EQ(ok("/missed 5550001"), "a call from 5550001 rang and ended: filed in the missed calls (MC)");
    f.at->readUntil("NO CARRIER\r\n");
    // The rule waits for AT+CPBW=1 with the MC storage selected, so the order is fixed without any
    // timing: the call is filed first, then the command runs.
    EXPECT_EQ(ok("/before MC:AT+CPBW=1 missed 5550002"),
              "just before the answer to the next AT+CPBW=1: a missed call from 5550002");
    EXPECT_EQ(ok("/before AT+CMGR=1 sms +4915550111 arrived"),
              "just before the answer to the next AT+CMGR=1: a message arrives and is stored");
    // Sets off the second rule; indexes 1 and 2 are taken, so the new message lands at 3.
    ask("AT+CMGR=1");
    EXPECT_EQ(f.sim.withState([](ModemState& st) { return st.sms.messages.count(3); }), 1u) << "stored at 3";
    ask("AT+CPBS=\"MC\"");
    // Writing entry 1 without a number erases it. By then the new call 5550002 has become entry 1
    // and moved 5550001 to entry 2, so the erasure hits the newer call. Only the start of the
    // reply is compared, as call reports may follow it.
    EXPECT_EQ(f.at->command("AT+CPBW=1").rfind("\r\nOK\r\n", 0), 0u);
    f.at->readUntil("NO CARRIER\r\n");
    const std::string list = ask("AT+CPBR=1,10");
    EXPECT_EQ(list.find("5550002"), std::string::npos) << "filed, then erased: " << list;
    // The older call keeps number 2: erasing entry 1 does not renumber the list.
    EXPECT_NE(list.find("+CPBR: 2,\"5550001\""), std::string::npos) << list;

    // At 100 percent each matching read fails whatever the seed draws, which keeps the check below
    // repeatable.
    EXPECT_EQ(ok("/read-errors SM:AT+CPBR=1 100 5 +CME ERROR: 14"),
              "AT+CPBR=1 is answered +CME ERROR: 14 100% of the time (seed 5)");
    // The rule names SM, so that storage has to be selected for it to apply.
    ask("AT+CPBS=\"SM\"");
    EXPECT_EQ(ask("AT+CPBR=1"), "\r\n+CME ERROR: 14\r\n");
    ok("/clear-rules");
    EXPECT_EQ(ask("AT+CPBR=1"), "\r\nOK\r\n");

    // In turn: a reference beyond 8 bits, part 4 of a three-part text, an action /before does not
    // take, a share above 100 percent, and a missing number.
    for (const char* bad : {"/parts 300 1 +4915550100 text", "/parts 7 1,4 +4915550100 " /* 3 parts */,
                            "/before AT+CMGR=1 call 123", "/read-errors AT+CPBR=1 101 5 ERROR", "/missed"}) {
        // Only the row with parts 1,4 gets the long text, so that its message really has three
        // parts and 4 is out of range.
        const ConsoleReply r = console.run(bad + (std::string(bad).find("1,4") != std::string::npos ? longText : ""));
        EXPECT_FALSE(r.ok) << bad;
    }
}

}  // namespace
}  // namespace modemsim::test
