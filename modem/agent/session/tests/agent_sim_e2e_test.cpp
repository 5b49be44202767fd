// The agent against the modem simulator on a pty: start-up stages in virtual
// time, requests, reports, calls, close, suspend and unplugging.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "modem/agent/cesq_signal.h"
#include "modem/agent/session/brenvik.h"

#include "modem/agent/tests/agent_test_util.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_pdu.h"
#include "modem/link/connection.h"
#include "modem/link/me_drv.h"
#include "platform/msg_loop_qt.h"
#include "platform/trace.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>

namespace {

using agent_test::Posted;
using agent_test::Recorder;

constexpr twl::UINT kReply = 3001;
constexpr twl::UINT kUrc = 3002;
const QString kPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port

// A request that answers a fixed code without touching the modem.
class FixedReq : public CRequestT<int> {
public:
    explicit FixedReq(int code) : m_code(code) {}
    int Execute(Connection*, CResponse*) override { return m_code; }

private:
    int m_code;
};

// The reply of an item request: result, success flag and cookie.
struct ItemReply {
    int code = -1;
    int ok = -1;
    intptr_t cookie = -1;
    bool operator==(const ItemReply&) const = default;
};

void PrintTo(const ItemReply& r, std::ostream* os) {
    *os << "{code " << r.code << ", ok " << r.ok << ", cookie " << r.cookie << "}";
}

// The LTE settings the document hands to Initialize.
struct LteSettings {
    QString user, password, pdpType = QStringLiteral("IP"), apn = QStringLiteral("internet");
    int auth = 0;
};

class AgentSimTest : public ::testing::Test {
protected:
    void SetUp() override { baseline = CRefCounted::LiveCount(); }

    // prepare: sets the simulator up before the agent sends its first command.
    void StartSim(modemsim::Options options = {}, const LteSettings& lte = {},
                  const std::function<void(modemsim::Simulator&)>& prepare = {}) {
        sim = std::make_unique<modemsim::Simulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        if (prepare)
            prepare(*sim);
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        for (const int id : {URC_SYSSTATE, URC_CALLLIST}) {
            agent->RegisterURC(id, rec.hwnd(), kUrc);
        }
        agent->Initialize(kPort, 0, lte.user, lte.password, lte.pdpType, lte.apn, lte.auth);
    }

    void TearDown() override {
        agent.reset();
        loop.RunPending();
        rec.Clear();
        if (sim) {
            sim->stop();
        }
        unsetenv("TWL_DEV_ROOT");
        EXPECT_EQ(baseline, CRefCounted::LiveCount());
    }

    // Delivers posted messages; while nothing arrives, moves virtual time
    // on so the agent's timers fire. Bounded in real time.
    template <class Pred>
    bool Pump(Pred pred, int realMs = 20000) {
        return loop.RunUntil(pred, realMs);
    }

    std::vector<int> States() const {
        std::vector<int> out;
        for (const Posted& p : rec.With(kUrc)) {
            if (p.wParam == URC_SYSSTATE) {
                out.push_back(p.As<CUrcSysState>()->m_value.first);
            }
        }
        return out;
    }
    int LastState() const {
        const std::vector<int> s = States();
        return s.empty() ? -1 : s.back();
    }
    bool Reached(int state) {
        return Pump([&] { return LastState() == state; });
    }
    bool Registered() {
        return Pump([&] { return LastState() > SYS_NETREADY && agent->State() > SYS_NETREADY; });
    }
    // Registered, and the last start-up stage (report settings) has run.
    bool FullyStarted() {
        return Registered() && sim->waitForCommand("AT+CCWE=1", 10000);
    }
    // The signal report shows the simulator's AT+CESQ answer, read on the
    // keep-alive poll (report 0 registered with kUrc).
    void ExpectSignalReadWithCesq() {
        auto signal = [&] { return LastSignal(); };
        ASSERT_TRUE(Pump([&] { return signal() != nullptr && !signal()->IsEmpty(); }));
        const SigQualityNew answer{99, 99, 255, 255, 30, 60};  // the simulator's AT+CESQ answer
        EXPECT_EQ(signal()->m_value, EcsqFromCesq(answer, agent->ModemType()));
    }
    // The last signal report delivered (report 0 registered with kUrc).
    const CUrcEcsq* LastSignal() const {
        const CUrcEcsq* last = nullptr;
        for (const Posted& p : rec.With(kUrc))
            if (p.wParam == URC_ECSQ)
                last = p.As<CUrcEcsq>();
        return last;
    }
    std::vector<Posted> RepliesWithId(unsigned id) const {
        std::vector<Posted> out;
        for (const Posted& p : rec.With(kReply)) {
            if (ReplyId(p.wParam) == id) {
                out.push_back(p);
            }
        }
        return out;
    }
    Posted AwaitReply(unsigned id) {
        EXPECT_TRUE(Pump([&] { return !RepliesWithId(id).empty(); })) << "no reply " << id;
        const std::vector<Posted> got = RepliesWithId(id);
        return got.empty() ? Posted{0, 0, 0} : got.front();
    }
    // The last call list delivered as report 19.
    const CCallList* LastCalls() const {
        const CCallList* last = nullptr;
        for (const Posted& p : rec.With(kUrc)) {
            if (p.wParam == URC_CALLLIST) {
                last = &p.As<CUrcCallList>()->m_value;
            }
        }
        return last;
    }
    // Lets the agent run for a span of virtual time.
    void Idle(int64_t virtualMs) {
        const int64_t end = loop.Now() + virtualMs;
        Pump([&] { return loop.Now() >= end; });
    }
    ItemReply AwaitItem(unsigned id) {
        const Posted p = AwaitReply(id);
        if (p.lParam == 0) {
            return {};
        }
        const auto* resp = p.As<CRespType<signed char>>();
        return {ReplyCode(p.wParam), resp->m_value, resp->m_nCookie};
    }
    template <class Pred>
    bool CallsBecome(Pred pred) {
        return Pump([&] {
            const CCallList* l = LastCalls();
            return l != nullptr && pred(*l);
        });
    }

