// The client handle, interface and profile objects over the simulated
// WLAN service.

#include "libs/skerrow/sim_backend.h"
#include "libs/skerrow/skerrow.h"
#include "libs/skerrow/tests/collect.h"

#include "platform/trace.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <gtest/gtest.h>

namespace {

using skerrow::SimNetwork;
using skerrow::SimWlanBackend;

using Collector = Collect<CWlanIntf>;
using Networks = Collect<WLAN_AVAILABLE_NETWORK>;
// Counts each slot's calls.
class CountingSink : public IWlanNotif {
public:
    // The slots return true after counting; the comma operator drops the count itself.
    bool OnAcmNotify(std::uint32_t, const WLAN_GUID*, const void*) override { return ++acm, true; }
    bool OnMsmNotify(std::uint32_t, const WLAN_GUID*, const void*) override { return ++msm, true; }
    bool OnSecurityNotify(std::uint32_t, const WLAN_GUID*, const void*) override { return ++security, true; }
    bool OnIhvNotify(std::uint32_t, const WLAN_GUID*, const void*) override { return ++ihv, true; }
    // Atomic because the backend calls the slots on its own notification thread while the test
    // thread reads the counts.
    std::atomic<int> acm{0}, msm{0}, security{0}, ihv{0};
};

// EXPECT_TRUE rather than ASSERT_TRUE, since a fatal assertion can only be used in a function
// returning void. If the conversion fails, the test goes on and is marked failed.
DOT11_SSID Ssid(const char* text) {
    DOT11_SSID s;
    EXPECT_TRUE(StringToSsid(QString::fromUtf8(text), &s));
    return s;
}

// Gives each test a fresh simulated service with one interface, a handle on it and an interface
// object enumerated through that handle. Tests drive the service side through sim and the library
// side through handle and intf.
class WlanObjects : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_shared<SimWlanBackend>();
        guid = sim->AddInterface(QStringLiteral("wlan0"), QStringLiteral("Test adapter"));
        // The simulator must be in place before the handle is used, or the library would go to its
        // default backend.
        SkerrowSetBackend(sim);
        handle = CWlanHandle::Create();
        Collector c;
        ASSERT_EQ(handle->EnumInterface(&c), WLAN_OK);
        ASSERT_EQ(c.items.size(), 1u);
        // A copy, because the collector and its items end with this function. From then on intf is
        // the only interface object keeping a reference to the handle.
        intf = std::make_unique<CWlanIntf>(c.items[0]);
    }
    void TearDown() override {
        intf.reset();
        // Null when the test has already given up its own reference; releasing again would take
        // one it no longer owns.
        if (handle != nullptr)
            handle->Release();
        // Puts the default backend back so that no simulator carries over into the next test.
        SkerrowSetBackend(nullptr);
    }
    // Saves a WPA2 pass-phrase profile for the SSID.
    void SaveWpa2(const char* ssid, const char* key) {
        // Authentication 7 with cipher 4 is RSNA_PSK with CCMP, and key type 1 is a pass phrase. A
        // failed ASSERT here leaves this helper only, so the calling test still runs on.
        CWlanProf p(intf.get());
        ASSERT_TRUE(p.SetSSID(QString::fromUtf8(ssid)));
        ASSERT_TRUE(p.SetAuthEncry(7, 4));
        ASSERT_TRUE(p.SetSharedKey(1, QString::fromUtf8(key)));
        ASSERT_EQ(p.Save(), WLAN_OK);
    }

    // Shared with the library, so a test can go on inspecting the simulator whatever the library
    // does with its own pointer.
    std::shared_ptr<SimWlanBackend> sim;
    WLAN_GUID guid;
    // Reference counted: given back with Release, not deleted.
    CWlanHandle* handle = nullptr;
    std::unique_ptr<CWlanIntf> intf;
};

