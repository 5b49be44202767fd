// CNdisAdvMgr through the mobile-broadband library (libovilan.so) over the
// simulated service: the service reports from its own thread, the manager
// handles every event on its loop's thread.

#include "managers/ndis_mgr.h"

#include "libs/ovilan/mbn_profile.h"
#include "libs/ovilan/ovilan.h"
#include "libs/ovilan/sim_backend.h"
#include "managers/conn_mgr.h"
#include "managers/conn_mgr_factory.h"
#include "managers/dev_discovery.h"
#include "managers/tests/fake_conn_mgrs.h"
#include "managers/tests/fake_system.h"
#include "managers/tests/ndis_test_owner.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

using ovilan::SimBackend;

class NdisAdvMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_.Plug(fake::SimModem("1-2", 0, "TWLSIM0001"));
        sim_ = new SimBackend;  // the library takes it over
        sim_->AddInterface("wwan0", "001010123456789", false);
        OvilanSetBackend(sim_);
        mgr_ = std::make_unique<CNdisAdvMgr>(loop_);
    }
    void TearDown() override {
        if (mgr_)
            mgr_->DeInit();
        mgr_.reset();
        SetMBCallBack(nullptr, 0);
        OvilanSetBackend(nullptr);
    }

    // Init with the service's answer held, as a slow service gives it: Init
    // returns without the interface, which is found when its arrival comes.
    void InitAndAwaitArrival() {
        sim_->HoldOpen();
        ASSERT_TRUE(mgr_->Init(&owner_));
        ASSERT_FALSE(mgr_->InterfaceFound()) << "Init waited for the service";
        FromService([&] { sim_->AnswerOpen(); });
        ASSERT_TRUE(mgr_->InterfaceFound());
    }

    // The manager initialised with the modem's network ready.
    void StartReady() {
        InitAndAwaitArrival();
        ASSERT_TRUE(mgr_->InterfaceFound());
        mgr_->SetSysState(3);
        Settle();
        ASSERT_EQ(mgr_->GetState(), CONN_STATE_READY);
    }

    // Runs f on another thread, as the service reports, then lets the
    // manager's loop handle what it posted.
    template <class F>
    void FromService(F f) {
        std::thread(f).join();
        Settle();
    }
    void Settle() { loop_.RunPending(); }

    fake::System system_;
    twl::ManualLoop loop_;
    fake::NdisOwner owner_;
    SimBackend* sim_ = nullptr;
    std::unique_ptr<CNdisAdvMgr> mgr_;
};

TEST(NdisSignal, StrengthBecomesALevel) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1},  {8, 1},  {9, 2},  {16, 2}, {17, 3},
                                         {24, 3}, {25, 4}, {31, 4}, {32, 0}, {99, 0}, {-5, 0}};
    for (auto [strength, level] : cases)
        EXPECT_EQ(SignalLevel(strength), level) << strength;
}

TEST_F(NdisAdvMgrTest, DeviceIdComesFromTheHardwareSettings) {
    InitAndAwaitArrival();
    EXPECT_EQ(mgr_->DeviceId(), QStringLiteral("USB\\VID_1209&PID_7A57&MI_04"));
    EXPECT_TRUE(mgr_->InterfaceFound());
}

TEST_F(NdisAdvMgrTest, OlderSystemsHaveNoManager) {
    system_.WriteConfig("[software]\nOSVersion=6.0\n");
    EXPECT_FALSE(mgr_->Init(&owner_));
}

TEST_F(NdisAdvMgrTest, ConnectsAndDisconnectsWithEventsFromTheServiceThread) {
    StartReady();
    twl::TraceCapture trace;
    ASSERT_TRUE(mgr_->Connect(nullptr));
    EXPECT_NE(trace.text().find("apn=internet, username=alice, password=********"), std::string::npos)
        << trace.text();
    EXPECT_EQ(trace.text().find("s3cret"), std::string::npos);
    Settle();
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_CONNECTING);
    FromService([&] { sim_->CompleteConnect("wwan0", true); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_CONNECTED);
    EXPECT_EQ(mgr_->ProfileName(), QStringLiteral("Home"));
    EXPECT_TRUE(mgr_->Connect(nullptr));  // already connected: nothing more is asked
    ASSERT_TRUE(mgr_->Disconnect());
    Settle();
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_DISCONNECTING);
    FromService([&] { sim_->CompleteDisconnect("wwan0"); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_READY);
    EXPECT_EQ(owner_.States(), (std::vector<int>{3, 6, 9, 5, 3}));
    // Opened by Init and again by the scan the interface's arrival runs.
    EXPECT_EQ(sim_->Requests(),
              (std::vector<std::string>{"open", "open", "create", "connect profile Home", "disconnect"}));
    // The profile the service keeps carries the dial-up profile's settings.
    auto stored = ovilan::ReadProfileSettings(sim_->Profiles("wwan0").at(0));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->apn, "internet");
    EXPECT_EQ(stored->userName, "alice");
}

