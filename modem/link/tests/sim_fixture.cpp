/*
 * Builds up a simulator session step by step on two shared members, sim and conn. StartModem must
 * come first, since presetting, waiting and opening all go through the simulator it creates.
 * QuietByCommands must come after Open, because it sends its settings over conn.
 */
#include "sim_fixture.h"

#include "engine_harness.h"

#include <string>

modemsim::Options FastModem() {
    modemsim::Options o;
    o.modem.radioAtPowerOn = 1;
    o.modem.registerDelayMs = 5;
    o.modem.simReadyDelayMs = 5;
    o.voiceTone = false;
    return o;
}

void SimSession::StartModem(const modemsim::Options& options) {
    sim = std::make_unique<modemsim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
}

void SimSession::PresetQuietModem() {
    sim->withState([](modemsim::ModemState& st) {
        st.settings.echo = false;
        st.settings.cmee = 1;
    });
}

void SimSession::WaitRegistered() {
    ASSERT_TRUE(WaitFor([&] { return sim->withState([](modemsim::ModemState& st) { return st.net.stat == 1; }); }));
}

void SimSession::Open(int reportMode, URC_CALLBACK callback) {
    ASSERT_TRUE(conn.Conn_Init(sim->controlPortPath().c_str(), callback, reportMode));
}

void SimSession::QuietByCommands() {
    ASSERT_EQ(conn.SetDCEEcho(false), 0);
    ASSERT_EQ(conn.SetErrorFormat(1), 0);
}
