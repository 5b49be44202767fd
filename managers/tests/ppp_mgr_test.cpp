// The dial-up manager over the simulated dial service: connect, drop,
// reconnect, adoption, failures, the readiness rules and the statistics it
// drives.

#include "managers/conn_mgr.h"
#include "managers/dev_discovery.h"
#include "managers/ppp_mgr.h"
#include "managers/sim_dial_backend.h"
#include "managers/tests/fake_system.h"

#include "modem/link/base_services.h"
#include "platform/com_ports.h"
#include "platform/msg_loop.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <span>
#include <thread>

#include <unistd.h>

namespace {

// Records what the manager reports and answers what it asks.
class Owner : public ConnMgrOwner {
public:
    void UpdateState(int type, int state, const QString* text) override {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(type, CONN_TYPE_PPP);
        states.push_back(state);
        lastText = text ? *text : QString();
        changed_.notify_all();
    }
    void NotifySignal(int, int) override {}
    void PostConnNotify(int type, int code, twl::LPARAM lParam) override {
        std::lock_guard lock(mutex_);
        if (type == CONN_TYPE_PPP && code == CONN_NOTIFY_STATISTICS) {
            ++statisticsPosts;
            if (lParam == 1) ++sessionsClosed;
        }
        changed_.notify_all();
    }
    int GetManagerState(int) override { return ndisState; }
    void GetProfiles(std::vector<DialProfile>&, QString&) override {}
    bool IsMbim() const override { return true; }

    // Waits until the manager has reported the state (since index from).
    bool WaitState(int state, size_t from = 0, int ms = 5000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (size_t i = from; i < states.size(); ++i)
                if (states[i] == state) return true;
            return false;
        });
    }
    bool WaitFor(std::function<bool()> pred, int ms = 5000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), pred);
    }
    size_t Count() {
        std::lock_guard lock(mutex_);
        return states.size();
    }
    int Posts() {
        std::lock_guard lock(mutex_);
        return statisticsPosts;
    }
    QString Text() {
        std::lock_guard lock(mutex_);
        return lastText;
    }

    std::vector<int> states;
    QString lastText;
    int statisticsPosts = 0;
    int sessionsClosed = 0;
    std::atomic<int> ndisState{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The worker's wait on a clock the test moves: an interval passes only when
// the test ticks, and only for a wait that has a time-out at all.
class HandPoll {
public:
    static constexpr int kBusy = -2;  // the worker is not waiting

    int Wait(std::span<twl::Event* const> events, int timeoutMs) {
        {
            std::lock_guard lock(mutex_);
            waiting_ = timeoutMs;
            changed_.notify_all();
        }
        std::vector<twl::Event*> all(events.begin(), events.end());
        if (timeoutMs >= 0)
            all.push_back(&tick_);
        else
            tick_.Reset();  // a tick meant for a wait that just ended
        const int which = twl::WaitForAny(all, -1);
        std::lock_guard lock(mutex_);
        waiting_ = kBusy;
        if (which < static_cast<int>(events.size()))
            ++woken_;
        return which == static_cast<int>(events.size()) ? -1 : which;
    }
    // Waits until the worker waits with this time-out (-1: none); with
    // wokenBefore, only in a wait begun after one of its events woke it
    // past that count (a change posted while it still sat in an older
    // wait of the same time-out).
    ::testing::AssertionResult WaitUntilWaiting(int timeoutMs, int wokenBefore = -1) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::seconds(5),
                              [&] { return waiting_ == timeoutMs && woken_ > wokenBefore; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the worker waits with " << waiting_;
    }
    // How often one of the worker's own events ended its wait.
    int Woken() {
        std::lock_guard lock(mutex_);
        return woken_;
    }
    // One interval passes: true when a wait with a time-out ends by it.
    bool Tick() {
        std::lock_guard lock(mutex_);
        if (waiting_ < 0) return false;
        waiting_ = kBusy;
        tick_.Set();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = kBusy;
    int woken_ = 0;
    twl::Event tick_{twl::Event::Mode::AutoReset};
};

// Milliseconds from a time to the next local midnight, by Qt's calendar.
int MsToMidnight(int64_t now) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(now);
    return static_cast<int>((t.date().addDays(1).startOfDay().toSecsSinceEpoch() - now) * 1000);
}

class PppMgrTest : public ::testing::Test {
protected:
    void Start(int pollMs = 20, HandPoll* poll = nullptr) {
        auto backend = std::make_unique<SimDialBackend>();
        sim_ = backend.get();
        CPppMgr::Deps deps;
        deps.backend = std::move(backend);
        deps.store = std::make_unique<DialStore>(nullptr, twl::MakeFileSecretStore((sys_.Home() / "s").string()));
        deps.findModem = [this](int& com, QString& name) {
            if (!modemVisible_) return false;
            com = 1;
            name = "Tarnwell Sim Modem";
            return true;
        };
        deps.clock = [this] { return now_.load(); };
        deps.pollMs = pollMs;
        deps.progressSaveMs = 3 * pollMs;
        deps.modemRetryMs = 5;
        if (poll) deps.wait = [poll](std::span<twl::Event* const> events, int ms) { return poll->Wait(events, ms); };
        mgr_ = std::make_unique<CPppMgr>(std::move(deps));
        ASSERT_TRUE(mgr_->Init(&owner_));
    }
    void WithProfile(const DialProfile& p = {"Home", "internet.example", "", "alice", "pw"}) {
        ASSERT_TRUE(mgr_->AddProfile(p));
        ASSERT_TRUE(mgr_->SetDefaultProfile(p.name));
    }
    void Ready() {
        mgr_->SetSysState(3);
        ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY));
    }
    // Started on the hand-moved poll, idle, then dialled and connected with
    // counters at 0.
    void ConnectOnHandPoll() {
        Start(1000, &handPoll_);
        WithProfile();
        Ready();
        // Idle first, so that the wait of one interval after it is the one after the dial.
        ASSERT_TRUE(handPoll_.WaitUntilWaiting(MsToMidnight(now_)));
        ASSERT_TRUE(mgr_->Connect(nullptr));
        ASSERT_TRUE(handPoll_.WaitUntilWaiting(1000));
        sim_->SetCounters({0, 0, 0});
        ASSERT_TRUE(sim_->CompleteDial());
        ASSERT_TRUE(owner_.WaitState(CONN_STATE_CONNECTED));
    }
    void TearDown() override { mgr_.reset(); }

    fake::System sys_;
    Owner owner_;
    SimDialBackend* sim_ = nullptr;
    std::atomic<bool> modemVisible_{true};
    std::atomic<int64_t> now_{1781000000};
    HandPoll handPoll_;  // outlives the manager's worker
    std::unique_ptr<CPppMgr> mgr_;
};