// A connect that ends deactivated failed: state 4, as dial-up and WiFi end.
TEST_F(NdisAdvMgrTest, AFailedConnectEndsFailed) {
    StartReady();
    ASSERT_TRUE(mgr_->Connect(nullptr));
    FromService([&] { sim_->CompleteConnect("wwan0", false); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_FAILED);
    EXPECT_EQ(owner_.States(), (std::vector<int>{3, 6, 4}));
    EXPECT_TRUE(owner_.Reason().startsWith("Failed to connect: ")) << qPrintable(owner_.Reason());
    // It may be tried again.
    ASSERT_TRUE(mgr_->Connect(nullptr));
    FromService([&] { sim_->CompleteConnect("wwan0", true); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_CONNECTED);
    EXPECT_EQ(owner_.Reason(), "");
}

// Until the modem's interface is found the type is unavailable, whatever the
// modem's network, and says what is missing; a connect is refused at once.
TEST_F(NdisAdvMgrTest, WithoutItsInterfaceTheTypeIsUnavailableAndSaysWhatIsMissing) {
    const struct {
        const char* name;
        std::function<void(SimBackend&)> setUp;
        const char* reason;
    } cases[] = {
        {"no service", [](SimBackend& s) { s.SetAvailable(false); },
         "Unavailable: the mobile-broadband service (ModemManager) is not running"},
        {"no answer yet", [](SimBackend& s) { s.HoldOpen(); },
         "Unavailable: waiting for the mobile-broadband service (ModemManager) to answer"},
        {"no interface of the modem", [](SimBackend& s) { s.RemoveInterface("wwan0"); },
         "Unavailable: the mobile-broadband service (ModemManager) lists no network interface of the modem"},
    };
    mgr_.reset();  // each case has a service and a manager of its own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sim = new SimBackend;
        sim->AddInterface("wwan0", "001010123456789", false);
        c.setUp(*sim);
        OvilanSetBackend(sim);
        fake::NdisOwner owner;
        CNdisAdvMgr mgr(loop_);
        ASSERT_TRUE(mgr.Init(&owner));
        ASSERT_FALSE(mgr.InterfaceFound());
        mgr.SetSysState(3);
        Settle();
        EXPECT_EQ(mgr.GetState(), CONN_STATE_UNAVAILABLE);
        EXPECT_EQ(owner.Reason().toStdString(), c.reason);
        EXPECT_FALSE(mgr.Connect(nullptr)) << "nothing can start";
        Settle();
        EXPECT_EQ(mgr.GetState(), CONN_STATE_UNAVAILABLE);
        EXPECT_TRUE(owner.States().empty()) << "no attempt was made";
        mgr.DeInit();
        SetMBCallBack(nullptr, 0);
        OvilanSetBackend(nullptr);
    }
}

// A service that has not answered yet leaves the type unavailable, saying
// so; its late answer completes the set-up and a connect then goes through.
TEST_F(NdisAdvMgrTest, ASlowServiceLeavesTheTypeUnavailableUntilItsInterfaceArrives) {
    sim_->HoldOpen();
    ASSERT_TRUE(mgr_->Init(&owner_));
    EXPECT_FALSE(mgr_->InterfaceFound());
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_UNAVAILABLE);
    mgr_->SetSysState(3);
    Settle();
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_UNAVAILABLE);
    EXPECT_FALSE(mgr_->Connect(nullptr));
    EXPECT_EQ(sim_->Requests(), (std::vector<std::string>{"open"}));

    FromService([&] { sim_->AnswerOpen(); });
    EXPECT_TRUE(mgr_->InterfaceFound());
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_READY);
    EXPECT_EQ(owner_.Reason(), "");
    ASSERT_TRUE(mgr_->Connect(nullptr));
    Settle();
    FromService([&] { sim_->CompleteConnect("wwan0", true); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_CONNECTED);
    EXPECT_EQ(owner_.States(), (std::vector<int>{3, 6, 9}));

    // The service goes away with the connection: unavailable, saying why.
    FromService([&] {
        sim_->SetAvailable(false);
        sim_->RemoveInterface("wwan0");
    });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_UNAVAILABLE);
    EXPECT_EQ(owner_.Reason(), "Unavailable: the mobile-broadband service (ModemManager) is not running");
}