    int64_t baseline = 0;
    twl::ManualLoop loop;
    Connection conn;
    Recorder rec{loop};
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
};

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST_F(AgentSimTest, StartUpWithoutPinReachesNetwork) {
    StartSim();
    ASSERT_TRUE(Registered()) << "last state " << LastState();
    const std::vector<int> s = States();
    for (const int st : {SYS_DISC, SYS_CONN, SYS_MODEMCHECK, SYS_TCMTEST, SYS_ATREADY, SYS_PINREADY}) {
        SCOPED_TRACE(SysStateName(st));
        EXPECT_TRUE(Contains(s, st));
    }
    EXPECT_EQ(1, agent->ModemType());
    EXPECT_EQ(SYS_NETHOME, LastState());
    EXPECT_TRUE(sim->waitForCommand("AT+CUSD=1", 5000));  // stage 3 ran
}

// Empty LTE settings: no authentication (-1) goes to the radio power-on.
TEST_F(AgentSimTest, StartUpWithEmptyLteSettingsReachesNetwork) {
    LteSettings none;
    none.pdpType.clear();
    none.apn.clear();
    none.auth = -1;
    StartSim({}, none);
    ASSERT_TRUE(Registered()) << "last state " << LastState();
    EXPECT_EQ(1, agent->ModemType());
    std::vector<std::string> prco;
    for (const std::string& line : sim->commandLog()) {
        if (line.rfind("AT+CGPRCO=", 0) == 0) {
            prco.push_back(line);
        }
    }
    ASSERT_EQ(1u, prco.size());
    EXPECT_EQ(",-1", prco[0].substr(prco[0].size() - 3)) << prco[0];
}

TEST_F(AgentSimTest, FirstModelSkipsTheTcmCheck) {
    modemsim::Options o;
    o.modem.model = "KX7110 Tarnwell Sim Modem";
    StartSim(o);
    ASSERT_TRUE(Registered()) << "last state " << LastState();
    EXPECT_FALSE(Contains(States(), SYS_TCMTEST));
    EXPECT_EQ(0, agent->ModemType());
}

TEST_F(AgentSimTest, UnknownModelDropsToDisconnected) {
    modemsim::Options o;
    o.modem.model = "XKX7110";
    StartSim(o);
    ASSERT_TRUE(Pump([&] {
        const std::vector<int> s = States();
        return Contains(s, SYS_MODEMCHECK) && s.back() == SYS_DISC;
    }));
    EXPECT_FALSE(Contains(States(), SYS_ATREADY));
}

TEST_F(AgentSimTest, PinEnteredThroughTheRequestApi) {
    modemsim::Options o;
    o.modem.sim = modemsim::SimSetup::Pin;
    StartSim(o);
    ASSERT_TRUE(Reached(SYS_PINREQ)) << "last state " << LastState();
    EXPECT_EQ(3, rec.With(kUrc).back().As<CUrcSysState>()->m_value.second);
    ASSERT_EQ(0, agent->PinValidate(rec.hwnd(), kReply, 5, "0000", "", 11));
    const Posted wrong = AwaitReply(5);
    EXPECT_NE(0, ReplyCode(wrong.wParam));
    EXPECT_EQ(DualWord({SYS_PINREQ, 2}), wrong.As<CRespType<DualWord>>()->m_value);
    ASSERT_TRUE(Pump([&] { return agent->State() == SYS_PINREQ && LastState() == SYS_PINREQ; }));
    ASSERT_EQ(0, agent->PinValidate(rec.hwnd(), kReply, 6, "1234", "", 12));
    const Posted right = AwaitReply(6);
    EXPECT_EQ(0, ReplyCode(right.wParam));
    EXPECT_EQ(DualWord({0, 0}), right.As<CRespType<DualWord>>()->m_value);
    ASSERT_TRUE(Registered()) << "last state " << LastState();
    EXPECT_TRUE(Contains(States(), SYS_PINREADY));
}

// A modem that answers in the standard forms (among them the PIN state in
// quotes, "SIM PIN") starts up the same way.
TEST_F(AgentSimTest, StandardModemStartsUpWithAndWithoutPin) {
    for (const auto setup : {modemsim::SimSetup::Ready, modemsim::SimSetup::Pin, modemsim::SimSetup::Puk}) {
        SCOPED_TRACE(static_cast<int>(setup));
        modemsim::Options o;
        o.modem.dialect = modemsim::Dialect::Standard;
        o.modem.sim = setup;
        StartSim(o);
        if (setup == modemsim::SimSetup::Puk) {
            ASSERT_TRUE(Reached(SYS_PUKREQ)) << "last state " << LastState();
        } else if (setup == modemsim::SimSetup::Pin) {
            ASSERT_TRUE(Reached(SYS_PINREQ)) << "last state " << LastState();
            EXPECT_EQ(3, rec.With(kUrc).back().As<CUrcSysState>()->m_value.second);
            ASSERT_EQ(0, agent->PinValidate(rec.hwnd(), kReply, 6, "1234", "", 12));
            EXPECT_EQ(0, ReplyCode(AwaitReply(6).wParam));
        }
        if (setup != modemsim::SimSetup::Puk) {
            ASSERT_TRUE(Registered()) << "last state " << LastState();
            EXPECT_TRUE(Contains(States(), SYS_PINREADY));
            EXPECT_EQ(1, agent->ModemType());
        }
        TearDown();
        SetUp();
    }
}

// A SIM taken out is seen as gone from its report; put back with its PIN
// lock on, it is asked for its state and wants the PIN again, as at start-up; with the PIN
// the modem registers again. On modems of both dialects; the PIN is in no
// trace line.
TEST_F(AgentSimTest, ASimPutBackWithItsPinLockAsksForThePinAgain) {
    for (const auto dialect : {modemsim::Dialect::Chipset, modemsim::Dialect::Standard}) {
        SCOPED_TRACE(dialect == modemsim::Dialect::Standard ? "standard" : "chipset");
        twl::TraceCapture trace;
        modemsim::Options o;
        o.modem.dialect = dialect;
        o.modem.sim = modemsim::SimSetup::Pin;
        StartSim(o, {}, [](modemsim::Simulator& s) {
            s.withState([](modemsim::ModemState& st) {
                st.sim.pin = "7391";
                return 0;
            });
        });
        ASSERT_TRUE(Reached(SYS_PINREQ)) << "last state " << LastState();
        ASSERT_EQ(0, agent->PinValidate(rec.hwnd(), kReply, 6, "7391", "", 12));
        EXPECT_EQ(0, ReplyCode(AwaitReply(6).wParam));
        ASSERT_TRUE(FullyStarted()) << "last state " << LastState();

        // The report itself says the SIM is out: no PIN query is needed.
        sim->clearCommandLog();
        sim->removeSim();
        ASSERT_TRUE(Pump([&] { return LastState() == SYS_NOSIM && agent->State() == SYS_NOSIM; }))
            << "last state " << LastState();
        EXPECT_FALSE(sim->waitForCommand("AT+CPIN?", 0));
        rec.Clear();
        sim->clearCommandLog();
        sim->insertSim();
        ASSERT_TRUE(Reached(SYS_PINREQ)) << "last state " << LastState();
        EXPECT_TRUE(sim->waitForCommand("AT+CPIN?", 0));
        EXPECT_EQ(3, rec.With(kUrc).back().As<CUrcSysState>()->m_value.second) << "attempts left";
        ASSERT_EQ(0, agent->PinValidate(rec.hwnd(), kReply, 7, "7391", "", 13));
        EXPECT_EQ(0, ReplyCode(AwaitReply(7).wParam));
        ASSERT_TRUE(Registered()) << "last state " << LastState();
        EXPECT_EQ(std::string::npos, trace.text().find("7391"));
        TearDown();
        SetUp();
    }
}

// Power-off runs every step; its reply carries the first refusal, here the
// hang-up's, not the last step's success.
TEST_F(AgentSimTest, PowerOffAnswersTheFirstRefusal) {
    StartSim();
    ASSERT_TRUE(FullyStarted()) << "last state " << LastState();
    sim->replyError("ATH", "+CME ERROR: 3");
    sim->replyError("AT+CSSN=0", "ERROR");
    sim->clearCommandLog();
    ASSERT_EQ(0, agent->PowerOff(rec.hwnd(), kReply, 7, 0));
    EXPECT_EQ(3, ReplyCode(AwaitReply(7).wParam));
    EXPECT_TRUE(sim->waitForCommand("AT+ESLP=1", 0));
    EXPECT_TRUE(sim->waitForCommand("AT+CNMI=0", 0)) << "the steps after the refusals still ran";
}

TEST_F(AgentSimTest, PukAndNewPinThroughTheRequestApi) {
    modemsim::Options o;
    o.modem.sim = modemsim::SimSetup::Puk;
    StartSim(o);
    ASSERT_TRUE(Reached(SYS_PUKREQ)) << "last state " << LastState();
    EXPECT_EQ(10, rec.With(kUrc).back().As<CUrcSysState>()->m_value.second);
    EXPECT_EQ(AGENT_ERR_STATE, agent->PinValidate(rec.hwnd(), kReply, 5, "12345678", "", 0));
    ASSERT_EQ(0, agent->PinValidate(rec.hwnd(), kReply, 5, "12345678", "4321", 0));
    EXPECT_EQ(0, ReplyCode(AwaitReply(5).wParam));
    ASSERT_TRUE(Registered()) << "last state " << LastState();
}

TEST_F(AgentSimTest, AbsentSimStopsAtNoSim) {
    modemsim::Options o;
    o.modem.sim = modemsim::SimSetup::Absent;
    StartSim(o);
    ASSERT_TRUE(Reached(SYS_NOSIM)) << "last state " << LastState();
    EXPECT_EQ(AGENT_ERR_STATE, agent->QuerySimOwner(rec.hwnd(), kReply, 1, 0));
    EXPECT_EQ(0, agent->QueryIMEI(rec.hwnd(), kReply, 2, 0));
    EXPECT_EQ(0, ReplyCode(AwaitReply(2).wParam));
}

TEST_F(AgentSimTest, RequestsAnsweredWithValueAndCookie) {
    StartSim();
    ASSERT_TRUE(Registered());
    ASSERT_EQ(0, agent->QueryIMEI(rec.hwnd(), kReply, 21, 4242));
    ASSERT_EQ(0, agent->QueryOperator(rec.hwnd(), kReply, 22, 0, 1));
    ASSERT_EQ(0, agent->GetPDPAddr(rec.hwnd(), kReply, 23, -1, 2));
    const Posted imei = AwaitReply(21);
    EXPECT_EQ(0, ReplyCode(imei.wParam));
    EXPECT_EQ(4242, imei.As<CResponse>()->m_nCookie);
    EXPECT_EQ(QStringLiteral("352099001761481"), imei.As<CRespType<QString>>()->m_value);
    const Posted oper = AwaitReply(22);
    EXPECT_EQ(0, ReplyCode(oper.wParam));
    EXPECT_EQ(QStringLiteral("TWL Test Network"), oper.As<CRespType<OPERINFO>>()->m_value.oper);
    EXPECT_EQ(3, ReplyCode(AwaitReply(23).wParam));
}

TEST_F(AgentSimTest, FiveTimeoutsDropAndTheAgentReconnects) {
    StartSim();
    ASSERT_TRUE(Registered());
    rec.Clear();
    for (int i = 0; i < CBrenvik::kTimeoutLimit; ++i) {
        auto* req = new FixedReq(RESULT_TIMEOUT);
        req->SetCaller(rec.hwnd(), kReply, static_cast<uint16_t>(100 + i), 0);
        agent->HighRequest(req);
    }
    ASSERT_TRUE(Pump([&] { return Contains(States(), SYS_DISC); }));
    ASSERT_TRUE(Registered()) << "last state " << LastState();
}

TEST_F(AgentSimTest, UnpluggedModemComesBack) {
    StartSim();
    ASSERT_TRUE(Registered());
    rec.Clear();
    sim->hangUp();
    ASSERT_TRUE(Pump([&] { return Contains(States(), SYS_DISC); }, 60000));
    std::string error;
    ASSERT_TRUE(sim->plugIn(&error)) << error;
    ASSERT_TRUE(Registered()) << "last state " << LastState();
}

TEST_F(AgentSimTest, ReportsReachRegisteredWindows) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    for (const int id : {URC_ECSQ, URC_RING, URC_NOCARRIER, URC_CMTI, URC_CUSD, URC_CBM, URC_CGREG}) {
        agent->RegisterURC(id, rec.hwnd(), kUrc);
    }
    auto count = [&](int id) {
        size_t n = 0;
        for (const Posted& p : rec.With(kUrc)) {
            n += p.wParam == static_cast<twl::WPARAM>(id) ? 1 : 0;
        }
        return n;
    };
    const size_t ecsqBefore = count(URC_ECSQ);
    sim->setSignal({40, 99, 255, 255, 20, 50, 1, 2});
    ASSERT_TRUE(Pump([&] { return count(URC_ECSQ) > ecsqBefore; }));
    sim->inject("+CMTI: \"SM\",7");
    sim->inject("RING");
    sim->inject("NO CARRIER");
    sim->networkUssd(0, "Balance 5");
    ASSERT_TRUE(Pump([&] {
        return count(URC_CMTI) >= 1 && count(URC_RING) >= 1 && count(URC_NOCARRIER) >= 1 && count(URC_CUSD) >= 1;
    })) << count(URC_CMTI) << count(URC_RING) << count(URC_NOCARRIER) << count(URC_CUSD);
    for (const Posted& p : rec.With(kUrc)) {
        if (p.wParam == URC_CMTI) {
            EXPECT_EQ(7, p.As<CUrcMsgInd>()->m_value.index);
        }
        if (p.wParam == URC_CUSD) {
            EXPECT_EQ(QStringLiteral("Balance 5"), p.As<CUrcUssd>()->m_value.text);
        }
    }
    Recorder late(loop);
    agent->RegisterURC(URC_ECSQ, late.hwnd(), kUrc);
    agent->RegisterURC(URC_RING, late.hwnd(), kUrc);
    loop.RunPending();
    ASSERT_EQ(1u, late.got().size());  // the current signal, no ring
    EXPECT_EQ(twl::WPARAM{URC_ECSQ}, late.got()[0].wParam);
    EXPECT_EQ(40, late.got()[0].As<CUrcEcsq>()->m_value.m_n[0]);
    agent->DeregisterURC(URC_ECSQ, late.hwnd());
    agent->DeregisterURC(URC_RING, late.hwnd());
}

