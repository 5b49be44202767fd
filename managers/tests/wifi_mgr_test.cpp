// The WiFi manager over the simulated WLAN service, on a manual loop.

#include "managers/wifi_mgr.h"

#include "libs/skerrow/sim_backend.h"
#include "platform/msg_window.h"

#include <arpa/inet.h>

#include <atomic>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using skerrow::SimNetwork;
using skerrow::SimWlanBackend;

// Records what the manager reports to the connection manager.
class Owner : public ConnMgrOwner {
public:
    // A null text is stored as an empty QString, so tests can compare whole state and SSID pairs.
    // The lock lets reports and the getters below run on different threads.
    void UpdateState(int type, int state, const QString* text) override {
        std::lock_guard lock(mutex);
        EXPECT_EQ(type, CONN_TYPE_WIFI);
        states.push_back({state, text ? *text : QString()});
    }
    void NotifySignal(int type, int level) override {
        std::lock_guard lock(mutex);
        EXPECT_EQ(type, CONN_TYPE_WIFI);
        signal = level;
    }
    void PostConnNotify(int type, int code, twl::LPARAM lParam) override {
        std::lock_guard lock(mutex);
        EXPECT_EQ(type, CONN_TYPE_WIFI);
        posts.push_back({code, lParam});
    }
    void SetReason(int type, const QString& why) override {
        std::lock_guard lock(mutex);
        EXPECT_EQ(type, CONN_TYPE_WIFI);
        reason = why;
    }
    int GetManagerState(int) override { return 0; }
    void GetProfiles(std::vector<DialProfile>&, QString&) override {}
    bool IsMbim() const override { return true; }
    QString Reason() {
        std::lock_guard lock(mutex);
        return reason;
    }

    // How many posts of the code were made, and the value of the last one.
    int Count(int code) {
        std::lock_guard lock(mutex);
        // Codes are compared whole, not as bit masks: a post of two flags joined is counted when
        // the same two are asked for, and not under either flag alone.
        return static_cast<int>(std::count_if(posts.begin(), posts.end(), [&](auto& p) { return p.first == code; }));
    }
    twl::LPARAM Last(int code) {
        std::lock_guard lock(mutex);
        // Walks from the newest post back, so the first match is the latest value.
        for (auto it = posts.rbegin(); it != posts.rend(); ++it)
            if (it->first == code)
                return it->second;
        // -1 stands for "no such post". Zero would not do, since 0 is a real value here: the
        // interface and profile posts carry it when a list becomes empty.
        return -1;
    }
    std::pair<int, QString> LastState() {
        std::lock_guard lock(mutex);
        return states.empty() ? std::pair<int, QString>{-1, QString()} : states.back();
    }
    // Used with StateCount: a test takes the count before an action and passes it here afterwards,
    // which gives the states reported in between, in order. A start at or past the end gives an
    // empty list.
    std::vector<int> StatesSince(std::size_t from) {
        std::lock_guard lock(mutex);
        std::vector<int> out;
        for (std::size_t i = from; i < states.size(); ++i)
            out.push_back(states[i].first);
        return out;
    }
    std::size_t StateCount() {
        std::lock_guard lock(mutex);
        return states.size();
    }

    std::mutex mutex;
    std::vector<std::pair<int, QString>> states;
    std::vector<std::pair<int, twl::LPARAM>> posts;
    int signal = -1;
    QString reason;
};

// The SSID and the profile name get the same text, in line with the profiles these tests save,
// which are named after their network.
WLAN_CONNECTION_NOTIFICATION_DATA ConnectionData(const char* ssid, std::uint32_t reason = 0) {
    WLAN_CONNECTION_NOTIFICATION_DATA d;
    StringToSsid(QString::fromUtf8(ssid), &d.dot11Ssid);
    d.strProfileName = QString::fromUtf8(ssid);
    d.wlanReasonCode = reason;
    return d;
}

class WiFiMgrTest : public ::testing::Test {
protected:
    // An SSID text that lives as long as the test.
    const QString* Ssid(const char* text) { return &texts.emplace_back(QString::fromUtf8(text)); }
    // A deque keeps references to its elements valid when more are added at the end, so the
    // pointers Ssid has handed out stay good. A vector could move the strings as it grows.
    std::deque<QString> texts;