// The public operations called from a worker thread run on the manager's
// loop; the library and the owner are only called there.
TEST_F(NdisAdvMgrTest, OperationsFromAWorkerThreadRunOnTheLoop) {
    ASSERT_TRUE(mgr_->Init(&owner_));
    auto onWorker = [](auto f) { std::thread(f).join(); };
    onWorker([&] { mgr_->SetSysState(3); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_UNAVAILABLE) << "posted, not run on the worker";
    Settle();
    ASSERT_EQ(mgr_->GetState(), CONN_STATE_READY);
    const size_t asked = sim_->Requests().size();
    bool taken = false;
    onWorker([&] { taken = mgr_->Connect(nullptr); });
    EXPECT_TRUE(taken);
    EXPECT_EQ(sim_->Requests().size(), asked) << "the library is not called on the worker";
    Settle();
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_CONNECTING);
    FromService([&] { sim_->CompleteConnect("wwan0", true); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_CONNECTED);
    onWorker([&] { taken = mgr_->Disconnect(); });
    EXPECT_TRUE(taken);
    Settle();
    FromService([&] { sim_->CompleteDisconnect("wwan0"); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_READY);
    onWorker([&] { mgr_->RefreshProfile(); });
    onWorker([&] { mgr_->ScanIntf(); });
    Settle();
    EXPECT_EQ(owner_.States(), (std::vector<int>{3, 6, 9, 5, 3}));
    for (std::thread::id t : owner_.threads)
        EXPECT_EQ(t, std::this_thread::get_id()) << "a report off the loop's thread";
}

TEST_F(NdisAdvMgrTest, CarryOverAndTakeOverFromAWorkerThreadRunOnTheLoop) {
    StartReady();
    NdisCarryOver taken;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        taken = mgr_->CarryOver();
        NdisCarryOver given = taken;
        given.sysState = 2;
        given.profile.name = "Work";
        mgr_->TakeOver(given);
        done = true;
    });
    // The worker waits for each call until the loop has run it; one run of
    // the loop may take both (the second is sent while the first is handled).
    EXPECT_TRUE(loop_.WaitForPosted(1)) << "the first call was not sent to the loop";
    ASSERT_TRUE(loop_.RunUntil([&] { return done.load(); })) << "a call was not sent to the loop";
    worker.join();
    EXPECT_EQ(taken.state, CONN_STATE_READY);
    EXPECT_EQ(taken.profile.apn, QStringLiteral("internet"));
    EXPECT_EQ(taken.profile.username, QStringLiteral("alice"));
    EXPECT_EQ(taken.sysState, 3);
    EXPECT_EQ(mgr_->SysState(), 2);
    EXPECT_EQ(mgr_->ProfileName(), QStringLiteral("Work"));
    // On the loop's own thread both run at once.
    EXPECT_EQ(mgr_->CarryOver().profile.name, QStringLiteral("Work"));
}

TEST_F(NdisAdvMgrTest, SignalRemovalAndArrival) {
    StartReady();
    FromService([&] { sim_->SetSignal("wwan0", 9); });
    FromService([&] { sim_->SetSignal("wwan0", 99); });
    EXPECT_EQ(owner_.levels, (std::vector<int>{2, 0}));
    FromService([&] { sim_->RemoveInterface("wwan0"); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_UNAVAILABLE);
    EXPECT_FALSE(mgr_->InterfaceFound());
    EXPECT_FALSE(mgr_->Connect(nullptr));
    FromService([&] { sim_->AddInterface("wwan0", "001010123456789", true); });
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_READY);
    EXPECT_TRUE(mgr_->InterfaceFound());
}