// A modem that speaks only 27.007 takes AT+ECSQ=1 but never sends the
// chipset's signal report: the keep-alive poll reads its signal with
// AT+CESQ, and the bars show.
TEST_F(AgentSimTest, AModemWithoutSignalReportsGetsItsSignalReadOnTheKeepAlivePoll) {
    StartSim({}, {}, [](modemsim::Simulator& s) { s.setReply("AT+ECSQ=1", {"OK"}); });
    agent->RegisterURC(URC_ECSQ, rec.hwnd(), kUrc);
    ASSERT_TRUE(FullyStarted());
    ASSERT_NO_FATAL_FAILURE(ExpectSignalReadWithCesq());
    EXPECT_TRUE(sim->waitForCommand("AT+CESQ", 1000));
}

// Fences for a test that keeps the virtual clock still: a request answered
// without the modem, waited for without moving the clock. A success counts
// as the modem's answer (the keep-alive waits a period from then), a cancel
// does not; the request thread runs one thing at a time, so once the reply
// is here, whatever ran before it has posted all it posts. Returns how many
// messages the loop delivered meanwhile.
size_t FenceWithoutTime(twl::ManualLoop& loop, Recorder& rec, CBrenvik& agent, uint16_t id, int code) {
    auto* req = new FixedReq(code);
    req->SetCaller(rec.hwnd(), kReply, id, 0);
    agent.HighRequest(req);
    size_t delivered = 0;
    auto answered = [&] {
        for (const Posted& p : rec.With(kReply))
            if (ReplyId(p.wParam) == id)
                return true;
        return false;
    };
    while (!answered() && loop.WaitForPosted(1, 10000))
        delivered += loop.RunPending();
    EXPECT_TRUE(answered()) << "no reply " << id;
    return delivered;
}