    // The order matters: the simulator gets its adapter and is installed as the backend before
    // Init, so Init already finds one interface to list. None is selected yet; tests do that
    // through SelectWith or SelectInterface.
    void SetUp() override {
        sim = std::make_shared<SimWlanBackend>();
        guid = sim->AddInterface(QStringLiteral("wlan0"), QStringLiteral("Test adapter"));
        SkerrowSetBackend(sim);
        mgr = std::make_unique<CWiFiMgr>(loop);
        ASSERT_TRUE(mgr->Init(&owner));
    }
    void TearDown() override {
        // The manager goes while its backend is still installed, so what it does on the way out
        // still has a service to talk to. IdleStateFromWhatIsVisible also calls this in the middle
        // of a test.
        mgr.reset();
        SkerrowSetBackend(nullptr);
    }
    // Lets the simulator's notifications reach the manager.
    void Drain() {
        // Flush comes first: a notification the simulator still holds would miss the RunPending
        // below, and the test would look at the manager too early.
        sim->Flush();
        loop.RunPending();
    }
    // A WPA2 profile saved through the manager.
    WlanProfileEntry Wpa2(const char* ssid, const char* key = "password1") {
        // Tests rely on these values coming back: OneEntryPerSsidCarryingItsProfile finds
        // authentication 7 in the network entry. Where the mode matters, a test sets its own
        // before saving.
        WlanProfileEntry e;
        e.ssid = QString::fromUtf8(ssid);
        e.authAlgorithm = 7;
        e.cipherAlgorithm = 4;
        e.key = QString::fromUtf8(key);
        e.keyType = 1;
        e.mode = 2;
        return e;
    }
    // Saves a profile for a visible "home" and connects with it; the
    // connect stays in progress until the test completes it.
    void StartConnectingHome() {
        // The assertions here end this helper and not the calling test, so callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE.
        SelectWith({{QStringLiteral("home")}});
        ASSERT_TRUE(mgr->SaveProfile(Wpa2("home")));
        Drain();
        // Must be set before Connect, or the simulator would settle the attempt by itself.
        // CompleteConnect ends it later with a result the test picks.
        sim->SetConnectOutcome(std::nullopt);
        ASSERT_TRUE(mgr->Connect(nullptr));
        Drain();
    }
    void SelectWith(std::vector<SimNetwork> networks) {
        // The networks are in place before the interface is selected, so the lists read on
        // selection already show them. A test that changes them afterwards needs a scan before the
        // manager notices.
        sim->SetNetworks(guid, std::move(networks));
        ASSERT_TRUE(mgr->SelectInterface(guid));
        Drain();
    }

    twl::ManualLoop loop;
    Owner owner;
    std::shared_ptr<SimWlanBackend> sim;
    WLAN_GUID guid;
    // Declared last, so it would be destroyed before the loop and the owner it refers to even if
    // TearDown had not reset it.
    std::unique_ptr<CWiFiMgr> mgr;
};

TEST_F(WiFiMgrTest, InitListsInterfacesAndSelectsNone) {
    // The posted value is the number of interfaces, here the one that SetUp added.
    EXPECT_EQ(owner.Last(CONN_NOTIFY_INTERFACES), 1);
    std::vector<CWlanIntf> interfaces;
    ASSERT_EQ(mgr->GetInterfaces(interfaces), 1);
    EXPECT_EQ(interfaces[0].Name(), QStringLiteral("Test adapter"));
    EXPECT_EQ(mgr->GetState(), CONN_STATE_UNAVAILABLE);
    EXPECT_FALSE(mgr->Scan()) << "no interface selected";
    // A GUID made from a name the service does not list is refused, so the manager stays without a
    // selection and the Connect below fails too.
    EXPECT_FALSE(mgr->SelectInterface(WlanGuidFromName(QStringLiteral("wlan9"))));
    EXPECT_FALSE(mgr->Connect(nullptr));
    mgr->EnumInterfaces();
    // The one post counted is the one Init made; the second EnumInterfaces found the same list.
    EXPECT_EQ(owner.Count(CONN_NOTIFY_INTERFACES), 1) << "an unchanged list posts nothing";
}

// A plain TEST, because the fixture's SetUp asserts that Init succeeds and here it has to fail.
TEST(WiFiMgrInit, FailsWithoutTheService) {
    auto sim = std::make_shared<SimWlanBackend>();
    sim->SetAvailable(false);
    SkerrowSetBackend(sim);
    twl::ManualLoop loop;
    Owner owner;
    CWiFiMgr mgr(loop);
    EXPECT_FALSE(mgr.Init(&owner));
    EXPECT_EQ(owner.Reason(), QStringLiteral("Unavailable: the Wi-Fi service (NetworkManager) is not running"))
        << "the row says why";
    SkerrowSetBackend(nullptr);
}

