/*
 * Checks the call, audio and debug methods of Connection against scripted replies, command line by
 * command line. Each test scripts the replies, runs the methods and compares what the modem
 * received, which also proves that a refused argument sent nothing. Dialling is the one call run
 * on a second thread, since it has to be cancelled while it waits. Failures come back as the
 * modem's +CME ERROR number, as RESULT_CANCELLED, or as 100 for a plain ERROR, a missing reply
 * line, an unusable argument or a closed session.
 */
#include "modem/link/connection.h"

#include "modem/link/connection_records_call.h"

#include "conn_fixture.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

#include <future>

namespace {

class ConnCall : public ScriptedSession {};

// Number and name stand in brackets so that an empty one shows as [].
std::string Render(const CALL& c) {
    return std::to_string(c.index) + " " + std::to_string(c.direction) + " " + std::to_string(c.state) + " " +
           std::to_string(c.mode) + " " + std::to_string(c.mpty) + " [" + c.number.toStdString() + "] " +
           std::to_string(c.type) + " [" + c.alpha.toStdString() + "]";
}

TEST_F(ConnCall, DialAnswerHangUp) {
    for (const char* c : {"ATD+4930123;", "ATA", "ATH"})
        modem.Reply(c, "\r\nOK\r\n");
    EXPECT_EQ(conn.MakeMOCall(QStringLiteral("+4930123")), 0);
    EXPECT_EQ(conn.AnswerMTCall(), 0);
    EXPECT_EQ(conn.TerminateCall(), 0);
    // A semicolon would let the text after it run as a second command, here +CFUN=0. Such a number
    // and an empty one are refused before anything is sent.
    EXPECT_EQ(conn.MakeMOCall(QStringLiteral("123;+CFUN=0")), 100);
    EXPECT_EQ(conn.MakeMOCall(QString()), 100);
    EXPECT_EQ(Sent(), (Lines{"ATD+4930123;", "ATA", "ATH"}));
}

TEST_F(ConnCall, CancelledDialIsHungUp) {
    // Without a reply the dial keeps waiting, which gives Cancel something to interrupt.
    modem.Silent("ATD0301234;");
    modem.Reply("ATH", "\r\nOK\r\n");
    auto dial = std::async(std::launch::async, [&] { return conn.MakeMOCall(QStringLiteral("0301234")); });
    // The count includes the opening "AT", so two commands mean the dial has arrived, and three
    // below mean the hang-up has as well.
    ASSERT_TRUE(modem.WaitCommands(2));
    ASSERT_TRUE(WaitFor([&] {
        conn.Cancel();
        return dial.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
    }));
    EXPECT_EQ(dial.get(), RESULT_CANCELLED);
    ASSERT_TRUE(modem.WaitCommands(3));  // the hang-up reaches the modem after the dial returns
    EXPECT_EQ(Sent(), (Lines{"ATD0301234;", "ATH"}));
}

// A ringing call is hung up with AT+CHUP, and with ATH by a modem that
// refuses AT+CHUP.
TEST_F(ConnCall, RingingCallIsHungUpWithChupElseAth) {
    modem.Reply("AT+CHUP", "\r\nOK\r\n");
    EXPECT_EQ(conn.RejectRingingCall(), 0);
    EXPECT_EQ(Sent(), Lines{"AT+CHUP"});
    // The new reply takes the place of the earlier OK for the same command. The method then
    // returns the result of ATH, not the refusal.
    modem.Reply("AT+CHUP", "\r\nERROR\r\n");
    modem.Reply("ATH", "\r\nOK\r\n");
    EXPECT_EQ(conn.RejectRingingCall(), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CHUP", "ATH"}));
}

// Only a cancelled dial is followed by ATH. Here the modem has ended the attempt itself, so its
// code 30 is returned and nothing more is sent.
TEST_F(ConnCall, FailedDialIsNotHungUp) {
    modem.Reply("ATD0301234;", "\r\n+CME ERROR: 30\r\n");
    EXPECT_EQ(conn.MakeMOCall(QStringLiteral("0301234")), 30);
    EXPECT_EQ(Sent(), Lines{"ATD0301234;"});
}

TEST_F(ConnCall, CallHoldLineEndsInCrLf) {
    modem.Reply("AT+CHLD=2", "\r\nOK\r\n");
    modem.Reply("AT+CHLD=12;+CHLD=3", "\r\nOK\r\n");
    EXPECT_EQ(conn.ChangeCallLine(2, 0), 0);
    // The low bytes come first: operation 1 with call 2 gives "12", then operation 3 with call 0
    // gives "3" without a call number.
    EXPECT_EQ(conn.ChangeCallLine(0x0301, 0x0002), 0);
    // The line ends matter here, so the raw bytes are searched. One search over both lines also
    // shows that nothing was sent between them.
    const std::string raw = modem.Received();
    EXPECT_NE(raw.find("AT+CHLD=2\r\nAT+CHLD=12;+CHLD=3\r\n"), std::string::npos) << raw;
}

TEST_F(ConnCall, DeflectAndDtmf) {
    for (const char* c : {"AT+CTFR=\"0301234\"", "AT+CTFR=\"+4930\",145", "AT+VTS=5", "AT+VTS=#"})
        modem.Reply(c, "\r\nOK\r\n");
    // With -1 the number type is left out of the command; any type given, such as 145, follows the
    // quoted number.
    EXPECT_EQ(conn.DeflectCall(QStringLiteral("0301234"), -1), 0);
    EXPECT_EQ(conn.DeflectCall(QStringLiteral("+4930"), 145), 0);
    EXPECT_EQ(conn.TransferDTMFTone('5'), 0);
    EXPECT_EQ(conn.TransferDTMFTone('#'), 0);
    // A quote in the number or a carriage return as the tone would cut the command short, so both
    // give 100 and don't appear in the sent list.
    EXPECT_EQ(conn.DeflectCall(QStringLiteral("03\"0"), -1), 100);
    EXPECT_EQ(conn.TransferDTMFTone('\r'), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+CTFR=\"0301234\"", "AT+CTFR=\"+4930\",145", "AT+VTS=5", "AT+VTS=#"}));
}

