// Registration, signal, radio access and operator methods against a scripted
// modem on a pty.

#include "modem/link/connection.h"
#include "modem/link/connection_records_network.h"

#include "conn_fixture.h"

#include <gtest/gtest.h>

namespace {

// Report mode 1: the engine tells query replies from reports by the field
// counts of the newer model, which answers with every field.
class NetworkCommands : public ScriptedSession {
protected:
    NetworkCommands() : ScriptedSession(1) {}
};

// The script accepts only the values registered below, so a 3 draws a refusal and the method
// returns 100. The circuit command goes out before the packet one: (3, 2) ends after AT+CREG=3,
// while (2, 3) has already had AT+CREG=2 accepted when AT+CGREG=3 fails, and nothing is sent to
// take the first setting back.
TEST_F(NetworkCommands, RegistrationReportsStopAtTheFirstRefusal) {
    modem.Reply("AT+CREG=2", "\r\nOK\r\n");
    modem.Reply("AT+CGREG=2", "\r\nOK\r\n");
    modem.Reply("AT+CEREG=2", "\r\nOK\r\n");
    modem.Reply("AT+ECSQ=1", "\r\nOK\r\n");
    modem.Reply("AT+PSBEARER=1", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetRegistrationReport(2, 2), 0);
    EXPECT_EQ(conn.SetRegistrationReport(3, 2), 100);  // AT+CREG=3 refused: no AT+CGREG
    EXPECT_EQ(conn.SetRegistrationReport(2, 3), 100);
    EXPECT_EQ(conn.SetLteRegistrationReport(2), 0);
    EXPECT_EQ(conn.SetSignalReport(1), 0);
    EXPECT_EQ(conn.SetPSBearer(1), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CREG=2", "AT+CGREG=2", "AT+CREG=3", "AT+CREG=2", "AT+CGREG=3", "AT+CEREG=2",
                             "AT+ECSQ=1", "AT+PSBEARER=1"}));
}