// The idle state depends on what is in sight and on whether a visible network has a profile. The
// last case shows that a stored profile alone is not enough: with "home" out of sight and "cafe"
// visible the state is 1, as if no profile existed.
TEST_F(WiFiMgrTest, IdleStateFromWhatIsVisible) {
    struct Case {
        const char* name;
        std::vector<SimNetwork> networks;
        bool profile;
        int state;
    };
    const std::vector<Case> cases = {
        {"nothing visible", {}, false, 2},
        {"networks without profiles", {{QStringLiteral("cafe")}, {QStringLiteral("shop")}}, false, 1},
        {"a network with a profile", {{QStringLiteral("cafe")}, {QStringLiteral("home")}}, true, 3},
        {"a profile, its network out of sight", {{QStringLiteral("cafe")}}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a fresh simulator and manager for the case, so that a profile saved by an earlier
        // one cannot change the result.
        TearDown();
        SetUp();
        sim->SetNetworks(guid, c.networks);
        if (c.profile) {
            // The profile is stored before the manager looks.
            std::vector<CWlanIntf> list;
            mgr->GetInterfaces(list);
            // Saves straight through the library's profile class and not through the manager, so
            // the manager first meets the profile when it selects the interface.
            CWlanProf p(&list[0]);
            p.SetSSID(QStringLiteral("home"));
            ASSERT_EQ(p.Save(), WLAN_OK);
        }
        ASSERT_TRUE(mgr->SelectInterface(guid));
        Drain();
        EXPECT_EQ(mgr->GetState(), c.state);
        std::vector<WlanNetworkEntry> networks;
        EXPECT_EQ(mgr->GetNetworks(networks), static_cast<int>(c.networks.size()));
        // Mode 0 marks a network without a profile. "home" gets 2 although no mode was set on the
        // profile above, so that is what an untouched profile reads back as.
        for (const auto& n : networks)
            EXPECT_EQ(n.mode, n.ssid == QLatin1String("home") ? 2 : 0) << n.ssid.toStdString();
    }
}

TEST_F(WiFiMgrTest, OneEntryPerSsidCarryingItsProfile) {
    SelectWith({{QStringLiteral("home"), dot11_BSS_type_infrastructure, 80}});
    WlanProfileEntry e = Wpa2("home");
    // A mode other than the 2 that Wpa2 sets, so the 3 found below must come from this save.
    e.mode = 3;
    ASSERT_TRUE(mgr->SaveProfile(e));
    Drain();
    // The service lists "home" once with its profile and once without.
    std::vector<WlanNetworkEntry> networks;
    // The two listings are merged into one entry: mode and profile name come from the profile, the
    // signal quality of 80 from the visible network.
    ASSERT_EQ(mgr->GetNetworks(networks), 1);
    EXPECT_EQ(networks[0].profileName, QStringLiteral("home"));
    EXPECT_EQ(networks[0].mode, 3);
    EXPECT_EQ(networks[0].signalQuality, 80);
    EXPECT_EQ(networks[0].authAlgorithm, 7u);
    WlanProfileEntry stored;
    ASSERT_TRUE(mgr->FindProfile(QStringLiteral("home"), stored));
    EXPECT_EQ(stored.mode, 3);
    // The key reads back in a protected form, flagged by keyProtected, and differs from the text
    // that was saved. ResavingAProtectedKeyKeepsIt depends on this.
    EXPECT_EQ(stored.keyProtected, 1);
    EXPECT_NE(stored.key, QStringLiteral("password1"));
    EXPECT_FALSE(mgr->FindProfile(QStringLiteral("hom"), stored)) << "whole SSIDs only";
    EXPECT_FALSE(mgr->FindNetwork(QStringLiteral("hom"), networks[0]));
    EXPECT_EQ(mgr->GetState(), CONN_STATE_READY);
}

TEST_F(WiFiMgrTest, ScanReadsTheListsWhenTheTimerFires) {
    SelectWith({});
    // Changed after the selection, so the manager's lists are still empty until the scan below has
    // run its course.
    sim->SetNetworks(guid, {{QStringLiteral("late")}});
    // Counted after SelectWith, so posts made by the selection do not disturb the comparison.
    const int before = owner.Count(CONN_NOTIFY_NETWORKS | CONN_NOTIFY_AFTER_SCAN);
    ASSERT_TRUE(mgr->Scan());
    EXPECT_EQ(sim->ScanCount(), 1);
    // Stops one millisecond short of the delay to pin the exact moment: nothing is posted at
    // kScanDelayMs - 1, and the next millisecond brings the post.
    loop.Advance(CWiFiMgr::kScanDelayMs - 1);
    EXPECT_EQ(owner.Count(CONN_NOTIFY_NETWORKS | CONN_NOTIFY_AFTER_SCAN), before) << "the results never came";
    loop.Advance(1);
    EXPECT_EQ(owner.Count(CONN_NOTIFY_NETWORKS | CONN_NOTIFY_AFTER_SCAN), before + 1);
    EXPECT_EQ(owner.Last(CONN_NOTIFY_NETWORKS | CONN_NOTIFY_AFTER_SCAN), 1);
    EXPECT_EQ(mgr->GetState(), 1) << "a network without profile is visible now";
    // Three more full delays would show a repeating timer as further posts.
    loop.Advance(CWiFiMgr::kScanDelayMs * 3);
    EXPECT_EQ(owner.Count(CONN_NOTIFY_NETWORKS | CONN_NOTIFY_AFTER_SCAN), before + 1) << "the timer fires once";
}

TEST_F(WiFiMgrTest, ScanCompleteNotificationEndsTheTimerEarly) {
    SelectWith({});
    const int before = owner.Count(72);
    ASSERT_TRUE(mgr->Scan());
    // The notification arrives before any time has passed on the loop, so the post counted below
    // comes from it and not from the timer.
    sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_scan_complete, guid);
    Drain();
    EXPECT_EQ(owner.Count(72), before + 1);
    loop.Advance(CWiFiMgr::kScanDelayMs);
    EXPECT_EQ(owner.Count(72), before + 1) << "the timer was killed";
    // Makes the next Scan call of the backend fail with this error. The manager has to return
    // false and leave no timer behind, which the Advance below would reveal as an extra post.
    sim->FailNext("Scan", 1062);
    EXPECT_FALSE(mgr->Scan());
    loop.Advance(CWiFiMgr::kScanDelayMs);
    EXPECT_EQ(owner.Count(72), before + 1) << "a failed scan arms no timer";
}