// The reply's fields are index, direction, state, mode, mpty, number, type and name. A line may
// stop after the fifth, as for call 2: number and name are then empty and the type is -1.
TEST_F(ConnCall, CallListAppendsOneCallPerLine) {
    modem.Reply("AT+CLCC",
                "\r\n+CLCC: 1,0,0,0,0,\"+4930123\",145,\"Anna\"\r\n"
                "\r\n+CLCC: 2,1,5,0,0\r\n"
                "\r\n+CLCC: 3,1,4,0,1,\"0301234\",129\r\n\r\nOK\r\n");
    std::vector<CALL> calls(1);  // the list is appended to, not emptied
    EXPECT_EQ(conn.ListCurrentCall(calls), 0);
    // One entry was there before and three lines were read, so the first new call is at index 1.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(Render(calls[1]), "1 0 0 0 0 [+4930123] 145 [Anna]");
    EXPECT_EQ(Render(calls[2]), "2 1 5 0 0 [] -1 []");
    EXPECT_EQ(Render(calls[3]), "3 1 4 0 1 [0301234] 129 []");

    // No call lines just means no calls, so a bare OK is a success here, unlike in the queries
    // that need a reply line.
    modem.Reply("AT+CLCC", "\r\nOK\r\n");
    std::vector<CALL> none;
    EXPECT_EQ(conn.ListCurrentCall(none), 0);
    EXPECT_TRUE(none.empty());

    modem.Reply("AT+CLCC", "\r\nERROR\r\n");
    EXPECT_EQ(conn.ListCurrentCall(none), 100);
    EXPECT_TRUE(none.empty());
}