TEST_F(NdisAdvMgrTest, DeactivationGivesReadyOrNoModemByTheReadiness) {
    for (int readiness : {3, 0}) {
        SCOPED_TRACE(readiness);
        StartReady();
        ASSERT_TRUE(mgr_->Connect(nullptr));
        FromService([&] { sim_->CompleteConnect("wwan0", true); });
        ASSERT_EQ(mgr_->GetState(), CONN_STATE_CONNECTED);
        NdisCarryOver values = mgr_->CarryOver();
        values.sysState = readiness;  // the readiness may drop while the connection stands
        mgr_->TakeOver(values);
        FromService([&] { sim_->DropConnection("wwan0"); });
        EXPECT_EQ(mgr_->GetState(), readiness == 0 ? CONN_STATE_UNAVAILABLE : CONN_STATE_READY);
        mgr_->DeInit();
        mgr_ = std::make_unique<CNdisAdvMgr>(loop_);
    }
}

TEST_F(NdisAdvMgrTest, TheDefaultProfileDecidesReadiness) {
    owner_.defaultProfile.clear();
    ASSERT_TRUE(mgr_->Init(&owner_));
    mgr_->SetSysState(3);
    EXPECT_EQ(mgr_->GetState(), 1);
    // A default name whose profile is gone is no profile: no connect with old settings.
    owner_.defaultProfile = "Deleted";
    mgr_->RefreshProfile();
    EXPECT_EQ(mgr_->GetState(), 1);
    EXPECT_FALSE(mgr_->Connect(nullptr));
    owner_.defaultProfile = "Home";
    mgr_->RefreshProfile();
    Settle();
    EXPECT_EQ(mgr_->GetState(), CONN_STATE_READY);
}

// The default profile deleted or changed while a connection stands leaves
// the connection as it is: the row still says connected (and can be
// disconnected), and only once it has ended does the type show what the
// profiles now allow.
TEST_F(NdisAdvMgrTest, AProfileChangeWhileConnectedWaitsForTheConnectionToEnd) {
    const struct {
        const char* name;
        QString defaultAfter;
        int stateAfter;
    } cases[] = {
        {"the default deleted", QString(), 1},  // no profile
        {"another default", QStringLiteral("Work"), CONN_STATE_READY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner_.profiles = {{"Home", "internet", "*99#", "alice", "s3cret"}, {"Work", "work.apn", "*99#", {}, {}}};
        owner_.defaultProfile = "Home";
        StartReady();
        ASSERT_TRUE(mgr_->Connect(nullptr));
        FromService([&] { sim_->CompleteConnect("wwan0", true); });
        ASSERT_EQ(mgr_->GetState(), CONN_STATE_CONNECTED);

        if (c.defaultAfter.isEmpty())
            owner_.profiles.erase(owner_.profiles.begin());
        owner_.defaultProfile = c.defaultAfter;
        mgr_->RefreshProfile();
        Settle();
        EXPECT_EQ(mgr_->GetState(), CONN_STATE_CONNECTED) << "the connection still stands";
        EXPECT_EQ(mgr_->ProfileName(), QStringLiteral("Home"));
        ASSERT_TRUE(mgr_->Disconnect());
        Settle();
        EXPECT_EQ(mgr_->GetState(), CONN_STATE_DISCONNECTING);
        FromService([&] { sim_->CompleteDisconnect("wwan0"); });
        EXPECT_EQ(mgr_->GetState(), c.stateAfter);
        mgr_->DeInit();
        mgr_ = std::make_unique<CNdisAdvMgr>(loop_);
        owner_.states.clear();
    }
}

TEST_F(NdisAdvMgrTest, AnEventForAManagerThatIsGoneIsDropped) {
    ASSERT_TRUE(mgr_->Init(&owner_));
    mgr_->SetSysState(3);
    mgr_->DeInit();
    mgr_.reset();
    // The library still holds the old window as user data.
    std::thread([&] { sim_->SetSignal("wwan0", 20); }).join();
    CNdisAdvMgr::OnMBNotif(1, MB_ConnectStateChange, "Home", 12345);
    Settle();
    EXPECT_TRUE(owner_.levels.empty());
}

// The connection manager with the program's network-interface managers.
class NdisFactory : public ConnMgrFactory {
public:
    explicit NdisFactory(twl::MessageLoop& loop, std::vector<std::string>* log = nullptr)
        : program_(&loop), log_(log) {}
    std::unique_ptr<DialupConnMgr> CreateDialup() override {
        auto dialup = std::make_unique<fake::FakeDialup>(CONN_TYPE_PPP, log_);
        dialup_ = dialup.get();
        dialup->profiles = {{"Home", "internet", "*99#", "alice", "s3cret"}};
        dialup->defaultName = "Home";
        return dialup;
    }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override { return nullptr; }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind kind) override { return program_.CreateNdis(kind); }

    fake::FakeDialup* dialup_ = nullptr;

private:
    ProgramConnMgrFactory program_;
    std::vector<std::string>* log_;
};