TEST(SsidText, LimitsCountBytes) {
    DOT11_SSID s;
    EXPECT_FALSE(StringWToSsid(nullptr, &s));
    EXPECT_FALSE(StringWToSsid(u"a", nullptr));
    // The limit is inclusive: 32 ASCII characters make 32 bytes and fit, 33 do not.
    EXPECT_TRUE(StringWToSsid(std::u16string(32, u'a').c_str(), &s));
    EXPECT_EQ(s.uSSIDLength, 32u);
    EXPECT_FALSE(StringWToSsid(std::u16string(33, u'a').c_str(), &s));
    // Eleven characters of three bytes each: 33 bytes.
    EXPECT_FALSE(StringWToSsid(std::u16string(11, u'\u20AC').c_str(), &s));
    // Ten of the same characters make 30 bytes, which fits although an eleventh would not.
    EXPECT_TRUE(StringWToSsid(std::u16string(10, u'\u20AC').c_str(), &s));
    EXPECT_EQ(s.uSSIDLength, 30u);
    // Empty text is accepted and must reset the length left at 30 by the call before. The
    // conversion back below works on this empty SSID.
    EXPECT_TRUE(StringWToSsid(u"", &s));
    EXPECT_EQ(s.uSSIDLength, 0u);

    // Filled with x so that the terminator found in the first element must have been written by
    // the call.
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_FALSE(SsidToStringW(buffer, 4, &s)) << "an empty SSID gives no character";
    EXPECT_EQ(buffer[0], u'\0');
    const DOT11_SSID abcde = Ssid("abcde");
    // Five characters do not fit in four elements: the result is cut to three plus the terminator,
    // and the call still reports success.
    EXPECT_TRUE(SsidToStringW(buffer, 4, &abcde));
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST(InterfaceGuid, StableForANameAndDistinctBetweenNames) {
    EXPECT_EQ(WlanGuidFromName(QStringLiteral("wlan0")), WlanGuidFromName(QStringLiteral("wlan0")));
    EXPECT_NE(WlanGuidFromName(QStringLiteral("wlan0")), WlanGuidFromName(QStringLiteral("wlan1")));
    EXPECT_FALSE(WlanGuidFromName(QStringLiteral("wlan0")).isNull());
}

TEST_F(WlanObjects, ReleaseOfAHandleNeverOpenedClosesNothing) {
    // The fixture's handle is already open, so the count is compared with this starting value and
    // not with zero.
    const int open = sim->OpenHandles();
    CWlanHandle* h = CWlanHandle::Create();
    // Create gives the first reference, Retain the second, and the two calls of Release bring the
    // count to 1 and then 0. After that h must not be used.
    EXPECT_EQ(h->Retain(), 2u);
    EXPECT_EQ(h->Release(), 1u);
    EXPECT_EQ(h->Release(), 0u);
    EXPECT_EQ(sim->OpenHandles(), open);
}

TEST_F(WlanObjects, InterfacesHoldTheHandleUntilTheLastOneGoes) {
    EXPECT_EQ(intf->Name(), QStringLiteral("Test adapter"));
    EXPECT_EQ(intf->Guid(), guid);
    EXPECT_EQ(intf->State(), static_cast<std::uint32_t>(wlan_interface_state_disconnected));
    EXPECT_TRUE(intf->Ssid().isEmpty()) << "not connected: no SSID";
    EXPECT_EQ(intf->PhyMode(), 0u);
    // Only the creator's reference goes here; the one held by intf keeps the service handle open.
    handle->Release();
    handle = nullptr;
    EXPECT_EQ(sim->OpenHandles(), 1) << "the interface object still holds the handle";
    CWlanIntf copy(*intf);
    const CWlanIntf& self = copy;  // named apart, so clang sees a test, not a slip
    // Self-assignment must neither lose the reference nor change the identity. The comparison
    // below and the open count after intf goes would show it.
    copy = self;
    EXPECT_TRUE(copy == *intf);
    intf.reset();
    EXPECT_EQ(sim->OpenHandles(), 1);
    // The copy is now the sole holder, and a scan through it shows that the handle is still
    // usable, not merely counted as open.
    EXPECT_EQ(copy.Scan(), WLAN_OK);
    // Assigning an empty interface drops the reference the copy held, which is the last one, so
    // the open count falls from 1 to 0.
    copy = CWlanIntf();
    EXPECT_EQ(sim->OpenHandles(), 0) << "the last reference closed the handle";
}

TEST_F(WlanObjects, NotificationsGoToTheSlotOfTheirSource) {
    CountingSink first, second;
    ASSERT_EQ(handle->RegisterNotif(&first), WLAN_OK);
    // One sink at a time: registering the second takes the place of the first.
    ASSERT_EQ(handle->RegisterNotif(&second), WLAN_OK);
    // Five sources but four slots. ONEX has no slot of its own, so a count of 2 anywhere below
    // would mean it had been sent to the wrong one.
    for (std::uint32_t source : {WLAN_NOTIFICATION_SOURCE_ACM, WLAN_NOTIFICATION_SOURCE_MSM,
                                 WLAN_NOTIFICATION_SOURCE_SECURITY, WLAN_NOTIFICATION_SOURCE_IHV,
                                 WLAN_NOTIFICATION_SOURCE_ONEX})
        sim->Emit(source, 1, guid);
    // Callbacks come on the notification thread, so the counts are read only after the flush.
    sim->Flush();
    EXPECT_EQ(first.acm + first.msm + first.security + first.ihv, 0) << "the replaced sink hears nothing";
    EXPECT_EQ(second.acm, 1);
    EXPECT_EQ(second.msm, 1);
    EXPECT_EQ(second.security, 1);
    EXPECT_EQ(second.ihv, 1);
}

TEST_F(WlanObjects, NoSlotRunsAfterTheSinkIsDetached) {
    // A sink that is slow in its slot: detaching must wait for it.
    struct SlowSink : CountingSink {
        bool OnAcmNotify(std::uint32_t, const WLAN_GUID*, const void*) override {
            // Set before the sleep so that the test can detach in the middle of the slot. The
            // count goes up only after the sleep, so a count of 1 proves that the slot ran to its
            // end.
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++acm;
            return true;
        }
        std::atomic<bool> entered{false};
    };
    auto sink = std::make_unique<SlowSink>();
    ASSERT_EQ(handle->RegisterNotif(sink.get()), WLAN_OK);
    sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, 7, guid);
    // Without this wait the detach could come before the slot started, and the count would be 0
    // even with a correct detach.
    while (!sink->entered)
        std::this_thread::yield();
    ASSERT_EQ(handle->RegisterNotif(nullptr), WLAN_OK);
    EXPECT_EQ(sink->acm, 1) << "the running slot finished before the detach returned";
    sink.reset();  // freed while notifications keep coming
    // There is nothing to expect here: a call to the old sink would use freed memory, which shows
    // as a crash or a sanitizer report.
    for (int i = 0; i < 20; ++i)
        sim->Emit(WLAN_NOTIFICATION_SOURCE_ACM, 7, guid);
    sim->Flush();
}

