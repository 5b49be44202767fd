// The agent's core without a modem: the connection stays closed, so every
// command answers 100 at once; scripted requests stand in where a test needs
// other results.

#include "modem/agent/session/brenvik.h"

#include "modem/agent/tests/agent_test_util.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/connection.h"
#include "modem/link/me_drv.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

class CBrenvikTestAccess {
public:
    static void SetState(CBrenvik& agent, int state) { agent.m_state.store(state); }
};

namespace {

using agent_test::Posted;
using agent_test::Recorder;

// Returns a fixed code; optionally waits for a gate first and records its
// run order.
class ScriptedReq : public CRequestT<int> {
public:
    ScriptedReq(int code, std::vector<int>* order = nullptr, int tag = 0, twl::Event* gate = nullptr,
                twl::Event* started = nullptr)
        : m_code(code), m_order(order), m_tag(tag), m_gate(gate), m_started(started) {}
    int Execute(Connection*, CResponse* resp) override {
        if (m_started != nullptr) {
            m_started->Set();
        }
        if (m_gate != nullptr) {
            m_gate->Wait(10000);
        }
        if (m_order != nullptr) {
            m_order->push_back(m_tag);
        }
        Value(resp) = m_tag;
        return m_code;
    }

private:
    int m_code;
    std::vector<int>* m_order;
    int m_tag;
    twl::Event* m_gate;
    twl::Event* m_started;
};

class AgentCoreTest : public ::testing::Test {
protected:
    void SetUp() override { agent->Initialize(QString(), 0, {}, {}, {}, {}, -1); }
    void TearDown() override {
        agent.reset();
        // What the request thread posted while it was being stopped is the
        // loop's until delivered: deliver it, then count.
        loop.RunPending();
        rec.Clear();
        EXPECT_EQ(baseline, CRefCounted::LiveCount());
    }
    // Delivers what the request thread posts until pred holds (real time bound).
    template <class Pred>
    bool PumpUntil(Pred pred, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            loop.RunPending();
            if (pred()) {
                return true;
            }
            loop.WaitForPosted(1, 20);
        }
        loop.RunPending();
        return pred();
    }
    size_t Replies() const { return rec.With(WM_AGENT_REPLY).size(); }
    void State(int s) { CBrenvikTestAccess::SetState(*agent, s); }
    void Push(bool high, CBaseReq* req, uint16_t id) {
        req->SetCaller(rec.hwnd(), WM_AGENT_REPLY, id, id);
        if (high) {
            agent->HighRequest(req);
        } else {
            agent->NormalRequest(req);
        }
    }

    int64_t baseline = CRefCounted::LiveCount();
    twl::ManualLoop loop;
    Connection conn;
    Recorder rec{loop};
    std::unique_ptr<CBrenvik> agent = std::make_unique<CBrenvik>(loop, conn);
};

