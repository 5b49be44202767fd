// The connection manager over fake managers: order and checked rules,
// automatic fall-through, deferred manual connect, listener notifications
// and the device-type rule.

#include "managers/conn_mgr.h"
#include "managers/dev_discovery.h"
#include "managers/tests/fake_conn_mgrs.h"
#include "managers/tests/fake_system.h"

#include "modem/link/base_services.h"
#include "platform/msg_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

using Notice = std::pair<twl::WPARAM, twl::LPARAM>;
constexpr twl::UINT kMsg = twl::WM_USER + 77;

// Hands the connection manager its fakes and keeps a raw pointer to the latest of each, so that a
// test can report states through it. The manager owns the fakes: the pointers dangle once it is
// destroyed, and the NDIS one changes when that manager is replaced. All fakes write to one log,
// which therefore shows the order of calls across types.
class Factory : public ConnMgrFactory {
public:
    explicit Factory(std::vector<std::string>* log) : log_(log) {}
    std::unique_ptr<DialupConnMgr> CreateDialup() override {
        // A null manager is how a test makes the dial-up type fail to come up.
        if (!withDialup) return nullptr;
        auto m = std::make_unique<fake::FakeDialup>(CONN_TYPE_PPP, log_);
        dialup = m.get();
        return m;
    }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override {
        auto m = std::make_unique<fake::FakeWiFi>(CONN_TYPE_WIFI, log_);
        wifi = m.get();
        return m;
    }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind kind) override {
        // Kept in order of creation, so a second entry shows that the NDIS manager was made anew.
        kinds.push_back(kind);
        auto m = std::make_unique<fake::FakeNdis>(CONN_TYPE_NDIS, log_);
        ndis = m.get();
        return m;
    }
    bool withDialup = true;
    fake::FakeDialup* dialup = nullptr;
    fake::FakeWiFi* wifi = nullptr;
    fake::FakeNdis* ndis = nullptr;
    std::vector<NdisKind> kinds;

private:
    std::vector<std::string>* log_;
};

class ConnMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = twl::CreateMessageWindow(loop_, [this](twl::HWND, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
            if (msg == kMsg) notices_.emplace_back(w, l);
            return twl::LRESULT{0};
        });
        // A modem whose adapter is MBIM unless a test says otherwise.
        sys_.SetHardwareKey("DeviceType", "");
    }
    void TearDown() override {
        // The manager goes first, while the window it posts to still exists.
        mgr_.reset();
        twl::DestroyWindow(window_);
    }

    // Builds and initialises the manager under test. The config text has to be in the file before
    // that, since the manager takes its order and checked flags from there. The device kind is
    // passed as a function, so the manager sees the value deviceKind_ has when it asks.
    CConnMgr& Make(std::string config = {}) {
        if (!config.empty()) WriteConfigPatch(config);
        mgr_ = std::make_unique<CConnMgr>(factory_, [this] { return deviceKind_; });
        mgr_->Init();
        return *mgr_;
    }
    void WriteConfigPatch(const std::string& text) {
        // Appended sections of our own; the shipped ones stay.
        std::string path = GetConfigPath().toStdString();
        FILE* f = fopen(path.c_str(), "a");
        // The leading newline keeps the section header on a line of its own, whatever the file
        // ended with.
        fputs(("\n" + text + "\n").c_str(), f);
        fclose(f);
    }
    std::vector<int> OrderTypes() const {
        std::vector<int> out;
        for (const ConnRecord& r : mgr_->GetOrderList()) out.push_back(r.type);
        return out;
    }
    std::vector<Notice> TakeNotices() {
        // Notices are posted, not sent, so they arrive only when the loop runs. Each call returns
        // what came since the last one and leaves the list empty.
        loop_.RunPending();
        return std::exchange(notices_, {});
    }
    // Brings the listed types to the ready state, then throws away the notices and log entries
    // this caused, so that the test's own checks start from nothing. Types not listed keep their
    // state.
    void Ready(std::initializer_list<int> types) {
        for (int t : types) {
            if (t == CONN_TYPE_PPP) factory_.dialup->Report(CONN_STATE_READY);
            if (t == CONN_TYPE_WIFI) factory_.wifi->Report(CONN_STATE_READY);
            if (t == CONN_TYPE_NDIS) factory_.ndis->Report(CONN_STATE_READY);
        }
        TakeNotices();
        log_.clear();
    }

    fake::System sys_;
    twl::ManualLoop loop_;
    twl::HWND window_ = nullptr;
    std::vector<Notice> notices_;
    std::vector<std::string> log_;
    Factory factory_{&log_};
    int deviceKind_ = DEV_KIND_MBIM;
    std::unique_ptr<CConnMgr> mgr_;
};