// The state is the second field of the reply, and the fields after it may be missing. A bare OK
// gives 100, whereas the number of a +CME ERROR becomes the return code itself, here 30.
TEST_F(NetworkCommands, CircuitRegistration) {
    struct Case {
        const char* reply;
        int code;
        int stat;
    };
    const Case cases[] = {
        {"\r\n+CREG: 2,1,\"1A2B\",\"00C3\",7\r\n\r\nOK\r\n", 0, 1},
        {"\r\n+CREG: 2,5\r\n\r\nOK\r\n", 0, 5},
        {"\r\n+CREG: 0,0\r\n\r\nOK\r\n", 0, 0},
        {"\r\nOK\r\n", 100, -9},
        {"\r\n+CME ERROR: 30\r\n", 30, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        modem.Reply("AT+CREG?", c.reply);
        // No reply in the table carries -9, so finding it afterwards proves that the method left
        // the output alone.
        int stat = -9;
        EXPECT_EQ(conn.GetNetworkStatus(stat), c.code);
        EXPECT_EQ(stat, c.stat);
    }
}

// Both getters follow one rule: states 1 and 5 count as registered and give the access technology
// with code 0, while the states 0, 2 and 3 tried here give 256 and leave the output as it was.
TEST_F(NetworkCommands, PacketRegistration) {
    struct Case {
        const char* command;
        const char* reply;
        int code;
        int act;
    };
    // Two negative values must be told apart in these rows: -1 is written by the method when a
    // registered reply has no technology field, -9 is the preset that shows nothing was written.
    const Case cases[] = {
        {"AT+CGREG?", "\r\n+CGREG: 2,1,\"1A2B\",\"00C3\",2,\"01\"\r\n\r\nOK\r\n", 0, 2},
        {"AT+CGREG?", "\r\n+CGREG: 2,5,\"1A2B\",\"00C3\",6,\"02\"\r\n\r\nOK\r\n", 0, 6},
        {"AT+CGREG?", "\r\n+CGREG: 2,1\r\n\r\nOK\r\n", 0, -1},  // registered, no access technology
        {"AT+CGREG?", "\r\n+CGREG: 2,2\r\n\r\nOK\r\n", 256, -9},
        {"AT+CGREG?", "\r\n+CGREG: 0,0\r\n\r\nOK\r\n", 256, -9},
        {"AT+CGREG?", "\r\nOK\r\n", 100, -9},
        {"AT+CEREG?", "\r\n+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7\r\n\r\nOK\r\n", 0, 7},
        {"AT+CEREG?", "\r\n+CEREG: 2,3\r\n\r\nOK\r\n", 256, -9},
        {"AT+CEREG?", "\r\nERROR\r\n", 100, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + c.reply);
        modem.Reply(c.command, c.reply);
        int act = -9;
        // The command text of the row also picks the getter, so a new row needs one of these two
        // exact strings; anything but AT+CEREG? goes to GetGPRSStatus.
        const bool lte = std::string(c.command) == "AT+CEREG?";
        EXPECT_EQ(lte ? conn.GetLTEStatus(act) : conn.GetGPRSStatus(act), c.code);
        EXPECT_EQ(act, c.act);
    }
}

TEST_F(NetworkCommands, SignalQuality) {
    // The six values differ enough to show the field order: 20 is the fifth field and must land in
    // rsrq, 45 is the sixth and must land in rsrp.
    modem.Reply("AT+CESQ", "\r\n+CESQ: 99,99,255,255,20,45\r\n\r\nOK\r\n");
    SigQualityNew q;
    EXPECT_EQ(conn.QuerySignalQualityNew(q), 0);
    EXPECT_EQ((std::vector<int>{q.rxlev, q.ber, q.rscp, q.ecno, q.rsrq, q.rsrp}),
              (std::vector<int>{99, 99, 255, 255, 20, 45}));

    // Accepted without values: every field is marked missing.
    modem.Reply("AT+CESQ", "\r\nOK\r\n");
    EXPECT_EQ(conn.QuerySignalQualityNew(q), 0);
    EXPECT_EQ((std::vector<int>{q.rxlev, q.ber, q.rscp, q.ecno, q.rsrq, q.rsrp}), std::vector<int>(6, -1));

    // The struct still holds -1 from the call before, so one field is set to 7 first; a refused
    // query must neither fill in values nor mark them missing.
    modem.Reply("AT+CESQ", "\r\nERROR\r\n");
    q.rxlev = 7;
    EXPECT_EQ(conn.QuerySignalQualityNew(q), 100);
    EXPECT_EQ(q.rxlev, 7);
}

TEST_F(NetworkCommands, RadioAccessTechnology) {
    struct Case {
        const char* reply;
        int code;
        std::vector<int> values;
    };
    // A reply is refused with 100 when the first or third field is 255 or the second is -1, yet
    // its values are still handed out, so callers must check the code before using them. A missing
    // fourth field reads -1 and does not spoil the result.
    const Case cases[] = {
        {"\r\n+ERAT: 6,2,2,1\r\n\r\nOK\r\n", 0, {6, 2, 2, 1}},
        {"\r\n+ERAT: 2,0,2\r\n\r\nOK\r\n", 0, {2, 0, 2, -1}},
        {"\r\n+ERAT: 255,0,2,0\r\n\r\nOK\r\n", 100, {255, 0, 2, 0}},  // values read, still refused
        {"\r\n+ERAT: 2,0,255,0\r\n\r\nOK\r\n", 100, {2, 0, 255, 0}},
        {"\r\n+ERAT: 2,-1,2,0\r\n\r\nOK\r\n", 100, {2, -1, 2, 0}},
        {"\r\nOK\r\n", 100, {-9, -9, -9, -9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        modem.Reply("AT+ERAT?", c.reply);
        std::vector<int> v(4, -9);
        EXPECT_EQ(conn.QueryRATnPS(v[0], v[1], v[2], v[3]), c.code);
        EXPECT_EQ(v, c.values);
    }

    // Type 15 maps to the pair 6,1. The neighbours 16 and -1 lie outside the accepted types and
    // are turned down before anything is sent.
    modem.Reply("AT+ERAT=6,1", "\r\nOK\r\n");
    // Sent() hands over the lines logged so far and empties the log, which drops the queries of
    // the loop above.
    Sent();
    EXPECT_EQ(conn.SetNetworkType(15), 0);
    EXPECT_EQ(conn.SetNetworkType(16), 100);
    EXPECT_EQ(conn.SetNetworkType(-1), 100);
    EXPECT_EQ(Sent(), Lines{"AT+ERAT=6,1"});
}

// GetSelectedOperator works in two steps: it sets the name format with AT+COPS=3, then asks
// AT+COPS?. Format -1 leaves the format number off the first command.
TEST_F(NetworkCommands, SelectedOperator) {
    modem.Reply("AT+COPS=3,2", "\r\nOK\r\n");
    modem.Reply("AT+COPS=3", "\r\nOK\r\n");
    struct Case {
        int format;
        const char* reply;
        int code;
        int mode;
        const char* oper;
    };
    // In the third row the mode 0 is stored and "old" is cleared although the code is 100. With no
    // +COPS line at all, both outputs keep their old values.
    const Case cases[] = {
        {2, "\r\n+COPS: 0,2,\"46000\",7\r\n\r\nOK\r\n", 0, 0, "46000"},
        {-1, "\r\n+COPS: 1,0,\"China Mobile\",2\r\n\r\nOK\r\n", 0, 1, "China Mobile"},
        {2, "\r\n+COPS: 0\r\n\r\nOK\r\n", 100, 0, ""},  // not registered: the mode alone
        {2, "\r\nOK\r\n", 100, -9, "old"},
        {1, "", 100, -9, "old"},  // AT+COPS=3,1 is refused by this modem
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        modem.Reply("AT+COPS?", c.reply);
        int mode = -9;
        QString oper = QStringLiteral("old");
        EXPECT_EQ(conn.GetSelectedOperator(c.format, mode, oper), c.code);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(oper, QString::fromLatin1(c.oper));
    }
    // Five rows give nine lines, not ten: once AT+COPS=3,1 is refused, the query is not sent,
    // since its answer would come in some other format.
    EXPECT_EQ(Sent(), (Lines{"AT+COPS=3,2", "AT+COPS?", "AT+COPS=3", "AT+COPS?", "AT+COPS=3,2", "AT+COPS?",
                             "AT+COPS=3,2", "AT+COPS?", "AT+COPS=3,1"}));
}

TEST_F(NetworkCommands, OperatorList) {
    // The reply holds the awkward cases: brackets inside a quoted name, an entry without its
    // technology, and after the empty field two groups of supported modes and formats that must
    // not be taken for networks.
    modem.Reply("AT+COPS=?",
                "\r\n+COPS: (2,\"China Mobile\",\"CMCC\",\"46000\",7),(1,\"Uni (Net)\",\"UNI\",\"46001\",2),"
                "(3,\"Old\",\"OLD\",\"46099\"),,(0-4),(0-2)\r\n\r\nOK\r\n");
    std::vector<OPERINFOEX> list(1);  // an entry already there stays
    EXPECT_EQ(conn.GetOperatorList(list), 0);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].act, 7);
    EXPECT_EQ(list[1].numericName, QStringLiteral("46000"));
    EXPECT_EQ(list[1].longName, QStringLiteral("China Mobile"));
    EXPECT_EQ(list[1].stat, 2) << "the network in use";
    EXPECT_EQ(list[2].act, 2);
    EXPECT_EQ(list[2].numericName, QStringLiteral("46001"));
    EXPECT_EQ(list[2].longName, QStringLiteral("Uni (Net)"));
    EXPECT_EQ(list[3].act, 0xFFFF) << "the access technology is optional";
    EXPECT_EQ(list[3].numericName, QStringLiteral("46099"));
    EXPECT_EQ(list[3].stat, 3) << "a forbidden network";

    // Both failures leave the list at its four entries. A bare OK counts as a failure here,
    // because a search without a +COPS line has told nothing.
    modem.Reply("AT+COPS=?", "\r\n+CME ERROR: 30\r\n");
    EXPECT_EQ(conn.GetOperatorList(list), 30);
    modem.Reply("AT+COPS=?", "\r\nOK\r\n");
    EXPECT_EQ(conn.GetOperatorList(list), 100);
    EXPECT_EQ(list.size(), 4u);
}

// Mode 0 drops the operator and technology even when they are given, and a technology of -1 leaves
// off the last field. A quote or carriage return in the operator would end the string or the
// command early, so that call gives 100 and sends nothing.
TEST_F(NetworkCommands, OperatorSelection) {
    for (const char* ok : {"AT+COPS=0", "AT+COPS=1,2,\"46001\"", "AT+COPS=1,2,\"46000\",7"})
        modem.Reply(ok, "\r\nOK\r\n");
    EXPECT_EQ(conn.SelectOperator(0, QStringLiteral("46001"), 7), 0);
    EXPECT_EQ(conn.SelectOperator(1, QStringLiteral("46001"), -1), 0);
    EXPECT_EQ(conn.SelectOperator(1, QStringLiteral("46000"), 7), 0);
    EXPECT_EQ(conn.SelectOperator(4, QStringLiteral("46000"), 7), 0);  // no such mode: nothing sent
    EXPECT_EQ(conn.SelectOperator(1, QStringLiteral("460\"\r"), -1), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+COPS=0", "AT+COPS=1,2,\"46001\"", "AT+COPS=1,2,\"46000\",7"}));
}

}  // namespace