TEST_F(WiFiMgrTest, ConnectBySsidWithAProfile) {
    SelectWith({{QStringLiteral("home")}, {QStringLiteral("work")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("home")));
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("work")));
    Drain();
    ASSERT_EQ(mgr->GetState(), CONN_STATE_READY);
    const std::size_t from = owner.StateCount();
    ASSERT_TRUE(mgr->Connect(Ssid("work")));
    // Checked before Drain: the manager reports connecting from within Connect, without waiting
    // for a notification of the service.
    EXPECT_EQ(owner.LastState(), (std::pair<int, QString>{CONN_STATE_CONNECTING, QStringLiteral("work")}));
    Drain();
    // Linked, but without an IPv4 address yet.
    EXPECT_EQ(mgr->GetState(), CONN_STATE_WIFI_ASSOCIATING);
    WlanNetworkEntry work;
    ASSERT_TRUE(mgr->FindNetwork(QStringLiteral("work"), work));
    EXPECT_EQ(work.state, CONN_STATE_WIFI_ASSOCIATING);
    // The link is up already, so setting the address alone tells the manager nothing. The
    // completion notice is sent once more to make it look at the address again, and that takes it
    // from associating to connected.
    sim->SetAddress(guid, inet_addr("10.0.0.7"));
    auto data = ConnectionData("work");
    sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_connection_complete, guid, data);
    Drain();
    EXPECT_EQ(mgr->GetState(), CONN_STATE_CONNECTED);
    // The whole path in order: 6 connecting, 8 associating while the address was missing, 9
    // connected. A repeated or skipped state would change the list.
    EXPECT_EQ(owner.StatesSince(from), (std::vector<int>{6, 8, 9}));
    EXPECT_TRUE(mgr->Connect(nullptr)) << "already connected";

    // Switching to the other network.
    ASSERT_TRUE(mgr->Connect(Ssid("home")));
    // With a link already up, the same call reports switching in place of connecting, and the text
    // names the new network.
    EXPECT_EQ(owner.LastState(), (std::pair<int, QString>{CONN_STATE_WIFI_SWITCHING, QStringLiteral("home")}));
    Drain();
    ASSERT_TRUE(mgr->FindNetwork(QStringLiteral("work"), work));
    EXPECT_EQ(work.state, CONN_STATE_READY) << "the old network's entry is back to ready";

    ASSERT_TRUE(mgr->Disconnect());
    // Disconnect sets this state at once; ready follows when the service's notices have been
    // handled. It is ready and not failed because the manager leaves from disconnecting, as
    // StateRules spells out.
    EXPECT_EQ(mgr->GetState(), CONN_STATE_DISCONNECTING);
    Drain();
    EXPECT_EQ(mgr->GetState(), CONN_STATE_READY);
}

