// SIM, PIN and identity methods against the modem simulator.

#include "modem/link/connection.h"

#include "engine_harness.h"
#include "sim_fixture.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Runs the connection's SIM, PIN, lock and identity methods against a simulated modem that
// remembers its SIM's state from one call to the next. Start sets up the SIM and opens the
// session, so it comes before any use of conn, Attempts or PinState. The tests then check both the
// returned code, 0 for success or the modem's error number, and the state a later query reads
// back. The indications test opens its own session instead, because it needs a report callback and
// changes the simulator while queries run.
class SimE2e : public SimSession {
protected:
    // Starts the simulated modem with the SIM in the given state and opens
    // the session with numeric error reports, as the agent does.
    void Start(modemsim::SimSetup setup) {
        modemsim::Options options;
        options.modem.sim = setup;
        options.voiceTone = false;
        // The steps build on each other, so the first fatal failure returns from Start rather than
        // opening a session on a modem that did not come up.
        ASSERT_NO_FATAL_FAILURE(StartModem(options));
        ASSERT_NO_FATAL_FAILURE(Open(1));
        ASSERT_NO_FATAL_FAILURE(QuietByCommands());
    }

    // The kind picks the counter: 1 for the PIN, 2 for the PIN2, 3 for the PUK. The count starts
    // at -1 so that an output left unset cannot pass for a real count such as 0. A failed query is
    // recorded but does not stop the test.
    int Attempts(int kind) {
        int count = -1;
        EXPECT_EQ(conn.QueryPwdCount(count, kind), 0);
        return count;
    }

    std::string PinState() {
        std::string state;
        EXPECT_EQ(conn.QueryPINCode(state), 0);
        return state;
    }
};

TEST_F(SimE2e, PinEntryCountsAttempts) {
    Start(modemsim::SimSetup::Pin);
    int status = -1;
    EXPECT_EQ(conn.QuerySIMStatus(status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(PinState(), "SIM PIN");
    EXPECT_EQ(Attempts(1), 3);
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("0000"), QString()), 16);  // incorrect password
    EXPECT_EQ(Attempts(1), 2);
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("1234"), QString()), 0);
    EXPECT_EQ(PinState(), "READY");
    // The right PIN fills the counter again: it went from 3 to 2 on the wrong code and is back at
    // 3, not still at 2.
    EXPECT_EQ(Attempts(1), 3);
}

TEST_F(SimE2e, ThreeWrongPinsAskForThePukWhichSetsANewPin) {
    Start(modemsim::SimSetup::Pin);
    // Each wrong PIN uses up one of the three attempts. The third is still answered with 16, and
    // the move to the PUK shows only in the next state query.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(conn.ValidationPIN(QStringLiteral("0000"), QString()), 16);
    EXPECT_EQ(PinState(), "SIM PUK");
    EXPECT_EQ(Attempts(3), 10);
    // A wrong PUK has its own counter, which drops from 10 to 9, and the new PIN given with it is
    // not taken.
    EXPECT_EQ(conn.UnblockPIN("SC", QStringLiteral("11111111"), QStringLiteral("2468")), 16);
    EXPECT_EQ(Attempts(3), 9);
    // With two codes the first is the PUK and the second the new PIN, so this unblocks the SIM
    // just as UnblockPIN would.
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("12345678"), QStringLiteral("2468")), 0);
    EXPECT_EQ(PinState(), "READY");
    EXPECT_EQ(conn.ChangePassword(QStringLiteral("SC"), QStringLiteral("2468"), QStringLiteral("1357")), 0);
    // Repeating the call proves the change: the PIN is now 1357, so offering 2468 as the old one
    // is refused.
    EXPECT_EQ(conn.ChangePassword(QStringLiteral("SC"), QStringLiteral("2468"), QStringLiteral("1357")), 16);
}