TEST_F(AgentCoreTest, RefusalsByState) {
    const twl::HWND w = rec.hwnd();
    const twl::UINT m = WM_AGENT_REPLY;
    struct Row {
        const char* name;
        int state;
        std::function<int(CBrenvik&)> call;
        int expected;
    } rows[] = {
        {"PowerOn in 7", 7, [&](CBrenvik& a) { return a.PowerOn(w, m, 1, 1, 0); }, AGENT_ERR_STATE},
        {"Dial 112 in 7", 7, [&](CBrenvik& a) { return a.Dial(w, m, 1, "112", 0); }, 0},
        {"Dial other in 7", 7, [&](CBrenvik& a) { return a.Dial(w, m, 1, "5551234", 0); }, AGENT_ERR_NONEMERGENCY},
        {"Dial in 6", 6, [&](CBrenvik& a) { return a.Dial(w, m, 1, "112", 0); }, AGENT_ERR_STATE},
        {"PinValidate new PIN in 10", 10, [&](CBrenvik& a) { return a.PinValidate(w, m, 1, "1", "2", 0); },
         AGENT_ERR_STATE},
        {"PinValidate no new PIN in 11", 11, [&](CBrenvik& a) { return a.PinValidate(w, m, 1, "1", "", 0); },
         AGENT_ERR_STATE},
        {"UnblockPIN in 14", 14, [&](CBrenvik& a) { return a.UnblockPIN(w, m, 1, 0, "1", "2", 0); }, AGENT_ERR_STATE},
        {"UnblockPIN in 18", 18, [&](CBrenvik& a) { return a.UnblockPIN(w, m, 1, 0, "1", "2", 0); }, 0},
        {"QueryCall in 13", 13, [&](CBrenvik& a) { return a.QueryCall(w, m, 1, 0); }, AGENT_ERR_STATE},
        {"QueryTCM in 0", 0, [&](CBrenvik& a) { return a.QueryTCM(w, m, 1, 0); }, 0},
        {"QueryOperator in 8", 8, [&](CBrenvik& a) { return a.QueryOperator(w, m, 1, 0, 0); }, AGENT_ERR_STATE},
        {"QueryOperator in 9", 9, [&](CBrenvik& a) { return a.QueryOperator(w, m, 1, 0, 0); }, 0},
        {"ReadCallWaiting in 16", 16, [&](CBrenvik& a) { return a.ReadCallWaiting(w, m, 1, 1, 0); },
         AGENT_ERR_STATE},
        {"GetIMEI in 5", 5, [&](CBrenvik& a) { return a.QueryIMEI(w, m, 1, 0); }, AGENT_ERR_STATE},
        {"Answer in 0", 0, [&](CBrenvik& a) { return a.Answer(w, m, 1, 0); }, 0},
        {"SendSMS in 16", 16, [&](CBrenvik& a) { return a.SendSMS(w, m, 1, nullptr, 0); }, AGENT_ERR_NONEMERGENCY},
        {"SendSMS in 5", 5, [&](CBrenvik& a) { return a.SendSMS(w, m, 1, nullptr, 0); }, AGENT_ERR_NONEMERGENCY},
        {"ReadSMS in 5", 5, [&](CBrenvik& a) { return a.ReadSMS(w, m, 1, nullptr, "SM", 1, 0); }, AGENT_ERR_STATE},
        {"ReplacePBK in 5", 5, [&](CBrenvik& a) { return a.ReplacePBK(w, m, 1, nullptr, PhoneBookItem(), 0); },
         AGENT_ERR_STATE},
        {"ErasePBK in 5", 5, [&](CBrenvik& a) { return a.ErasePBK(w, m, 1, nullptr, 0); }, AGENT_ERR_STATE},
    };
    size_t queued = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        State(r.state);
        EXPECT_EQ(r.expected, r.call(*agent));
        queued += r.expected == 0 ? 1 : 0;
    }
    WakeRequestSleeps();  // the emergency dial's wait for the modem
    EXPECT_TRUE(PumpUntil([&] { return Replies() >= queued; }));
    EXPECT_EQ(queued, Replies());
}

TEST_F(AgentCoreTest, PollingRequestRules) {
    State(13);
    EXPECT_EQ(AGENT_ERR_STATE, agent->PollingRequest(POLL_CALLLIST));
    EXPECT_EQ(AGENT_ERR_POLLKIND, agent->PollingRequest(3));
    EXPECT_EQ(AGENT_ERR_POLLKIND, agent->PollingRequest(-1));
    EXPECT_EQ(0, agent->ResetPolling(POLL_TEST, 0));  // no port: no timer
}

TEST_F(AgentCoreTest, RepliesCarryCodeIdCookieAndValue) {
    Push(false, new ScriptedReq(0, nullptr, 7), 7);
    Push(true, new ScriptedReq(30, nullptr, 9), 9);
    ASSERT_TRUE(PumpUntil([&] { return Replies() == 2; }));
    std::map<unsigned, Posted> byId;
    for (const Posted& p : rec.With(WM_AGENT_REPLY)) {
        byId[ReplyId(p.wParam)] = p;
    }
    EXPECT_EQ(0, ReplyCode(byId[7].wParam));
    EXPECT_EQ(7, byId[7].As<CRespType<int>>()->m_value);
    EXPECT_EQ(7, byId[7].As<CRespType<int>>()->m_nCookie);
    EXPECT_EQ(30, ReplyCode(byId[9].wParam));
    EXPECT_EQ(9, byId[9].As<CRespType<int>>()->m_nCookie);
}

