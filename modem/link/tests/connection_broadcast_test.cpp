/*
 * Checks the broadcast methods of Connection against scripted replies: how a reply is turned into
 * record fields, and which command lines a setting turns into. A test first scripts a reply for
 * each command it expects, then calls the methods, and last compares Sent() with the full list in
 * order, so a missing or extra command fails it too. Record fields are often preset to odd values,
 * which shows whether a call overwrote them or left them alone. The result is 0 on success, the
 * modem's own number after +CME ERROR, and 100 for a reply without the wanted line or a text that
 * can't be sent.
 */
#include "modem/link/connection.h"

#include "modem/link/connection_records_broadcast.h"

#include "conn_fixture.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class ConnBroadcast : public ScriptedSession {};

// Joined with a bar and not a comma, so a comma left inside a piece stays visible.
std::string Join(const std::vector<QString>& pieces) {
    QStringList l(pieces.begin(), pieces.end());
    return l.join(QLatin1Char('|')).toStdString();
}

// One trailing comma adds no piece. A comma where a piece should begin is no separator: the rest
// of the text is kept whole, so "1,,2" gives "1" and ",2".
TEST(SplitCommaList, Pieces) {
    const std::pair<const char*, const char*> cases[] = {
        {"0,1,50-60", "0|1|50-60"}, {"4352,", "4352"}, {",5,6", ",5,6"}, {"1,,2", "1|,2"},
        {"", ""},                   {"7", "7"},        {",", ","},
    };
    for (const auto& [text, pieces] : cases) {
        SCOPED_TRACE(text);
        std::vector<QString> out;
        SplitCommaList(out, QString::fromLatin1(text));
        EXPECT_EQ(Join(out), pieces);
    }
    std::vector<QString> out{QStringLiteral("x")};
    SplitCommaList(out, QStringLiteral("1,2"));
    EXPECT_EQ(Join(out), "x|1|2") << "appends";
}

// The first reply field is a mode, where 0 means accepted, so enabled is its reverse. A range such
// as "0-99" stays a single piece.
TEST_F(ConnBroadcast, SettingsQuery) {
    struct Row {
        const char* reply;
        int enabled;
        int all;
        const char* channels;
        const char* languages;
    };
    const Row rows[] = {
        {"+CSCB: 0,\"50,4352\",\"\"", 1, 0, "50|4352", ""},
        {"+CSCB: 0,\"50,4352\",\"\",1", 1, 1, "50|4352", ""},
        {"+CSCB: 0,\"50,4352\",\"\",0", 1, 0, "50|4352", ""},
        {"+CSCB: 1,\"0-99\",\"0-3,5\"", 0, 0, "0-99", "0-3|5"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reply);
        modem.Reply("AT+CSCB?", std::string("\r\n") + r.reply + "\r\n\r\nOK\r\n");
        CBSInfo info;
        // The preset 7 must become 0 when the reply has no fourth field.
        info.allLanguages = 7;
        // The +CSCB reply carries nothing for the two etws fields, so the query has to leave them
        // as they were.
        info.etws = 1;
        info.etwsChannel = QStringLiteral("4352");
        EXPECT_EQ(conn.GetCBSInfo(info), 0);
        EXPECT_EQ(info.enabled, r.enabled);
        EXPECT_EQ(info.allLanguages, r.all);
        EXPECT_EQ(Join(info.channels), r.channels);
        EXPECT_EQ(Join(info.languages), r.languages);
        EXPECT_EQ(info.etws, 1);
        EXPECT_EQ(info.etwsChannel, QStringLiteral("4352"));
    }
    // A bare OK without the +CSCB line counts as a failure, and the caller's values survive it.
    modem.Reply("AT+CSCB?", "\r\nOK\r\n");
    CBSInfo info;
    info.enabled = 5;
    EXPECT_EQ(conn.GetCBSInfo(info), 100);
    EXPECT_EQ(info.enabled, 5);
    std::string dcs = "old";
    EXPECT_EQ(conn.GetCBSDcsList(dcs), 100);
    EXPECT_EQ(dcs, "old");
}

