// SIM, PIN, lock and identity methods against a scripted modem on a pty.

#include "modem/link/connection.h"

#include "conn_fixture.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

namespace {

// Checks the exact command text each SIM method sends and how it turns the modem's reply into a
// return code and an output. A test first scripts replies with Reply, then calls conn, and may
// compare the commands with Sent, which hands over those received since it was last called. An
// error number from the modem is returned as it is. Code 100 stands for failures without one, such
// as a missing answer line, a plain ERROR or an argument refused before sending.
class SimCommands : public ScriptedSession {};

TEST_F(SimCommands, SimAndPinStates) {
    modem.Reply("AT+ESIMS?", "\r\n+ESIMS: 1\r\n\r\nOK\r\n");
    modem.Reply("AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    // The quotes here do not reach the caller, who gets SIM PUK2 as bare text, just like the
    // unquoted SIM PIN above.
    modem.Reply("AT+EPIN2?", "\r\n+EPIN2: \"SIM PUK2\"\r\n\r\nOK\r\n");
    int status = -1;
    EXPECT_EQ(conn.QuerySIMStatus(status), 0);
    EXPECT_EQ(status, 1);
    std::string state;
    EXPECT_EQ(conn.QueryPINCode(state), 0);
    EXPECT_EQ(state, "SIM PIN");
    EXPECT_EQ(conn.QueryPIN2(state), 0);
    EXPECT_EQ(state, "SIM PUK2");

    // A reply without its line leaves the output as it was.
    modem.Reply("AT+ESIMS?", "\r\nOK\r\n");
    // A numbered error comes back as that number, 10, while an OK without its line becomes 100.
    modem.Reply("AT+CPIN?", "\r\n+CME ERROR: 10\r\n");
    modem.Reply("AT+EPIN2?", "\r\nOK\r\n");
    // The value 7 differs from the 1 read earlier, so an output that was overwritten or reset
    // would show.
    status = 7;
    EXPECT_EQ(conn.QuerySIMStatus(status), 100);
    EXPECT_EQ(status, 7);
    state = "kept";
    EXPECT_EQ(conn.QueryPINCode(state), 10);
    EXPECT_EQ(conn.QueryPIN2(state), 100);
    EXPECT_EQ(state, "kept");
}

TEST_F(SimCommands, CodeEntryForms) {
    // The commands are scripted in full, quotes and commas included, so a method that formed its
    // text differently would not get this OK.
    for (const char* ok : {"AT+CPIN=\"1234\"", "AT+CPIN=\"12345678\",\"4321\"", "AT+EPIN2=\"5678\"",
                           "AT+EPIN2=\"87654321\",\"5678\"", "AT+EPIN1=\"11112222\",\"1234\"",
                           "AT+EPIN2=\"33334444\",\"9999\"", "AT+CPWD=\"P2\",\"5678\",\"8765\""})
        modem.Reply(ok, "\r\nOK\r\n");
    modem.Reply("AT+CPIN=\"0000\"", "\r\n+CME ERROR: 16\r\n");  // incorrect password
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("1234"), QString()), 0);
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("12345678"), QStringLiteral("4321")), 0);
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("0000"), QString()), 16);
    EXPECT_EQ(conn.ValidatePIN2(QStringLiteral("5678"), QString()), 0);
    EXPECT_EQ(conn.ValidatePIN2(QStringLiteral("87654321"), QStringLiteral("5678")), 0);
    // The facility chooses the command: SC goes out as AT+EPIN1 and P2 as AT+EPIN2, the latter in
    // the same form as ValidatePIN2 with two codes.
    EXPECT_EQ(conn.UnblockPIN("SC", QStringLiteral("11112222"), QStringLiteral("1234")), 0);
    EXPECT_EQ(conn.UnblockPIN("P2", QStringLiteral("33334444"), QStringLiteral("9999")), 0);
    EXPECT_EQ(conn.ChangePassword(QStringLiteral("P2"), QStringLiteral("5678"), QStringLiteral("8765")), 0);
    // Besides checking the order, this empties the list, so the check at the end of the test sees
    // only what the refused calls might have sent.
    EXPECT_EQ(Sent(), (Lines{"AT+CPIN=\"1234\"", "AT+CPIN=\"12345678\",\"4321\"", "AT+CPIN=\"0000\"",
                             "AT+EPIN2=\"5678\"", "AT+EPIN2=\"87654321\",\"5678\"", "AT+EPIN1=\"11112222\",\"1234\"",
                             "AT+EPIN2=\"33334444\",\"9999\"", "AT+CPWD=\"P2\",\"5678\",\"8765\""}));

    // Codes that would leave their quotes are refused before anything is sent.
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("12\"34"), QString()), 100);
    // A carriage return would end the command line early. The second code is checked as strictly
    // as the first.
    EXPECT_EQ(conn.ValidatePIN2(QStringLiteral("5678"), QStringLiteral("1\r")), 100);
    EXPECT_EQ(conn.UnblockPIN("SC", QStringLiteral("1111"), QStringLiteral("12\n")), 100);
    // A null facility is refused with 100 like a bad code, and nothing is sent.
    EXPECT_EQ(conn.UnblockPIN(nullptr, QStringLiteral("1111"), QStringLiteral("1234")), 100);
    // The character 0x1a is Ctrl-Z, which ends text entry at a modem's prompt.
    EXPECT_EQ(conn.ChangePassword(QStringLiteral("SC"), QStringLiteral("1\x1a"), QStringLiteral("2")), 100);
    EXPECT_EQ(conn.SetSIMLock(1, QStringLiteral("12\"")), 100);
    EXPECT_EQ(Sent(), Lines{});
}

