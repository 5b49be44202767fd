/*
 * Runs a real agent against a simulated modem, with replies and reports reaching the test while it
 * runs the manual loop. A test calls Start first, sends requests through channel and takes each
 * reply with Await, which moves it from replies to held. Responses are reference counted: both
 * containers own one reference per non-null response, and TearDown gives them back. Tests that
 * open settings windows also call RouteWindowsToAgent, whose factory change TearDown undoes.
 */
#pragma once
// A fixture for the settings windows and cores on the real agent against
// the modem simulator: the agent on a manual loop, one agent channel whose
// replies the test awaits, and a window that counts broadcast reports.
// Include the simulator's header before any Qt header.

#include "tools/modemsim/simulator.h"

#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/link/connection.h"
#include "pages/settings/settings_agent.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>

namespace twl::settings::testing {

inline const QString kPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port
inline constexpr twl::UINT kUrc = 3002;
inline constexpr twl::UINT kSmsConfigured = 3003;

struct Got {
    int code;
    CResponse* resp;
};

class SettingsSimTest : public ::testing::Test {
protected:
    void Start(modemsim::Options options = {}) {
        sim = std::make_unique<modemsim::Simulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        channel = std::make_unique<AgentChannel>(
            agent.get(), loop,
            [this](unsigned id, int code, const CResponse* resp) {
                // The pointer is kept after this callback returns, so it needs a reference of its
                // own; ClearReplies or ReleaseHeld drops it later.
                if (resp != nullptr) const_cast<CResponse*>(resp)->AddRef();
                replies.emplace(id, Got{code, const_cast<CResponse*>(resp)});
            },
            nullptr);
        reports = twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT msg, twl::WPARAM, twl::LPARAM l) {
            if (msg == kUrc) {
                ++cbmReports;
                // The message carries a reference along with the pointer, and the receiver has to
                // give it back.
                if (auto* v = reinterpret_cast<CUrcValue*>(l)) v->Release();
            } else if (msg == kSmsConfigured) {
                smsConfigured = true;
                if (auto* r = reinterpret_cast<CResponse*>(l)) r->Release();
            }
            return twl::LRESULT{0};
        });
        agent->RegisterURC(URC_CBM, reports, kUrc);
        // The port is named only in this second call, when the channel and the report window
        // already exist to take what the connection brings.
        agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
    }

    // Gives every settings window created from now on an agent channel of
    // its own on this agent.
    void RouteWindowsToAgent() {
        // The factory reads agent when a window asks for its channel, so Start must have run by
        // then. Call this once per test: a second call would save the first test factory as the
        // one to restore.
        previousFactory = InstallAgentFactoryForTests([this](ReplySink reply, ReportSink report) {
            return std::unique_ptr<SettingsAgent>(
                std::make_unique<AgentChannel>(agent.get(), loop, std::move(reply), std::move(report)));
        });
        routed = true;
    }

    void TearDown() override {
        if (routed) InstallAgentFactoryForTests(previousFactory);
        if (HasFailure() && sim) {
            for (const std::string& c : sim->commandLog()) std::cerr << "  > " << c << "\n";
        }
        ClearReplies();
        ReleaseHeld();
        // The channel holds a raw pointer to the agent and therefore goes first. The loop then
        // runs what is still queued while the report window exists, so its handler can release
        // references in late messages.
        channel.reset();
        agent.reset();
        loop.RunPending();
        twl::DestroyWindow(reports);
        if (sim) sim->stop();
        unsetenv("TWL_DEV_ROOT");
    }

    void ClearReplies() {
        for (auto& [id, got] : replies) {
            if (got.resp != nullptr) got.resp->Release();
        }
        replies.clear();
    }

    // Runs the loop until pred holds or realMs runs out, and returns false in the second case. Qt
    // events are processed before each check, because the manual loop does not deliver them.
    template <class Pred>
    bool Pump(Pred pred, int realMs = 20000) {
        return loop.RunUntil(
            [&] {
                QCoreApplication::processEvents();
                return pred();
            },
            realMs, 200);
    }

    bool StateAtLeast(int state) {
        return Pump([&] { return agent->State() >= state; });
    }

    // Waits for the reply to a request id and hands it over (released by
    // the caller through Done).
    Got Await(unsigned id) {
        // A timeout records a failure but does not end the test; the caller then gets code -1 and
        // a null response.
        EXPECT_TRUE(Pump([&] { return replies.count(id) > 0; })) << "no reply " << id;
        auto it = replies.find(id);
        if (it == replies.end()) return {-1, nullptr};
        const Got got = it->second;
        replies.erase(it);
        held.push_back(got.resp);
        return got;
    }

    void ReleaseHeld() {
        for (CResponse* r : held) {
            if (r != nullptr) r->Release();
        }
        held.clear();
    }

    // Yields a default DualWord for a null response or one of another type, so check the code
    // before trusting a zero value.
    static DualWord Dual(const Got& g) {
        auto* v = dynamic_cast<CRespType<DualWord>*>(g.resp);
        return v != nullptr ? v->m_value : DualWord{};
    }

    twl::ManualLoop loop;
    Connection conn;
    twl::HWND reports = nullptr;
    int cbmReports = 0;
    bool smsConfigured = false;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
    std::unique_ptr<AgentChannel> channel;
    std::multimap<unsigned, Got> replies;
    std::vector<CResponse*> held;
    AgentFactory previousFactory;
    // Kept apart from previousFactory, since the saved factory may itself be empty and must still
    // be restored.
    bool routed = false;
};

}  // namespace twl::settings::testing
