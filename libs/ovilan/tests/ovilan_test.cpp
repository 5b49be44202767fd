// The library's workers over the simulated service on a fake sysfs: the
// interface search, the callback events and their combinations, connect with
// its fall-back, the default-profile update and the traces.

#include "libs/ovilan/mbn_profile.h"
#include "libs/ovilan/ovilan_lib.h"
#include "libs/ovilan/ovilan_trace.h"
#include "libs/ovilan/sim_backend.h"

#include "managers/tests/fake_system.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using ovilan::SimBackend;

// Holds no instance part, so it matches the plugged modem as a prefix of its full instance ID,
// which ends in the serial TWLSIM0001.
const std::u16string kDeviceId = u"USB\\VID_1209&PID_7A57&MI_04";

// The defaulted comparison covers all three members, so an event with null text differs from one
// with empty text: nullopt is not equal to "".
struct Event {
    int32_t value;
    int32_t event;
    std::optional<std::string> text;
    bool operator==(const Event&) const = default;
};

// googletest finds this by argument-dependent lookup, so a failed comparison prints events as (2,
// 14, null) and not as raw bytes.
void PrintTo(const Event& e, std::ostream* os) {
    *os << "(" << e.value << ", " << e.event << ", " << (e.text ? "\"" + *e.text + "\"" : "null") << ")";
}

