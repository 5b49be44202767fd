// The keep-alive against the modem simulator, with the events that can come
// while it waits or runs: a page's request, a report, a long command, a
// burst, suspend, unplugging, a second agent, exit, and a window thread that
// is behind. What the modem receives, and when, is checked in the loop's
// clock.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "modem/agent/session/brenvik.h"

#include "modem/agent/tests/agent_test_util.h"
#include "modem/link/connection.h"
#include "platform/msg_loop_qt.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class CBrenvikTestAccess {
public:
    // A poll is marked and waits for the request thread.
    static bool PollPending(const CBrenvik& agent) {
        std::lock_guard<std::mutex> lock(agent.m_lock);
        return std::any_of(agent.m_nPoll.begin(), agent.m_nPoll.end(), [](int p) { return p != 0; });
    }
};

namespace {

using agent_test::Posted;
using agent_test::Recorder;

constexpr twl::UINT kReply = 3101;
constexpr twl::UINT kUrc = 3102;
constexpr int64_t kPeriod = 5000;  // the keep-alive's period
const QString kPort = QStringLiteral("\\\\.\\COM2");

// Answers a fixed code without the modem: a success counts as the modem's
// answer, a cancel does not.
class FixedReq : public CRequestT<int> {
public:
    explicit FixedReq(int code) : m_code(code) {}
    int Execute(Connection*, CResponse*) override { return m_code; }

private:
    int m_code;
};

class KeepAliveProbe : public ::testing::Test {
protected:
    void SetUp() override {
        baseline = CRefCounted::LiveCount();
        setenv(modemsim::kPinPauseVariable, "0", 1);
    }
    void TearDown() override {
        agent.reset();
        loop.RunPending();
        rec.Clear();
        if (sim)
            sim->stop();
        unsetenv("TWL_DEV_ROOT");
        unsetenv(modemsim::kPinPauseVariable);
        EXPECT_EQ(baseline, CRefCounted::LiveCount());
    }

    void StartSim() {
        sim = std::make_unique<modemsim::Simulator>();
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        NewAgent();
    }
    void NewAgent() {
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        for (const int id : {URC_SYSSTATE, URC_ECSQ, URC_CMTI})
            agent->RegisterURC(id, rec.hwnd(), kUrc);
        agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
    }

    std::vector<int> States() const {
        std::vector<int> out;
        for (const Posted& p : rec.With(kUrc))
            if (p.wParam == URC_SYSSTATE)
                out.push_back(p.As<CUrcSysState>()->m_value.first);
        return out;
    }
    int LastState() const {
        const std::vector<int> s = States();
        return s.empty() ? -1 : s.back();
    }
    bool FullyStarted() {
        return loop.RunUntil([&] { return LastState() > SYS_NETREADY && agent->State() > SYS_NETREADY; }) &&
               sim->waitForCommand("AT+CCWE=1", 10000);
    }
    bool Replied(uint16_t id) const {
        for (const Posted& p : rec.With(kReply))
            if (ReplyId(p.wParam) == id)
                return true;
        return false;
    }
    // Waits for the reply without moving the clock.
    bool AwaitStill(uint16_t id) {
        while (!Replied(id) && loop.WaitForPosted(1, 15000))
            loop.RunPending();
        return Replied(id);
    }
    void Fence(int code) {
        auto* req = new FixedReq(code);
        const uint16_t id = nextId++;
        req->SetCaller(rec.hwnd(), kReply, id, 0);
        agent->HighRequest(req);
        ASSERT_TRUE(AwaitStill(id)) << "no reply " << id;
    }
    // An answer now: the keep-alive is due a period from the clock's time.
    // A started modem stops answering; the keep-alive's "AT" has gone out.
    // before: the command count just before it.
    void KeepAliveOnASilentModem(size_t* before = nullptr) {
        StartSim();
        ASSERT_TRUE(FullyStarted());
        AnswerNow();
        sim->setReply("AT", {});  // no answer at all
        const size_t count = sim->commandCount();
        if (before != nullptr)
            *before = count;
        loop.Advance(kPeriod);
        ASSERT_TRUE(sim->waitForCommand("AT", 10000, count));
    }
    void AnswerNow() {
        Fence(0);
        Fence(RESULT_CANCELLED);
    }
    // Whatever the request thread took on before this call has been sent: a
    // keep-alive that was due or marked runs once the queues are empty, so
    // the second fence goes in only after it has been taken.
    void Settle() {
        Fence(RESULT_CANCELLED);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (CBrenvikTestAccess::PollPending(*agent) && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_FALSE(CBrenvikTestAccess::PollPending(*agent)) << "a poll never ran";
        Fence(RESULT_CANCELLED);
    }
    std::vector<std::string> Since(size_t from) const {
        const std::vector<std::string> log = sim->commandLog();
        return {log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()};
    }
    // Moves the clock by ms without the loop's other work in between, and
    // returns what the modem received meanwhile.
    std::vector<std::string> AdvanceAndSettle(int64_t ms) {
        const size_t before = sim->commandCount();
        loop.Advance(ms);
        Settle();
        return Since(before);
    }

    const std::vector<std::string> kKeepAlive{"AT"};  // the chipset reports its signal itself
    const std::vector<std::string> kNothing{};

    int64_t baseline = 0;
    uint16_t nextId = 100;
    twl::ManualLoop loop;
    Connection conn;
    Recorder rec{loop};
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
};

// Each event while the keep-alive waits moves it a whole period on from the
// modem's answer, as the window's timer did, and a page's request goes at
// once with the clock standing still.
TEST_F(KeepAliveProbe, EventsDuringTheWaitMoveTheKeepAliveAsBefore) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    AnswerNow();
    ASSERT_EQ(kNothing, AdvanceAndSettle(3000));