TEST_F(ConnMgrTest, OrderAndCheckedFlagsFromConfig) {
    struct Case {
        const char* name;
        std::string config;
        std::vector<int> order;
        std::vector<int> checked;  // by position
    };
    // Orders are lists of type numbers: 0 is PPP, 1 WiFi, 2 NDIS. In the second row WiFi asks for
    // place 2, which NDIS has by default; the tie leaves PPP, WiFi, NDIS, so WiFi loses first
    // place but stays before NDIS. In the last row the flags follow the new positions: NDIS 1,
    // WiFi 0, PPP 1.
    const Case cases[] = {
        {"empty", "", {1, 0, 2}, {1, 1, 1}},
        {"wifi last", "[WiFi]\norder=2", {0, 1, 2}, {1, 1, 1}},
        {"out of range ignored", "[PPP]\norder=7\n[NDIS]\norder=-1", {1, 0, 2}, {1, 1, 1}},
        {"ndis first, wifi unchecked", "[NDIS]\norder=0\n[PPP]\norder=2\n[WiFi]\nchedked=0\norder=1",
         {2, 1, 0}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a system of its own, because config text is appended: the order set for
        // WiFi in one row would otherwise still count in the next.
        fake::System fresh;
        fresh.SetHardwareKey("DeviceType", "");
        Make(c.config);
        EXPECT_EQ(OrderTypes(), c.order);
        std::vector<int> checked;
        for (const ConnRecord& r : mgr_->GetOrderList()) checked.push_back(r.checked);
        EXPECT_EQ(checked, c.checked);
        // The order field is the position in the list, renumbered from 0 without gaps, whatever
        // the file said.
        for (int p = 0; p < 3; ++p) EXPECT_EQ(mgr_->GetOrderList()[p].order, p);
        mgr_.reset();
    }
}

TEST_F(ConnMgrTest, MoveOrderAndSaveRoundTrip) {
    CConnMgr& m = Make();
    EXPECT_TRUE(m.MoveOrder(0, 2));  // (WiFi, PPP, NDIS) -> (PPP, NDIS, WiFi)
    EXPECT_EQ(OrderTypes(), (std::vector<int>{0, 2, 1}));
    // The second argument is a distance, not a target. From position 2, one further would be 3,
    // past the end, so the move is refused; a source of -1 is refused as well. The later
    // MoveOrder(1, 0) moves by nothing and succeeds, which is why the saved order is still PPP,
    // NDIS, WiFi.
    EXPECT_FALSE(m.MoveOrder(2, 1));
    EXPECT_FALSE(m.MoveOrder(-1, 1));
    EXPECT_TRUE(m.MoveOrder(1, 0));
    // SetChecked takes a position in the order list, not a type number; NDIS is at 1 after the
    // move above.
    m.SetChecked(1, false);  // NDIS
    m.SetChecked(5, false);  // ignored
    m.Save();
    EXPECT_EQ(GetConfigInt("PPP", "order", -1), 0);
    EXPECT_EQ(GetConfigInt("NDIS", "order", -1), 1);
    EXPECT_EQ(GetConfigInt("WiFi", "order", -1), 2);
    EXPECT_EQ(GetConfigInt("NDIS", "chedked", -1), 0);
    EXPECT_EQ(GetConfigInt("WiFi", "chedked", -1), 1);
    // Save also reaches the dial-up manager, besides writing the order and checked flags.
    EXPECT_NE(std::find(log_.begin(), log_.end(), "0:save"), log_.end());

    mgr_.reset();
    // Made without config text, so the order and flag can come only from what Save wrote.
    Make();
    EXPECT_EQ(OrderTypes(), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(mgr_->GetOrderList()[1].checked, 0);
}

TEST_F(ConnMgrTest, FailedInitLeavesTypeAbsent) {
    // With no dial-up manager, calls that depend on it must fail or return nothing instead of
    // reaching a null pointer, and its state reads 0.
    factory_.withDialup = false;
    CConnMgr& m = Make();
    EXPECT_FALSE(m.IsReady(CONN_TYPE_PPP));
    EXPECT_FALSE(m.Connect(CONN_TYPE_PPP, nullptr));
    EXPECT_FALSE(m.Disconnect(CONN_TYPE_PPP));
    EXPECT_FALSE(m.GetStatistics().has_value());
    EXPECT_FALSE(m.AddProfile({"p", "apn", "", "", ""}));
    EXPECT_EQ(m.GetManagerState(CONN_TYPE_PPP), 0);
}

TEST_F(ConnMgrTest, SmartConnectTriesCheckedTypesInOrder) {
    CConnMgr& m = Make();
    Ready({0, 1, 2});
    // A refusal from Connect itself moves on to the next type within the same SmartConnect call; a
    // failure reported later, as for PPP below, moves on from the state report.
    factory_.wifi->connectResult = false;  // first in order fails at once
    EXPECT_TRUE(m.SmartConnect(nullptr));
    EXPECT_EQ(m.ActiveType(), CONN_TYPE_PPP);
    EXPECT_EQ(m.Mode(), CConnMgr::kModeAutomatic);
    std::vector<std::string> connects;
    // "disconnect" contains "connect", so entries with "dis" are filtered out to leave only real
    // dials.
    for (auto& s : log_)
        if (s.find("connect") != std::string::npos && s.find("dis") == std::string::npos) connects.push_back(s);
    EXPECT_EQ(connects, (std::vector<std::string>{"1:connect", "0:connect"}));

    // PPP fails later: NDIS, the next checked type, is dialled.
    log_.clear();
    factory_.dialup->Report(CONN_STATE_FAILED);
    EXPECT_EQ(log_, (std::vector<std::string>{"2:connect"}));
    EXPECT_EQ(m.ActiveType(), CONN_TYPE_NDIS);

    // A late failure of WiFi (not the active type) dials nothing.
    log_.clear();
    factory_.wifi->Report(CONN_STATE_FAILED);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(m.ActiveType(), CONN_TYPE_NDIS);

    // NDIS connects: the attempt ends with 9 for the type-3 listeners.
    m.AddListener(window_, kMsg, ConnTypeBit(CONN_TYPE_SELF));
    // Drops whatever was posted so far, so that the check below sees only what the two reports
    // cause.
    TakeNotices();
    factory_.ndis->Report(CONN_STATE_CONNECTING);
    factory_.ndis->Report(CONN_STATE_CONNECTED);
    // Just one notice: the listener's mask holds only CONN_TYPE_SELF, so the NDIS states
    // themselves are not sent to it. The value 9 marks an attempt that ended connected, 4 one that
    // failed. CONN_TYPE_SELF as the active type means that no attempt is running.
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{ConnNotifyWParam(3, 128), 9}}));
    EXPECT_EQ(m.ActiveType(), CONN_TYPE_SELF);
}