TEST_F(ConnCall, ExtendedErrorReport) {
    modem.Reply("AT+CEER", "\r\n+CEER: 16,\"Normal call clearing\"\r\n\r\nOK\r\n");
    int cause = -1;
    QString report = QStringLiteral("old");
    EXPECT_EQ(conn.ExtendErrReport(cause, report), 0);
    EXPECT_EQ(cause, 16);
    EXPECT_EQ(report, QStringLiteral("Normal call clearing"));
    // An OK without the +CEER line is a failure, and cause keeps its -1.
    modem.Reply("AT+CEER", "\r\nOK\r\n");
    cause = -1;
    EXPECT_EQ(conn.ExtendErrReport(cause, report), 100);
    EXPECT_EQ(cause, -1);
}

// The first number after AT+ESWM= picks the switch: 1 for the debug port, 2 for logging.
// SetLoggingMode(1) therefore sends "2,0", and SetLoggingMode(0) sends "2,1".
TEST_F(ConnCall, VoicePathAndDebugSwitches) {
    for (const char* c : {"AT@EVROUTE=1", "AT@EVRECORD=0", "AT+ESWM=1,1", "AT+ESWM=1,0", "AT+ESWM=2,0", "AT+ESWM=2,1"})
        modem.Reply(c, "\r\nOK\r\n");
    EXPECT_EQ(conn.SetVoiceRoute(1), 0);
    EXPECT_EQ(conn.ControlVoiceRecord(0), 0);
    EXPECT_EQ(conn.SetDebugPort(1), 0);
    EXPECT_EQ(conn.SetDebugPort(0), 0);
    EXPECT_EQ(conn.SetLoggingMode(1), 0);  // the logging switch is inverted
    EXPECT_EQ(conn.SetLoggingMode(0), 0);
    EXPECT_EQ(Sent(), (Lines{"AT@EVROUTE=1", "AT@EVRECORD=0", "AT+ESWM=1,1", "AT+ESWM=1,0", "AT+ESWM=2,0",
                             "AT+ESWM=2,1"}));
}

TEST_F(ConnCall, AudioSettingsReadAndWrite) {
    struct Row {
        const char* name;
        int (Connection::*get)(int&);
        int (Connection::*set)(int);
        const char* query;
        const char* reply;
        const char* setLine;
    };
    // Member pointers let one loop run the same checks on four getter and setter pairs.
    const Row rows[] = {
        {"mute", &Connection::GetMute, &Connection::SetMute, "AT+CMUT?", "+CMUT: 1", "AT+CMUT=1"},
        {"vibrate", &Connection::GetVibrate, &Connection::SetVibrate, "AT+CVIB?", "+CVIB: 1", "AT+CVIB=1"},
        {"ringer", &Connection::GetRingerLevel, &Connection::SetRingerLevel, "AT+CRSL?", "+CRSL: 1", "AT+CRSL=1"},
        {"speaker", &Connection::GetSpeakerLevel, &Connection::SetSpeakerLevel, "AT+CLVL?", "+CLVL: 1",
         "AT+CLVL=1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        modem.Reply(r.query, std::string("\r\n") + r.reply + "\r\n\r\nOK\r\n");
        modem.Reply(r.setLine, "\r\nOK\r\n");
        int value = -1;
        EXPECT_EQ((conn.*r.get)(value), 0);
        EXPECT_EQ(value, 1);
        // The 1 just read is written back, which is why each expected command ends in 1.
        EXPECT_EQ((conn.*r.set)(value), 0);
        EXPECT_EQ(modem.Commands().back(), r.setLine);
        // The query now gets a bare OK, so the getter has no value to give and must leave the -1
        // in place.
        modem.Reply(r.query, "\r\nOK\r\n");
        value = -1;
        EXPECT_EQ((conn.*r.get)(value), 100) << "no reply line";
        EXPECT_EQ(value, -1);
    }
}

// The number is a valid one, so its 100 comes from the closed session and not from the check on
// the text.
TEST_F(ConnCall, ClosedSessionAnswers100) {
    conn.Conn_DeInit();
    std::vector<CALL> calls;
    int value = 0;
    EXPECT_EQ(conn.MakeMOCall(QStringLiteral("123")), 100);
    EXPECT_EQ(conn.ListCurrentCall(calls), 100);
    EXPECT_EQ(conn.GetMute(value), 100);
}

}  // namespace