TEST_F(SimE2e, PukFromStartThroughUnblock) {
    Start(modemsim::SimSetup::Puk);
    EXPECT_EQ(PinState(), "SIM PUK");
    EXPECT_EQ(conn.UnblockPIN("SC", QStringLiteral("12345678"), QStringLiteral("8642")), 0);
    EXPECT_EQ(PinState(), "READY");
    // Unblocking leaves the SIM ready without a separate PIN entry, and both the PIN and the PUK
    // counters are full.
    EXPECT_EQ(Attempts(1), 3);
    EXPECT_EQ(Attempts(3), 10);
}

TEST_F(SimE2e, Pin2AndPuk2) {
    Start(modemsim::SimSetup::Ready);
    std::string state;
    // The PIN2 has a state of its own: a SIM that starts ready still reports that its PIN2 has not
    // been entered.
    EXPECT_EQ(conn.QueryPIN2(state), 0);
    EXPECT_EQ(state, "SIM PIN2");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(conn.ValidatePIN2(QStringLiteral("0000"), QString()), 16);
    // Three wrong entries take the count from 3 to 0, which is why the next query names the PUK2.
    EXPECT_EQ(Attempts(2), 0);
    EXPECT_EQ(conn.QueryPIN2(state), 0);
    EXPECT_EQ(state, "SIM PUK2");
    EXPECT_EQ(conn.UnblockPIN("P2", QStringLiteral("87654321"), QStringLiteral("1111")), 0);
    EXPECT_EQ(conn.QueryPIN2(state), 0);
    EXPECT_EQ(state, "READY");
    // The unblock made 1111 the PIN2. The two-code form replaces it with 2222, and the single
    // entry that follows proves it by being accepted.
    EXPECT_EQ(conn.ValidatePIN2(QStringLiteral("1111"), QStringLiteral("2222")), 0);
    EXPECT_EQ(conn.ValidatePIN2(QStringLiteral("2222"), QString()), 0);
    EXPECT_EQ(Attempts(2), 3);
}

TEST_F(SimE2e, SimLockNeedsThePin) {
    Start(modemsim::SimSetup::Ready);
    // The lock reads as 0 or 1, so -1 marks an output that was never filled.
    signed char locked = -1;
    EXPECT_EQ(conn.GetSIMLock(locked), 0);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(conn.SetSIMLock(1, QStringLiteral("9999")), 16);
    EXPECT_EQ(conn.SetSIMLock(1, QStringLiteral("1234")), 0);
    EXPECT_EQ(conn.GetSIMLock(locked), 0);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(conn.SetSIMLock(0, QStringLiteral("1234")), 0);
    EXPECT_EQ(conn.GetSIMLock(locked), 0);
    EXPECT_EQ(locked, 0);
}

TEST_F(SimE2e, Identities) {
    Start(modemsim::SimSetup::Ready);
    QString text;
    EXPECT_EQ(conn.QueryIMSI(text), 0);
    EXPECT_EQ(text, QStringLiteral("001010123456789"));
    // The operator is the first five digits of the IMSI read above: 001010123456789 gives 00101.
    EXPECT_EQ(conn.GetOperator(text), 0);
    EXPECT_EQ(text, QStringLiteral("00101"));
    EXPECT_EQ(conn.QueryIMEI(text), 0);
    EXPECT_EQ(text, QStringLiteral("352099001761481"));
    EXPECT_EQ(conn.GetVersionInfo(text), 0);
    EXPECT_EQ(text, QStringLiteral("TWLSIM_V1.0.0"));
    EXPECT_EQ(conn.GetModemTypeInfo(0, 0, text), 0);
    EXPECT_EQ(text, QStringLiteral("KX7120 Tarnwell Sim Modem"));
}

TEST_F(SimE2e, NoSimAnswersItsErrors) {
    Start(modemsim::SimSetup::Absent);
    int status = -1;
    // A missing SIM is a normal answer here, status 0 with code 0, while the PIN and IMSI queries
    // below fail and leave their outputs alone.
    EXPECT_EQ(conn.QuerySIMStatus(status), 0);
    EXPECT_EQ(status, 0);
    std::string state = "kept";
    EXPECT_EQ(conn.QueryPINCode(state), 10);  // SIM not inserted
    EXPECT_EQ(state, "kept");
    QString imsi = QStringLiteral("kept");
    EXPECT_NE(conn.QueryIMSI(imsi), 0);
    EXPECT_EQ(imsi, QStringLiteral("kept"));
}