TEST_F(ConnMgrTest, SmartConnectLastFailurePostsAttemptEnd) {
    CConnMgr& m = Make();
    Ready({0, 1, 2});
    m.SetChecked(0, false);  // WiFi out
    m.AddListener(window_, kMsg, ConnTypeBit(CONN_TYPE_SELF));
    EXPECT_TRUE(m.SmartConnect(nullptr));
    EXPECT_EQ(m.ActiveType(), CONN_TYPE_PPP);
    // NDIS, the last checked type, will refuse at once, so the PPP failure below leaves no type to
    // try and ends the attempt with 4.
    factory_.ndis->connectResult = false;
    factory_.dialup->Report(CONN_STATE_FAILED);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{ConnNotifyWParam(3, 128), 4}}));
    EXPECT_EQ(m.ActiveType(), CONN_TYPE_SELF);

    // Nothing checked can connect: false, idle.
    factory_.dialup->connectResult = false;
    EXPECT_FALSE(m.SmartConnect(nullptr));
    EXPECT_EQ(m.Mode(), CConnMgr::kModeIdle);
}

TEST_F(ConnMgrTest, ManualPppWhileWiFiConnectedWaitsForWiFiToLeave) {
    CConnMgr& m = Make();
    Ready({0, 1, 2});
    factory_.wifi->Report(CONN_STATE_CONNECTED);
    log_.clear();
    EXPECT_TRUE(m.Connect(CONN_TYPE_PPP, nullptr));
    // Only the disconnect so far: Connect returned true for a dial that is still waiting for WiFi.
    EXPECT_EQ(log_, (std::vector<std::string>{"1:disconnect"}));
    factory_.wifi->Report(CONN_STATE_DISCONNECTING);
    // Disconnecting is not enough to start the waiting dial; it goes out when WiFi is back in the
    // ready state.
    EXPECT_EQ(log_.size(), 1u);
    factory_.wifi->Report(CONN_STATE_READY);
    EXPECT_EQ(log_, (std::vector<std::string>{"1:disconnect", "0:connect"}));
}