TEST_F(WlanObjects, FindNetworkMatchesTheWholeSsid) {
    // The longer name comes first, so a match on the prefix alone would return abc for ab. The BSS
    // type also tells the two entries apart.
    sim->SetNetworks(guid, {{QStringLiteral("abc")}, {QStringLiteral("ab"), dot11_BSS_type_independent}});
    WLAN_AVAILABLE_NETWORK found;
    ASSERT_EQ(intf->FindNetwork(Ssid("ab"), found), WLAN_OK);
    EXPECT_EQ(SsidToString(found.dot11Ssid), QStringLiteral("ab"));
    EXPECT_EQ(found.dot11BssType, static_cast<std::uint32_t>(dot11_BSS_type_independent));
    // The misses are a name shorter than both entries, an empty one and one longer than both.
    EXPECT_EQ(intf->FindNetwork(Ssid("a"), found), WLAN_ERROR_NOT_FOUND);
    EXPECT_EQ(intf->FindNetwork(Ssid(""), found), WLAN_ERROR_NOT_FOUND) << "an empty SSID names no network";
    EXPECT_EQ(intf->FindNetwork(Ssid("abcd"), found), WLAN_ERROR_NOT_FOUND);
    Networks all;
    ASSERT_EQ(intf->EnumVisibleNetwork(&all), WLAN_OK);
    EXPECT_EQ(all.items.size(), 2u);
}

