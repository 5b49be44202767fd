// Supplementary services, USSD and the call meters against the modem
// simulator: the service strings reach a network that keeps state, and what
// the methods read back is what was set.

#include "modem/link/connection.h"

#include "modem/link/cfstruct.h"

#include "engine_harness.h"
#include "program_home.h"
#include "sim_fixture.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

namespace {

modemsim::Options WithAccentedUssd() {
    // Extends the simulator's own list of USSD codes instead of replacing it. The answer text is
    // what the UCS2 test later looks for in hexadecimal.
    modemsim::Options o = FastModem();
    o.modem.ussd.push_back({"*\xc3\xa9#", 0, "Accent ok"});  // "*é#": reaches the network only as UCS2
    return o;
}

// A session with the simulated modem as the agent leaves it after start-up:
// echo off, numeric errors, UCS2 character set, registered. The program
// directory's config.ini holds the default barring password, which is the
// simulated network's.
class ServicesE2e : public SimSession {
protected:
    // The order counts. The config file is in place before the connection opens, and the simulator
    // is registered before any test sends a service string. The character set is written straight
    // into the simulator's state, so the connection sends no AT+CSCS for it.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(home_.Enter());
        ASSERT_NO_FATAL_FAILURE(home_.Write("config.ini", "[software]\nBarringPassword=7391\n"));

        ASSERT_NO_FATAL_FAILURE(StartModem(WithAccentedUssd()));
        PresetQuietModem();
        sim->withState([](modemsim::ModemState& st) { st.settings.cscs = "UCS2"; });
        ASSERT_NO_FATAL_FAILURE(WaitRegistered());
        ASSERT_NO_FATAL_FAILURE(Open(0, UrcRecorder::Callback));
    }
    // Closes the connection while home_ and urc still exist, since members of this class are
    // destroyed before those it inherits. Some tests have closed it already, so Conn_DeInit has to
    // bear a second call.
    void TearDown() override {
        conn.Conn_DeInit();
        home_.Leave();
    }

    ProgramHome home_;
    UrcRecorder urc;
};

TEST_F(ServicesE2e, BarringSetAndInterrogatedThroughServiceStrings) {
    twl::TraceCapture trace;
    int classes = -1;
    EXPECT_EQ(conn.GetCallBarring(classes, "OI", 0), 0);
    EXPECT_EQ(classes, 0);
    // With an empty password the method takes the one from config.ini, 7391, which the network
    // accepts. The next query shows that the facility name may be in lower case too.
    EXPECT_EQ(conn.SetCallBarring("OI", 1, QString(), 1), 0) << "the configured default password";
    EXPECT_EQ(conn.GetCallBarring(classes, "oi", 0), 0);
    EXPECT_EQ(classes, 1);
    // The refused request must leave no trace in the network; the same request with the right
    // password then succeeds.
    EXPECT_EQ(conn.SetCallBarring("AO", 1, QStringLiteral("2580"), 4), 16) << "wrong network password";
    EXPECT_EQ(conn.SetCallBarring("AO", 1, QStringLiteral("7391"), 4), 0);
    EXPECT_EQ(conn.GetCallBarring(classes, "AB", 0), 0);
    // 5 is class 1 from OI plus class 4 from AO.
    EXPECT_EQ(classes, 5) << "all barring lists both";
    // Class 0 names no class, so this one request clears both barrings, whatever class they were
    // set for.
    EXPECT_EQ(conn.SetCallBarring("AB", 0, QStringLiteral("7391"), 0), 0);
    EXPECT_EQ(conn.GetCallBarring(classes, "AO", 4), 0);
    EXPECT_EQ(classes, 0);
    // Closing the connection makes the serial trace write out what it still holds, so the text is
    // read only afterwards. The first check proves that the commands were traced at all; without
    // it the two password checks could pass on an empty trace.
    conn.Conn_DeInit();
    const std::string text = trace.text();
    EXPECT_NE(text.find("AT+ECUSD=1,1,\"*331*"), std::string::npos) << text;
    EXPECT_EQ(text.find("7391"), std::string::npos) << text;
    EXPECT_EQ(text.find("2580"), std::string::npos) << text;
}

