#pragma once
// The message tests' fixture against the modem simulator: the real agent on
// a manual loop, registered on the simulated network, with its message
// requests made through the page's adapter.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"
#include "tools/modemsim/at_text.h"
#include "tools/modemsim/sms_pdu.h"

#include "ems_test_util.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/tests/agent_test_util.h"
#include "modem/agent/urc_units.h"
#include "modem/data/ems_lib.h"
#include "modem/link/connection.h"
#include "pages/message/agent_requests.h"
#include "pages/message/sms_chains.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace msgtest {

using agent_test::Posted;
using agent_test::Recorder;

inline constexpr twl::UINT kUrc = 3002;
inline const QString kPort = QStringLiteral("\\\\.\\COM2");

class MessageSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        emstest::EnsureLibrary();
        sim = std::make_unique<modemsim::Simulator>();
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        for (const int id : {URC_SYSSTATE, URC_CMTI, URC_CBM, URC_ETWS})
            agent->RegisterURC(id, rec.hwnd(), kUrc);
        agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
        requests = std::make_unique<msg::AgentSmsRequests>(*agent, loop, [this](const msg::SmsReply& r) { replies.push_back(r); });
        ASSERT_TRUE(Pump([&] { return agent->State() > SYS_NETREADY; })) << "registered";
        ASSERT_TRUE(sim->waitForCommand("AT+CCWE=1", 10000)) << "start-up done";
    }
    void TearDown() override {
        requests.reset();
        agent.reset();
        loop.RunPending();
        rec.Clear();
        sim->stop();
        unsetenv("TWL_DEV_ROOT");
    }

    template <class Pred>
    bool Pump(Pred pred, int realMs = 20000) {
        return loop.RunUntil(pred, realMs);
    }
    // The message service set up as the page does when it is ready.
    void ConfigureSms() {
        const size_t from = sim->commandCount();
        ASSERT_EQ(agent->ConfigSMS(rec.hwnd(), 3001, 20, 0), 0);
        ASSERT_TRUE(sim->waitForCommand("AT+CNMI", 10000, from));
        ASSERT_TRUE(Pump([&] { return !rec.With(3001).empty(); }));
    }
    // The next reply, taken off the list.
    std::optional<msg::SmsReply> Next() {
        if (!Pump([&] { return !replies.empty(); }))
            return std::nullopt;
        msg::SmsReply r = replies.front();
        replies.erase(replies.begin());
        return r;
    }
    // Report values of one id, taken off the recorder.
    template <class T>
    std::vector<T> Reports(int id) {
        std::vector<T> out;
        for (const Posted& p : rec.With(kUrc))
            if (static_cast<int>(p.wParam) == id && p.lParam)
                out.push_back(p.As<CUrcType<T>>()->m_value);
        return out;
    }

    twl::ManualLoop loop;
    Connection conn;
    Recorder rec{loop};
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
    std::unique_ptr<msg::AgentSmsRequests> requests;
    std::vector<msg::SmsReply> replies;
};

}  // namespace msgtest