TEST_F(AgentCoreTest, HighQueueRunsBeforeNormal) {
    std::vector<int> order;
    twl::Event gate(twl::Event::Mode::ManualReset);
    twl::Event started(twl::Event::Mode::ManualReset);
    Push(false, new ScriptedReq(0, &order, 1, &gate, &started), 1);  // holds the thread
    ASSERT_TRUE(started.Wait(10000));
    Push(false, new ScriptedReq(0, &order, 4), 4);
    Push(true, new ScriptedReq(0, &order, 2), 2);
    Push(true, new ScriptedReq(0, &order, 3), 3);
    gate.Set();
    ASSERT_TRUE(PumpUntil([&] { return Replies() == 4; }));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);
}

class TimeoutRunTest : public AgentCoreTest {
protected:
    // Runs the codes in order and returns the system states reported.
    std::vector<int> RunCodes(const std::vector<int>& codes) {
        WatchStates();
        uint16_t id = 1;
        for (const int code : codes) {
            Push(false, new ScriptedReq(code), id++);
        }
        // A last success: once it is answered, the counting of every code
        // before it (and any state it posted) is done.
        Push(false, new ScriptedReq(0), id++);
        EXPECT_TRUE(PumpUntil([&] { return Replies() == codes.size() + 1; }));
        loop.RunPending();
        std::vector<int> states;
        for (const Posted& p : rec.With(WM_AGENT_URC)) {
            states.push_back(p.As<CUrcSysState>()->m_value.first);
        }
        return states;
    }

    // Registers for the system state with the agent at SYS_NETHOME and its
    // state report holding SYS_NOSIM, a state the agent starts nothing for:
    // no start-up step of its own (whose answers the request thread may
    // post at any time) runs beside the scripted requests.
    void WatchStates() {
        agent->RegisterURC(URC_SYSSTATE, rec.hwnd(), WM_AGENT_URC);
        State(SYS_ATREADY);
        agent->SetSysState(SYS_NOSIM, 0);
        loop.RunPending();
        State(SYS_NETHOME);
        rec.Clear();
    }

    // Events a gated request waits on and sets: members, so they outlive the
    // request thread, which TearDown joins.
    twl::Event gate{twl::Event::Mode::ManualReset};
    twl::Event started{twl::Event::Mode::ManualReset};
    twl::Event finished{twl::Event::Mode::ManualReset};
};

// A scripted request that says when its execution has ended.
class FinishingReq : public ScriptedReq {
public:
    FinishingReq(int code, twl::Event* gate, twl::Event* started, twl::Event* finished)
        : ScriptedReq(code, nullptr, 0, gate, started), m_finished(finished) {}
    int Execute(Connection* conn, CResponse* resp) override {
        const int code = ScriptedReq::Execute(conn, resp);
        m_finished->Set();
        return code;
    }

private:
    twl::Event* m_finished;
};

TEST_F(TimeoutRunTest, FiveTimeoutsInARowDropToDisconnected) {
    const int t = RESULT_TIMEOUT;
    EXPECT_EQ((std::vector<int>{SYS_DISC}), RunCodes({t, t, t, t, t}));
}

TEST_F(TimeoutRunTest, ASuccessEndsTheRun) {
    const int t = RESULT_TIMEOUT;
    EXPECT_EQ((std::vector<int>{}), RunCodes({t, t, t, t, 0, t, t, t, t}));
}

TEST_F(TimeoutRunTest, CancelEndsTheRunToo) {
    const int t = RESULT_TIMEOUT;
    EXPECT_EQ((std::vector<int>{}), RunCodes({t, t, RESULT_CANCELLED, t, t, t, t}));
}