TEST_F(ServicesE2e, ForwardingRegisteredAndReadBack) {
    CFSTRUCT always;
    always.reason = 0;
    always.SetNumber(QStringLiteral("+4912345"), 1);
    // 5 is classes 1 and 4. The number was stored for class 1 only, yet the read-back below finds
    // it under class 4 as well: one registration serves the whole mask.
    always.classMask = 5;
    always.active = 3;  // register
    EXPECT_EQ(conn.SetCallForward(always), 0);

    CFSTRUCT noReply;
    noReply.reason = 2;
    noReply.SetNumber(QStringLiteral("0301234"), 1);
    noReply.SetTime(25, 1);
    noReply.active = 3;
    EXPECT_EQ(conn.SetCallForward(noReply), 0);

    CFSTRUCT read;
    read.reason = 0;
    EXPECT_EQ(conn.GetCallForward(read), 0);
    EXPECT_EQ(read.classMask, 5);
    EXPECT_EQ(read.active, 1);
    EXPECT_EQ(read.GetNumber(1), QStringLiteral("+4912345"));
    EXPECT_EQ(read.GetNumber(4), QStringLiteral("+4912345"));
    // 145 is the international number type, which fits the leading plus sign.
    EXPECT_EQ(read.numberType, 145);

    CFSTRUCT readNoReply;
    readNoReply.reason = 2;
    // Limits the query to class 1; the query before it left the mask unset and got all classes.
    readNoReply.classMask = 1;
    EXPECT_EQ(conn.GetCallForward(readNoReply), 0);
    EXPECT_EQ(readNoReply.classMask, 1);
    EXPECT_EQ(readNoReply.GetNumber(1), QStringLiteral("0301234"));
    EXPECT_EQ(readNoReply.GetTime(1), 25);

    CFSTRUCT eraseAll;
    // Reason 4 covers all forwardings and active 4 erases, so one request removes both
    // registrations made above.
    eraseAll.reason = 4;
    eraseAll.active = 4;
    EXPECT_EQ(conn.SetCallForward(eraseAll), 0);
    CFSTRUCT after;
    after.reason = 0;
    // Preset to 1 so that the 0 below must have been written by the query.
    after.active = 1;
    EXPECT_EQ(conn.GetCallForward(after), 0);
    EXPECT_EQ(after.classMask, 0);
    EXPECT_EQ(after.active, 0);
}

TEST_F(ServicesE2e, CallWaitingClirAndNotifications) {
    EXPECT_EQ(conn.SetCallWaiting(1, 1), 0);
    int classes = -1;
    EXPECT_EQ(conn.GetCallWaiting(classes, 0), 0);
    EXPECT_EQ(classes, 1);
    EXPECT_EQ(conn.SetCallWaiting(0, 0), 0);
    EXPECT_EQ(conn.GetCallWaiting(classes, 1), 0);
    EXPECT_EQ(classes, 0);
    // The overload with one argument does not touch the service in the network. It switches the
    // modem's own report with AT+CCWA, which is why the simulator's setting is checked here and
    // not the class mask.
    EXPECT_EQ(conn.SetCallWaiting(true), 0);
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.settings.ccwa; }), 1);

    EXPECT_EQ(conn.SetCLIR(1), 0);
    int n = -1;
    int m = -1;
    EXPECT_EQ(conn.GetCLIR(n, m), 0);
    EXPECT_EQ(n, 1);
    // The first value is what SetCLIR chose. The second is the network's provisioning, which
    // SetCLIR does not change; in 27.007 a 4 means temporary mode with presentation allowed.
    EXPECT_EQ(m, 4);
    EXPECT_EQ(conn.SetSSNotification(1, 1), 0);
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.settings.cssn; }), (std::array<int, 2>{1, 1}));
}