TEST_F(PppMgrTest, ConnectDropReconnect) {
    sys_.SetHardwareKey("PPPIPTYPE", "3");
    Start();
    WithProfile();
    Ready();

    size_t mark = owner_.Count();
    ASSERT_TRUE(mgr_->Connect(nullptr));
    ASSERT_TRUE(owner_.WaitFor([&] { return !sim_->Dials().empty(); }));
    DialRequest r = sim_->Dials()[0];
    EXPECT_EQ(r.entryName, "Home");
    EXPECT_EQ(r.number, "*99#");  // the profile has no number
    EXPECT_EQ(r.initLine, "AT+CGDCONT=1,\"IPV4V6\",\"internet.example\",\"\",0,0");
    EXPECT_EQ(r.user, "alice");
    EXPECT_EQ(r.password, "pw");
    EXPECT_EQ(r.protocols, 3);
    EXPECT_EQ(r.device, twl::ComNumberToDevicePath(1));
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_CONNECTING);
    EXPECT_EQ(mgr_->InterfaceName(), "") << "no link while dialling";

    sim_->SetCounters({1000, 5000, 90000});
    sim_->SetInterfaceName("ppp4");
    ASSERT_TRUE(sim_->CompleteDial());
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_CONNECTED, mark));
    EXPECT_EQ(owner_.Text(), "Home");
    EXPECT_EQ(mgr_->InterfaceName(), "ppp4");
    ASSERT_TRUE(owner_.WaitFor([&] { return mgr_->GetStatistics().bytesReceived == 5000; }));

    // The line drops: the poll notices, hangs up and records the session.
    mark = owner_.Count();
    now_ += 5;
    sim_->Drop();
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY, mark));
    EXPECT_EQ(mgr_->InterfaceName(), "");
    ASSERT_TRUE(owner_.WaitFor([&] { return owner_.sessionsClosed == 1; }));
    TrafficStatistics st = mgr_->GetStatistics();
    ASSERT_EQ(st.sessions.size(), 1u);
    EXPECT_EQ(st.sessions[0].endTime - st.sessions[0].startTime, 90u);
    EXPECT_EQ(st.sessions[0].bytesReceived, 5000u);

    // And connects again.
    mark = owner_.Count();
    ASSERT_TRUE(mgr_->Connect(nullptr));
    ASSERT_TRUE(owner_.WaitFor([&] { return sim_->Dials().size() == 2; }));
    ASSERT_TRUE(sim_->CompleteDial());
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_CONNECTED, mark));

    // A user's disconnect hangs up and waits for the end.
    sim_->SetHangUpLinger(3);
    mark = owner_.Count();
    ASSERT_TRUE(mgr_->Disconnect());
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY, mark));
    EXPECT_GE(sim_->HangUps(), 2);
    EXPECT_EQ(mgr_->ActiveProfileName(), "");
}