TEST_F(NdisAdvMgrTest, TheConnectionManagerConnectsThroughTheLibrary) {
    NdisFactory factory(loop_);
    CConnMgr conn(factory, [] { return static_cast<int>(DEV_KIND_MBIM); });
    conn.Init();
    conn.SetSysState(3);
    Settle();
    ASSERT_EQ(conn.GetRecord(CONN_TYPE_NDIS)->state, CONN_STATE_READY);
    ASSERT_TRUE(conn.Connect(CONN_TYPE_NDIS, nullptr));
    Settle();
    FromService([&] { sim_->CompleteConnect("wwan0", true); });
    EXPECT_EQ(conn.GetRecord(CONN_TYPE_NDIS)->state, CONN_STATE_CONNECTED);
    EXPECT_EQ(conn.GetRecord(CONN_TYPE_NDIS)->text, QStringLiteral("Home"));
    EXPECT_FALSE(conn.IsOlderNdis());
}

// A failed and a refused mobile-broadband connect end failed: in automatic
// mode the next checked type is tried; in manual mode the attempt is over
// and a later change of another type starts no connect nobody asked for.
TEST_F(NdisAdvMgrTest, AFailedOrRefusedConnectFallsThroughAndNeverReconnectsUnasked) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "failed");
        std::vector<std::string> log;
        NdisFactory factory(loop_, &log);
        CConnMgr conn(factory, [] { return static_cast<int>(DEV_KIND_MBIM); });
        conn.Init();
        conn.MoveOrder(conn.GetRecord(CONN_TYPE_NDIS)->order, -conn.GetRecord(CONN_TYPE_NDIS)->order);
        conn.SetSysState(3);
        Settle();
        ASSERT_EQ(conn.GetRecord(CONN_TYPE_NDIS)->state, CONN_STATE_READY);
        // Refused: the service has no interface when the manager asks.
        auto arrange = [&] {
            if (refused)
                sim_->RemoveInterface("wwan0");
        };
        auto finish = [&] {
            Settle();
            if (!refused)
                FromService([&] { sim_->CompleteConnect("wwan0", false); });
        };
        auto restore = [&] {
            if (refused) {
                sim_->AddInterface("wwan0", "001010123456789", true);
                Settle();
            }
        };

        log.clear();
        arrange();
        ASSERT_TRUE(conn.SmartConnect(nullptr));
        finish();
        EXPECT_EQ(conn.GetRecord(CONN_TYPE_NDIS)->state, refused ? CONN_STATE_UNAVAILABLE : CONN_STATE_FAILED);
        EXPECT_NE(std::find(log.begin(), log.end(), "0:connect"), log.end()) << "fell through to dial-up";
        restore();

        // Manual: the failure ends the attempt.
        conn.DisconnectAll();
        const auto connects = [&] {
            auto r = sim_->Requests();
            return std::count_if(r.begin(), r.end(), [](const std::string& q) { return q.rfind("connect", 0) == 0; });
        };
        arrange();
        ASSERT_TRUE(conn.Connect(CONN_TYPE_NDIS, nullptr));
        finish();
        EXPECT_EQ(conn.ActiveType(), CONN_TYPE_SELF);
        restore();
        const auto before = connects();
        log.clear();
        factory.dialup_->Report(CONN_STATE_READY);
        factory.dialup_->Report(CONN_STATE_FAILED);
        Settle();
        EXPECT_EQ(connects(), before) << "a change of another type started a connect";
        EXPECT_TRUE(log.empty());
    }
}