TEST_F(WiFiMgrTest, ConnectWithoutAProfileFails) {
    SelectWith({{QStringLiteral("cafe")}, {QStringLiteral("home")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("home")));
    Drain();
    // Asking by name for a visible network that has no profile fails at once and leaves the failed
    // state, although "home" could have been used.
    EXPECT_FALSE(mgr->Connect(Ssid("cafe")));
    EXPECT_EQ(mgr->GetState(), CONN_STATE_FAILED);
    // Connected to home, then asked for cafe: state 4 though the link stays.
    ASSERT_TRUE(mgr->Connect(nullptr));
    // The address is there before Drain handles the completion, so the manager can reach connected
    // without a second notice, unlike in ConnectBySsidWithAProfile.
    sim->SetAddress(guid, inet_addr("10.0.0.8"));
    Drain();
    ASSERT_EQ(mgr->GetState(), CONN_STATE_CONNECTED);
    EXPECT_FALSE(mgr->Connect(Ssid("cafe")));
    EXPECT_EQ(mgr->GetState(), CONN_STATE_FAILED);
    std::uint32_t state = 0;
    // Asks the backend itself, because the manager's own state now says failed and cannot show
    // that the link is still up.
    sim->QueryInterfaceState(0, guid, state);
    EXPECT_EQ(state, static_cast<std::uint32_t>(wlan_interface_state_connected));
}

TEST_F(WiFiMgrTest, ConnectFromAnotherThreadRunsOnTheMainThread) {
    SelectWith({{QStringLiteral("home")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("home")));
    Drain();
    sim->SetConnectOutcome(std::nullopt);
    bool accepted = false;
    // The join ends the thread before its result is read. Off the main thread, true means that the
    // request was queued, not that connecting has begun.
    std::thread([&] { accepted = mgr->Connect(Ssid("home")); }).join();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(mgr->GetState(), CONN_STATE_READY) << "nothing happens off the main thread";
    loop.RunPending();
    EXPECT_EQ(owner.LastState(), (std::pair<int, QString>{CONN_STATE_CONNECTING, QStringLiteral("home")}));
    Drain();  // the service's notifications of the connect arrive before the disconnect is asked for
    // Taken after the connect's notices are handled, so the list compared below holds the states
    // of the disconnect alone.
    const std::size_t from = owner.StateCount();
    std::thread([&] { accepted = mgr->Disconnect(); }).join();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(owner.StateCount(), from) << "nothing happens off the main thread";
    loop.RunPending();  // the disconnect runs
    Drain();            // and the service's notifications of it arrive
    EXPECT_EQ(owner.StatesSince(from), (std::vector<int>{CONN_STATE_DISCONNECTING, CONN_STATE_READY}));
    // A request still queued when the manager goes is freed with it.
    std::thread([&] { mgr->Connect(Ssid("home")); }).join();
    // The loop does not run between the request and this reset, so the manager is destroyed with
    // the request still waiting.
    mgr.reset();
}

TEST_F(WiFiMgrTest, FailedConnectionCompleteDisconnectsAndReportsFailure) {
    ASSERT_NO_FATAL_FAILURE(StartConnectingHome());
    EXPECT_EQ(mgr->GetState(), CONN_STATE_CONNECTING);
    // The attempt was held open by StartConnectingHome and ends here with a reason other than 0,
    // which the manager turns into the failed state.
    sim->CompleteConnect(guid, 0x28003);  // a reason code of failure
    Drain();
    EXPECT_EQ(mgr->GetState(), CONN_STATE_FAILED);
    EXPECT_TRUE(mgr->Connect(nullptr)) << "failed is ready again";
}

// Sets states directly to test the rules inside SetState, which may store a different state from
// the one asked for. The steps share one manager, and each begins by forcing its own starting
// state.
TEST_F(WiFiMgrTest, StateRules) {
    SelectWith({{QStringLiteral("home")}});
    struct Step {
        int from;
        int asked;
        int result;
    };
    // Ready asked for during an attempt means that the attempt came to nothing, so it becomes
    // failed. From disconnecting the same request is the normal end and stays ready. Connected
    // without an IPv4 address is held at associating.
    const Step steps[] = {
        {CONN_STATE_CONNECTING, CONN_STATE_READY, CONN_STATE_FAILED},
        {CONN_STATE_WIFI_ASSOCIATING, CONN_STATE_READY, CONN_STATE_FAILED},
        {CONN_STATE_DISCONNECTING, CONN_STATE_READY, CONN_STATE_READY},
        {CONN_STATE_READY, CONN_STATE_CONNECTED, CONN_STATE_WIFI_ASSOCIATING},  // no address
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.from << " -> " << s.asked);
        mgr->SetState(s.from, nullptr);
        mgr->SetState(s.asked, nullptr);
        EXPECT_EQ(mgr->GetState(), s.result);
    }
    sim->SetAddress(guid, inet_addr("10.0.0.9"));
    // The same request as in the last step above; the address set just before is what lets it
    // through now.
    mgr->SetState(CONN_STATE_CONNECTED, nullptr);
    EXPECT_EQ(mgr->GetState(), CONN_STATE_CONNECTED);
    const QString home = QStringLiteral("home");
    // The state does not change here but the SSID does, and that is enough to mark the entry of
    // "home" as connected.
    mgr->SetState(CONN_STATE_CONNECTED, &home);
    WlanNetworkEntry entry;
    ASSERT_TRUE(mgr->FindNetwork(home, entry));
    EXPECT_EQ(entry.state, CONN_STATE_CONNECTED);
    const std::size_t count = owner.StateCount();
    // A null text with the same state counts as no change, so it neither reports again nor drops
    // the SSID.
    mgr->SetState(CONN_STATE_CONNECTED, nullptr);
    EXPECT_EQ(owner.StateCount(), count) << "an unchanged state is not reported";
    mgr->SetState(CONN_STATE_READY, nullptr);
    ASSERT_TRUE(mgr->FindNetwork(home, entry));
    EXPECT_EQ(entry.state, CONN_STATE_READY);
    EXPECT_EQ(owner.LastState().second, QString()) << "below disconnecting the SSID is dropped";
}

TEST_F(WiFiMgrTest, SignalAndOtherInterfacesNotifications) {
    SelectWith({{QStringLiteral("home")}});
    sim->Emit(WLAN_NOTIFICATION_SOURCE_MSM, wlan_notification_msm_signal_quality_change, guid, std::nullopt, 64);
    Drain();
    EXPECT_EQ(owner.signal, 64);
    const WLAN_GUID other = sim->AddInterface(QStringLiteral("wlan1"), QStringLiteral("Second"));
    // Taken after the second adapter is added, so that any difference found below could only come
    // from the notification.
    const int state = mgr->GetState();
    sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_connection_start, other, ConnectionData("x"));
    Drain();
    EXPECT_EQ(mgr->GetState(), state) << "another interface's notification is ignored";
}

