// Message storage and service methods against a scripted modem on a pty.

#include "modem/link/connection.h"

#include "at_test_util.h"
#include "conn_fixture.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

namespace {

// Sent() hands back the commands logged since its previous call, so each check of it covers just
// the steps in between.
class SmsCommands : public ScriptedSession {};

TEST_F(SmsCommands, StorageSelectionIsCachedUntilItFails) {
    modem.Reply("AT+CPMS=\"SM\",\"SM\"", "\r\n+CPMS: 3,50,3,50,3,50\r\n\r\nOK\r\n");
    // The set form names the storages in order: reading, writing, receiving. The first two take
    // the same name in these tests.
    modem.Reply("AT+CPMS=\"SM\",\"SM\",\"ME\"", "\r\n+CPMS: 3,50,3,50,10,100\r\n\r\nOK\r\n");

    // Nothing known, nothing asked: no command.
    EXPECT_EQ(conn.SetCurrentSMSMemType(QString(), QString()), 0);
    // Both names are empty and the cache is empty too, so there is nothing to select.
    EXPECT_EQ(Sent(), Lines{});
    // Only the receive storage: the current one (here the default "SM") stays for reading.
    EXPECT_EQ(conn.SetCurrentSMSMemType(QString(), QStringLiteral("ME")), 0);
    // The unnamed current storage is filled in as "SM", because the receive storage is the third
    // argument and cannot be sent alone.
    EXPECT_EQ(Sent(), Lines{"AT+CPMS=\"SM\",\"SM\",\"ME\""});
    EXPECT_EQ(conn.m_strSmsMem, QStringLiteral("SM"));
    // Unchanged: no command.
    EXPECT_EQ(conn.SetCurrentSMSMemType(QStringLiteral("SM"), QString()), 0);
    // The step before cached "SM", so asking for it again without a receive storage is answered
    // from the cache.
    EXPECT_EQ(Sent(), Lines{});
    // Unchanged storage with a receive storage: sent with three storages.
    EXPECT_EQ(conn.SetCurrentSMSMemType(QStringLiteral("SM"), QStringLiteral("ME")), 0);
    // The receive storage is not compared with the one sent before: the same "ME" goes out a
    // second time.
    EXPECT_EQ(Sent(), Lines{"AT+CPMS=\"SM\",\"SM\",\"ME\""});

    // A rejected storage empties the cache, so the next selection is sent again.
    EXPECT_EQ(conn.SetCurrentSMSMemType(QStringLiteral("XX"), QString()), 100);
    // "XX" has no scripted reply and is refused. If "SM" stayed cached, the next request for it
    // would count as unchanged and send nothing.
    EXPECT_TRUE(conn.m_strSmsMem.isEmpty());
    EXPECT_EQ(conn.SetCurrentSMSMemType(QStringLiteral("SM"), QString()), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CPMS=\"XX\",\"XX\"", "AT+CPMS=\"SM\",\"SM\""}));

    // A name that would leave its quotes is refused before anything is sent.
    EXPECT_EQ(conn.SetCurrentSMSMemType(QStringLiteral("S\"M"), QString()), 100);
    EXPECT_EQ(Sent(), Lines{});
    // The refusal empties the cache as well, which held "SM" from the step before, although the
    // modem never saw a command.
    EXPECT_TRUE(conn.m_strSmsMem.isEmpty());
}

TEST_F(SmsCommands, NarrowingCannotSmuggleALineEnd) {
    // U+010D narrows to byte 0x0D (CR): the narrowed text is what gets checked.
    EXPECT_EQ(conn.SetCurrentSMSMemType(QString(QChar(0x010D)) + "AT", QString()), 100);
    // U+0122 narrows to byte 0x22, the double quote, which would close the quoted number early.
    EXPECT_EQ(conn.SetSCAddress(QStringLiteral("123") + QChar(0x0122)), 100);
    EXPECT_EQ(Sent(), Lines{});
}

