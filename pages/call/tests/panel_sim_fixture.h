#pragma once
// The real agent on a manual loop against the modem simulator, for the
// phone panel's tests. Include this before any Qt header: Qt defines "emit"
// as a macro, which the simulator's member of that name must not meet.

#include "tools/modemsim/simulator.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/session/brenvik.h"
#include "modem/link/connection.h"
#include "platform/msg_loop_qt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace call_test {

inline const QString kSimPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port

class PanelSimFixture : public ::testing::Test {
protected:
    // Starts the simulator and an agent not yet connected to it.
    void StartSimulator() {
        sim = std::make_unique<modemsim::Simulator>(modemsim::Options{});
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
    }
    // Connects the agent to the simulator's port.
    void ConnectAgent() {
        agent->Initialize(kSimPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
    }
    // Ends the agent and the simulator; the panel must be gone already.
    void StopSimulator() {
        // The port closes first: a report the simulator sends late must not
        // reach an agent that is being destroyed.
        if (agent) {
            agent->StopDevice();
        }
        agent.reset();
        loop.RunPending();
        if (sim) {
            sim->stop();
        }
        unsetenv("TWL_DEV_ROOT");
    }

    template <class Pred>
    bool Pump(Pred pred, int realMs = 20000) {
        return loop.RunUntil(pred, realMs);
    }

    twl::ManualLoop loop;
    Connection conn;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
};

}  // namespace call_test
