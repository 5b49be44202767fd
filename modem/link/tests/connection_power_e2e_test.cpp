// The power-on and power-off sequences of both modem types against the modem
// simulator.

#include "modem/link/connection.h"

#include "engine_harness.h"
#include "sim_fixture.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr const char* kLteModel = "KX7120 Tarnwell Sim Modem";
constexpr const char* k3gModel = "KX7110 Tarnwell Sim Modem";

// Tests call Start themselves, because the model and the radio state go into the options before
// the simulator starts. Start records the model in lte, and PowerOn takes its modem type from
// there, so the two agree.
class PowerE2e : public SimSession {
protected:
    // Opens the session as the agent does before its power-on stage: report
    // mode by model, sleep off, echo off, numeric errors.
    void Start(const char* model, int radioAtPowerOn) {
        modemsim::Options options;
        options.voiceTone = false;
        options.modem.model = model;
        options.modem.radioAtPowerOn = radioAtPowerOn;
        ASSERT_NO_FATAL_FAILURE(StartModem(options));
        // Compares the text, since == on two const char pointers would compare addresses. The flag
        // has to be set before Open, whose argument depends on it.
        lte = std::string(model) == kLteModel;
        ASSERT_NO_FATAL_FAILURE(Open(lte ? 1 : 0));
        ASSERT_EQ(conn.SetSleepMode(false), 0);
        ASSERT_NO_FATAL_FAILURE(QuietByCommands());
        // Drops the set-up commands, so that Sent and commandLog().back() see the sequence under
        // test alone.
        sim->clearCommandLog();
    }

    int PowerOn(signed char& contextSet) {
        return conn.PowerOn(1, lte ? 1 : 0, 1, QStringLiteral("web"), QStringLiteral("s3cr3tPw"),
                            QStringLiteral("IP"), QStringLiteral("internet"), contextSet);
    }

    bool Sent(const std::string& command) {
        // Both iterators must come from one container, hence the local copy. Whole commands are
        // compared, so a longer line that merely starts with the text does not match.
        const auto log = sim->commandLog();
        return std::find(log.begin(), log.end(), command) != log.end();
    }

    // The auto return types drop references, so a test compares a copy made while withState ran
    // the callback, not the simulator's live state.
    template <class F>
    auto State(F f) {
        return sim->withState([&](modemsim::ModemState& st) { return f(st); });
    }

    bool lte = false;
};

TEST_F(PowerE2e, LteModelRadioOffComesUpRegisteredWithItsContext) {
    Start(kLteModel, 4);
    twl::TraceCapture trace;
    // -1 is neither outcome, so a 1 or 0 afterwards shows that PowerOn wrote the flag.
    signed char contextSet = -1;
    EXPECT_EQ(PowerOn(contextSet), 0);
    EXPECT_EQ(contextSet, 1);
    EXPECT_EQ(State([](auto& st) { return st.net.fun; }), 1);
    EXPECT_EQ(State([](auto& st) { return st.contexts[0].apn; }), "internet");
    EXPECT_EQ(State([](auto& st) { return st.contexts[0].user; }), "web");
    EXPECT_EQ(State([](auto& st) { return st.contexts[0].password; }), "s3cr3tPw");
    EXPECT_EQ(State([](auto& st) { return st.egfb; }), (std::array<int, 2>{0, 1}));
    // AT+CMER=1,0,0,1 carries four values; the fifth stays 0.
    EXPECT_EQ(State([](auto& st) { return st.settings.cmer; }), (std::array<int, 5>{1, 0, 0, 1, 0}));
    EXPECT_EQ(trace.text().find("s3cr3tPw"), std::string::npos);  // the context password stays masked
    // Registration may still be under way when PowerOn returns, so the status is polled. 7 is
    // E-UTRAN in the access technology numbering of 27.007.
    ASSERT_TRUE(WaitFor([&] {
        int act = -1;
        return conn.GetLTEStatus(act) == 0 && act == 7;
    }));
}

TEST_F(PowerE2e, ThreeGModelRadioOnLeavesTheRadioAlone) {
    Start(k3gModel, 1);
    signed char contextSet = -1;
    EXPECT_EQ(PowerOn(contextSet), 0);
    EXPECT_EQ(contextSet, 0);
    EXPECT_EQ(sim->commandLog().back(), "AT+CMER=1,0,0,1");
    EXPECT_FALSE(Sent("AT+CFUN=1"));
    EXPECT_FALSE(Sent("AT+CEREG=2"));
    EXPECT_EQ(State([](auto& st) { return st.settings.creg; }), 2);
    EXPECT_EQ(State([](auto& st) { return st.settings.cgerep; }), (std::array<int, 2>{1, 0}));
}

TEST_F(PowerE2e, ThreeGModelRadioOffTurnsItOn) {
    Start(k3gModel, 0);
    signed char contextSet = -1;
    EXPECT_EQ(PowerOn(contextSet), 0);
    EXPECT_EQ(contextSet, 0);
    EXPECT_EQ(sim->commandLog().back(), "AT+CFUN=1");
    EXPECT_FALSE(Sent("AT+CGDCONT=0,\"IP\",\"internet\""));
    // Declared outside the lambda so that the value of the last poll can be checked; 2 is UTRAN.
    int act = -1;
    ASSERT_TRUE(WaitFor([&] { return conn.GetGPRSStatus(act) == 0; }));
    EXPECT_EQ(act, 2);
}

TEST_F(PowerE2e, PowerOffSwitchesEveryReportOff) {
    Start(kLteModel, 4);
    signed char contextSet = -1;
    ASSERT_EQ(PowerOn(contextSet), 0);
    // PowerOn does not send these two settings. Switching them on first makes the zeros in
    // eindMask and cnmi[0] the work of PowerOff.
    ASSERT_EQ(conn.SetIndicationControl(255), 0);
    ASSERT_EQ(conn.SetNewMsgInd(2, 1, 2, 1, 1), 0);
    EXPECT_EQ(conn.PowerOff(4), 0);
    const auto s = State([](auto& st) { return st.settings; });
    EXPECT_EQ(s.eslp, 1);
    EXPECT_EQ((std::vector<int>{s.creg, s.cgreg, s.cereg, s.ecsq, s.psbearer, s.eindMask, s.ccwa, s.cusd, s.ccwe}),
              std::vector<int>(9, 0));
    EXPECT_EQ(s.cmer, (std::array<int, 5>{}));
    EXPECT_EQ(s.cgerep, (std::array<int, 2>{}));
    EXPECT_EQ(s.cssn, (std::array<int, 2>{}));
    // 1 is the off state of this setting, because AT+CAOC=0 asks for the current meter instead.
    EXPECT_EQ(s.caoc, 1);
    EXPECT_EQ(s.cnmi[0], 0);
    EXPECT_EQ(sim->commandLog().back(), "AT+CNMI=0");
}

TEST_F(PowerE2e, PowerOffPastAnErrorButNotPastSilence) {
    Start(k3gModel, 1);
    sim->replyError("AT+ESLN");
    sim->withholdNext("AT+ECSQ=0");
    // The time-out is the result even though AT+ESLN was refused before it.
    EXPECT_EQ(conn.PowerOff(4), RESULT_TIMEOUT);
    const auto log = sim->commandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "AT+ECSQ=0");  // nothing after the silent command
    EXPECT_TRUE(Sent("AT+CGREG=0"));     // the refused AT+ESLN did not stop it
    EXPECT_FALSE(Sent("AT+CEREG=0"));    // the 3G model's report mode
}

}  // namespace