// The keep-alive comes a whole period after the modem last answered, with
// the clock standing still in between; an answer that changes nothing the
// windows show posts nothing to the window's thread, a changed signal
// reaches the windows.
TEST_F(AgentSimTest, TheKeepAliveComesAPeriodAfterTheLastAnswerAndPostsOnlyWhatChanged) {
    StartSim({}, {}, [](modemsim::Simulator& s) { s.setReply("AT+ECSQ=1", {"OK"}); });
    agent->RegisterURC(URC_ECSQ, rec.hwnd(), kUrc);
    ASSERT_TRUE(FullyStarted());
    ASSERT_NO_FATAL_FAILURE(ExpectSignalReadWithCesq());
    // An answer, then a request that is no answer: the keep-alive is due a
    // period after the clock's time now.
    FenceWithoutTime(loop, rec, *agent, 200, 0);
    FenceWithoutTime(loop, rec, *agent, 201, RESULT_CANCELLED);
    const size_t before = sim->commandCount();
    loop.Advance(4999);
    EXPECT_FALSE(sim->waitForCommand("AT", 300, before)) << "keep-alive before its period";
    loop.Advance(1);
    ASSERT_TRUE(sim->waitForCommand("AT+CESQ", 10000, before)) << "no keep-alive at its period";
    const std::vector<std::string> log = sim->commandLog();
    EXPECT_EQ((std::vector<std::string>{"AT", "AT+CESQ"}),
              std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()));
    // Queued behind the keep-alive: only its own reply reaches the loop.
    rec.Clear();
    EXPECT_EQ(1u, FenceWithoutTime(loop, rec, *agent, 202, RESULT_CANCELLED));
    EXPECT_TRUE(rec.With(kUrc).empty());

    // The next keep-alive reads a changed signal: the windows get it.
    sim->setReply("AT+CESQ", {"+CESQ: 99,99,255,255,20,50", "OK"});
    const size_t again = sim->commandCount();
    loop.Advance(5000);
    ASSERT_TRUE(sim->waitForCommand("AT+CESQ", 10000, again));
    FenceWithoutTime(loop, rec, *agent, 203, RESULT_CANCELLED);
    ASSERT_EQ(1u, rec.With(kUrc).size());
    ASSERT_EQ(twl::WPARAM{URC_ECSQ}, rec.With(kUrc)[0].wParam);
    const SigQualityNew changed{99, 99, 255, 255, 20, 50};
    EXPECT_EQ(rec.With(kUrc)[0].As<CUrcEcsq>()->m_value, EcsqFromCesq(changed, agent->ModemType()));
}

// A request that holds the request thread until its gate opens.
class GatedReq : public CRequestT<int> {
public:
    GatedReq(twl::Event& gate, twl::Event& started) : m_gate(gate), m_started(started) {}
    int Execute(Connection*, CResponse*) override {
        m_started.Set();
        return m_gate.Wait(10000) ? 0 : RESULT_TIMEOUT;
    }

private:
    twl::Event& m_gate;
    twl::Event& m_started;
};

// A keep-alive that comes due while a request runs waits behind the page's
// request queued meanwhile, and is not lost to the answers before it.
TEST_F(AgentSimTest, APagesRequestGoesBeforeAKeepAliveThatCameDue) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    FenceWithoutTime(loop, rec, *agent, 200, 0);
    FenceWithoutTime(loop, rec, *agent, 201, RESULT_CANCELLED);
    twl::Event gate(twl::Event::Mode::ManualReset), started(twl::Event::Mode::ManualReset);
    auto* held = new GatedReq(gate, started);
    held->SetCaller(rec.hwnd(), kReply, 202, 0);
    agent->HighRequest(held);
    ASSERT_TRUE(started.Wait(10000));
    loop.Advance(5000);  // the keep-alive is due while the thread is held
    const size_t before = sim->commandCount();
    EXPECT_EQ(0, agent->QueryIMEI(rec.hwnd(), kReply, 203, 0));
    gate.Set();
    ASSERT_TRUE(sim->waitForCommand("AT", 10000, before + 1));  // a second command
    const std::vector<std::string> log = sim->commandLog();
    EXPECT_EQ((std::vector<std::string>{"AT+CGSN", "AT"}),
              std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()));
}

// A modem that stops answering is found by the keep-alive and dropped to
// SYS_DISC.
TEST_F(AgentSimTest, AModemThatStopsAnsweringIsFoundByTheKeepAlive) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    rec.Clear();
    sim->setReply("AT", {});  // every command: no answer at all
    ASSERT_TRUE(Pump([&] { return Contains(States(), SYS_DISC); }, 60000));
}

// The agent goes at once while its request thread waits for the keep-alive,
// and sends nothing more.
TEST_F(AgentSimTest, ExitDuringTheKeepAlivesWaitEndsAtOnce) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    FenceWithoutTime(loop, rec, *agent, 200, 0);
    const size_t before = sim->commandCount();
    const auto start = std::chrono::steady_clock::now();
    agent.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    loop.Advance(60000);
    EXPECT_EQ(before, sim->commandCount());
}

// A modem that speaks only 27.007 refuses the chipset's set-up and report
// commands (sleep mode, signal report, indication control, bearer report,
// LTE fall-back): the start-up goes on without them, for both models, and
// the signal read with AT+CESQ shows.
TEST_F(AgentSimTest, AModemThatRefusesTheChipsetSetUpCommandsStillComesUp) {
    for (const char* model : {"KX7110 Tarnwell Sim Modem", "KX7120 Tarnwell Sim Modem"}) {
        SCOPED_TRACE(model);
        modemsim::Options o;
        o.modem.dialect = modemsim::Dialect::Standard;
        o.modem.chipsetSetUp = false;
        o.modem.model = model;
        StartSim(o);
        agent->RegisterURC(URC_ECSQ, rec.hwnd(), kUrc);
        ASSERT_TRUE(FullyStarted()) << testing::PrintToString(States());
        for (const char* refused : {"AT+ESLP=0", "AT+ECSQ=1", "AT+EIND=255", "AT+PSBEARER=1"})
            EXPECT_TRUE(sim->waitForCommand(refused, 0)) << refused << " was asked and refused";
        ASSERT_NO_FATAL_FAILURE(ExpectSignalReadWithCesq());
        agent->DeregisterURC(URC_ECSQ, rec.hwnd());
        TearDown();
        sim.reset();
    }
}