TEST_F(ConnMgrTest, ManualWiFiWhilePppConnectedConnectsAtOnce) {
    CConnMgr& m = Make();
    Ready({0, 1, 2});
    factory_.dialup->Report(CONN_STATE_CONNECTED);
    log_.clear();
    EXPECT_TRUE(m.Connect(CONN_TYPE_WIFI, nullptr));
    // Unlike PPP after WiFi, the new connect does not wait: both calls are made inside Connect,
    // the disconnect first.
    EXPECT_EQ(log_, (std::vector<std::string>{"0:disconnect", "1:connect"}));
    EXPECT_EQ(m.Mode(), CConnMgr::kModeManual);
}

TEST_F(ConnMgrTest, ManualConnectThatCannotBeMadeFails) {
    CConnMgr& m = Make();
    // Only WiFi is made ready, so the first PPP connect must be refused before WiFi is touched.
    Ready({1});
    factory_.wifi->Report(CONN_STATE_CONNECTED);
    log_.clear();
    // PPP is not ready: false, and WiFi is left connected.
    EXPECT_FALSE(m.Connect(CONN_TYPE_PPP, nullptr));
    EXPECT_TRUE(log_.empty());

    // The deferred connect refused later: the attempt ends as failed.
    factory_.dialup->Report(CONN_STATE_READY);
    factory_.dialup->connectResult = false;
    m.AddListener(window_, kMsg, ConnTypeBit(CONN_TYPE_SELF));
    EXPECT_TRUE(m.Connect(CONN_TYPE_PPP, nullptr));
    // WiFi leaving starts the waiting PPP dial, which is refused. Connect had already returned
    // true, so the caller learns of the failure only through the notice with 4.
    factory_.wifi->Report(CONN_STATE_READY);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{ConnNotifyWParam(3, 128), 4}}));
    EXPECT_EQ(m.ActiveType(), CONN_TYPE_SELF);

    // A connect refused at once leaves nothing waiting: later reports of
    // other types dial nothing.
    log_.clear();
    EXPECT_FALSE(m.Connect(CONN_TYPE_PPP, nullptr));
    EXPECT_EQ(m.ActiveType(), CONN_TYPE_SELF);
    factory_.ndis->Report(CONN_STATE_READY);
    factory_.wifi->Report(CONN_STATE_FAILED);
    // The single entry is the refused call itself; a dial left waiting would have added another
    // when NDIS or WiFi reported.
    EXPECT_EQ(log_, (std::vector<std::string>{"0:connect"}));
}

TEST_F(ConnMgrTest, ListenersGetStatesByMask) {
    CConnMgr& m = Make();
    // Set without a report, so the first notice can come only from AddListener, which posts the
    // current state of the types in the mask.
    factory_.wifi->SetStateQuietly(CONN_STATE_READY);
    factory_.dialup->SetStateQuietly(CONN_STATE_CONNECTED);
    m.AddListener(window_, kMsg, ConnTypeBit(CONN_TYPE_WIFI));
    // The high byte of the first value is 1 for PPP and 2 for WiFi; the low byte is the kind of
    // notice: 1 for a state, 0x0A for signal, 0x20 for statistics. So 0x201 with 3 says that WiFi
    // is ready.
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{0x201, 3}}));
    m.AddListener(window_, kMsg, ConnTypeBit(CONN_TYPE_SELF));
    EXPECT_TRUE(TakeNotices().empty());

    m.NotifySignal(CONN_TYPE_WIFI, 57);
    factory_.dialup->Report(CONN_STATE_DISCONNECTING);
    m.PostConnNotify(CONN_TYPE_PPP, CONN_NOTIFY_STATISTICS, 1);
    // WiFi still reaches the window after the second AddListener, so masks add up for a window.
    // Neither PPP event arrives, as PPP is not in the mask yet.
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{0x20A, 57}}));

    m.AddListener(window_, kMsg, ConnTypeBit(CONN_TYPE_PPP) | ConnTypeBit(CONN_TYPE_NDIS));
    // Only the newly added types post their state; WiFi's is not repeated.
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{0x101, 5}}));  // NDIS in state 0 posts nothing
    m.PostConnNotify(CONN_TYPE_PPP, CONN_NOTIFY_STATISTICS, 1);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{0x120, 1}}));
    EXPECT_EQ(m.GetRecord(CONN_TYPE_PPP)->state, CONN_STATE_DISCONNECTING);
    EXPECT_FALSE(m.GetRecord(3).has_value());
}