    // A page's own request: sent at once, no keep-alive before it.
    const size_t before = sim->commandCount();
    ASSERT_EQ(0, agent->QueryIMEI(rec.hwnd(), kReply, 1, 0));
    ASSERT_TRUE(AwaitStill(1));
    Settle();
    EXPECT_EQ((std::vector<std::string>{"AT+CGSN"}), Since(before));
    EXPECT_EQ(kNothing, AdvanceAndSettle(kPeriod - 1));
    EXPECT_EQ(kKeepAlive, AdvanceAndSettle(1));

    // A report from the modem reaches the window with the clock standing
    // still, and no keep-alive goes with it.
    ASSERT_EQ(kNothing, AdvanceAndSettle(2000));
    const size_t urcs = rec.With(kUrc).size();
    const size_t report = sim->commandCount();
    sim->inject("+CMTI: \"SM\",7");
    ASSERT_TRUE(loop.RunUntil([&] { return rec.With(kUrc).size() > urcs; }, 10000, 0));
    Settle();
    EXPECT_EQ(kNothing, Since(report));
    EXPECT_EQ(kKeepAlive, AdvanceAndSettle(kPeriod));

    // A burst of requests: a period after the last answer.
    const size_t burst = sim->commandCount();
    for (uint16_t id = 10; id < 18; ++id)
        ASSERT_EQ(0, agent->QueryIMEI(rec.hwnd(), kReply, id, 0));
    ASSERT_TRUE(AwaitStill(17));
    Settle();
    EXPECT_EQ(std::vector<std::string>(8, "AT+CGSN"), Since(burst));
    EXPECT_EQ(kNothing, AdvanceAndSettle(kPeriod - 1));
    EXPECT_EQ(kKeepAlive, AdvanceAndSettle(1));
}

// A change the modem reports while the keep-alive waits reaches the windows
// with the clock standing still, and sends the modem nothing but what the
// change itself calls for (registered again: the last start-up stage).
TEST_F(KeepAliveProbe, ChangesReachTheWindowsAtOnceWhileTheKeepAliveWaits) {
    struct Case {
        const char* name;
        int report;
        std::function<void(modemsim::Simulator&)> change;
        std::vector<std::string> sent;
    };
    const std::vector<std::string> lastStage{"AT+CUSD=1", "AT+CAOC=2", "AT+CCWE=1"};
    const Case cases[] = {
        {"signal", URC_ECSQ, [](modemsim::Simulator& s) { s.setSignal({40, 99, 255, 255, 20, 50, 1, 2}); }, {}},
        {"same signal again", -1, [](modemsim::Simulator& s) { s.setSignal({40, 99, 255, 255, 20, 50, 1, 2}); }, {}},
        {"signal back", URC_ECSQ, [](modemsim::Simulator& s) { s.setSignalBars(4); }, {}},
        {"network lost", URC_SYSSTATE, [](modemsim::Simulator& s) { s.setRegistration(0); }, {}},
        {"network back", URC_SYSSTATE, [](modemsim::Simulator& s) { s.setRegistration(1); }, lastStage},
    };
    StartSim();
    ASSERT_TRUE(FullyStarted());
    AnswerNow();
    ASSERT_EQ(kNothing, AdvanceAndSettle(2000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.Clear();
        const int64_t now = loop.Now();
        const size_t before = sim->commandCount();
        c.change(*sim);
        if (c.report >= 0) {
            EXPECT_TRUE(loop.RunUntil(
                [&] {
                    for (const Posted& p : rec.With(kUrc))
                        if (p.wParam == static_cast<twl::WPARAM>(c.report))
                            return true;
                    return false;
                },
                10000, 0));
        }
        if (!c.sent.empty()) {
            EXPECT_TRUE(sim->waitForCommand(c.sent.back(), 10000, before));
        }
        Settle();
        EXPECT_EQ(now, loop.Now());
        EXPECT_EQ(c.sent, Since(before));
        if (c.report < 0) {
            EXPECT_TRUE(rec.With(kUrc).empty());
        }
    }
}

// A keep-alive that comes due during a long command runs at most once right
// after it (before the change, whether it did was a race between the two
// threads); the next one comes a period after the modem's last answer.
TEST_F(KeepAliveProbe, AfterALongCommandTheKeepAliveRunsOnceThenAPeriodLater) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    AnswerNow();
    sim->withholdNext("AT+CGSN");
    const size_t before = sim->commandCount();
    ASSERT_EQ(0, agent->QueryIMEI(rec.hwnd(), kReply, 1, 0));
    ASSERT_TRUE(sim->waitForCommand("AT+CGSN", 10000, before));
    loop.Advance(kPeriod + 2000);  // due while the command waits for its answer
    ASSERT_EQ(1u, sim->releaseWithheld());
    ASSERT_TRUE(AwaitStill(1));
    Settle();
    const std::vector<std::string> sent = Since(before);
    EXPECT_TRUE(sent == std::vector<std::string>{"AT+CGSN"} || sent == (std::vector<std::string>{"AT+CGSN", "AT"}))
        << ::testing::PrintToString(sent);
    EXPECT_EQ(kNothing, AdvanceAndSettle(kPeriod - 1));
    EXPECT_EQ(kKeepAlive, AdvanceAndSettle(1));
}

// Suspend while the keep-alive waits: the power-off goes at once, nothing
// follows it on the modem, and the next session starts up and keeps alive.
TEST_F(KeepAliveProbe, SuspendAndUnplugWhileTheKeepAliveWaits) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    AnswerNow();
    ASSERT_EQ(kNothing, AdvanceAndSettle(3000));
    const size_t before = sim->commandCount();
    ASSERT_EQ(0, agent->Suspend(rec.hwnd(), kReply, 7, nullptr, 5));
    ASSERT_TRUE(AwaitStill(7));
    const std::vector<std::string> off = Since(before);
    ASSERT_FALSE(off.empty());
    EXPECT_NE(off.end(), std::find(off.begin(), off.end(), "AT+ESLP=1"));
    EXPECT_EQ(kNothing, AdvanceAndSettle(3 * kPeriod));
    sim->hangUp();
    agent->StopDevice();
    ASSERT_TRUE(loop.RunUntil([&] { return LastState() == SYS_NODEV; }));
    loop.Advance(4 * kPeriod);
    loop.RunPending();
    EXPECT_EQ(nullptr, conn.GetMeDrv());
    EXPECT_EQ(SYS_NODEV, agent->State());

    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    const size_t replug = sim->commandCount();
    agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
    ASSERT_TRUE(FullyStarted());
    ASSERT_TRUE(sim->waitForCommand("AT+CCWE=1", 10000, replug));
    AnswerNow();
    EXPECT_EQ(kNothing, AdvanceAndSettle(kPeriod - 1));
    EXPECT_EQ(kKeepAlive, AdvanceAndSettle(1));
}