TEST_F(PppMgrTest, FailedDialsEndInStateFourAndMayRetry) {
    Start();
    WithProfile({"Home", "internet", "*99***1#", "", ""});
    Ready();
    // The service refuses the dial at once.
    sim_->SetDialError(633);
    size_t mark = owner_.Count();
    ASSERT_TRUE(mgr_->Connect(nullptr));
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_FAILED, mark));
    EXPECT_EQ(sim_->Dials().back().number, "*99***1#");

    // State 4 counts as ready; the dial fails later through the callback.
    mark = owner_.Count();
    ASSERT_TRUE(mgr_->Connect(nullptr));
    ASSERT_TRUE(owner_.WaitFor([&] { return sim_->Dials().size() == 2; }));
    ASSERT_TRUE(sim_->CompleteDial(691));
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_FAILED, mark));
}

TEST_F(PppMgrTest, DisconnectEndsADialWaitingForTheModem) {
    Start(300);
    WithProfile();
    Ready();
    // The port vanishes; before the manager notices, the user connects.
    modemVisible_ = false;
    sim_->SetModemPresent(false, false);
    size_t mark = owner_.Count();
    ASSERT_TRUE(mgr_->Connect(nullptr));
    ASSERT_TRUE(mgr_->Disconnect());
    ASSERT_TRUE(owner_.WaitFor([&] {
        for (size_t i = mark; i < owner_.states.size(); ++i)
            if (owner_.states[i] <= CONN_STATE_FAILED) return true;
        return false;
    }));
    EXPECT_TRUE(sim_->Dials().empty());
    // The modem comes back: nothing dials by itself.
    modemVisible_ = true;
    sim_->SetModemPresent(true);
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY, mark));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sim_->Dials().empty());
}

TEST_F(PppMgrTest, ProfileTextsThatCannotBeSentAreNeverDialled) {
    // Written by hand (or by an older program): the checks of the profile
    // operations never saw them.
    {
        std::ofstream(GetConfigPath("connection.ini").toStdString())
            << "[Default_profile]\nname=Bad\n[Operators]\n0=Bad\n[Bad]\n"
               "apn=internet\",\"x\"\r\nATH\nnumber=*99#\nusername=u\npassword=\n";
    }
    // Loading gives such a profile the checks of a saved one and leaves it
    // out: there is no profile to dial.
    Start();
    mgr_->SetSysState(3);
    ASSERT_TRUE(owner_.WaitState(1));
    EXPECT_FALSE(mgr_->Connect(nullptr));
    EXPECT_TRUE(sim_->Dials().empty());

    for (const char* apn : {"a\"b", "a\rb", "a\nb", "a,b", "a b"})
        EXPECT_FALSE(CPppMgr::ModemUserInit("IPV4V6", apn).has_value()) << apn;
    EXPECT_FALSE(CPppMgr::ModemUserInit("IP\"", "apn").has_value());
}