TEST_F(WiFiMgrTest, ResavingAProtectedKeyKeepsIt) {
    SelectWith({{QStringLiteral("home")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("home", "password1")));
    Drain();
    WlanProfileEntry stored;
    ASSERT_TRUE(mgr->FindProfile(QStringLiteral("home"), stored));
    ASSERT_EQ(stored.keyProtected, 1);
    // The entry goes back with the protected key it was read with. The manager has to recognise
    // that key as the stored one and keep the secret, not save the protected text as a new
    // password.
    stored.mode = 1;  // the user changes the mode only
    ASSERT_TRUE(mgr->SaveProfile(stored));
    Drain();
    // Read from the simulator, which holds the password in clear; through the manager only the
    // protected form can be seen.
    EXPECT_EQ(sim->StoredSecret(guid, QStringLiteral("home")), "password1");
    ASSERT_TRUE(mgr->FindProfile(QStringLiteral("home"), stored));
    EXPECT_EQ(stored.mode, 1);
    // A protected key that is not the stored one is refused, nothing lost.
    stored.key = QStringLiteral("0123456789ABCDEF");
    EXPECT_FALSE(mgr->SaveProfile(stored));
    EXPECT_EQ(sim->StoredSecret(guid, QStringLiteral("home")), "password1");
    // A bad new key is refused.
    WlanProfileEntry bad = Wpa2("home", "short");
    EXPECT_FALSE(mgr->SaveProfile(bad));
    EXPECT_EQ(sim->StoredSecret(guid, QStringLiteral("home")), "password1");
}

TEST_F(WiFiMgrTest, RemoveAndMoveProfiles) {
    SelectWith({{QStringLiteral("a")}, {QStringLiteral("b")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("a")));
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("b")));
    Drain();
    // Position 0 is the front of the list. "b" was saved second, so finding it first below proves
    // the move. No Drain is needed: the lists are current when the call returns.
    ASSERT_TRUE(mgr->MoveProfile(QStringLiteral("b"), 0));
    std::vector<WlanProfileEntry> profiles;
    ASSERT_EQ(mgr->GetProfiles(profiles), 2);
    EXPECT_EQ(profiles[0].profileName, QStringLiteral("b"));
    EXPECT_FALSE(mgr->MoveProfile(QString(), 0));
    EXPECT_FALSE(mgr->RemoveProfile(QStringLiteral("nothing")));
    ASSERT_TRUE(mgr->RemoveProfile(QStringLiteral("b")));
    ASSERT_EQ(mgr->GetProfiles(profiles), 1);
    WlanNetworkEntry b;
    // The network is still in sight after its profile is removed. Its entry stays and loses what
    // came from the profile.
    ASSERT_TRUE(mgr->FindNetwork(QStringLiteral("b"), b));
    EXPECT_EQ(b.mode, 0);
    EXPECT_TRUE(b.profileName.isEmpty());
}

