// Power and session-setting methods against a scripted modem on a pty.

#include "modem/link/connection.h"

#include "conn_fixture.h"

#include <gtest/gtest.h>

namespace {

class PowerCommands : public ScriptedSession {
protected:
    // With this 1, power-off is expected to send AT+CEREG=0. The3gModelGetsNoLteReportCommand
    // opens its own session with 0 and expects that command to be left out.
    PowerCommands() : ScriptedSession(1) {}
};

TEST_F(PowerCommands, SessionSettingsSendTheirCommand) {
    for (const char* ok : {"AT+ESLP=1", "AT+ESLP=0", "AT+CFUN=4", "AT+CMEE=1", "ATE0", "AT+EIND=255"})
        modem.Reply(ok, "\r\nOK\r\n");
    EXPECT_EQ(conn.SetSleepMode(true), 0);
    EXPECT_EQ(conn.SetSleepMode(false), 0);
    EXPECT_EQ(conn.SetFunctionality(4), 0);
    EXPECT_EQ(conn.SetErrorFormat(1), 0);
    EXPECT_EQ(conn.SetDCEEcho(true), 0);  // echo goes off whatever the flag
    EXPECT_EQ(conn.SetIndicationControl(255), 0);
    // 7 has no scripted reply, so the modem answers ERROR, which the methods return as 100. The
    // command still shows up in the log: the value is not checked before it is sent.
    EXPECT_EQ(conn.SetFunctionality(7), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+ESLP=1", "AT+ESLP=0", "AT+CFUN=4", "AT+CMEE=1", "ATE0", "AT+EIND=255",
                             "AT+CFUN=7"}));
}

TEST_F(PowerCommands, IndicationControlQuery) {
    // A plain ERROR and a reply without a usable value both give code 100, while a +CME ERROR
    // gives its own number. With several +EIND lines the last one before OK wins: 1, 2, 195 reads
    // as 195.
    struct Case {
        const char* reply;
        int code;
        int value;
    };
    const Case cases[] = {
        {"\r\n+EIND: 67\r\n\r\nOK\r\n", 0, 67},
        // Reports that crossed the query come first; the answer before OK counts them.
        {"\r\n+EIND: 1\r\n\r\n+EIND: 2\r\n\r\n+EIND: 195\r\n\r\nOK\r\n", 0, 195},
        {"\r\n+EIND: -1\r\n\r\nOK\r\n", 100, -1},
        {"\r\nOK\r\n", 100, -1},  // no line: read as -1, which is no value
        // A refused query is a failure, never a value: the preset stays, so
        // it is not taken for an indication mask with every bit set.
        {"\r\nERROR\r\n", 100, -7},
        {"\r\n+CME ERROR: 4\r\n", 4, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Scripting the same command again replaces its earlier reply, which lets all cases share
        // one session.
        modem.Reply("AT+EIND", c.reply);
        // -7 differs from the -1 that a reply without a line produces, so an untouched value can
        // be told from a written one.
        int value = -7;
        EXPECT_EQ(conn.GetIndicationControl(value), c.code);
        EXPECT_EQ(value, c.value);
    }
}

// The second UCS2 call is answered from m_strCharset and sends nothing. The refused GSM empties
// that cache, so the third UCS2 call goes out again. Empty, null and quoted names are refused
// unsent, which leaves three commands in the log.
TEST_F(PowerCommands, CharacterSetIsCachedUntilRejected) {
    modem.Reply("AT+CSCS=\"UCS2\"", "\r\nOK\r\n");
    modem.Reply("AT+CSCS=\"IRA\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.m_strCharset, "UCS2");
    EXPECT_EQ(conn.SetCharacterSet("GSM"), 100);
    EXPECT_EQ(conn.m_strCharset, "");
    EXPECT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.SetCharacterSet(""), 100);
    EXPECT_EQ(conn.SetCharacterSet(nullptr), 100);
    // The quote inside the name would close the string parameter and turn +CFUN=0 into a command
    // of its own, so such a name must not reach the modem.
    EXPECT_EQ(conn.SetCharacterSet("IRA\";+CFUN=0;+CSCS=\"IRA"), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+CSCS=\"UCS2\"", "AT+CSCS=\"GSM\"", "AT+CSCS=\"UCS2\""}));
}