TEST_F(PppMgrTest, ReadinessRules) {
    Start();
    // No profile: state 1.
    mgr_->SetSysState(3);
    ASSERT_TRUE(owner_.WaitState(1));
    EXPECT_FALSE(mgr_->Connect(nullptr));
    WithProfile();
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY));

    // The network goes while connected: the poll hangs up, state 2.
    ASSERT_TRUE(mgr_->Connect(nullptr));
    ASSERT_TRUE(owner_.WaitFor([&] { return !sim_->Dials().empty(); }));
    sim_->CompleteDial();
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_CONNECTED));
    size_t mark = owner_.Count();
    mgr_->SetSysState(2);
    ASSERT_TRUE(owner_.WaitState(2, mark));
    EXPECT_EQ(sim_->HangUps(), 1);

    // No dial service at all: state 0.
    mark = owner_.Count();
    sim_->SetServiceAvailable(false);
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_UNAVAILABLE, mark));
    EXPECT_FALSE(mgr_->Connect(nullptr));
}

TEST_F(PppMgrTest, AdoptsAConnectionMadeOutsideOnTheSamePort) {
    Start();
    WithProfile();
    Ready();
    // One on another port is left alone.
    sim_->AddOutsideConnection("Other", "/dev/ttyS9");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_READY);

    size_t mark = owner_.Count();
    DialHandle outside = sim_->AddOutsideConnection("Outside", twl::ComNumberToDevicePath(1));
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_CONNECTED, mark));
    EXPECT_EQ(owner_.Text(), "Outside");
    EXPECT_TRUE(outside);

    // A disconnect hangs up the adopted connection too.
    mark = owner_.Count();
    ASSERT_TRUE(mgr_->Disconnect());
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY, mark));
    EXPECT_EQ(sim_->HangUps(), 1);
}

TEST_F(PppMgrTest, StatisticsFollowTheNetworkInterfaceWhenPppIsDown) {
    Start();
    owner_.ndisState = CONN_STATE_CONNECTED;
    mgr_->NdisStateChanged();
    ASSERT_TRUE(owner_.WaitFor([&] { return mgr_->GetStatistics().duration >= 100; }));
    owner_.ndisState = CONN_STATE_READY;
    mgr_->NdisStateChanged();
    ASSERT_TRUE(owner_.WaitFor([&] { return owner_.sessionsClosed == 1; }));
    EXPECT_EQ(mgr_->GetStatistics().sessions.size(), 1u);
    EXPECT_GT(owner_.statisticsPosts, 1);
}

TEST_F(PppMgrTest, ThePollRunsOnlyWhileThereIsAConnectionToFollow) {
    HandPoll& poll = handPoll_;
    Start(1000, &poll);
    WithProfile();
    Ready();

    // Idle and ready: the worker waits until the next day begins.
    ASSERT_TRUE(poll.WaitUntilWaiting(MsToMidnight(now_)));
    const int idlePosts = owner_.Posts();

    // A dial and its connection are followed each interval.
    ASSERT_TRUE(mgr_->Connect(nullptr));
    ASSERT_TRUE(poll.WaitUntilWaiting(1000));  // after the dial was made
    ASSERT_EQ(sim_->Dials().size(), 1u);
    sim_->SetCounters({10, 20, 3000});
    ASSERT_TRUE(sim_->CompleteDial());
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_CONNECTED));
    ASSERT_TRUE(poll.WaitUntilWaiting(1000));
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(owner_.WaitFor([&] { return owner_.statisticsPosts > idlePosts; }));

    // After the hang-up one more step records the session; then idle again.
    size_t mark = owner_.Count();
    ASSERT_TRUE(mgr_->Disconnect());
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY, mark));
    ASSERT_TRUE(poll.WaitUntilWaiting(1000));
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(owner_.WaitFor([&] { return owner_.sessionsClosed == 1; }));
    ASSERT_TRUE(poll.WaitUntilWaiting(MsToMidnight(now_)));

    // The network-interface connection is followed while it is up.
    owner_.ndisState = CONN_STATE_CONNECTED;
    mgr_->NdisStateChanged();
    ASSERT_TRUE(poll.WaitUntilWaiting(1000));
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(poll.WaitUntilWaiting(1000));
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(owner_.WaitFor([&] { return mgr_->GetStatistics().duration == 2000; }));  // both steps ran
    // The worker may still sit in the wait the last step began: the next
    // tick is for the wait after it took the change.
    const int woken = poll.Woken();
    owner_.ndisState = CONN_STATE_READY;
    mgr_->NdisStateChanged();
    ASSERT_TRUE(poll.WaitUntilWaiting(1000, woken));
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(owner_.WaitFor([&] { return owner_.sessionsClosed == 2; }));
    ASSERT_TRUE(poll.WaitUntilWaiting(MsToMidnight(now_)));
}