TEST_F(SmsCommands, CurrentStorageOfEachSlot) {
    // The query's reply holds a name, a used count and a total for each storage; slot 3 therefore
    // reads the seventh value, "ME".
    modem.Reply("AT+CPMS?", "\r\n+CPMS: \"SM\",3,50,\"SM\",3,50,\"ME\",10,100\r\n\r\nOK\r\n");
    struct Case {
        int slot;
        int code;
        const char* name;
    };
    // Slots 0 and 4 lie outside 1 to 3: they give 100 and the caller's name keeps its "old" value.
    const Case cases[] = {{1, 0, "SM"}, {2, 0, "SM"}, {3, 0, "ME"}, {0, 100, "old"}, {4, 100, "old"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        QString name = QStringLiteral("old");
        EXPECT_EQ(conn.GetCurrentSMSMemType(c.slot, name), c.code);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
    }
    EXPECT_EQ(Sent(), Lines(3, "AT+CPMS?"));  // an impossible slot sends nothing

    // A new script for the same command replaces the earlier one. An OK without the +CPMS line
    // carries no name and counts as a failure.
    modem.Reply("AT+CPMS?", "\r\nOK\r\n");
    QString name;
    EXPECT_EQ(conn.GetCurrentSMSMemType(1, name), 100);
}

TEST_F(SmsCommands, SelectAndCountStorage) {
    // The reply puts used before total, here 4 of 50, while SetSMSMemTypes takes total first and
    // used second.
    modem.Reply("AT+CPMS=\"SM\",\"SM\"", "\r\n+CPMS: 4,50,4,50,4,50\r\n\r\nOK\r\n");
    modem.Reply("AT+CPMS=\"ME\",\"ME\"", "\r\nOK\r\n");
    int total = -1;
    int used = -1;
    EXPECT_EQ(conn.SetSMSMemTypes(QStringLiteral("SM"), total, used), 0);
    EXPECT_EQ(total, 50);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(conn.m_strSmsMem, QStringLiteral("SM"));

    // Accepted without the counters: no value, and the cache stays unknown.
    total = used = -1;
    EXPECT_EQ(conn.SetSMSMemTypes(QStringLiteral("ME"), total, used), 100);
    EXPECT_EQ(total, -1);
    // "SM" was cached before this call. An incomplete answer must clear it, or a later request for
    // "SM" could be skipped after the modem has moved to "ME".
    EXPECT_TRUE(conn.m_strSmsMem.isEmpty());

    modem.Reply("AT+CPMS=\"ME\",\"ME\"", "\r\n+CMS ERROR: 302\r\n");
    // A numbered error from the modem comes back as it is; 100 stands for failures without a
    // number of their own.
    EXPECT_EQ(conn.SetSMSMemTypes(QStringLiteral("ME"), total, used), 302);
    EXPECT_TRUE(conn.m_strSmsMem.isEmpty());
}

TEST_F(SmsCommands, StorageStatusFromEqsiOrTheSelection) {
    struct Case {
        const char* name;
        const char* eqsi;  // reply to AT+EQSI="SM"; null: ERROR
        const char* cpms;  // reply to AT+CPMS="SM","SM"; null: ERROR
        int code;
        // First index, last index and used count. The fallback has no first index, so "4,50"
        // becomes {1, 50, 4}.
        std::vector<int> status;
    };
    // The second case asks for "SM" and is answered for "ME": the name in the reply is not
    // compared. The two fallback successes read 4 of 50 and then 7 of 30, so the counters come
    // from a new command each time.
    const Case cases[] = {
        {"eqsi", "\r\n+EQSI: \"SM\",1,50,4\r\n\r\nOK\r\n", nullptr, 0, {1, 50, 4}},
        {"eqsi from index 0", "\r\n+EQSI: \"ME\",0,99,0\r\n\r\nOK\r\n", nullptr, 0, {0, 99, 0}},
        {"fallback", nullptr, "\r\n+CPMS: 4,50,4,50,4,50\r\n\r\nOK\r\n", 0, {1, 50, 4}},
        {"eqsi without line falls back", "\r\nOK\r\n", "\r\n+CPMS: 7,30,7,30\r\n\r\nOK\r\n", 0, {1, 30, 7}},
        {"last below first", "\r\n+EQSI: \"SM\",10,5,0\r\n\r\nOK\r\n", nullptr, 100, {}},
        {"negative used", "\r\n+EQSI: \"SM\",1,5,-1\r\n\r\nOK\r\n", nullptr, 100, {}},
        {"empty storage", nullptr, "\r\n+CPMS: 0,0,0,0\r\n\r\nOK\r\n", 100, {}},
        {"both fail", nullptr, nullptr, 100, {}},
        {"selection error code", nullptr, "\r\n+CMS ERROR: 310\r\n", 310, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both commands are scripted in every case. Where +EQSI succeeds, the selection would get
        // ERROR, so code 0 shows that its answer was not needed.
        modem.Reply("AT+EQSI=\"SM\"", c.eqsi ? c.eqsi : "\r\nERROR\r\n");
        modem.Reply("AT+CPMS=\"SM\",\"SM\"", c.cpms ? c.cpms : "\r\nERROR\r\n");
        // The two old values show that success replaces the contents instead of appending, and
        // that failure leaves the vector empty.
        std::vector<int> status = {9, 9};
        EXPECT_EQ(conn.GetSMSMemStatus(QStringLiteral("SM"), status), c.code);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(SmsCommands, ServiceCentreAddress) {
    struct Case {
        const char* reply;
        int code;
        const char* sca;
    };
    // Type 145 marks an international number and adds a "+" where there is none. Type 129, or no
    // type at all, leaves the digits as they came.
    const Case cases[] = {
        {"\r\n+CSCA: \"8613800200500\",145\r\n\r\nOK\r\n", 0, "+8613800200500"},
        {"\r\n+CSCA: \"+8613800200500\",145\r\n\r\nOK\r\n", 0, "+8613800200500"},  // no second "+"
        {"\r\n+CSCA: \"10086\",129\r\n\r\nOK\r\n", 0, "10086"},
        {"\r\n+CSCA: \"10086\"\r\n\r\nOK\r\n", 0, "10086"},
        {"\r\nOK\r\n", 100, ""},
        {"\r\n+CMS ERROR: 330\r\n", 330, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        modem.Reply("AT+CSCA?", c.reply);
        // Failure clears this text, unlike GetCurrentSMSMemType, which leaves the caller's value
        // alone.
        QString sca = QStringLiteral("old");
        EXPECT_EQ(conn.GetSCAddress(sca), c.code);
        EXPECT_EQ(sca, QString::fromLatin1(c.sca));
    }

    modem.Reply("AT+CSCA=\"+8613800200500\"", "\r\nOK\r\n");
    // Drops the queries logged by the loop, so the last check sees only what SetSCAddress sent.
    Sent();
    EXPECT_EQ(conn.SetSCAddress(QStringLiteral("+8613800200500")), 0);
    // The quote inside the text would end the number and turn ";+CFUN=0" into a further command on
    // the same line.
    EXPECT_EQ(conn.SetSCAddress(QStringLiteral("+86\",145;+CFUN=0")), 100);
    EXPECT_EQ(Sent(), Lines{"AT+CSCA=\"+8613800200500\""});
}

TEST_F(SmsCommands, ServiceSettingsSendTheirCommand) {
    for (const char* ok : {"AT+CMGF=0", "AT+ESMSS=1", "AT+CNMI=2,1,2,1,1", "AT+CNMI=0"})
        modem.Reply(ok, "\r\nOK\r\n");
    EXPECT_EQ(conn.SetMessageFormat(0), 0);
    EXPECT_EQ(conn.SetSMSStatus(1), 0);
    EXPECT_EQ(conn.SetNewMsgInd(2, 1, 2, 1, 1), 0);
    // A parameter of -1 is left out together with its comma, so the command ends after the first
    // value.
    EXPECT_EQ(conn.SetNewMsgInd(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(conn.SetMessageFormat(1), 100);  // the modem refuses text mode here
    EXPECT_EQ(Sent(), (Lines{"AT+CMGF=0", "AT+ESMSS=1", "AT+CNMI=2,1,2,1,1", "AT+CNMI=0", "AT+CMGF=1"}));
}

TEST_F(SmsCommands, ReadAndDeleteOneMessage) {
    const std::string pdu = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";
    modem.Reply("AT+CMGR=3", "\r\n+CMGR: 1,,39\r\n" + pdu + "\r\n\r\nOK\r\n");
    modem.Reply("AT+CMGR=4", "\r\n+CMS ERROR: 321\r\n");
    modem.Reply("AT+CMGD=3", "\r\nOK\r\n");
    ATResult r;
    EXPECT_EQ(conn.ReadMsg(3, &r), 0);
    // The header line and the raw PDU line after it form one result line of four values; the empty
    // field between the commas is rendered as "".
    EXPECT_EQ(RenderResult(r), "\"+CMGR\" 1 \"\" 39 \"" + pdu + "\"");
    ATResult missing;
    EXPECT_EQ(conn.ReadMsg(4, &missing), 321);
    ATResult deleted;
    EXPECT_EQ(conn.DeleteMsg(3, &deleted), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CMGR=3", "AT+CMGR=4", "AT+CMGD=3"}));
}

TEST_F(SmsCommands, SendAndStoreGoThroughThePrompt) {
    const std::string pdu = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
    // The script answers with the prompt alone. Without a final result the command stays open
    // until the test sends one.
    modem.Reply("AT+CMGS=23", "\r\n> ");
    ATResult r;
    // SendMsg blocks until the final result, so it runs on its own thread while this one plays the
    // modem.
    auto f = std::async(std::launch::async, [&] { return conn.SendMsg(23, pdu.c_str(), &r); });
    // Ctrl-Z ends the PDU. Waiting for it keeps the +CMGS answer from going out before the PDU has
    // arrived.
    ASSERT_TRUE(WaitFor([&] { return modem.Received().find('\x1a') != std::string::npos; }));
    modem.Send("\r\n+CMGS: 17\r\n\r\nOK\r\n");
    EXPECT_EQ(f.get(), 0);
    // The reply has only the reference 17; the absent second value is rendered as -1.
    EXPECT_EQ(RenderResult(r), "\"+CMGS\" 17 -1");
    EXPECT_NE(modem.Received().find("AT+CMGS=23\r" + pdu + "\x1a"), std::string::npos);

    // Not a PDU: refused before the command.
    EXPECT_EQ(conn.WriteMsg(23, 2, "00\x1a", &r), 100);
    EXPECT_EQ(conn.SendMsg(23, nullptr, &r), 100);
}

TEST_F(SmsCommands, ClosedSessionAnswers100) {
    conn.Conn_DeInit();
    int total = 0;
    int used = 0;
    std::vector<int> status;
    QString text;
    EXPECT_EQ(conn.SetSMSMemTypes(QStringLiteral("SM"), total, used), 100);
    EXPECT_EQ(conn.GetSMSMemStatus(QStringLiteral("SM"), status), 100);
    EXPECT_EQ(conn.GetSCAddress(text), 100);
    // A null result pointer is accepted here: with no session the call still answers 100.
    EXPECT_EQ(conn.ReadMsg(1, nullptr), 100);
}

}  // namespace