TEST_F(WiFiMgrTest, LosingTheSelectedInterfaceClearsEverything) {
    SelectWith({{QStringLiteral("home")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("home")));
    Drain();
    ASSERT_EQ(mgr->GetState(), CONN_STATE_READY);
    // No removal notice is emitted here: EnumInterfaces has to find out by itself that the
    // selected interface is missing.
    sim->RemoveInterface(guid);
    mgr->EnumInterfaces();
    EXPECT_EQ(mgr->GetState(), CONN_STATE_UNAVAILABLE);
    // The emptied lists are announced with a count of 0, so listeners can clear what they show.
    EXPECT_EQ(owner.Last(CONN_NOTIFY_INTERFACES), 0);
    EXPECT_EQ(owner.Last(CONN_NOTIFY_PROFILES), 0);
    std::vector<WlanNetworkEntry> networks;
    EXPECT_EQ(mgr->GetNetworks(networks), 0);
    EXPECT_FALSE(mgr->Scan());
}

// The service announces interfaces as it finds them and goes: the list
// follows without anyone asking again.
TEST_F(WiFiMgrTest, InterfacesThatComeAndGoLaterAreListed) {
    const WLAN_GUID second = sim->AddInterface(QStringLiteral("wlan1"), QStringLiteral("Second adapter"));
    sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_interface_arrival, second);
    Drain();
    std::vector<CWlanIntf> interfaces;
    EXPECT_EQ(mgr->GetInterfaces(interfaces), 2);
    // One post from Init and one from the arrival.
    EXPECT_EQ(owner.Count(CONN_NOTIFY_INTERFACES), 2);
    ASSERT_TRUE(mgr->SelectInterface(second));
    sim->RemoveInterface(second);
    sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_interface_removal, second);
    Drain();
    EXPECT_EQ(mgr->GetInterfaces(interfaces), 1);
    // The first adapter is still listed, but the manager does not switch to it by itself; it is
    // left without a selection.
    EXPECT_EQ(mgr->GetState(), CONN_STATE_UNAVAILABLE) << "the selected one went";
}

// A profile change the library took and the service refused later: the lists
// are read again and the listeners are told which change of which profile it
// was. Only a refused save (a profile a connect cannot use) shows in the
// connection list, until the next change.
TEST_F(WiFiMgrTest, ARefusedProfileChangeIsToldAsTheChangeItWas) {
    SelectWith({{QStringLiteral("home")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("home")));
    Drain();
    // The save comes last on purpose: its reason must still be showing after the loop, so that the
    // MoveProfile there can be seen to clear it. The other two expect an empty reason.
    const struct {
        const char* call;
        std::uint32_t change;
        std::function<bool()> act;
        QString rowReason;
    } cases[] = {
        {"DeleteProfile", wlan_profile_change_delete, [&] { return mgr->RemoveProfile(QStringLiteral("home")); }, {}},
        {"SetProfilePosition", wlan_profile_change_order,
         [&] { return mgr->MoveProfile(QStringLiteral("home"), 0); }, {}},
        {"SetProfile", wlan_profile_change_save, [&] { return mgr->SaveProfile(Wpa2("home", "password2")); },
         QStringLiteral("Failed to save the profile.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The named backend call is accepted when made and refused afterwards by a notification,
        // which is why act returns true and the refusal appears after Drain.
        sim->RefuseNextLater(c.call, WLAN_ERROR_ACCESS_DENIED);
        const int reads = owner.Count(CONN_NOTIFY_PROFILES);
        const int refusals = owner.Count(CONN_NOTIFY_PROFILE_REFUSED);
        ASSERT_TRUE(c.act()) << "taken at once";
        Drain();
        ASSERT_EQ(owner.Count(CONN_NOTIFY_PROFILE_REFUSED), refusals + 1);
        // The posted value is the handle for looking up the details; the post itself carries
        // nothing else about the refusal.
        const auto refusal = mgr->ProfileRefusal(owner.Last(CONN_NOTIFY_PROFILE_REFUSED));
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->change, c.change);
        EXPECT_EQ(refusal->profileName, QStringLiteral("home"));
        EXPECT_EQ(refusal->error, static_cast<std::uint32_t>(WLAN_ERROR_ACCESS_DENIED));
        EXPECT_EQ(owner.Reason(), c.rowReason);
        EXPECT_GT(owner.Count(CONN_NOTIFY_PROFILES), reads) << "the lists are read again";
        std::vector<WlanProfileEntry> profiles;
        EXPECT_EQ(mgr->GetProfiles(profiles), 1) << "the service kept its profile";
    }
    ASSERT_TRUE(mgr->MoveProfile(QStringLiteral("home"), 0));
    EXPECT_EQ(owner.Reason(), QString()) << "a new change clears it";
    // The new change has been taken, and 0 does not lead to a refusal.
    EXPECT_FALSE(mgr->ProfileRefusal(0).has_value());
}

// The profile of a connect in progress goes (removed, or its save refused):
// the attempt still ends by its own notice, as failed, not as an idle state.
TEST_F(WiFiMgrTest, AnAttemptWhoseProfileGoesEndsFailed) {
    ASSERT_NO_FATAL_FAILURE(StartConnectingHome());
    ASSERT_EQ(mgr->GetState(), CONN_STATE_CONNECTING);
    // With the profile gone the idle rules would pick another state, but the manager must not
    // apply them while the attempt is open; the check after Drain expects connecting still.
    ASSERT_TRUE(mgr->RemoveProfile(QStringLiteral("home")));
    Drain();
    EXPECT_EQ(mgr->GetState(), CONN_STATE_CONNECTING);
    sim->CompleteConnect(guid, 0x28003);
    Drain();
    EXPECT_EQ(mgr->GetState(), CONN_STATE_FAILED);
}

TEST_F(WiFiMgrTest, PostStateTellsOneWindowEverything) {
    SelectWith({{QStringLiteral("home")}, {QStringLiteral("cafe")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("home")));
    Drain();
    std::vector<std::pair<twl::WPARAM, twl::LPARAM>> got;
    // The handler keeps both parameters of every message in arrival order, so the comparison below
    // covers the order as well as the values.
    twl::HWND window = twl::CreateMessageWindow(loop, [&](twl::HWND, twl::UINT, twl::WPARAM w, twl::LPARAM l) {
        got.push_back({w, l});
        return twl::LRESULT{0};
    });
    mgr->PostState(window, twl::WM_USER + 5);
    loop.RunPending();
    // One message per kind: the state, then the sizes of the three lists, which are one interface,
    // one profile and two networks.
    EXPECT_EQ(got, (std::vector<std::pair<twl::WPARAM, twl::LPARAM>>{
                       {ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_STATE), CONN_STATE_READY},
                       {ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_INTERFACES), 1},
                       {ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_PROFILES), 1},
                       {ConnNotifyWParam(CONN_TYPE_WIFI, CONN_NOTIFY_NETWORKS), 2}}));
    twl::DestroyWindow(window);
}

