/*
 * Checks how Connection turns barring, forwarding, call waiting, caller identity, USSD and
 * charging calls into AT commands and how it reads the replies. A test scripts a reply for the
 * exact command text it expects, calls the method, then compares the return code, the output
 * values and the commands logged. A command without a script is answered with ERROR and comes back
 * as 100, so a wrongly built command does not pass unnoticed. Network services mostly travel as
 * service strings inside AT+ECUSD=1,1, while settings of the modem itself use their own commands.
 * Values meant to stay untouched are preset to something no reply would give.
 */
#include "modem/link/connection.h"

#include "modem/link/cfstruct.h"

#include "conn_fixture.h"
#include "program_home.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

namespace {

// A session with a scripted modem, and a program directory whose config.ini
// holds the default barring password.
class ConnServices : public ScriptedSession {
protected:
    // The program directory and its config.ini come first, so that they are in place when the base
    // class sets up the session.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(home_.Enter());
        WriteConfig("[software]\nBarringPassword=7391\n");
        ScriptedSession::SetUp();
    }
    // The connection is closed before the program directory is left, because barring calls read
    // config.ini from it.
    void TearDown() override {
        conn.Conn_DeInit();
        home_.Leave();
    }

    // Tests may call this again in a running session; the barring methods then use the new
    // password.
    void WriteConfig(const QByteArray& text) { home_.Write("config.ini", text); }

    ProgramHome home_;
};