// Mode 0 withdraws before it accepts, so that old entries don't linger. Mode 1 ends after the
// withdrawal, though it too starts with the query.
TEST_F(ConnBroadcast, SetModeAcceptingWithdrawsFirst) {
    modem.Reply("AT+CSCB?", "\r\n+CSCB: 0,\"50\",\"0-3\"\r\n\r\nOK\r\n");
    modem.Reply("AT+CSCB=1", "\r\nOK\r\n");
    modem.Reply("AT+CSCB=0", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCBMode(0, 0, QString(), QString()), 0);
    EXPECT_EQ(conn.SetCBMode(1, 0, QString(), QString()), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CSCB?", "AT+CSCB=1", "AT+CSCB=0", "AT+CSCB?", "AT+CSCB=1"}));
}

TEST_F(ConnBroadcast, SetModeWithListsUsesCurrentSchemes) {
    modem.Reply("AT+CSCB?", "\r\n+CSCB: 0,\"50\",\"0-3\"\r\n\r\nOK\r\n");
    // The withdrawal names the new channels but the languages just read from the modem, "0-3". The
    // method's result comes from the accepting command that follows.
    modem.Reply("AT+CSCB=1,\"50,60\",\"0-3\"", "\r\nERROR\r\n");  // a refused withdrawal does not matter
    modem.Reply("AT+CSCB=0,\"50,60\",\"1,2\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCBMode(0, 0, QStringLiteral("1,2"), QStringLiteral("50,60")), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CSCB?", "AT+CSCB=1,\"50,60\",\"0-3\"", "AT+CSCB=0,\"50,60\",\"1,2\""}));
}

// With the all-languages flag the language text "1" is dropped and an empty one is sent. The form
// without the trailing 1 goes first, and its ERROR doesn't stop the second. In mode 1 the command
// has a space after "=1,", which the comparison needs exactly.
TEST_F(ConnBroadcast, SetModeAllLanguagesSendsBothFormsWithoutQuery) {
    modem.Reply("AT+CSCB=0,\"50\",\"\"", "\r\nOK\r\n");
    modem.Reply("AT+CSCB=0,\"50\",\"\",1", "\r\n+CME ERROR: 3\r\n");
    EXPECT_EQ(conn.SetCBMode(0, 1, QStringLiteral("1"), QStringLiteral("50")), 3) << "the second one's code";
    modem.Reply("AT+CSCB=1, \"\",\"\"", "\r\nERROR\r\n");
    modem.Reply("AT+CSCB=1, \"\",\"\",1", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCBMode(1, 1, QString(), QString()), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CSCB=0,\"50\",\"\"", "AT+CSCB=0,\"50\",\"\",1", "AT+CSCB=1, \"\",\"\"",
                             "AT+CSCB=1, \"\",\"\",1"}));
}

TEST_F(ConnBroadcast, SetModeFailedQueryOrBadTextSendsNothingMore) {
    modem.Reply("AT+CSCB?", "\r\n+CME ERROR: 10\r\n");
    // The query's error code is handed on, and nothing is withdrawn or set.
    EXPECT_EQ(conn.SetCBMode(0, 0, QStringLiteral("1"), QStringLiteral("50")), 10);
    modem.Reply("AT+CSCB?", "\r\n+CSCB: 0,\"\",\"\"\r\n\r\nOK\r\n");
    // A quote or a carriage return would break out of the quoted argument, so the text is refused.
    // Here the query has already gone out; with all languages there is none, hence two queries in
    // total.
    EXPECT_EQ(conn.SetCBMode(0, 0, QStringLiteral("1"), QStringLiteral("50\"\r")), 100);
    EXPECT_EQ(conn.SetCBMode(0, 1, QString(), QStringLiteral("50\"")), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+CSCB?", "AT+CSCB?"}));
}

// The reply 6 is 2 + 4, so bit1 and bit2 are set and bit0 is clear. Setting 1, 0, 1 sends 1 + 4 =
// 5. Any non-zero value counts as set, so -3 in the middle sends 2.
TEST_F(ConnBroadcast, EtwsBits) {
    modem.Reply("AT+ETWS?", "\r\n+ETWS: 6\r\n\r\nOK\r\n");
    modem.Reply("AT+ETWS=5", "\r\nOK\r\n");
    modem.Reply("AT+ETWS=2", "\r\nOK\r\n");
    ETWSInfo info;
    info.bit0 = 9;
    EXPECT_EQ(conn.GetETWSInfo(info), 0);
    EXPECT_EQ(info.bit0, 0);
    EXPECT_EQ(info.bit1, 1);
    EXPECT_EQ(info.bit2, 1);
    EXPECT_EQ(conn.SetETWSInfo(1, 0, 1), 0);
    EXPECT_EQ(conn.SetETWSInfo(0, -3, 0), 0);
    modem.Reply("AT+ETWS?", "\r\nERROR\r\n");
    // A failed query must not touch the record, so the 9 stays.
    info.bit0 = 9;
    EXPECT_EQ(conn.GetETWSInfo(info), 100);
    EXPECT_EQ(info.bit0, 9);
    EXPECT_EQ(Sent(), (Lines{"AT+ETWS?", "AT+ETWS=5", "AT+ETWS=2", "AT+ETWS?"}));
}

}  // namespace