// The fifth time-out finishes only after the device was stopped: the run
// belongs to the stopped session and must not bring the agent back to
// SYS_DISC.
TEST_F(TimeoutRunTest, TimeoutsOfAStoppedDeviceDoNotDrop) {
    WatchStates();
    for (uint16_t id = 1; id < CBrenvik::kTimeoutLimit; ++id) {
        Push(false, new ScriptedReq(RESULT_TIMEOUT), id);
    }
    Push(false, new FinishingReq(RESULT_TIMEOUT, &gate, &started, &finished), CBrenvik::kTimeoutLimit);
    ASSERT_TRUE(started.Wait(10000));
    agent->StopDevice();
    gate.Set();
    // The fifth is counted once its execution has ended; whatever the agent
    // posts for it is then delivered before the states are read.
    ASSERT_TRUE(finished.Wait(10000));
    Push(false, new ScriptedReq(0), 99);
    ASSERT_TRUE(PumpUntil([&] { return !rec.With(WM_AGENT_REPLY).empty() &&
                                       ReplyId(rec.With(WM_AGENT_REPLY).back().wParam) == 99; }));
    loop.RunPending();
    std::vector<int> states;
    for (const Posted& p : rec.With(WM_AGENT_URC)) {
        states.push_back(p.As<CUrcSysState>()->m_value.first);
    }
    EXPECT_EQ((std::vector<int>{SYS_NODEV}), states);
    EXPECT_EQ(SYS_NODEV, agent->State());
}

// Suspend leaves the agent at SYS_CMUX only to refuse requests: the answer
// of its own power-off must not start the model check again.
TEST_F(AgentCoreTest, SuspendDoesNotRestartTheStartUp) {
    agent->RegisterURC(URC_SYSSTATE, rec.hwnd(), WM_AGENT_URC);
    State(SYS_NETHOME);
    ASSERT_EQ(0, agent->Suspend(rec.hwnd(), 3000, 7, nullptr, 5));
    // Queued behind the power-off: once it is answered, the power-off's
    // answer and activity notice have been posted too.
    Push(false, new ScriptedReq(0), 99);
    ASSERT_TRUE(PumpUntil([&] { return !rec.With(WM_AGENT_REPLY).empty(); }));
    loop.RunPending();
    ASSERT_EQ(1u, rec.With(3000).size());
    EXPECT_EQ(100, ReplyCode(rec.With(3000)[0].wParam));  // no port: the hang-up fails
    EXPECT_TRUE(rec.With(WM_AGENT_URC).empty());
    EXPECT_EQ(SYS_CMUX, agent->State());
}

TEST_F(AgentCoreTest, SetSysStateRefusesSkippingStages) {
    agent->RegisterURC(URC_SYSSTATE, rec.hwnd(), WM_AGENT_URC);
    State(SYS_PINREQ);
    agent->SetSysState(SYS_NETHOME, 0);
    loop.RunPending();
    EXPECT_TRUE(rec.With(WM_AGENT_URC).empty());
    State(SYS_PINREADY);
    agent->SetSysState(SYS_NETHOME, 0);
    loop.RunPending();
    ASSERT_EQ(1u, rec.With(WM_AGENT_URC).size());
    EXPECT_EQ(SYS_NETHOME, rec.With(WM_AGENT_URC)[0].As<CUrcSysState>()->m_value.first);
}

TEST_F(AgentCoreTest, LeavingSimReadyResetsReadyUnits) {
    agent->RegisterURC(URC_SMSREADY, rec.hwnd(), WM_AGENT_URC);
    State(SYS_PINREADY);
    agent->SetIndicator(3, 1);
    loop.RunPending();
    ASSERT_EQ(1u, rec.With(WM_AGENT_URC).size());
    State(SYS_NETHOME);
    agent->SetSysState(SYS_DISC, 0);
    loop.RunPending();
    ASSERT_EQ(2u, rec.With(WM_AGENT_URC).size());
    EXPECT_TRUE(rec.With(WM_AGENT_URC)[1].As<CUrcFlag>()->IsEmpty());
}