// The service as the library sees it, noting the thread of every change of
// its event sink (the library's set-up and tear-down).
class ThreadNotingSim : public SimBackend {
public:
    void SetEventSink(ovilan::MbnEvents* sink) override {
        {
            std::lock_guard guard(mutex_);
            threads_.push_back(std::this_thread::get_id());
        }
        SimBackend::SetEventSink(sink);
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard guard(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

// A connect asked for on a worker thread for a modem whose adapter turns
// out not to be MBIM replaces the mobile-broadband manager by the older one:
// the library is set up and torn down on the loop's thread only, and the
// worker returns once the loop has done it.
TEST_F(NdisAdvMgrTest, ReplacingTheManagerFromAWorkerThreadLeavesTheLibraryToTheLoop) {
    auto* noting = new ThreadNotingSim;
    noting->AddInterface("wwan0", "001010123456789", false);
    OvilanSetBackend(noting);  // the fixture's service goes
    sim_ = noting;
    mgr_.reset();
    std::atomic<int> kind{DEV_KIND_MBIM};
    std::vector<std::string> log;
    NdisFactory factory(loop_, &log);
    CConnMgr conn(factory, [&] { return kind.load(); });
    conn.Init();
    factory.dialup_->SetStateQuietly(CONN_STATE_READY);
    conn.SetSysState(3);
    Settle();
    ASSERT_FALSE(conn.IsOlderNdis());
    ASSERT_FALSE(noting->Threads().empty()) << "the library never subscribed";

    kind = DEV_KIND_OTHER;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        conn.Connect(CONN_TYPE_PPP, nullptr);
        done = true;
    });
    EXPECT_TRUE(loop_.WaitForPosted(1)) << "nothing was handed to the loop";
    ASSERT_TRUE(loop_.RunUntil([&] { return done.load(); })) << "the worker still waits for the loop";
    worker.join();
    Settle();
    EXPECT_EQ(std::count(log.begin(), log.end(), "0:connect"), 1) << "the dial-up connect was not asked for";
    const auto threads = noting->Threads();
    EXPECT_EQ(threads.back(), std::this_thread::get_id());
    for (std::thread::id t : threads)
        EXPECT_EQ(t, std::this_thread::get_id()) << "the library was called off the loop's thread";
    EXPECT_EQ(threads.size(), 3u) << "subscribed twice at set-up, let go once at the replacement";
}

// A profile named in another script than the code page's keeps its name:
// in the service's stored profile and in what the connection shows. (A
// suite of its own, run last: the library keeps the last profile it wrote
// for the process's life, and a profile it creates later takes that name.)
class NdisAdvMgrNameTest : public NdisAdvMgrTest {};

TEST_F(NdisAdvMgrNameTest, AProfileNameInAnyScriptStaysAsTyped) {
    const QString name = QString::fromUtf8("Heim <&> \"\xD0\x94\xD0\xBE\xD0\xBC\" x");
    owner_.profiles = {{name, "internet", "*99#", {}, {}}};
    owner_.defaultProfile = name;
    // The service keeps the profile (made by an earlier connect); the library
    // writes it again before this one.
    std::optional<std::string> xml;
    const std::string utf8Name = name.toStdString();
    ovilan::BuildMbnProfileXml(xml, {"internet", "", utf8Name.c_str(), "001010123456789", ""});
    sim_->StoreProfile("wwan0", *xml);
    StartReady();
    ASSERT_TRUE(mgr_->Connect(nullptr));
    Settle();
    FromService([&] { sim_->CompleteConnect("wwan0", true); });
    ASSERT_EQ(mgr_->GetState(), CONN_STATE_CONNECTED);
    EXPECT_EQ(mgr_->ProfileName(), name);
    ASSERT_FALSE(owner_.states.empty());
    EXPECT_EQ(owner_.states.back().second, name) << "what the connection list shows";
    auto stored = ovilan::ReadProfileSettings(sim_->Profiles("wwan0").at(0));
    ASSERT_TRUE(stored);
    EXPECT_EQ(QString::fromStdString(stored->name), name) << "the service's stored profile";
}

}  // namespace