TEST_F(ServicesE2e, UssdInGsmAndUcs2) {
    EXPECT_EQ(conn.SendUSSD(1, QStringLiteral("*100#")), 0);
    EXPECT_EQ(sim->commandLog().back(), "AT+CUSD=1,\"*100#\",15");
    // The OK to AT+CUSD does not carry the network's answer, which arrives later as a report. The
    // counts are cumulative: this answer is awaited as the second report, the next one as the
    // third.
    ASSERT_TRUE(WaitFor([&] { return urc.Reports().size() >= 2; }));
    // Under UCS2 the network's answer comes as UCS2 text: "Balance: 10.00 EUR".
    EXPECT_EQ(urc.Reports().back(),
              R"("+CUSD" 0 "00420061006C0061006E00630065003A002000310030002E003000300020004500550052" 72)");
    EXPECT_EQ(conn.SendUSSD(1, QString::fromUtf8("*\xc3\xa9#")), 0);
    // Three characters become twelve digits, 002a 00e9 0023, and the coding value changes from 15
    // to 72.
    EXPECT_EQ(sim->commandLog().back(), "AT+CUSD=1,\"002a00e90023\",72");
    ASSERT_TRUE(WaitFor([&] { return urc.Reports().size() >= 3; }));
    // The digits spell "Accent ok", the answer given to the extra code in WithAccentedUssd.
    EXPECT_NE(urc.Reports().back().find("0041006300630065006E00740020006F006B"), std::string::npos)
        << urc.Reports().back();
    EXPECT_EQ(conn.USSDSessionControl(2), 0);
}

TEST_F(ServicesE2e, CallMetersAndPricePerUnit) {
    sim->chargeUnits(30);
    int value = -1;
    EXPECT_EQ(conn.QueryCurrentCallMeter(value), 0);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(conn.QueryAccumulatedCallMeter(value), 0);
    EXPECT_EQ(value, 30);
    // The 16 is the modem's error number for a wrong password. The repeat with the right PIN2 must
    // then succeed and store 0x100, which the query reads back.
    EXPECT_EQ(conn.SetAccumulatedCallMeterMax(0x100, QStringLiteral("1111")), 16) << "wrong PIN2";
    EXPECT_EQ(conn.SetAccumulatedCallMeterMax(0x100, QStringLiteral("5678")), 0);
    EXPECT_EQ(conn.QueryAccumulatedCallMeterMax(value), 0);
    EXPECT_EQ(value, 0x100);
    EXPECT_EQ(conn.ResetAccumulatedCallMeter(QStringLiteral("5678")), 0);
    EXPECT_EQ(conn.QueryAccumulatedCallMeter(value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(conn.SetCallMeterValue(true), 0);
    EXPECT_EQ(conn.SetCallMeterEvent(true), 0);
    // Packs two settings into one number read in a single withState call: 2 for AT+CAOC times ten,
    // plus 1 for AT+CCWE, makes 21.
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.settings.caoc * 10 + st.settings.ccwe; }), 21);

    EXPECT_EQ(conn.SetPricePerUnit(QStringLiteral("GBP"), QStringLiteral("0.25"), QStringLiteral("5678")), 0);
    QString currency;
    QString price;
    EXPECT_EQ(conn.QueryPricePerUnit(currency, price), 0);
    EXPECT_EQ(currency, QStringLiteral("GBP"));
    EXPECT_EQ(price, QStringLiteral("0.25"));
}

TEST_F(ServicesE2e, TraceOfMeterCommandsHoldsNoPin2) {
    twl::TraceCapture trace;
    EXPECT_EQ(conn.SetAccumulatedCallMeterMax(0x20, QStringLiteral("5678")), 0);
    EXPECT_EQ(conn.SetPricePerUnit(QStringLiteral("EUR"), QStringLiteral("0.10"), QStringLiteral("5678")), 0);
    EXPECT_EQ(conn.ResetAccumulatedCallMeter(QStringLiteral("5678")), 0);
    // The trace has to be complete before it is searched. AT+CACM= was the last command sent, so
    // finding it shows that the earlier ones had their chance to leak the PIN2 too.
    conn.Conn_DeInit();
    EXPECT_NE(trace.text().find("AT+CACM="), std::string::npos) << trace.text();
    EXPECT_EQ(trace.text().find("5678"), std::string::npos) << trace.text();
}

}  // namespace