// A modem that speaks only 27.007 sends none of the chipset's ready reports
// and counts no attempts with AT+EPINC: its messages and contacts are ready
// once the SIM is and it answers their storage queries (a SIM still busy is
// asked again); a PIN-locked SIM asks for the PIN with the count AT+CPINR
// tells, or without a count when the modem tells none; where AT+CESQ is
// refused, the signal comes from AT+CSQ.
TEST_F(AgentSimTest, AStandardOnlyModemsServicesBecomeReadyAndItsPinIsAskedFor) {
    struct Case {
        const char* name;
        modemsim::SimSetup setup;
        bool cpinr;    // the modem answers AT+CPINR
        int busy;      // storage queries first answered "SIM busy" this often
        bool cesq;     // the modem answers AT+CESQ
        int attempts;  // the PIN state's second word
    };
    const Case cases[] = {
        {"SIM ready", modemsim::SimSetup::Ready, true, 0, true, 0},
        {"PIN, counted by AT+CPINR, no AT+CESQ", modemsim::SimSetup::Pin, true, 0, false, 3},
        {"PIN, no count", modemsim::SimSetup::Pin, false, 0, true, kAttemptsUnknown},
        {"SIM busy at first", modemsim::SimSetup::Ready, true, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modemsim::Options o;
        o.modem.dialect = modemsim::Dialect::Standard;
        o.modem.chipsetSetUp = false;
        o.modem.cesq = c.cesq;
        o.modem.sim = c.setup;
        StartSim(o, {}, [&](modemsim::Simulator& s) {
            if (!c.cpinr)
                s.setReply("AT+CPINR", {"ERROR"});
            if (c.busy > 0) {
                s.setReply("AT+CPMS?", {"+CMS ERROR: 314"}, c.busy);
                s.setReply("AT+CPBS?", {"+CME ERROR: 14"}, c.busy);
            }
        });
        for (const int id : {URC_SMSREADY, URC_PBKREADY, URC_ECSQ})
            agent->RegisterURC(id, rec.hwnd(), kUrc);
        auto flag = [&](int id) {
            int last = -1;
            for (const Posted& p : rec.With(kUrc))
                if (p.wParam == static_cast<twl::WPARAM>(id))
                    last = p.As<CUrcFlag>()->IsEmpty() ? 0 : p.As<CUrcFlag>()->m_value;
            return last;
        };
        if (c.setup == modemsim::SimSetup::Pin) {
            ASSERT_TRUE(Reached(SYS_PINREQ)) << "last state " << LastState();
            EXPECT_EQ(c.attempts, rec.With(kUrc).back().As<CUrcSysState>()->m_value.second);
            ASSERT_EQ(0, agent->PinValidate(rec.hwnd(), kReply, 6, "1234", "", 12));
            EXPECT_EQ(0, ReplyCode(AwaitReply(6).wParam));
        }
        ASSERT_TRUE(FullyStarted()) << testing::PrintToString(States());
        EXPECT_TRUE(Pump([&] { return flag(URC_SMSREADY) == 1 && flag(URC_PBKREADY) == 1; }))
            << "messages " << flag(URC_SMSREADY) << ", contacts " << flag(URC_PBKREADY);
        EXPECT_FALSE(Contains(States(), SYS_BADSIM));
        if (c.busy > 0) {
            const std::vector<std::string> log = sim->commandLog();
            EXPECT_EQ(c.busy + 1, std::count(log.begin(), log.end(), std::string("AT+CPMS?")));
        }
        if (!c.cesq) {
            // The simulator's AT+CSQ answer once registered: rssi 20 (-73
            // dBm), RXLEV 38 on GSM's level scale.
            auto signal = [&] { return LastSignal(); };
            EXPECT_TRUE(Pump([&] {
                return signal() != nullptr && !signal()->IsEmpty() && signal()->m_value.m_n[0] == 38 &&
                       signal()->m_value.m_n[7] == 0;
            })) << (signal() != nullptr ? signal()->m_value.m_n[0] : -2);
            EXPECT_TRUE(sim->waitForCommand("AT+CSQ", 0));
        }
        for (const int id : {URC_SMSREADY, URC_PBKREADY, URC_ECSQ})
            agent->DeregisterURC(id, rec.hwnd());
        TearDown();
        SetUp();
    }
}

TEST_F(AgentSimTest, CallsFollowTheModemsList) {
    StartSim();
    ASSERT_TRUE(Registered());
    ASSERT_EQ(0, agent->Dial(rec.hwnd(), kReply, 1, "5551234", 0));
    const Posted dialed = AwaitReply(1);
    EXPECT_EQ(0, ReplyCode(dialed.wParam));
    const CCallList& afterDial = dialed.As<CRespType<CCallList>>()->m_value;
    ASSERT_EQ(1, afterDial.Count());
    EXPECT_TRUE(afterDial.IsDialing(0));
    ASSERT_TRUE(sim->remoteAlert(1));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsAlerting(1); }));
    ASSERT_TRUE(sim->remoteAnswer(1));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsActive(1); }));
    // Hold the active call, take a second incoming one, swap, join, end.
    ASSERT_TRUE(sim->incomingCall("5559876"));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsWaiting(2) || l.IsIncoming(2); }));
    ASSERT_EQ(0, agent->ChangeCallLine(rec.hwnd(), kReply, 2, 2, 0, 0));  // hold and accept
    EXPECT_EQ(0, ReplyCode(AwaitReply(2).wParam));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsHeld(1) && l.IsActive(2); }));
    ASSERT_EQ(0, agent->ChangeCallLine(rec.hwnd(), kReply, 3, 2, 0, 0));  // swap
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsActive(1) && l.IsHeld(2); }));
    EXPECT_TRUE(LastCalls()->JoinTest());
    ASSERT_EQ(0, agent->ChangeCallLine(rec.hwnd(), kReply, 4, 3, 0, 0));  // join
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsMptyActive(0) && !l.IsHeld(0); }));
    ASSERT_EQ(0, agent->HangUp(rec.hwnd(), kReply, 5, 0));
    EXPECT_EQ(0, ReplyCode(AwaitReply(5).wParam));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.Count() == 0; }));
}

TEST_F(AgentSimTest, IncomingCallAnswered) {
    StartSim();
    ASSERT_TRUE(Registered());
    ASSERT_TRUE(sim->incomingCall("+4930123", 145));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsIncoming(0); }));
    EXPECT_EQ(QStringLiteral("+4930123"), LastCalls()->GetIncomingCall()->m_strNumber);
    ASSERT_EQ(0, agent->Answer(rec.hwnd(), kReply, 1, 0));
    EXPECT_EQ(0, ReplyCode(AwaitReply(1).wParam));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsActive(0); }));
    ASSERT_TRUE(sim->remoteHangUp(1));
    ASSERT_TRUE(CallsBecome([](const CCallList& l) { return l.IsIdle(); }));
}