// A second agent on the same loop and port after the first has gone keeps
// its own keep-alive.
TEST_F(KeepAliveProbe, ASecondAgentAfterTheFirstKeepsAlive) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    AnswerNow();
    agent.reset();
    loop.RunPending();
    rec.Clear();
    const size_t before = sim->commandCount();
    NewAgent();
    ASSERT_TRUE(FullyStarted());
    ASSERT_TRUE(sim->waitForCommand("AT+CCWE=1", 10000, before));
    AnswerNow();
    EXPECT_EQ(kNothing, AdvanceAndSettle(kPeriod - 1));
    EXPECT_EQ(kKeepAlive, AdvanceAndSettle(1));
}

// The agent goes at once while a keep-alive waits for a modem that does not
// answer.
TEST_F(KeepAliveProbe, ExitWhileAKeepAliveWaitsForItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(KeepAliveOnASilentModem());
    const auto start = std::chrono::steady_clock::now();
    agent.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Close and StopDevice while a keep-alive waits for a modem that does not
// answer: the test ends with its try in flight and tries no more; Close then
// sends its power-off, which starts with "ATH".
TEST_F(KeepAliveProbe, CloseOrStopWhileAKeepAliveWaitsEndsItsTest) {
    enum class Stop { Close, StopDevice };
    struct Case {
        Stop how;
        const char* name;
        bool powerOff;
    };
    const Case cases[] = {
        {Stop::Close, "Close", true},
        {Stop::StopDevice, "StopDevice", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = 0;
        ASSERT_NO_FATAL_FAILURE(KeepAliveOnASilentModem(&before));
        rec.Clear();
        if (c.how == Stop::Close) {
            ASSERT_EQ(0, agent->Close(rec.hwnd(), kReply, 1, nullptr, 0));
            ASSERT_TRUE(loop.RunUntil([&] { return agent->GetSafeHwnd() == nullptr; }));
        } else {
            const auto start = std::chrono::steady_clock::now();
            agent->StopDevice();
            // The request thread is free again once a fence is answered.
            Fence(RESULT_CANCELLED);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        }
        agent.reset();
        const std::vector<std::string> log = sim->commandLog();
        const auto from = log.begin() + static_cast<std::ptrdiff_t>(before);
        const auto powerOff = std::find(from, log.end(), std::string("ATH"));
        EXPECT_EQ(std::vector<std::string>{"AT"}, std::vector<std::string>(from, powerOff)) << "the test tried again";
        EXPECT_EQ(c.powerOff, powerOff != log.end());
        TearDown();
        sim.reset();
        SetUp();
    }
}

// The agent on the program's Qt loop, in real time; the test runs the
// window's events itself (or, to model a busy window, does not).
class KeepAliveQtProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        setenv("TWL_DEV_ROOT", sim.devRoot().c_str(), 1);
        setenv(modemsim::kPinPauseVariable, "0", 1);
        baseline = CRefCounted::LiveCount();
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        agent->RegisterURC(URC_SYSSTATE, rec.hwnd(), kUrc);
    }
    void TearDown() override {
        if (agent) {
            agent->Close(rec.hwnd(), kReply, 1, nullptr, 0);
            RunWindowUntil([&] { return agent->GetSafeHwnd() == nullptr; });
            EXPECT_EQ(nullptr, agent->GetSafeHwnd());
            agent.reset();
        }
        QCoreApplication::processEvents();
        rec.Clear();
        sim.stop();
        unsetenv("TWL_DEV_ROOT");
        unsetenv(modemsim::kPinPauseVariable);
        EXPECT_EQ(baseline, CRefCounted::LiveCount());
    }
    void Plug() {
        agent->Initialize(kPort, 0, QString(), QString(), QStringLiteral("IP"), QStringLiteral("internet"), 0);
    }
    // Runs the window's events until pred holds; bounded in real time.
    template <class Pred>
    bool RunWindowUntil(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return pred();
    }

    int argc = 1;
    char name[6] = "probe";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    int64_t baseline = 0;
    modemsim::Simulator sim;
    twl::QtLoop loop;
    Connection conn;
    Recorder rec{loop};
    std::unique_ptr<CBrenvik> agent;
};