TEST_F(PowerCommands, Ucs2With0x81ProbeRestoresThePreviousSet) {
    modem.Reply("AT+CSCS=\"UCS2\"", "\r\nOK\r\n");
    // Rejected: the flag stays 0 and the previous set is selected again.
    ASSERT_EQ(conn.SetCharacterSet("UCS2"), 0);
    // Sent returns the commands since its previous call; this call throws away the one that
    // selected UCS2.
    Sent();
    // The 0 comes from selecting the old set again, not from the probe, which was refused here.
    // Whether the modem knows the set is told by m_bUcs2_0x81 alone.
    EXPECT_EQ(conn.InternalSupport0x81Charset(), 0);
    EXPECT_EQ(conn.m_bUcs2_0x81, 0);
    EXPECT_EQ(conn.m_strCharset, "UCS2");
    EXPECT_EQ(Sent(), (Lines{"AT+CSCS=\"UCS2_0x81\"", "AT+CSCS=\"UCS2\""}));

    // Accepted: the flag is set, and the previous set is sent again even
    // though the probe emptied the cache.
    modem.Reply("AT+CSCS=\"UCS2_0x81\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.InternalSupport0x81Charset(), 0);
    EXPECT_EQ(conn.m_bUcs2_0x81, 1);
    EXPECT_EQ(conn.m_strCharset, "UCS2");
    EXPECT_EQ(Sent(), (Lines{"AT+CSCS=\"UCS2_0x81\"", "AT+CSCS=\"UCS2\""}));
}

TEST_F(PowerCommands, Ucs2With0x81ProbeOnAFreshSession) {
    modem.Reply("AT+CSCS=\"UCS2_0x81\"", "\r\nOK\r\n");
    // The probe itself succeeds and sets the flag. The 100 arises because m_strCharset was empty
    // before it, and an empty name is refused without a command, so just the probe is logged.
    EXPECT_EQ(conn.InternalSupport0x81Charset(), 100);  // nothing to restore
    EXPECT_EQ(conn.m_bUcs2_0x81, 1);
    EXPECT_EQ(conn.m_strCharset, "");
    EXPECT_EQ(Sent(), Lines{"AT+CSCS=\"UCS2_0x81\""});
}

// The commands of the power sequences, all answered OK unless a test says otherwise.
const char* const kPowerCommands[] = {
    "AT+CREG=2", "AT+CGREG=2", "AT+ECSQ=1", "AT+CGEREP=1,0", "AT+CEREG=2", "AT+CGEQREQ=0", "AT+CGEQMIN=0",
    "AT+CGPRCO=0,\"web\",\"pw\",\"\", \"\",2", "AT+CGDCONT=0,\"IPV4V6\",\"internet\"", "AT+EGFB=0,1",
    "AT+CMER=1,0,0,1", "AT+CFUN=1", "AT+ESLP=1", "AT+ESLN", "AT+CREG=0", "AT+CGREG=0", "AT+CEREG=0", "AT+ECSQ=0",
    "AT+PSBEARER=0", "AT+CMER=0,0,0,0", "AT+EIND=0", "AT+CGEREP=0,0", "AT+CCWA=0", "AT+CSSN=0,0", "AT+CUSD=0",
    "AT+CAOC=1", "AT+CCWE=0", "AT+CNMI=0",
};

// The common opening of power-on. It ends with the radio query, whose answer and the modem type
// decide what follows. That query is not in kPowerCommands, so a test has to script it with
// RadioIs.
const Lines kReportsOn = {"AT+CREG=2", "AT+CGREG=2", "AT+ECSQ=1", "AT+CGEREP=1,0", "AT+CFUN?"};

class PowerSequences : public PowerCommands {
protected:
    // Gives each power command an OK as its default. A test changes single answers by calling
    // Reply again for the same command.
    void SetUp() override {
        PowerCommands::SetUp();
        for (const char* command : kPowerCommands)
            modem.Reply(command, "\r\nOK\r\n");
    }

    void RadioIs(int fun) { modem.Reply("AT+CFUN?", "\r\n+CFUN: " + std::to_string(fun) + "\r\n\r\nOK\r\n"); }

    // The modem type is passed separately from the type of the session, so a test can also try one
    // that PowerOn does not know. The 2 comes back as the last value of AT+CGPRCO.
    int PowerOn(int modemType, signed char& lte) {
        return conn.PowerOn(1, modemType, 2, QStringLiteral("web"), QStringLiteral("pw"), QStringLiteral("IPV4V6"),
                            QStringLiteral("internet"), lte);
    }

    // Takes the first list by value, so that kReportsOn stays unchanged when a tail is appended.
    static Lines Join(Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

// The order matters: an LTE attach sets up a default bearer, so credentials and context have to be
// in the modem before AT+CFUN=1 lets it register. That is why the radio command comes last.
TEST_F(PowerSequences, LteModelWithTheRadioOffSetsUpItsContextFirst) {
    RadioIs(4);
    signed char lte = -1;
    EXPECT_EQ(PowerOn(1, lte), 0);
    EXPECT_EQ(lte, 1);
    EXPECT_EQ(Sent(), Join(kReportsOn, {"AT+CEREG=2", "AT+CGEQREQ=0", "AT+CGEQMIN=0",
                                        "AT+CGPRCO=0,\"web\",\"pw\",\"\", \"\",2",
                                        "AT+CGDCONT=0,\"IPV4V6\",\"internet\"", "AT+EGFB=0,1", "AT+CMER=1,0,0,1",
                                        "AT+CFUN=1"}));
}

TEST_F(PowerSequences, RadioAlreadyOnOnlySwitchesTheReports) {
    struct Case {
        int modemType;
        Lines after;
    };
    const Case cases[] = {
        {0, {"AT+CMER=1,0,0,1"}},
        {1, {"AT+CEREG=2", "AT+CMER=1,0,0,1"}},
    };
    RadioIs(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modemType);
        signed char lte = -1;
        EXPECT_EQ(PowerOn(c.modemType, lte), 0);
        // The flag tells whether the context was defined, not which model it is. With the radio on
        // it is 0 for type 1 as well, because AT+CGDCONT is not sent.
        EXPECT_EQ(lte, 0);
        EXPECT_EQ(Sent(), Join(kReportsOn, c.after));
    }
}

// Here the radio answers 0, in the LTE test 4. Both count as off and lead to a closing AT+CFUN=1.
TEST_F(PowerSequences, ThreeGModelWithTheRadioOffHasNoContext) {
    RadioIs(0);
    signed char lte = -1;
    EXPECT_EQ(PowerOn(0, lte), 0);
    EXPECT_EQ(lte, 0);
    EXPECT_EQ(Sent(), Join(kReportsOn, {"AT+CMER=1,0,0,1", "AT+CFUN=1"}));
}

TEST_F(PowerSequences, UnknownModelStopsAfterTheRadioQuery) {
    for (int fun : {1, 4}) {
        SCOPED_TRACE(fun);
        RadioIs(fun);
        signed char lte = -1;
        // The modem accepts all it is sent here, so the 4 is PowerOn's own code for a modem type
        // it cannot handle. The reports switched on before the radio query are not switched off
        // again.
        EXPECT_EQ(PowerOn(2, lte), 4);
        EXPECT_EQ(lte, 0);
        EXPECT_EQ(Sent(), kReportsOn);
    }
}

// Three runs place the failure before the context, after it and on it. Scripted replies persist
// between runs, so each refusal is set back to OK before the next one is scripted.
TEST_F(PowerSequences, AFailureEndsPowerOn) {
    RadioIs(4);
    modem.Reply("AT+CGEREP=1,0", "\r\n+CME ERROR: 3\r\n");
    signed char lte = -1;
    EXPECT_EQ(PowerOn(1, lte), 3);
    EXPECT_EQ(lte, 0);
    EXPECT_EQ(Sent(), (Lines{"AT+CREG=2", "AT+CGREG=2", "AT+ECSQ=1", "AT+CGEREP=1,0"}));

    // Once the context is defined it stays reported as set, whatever fails next.
    modem.Reply("AT+CGEREP=1,0", "\r\nOK\r\n");
    // AT+CMER follows AT+CGDCONT in the sequence, so the context is already defined when this
    // ERROR ends power-on with 100.
    modem.Reply("AT+CMER=1,0,0,1", "\r\nERROR\r\n");
    EXPECT_EQ(PowerOn(1, lte), 100);
    EXPECT_EQ(lte, 1);
    EXPECT_EQ(Sent().back(), "AT+CMER=1,0,0,1");

    // A refused context leaves it unset.
    modem.Reply("AT+CMER=1,0,0,1", "\r\nOK\r\n");
    modem.Reply("AT+CGDCONT=0,\"IPV4V6\",\"internet\"", "\r\n+CME ERROR: 4\r\n");
    EXPECT_EQ(PowerOn(1, lte), 4);
    EXPECT_EQ(lte, 0);
}

// A modem that speaks only 27.007 refuses the chipset's own set-up commands:
// power-on goes on without them and sends every other step, while a time-out
// still ends it. The protocol options are optional only when there are no
// credentials to give; credentials the modem refuses end power-on.
TEST_F(PowerSequences, RefusedChipsetSetUpCommandsAreDoneWithout) {
    const Lines full = Join(kReportsOn, {"AT+CEREG=2", "AT+CGEQREQ=0", "AT+CGEQMIN=0", "AT+CGPRCO=0,\"\",\"\",\"\", \"\",2",
                                         "AT+CGDCONT=0,\"IPV4V6\",\"internet\"", "AT+EGFB=0,1", "AT+CMER=1,0,0,1",
                                         "AT+CFUN=1"});
    struct Case {
        const char* name;
        Lines refused;
        const char* answer;
        bool credentials;
        int code;
        size_t sent;  // commands sent, from the start of `full`
    };
    // The full list has 13 commands. The refused credentials are the ninth: five from kReportsOn,
    // then AT+CEREG, AT+CGEQREQ, AT+CGEQMIN and AT+CGPRCO, after which nothing more is sent.
    const Case cases[] = {
        {"every optional one refused", {"AT+ECSQ=1", "AT+CGPRCO=0,\"\",\"\",\"\", \"\",2", "AT+EGFB=0,1"},
         "\r\nERROR\r\n", false, 0, full.size()},
        {"signal report, numeric error", {"AT+ECSQ=1"}, "\r\n+CME ERROR: 4\r\n", false, 0, full.size()},
        {"fall-back setting", {"AT+EGFB=0,1"}, "\r\n+CME ERROR: 3\r\n", false, 0, full.size()},
        {"credentials refused", {"AT+CGPRCO=0,\"web\",\"pw\",\"\", \"\",2"}, "\r\nERROR\r\n", true, 100, 9},
    };
    RadioIs(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes back the refusals of the previous case. The AT+CGPRCO form with empty credentials
        // is not in kPowerCommands and needs its own OK.
        for (const char* command : kPowerCommands)
            modem.Reply(command, "\r\nOK\r\n");
        modem.Reply("AT+CGPRCO=0,\"\",\"\",\"\", \"\",2", "\r\nOK\r\n");
        for (const std::string& command : c.refused)
            modem.Reply(command, c.answer);
        signed char lte = -1;
        const QString user = c.credentials ? QStringLiteral("web") : QString();
        const QString password = c.credentials ? QStringLiteral("pw") : QString();
        EXPECT_EQ(conn.PowerOn(1, 1, 2, user, password, QStringLiteral("IPV4V6"), QStringLiteral("internet"), lte),
                  c.code);
        EXPECT_EQ(lte, c.code == 0 ? 1 : 0);
        Lines expected(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.sent));
        // The full list holds the form with empty credentials. In this case the shortened list
        // ends exactly there, so replacing its last entry is enough.
        if (c.credentials)
            expected.back() = "AT+CGPRCO=0,\"web\",\"pw\",\"\", \"\",2";
        EXPECT_EQ(Sent(), expected);
    }

    // No answer at all is no refusal: power-on ends there.
    modem.Silent("AT+ECSQ=1");
    signed char lte = -1;
    EXPECT_EQ(PowerOn(1, lte), RESULT_TIMEOUT);
    EXPECT_EQ(Sent(), (Lines{"AT+CREG=2", "AT+CGREG=2", "AT+ECSQ=1"}));
}

// The order is part of the expectation. Tests remove entries by position: index 3 is AT+CGREG=0
// and index 4 is AT+CEREG=0.
const Lines kPowerOff = {"AT+ESLP=1", "AT+ESLN", "AT+CREG=0", "AT+CGREG=0", "AT+CEREG=0", "AT+ECSQ=0",
                         "AT+PSBEARER=0", "AT+CMER=0,0,0,0", "AT+EIND=0", "AT+CGEREP=0,0", "AT+CCWA=0",
                         "AT+CSSN=0,0", "AT+CUSD=0", "AT+CAOC=1", "AT+CCWE=0", "AT+CNMI=0"};

TEST_F(PowerSequences, PowerOffSwitchesEveryReportOff) {
    EXPECT_EQ(conn.PowerOff(0), 0);
    EXPECT_EQ(Sent(), kPowerOff);
}

TEST_F(PowerSequences, PowerOffGoesOnPastRefusals) {
    modem.Reply("AT+ESLN", "\r\nERROR\r\n");
    modem.Reply("AT+CREG=0", "\r\n+CME ERROR: 3\r\n");  // then no AT+CGREG=0
    // AT+ESLN gives 100 and AT+CREG=0 gives 3. The earlier of the two is returned, although the
    // sequence runs on to AT+CNMI=0.
    EXPECT_EQ(conn.PowerOff(0), 100) << "the first refusal";
    Lines expected = kPowerOff;
    expected.erase(expected.begin() + 3);
    EXPECT_EQ(Sent(), expected);

    modem.Reply("AT+ESLN", "\r\nOK\r\n");
    modem.Reply("AT+CREG=0", "\r\nOK\r\n");
    modem.Reply("AT+CNMI=0", "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(conn.PowerOff(0), 500);  // a refused last step is the result too
    EXPECT_EQ(Sent(), kPowerOff);
}

TEST(PowerOffReportMode, The3gModelGetsNoLteReportCommand) {
    PtyModem modem;
    // Declared after the modem, so it is destroyed first, while the pty still exists.
    Connection conn;
    ASSERT_TRUE(conn.Conn_Init(modem.path().c_str(), nullptr, 0));
    for (const char* command : kPowerCommands)
        modem.Reply(command, "\r\nOK\r\n");
    EXPECT_EQ(conn.PowerOff(0), 0);
    Lines sent = modem.Commands();
    // Commands also holds what was sent while the session was opened. That one command comes
    // before the power-off sequence and is removed.
    sent.erase(sent.begin());
    Lines expected = kPowerOff;
    expected.erase(expected.begin() + 4);
    EXPECT_EQ(sent, expected);
}

TEST(PowerOffClosed, WithoutASessionEveryStepFails) {
    Connection conn;
    EXPECT_EQ(conn.PowerOff(0), 100);
    signed char lte = -1;
    // The flag is written even though no step succeeds: it goes from -1 to 0, so a caller can read
    // it after a failure.
    EXPECT_EQ(conn.PowerOn(1, 1, 0, {}, {}, {}, {}, lte), 100);
    EXPECT_EQ(lte, 0);
}

}  // namespace