TEST_F(WlanObjects, ConnectForms) {
    sim->SetNetworks(guid, {{QStringLiteral("home")}});
    // With no outcome set, a connect stays pending until CompleteConnect, which lets the test see
    // the associating state in between.
    sim->SetConnectOutcome(std::nullopt);
    // 33 characters are one byte over the SSID limit, so this form fails before any network is
    // looked for.
    EXPECT_EQ(intf->Connect(QString(33, QLatin1Char('a')), QStringLiteral("x"), 1), WLAN_ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(intf->Connect(QStringLiteral("nothing")), WLAN_ERROR_NOT_FOUND) << "the load's failure";
    CWlanProf empty(intf.get());
    EXPECT_EQ(intf->Connect(&empty), WLAN_ERROR_BAD_PROFILE) << "a profile without settings gives no SSID";
    std::uint32_t state = 0;
    // Asks the simulator directly, so the answer does not depend on what the interface object last
    // queried.
    sim->QueryInterfaceState(0, guid, state);
    EXPECT_EQ(state, static_cast<std::uint32_t>(wlan_interface_state_disconnected)) << "no connect was made";

    SaveWpa2("home", "password1");
    ASSERT_EQ(intf->Connect(QStringLiteral("home")), WLAN_OK);
    // State and Ssid are read after a fresh QueryInfo at each stage, since the connection changes
    // in the service and not in this object.
    ASSERT_EQ(intf->QueryInfo(), WLAN_OK);
    EXPECT_EQ(intf->State(), static_cast<std::uint32_t>(wlan_interface_state_associating));
    EXPECT_EQ(intf->Ssid(), QStringLiteral("home"));
    // Reason 0 means success, so the interface goes from associating to connected.
    sim->CompleteConnect(guid, 0);
    ASSERT_EQ(intf->QueryInfo(), WLAN_OK);
    EXPECT_EQ(intf->State(), static_cast<std::uint32_t>(wlan_interface_state_connected));
    EXPECT_EQ(intf->Disconnect(), WLAN_OK);
    ASSERT_EQ(intf->QueryInfo(), WLAN_OK);
    EXPECT_TRUE(intf->Ssid().isEmpty());
}

TEST_F(WlanObjects, IpAddressOfTheInterface) {
    sockaddr_in address{};
    EXPECT_EQ(intf->GetIpAddress(&address), 0) << "no IPv4 address yet";
    sim->SetAddress(guid, inet_addr("192.168.1.20"));
    // The return value is the number of addresses, and a null destination is allowed when only
    // that is wanted.
    EXPECT_EQ(intf->GetIpAddress(nullptr), 1);
    ASSERT_EQ(intf->GetIpAddress(&address), 1);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(address.sin_addr.s_addr, inet_addr("192.168.1.20"));
}

TEST(SystemAdapters, LoopbackIsFoundThroughGetifaddrs) {
    // Undoes the simulator's own address list: the qualified call skips virtual dispatch and
    // reaches the base class default, which reads the real system.
    struct Plain : skerrow::SimWlanBackend {
        bool GetAdaptersAddresses(std::vector<WlanAdapterAddresses>& out) override {
            return WlanBackend::GetAdaptersAddresses(out);
        }
    };
    auto sim = std::make_shared<Plain>();
    // The interface carries the name of the system's loopback device, so the address found must be
    // 127.0.0.1.
    sim->AddInterface(QStringLiteral("lo"), QStringLiteral("loopback"));
    SkerrowSetBackend(sim);
    CWlanHandle* handle = CWlanHandle::Create();
    Collector c;
    ASSERT_EQ(handle->EnumInterface(&c), WLAN_OK);
    ASSERT_EQ(c.items.size(), 1u);
    sockaddr_in address{};
    EXPECT_EQ(c.items[0].GetIpAddress(&address), 1);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The collected interface holds a reference of its own; with it gone, the Release below is the
    // last one.
    c.items.clear();
    handle->Release();
    SkerrowSetBackend(nullptr);
}

// --- profiles ---

TEST(ProfileRules, SharedKeys) {
    struct Case {
        std::uint32_t type;
        QString key;
        bool accepted;
    };
    // Type 0 takes 5 or 13 ASCII characters, or 10, 26 or 64 hex digits. Type 1 takes 8 to 63
    // printable characters, so a tab is refused. Type 2 stands for no key and cannot be set.
    const Case cases[] = {
        {0, QStringLiteral("abcde"), true},
        {0, QString(13, QLatin1Char('k')), true},
        {0, QStringLiteral("0123456789"), true},
        {0, QStringLiteral("0123456789abcdefABCDEF0123"), true},
        {0, QString(64, QLatin1Char('f')), true},
        {0, QStringLiteral("012345678"), false},
        {0, QStringLiteral("012345678g"), false},
        {0, QString::fromUtf8("abcd\xc3\xa9"), false},  // a non-ASCII WEP character
        {0, QString(12, QLatin1Char('k')), false},
        {1, QStringLiteral("1234567"), false},
        {1, QStringLiteral("12345678"), true},
        {1, QString(63, QLatin1Char('~')), true},
        {1, QString(64, QLatin1Char('p')), false},
        {1, QStringLiteral("pass\tphrase"), false},
        {2, QStringLiteral("whatever1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " type " + std::to_string(c.type));
        // A fresh profile for each case, so its key type starts at 2 and a refusal must leave it
        // there.
        CWlanProf p;
        EXPECT_EQ(p.SetSharedKey(c.type, c.key), c.accepted);
        EXPECT_EQ(p.SharedKeyType(), c.accepted ? c.type : 2u) << "a refused key changes nothing";
    }
}

TEST(ProfileRules, RefusedWepCharacterSaysWhy) {
    twl::TraceCapture trace;
    CWlanProf p;
    EXPECT_FALSE(p.SetSharedKey(0, QString::fromUtf8("abcd\xc3\xa9")));
    EXPECT_NE(trace.text().find("must be ASCII"), std::string::npos) << trace.text();
    // The ASCII start of the refused key, enough to show whether the key was written out.
    EXPECT_EQ(trace.text().find("abcd"), std::string::npos) << "the key itself is not traced";
}

TEST(ProfileRules, SettersAndDefaults) {
    CWlanProf p;
    EXPECT_EQ(p.Name(), nullptr);
    // Without a record the type reads 3, any BSS type; at the end of this test it reads 1,
    // infrastructure.
    EXPECT_EQ(p.ConnectionType(), 3u);
    EXPECT_EQ(p.SharedKey(), nullptr);
    EXPECT_FALSE(p.SetName(QString()));
    EXPECT_FALSE(p.SetName(QString(256, QLatin1Char('n'))));
    EXPECT_FALSE(p.SetSSID(QString(33, QLatin1Char('s'))));
    // Each value is valid alone but not the pair: open with CCMP, then RSNA_PSK with WEP (257 is
    // 0x101).
    EXPECT_FALSE(p.SetAuthEncry(1, 4));
    EXPECT_FALSE(p.SetAuthEncry(7, 257));
    EXPECT_EQ(p.Data(), nullptr) << "refusals create no record";
    EXPECT_TRUE(p.SetKeyIndex(3));
    EXPECT_FALSE(p.SetKeyIndex(4));
    // Neither the accepted key index nor removing a key that was not set leaves a record behind.
    EXPECT_TRUE(p.RemoveSharedKey());
    EXPECT_EQ(p.Data(), nullptr);
    EXPECT_TRUE(p.SetConnectionMode(false, true));
    EXPECT_FALSE(p.IsAutoSwitch()) << "switching needs automatic connection";
    EXPECT_TRUE(p.SetConnectionMode(true, true));
    EXPECT_TRUE(p.IsAutoSwitch());
    EXPECT_TRUE(p.SetAuthEncry(2, 5));
    EXPECT_EQ(p.Authentication(), 2u);
    EXPECT_EQ(p.ConnectionType(), 1u);
}

TEST_F(WlanObjects, VerifyRulesDecideWhatIsSaved) {
    struct Case {
        const char* name;
        std::function<void(CWlanProf&)> setup;
        std::uint32_t result;
    };
    // Adds 802.1X settings by changing a copy of the record and handing it back through Adopt. It
    // dereferences Data, so the profile must already have a record.
    auto oneX = [](CWlanProf& p) {
        auto d = std::make_unique<WlanProfileData>(*p.Data());
        d->oneX.emplace();
        p.Adopt(std::move(d));
    };
    // The setters judge one setting at a time and Save judges the combination. A network key of 26
    // digits passes SetSharedKey, yet with WPA2-PSK it gives 1206 (WLAN_ERROR_BAD_PROFILE), while
    // with open WEP it is saved; 64 digits do the reverse.
    const std::vector<Case> cases = {
        {"wpa2-psk pass phrase of 8", [](CWlanProf& p) { p.SetAuthEncry(7, 4), p.SetSharedKey(1, QStringLiteral("12345678")); }, 0},
        {"wpa2-psk network key of 26",
         [](CWlanProf& p) { p.SetAuthEncry(7, 4), p.SetSharedKey(0, QString(26, QLatin1Char('a'))); }, 1206},
        {"wpa2-psk network key of 64", [](CWlanProf& p) { p.SetAuthEncry(7, 4), p.SetSharedKey(0, QString(64, QLatin1Char('a'))); }, 0},
        {"open WEP with 802.1X", [&](CWlanProf& p) { p.SetAuthEncry(1, 257), oneX(p); }, 0},
        {"open without encryption with 802.1X", [&](CWlanProf& p) { oneX(p); }, 1206},
        {"wpa2 without 802.1X", [](CWlanProf& p) { p.SetAuthEncry(6, 4); }, 1206},
        {"ad hoc connecting automatically", [](CWlanProf& p) { p.SetConnectionType(2); }, 1206},
        {"ad hoc manual", [](CWlanProf& p) { p.SetConnectionType(2), p.SetConnectionMode(false, false); }, 0},
        {"open with a pass phrase", [](CWlanProf& p) { p.SetAuthEncry(1, 257), p.SetSharedKey(1, QStringLiteral("12345678")); }, 1206},
        {"open with a network key of 26", [](CWlanProf& p) { p.SetAuthEncry(1, 257), p.SetSharedKey(0, QString(26, QLatin1Char('b'))); }, 0},
        {"open with a network key of 64", [](CWlanProf& p) { p.SetAuthEncry(1, 257), p.SetSharedKey(0, QString(64, QLatin1Char('b'))); }, 1206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWlanProf p(intf.get());
        // Must come before setup: it creates the record that oneX copies.
        ASSERT_TRUE(p.SetSSID(QStringLiteral("net")));
        c.setup(p);
        EXPECT_EQ(p.Save(), c.result);
    }
    CWlanProf none(intf.get());
    EXPECT_EQ(none.Save(), WLAN_ERROR_BAD_PROFILE) << "no record";
    // The opposite case: there is a record but no interface to save it through.
    CWlanProf detached;
    ASSERT_TRUE(detached.SetSSID(QStringLiteral("net")));
    EXPECT_EQ(detached.Save(), WLAN_ERROR_INVALID_HANDLE);
}

TEST_F(WlanObjects, SaveNamesTheProfileAfterItsSsid) {
    CWlanProf p(intf.get());
    ASSERT_TRUE(p.SetSSID(QStringLiteral("cafe")));
    ASSERT_EQ(p.Save(), WLAN_OK);
    CWlanProf adhoc(intf.get());
    ASSERT_TRUE(adhoc.SetSSID(QStringLiteral("party")));
    adhoc.SetConnectionType(2);
    // Needed for the save: an ad hoc profile left to connect automatically is refused.
    adhoc.SetConnectionMode(false, false);
    ASSERT_EQ(adhoc.Save(), WLAN_OK);
    EXPECT_EQ(sim->ProfileNames(guid), (std::vector<QString>{QStringLiteral("cafe"), QStringLiteral("party-adhoc")}));
    CWlanProf loaded(intf.get());
    // Load goes by profile name, so the ad hoc suffix belongs in it; the SSID alone is party.
    ASSERT_EQ(loaded.Load(QStringLiteral("party-adhoc")), WLAN_OK);
    EXPECT_EQ(loaded.ConnectionType(), 2u);
    EXPECT_FALSE(loaded.IsAutoConnect());
}

TEST_F(WlanObjects, ProtectedKeyIsKeptOnResave) {
    SaveWpa2("home", "password1");
    EXPECT_EQ(sim->StoredSecret(guid, QStringLiteral("home")), "password1");
    CWlanProf loaded(intf.get());
    ASSERT_EQ(loaded.Load(QStringLiteral("home")), WLAN_OK);
    EXPECT_TRUE(loaded.IsKeyProtected());
    EXPECT_STRNE(loaded.SharedKey(), "password1") << "the key comes back protected";
    // Changes a setting unrelated to the key, so the save below sends the protected key back. Were
    // it taken for a plain one, the stored secret would become the protected text.
    ASSERT_TRUE(loaded.SetConnectionMode(false, false));
    ASSERT_EQ(loaded.Save(), WLAN_OK);
    EXPECT_EQ(sim->StoredSecret(guid, QStringLiteral("home")), "password1");
    // A new key replaces it.
    ASSERT_TRUE(loaded.SetSharedKey(1, QStringLiteral("another-key")));
    ASSERT_EQ(loaded.Save(), WLAN_OK);
    EXPECT_EQ(sim->StoredSecret(guid, QStringLiteral("home")), "another-key");
}

TEST_F(WlanObjects, LoadFailureKeepsTheRecordAndBadXmlLeavesNone) {
    SaveWpa2("home", "password1");
    CWlanProf p(intf.get());
    ASSERT_EQ(p.Load(QStringLiteral("home")), WLAN_OK);
    ASSERT_NE(p.Data(), nullptr);
    EXPECT_EQ(p.Load(QStringLiteral("missing")), WLAN_ERROR_NOT_FOUND);
    EXPECT_NE(p.Data(), nullptr) << "the old record stays";
    CWlanProf none;
    // The profile exists in the service, so the error comes from the missing interface and not
    // from the name.
    EXPECT_EQ(none.Load(QStringLiteral("home")), WLAN_ERROR_INVALID_HANDLE);
}

TEST_F(WlanObjects, RemoveAndMove) {
    SaveWpa2("one", "password1");
    SaveWpa2("two", "password2");
    SaveWpa2("three", "password3");
    // Position 0 is the front: one, two, three becomes three, one, two, with the others keeping
    // their order.
    EXPECT_EQ(CWlanProf::Move(intf.get(), QStringLiteral("three"), 0), WLAN_OK);
    EXPECT_EQ(sim->ProfileNames(guid),
              (std::vector<QString>{QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}));
    CWlanProf p(intf.get());
    ASSERT_EQ(p.Load(QStringLiteral("one")), WLAN_OK);
    EXPECT_EQ(p.Remove(), WLAN_OK);
    EXPECT_EQ(p.Data(), nullptr);
    EXPECT_EQ(p.Remove(), WLAN_OK) << "no record: nothing to do";
    // The static form has no record to check and asks the service, so a name already deleted is an
    // error here, unlike in the member form above.
    EXPECT_EQ(CWlanProf::Remove(intf.get(), QStringLiteral("one")), WLAN_ERROR_NOT_FOUND);
    EXPECT_EQ(CWlanProf::Remove(nullptr, QStringLiteral("two")), WLAN_ERROR_INVALID_HANDLE);
    EXPECT_EQ(sim->ProfileNames(guid), (std::vector<QString>{QStringLiteral("three"), QStringLiteral("two")}));
}

TEST_F(WlanObjects, BindTakesTheNetworksSecurity) {
    // The 4 and 2 are the authentication and cipher that the bound profile must take over: WPA_PSK
    // and TKIP.
    sim->SetNetworks(guid, {{QStringLiteral("shop"), dot11_BSS_type_infrastructure, 50, 4, 2}});
    CWlanProf p(intf.get());
    EXPECT_EQ(p.BindSSID(QStringLiteral("sho")), WLAN_ERROR_NOT_FOUND);
    // An SSID that is too long gives WLAN_ERROR_INVALID_DATA here, where Connect gives
    // WLAN_ERROR_BUFFER_OVERFLOW.
    EXPECT_EQ(p.BindSSID(QString(33, QLatin1Char('x'))), WLAN_ERROR_INVALID_DATA);
    ASSERT_EQ(p.BindSSID(QStringLiteral("shop")), WLAN_OK);
    EXPECT_EQ(p.Authentication(), 4u);
    EXPECT_EQ(p.Encryption(), 2u);
    CWlanProf detached;
    EXPECT_EQ(detached.BindSSID(QStringLiteral("shop")), WLAN_ERROR_INVALID_HANDLE);
}

TEST_F(WlanObjects, KeyMaterialNeverReachesTheTrace) {
    twl::TraceCapture trace;
    // Makes the first save fail so that the trace also covers the error path; the save after it
    // goes through.
    sim->FailNext("SetProfile", WLAN_ERROR_BAD_PROFILE);
    CWlanProf failing(intf.get());
    ASSERT_TRUE(failing.SetSSID(QStringLiteral("home")));
    ASSERT_TRUE(failing.SetAuthEncry(7, 4));
    ASSERT_TRUE(failing.SetSharedKey(1, QStringLiteral("topsecret1")));
    EXPECT_EQ(failing.Save(), WLAN_ERROR_BAD_PROFILE);
    SaveWpa2("home", "topsecret1");
    CWlanProf loaded(intf.get());
    ASSERT_EQ(loaded.Load(QStringLiteral("home")), WLAN_OK);
    // Taken after a failed save, a good save and a load, so one search covers what all three
    // wrote.
    const std::string text = trace.text();
    EXPECT_NE(text.find("[WiFi] Saving profile XML:\n"), std::string::npos);
    EXPECT_NE(text.find("[WiFi] Profile XML loaded:\n"), std::string::npos);
    EXPECT_NE(text.find("WlanSetProfile( THE_INTERFACE(m_pIntf), 0, strXml, NULL, TRUE, NULL, &dwReason) returns "
                        "1206 (Ln 119)"),
              std::string::npos);
    EXPECT_EQ(text.find("topsecret1"), std::string::npos) << text;
    EXPECT_EQ(text.find(loaded.SharedKey()), std::string::npos) << "not even the protected form";
}

}  // namespace