// There are few expectations here: the test passes by reaching its end without a crash or a
// deadlock while two threads work on the manager's lists and queue.
TEST_F(WiFiMgrTest, NotificationsFromAnotherThreadWhileTheListsChange) {
    SelectWith({{QStringLiteral("home")}, {QStringLiteral("cafe")}});
    ASSERT_TRUE(mgr->SaveProfile(Wpa2("home")));
    Drain();
    std::atomic<bool> stop{false};
    // The service's thread fires notifications of every kind meanwhile. The
    // storm is bounded: an unbounded one outruns the main loop on a loaded
    // machine, and draining the posted queue then never ends.
    std::thread storm([&] {
        const std::uint32_t codes[] = {wlan_notification_acm_scan_complete, wlan_notification_acm_profile_change,
                                       wlan_notification_acm_connection_start, wlan_notification_acm_disconnected};
        for (int i = 0; !stop && i < 5000; ++i) {
            // Codes and names run in step: scan completions and connection starts carry "cafe",
            // profile changes and disconnects "home". The signal below cycles from 0 to 100.
            sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, codes[i % 4], guid, ConnectionData(i % 2 ? "home" : "cafe"));
            sim->Emit(WLAN_NOTIFICATION_SOURCE_MSM, wlan_notification_msm_signal_quality_change, guid, std::nullopt,
                      static_cast<std::uint32_t>(i % 101));
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 200; ++round) {
        loop.RunPending();
        mgr->Scan();
        mgr->EnumInterfaces();
        std::vector<WlanNetworkEntry> networks;
        mgr->GetNetworks(networks);
        // DeInit runs at the end of round 150, so rounds 151 to 199 keep calling Scan,
        // EnumInterfaces and GetNetworks on a detached manager, which has to bear it.
        if (round == 150)
            mgr->DeInit();  // detached while notifications keep coming
    }
    stop = true;
    // The thread must have ended before the manager is destroyed and before the locals it captured
    // by reference go out of scope.
    storm.join();
    Drain();
    mgr.reset();  // queued notices are dropped and freed
    // Sent after the manager is gone: a callback still registered with the backend would run on a
    // destroyed object.
    sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, wlan_notification_acm_scan_complete, guid);
    sim->Flush();
}

}  // namespace