TEST_F(SimCommands, RemainingAttempts) {
    // One answer holds all four counters and the kind selects by position: kind 3 reads the third
    // number, 10. The four numbers differ, so a wrong position cannot pass.
    modem.Reply("AT+EPINC?", "\r\n+EPINC: 3, 2, 10, 9\r\n\r\nOK\r\n");
    for (int kind = 1; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        int count = -1;
        EXPECT_EQ(conn.QueryPwdCount(count, kind), 0);
        EXPECT_EQ(count, (std::vector<int>{3, 2, 10, 9}[kind - 1]));
    }
    for (int kind : {0, 5}) {
        int count = -1;
        EXPECT_EQ(conn.QueryPwdCount(count, kind), 100);
        EXPECT_EQ(count, -1);
    }
    // Four commands for six calls: kinds 0 and 5 were refused without asking the modem.
    EXPECT_EQ(Sent(), Lines(4, "AT+EPINC?"));
    modem.Reply("AT+EPINC?", "\r\nOK\r\n");
    int count = -1;
    EXPECT_EQ(conn.QueryPwdCount(count, 1), 100);
}

// The standard count query asks for one code and reads the line that names
// it; a reply without that code, or refused, is no count.
TEST_F(SimCommands, RemainingAttemptsAskedTheStandardWay) {
    struct Case {
        int kind;
        const char* asked;
        const char* reply;
        int code;
        int count;
    };
    // The first number after the name is the count left, so SIM PIN,2,3 gives 2. Names must match
    // whole, with or without quotes: kind 2 skips the SIM PIN line and takes 1 from SIM PIN2, and
    // kind 4 does not accept a line for SIM PUK, so it ends with 100 and an untouched -1.
    const Case cases[] = {
        {1, "AT+CPINR=\"SIM PIN\"", "\r\n+CPINR: SIM PIN,2,3\r\n\r\nOK\r\n", 0, 2},
        {3, "AT+CPINR=\"SIM PUK\"", "\r\n+CPINR: \"SIM PUK\",10,10\r\n\r\nOK\r\n", 0, 10},
        {2, "AT+CPINR=\"SIM PIN2\"", "\r\n+CPINR: SIM PIN,3,3\r\n\r\n+CPINR: SIM PIN2,1,3\r\n\r\nOK\r\n", 0, 1},
        {4, "AT+CPINR=\"SIM PUK2\"", "\r\n+CPINR: SIM PUK,10,10\r\n\r\nOK\r\n", 100, -1},
        {1, "AT+CPINR=\"SIM PIN\"", "\r\nERROR\r\n", 100, -1},
        {1, "AT+CPINR=\"SIM PIN\"", "\r\n+CME ERROR: 4\r\n", 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        modem.Reply(c.asked, c.reply);
        int count = -1;
        EXPECT_EQ(conn.QueryPinRetries(count, c.kind), c.code);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(Sent(), Lines{c.asked});
    }
    int count = -1;
    // Kind 5 has no code name to ask for, so it fails before anything is sent.
    EXPECT_EQ(conn.QueryPinRetries(count, 5), 100);
    EXPECT_EQ(Sent(), Lines{});
}

TEST_F(SimCommands, SimLock) {
    struct Case {
        const char* reply;
        int code;
        signed char locked;
    };
    // Only the first number decides the lock, so 1,7 reads as locked. Replies without that number
    // leave the output at -1.
    const Case cases[] = {
        {"\r\n+CLCK: 0\r\n\r\nOK\r\n", 0, 0},
        {"\r\n+CLCK: 1\r\n\r\nOK\r\n", 0, 1},
        {"\r\n+CLCK: 1,7\r\n\r\nOK\r\n", 0, 1},
        {"\r\nOK\r\n", 100, -1},
        {"\r\n+CME ERROR: 11\r\n", 11, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        modem.Reply("AT+CLCK=\"SC\",2", c.reply);
        signed char locked = -1;
        EXPECT_EQ(conn.GetSIMLock(locked), c.code);
        EXPECT_EQ(locked, c.locked);
    }
    modem.Reply("AT+CLCK=\"SC\",1,\"1234\"", "\r\nOK\r\n");
    modem.Reply("AT+CLCK=\"SC\",0,\"1234\"", "\r\n+CME ERROR: 16\r\n");
    // Drops the queries sent by the loop, so that the last check sees just the two set commands.
    Sent();
    // The argument is a switch and not the command's mode number: 5 goes out as mode 1.
    EXPECT_EQ(conn.SetSIMLock(5, QStringLiteral("1234")), 0);
    EXPECT_EQ(conn.SetSIMLock(0, QStringLiteral("1234")), 16);
    EXPECT_EQ(Sent(), (Lines{"AT+CLCK=\"SC\",1,\"1234\"", "AT+CLCK=\"SC\",0,\"1234\""}));
}

TEST_F(SimCommands, Identities) {
    // The answers come in three shapes: a bare line for the IMSI and IMEI, a prefixed line for the
    // version and a quoted value for the model. The caller gets the plain value in each case.
    modem.Reply("AT+CIMI", "\r\n460001234567890\r\n\r\nOK\r\n");
    modem.Reply("AT+CGSN", "\r\n356938035643809\r\n\r\nOK\r\n");
    modem.Reply("AT+CGMR", "\r\n+CGMR: KX7120_V2.1.3\r\n\r\nOK\r\n");
    modem.Reply("AT+EGMR=0,0", "\r\n+EGMR: \"KX7120\"\r\n\r\nOK\r\n");
    QString text;
    EXPECT_EQ(conn.QueryIMSI(text), 0);
    EXPECT_EQ(text, QStringLiteral("460001234567890"));
    // No operator query is scripted; the name is cut from the AT+CIMI answer, 460001234567890
    // giving 46000.
    EXPECT_EQ(conn.GetOperator(text), 0);
    EXPECT_EQ(text, QStringLiteral("46000"));
    EXPECT_EQ(conn.QueryIMEI(text), 0);
    EXPECT_EQ(text, QStringLiteral("356938035643809"));
    EXPECT_EQ(conn.GetVersionInfo(text), 0);
    EXPECT_EQ(text, QStringLiteral("KX7120_V2.1.3"));
    EXPECT_EQ(conn.GetModemTypeInfo(0, 0, text), 0);
    EXPECT_EQ(text, QStringLiteral("KX7120"));
}

TEST_F(SimCommands, IdentitiesWithoutLines) {
    modem.Reply("AT+CIMI", "\r\nOK\r\n");
    modem.Reply("AT+CGMR", "\r\nOK\r\n");
    modem.Reply("AT+EGMR=0,0", "\r\nOK\r\n");
    QString text = QStringLiteral("old");
    EXPECT_EQ(conn.QueryIMSI(text), 0);  // no SIM identity: empty, not a failure
    EXPECT_EQ(text, QString());
    // The IMSI query has just emptied the text, so it is filled again to show that GetOperator
    // empties it too.
    text = QStringLiteral("old");
    EXPECT_EQ(conn.GetOperator(text), 0);
    EXPECT_EQ(text, QString());
    text = QStringLiteral("old");
    // Unlike a missing IMSI, a missing version or model is a failure, and the earlier text stays.
    EXPECT_EQ(conn.GetVersionInfo(text), 100);
    EXPECT_EQ(conn.GetModemTypeInfo(0, 0, text), 100);
    EXPECT_EQ(text, QStringLiteral("old"));
    EXPECT_EQ(conn.QueryIMEI(text), 100);  // AT+CGSN refused by this script
    EXPECT_EQ(text, QStringLiteral("old"));
    modem.Reply("AT+CGSN", "\r\nOK\r\n");  // accepted, but no identity in the answer
    EXPECT_EQ(conn.QueryIMEI(text), 100);
    EXPECT_EQ(text, QStringLiteral("old"));
    EXPECT_EQ(conn.GetOperator(text), 0);
    // A numbered error from AT+CIMI reaches the caller of GetOperator, while an OK without an
    // identity counted as success just above.
    modem.Reply("AT+CIMI", "\r\n+CME ERROR: 10\r\n");
    EXPECT_EQ(conn.GetOperator(text), 10);
}

// Codes cross the engine's command trace and the serial port's data trace;
// neither shows them, while the modem receives them whole.
TEST_F(SimCommands, NoTraceShowsACode) {
    // The codes are all different and each is passed once, so a search that fails points to one
    // argument of one call.
    const char* secrets[] = {"7391", "55129384", "8264", "6402", "9117", "80314455", "2718", "4826", "9035", "6653"};
    twl::TraceCapture trace;
    // No replies are scripted and the results are ignored, since what matters is only that the
    // codes are sent.
    conn.ValidationPIN(QStringLiteral("7391"), QString());
    conn.ValidationPIN(QStringLiteral("55129384"), QStringLiteral("8264"));
    conn.ValidatePIN2(QStringLiteral("6402"), QStringLiteral("9117"));
    conn.UnblockPIN("SC", QStringLiteral("80314455"), QStringLiteral("2718"));
    conn.ChangePassword(QStringLiteral("SC"), QStringLiteral("4826"), QStringLiteral("9035"));
    conn.SetSIMLock(1, QStringLiteral("6653"));
    ASSERT_TRUE(modem.WaitCommands(7));
    const std::string text = trace.text();
    EXPECT_NE(text.find("[txd]"), std::string::npos) << text;  // the data trace ran
    for (const char* secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        // Proves that the code did go out whole. Without it, a method that sent nothing would pass
        // the trace check.
        EXPECT_NE(modem.Received().find(secret), std::string::npos);
    }
}

}  // namespace
