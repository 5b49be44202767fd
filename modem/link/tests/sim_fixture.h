#pragma once
// A session opened on the modem simulator's control port, shared by the
// end-to-end tests of the Connection command families. A fixture starts the
// simulated modem with its own options, brings the session to the state its
// tests need with the steps below, and opens it.

#include "modem/link/connection.h"

#include "tools/modemsim/simulator.h"

#include <gtest/gtest.h>

#include <memory>

// A modem that is quick to come up: the radio on at power-on, registered and
// its SIM ready after 5 ms, and no voice tone.
modemsim::Options FastModem();

class SimSession : public testing::Test {
protected:
    // Each step is a fatal test failure when it fails; call them under
    // ASSERT_NO_FATAL_FAILURE so that a fixture stops at the first.

    // Starts the simulated modem with these options.
    void StartModem(const modemsim::Options& options);
    // Echo off and numeric errors, set in the simulated modem itself: the
    // session starts as the agent leaves it, with no command in the log.
    void PresetQuietModem();
    // Waits (bounded) until the simulated modem is registered.
    void WaitRegistered();
    // Opens the session on the control port.
    void Open(int reportMode, URC_CALLBACK callback = nullptr);
    // Echo off and numeric errors by command, as the agent sets them.
    void QuietByCommands();

    std::unique_ptr<modemsim::Simulator> sim;
    Connection conn;
};