TEST_F(AgentSimTest, CloseWhileALongCommandIsPending) {
    StartSim();
    ASSERT_TRUE(Registered());
    sim->withholdNext("AT+CGSN");
    ASSERT_EQ(0, agent->QueryIMEI(rec.hwnd(), kReply, 1, 0));
    ASSERT_TRUE(sim->waitForCommand("AT+CGSN", 5000));
    ASSERT_EQ(0, agent->QueryIMSI(rec.hwnd(), kReply, 2, 0));
    bool called = false;
    ASSERT_EQ(0, agent->Close(rec.hwnd(), kReply, 9, [&] { called = true; }, 99));
    EXPECT_TRUE(called);
    EXPECT_EQ(RESULT_CANCELLED, ReplyCode(AwaitReply(1).wParam));
    EXPECT_EQ(RESULT_CANCELLED, ReplyCode(AwaitReply(2).wParam));
    const Posted done = AwaitReply(9);
    EXPECT_EQ(99, done.As<CResponse>()->m_nCookie);
    EXPECT_EQ(0, ReplyCode(done.wParam));
    EXPECT_TRUE(sim->waitForCommand("AT+ESLP=1", 5000));  // the power-off ran
    ASSERT_TRUE(Pump([&] { return agent->GetSafeHwnd() == nullptr; }));
    EXPECT_EQ(nullptr, conn.GetMeDrv());
    // No report reaches anyone after Close.
    const size_t before = rec.got().size();
    sim->inject("RING");
    loop.Advance(6000);
    EXPECT_EQ(before, rec.got().size());
}

// A call record's write is out when Close or Suspend comes: it is not
// cancelled (the modem may have stored it already) but answered as the
// modem answers it, before the power-off; what was only queued is dropped.
TEST_F(AgentSimTest, CloseAndSuspendLetACallRecordWriteOutEnd) {
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "Close" : "Suspend");
        modemsim::Options options;
        options.modem.callListsByHost = true;  // it takes the host's writes
        StartSim(std::move(options));
        ASSERT_TRUE(FullyStarted());
        PhoneBookItem call;
        call.SetNameNumber(QString(), QStringLiteral("5550201"), kPbkNameUcs2);
        const size_t from = sim->commandCount();
        sim->withholdNext("AT+CPBW=");
        ASSERT_EQ(0, agent->WritePBK(rec.hwnd(), kReply, 41, &call, QStringLiteral("LD"), 410));
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
        ASSERT_EQ(0, agent->QueryIMSI(rec.hwnd(), kReply, 42, 0));
        if (close) {
            ASSERT_EQ(0, agent->Close(rec.hwnd(), kReply, 9, nullptr, 99));
        } else {
            ASSERT_EQ(0, agent->Suspend(rec.hwnd(), kReply, 9, nullptr, 99));
        }
        EXPECT_EQ(RESULT_CANCELLED, ReplyCode(AwaitReply(42).wParam));
        EXPECT_TRUE(RepliesWithId(41).empty()) << "the write waits for the modem";
        EXPECT_FALSE(sim->waitForCommand("AT+ESLP=1", 0, from)) << "the power-off waits for the write";
        ASSERT_EQ(1u, sim->releaseWithheld());
        EXPECT_EQ((ItemReply{0, 1, 410}), AwaitItem(41));
        EXPECT_EQ(0, ReplyCode(AwaitReply(9).wParam));
        EXPECT_TRUE(sim->waitForCommand("AT+ESLP=1", 0, from));  // the power-off ran after it
        const std::vector<Posted> replies = rec.With(kReply);
        const auto write = std::find_if(replies.begin(), replies.end(),
                                        [](const Posted& p) { return ReplyId(p.wParam) == 41; });
        const auto off = std::find_if(replies.begin(), replies.end(),
                                      [](const Posted& p) { return ReplyId(p.wParam) == 9; });
        EXPECT_LT(write - replies.begin(), off - replies.begin());
        const std::string filed = sim->withState([](modemsim::ModemState& st) {
            const auto& ld = st.phonebooks["LD"].entries;
            return ld.count(1) != 0 ? ld.at(1).number : std::string();
        });
        EXPECT_EQ("5550201", filed);
        if (!close) {
            agent->StopDevice();
        }
        agent.reset();
        loop.RunPending();
        rec.Clear();
        sim->stop();
    }
}

// The modem goes silent with a call record's write out: Close still ends,
// the write at its own time-out, then the power-off.
TEST_F(AgentSimTest, CloseEndsThoughASilentModemHoldsACallRecordWrite) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    PhoneBookItem call;
    call.SetNameNumber(QString(), QStringLiteral("5550201"), kPbkNameUcs2);
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_EQ(0, agent->WritePBK(rec.hwnd(), kReply, 41, &call, QStringLiteral("LD"), 410));
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBW=", 0, from); }));
    modemsim::Rule silent;  // from now on nothing is answered
    silent.match = "AT";
    silent.times = -1;
    silent.withhold = true;
    sim->addRule(silent);
    ASSERT_EQ(0, agent->Close(rec.hwnd(), kReply, 9, nullptr, 99));
    EXPECT_EQ(RESULT_TIMEOUT, AwaitItem(41).code);
    const Posted done = AwaitReply(9);
    EXPECT_EQ(99, done.As<CResponse>()->m_nCookie);
    ASSERT_TRUE(Pump([&] { return agent->GetSafeHwnd() == nullptr; }));
    EXPECT_EQ(nullptr, conn.GetMeDrv());
}

TEST_F(AgentSimTest, SuspendKeepsRegistrationsForTheNextSession) {
    StartSim();
    ASSERT_TRUE(Registered());
    ASSERT_EQ(0, agent->Suspend(rec.hwnd(), kReply, 7, nullptr, 5));
    EXPECT_EQ(SYS_CMUX, agent->State());
    const Posted off = AwaitReply(7);
    EXPECT_EQ(0, ReplyCode(off.wParam));
    agent->StopDevice();
    ASSERT_TRUE(Reached(SYS_NODEV));
    EXPECT_NE(nullptr, agent->GetSafeHwnd());
    agent->Initialize(kPort, 0, QString(), QString(), QStringLiteral("IP"), QStringLiteral("internet"), 0);
    ASSERT_TRUE(Registered()) << "last state " << LastState();
}

// The device goes while one of the agent's own start-up steps waits for the
// modem: the step ends cancelled, and neither its failure nor a retry may
// take the agent out of SYS_NODEV.
TEST_F(AgentSimTest, StopDeviceDuringAStartUpStepStaysStopped) {
    for (const char* step : {"AT+EGMR=0,0", "AT+EIND"}) {
        SCOPED_TRACE(step);
        StartSim();  // the second model, which checks its TCM
        sim->withholdNext(step);
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand(step, 0); })) << "last state " << LastState();
        agent->StopDevice();
        Idle(20000);
        EXPECT_EQ(SYS_NODEV, LastState());
        EXPECT_EQ(SYS_NODEV, agent->State());
        EXPECT_EQ(nullptr, conn.GetMeDrv());
        TearDown();
        sim.reset();
    }
}