// The window thread is behind by more than a keep-alive period just as the
// port answers the connect attempt. The port is opened once: the modem gets
// the attempt's "AT", the first test's "AT", then the start-up's commands;
// no second opening from a keep-alive that takes the state the window has
// not yet applied (SYS_DISC) for the modem's.
TEST_F(KeepAliveQtProbe, AWindowThatIsBehindOpensThePortOnce) {
    // The port answers the connect attempt late: the window runs until the
    // attempt's command reaches the modem, then is busy (runs no event) for
    // a period and a half.
    sim.delayNext("AT", 500);
    Plug();
    ASSERT_TRUE(RunWindowUntil([&] { return sim.commandCount() > 0; }));
    ASSERT_EQ(std::vector<std::string>{"AT"}, sim.commandLog());
    const int64_t busyUntil = loop.Now() + kPeriod * 3 / 2;
    while (loop.Now() < busyUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the busy window, not a wait for an event
    // The window catches up: the start-up goes on past the port check.
    ASSERT_TRUE(RunWindowUntil([&] { return sim.waitForCommand("AT+", 0); }));
    const std::vector<std::string> log = sim.commandLog();
    const auto first = std::find_if(log.begin(), log.end(), [](const std::string& c) { return c != "AT"; });
    EXPECT_EQ((std::vector<std::string>{"AT", "AT"}), std::vector<std::string>(log.begin(), first));
}

// A modem plugged in is opened at once, whether the window applies the
// session's SYS_DISC before or after the request thread takes the connect
// attempt: not a keep-alive period later.
TEST_F(KeepAliveQtProbe, APluggedModemIsOpenedAtOnceWithAWindowThatRunsAtOnce) {
    const int64_t plugged = loop.Now();
    Plug();
    ASSERT_TRUE(RunWindowUntil([&] { return agent->State() >= SYS_CMUX; }));
    EXPECT_LT(loop.Now() - plugged, kPeriod) << "opened a keep-alive period late";
}

}  // namespace