// While nothing is connected the totals still turn to a new day at
// midnight: the worker wakes then, its step rolls them over and tells the
// pages; a reading after midnight is of the new day in any case.
TEST_F(PppMgrTest, TheDailyTotalsTurnAtMidnightWhileNothingIsConnected) {
    HandPoll& poll = handPoll_;
    ASSERT_NO_FATAL_FAILURE(ConnectOnHandPoll());
    ASSERT_TRUE(poll.WaitUntilWaiting(1000));
    sim_->SetCounters({4000, 9000, 1000});
    ++now_;
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(owner_.WaitFor([&] { return mgr_->GetStatistics().totals.DailyRx == 9000; }));
    const size_t mark = owner_.Count();
    ASSERT_TRUE(mgr_->Disconnect());
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY, mark));
    ASSERT_TRUE(poll.WaitUntilWaiting(1000));
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(owner_.WaitFor([&] { return owner_.sessionsClosed == 1; }));

    ASSERT_TRUE(poll.WaitUntilWaiting(MsToMidnight(now_)));
    const uint64_t yearly = mgr_->GetStatistics().totals.YearlyRx;
    now_ += MsToMidnight(now_) / 1000 + 5;  // five seconds into the next day
    EXPECT_EQ(mgr_->GetStatistics().totals.DailyRx, 0u) << "read after midnight";
    const int posts = owner_.statisticsPosts;
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(owner_.WaitFor([&] { return owner_.statisticsPosts > posts; })) << "the pages are told";
    EXPECT_EQ(mgr_->GetStatistics().totals.DailyRx, 0u);
    EXPECT_EQ(mgr_->GetStatistics().totals.YearlyRx, yearly) << "the same year";
    ASSERT_TRUE(poll.WaitUntilWaiting(MsToMidnight(now_))) << "and waits for the next midnight";
}

// The counted bytes and the session records reach the files while the
// program runs: every few polls of a running session (its record as it
// stands), and when it closes; a kill loses at most those few polls.
TEST_F(PppMgrTest, TheTotalsAndRecordsAreSavedWhileASessionRunsAndWhenItCloses) {
    HandPoll& poll = handPoll_;
    ASSERT_NO_FATAL_FAILURE(ConnectOnHandPoll());
    const auto savedRx = [] { return GetConfigInt64("Statistics", "DailyRx", 0, "connection.ini"); };
    const auto recordEnd = [] { return GetConfigInt("Session0", "EndTime", 0, "SessionRecords.ini"); };
    for (int step = 1; step <= 3; ++step) {
        EXPECT_EQ(savedRx(), 0) << "saved after " << step - 1 << " polls";
        ASSERT_TRUE(poll.WaitUntilWaiting(1000));
        sim_->SetCounters({uint32_t(100 * step), uint32_t(1000 * step), uint32_t(1000 * step)});
        ++now_;
        ASSERT_TRUE(poll.Tick());
        ASSERT_TRUE(owner_.WaitFor([&] { return mgr_->GetStatistics().duration == uint32_t(1000 * step); }));
    }
    // The third poll saved the totals, then the running session as a record.
    ASSERT_TRUE(owner_.WaitFor([&] { return recordEnd() != 0; }));
    EXPECT_EQ(recordEnd(), now_.load());
    EXPECT_EQ(GetConfigInt("Session0", "Rx", 0, "SessionRecords.ini"), 3000);
    EXPECT_EQ(savedRx(), 3000);

    // The session closes: its record is saved as it ends.
    const size_t mark = owner_.Count();
    ASSERT_TRUE(mgr_->Disconnect());
    ASSERT_TRUE(owner_.WaitState(CONN_STATE_READY, mark));
    ASSERT_TRUE(poll.WaitUntilWaiting(1000));
    now_ += 10;
    ASSERT_TRUE(poll.Tick());
    ASSERT_TRUE(owner_.WaitFor([&] { return owner_.sessionsClosed == 1; }));
    EXPECT_EQ(recordEnd(), now_.load());
    EXPECT_EQ(GetConfigInt("Session1", "EndTime", 0, "SessionRecords.ini"), 0) << "the running record stays";
}