TEST_F(ConnServices, BarringInterrogationCollectsActiveClasses) {
    // A status line without a class is credited to the class asked for, or to class 1 if none was
    // asked. Lines with a class add their bit only when the status is 1: from 1,1 and 0,4 and 1,16
    // the result is 1 + 16 = 17. The password enters the command only together with a class.
    struct Row {
        const char* name;
        int classMask;
        const char* command;
        const char* reply;
        int code;
        int classes;
    };
    const Row rows[] = {
        {"status without class, no class asked", 0, "AT+ECUSD=1,1,\"*#33#\"", "\r\n+CLCK: 1\r\n\r\nOK\r\n", 0, 1},
        {"status without class, class asked", 4, "AT+ECUSD=1,1,\"*#33*7391*4#\"", "\r\n+CLCK: 1\r\n\r\nOK\r\n", 0,
         4},
        {"one line per class", 0, "AT+ECUSD=1,1,\"*#33#\"",
         "\r\n+CLCK: 1,1\r\n\r\n+CLCK: 0,4\r\n\r\n+CLCK: 1,16\r\n\r\nOK\r\n", 0, 17},
        {"nothing active", 0, "AT+ECUSD=1,1,\"*#33#\"", "\r\n+CLCK: 0,7\r\n\r\nOK\r\n", 0, 0},
        {"network error", 0, "AT+ECUSD=1,1,\"*#33#\"", "\r\n+CME ERROR: 30\r\n", 30, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        modem.Reply(r.command, r.reply);
        // The count before the call shows that a query takes exactly one command, with no retry
        // after an error.
        const size_t before = modem.Commands().size();
        // -5 is no possible mask. The network error row expects 0, so a query that was sent clears
        // the mask even when it fails.
        int classes = -5;
        EXPECT_EQ(conn.GetCallBarring(classes, "ao", r.classMask), r.code);
        EXPECT_EQ(classes, r.classes);
        ASSERT_EQ(modem.Commands().size(), before + 1);
        EXPECT_EQ(modem.Commands().back(), r.command);
    }
}

TEST_F(ConnServices, BarringQueryCarriesTheTypedPassword) {
    int classes = 0;
    modem.Reply("AT+ECUSD=1,1,\"*#33*4711*11#\"", "\r\n+CLCK: 1,1\r\n\r\nOK\r\n");
    // A typed password takes the place of the configured 7391. The class, 11, is written into the
    // string as it is.
    EXPECT_EQ(conn.GetCallBarring(classes, "AO", 11, QStringLiteral("4711")), 0);
    EXPECT_EQ(modem.Commands().back(), "AT+ECUSD=1,1,\"*#33*4711*11#\"");
}

TEST_F(ConnServices, BarringWithoutKnownFacilitySendsNothing) {
    int classes = 9;
    // Without a known facility the method returns before it touches the mask, unlike a query that
    // the network refuses.
    EXPECT_EQ(conn.GetCallBarring(classes, nullptr, 0), 100);
    EXPECT_EQ(classes, 9);
    EXPECT_EQ(conn.GetCallBarring(classes, "SC", 0), 100);
    EXPECT_EQ(conn.SetCallBarring(nullptr, 1, QString(), 0), 100);
    EXPECT_EQ(conn.SetCallBarring("PN", 1, QString(), 0), 100);
    // A # ends a service string, so a password that contains one would cut the string short; it is
    // refused and nothing is sent.
    EXPECT_EQ(conn.SetCallBarring("AO", 1, QStringLiteral("12#4"), 0), 100);
    EXPECT_EQ(Sent(), Lines{});
}

// The leading * switches barring on and # switches it off. An empty password is replaced by the
// configured one when a class is given; with class 0 both fields are left out, as in *331#.
TEST_F(ConnServices, BarringSetSendsPasswordOrConfiguredDefault) {
    modem.Reply("AT+ECUSD=1,1,\"*331*1234*1#\"", "\r\nOK\r\n");
    modem.Reply("AT+ECUSD=1,1,\"#331*7391*1#\"", "\r\n+CME ERROR: 16\r\n");
    modem.Reply("AT+ECUSD=1,1,\"*331#\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCallBarring("OI", 1, QStringLiteral("1234"), 1), 0);
    EXPECT_EQ(conn.SetCallBarring("OI", 0, QString(), 1), 16);
    EXPECT_EQ(conn.SetCallBarring("OI", 1, QString(), 0), 0);
    // The file is changed while the session is open. The next command carries 0000, which shows
    // that the password is not kept from an earlier read.
    WriteConfig("[software]\nBarringPassword=0000\n");
    EXPECT_EQ(conn.SetCallBarring("AB", 0, QString(), 1), 100);  // unscripted: the modem answers ERROR
    EXPECT_EQ(Sent(), (Lines{"AT+ECUSD=1,1,\"*331*1234*1#\"", "AT+ECUSD=1,1,\"#331*7391*1#\"",
                             "AT+ECUSD=1,1,\"*331#\"", "AT+ECUSD=1,1,\"#330*0000*1#\""}));
}

TEST_F(ConnServices, ForwardingInterrogationFillsTheRecord) {
    // Each active line adds its class to the mask, 1 + 4 = 5, and stores its number under that
    // class, so the two classes keep different numbers.
    modem.Reply("AT+ECUSD=1,1,\"*#21#\"",
                "\r\n+CCFC: 1,1,\"+4930123\",145\r\n\r\n+CCFC: 1,4,\"0301234\",129\r\n\r\nOK\r\n");
    CFSTRUCT cf;
    cf.reason = 0;
    EXPECT_EQ(conn.GetCallForward(cf), 0);
    EXPECT_EQ(cf.classMask, 5);
    EXPECT_EQ(cf.active, 1);
    EXPECT_EQ(cf.GetNumber(1), QStringLiteral("+4930123"));
    EXPECT_EQ(cf.GetNumber(4), QStringLiteral("0301234"));

    modem.Reply("AT+ECUSD=1,1,\"*#61#\"", "\r\n+CCFC: 1,1,\"0301234\",129,\"\",128,20\r\n\r\nOK\r\n");
    CFSTRUCT noReply;
    noReply.reason = 2;
    EXPECT_EQ(conn.GetCallForward(noReply), 0);
    EXPECT_EQ(noReply.classMask, 1);
    // The time is the seventh value of the line, after the empty subaddress and its type.
    EXPECT_EQ(noReply.GetTime(1), 20);

    modem.Reply("AT+ECUSD=1,1,\"*#67**3#\"", "\r\n+CCFC: 0,7\r\n\r\nOK\r\n");
    CFSTRUCT busy;
    busy.reason = 1;
    // Both fields start out set, so the zeros below show that an inactive reply overwrites them.
    // The class goes behind an empty number field, hence the two stars in *#67**3#.
    busy.active = 1;
    busy.classMask = 3;
    EXPECT_EQ(conn.GetCallForward(busy), 0);
    EXPECT_EQ(busy.classMask, 0);
    EXPECT_EQ(busy.active, 0);
}

TEST_F(ConnServices, ForwardingInterrogationFailureKeepsActiveField) {
    modem.Reply("AT+ECUSD=1,1,\"*#62**1#\"", "\r\n+CME ERROR: 30\r\n");
    CFSTRUCT cf;
    cf.reason = 3;
    cf.classMask = 1;
    cf.active = 1;
    // After a failure the record must not claim that forwarding is off, so active keeps its old
    // value.
    EXPECT_EQ(conn.GetCallForward(cf), 30);
    EXPECT_EQ(cf.active, 1);
    // A reason without a service code is refused before sending; the log still holds just the
    // first query.
    cf.reason = 9;
    EXPECT_EQ(conn.GetCallForward(cf), 100);
    EXPECT_EQ(Sent(), Lines{"AT+ECUSD=1,1,\"*#62**1#\""});
}

// active selects the prefix: 3 registers with ** and 4 erases with ##. The string lists number,
// class and time, so the empty field before 20 is the class that was never set here.
TEST_F(ConnServices, ForwardingSetSendsTheOperationOfTheActiveField) {
    CFSTRUCT cf;
    cf.reason = 2;
    cf.SetNumber(QStringLiteral("0301234"), 1);
    cf.SetTime(20, 1);
    cf.active = 3;
    modem.Reply("AT+ECUSD=1,1,\"**61*0301234**20#\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCallForward(cf), 0);
    CFSTRUCT erase;
    erase.reason = 2;
    erase.active = 4;
    modem.Reply("AT+ECUSD=1,1,\"##61#\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCallForward(erase), 0);
    // 5 stands for no operation that SetCallForward knows, so it returns 100 and leaves the log
    // unchanged.
    erase.active = 5;
    EXPECT_EQ(conn.SetCallForward(erase), 100);
    // A * separates the fields of the string, so this number would spill into the class field. It
    // is refused, and the record keeps its other values.
    cf.SetNumber(QStringLiteral("030*11"), 1);
    EXPECT_EQ(conn.SetCallForward(cf), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+ECUSD=1,1,\"**61*0301234**20#\"", "AT+ECUSD=1,1,\"##61#\""}));
}

TEST_F(ConnServices, CallWaitingInterrogation) {
    modem.Reply("AT+ECUSD=1,1,\"*#43#\"", "\r\n+CCWA: 1,1\r\n\r\n+CCWA: 0,2\r\n\r\n+CCWA: 1,4\r\n\r\nOK\r\n");
    int classes = -1;
    EXPECT_EQ(conn.GetCallWaiting(classes, 0), 0);
    // Classes 1 and 4 are active and class 2 is reported with status 0, so the mask is 1 + 4 = 5.
    EXPECT_EQ(classes, 5);
    modem.Reply("AT+ECUSD=1,1,\"*#43*1#\"", "\r\nOK\r\n");
    classes = -1;
    EXPECT_EQ(conn.GetCallWaiting(classes, 1), 100) << "a reply without lines answers nothing";
    EXPECT_EQ(classes, -1);
}

// The form with two arguments changes the service in the network through *43 or #43, with the
// class added when it is not 0. The form with one argument sets the modem's report with AT+CCWA.
TEST_F(ConnServices, CallWaitingSettingsAndPresentation) {
    for (const char* c : {"AT+ECUSD=1,1,\"*43#\"", "AT+ECUSD=1,1,\"#43*1#\"", "AT+CCWA=1", "AT+CCWA=0"})
        modem.Reply(c, "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCallWaiting(1, 0), 0);
    EXPECT_EQ(conn.SetCallWaiting(0, 1), 0);
    EXPECT_EQ(conn.SetCallWaiting(true), 0);
    EXPECT_EQ(conn.SetCallWaiting(false), 0);
    EXPECT_EQ(Sent(), (Lines{"AT+ECUSD=1,1,\"*43#\"", "AT+ECUSD=1,1,\"#43*1#\"", "AT+CCWA=1", "AT+CCWA=0"}));
}

TEST_F(ConnServices, ClirQueryAndPlainSettings) {
    modem.Reply("AT+ECUSD=1,1,\"*#31#\"", "\r\n+CLIR: 0,4\r\n\r\nOK\r\n");
    for (const char* c : {"AT+CLIR=1", "AT+CSSN=1,1", "AT+CUSD=2"})
        modem.Reply(c, "\r\nOK\r\n");
    int n = -1;
    int m = -1;
    // The query goes out as the service string *#31#, whereas SetCLIR uses the plain AT+CLIR
    // command.
    EXPECT_EQ(conn.GetCLIR(n, m), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(m, 4);
    EXPECT_EQ(conn.SetCLIR(1), 0);
    EXPECT_EQ(conn.SetSSNotification(1, 1), 0);
    EXPECT_EQ(conn.USSDSessionControl(2), 0);
    modem.Reply("AT+ECUSD=1,1,\"*#31#\"", "\r\nOK\r\n");
    // Both are reset because the first query filled them; a -1 that is still there shows that an
    // empty reply writes nothing.
    n = m = -1;
    EXPECT_EQ(conn.GetCLIR(n, m), 100) << "no +CLIR line";
    EXPECT_EQ(n, -1);
}

// Plain text goes as it is with coding 15, other text as four hexadecimal digits per character
// with coding 72. A semicolon or a quote also forces the second form, since both have a meaning of
// their own in a command line. A carriage return would end the line and is refused.
TEST_F(ConnServices, UssdGoesNarrowedOrAsUcs2) {
    struct Row {
        const char16_t* text;
        const char* command;  // null: refused unsent
    };
    // The limit is 200 characters after conversion. Fifty of these make 200 and pass, fifty-one
    // make 204 and do not. The rows keep bare pointers into these strings, which must therefore
    // outlive them.
    const std::u16string fifty(50, u'\u00e9');
    const std::u16string fiftyOne(51, u'\u00e9');
    const std::u16string narrow200(200, u'1');
    const std::u16string narrow201(201, u'1');
    const Row rows[] = {
        {u"*100#", "AT+CUSD=1,\"*100#\",15"},
        {u"a;b", "AT+CUSD=1,\"0061003b0062\",72"},
        {u"caf\u00e9", "AT+CUSD=1,\"006300610066" "00e9\",72"},
        {u"say \"hi\"", "AT+CUSD=1,\"00730061007900200022006800690022\",72"},
        {fiftyOne.c_str(), nullptr},
        {narrow201.c_str(), nullptr},
        {u"12\r34", nullptr},
    };
    for (const Row& r : rows) {
        const QString text = QString::fromUtf16(r.text);
        SCOPED_TRACE(text.left(8).toStdString());
        const size_t before = modem.Commands().size();
        if (r.command) {
            modem.Reply(r.command, "\r\nOK\r\n");
            EXPECT_EQ(conn.SendUSSD(1, text), 0);
            ASSERT_EQ(modem.Commands().size(), before + 1);
            EXPECT_EQ(modem.Commands().back(), r.command);
        } else {
            EXPECT_EQ(conn.SendUSSD(1, text), 100);
            // Refused text must not reach the modem at all, not even in a shortened form.
            EXPECT_EQ(modem.Commands().size(), before);
        }
    }
    // Exactly 200 converted characters still go.
    modem.Reply("AT+CUSD=0,\"" + std::string(200, '1') + "\",15", "\r\nOK\r\n");
    EXPECT_EQ(conn.SendUSSD(0, QString::fromStdU16String(narrow200)), 0);
    std::string hex;
    // Fifty times four digits fills the limit exactly.
    for (int i = 0; i < 50; ++i)
        hex += "00e9";
    modem.Reply("AT+CUSD=0,\"" + hex + "\",72", "\r\nOK\r\n");
    EXPECT_EQ(conn.SendUSSD(0, QString::fromStdU16String(fifty)), 0);
}

TEST_F(ConnServices, CallMetersReadHexadecimalValues) {
    // The meters arrive as quoted hexadecimal text: 00001E is 30 and 000100 is 256, in either
    // letter case. Text without digits still returns 0 but leaves the value alone, whereas a
    // missing line or a number too large for int returns 100.
    struct Row {
        const char* name;
        const char* command;
        const char* reply;
        int (Connection::*query)(int&);
        int code;
        int value;
    };
    const Row rows[] = {
        {"current", "AT+CAOC=0", "\r\n+CAOC: \"00001E\"\r\n\r\nOK\r\n", &Connection::QueryCurrentCallMeter, 0, 30},
        {"current without digits", "AT+CAOC=0", "\r\n+CAOC: \"xyz\"\r\n\r\nOK\r\n",
         &Connection::QueryCurrentCallMeter, 0, -7},
        {"current without line", "AT+CAOC=0", "\r\nOK\r\n", &Connection::QueryCurrentCallMeter, 100, -7},
        {"current beyond int", "AT+CAOC=0", "\r\n+CAOC: \"1FFFFFFFF\"\r\n\r\nOK\r\n",
         &Connection::QueryCurrentCallMeter, 100, -7},
        {"accumulated", "AT+CACM?", "\r\n+CACM: \"000100\"\r\n\r\nOK\r\n", &Connection::QueryAccumulatedCallMeter, 0,
         256},
        {"accumulated error", "AT+CACM?", "\r\n+CME ERROR: 3\r\n", &Connection::QueryAccumulatedCallMeter, 3, -7},
        {"maximum", "AT+CAMM?", "\r\n+CAMM: \"00ffff\"\r\n\r\nOK\r\n", &Connection::QueryAccumulatedCallMeterMax, 0,
         0xFFFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        modem.Reply(r.command, r.reply);
        int value = -7;
        // The inner parentheses are needed, because a call binds more tightly than the .*
        // operator.
        EXPECT_EQ((conn.*r.query)(value), r.code);
        EXPECT_EQ(value, r.value);
    }
}

TEST_F(ConnServices, CallMeterSettings) {
    for (const char* c : {"AT+CAOC=2", "AT+CAOC=1", "AT+CCWE=1", "AT+CCWE=0", "AT+CACM=\"2468\"",
                          "AT+CAMM=\"00001e\"", "AT+CAMM=\"0000ff\",\"2468\""})
        modem.Reply(c, "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCallMeterValue(true), 0);
    // Off is 1 and not 0, since AT+CAOC=0 is the query of the current meter.
    EXPECT_EQ(conn.SetCallMeterValue(false), 0);
    EXPECT_EQ(conn.SetCallMeterEvent(true), 0);
    EXPECT_EQ(conn.SetCallMeterEvent(false), 0);
    EXPECT_EQ(conn.ResetAccumulatedCallMeter(QStringLiteral("2468")), 0);
    // The maximum is sent as six hexadecimal digits, so 30 becomes 00001e. An empty PIN2 drops the
    // second parameter altogether instead of sending empty quotes.
    EXPECT_EQ(conn.SetAccumulatedCallMeterMax(30, QString()), 0);
    EXPECT_EQ(conn.SetAccumulatedCallMeterMax(255, QStringLiteral("2468")), 0);
    // The quote would close the parameter early, so this PIN2 is refused and does not appear in
    // the log.
    EXPECT_EQ(conn.ResetAccumulatedCallMeter(QStringLiteral("24\"8")), 100);
    EXPECT_EQ(Sent(), (Lines{"AT+CAOC=2", "AT+CAOC=1", "AT+CCWE=1", "AT+CCWE=0", "AT+CACM=\"2468\"",
                             "AT+CAMM=\"00001e\"", "AT+CAMM=\"0000ff\",\"2468\""}));
}

// The currency is coded with four digits per character, 0045 0055 0052 for EUR, while the price
// stays plain text. That way the euro sign can be sent too, as 20ac.
TEST_F(ConnServices, PricePerUnitCurrencyTravelsAsUcs2) {
    modem.Reply("AT+CPUC?", "\r\n+CPUC: \"004500550052\",\"0.20\"\r\n\r\nOK\r\n");
    QString currency;
    QString price;
    EXPECT_EQ(conn.QueryPricePerUnit(currency, price), 0);
    EXPECT_EQ(currency, QStringLiteral("EUR"));
    EXPECT_EQ(price, QStringLiteral("0.20"));
    modem.Reply("AT+CPUC=\"20ac\",\"1.5\"", "\r\nOK\r\n");
    modem.Reply("AT+CPUC=\"0045\",\"2\",\"2468\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetPricePerUnit(QString(QChar(0x20AC)), QStringLiteral("1.5"), QString()), 0);
    // The PIN2 becomes a third parameter; in the call before, it was empty and the command ended
    // after the price.
    EXPECT_EQ(conn.SetPricePerUnit(QStringLiteral("E"), QStringLiteral("2"), QStringLiteral("2468")), 0);
    modem.Reply("AT+CPUC?", "\r\nOK\r\n");
    EXPECT_EQ(conn.QueryPricePerUnit(currency, price), 100);
}

// Each command gets a different secret, so one that turns up in the trace points to the method
// that let it through. 7391 is not typed here: it comes from config.ini, once for setting a
// barring and once for a query.
TEST_F(ConnServices, TraceOfSecretCommandsHoldsNoSecret) {
    twl::TraceCapture trace;
    modem.Reply("AT+ECUSD=1,1,\"*33*4321*1#\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCallBarring("AO", 1, QStringLiteral("4321"), 1), 0);
    modem.Reply("AT+ECUSD=1,1,\"#35*7391*1#\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetCallBarring("AI", 0, QString(), 1), 0);
    int classes = 0;
    modem.Reply("AT+ECUSD=1,1,\"*#330*7391*1#\"", "\r\n+CLCK: 1,1\r\n\r\nOK\r\n");
    EXPECT_EQ(conn.GetCallBarring(classes, "AB", 1), 0);
    modem.Reply("AT+CAMM=\"000010\",\"8642\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetAccumulatedCallMeterMax(16, QStringLiteral("8642")), 0);
    modem.Reply("AT+CPUC=\"0045\",\"1\",\"9753\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.SetPricePerUnit(QStringLiteral("E"), QStringLiteral("1"), QStringLiteral("9753")), 0);
    modem.Reply("AT+CACM=\"1357\"", "\r\nOK\r\n");
    EXPECT_EQ(conn.ResetAccumulatedCallMeter(QStringLiteral("1357")), 0);
    conn.Conn_DeInit();  // the serial trace releases what it held back

    const std::string text = trace.text();
    EXPECT_NE(text.find("AT+CACM="), std::string::npos) << "the trace was on";
    EXPECT_NE(text.find("AT+ECUSD=1,1,\"*#330*"), std::string::npos);
    // The trace may show the commands themselves, as the two checks above demand, but none of the
    // five values they carried.
    for (const char* secret : {"4321", "7391", "8642", "9753", "1357"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

}  // namespace