// Covers when connecting swaps the NDIS manager for the older kind. The first row sets a
// DeviceType, and the adapter kind then does not matter. The last two differ only in how the
// connection starts: both replace the manager, but IsOlderNdis turns true only for the automatic
// one.
TEST_F(ConnMgrTest, DeviceTypeRule) {
    struct Case {
        const char* name;
        std::string deviceType;
        int kind;
        bool smart;
        bool mbim, replaced, olderFlag;
    };
    const Case cases[] = {
        {"type 0 keeps everything", "0x1", DEV_KIND_OTHER, true, true, false, false},
        {"MBIM adapter", "", DEV_KIND_MBIM, true, true, false, false},
        {"other adapter, automatic", "", DEV_KIND_OTHER, true, false, true, true},
        {"other adapter, manual", "", DEV_KIND_OTHER, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::System fresh;
        fresh.SetHardwareKey("DeviceType", c.deviceType);
        // Emptied for each row, so a count of 1 means only the manager made at Init, and 2 that
        // one more was made by the connect.
        factory_.kinds.clear();
        deviceKind_ = c.kind;
        CConnMgr& m = Make();
        fake::FakeNdis* first = factory_.ndis;
        // Gives the first manager a state and a profile to hand over. The checks below find them
        // in its replacement, which shows that nothing is lost in the swap.
        first->carry = {CONN_STATE_READY, {"prof", "apn", "*99#", "u", "p"}, 3};
        if (c.smart)
            m.SmartConnect(nullptr);
        else
            m.Connect(CONN_TYPE_NDIS, nullptr);
        EXPECT_EQ(m.IsMbim(), c.mbim);
        EXPECT_EQ(m.IsOlderNdis(), c.olderFlag);
        EXPECT_EQ(factory_.kinds.size(), c.replaced ? 2u : 1u);
        if (c.replaced) {
            EXPECT_EQ(factory_.kinds.back(), NdisKind::Older);
            EXPECT_NE(factory_.ndis, first);
            EXPECT_EQ(factory_.ndis->carry.profile.apn, "apn");
            EXPECT_EQ(factory_.ndis->GetState(), CONN_STATE_READY);
            EXPECT_EQ(m.GetManagerState(CONN_TYPE_NDIS), CONN_STATE_READY);
        }
        // The manager must go before this row's fake system does at the end of the loop body.
        mgr_.reset();
    }
}

TEST_F(ConnMgrTest, TheDialUpManagerHearsOfNetworkInterfaceStates) {
    // Its statistics count that connection's traffic while it is up.
    Make();
    Ready({CONN_TYPE_PPP, CONN_TYPE_WIFI, CONN_TYPE_NDIS});
    // Ready has already reported an NDIS state, so the test compares with the count at this point
    // and not with 0.
    const int before = factory_.dialup->ndisStateChanges;
    factory_.wifi->Report(CONN_STATE_CONNECTED);
    EXPECT_EQ(factory_.dialup->ndisStateChanges, before) << "not for another type";
    factory_.ndis->Report(CONN_STATE_CONNECTED);
    factory_.ndis->Report(CONN_STATE_READY);
    // Both the connect and the return to ready are passed on, one call each.
    EXPECT_EQ(factory_.dialup->ndisStateChanges, before + 2);
}

TEST_F(ConnMgrTest, PassThroughsReachTheManagers) {
    CConnMgr& m = Make();
    // Drops what making the manager logged, so the list below holds only the calls that follow.
    log_.clear();
    m.SetSysState(3);
    m.RefreshWiFi();
    m.ScanNdisIntf();
    m.ClearStatistics();
    m.ClearSessionRecords();
    EXPECT_TRUE(m.AddProfile({"p", "apn", "", "", ""}));
    EXPECT_TRUE(m.SetDefaultProfile("p"));
    std::vector<DialProfile> profiles;
    QString def;
    m.GetProfiles(profiles, def);
    EXPECT_EQ(profiles.size(), 1u);
    EXPECT_EQ(def, "p");
    // The order is part of the check. The system state goes to PPP and NDIS but not to WiFi, and
    // the NDIS refresh at the end, after both clears, comes from the profile calls.
    EXPECT_EQ(log_, (std::vector<std::string>{"0:sys3", "2:sys3", "1:enum", "2:scan", "0:clear-stats",
                                              "0:clear-sessions", "2:refresh"}));
}

}  // namespace