TEST_F(PppMgrTest, SaveRecordsARunningConnection) {
    Start();
    WithProfile();
    Ready();
    ASSERT_TRUE(mgr_->Connect(nullptr));
    ASSERT_TRUE(owner_.WaitFor([&] { return !sim_->Dials().empty(); }));
    sim_->SetCounters({10, 20, 30000});
    sim_->CompleteDial();
    ASSERT_TRUE(owner_.WaitFor([&] { return mgr_->GetStatistics().duration == 30000; }));
    mgr_->Save();
    EXPECT_EQ(GetConfigInt("Session0", "EndTime", 0, "SessionRecords.ini") -
                  GetConfigInt("Session0", "StartTime", 0, "SessionRecords.ini"),
              30);
    QString name;
    GetConfigString("Operators", "0", "", name, 261, "connection.ini");
    EXPECT_EQ(name, "Home");
}

}  // namespace

namespace {

// The connection manager over the real dial-up manager: an automatic
// connection dials, and its end reaches the listeners.
class PppFactory : public ConnMgrFactory {
public:
    explicit PppFactory(std::unique_ptr<CPppMgr> ppp) : ppp_(std::move(ppp)) {}
    std::unique_ptr<DialupConnMgr> CreateDialup() override { return std::move(ppp_); }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override { return nullptr; }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind) override { return nullptr; }

private:
    std::unique_ptr<CPppMgr> ppp_;
};

TEST(PppThroughConnMgrTest, SmartConnectDialsAndReportsTheEnd) {
    fake::System sys;
    sys.SetHardwareKey("DeviceType", "0");
    auto backend = std::make_unique<SimDialBackend>();
    SimDialBackend* sim = backend.get();
    CPppMgr::Deps deps;
    deps.backend = std::move(backend);
    deps.store = std::make_unique<DialStore>(nullptr, twl::MakeFileSecretStore((sys.Home() / "s").string()));
    deps.findModem = [](int& com, QString& name) {
        com = 1;
        name = "Tarnwell Sim Modem";
        return true;
    };
    deps.pollMs = 20;
    PppFactory factory(std::make_unique<CPppMgr>(std::move(deps)));
    CConnMgr conn(factory, [] { return int(DEV_KIND_MBIM); });
    conn.Init();
    ASSERT_TRUE(conn.AddProfile({"Home", "internet", "", "", ""}));
    ASSERT_TRUE(conn.SetDefaultProfile("Home"));
    conn.SetSysState(3);
    for (int i = 0; i < 15000 && !conn.IsReady(CONN_TYPE_PPP); ++i) usleep(2000);
    ASSERT_TRUE(conn.IsReady(CONN_TYPE_PPP));

    twl::ManualLoop loop;
    std::vector<std::pair<twl::WPARAM, twl::LPARAM>> ends;
    twl::HWND w = twl::CreateMessageWindow(loop, [&](twl::HWND, twl::UINT, twl::WPARAM wp, twl::LPARAM lp) {
        if ((wp & 0xff) == CONN_NOTIFY_ATTEMPT_END) ends.emplace_back(wp, lp);
        return twl::LRESULT{0};
    });
    conn.AddListener(w, twl::WM_USER + 1, ConnTypeBit(CONN_TYPE_SELF));
    ASSERT_TRUE(conn.SmartConnect(nullptr));
    for (int i = 0; i < 15000 && sim->Dials().empty(); ++i) usleep(2000);
    ASSERT_EQ(sim->Dials().size(), 1u);
    ASSERT_TRUE(sim->CompleteDial());
    ASSERT_TRUE(loop.WaitForPosted(1, 5000));
    loop.RunPending();
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends[0], (std::pair<twl::WPARAM, twl::LPARAM>{ConnNotifyWParam(CONN_TYPE_SELF, 128), 9}));
    EXPECT_EQ(conn.GetRecord(CONN_TYPE_PPP)->text, "Home");
    EXPECT_EQ(conn.DialupInterface(), "ppp0") << "the dial-up link's interface through the connection manager";
    twl::DestroyWindow(w);
}

}  // namespace