// Records the callback's events from any thread.
class Recorder {
public:
    // Static, because the library takes a plain function pointer; the recorder's address travels
    // in the user value and is dereferenced unchecked, so it must never be 0 here. The text is
    // copied into the event during the call, so its pointer need not stay valid afterwards.
    static void Callback(int32_t value, int32_t event, const char* text, intptr_t user) {
        auto* self = reinterpret_cast<Recorder*>(user);
        std::lock_guard guard(self->mutex_);
        self->events_.push_back({value, event, text ? std::optional<std::string>(text) : std::nullopt});
    }
    // Hands over the recorded events and leaves the list empty, so each check sees just what
    // arrived since the previous Take.
    std::vector<Event> Take() {
        std::lock_guard guard(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

class OvilanTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_.Plug(fake::SimModem("1-2", 0, "TWLSIM0001"));
        ResetLibrary();
    }
    // googletest runs TearDown before the fixture's members are destroyed, so the library is reset
    // while events_, whose address it may still hold as user data, is alive.
    void TearDown() override { ovilan::ResetForTests(); }

    // A freshly loaded library over a fresh service with two interfaces.
    void ResetLibrary() {
        ovilan::ResetForTests();
        auto backend = std::make_unique<SimBackend>();
        // The raw pointer has to be read before the move, which leaves backend null. The library
        // owns the service from then on; sim_ only borrows it and is replaced at each
        // ResetLibrary.
        sim_ = backend.get();
        ovilan::SetBackend(std::move(backend));
        // The second argument is the subscriber of the interface: a profile update on wwan0 later
        // fills this number into SubscriberID.
        sim_->AddInterface("wwan0", "001010123456789", false);
        sim_->AddInterface("wwan7", "999990000000000", false);  // another modem's interface
    }

    // InitNdisInterface, InitMB and the callback, as the client calls them.
    void Start() {
        // A failed ASSERT leaves only Start, not the test that called it. The callback is set
        // last, so a test that uses Start records nothing from the two Init calls.
        ASSERT_EQ(ovilan::InitNdisInterfaceImpl(kDeviceId.c_str()), 1);
        ASSERT_EQ(ovilan::InitMBImpl(kDeviceId.c_str()), 1);
        ovilan::SetCallbackImpl(&Recorder::Callback, reinterpret_cast<intptr_t>(&events_));
    }

    // Runs f on another thread, as the service delivers its events.
    template <class F>
    static void OnServiceThread(F f) {
        // Joining before the return means that whatever the callback recorded on this thread is
        // complete when the test calls Take.
        std::thread t(f);
        t.join();
    }

    // Removes each "open" from a copy of the service's log and keeps the order of the rest, so the
    // expected lists name profile and connection requests only.
    std::vector<std::string> requestsAfterOpen() {
        auto all = sim_->Requests();
        std::erase(all, "open");
        return all;
    }

    fake::System system_;
    SimBackend* sim_ = nullptr;
    Recorder events_;
};

TEST_F(OvilanTest, AdapterMatchFollowsTheDeviceIdPrefixAndTheInterfaceName) {
    struct Case {
        const char16_t* deviceId;
        const char* interfaceId;
        bool match;
    };
    // The device ID must be a case-insensitive prefix of the modem's instance ID, and the
    // interface name must match too. "...\\TWLSIM0001X" is one character longer than the instance
    // ID, so it is no prefix and fails, while the ID cut before &MI_04 still passes.
    const Case cases[] = {
        {u"USB\\VID_1209&PID_7A57&MI_04", "wwan0", true},
        {u"usb\\vid_1209&pid_7a57&mi_04\\twlsim0001", "WWAN0", true},  // whole instance ID, any case
        {u"USB\\VID_1209&PID_7A57", "wwan0", true},                    // a shorter prefix still starts it
        {u"USB\\VID_1209&PID_7A57&MI_02", "wwan0", false},
        {u"USB\\VID_1209&PID_7A57&MI_04\\TWLSIM0001X", "wwan0", false},
        {u"USB\\VID_1209&PID_7A57&MI_04", "wwan1", false},
        {u"USB\\VID_1209&PID_7A57&MI_04", "", false},  // an empty interface ID matches no adapter
        {u"", "wwan0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interfaceId);
        // The result is left unchecked because some rows are meant to fail already here: an empty
        // device ID gives 0. The call matters for the ID it sets for the match that follows.
        ovilan::InitNdisInterfaceImpl(c.deviceId);
        EXPECT_EQ(ovilan::MatchNicDevice(c.interfaceId), c.match);
    }
}

TEST_F(OvilanTest, InterfaceSearchNeedsTheServiceAndAMatchingAdapter) {
    EXPECT_EQ(ovilan::InitNdisInterfaceImpl(u""), 0);
    // Differs from the plugged modem's product ID in the last digit only, 7A58 for 7A57, which is
    // enough to find no adapter.
    EXPECT_EQ(ovilan::InitNdisInterfaceImpl(u"USB\\VID_1209&PID_7A58&MI_04"), 0);
    EXPECT_EQ(ovilan::InitNdisInterfaceImpl(kDeviceId.c_str()), 1);
    EXPECT_EQ(ovilan::FindMbnInterface(), "wwan0");
    // An earlier success must not carry over: with the service gone, the same device ID that just
    // gave 1 now gives 0.
    sim_->SetAvailable(false);
    EXPECT_EQ(ovilan::InitNdisInterfaceImpl(kDeviceId.c_str()), 0);
    EXPECT_EQ(ovilan::ScanConnectionStateImpl(), 0);  // no interface manager: no event either
    EXPECT_TRUE(events_.Take().empty());
}

// The service lists its interfaces after InitNdisInterface returned: the
// modem's interface arrives through the callback (another modem's does
// not), and the next InitNdisInterface finds it. DeinitMB before InitMB
// still lets go of the service's events.
TEST_F(OvilanTest, AnInterfaceListedLaterArrivesThroughTheCallback) {
    using V = std::vector<Event>;
    // Must come before the first InitNdisInterfaceImpl: the held request keeps the service in the
    // asking state until AnswerOpen, which is why the search returns 0 although the modem is
    // plugged in.
    sim_->HoldOpen();
    // Set ahead of the search, unlike in Start, so that the late answer has a callback to reach.
    ovilan::SetCallbackImpl(&Recorder::Callback, reinterpret_cast<intptr_t>(&events_));
    EXPECT_EQ(ovilan::InitNdisInterfaceImpl(kDeviceId.c_str()), 0);
    EXPECT_EQ(ovilan::FindMbnInterface(), std::nullopt);
    EXPECT_TRUE(events_.Take().empty());
    EXPECT_EQ(ovilan::ServiceStateImpl(), MB_SERVICE_ASKING);
    OnServiceThread([&] { sim_->AnswerOpen(); });
    EXPECT_EQ(events_.Take(), (V{{MB_SERVICE_READY, MB_ServiceStateChange, std::nullopt},
                                 {3, MB_InterfaceArrival, std::nullopt}}))
        << "the service's answer is told before the interface it lists";
    // The second call is expected to succeed without another wait, since the service has answered
    // by now.
    EXPECT_EQ(ovilan::InitNdisInterfaceImpl(kDeviceId.c_str()), 1);
    EXPECT_EQ(ovilan::FindMbnInterface(), "wwan0");

    ovilan::DeinitMBImpl();
    OnServiceThread([&] {
        sim_->SetSignal("wwan0", 20);
        sim_->RemoveInterface("wwan0");
    });
    EXPECT_TRUE(events_.Take().empty());
}

TEST_F(OvilanTest, ConnectAndDisconnectReportThroughTheCallback) {
    Start();
    ASSERT_EQ(ovilan::UpdateMBProfImpl(u"Home", u"internet", u"alice", u"s3cret"), 1);
    // A return of 1 means the request was accepted, not that the connection is up. Event 14
    // carries 2 right after the call and 1 once the service completes it; for the disconnect it
    // carries 4 and then 3.
    ASSERT_EQ(ovilan::ConnectMBImpl(), 1);
    EXPECT_EQ(events_.Take(), (std::vector<Event>{{2, 14, std::nullopt}}));
    OnServiceThread([&] { sim_->CompleteConnect("wwan0", true); });
    EXPECT_EQ(events_.Take(), (std::vector<Event>{{1, 13, "Home"}, {1, 14, "Home"}}));
    // A scan repeats event 14 with the current state and profile name, but not event 13, which
    // came with the completion.
    EXPECT_EQ(ovilan::ScanConnectionStateImpl(), 1);
    EXPECT_EQ(events_.Take(), (std::vector<Event>{{1, 14, "Home"}}));
    ASSERT_EQ(ovilan::DisconnectMBImpl(), 1);
    EXPECT_EQ(events_.Take(), (std::vector<Event>{{4, 14, std::nullopt}}));
    OnServiceThread([&] { sim_->CompleteDisconnect("wwan0"); });
    EXPECT_EQ(events_.Take(), (std::vector<Event>{{3, 15, std::nullopt}, {3, 14, std::nullopt}}));
    // The first request is "create" because wwan0 had no default profile; where one exists, the
    // update test below expects "update" with its index.
    EXPECT_EQ(requestsAfterOpen(), (std::vector<std::string>{"create", "connect profile Home", "disconnect"}));
}

TEST_F(OvilanTest, ConnectFallsBackToATemporaryProfileOnlyWhenTheStoredOneFails) {
    struct Case {
        const char* name;
        bool update;
        uint32_t firstResult;
        int result;
        std::vector<std::string> requests;
        std::vector<Event> events;
    };
    // A refused stored profile leads to a second request that carries the APN "internet" and not
    // the name "Home". With the maximum of contexts there is no second request, and the event is
    // 1, 13 at once and not 2, 14. Without any profile the single request has an empty name, the
    // result is 0 and no temporary connect follows.
    const Case cases[] = {
        {"stored profile refused", true, ovilan::kFail, 1,
         {"create", "connect profile Home", "connect temporary internet"}, {{2, 14, std::nullopt}}},
        {"maximum of contexts counts as connected", true, ovilan::kMaxActivatedContexts, 1,
         {"create", "connect profile Home"}, {{1, 13, std::nullopt}}},
        {"no profile at all", false, ovilan::kOk, 0, {"connect profile  (not stored)"}, {{3, 13, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own library and service: the last one relies on no profile being
        // stored, and the request log must not hold the rows before it. events_ is not reset here;
        // the Take at the end of each row empties it.
        ResetLibrary();
        Start();
        if (c.update) {
            ASSERT_EQ(ovilan::UpdateMBProfImpl(u"Home", u"internet", u"", u""), 1);
        }
        sim_->FailNextConnect(c.firstResult);
        EXPECT_EQ(ovilan::ConnectMBImpl(), c.result);
        EXPECT_EQ(requestsAfterOpen(), c.requests);
        EXPECT_EQ(events_.Take(), c.events);
    }
}

TEST_F(OvilanTest, ServiceEventsBecomeCallbackEventsForTheLibrarysInterfaceOnly) {
    Start();
    OnServiceThread([&] {
        sim_->SetSignal("wwan7", 5);  // any signal event reads the library's own interface
        sim_->CompleteConnect("wwan7", true);
        sim_->AddInterface("wwan7", "x", true);
        sim_->RemoveInterface("wwan0");
    });
    // The 99 shows where the value was read: wwan7 has 5, while no signal has been set on wwan0
    // yet. The connect and the arrival on wwan7 add no event, so only the signal and the removal
    // of wwan0 remain.
    EXPECT_EQ(events_.Take(), (std::vector<Event>{{99, 10, std::nullopt}, {3, 1, std::nullopt}}));
    OnServiceThread([&] { sim_->AddInterface("wwan0", "001010123456789", true); });
    OnServiceThread([&] { sim_->SetSignal("wwan0", 20); });
    EXPECT_EQ(events_.Take(), (std::vector<Event>{{3, 0, std::nullopt}, {20, 10, std::nullopt}}));
}

TEST_F(OvilanTest, InitialisingTwiceDeliversEachEventOnce) {
    Start();
    // Repeats the calls that Start made. If they registered for the service's events a second
    // time, the signal below would be recorded twice.
    ASSERT_EQ(ovilan::InitNdisInterfaceImpl(kDeviceId.c_str()), 1);
    ASSERT_EQ(ovilan::InitMBImpl(kDeviceId.c_str()), 1);
    OnServiceThread([&] { sim_->SetSignal("wwan0", 31); });
    EXPECT_EQ(events_.Take(), (std::vector<Event>{{31, 10, std::nullopt}}));
    ovilan::DeinitMBImpl();
    OnServiceThread([&] { sim_->SetSignal("wwan0", 12); });
    EXPECT_TRUE(events_.Take().empty());
    // The interface is still listed at this point, so the 0 comes from DeinitMBImpl and not from a
    // missing modem.
    EXPECT_EQ(ovilan::ScanConnectionStateImpl(), 0);
}

TEST_F(OvilanTest, WithoutCallbackOrUserDataNothingIsDeliveredButResultsStand) {
    Start();
    ASSERT_EQ(ovilan::UpdateMBProfImpl(u"Home", u"internet", nullptr, nullptr), 1);
    // Either half missing must silence delivery: a null function cannot be called, and
    // Recorder::Callback with user 0 would dereference a null pointer. Setting the callback,
    // connecting and scanning still return 1.
    for (auto [callback, user] : {std::pair<MBCallBack, intptr_t>{nullptr, reinterpret_cast<intptr_t>(&events_)},
                                  std::pair<MBCallBack, intptr_t>{&Recorder::Callback, 0}}) {
        EXPECT_EQ(ovilan::SetCallbackImpl(callback, user), 1);
        EXPECT_EQ(ovilan::ConnectMBImpl(), 1);
        OnServiceThread([&] { sim_->CompleteConnect("wwan0", true); });
        EXPECT_EQ(ovilan::ScanConnectionStateImpl(), 1);
        EXPECT_TRUE(events_.Take().empty());
    }
}

TEST_F(OvilanTest, UnsupportedSystemsAnswerWithoutTouchingTheService) {
    system_.WriteConfig("[software]\nOSVersion=6.0\n");
    // The interface search still succeeds on this system version; InitMBImpl is the call that
    // refuses it. Afterwards the profile update answers 1 without a request, while connect and
    // disconnect answer 0.
    ASSERT_EQ(ovilan::InitNdisInterfaceImpl(kDeviceId.c_str()), 1);
    EXPECT_EQ(ovilan::InitMBImpl(kDeviceId.c_str()), 0);
    ovilan::SetCallbackImpl(&Recorder::Callback, reinterpret_cast<intptr_t>(&events_));
    EXPECT_EQ(ovilan::UpdateMBProfImpl(u"Home", u"internet", nullptr, nullptr), 1);
    EXPECT_EQ(ovilan::ConnectMBImpl(), 0);
    EXPECT_EQ(ovilan::DisconnectMBImpl(), 0);
    ovilan::DeinitMBImpl();
    EXPECT_TRUE(requestsAfterOpen().empty());
    EXPECT_TRUE(events_.Take().empty());
}

TEST_F(OvilanTest, ExistingDefaultProfileIsUpdatedAndKeepsItsName) {
    const std::string office =
        "<?xml version=\"1.0\"?>\n<MBNProfile><Name>Office</Name><IsDefault>TRUE</IsDefault>"
        "<SubscriberID></SubscriberID><Context><AccessString>old</AccessString><UserLogonCred><UserName>u</UserName>"
        "<Password>oldpass</Password></UserLogonCred></Context></MBNProfile>\n";
    // The order of storing gives the indexes: Spare 0, Office 1, Second 2. Office is chosen as the
    // first whose IsDefault is true in any case, so Second, also a default, stays out, and the
    // request reads "update 1".
    sim_->StoreProfile("wwan0", "<MBNProfile><Name>Spare</Name><IsDefault>false</IsDefault></MBNProfile>");
    sim_->StoreProfile("wwan0", office);
    sim_->StoreProfile("wwan0", "<MBNProfile><Name>Second</Name><IsDefault>true</IsDefault></MBNProfile>");
    Start();
    // Opened before the update, so that it sees both the old profile text and the new one; hence
    // the checks for both passwords below.
    twl::TraceCapture trace;
    ASSERT_EQ(ovilan::UpdateMBProfImpl(u"Home", u"apn.new", u"alice", u"s3cret"), 1);
    auto settings = ovilan::ReadProfileSettings(sim_->Profiles("wwan0")[1]);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->name, "Office");
    EXPECT_EQ(settings->apn, "apn.new");
    EXPECT_EQ(settings->password, "s3cret");
    // The stored profile had an empty SubscriberID; the update fills in the subscriber of wwan0.
    EXPECT_EQ(ovilan::GetProfileXmlValue(sim_->Profiles("wwan0")[1], "SubscriberID"), "001010123456789");
    ASSERT_EQ(ovilan::ConnectMBImpl(), 1);
    EXPECT_EQ(requestsAfterOpen(), (std::vector<std::string>{"update 1", "connect profile Office"}));
    // The profile text is traced, its password never.
    EXPECT_NE(trace.text().find("<UserName>alice</UserName>"), std::string::npos);
    EXPECT_EQ(trace.text().find("s3cret"), std::string::npos);
    EXPECT_EQ(trace.text().find("oldpass"), std::string::npos);
}

TEST_F(OvilanTest, TemporaryProfileTraceMasksThePassword) {
    Start();
    ASSERT_EQ(ovilan::UpdateMBProfImpl(u"Home", u"internet", u"alice", u"s3cret"), 1);
    // Starts after the profile update, so the text it holds comes from the connect alone. The
    // forced failure makes that connect build the temporary profile.
    twl::TraceCapture trace;
    sim_->FailNextConnect(ovilan::kFail);
    ASSERT_EQ(ovilan::ConnectMBImpl(), 1);
    EXPECT_NE(trace.text().find("OvilanDLL: Connect MB: profile: \n"), std::string::npos) << trace.text();
    EXPECT_EQ(trace.text().find("s3cret"), std::string::npos) << trace.text();
}

TEST(OvilanTrace, LongLinesAreCutWithAnEllipsis) {
    twl::TraceCapture trace;
    ovilan::Trace("OvilanDLL: %s\n", std::string(2000, 'x').c_str());
    std::string text = trace.text();
    // The full line would be 11 + 2000 + 1 = 2012 characters. The cut keeps 1020 of them and adds
    // three dots, so the newline is lost. This has to be an ASSERT, since substr(1020) throws on a
    // text shorter than that.
    ASSERT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.substr(1020), "...");
}

}  // namespace