// The indications query reads the registration before its answer reaches
// the window; a registration report or a SIM taken out in between is newer
// than what the answer says, and must not be undone by it.
TEST_F(AgentCoreTest, AnIndicationsAnswerDoesNotUndoANewerState) {
    struct Case {
        const char* name;
        bool reportHome;  // "+CREG: 1" came after the query read its stat
        bool simOut;      // the SIM was taken out after the query read its stat
        int stat;         // the stat the answer carries
        int expected;
    };
    const Case cases[] = {
        {"registered after a searching answer", true, false, 2, SYS_NETHOME},
        {"SIM out after a registered answer", false, true, 1, SYS_NOSIM},
        {"nothing newer: the answer counts", false, false, 2, SYS_NETSEARCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent->SetSysState(SYS_DISC, 0);
        loop.RunPending();
        State(SYS_PINREADY);
        agent->SetSysState(SYS_PINREADY, 0);
        // The window has not yet handled what follows: its state still
        // reads SYS_PINREADY when the answer is applied.
        if (c.reportHome) {
            ATResult home = agent_test::Report("+CREG", {1});
            CBrenvik::UrcCallback(&home);
        }
        if (c.simOut) {
            agent->SetSysState(SYS_NOSIM, 0);
        }
        agent->SetIndicator(0, c.stat);
        loop.RunPending();
        EXPECT_EQ(c.expected, agent->State());
    }
}

TEST_F(AgentCoreTest, ReportsBelowConnectedAreDropped) {
    agent->RegisterURC(URC_RING, rec.hwnd(), WM_AGENT_URC);
    ATResult ring = agent_test::Report("RING");
    CBrenvik::UrcCallback(&ring);
    loop.RunPending();
    EXPECT_TRUE(rec.With(WM_AGENT_URC).empty());
    State(SYS_NETHOME);
    CBrenvik::UrcCallback(&ring);
    loop.RunPending();
    EXPECT_EQ(1u, rec.With(WM_AGENT_URC).size());
}

// The port's thread may be inside the report callback when the agent goes:
// the agent waits for it, and a report after that finds no agent.
TEST(AgentLifetime, ReportsDuringDestructionNeverReachAGoneAgent) {
    twl::ManualLoop loop;
    Connection conn;
    for (int round = 0; round < 20; ++round) {
        auto agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        CBrenvikTestAccess::SetState(*agent, SYS_NETHOME);
        std::atomic<bool> stop{false};
        std::atomic<int> delivered{0};
        std::thread port([&] {
            ATResult report = agent_test::Report("+CREG: 1");
            while (!stop.load()) {
                CBrenvik::UrcCallback(&report);
                delivered.fetch_add(1);
            }
        });
        while (delivered.load() < 50) {
            std::this_thread::yield();
        }
        agent.reset();
        stop.store(true);
        port.join();
        loop.RunPending();
    }
}

TEST_F(AgentCoreTest, RegistrationNeedsTheWindow) {
    twl::ManualLoop other;
    Connection c2;
    agent.reset();
    CBrenvik fresh(other, c2);
    EXPECT_FALSE(fresh.RegisterURC(URC_ECSQ, rec.hwnd(), WM_AGENT_URC));
    EXPECT_TRUE(fresh.Create());
    EXPECT_TRUE(fresh.RegisterURC(URC_ECSQ, rec.hwnd(), WM_AGENT_URC));
}

TEST_F(AgentCoreTest, CloseAnswersQueuedRequestsAndTheCaller) {
    twl::Event gate(twl::Event::Mode::ManualReset);
    twl::Event started(twl::Event::Mode::ManualReset);
    Push(false, new ScriptedReq(0, nullptr, 1, &gate, &started), 1);
    ASSERT_TRUE(started.Wait(10000));
    Push(false, new ScriptedReq(0, nullptr, 2), 2);
    bool called = false;
    twl::TraceCapture trace;
    EXPECT_EQ(0, agent->Close(rec.hwnd(), 3000, 55, [&] { called = true; }, 777));
    EXPECT_TRUE(called);
    EXPECT_EQ(SYS_CMUX, agent->State());
    EXPECT_EQ(AGENT_ERR_STATE, agent->QueryIMEI(rec.hwnd(), WM_AGENT_REPLY, 9, 0));
    gate.Set();
    ASSERT_TRUE(PumpUntil([&] { return !rec.With(3000).empty(); }));
    const Posted done = rec.With(3000)[0];
    EXPECT_EQ(55u, ReplyId(done.wParam));
    EXPECT_EQ(0, ReplyCode(done.wParam));
    EXPECT_EQ(777, done.As<CResponse>()->m_nCookie);
    ASSERT_TRUE(PumpUntil([&] { return agent->GetSafeHwnd() == nullptr; }));
    // The request still queued at Close was answered as cancelled.
    std::vector<int> codes;
    for (const Posted& p : rec.With(WM_AGENT_REPLY)) {
        codes.push_back(ReplyCode(p.wParam));
    }
    EXPECT_EQ((std::vector<int>{RESULT_CANCELLED, 0}), codes);
}

}  // namespace