// The port opened and answered, but the device is stopped before the window
// heard of it: the opening belongs to the stopped session and reports nothing.
TEST_F(AgentSimTest, PortOpenedForAStoppedDeviceReportsNothing) {
    // The port's answer comes well after the window has run its SYS_DISC,
    // so the opening's SYS_CONN is still queued when the device stops.
    StartSim({}, {}, [](modemsim::Simulator& s) { s.delayNext("AT", 300); });
    // Initialize's SYS_DISC to both windows; the agent's asks for the opening.
    ASSERT_TRUE(loop.WaitForPosted(2, 10000));
    ASSERT_EQ(2u, loop.RunPending());
    // The opening's SYS_CONN.
    ASSERT_TRUE(loop.WaitForPosted(1, 10000));
    agent->StopDevice();
    Idle(20000);
    EXPECT_EQ((std::vector<int>{SYS_DISC, SYS_NODEV}), States());
    EXPECT_EQ(SYS_NODEV, agent->State());
    EXPECT_EQ(nullptr, conn.GetMeDrv());
}

TEST_F(AgentSimTest, StopDeviceWhileACommandRuns) {
    StartSim();
    ASSERT_TRUE(Registered());
    sim->withholdNext("AT+CGMR");
    ASSERT_EQ(0, agent->GetVersionInfo(rec.hwnd(), kReply, 3, 0));
    ASSERT_TRUE(sim->waitForCommand("AT+CGMR", 5000));
    sim->hangUp();
    agent->StopDevice();
    EXPECT_EQ(RESULT_CANCELLED, ReplyCode(AwaitReply(3).wParam));
    ASSERT_TRUE(Reached(SYS_NODEV));
    EXPECT_EQ(nullptr, conn.GetMeDrv());
    // With no port the timers open nothing.
    loop.Advance(20000);
    loop.RunPending();
    EXPECT_EQ(nullptr, conn.GetMeDrv());
    EXPECT_EQ(SYS_NODEV, LastState());
}

PhoneBookItem Contact(const QString& name, const QString& number, int index) {
    PhoneBookItem item;
    item.SetNameNumber(name, number, kPbkNameUcs2);
    item.SetIndex(index);
    return item;
}

TEST_F(AgentSimTest, PhonebookItemsWrittenReadReplacedErased) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    const QString sm = QStringLiteral("SM");
    PhoneBookItem alice = Contact(QStringLiteral("Alice Ängström"), QStringLiteral("+4930123456"), 5);
    ASSERT_EQ(0, agent->WritePBK(rec.hwnd(), kReply, 31, &alice, sm, 310));
    EXPECT_EQ((ItemReply{0, 1, 310}), AwaitItem(31));

    PhoneBookItem back;
    ASSERT_EQ(0, agent->ReadPBK(rec.hwnd(), kReply, 32, &back, sm, 5, 320));
    EXPECT_EQ((ItemReply{0, 1, 320}), AwaitItem(32));
    QString name, number;
    back.GetNameNumber(name, number);
    EXPECT_EQ(QStringLiteral("Alice Ängström"), name);
    EXPECT_EQ(QStringLiteral("+4930123456"), number);
    EXPECT_EQ(sm, back.GetStorage());

    // The new content is the request's own copy: the caller's may change.
    // The stored contact is copied too and the caller's is left as it is,
    // also after the reply: the agent's thread never writes it (the window
    // thread reads it meanwhile); the caller applies the new content.
    PhoneBookItem bob = Contact(QStringLiteral("Bob"), QStringLiteral("5550100"), 5);
    bob.SetStorage(sm);
    ASSERT_EQ(0, agent->ReplacePBK(rec.hwnd(), kReply, 33, &back, bob, 330));
    bob.SetNameNumber(QStringLiteral("Mallory"), QStringLiteral("666"), kPbkNameUcs2);
    EXPECT_EQ((ItemReply{0, 1, 330}), AwaitItem(33));
    EXPECT_EQ(QStringLiteral("Alice Ängström"), back.GetName());
    PhoneBookItem again;
    ASSERT_EQ(0, agent->ReadPBK(rec.hwnd(), kReply, 34, &again, sm, 5, 340));
    EXPECT_EQ((ItemReply{0, 1, 340}), AwaitItem(34));
    again.GetNameNumber(name, number);
    EXPECT_EQ(QStringLiteral("Bob"), name);
    EXPECT_EQ(QStringLiteral("5550100"), number);

    ASSERT_EQ(0, agent->ErasePBK(rec.hwnd(), kReply, 35, &again, 350));
    EXPECT_EQ((ItemReply{0, 1, 350}), AwaitItem(35));
    PhoneBookItem gone;
    ASSERT_EQ(0, agent->ReadPBK(rec.hwnd(), kReply, 36, &gone, sm, 5, 360));
    // An empty location is no error: no entry, result 0.
    EXPECT_EQ((ItemReply{0, 0, 360}), AwaitItem(36));
    // An error answer is no empty location: its code comes back.
    sim->replyError("AT+CPBR=5", "+CME ERROR: 14");
    ASSERT_EQ(0, agent->ReadPBK(rec.hwnd(), kReply, 37, &gone, sm, 5, 370));
    EXPECT_EQ((ItemReply{14, 0, 370}), AwaitItem(37));
}

// A replace cleared before it runs answers 32514 and frees its copy of the
// new content (the sanitizer and the live count see a leak).
TEST_F(AgentSimTest, ReplaceClearedBeforeItRunsFreesItsCopy) {
    StartSim();
    ASSERT_TRUE(Registered());
    sim->withholdNext("AT+CGSN");
    ASSERT_EQ(0, agent->QueryIMEI(rec.hwnd(), kReply, 1, 0));
    ASSERT_TRUE(sim->waitForCommand("AT+CGSN", 5000));
    PhoneBookItem stored = Contact(QStringLiteral("Old"), QStringLiteral("5550001"), 3);
    ASSERT_EQ(0, agent->ReplacePBK(rec.hwnd(), kReply, 2, &stored,
                                   Contact(QStringLiteral("New"), QStringLiteral("5550002"), 3), 77));
    ASSERT_EQ(0, agent->Close(rec.hwnd(), kReply, 9, nullptr, 0));
    EXPECT_EQ((ItemReply{RESULT_CANCELLED, 0, 77}), AwaitItem(2));
    EXPECT_EQ(QStringLiteral("Old"), stored.GetName());
    AwaitReply(9);
    EXPECT_FALSE(sim->waitForCommand("AT+CPBW", 0));
}