// A SIM put back says it is ready for messages and contacts (+EIND: 1 and
// 2) when it is, which can be just after the indications query has ended
// (no command since) or just as it goes out (the reports cross the query
// on the line, ahead of its answer). Either way the caller learns both:
// from the reports, or from the answer, which counts them. Otherwise the
// messages and the contacts of the SIM are never read again.
TEST_F(SimE2e, TheSimsReadyReportsAroundTheIndicationsQueryAreNeverLost) {
    UrcRecorder urc;
    ASSERT_NO_FATAL_FAILURE(StartModem(FastModem()));
    PresetQuietModem();
    ASSERT_NO_FATAL_FAILURE(Open(1, UrcRecorder::Callback));
    ASSERT_EQ(conn.SetIndicationControl(255), 0);
    // Finding the text at position 0 makes this a prefix match, so a report may carry further
    // values after the part asked for.
    const auto reported = [&](const std::string& start) {
        const auto all = urc.Reports();
        return std::any_of(all.begin(), all.end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; });
    };
    // The case without crossing runs first, because the rule added for the other one must not be
    // in place yet.
    for (const bool crossing : {false, true}) {
        SCOPED_TRACE(crossing ? "the reports cross the query" : "the reports follow the query");
        sim->removeSim();
        // The removal must be seen before the list is cleared. Otherwise ready reports from before
        // it, such as those of the first pass, would satisfy the check at the end.
        ASSERT_TRUE(WaitFor([&] { return reported(R"("+ESIMS" 0)"); }));
        urc.Clear();
        if (crossing) {
            // The SIM is ready the moment the query reaches the modem.
            modemsim::Rule rule;
            rule.match = "AT+EIND";
            rule.exact = true;
            rule.before = [](modemsim::ModemCore& m) {
                // The SIM's presence and both event bits change together before the query is
                // answered, so the answer can carry 1 | 2 = 3 while the reports go out as well.
                m.st().sim.present = true;
                m.st().eindEvents |= 1 | 2;
            };
            rule.reports = {{0, "+EIND: 1"}, {0, "+EIND: 2"}};
            sim->addRule(std::move(rule));
        }
        int value = -1;
        ASSERT_EQ(conn.GetIndicationControl(value), 0);
        if (!crossing)
            sim->insertSim();  // ready 5 ms later, with no command sent meanwhile
        // Either source is enough for each flag. The answer is fixed by now but reports may still
        // arrive, so an answer of 2 followed by a report of 1 makes both known.
        const auto known = [&](int flag) {
            return (value & flag) != 0 || reported("\"+EIND\" " + std::to_string(flag));
        };
        EXPECT_TRUE(WaitFor([&] { return known(1) && known(2); }))
            << "answer " << value << ", reports " << ::testing::PrintToString(urc.Reports());
    }
}

TEST_F(SimE2e, NoTraceDuringCodeCommandsShowsACode) {
    Start(modemsim::SimSetup::Pin);
    // Capture begins after Start, so the text covers the code commands below and not the opening
    // of the session.
    twl::TraceCapture trace;
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("6071"), QString()), 16);
    EXPECT_EQ(conn.ValidationPIN(QStringLiteral("1234"), QString()), 0);
    EXPECT_EQ(conn.ValidatePIN2(QStringLiteral("5678"), QStringLiteral("4093")), 0);
    EXPECT_EQ(conn.ChangePassword(QStringLiteral("SC"), QStringLiteral("1234"), QStringLiteral("8317")), 0);
    EXPECT_EQ(conn.SetSIMLock(1, QStringLiteral("8317")), 0);
    EXPECT_EQ(conn.UnblockPIN("SC", QStringLiteral("90817263"), QStringLiteral("5524")), 16);
    const std::string text = trace.text();
    // Without this check an empty trace would pass every search below.
    EXPECT_NE(text.find("AT+CPIN="), std::string::npos);  // the commands were traced, masked
    for (const char* secret : {"6071", "1234", "5678", "4093", "8317", "90817263", "5524"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

}  // namespace