TEST_F(AgentSimTest, TwoPartMessageSentThroughTheAgent) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    const QString text = QString(100, u'a') + QString(100, u'b');
    SMSMessage msg;
    msg.SetNumber(QStringLiteral("+4915550199"));
    msg.SetTextW(text, 0);
    ASSERT_EQ(0, agent->SendSMS(rec.hwnd(), kReply, 41, &msg, 410));
    EXPECT_EQ((ItemReply{0, 1, 410}), AwaitItem(41));
    EXPECT_EQ(kSmsSent, msg.GetStatus());
    const std::vector<std::string> pdus = sim->withState([](modemsim::ModemState& st) { return st.sms.sent; });
    ASSERT_EQ(2u, pdus.size());
    // Both parts carry one concatenation element {0, 3, ref, 2, seq}.
    QString joined;
    std::vector<std::string> headers;
    for (size_t i = 0; i < pdus.size(); ++i) {
        SCOPED_TRACE(i);
        SmsFields f;
        ASSERT_TRUE(DecodeSmsPdu(f, pdus[i]));
        EXPECT_EQ("+4915550199", f.peer.Digits());
        headers.push_back(f.userDataHeader);
        joined += !f.wideText.isEmpty()
                      ? f.wideText
                      : QString::fromLatin1(f.narrowText.data(), static_cast<qsizetype>(f.narrowText.size()));
    }
    ASSERT_EQ(5u, headers[0].size());
    const char ref = headers[0][2];
    EXPECT_EQ(std::string({0, 3, ref, 2, 1}), headers[0]);
    EXPECT_EQ(std::string({0, 3, ref, 2, 2}), headers[1]);
    EXPECT_EQ(text, joined);
}

TEST_F(AgentSimTest, MessagesWrittenReadReplacedErased) {
    StartSim();
    ASSERT_TRUE(FullyStarted());
    const QString sm = QStringLiteral("SM");
    auto stored = [&] { return sim->withState([](modemsim::ModemState& st) { return st.sms.messages.size(); }); };
    SMSMessage draft;
    draft.SetNumber(QStringLiteral("+4915550199"));
    draft.SetTextW(QStringLiteral("first draft"), 0);
    ASSERT_EQ(0, agent->WriteSMS(rec.hwnd(), kReply, 51, &draft, sm, 510));
    EXPECT_EQ((ItemReply{0, 1, 510}), AwaitItem(51));
    ASSERT_EQ(1u, draft.GetIndexList().size());
    const int index = draft.GetIndexList()[0];

    SMSMessage back;
    ASSERT_EQ(0, agent->ReadSMS(rec.hwnd(), kReply, 52, &back, draft.GetStorage(), index, 520));
    EXPECT_EQ((ItemReply{0, 1, 520}), AwaitItem(52));
    QString text;
    back.GetTextW(text);
    EXPECT_EQ(QStringLiteral("first draft"), text);

    draft.SetTextW(QStringLiteral("second draft"), 0);
    ASSERT_EQ(0, agent->ReplaceSMS(rec.hwnd(), kReply, 53, &draft, 530));
    EXPECT_EQ((ItemReply{0, 1, 530}), AwaitItem(53));
    ASSERT_EQ(1u, draft.GetIndexList().size());
    EXPECT_EQ(1u, stored());
    ASSERT_EQ(0, agent->ReadSMS(rec.hwnd(), kReply, 54, &back, draft.GetStorage(), draft.GetIndexList()[0], 540));
    EXPECT_EQ((ItemReply{0, 1, 540}), AwaitItem(54));
    back.GetTextW(text);
    EXPECT_EQ(QStringLiteral("second draft"), text);

    ASSERT_EQ(0, agent->EraseSMS(rec.hwnd(), kReply, 55, &draft, 550));
    EXPECT_EQ((ItemReply{0, 1, 550}), AwaitItem(55));
    EXPECT_EQ(0u, stored());
}

// The pause between the first start-up stage and the PIN query: five
// seconds, shortened only by a test knob within that span.
struct PinPause {
    const char* knob;  // TWL_TEST_PIN_DELAY_MS; null: not set
    int64_t ms;        // the pause that must follow
};

void PrintTo(const PinPause& p, std::ostream* os) {
    *os << (p.knob ? "\"" + std::string(p.knob) + "\"" : std::string("unset")) << " -> " << p.ms << " ms";
}

class PinPauseTest : public AgentSimTest, public ::testing::WithParamInterface<PinPause> {
protected:
    void SetUp() override {
        AgentSimTest::SetUp();
        if (GetParam().knob)
            setenv(modemsim::kPinPauseVariable, GetParam().knob, 1);
        else
            unsetenv(modemsim::kPinPauseVariable);
    }
    void TearDown() override {
        unsetenv(modemsim::kPinPauseVariable);
        AgentSimTest::TearDown();
    }
};

TEST_P(PinPauseTest, PinQueryFollowsTheFirstStageAfterThePause) {
    twl::TraceCapture trace;
    StartSim();
    ASSERT_TRUE(Pump([&] { return trace.text().find("init stage 1, ok") != std::string::npos; }));
    const int64_t stageEnd = loop.Now();
    auto asked = [&] { return sim->waitForCommand("AT+CPIN?", 0); };
    ASSERT_FALSE(asked());
    if (GetParam().ms < 5000) {
        // The virtual clock moves by the pause alone (a timer's shortest
        // period is 1 ms); the query follows.
        loop.Advance(std::max<int64_t>(GetParam().ms, 1));
        EXPECT_TRUE(loop.RunUntil(asked, 20000, 0)) << "no PIN query after " << GetParam().ms << " ms";
    } else {
        // A timer never fires before it is due on the virtual clock.
        ASSERT_TRUE(Pump(asked));
        EXPECT_GE(loop.Now() - stageEnd, GetParam().ms);
    }
    EXPECT_TRUE(Registered()) << "last state " << LastState();
}

INSTANTIATE_TEST_SUITE_P(Knob, PinPauseTest,
                         ::testing::Values(PinPause{nullptr, 5000}, PinPause{"", 5000}, PinPause{"0", 0},
                                           PinPause{"1200", 1200}, PinPause{"5000", 5000},
                                           PinPause{"6000", 5000}, PinPause{"-1", 5000},
                                           PinPause{"12abc", 5000}));

// The same start-up in real time on the program's Qt loop.
TEST(AgentRealTimeTest, StartUpOnTheQtLoop) {
    int argc = 1;
    char name[] = "agent";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const int64_t baseline = CRefCounted::LiveCount();
    modemsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    setenv("TWL_DEV_ROOT", sim.devRoot().c_str(), 1);
    setenv(modemsim::kPinPauseVariable, "0", 1);
    {
        twl::QtLoop loop;
        Connection conn;
        Recorder rec(loop);
        CBrenvik agent(loop, conn);
        agent.Initialize(QString(), 0, {}, {}, {}, {}, -1);
        agent.RegisterURC(URC_SYSSTATE, rec.hwnd(), kUrc);
        agent.Initialize(kPort, 0, QString(), QString(), QStringLiteral("IP"), QStringLiteral("internet"), 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        auto registered = [&] {
            const auto got = rec.With(kUrc);
            return !got.empty() && got.back().As<CUrcSysState>()->m_value.first > SYS_NETREADY;
        };
        while (!registered() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        EXPECT_TRUE(registered());
        agent.Close(rec.hwnd(), kReply, 1, nullptr, 0);
        while (agent.GetSafeHwnd() != nullptr && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        EXPECT_EQ(nullptr, agent.GetSafeHwnd());
        QCoreApplication::processEvents();
    }
    sim.stop();
    unsetenv("TWL_DEV_ROOT");
    unsetenv(modemsim::kPinPauseVariable);
    EXPECT_EQ(baseline, CRefCounted::LiveCount());
}

}  // namespace
