/*
 * Drives a mobile-broadband modem through an exchangeable service backend and reports to one
 * client callback. InitNdisInterfaceImpl comes first: it opens the backend, subscribes the event
 * sink and looks for the modem's interface. InitMBImpl then sets the flags that connect,
 * disconnect and the profile update test, and DeinitMBImpl ends the session. They share one
 * Library object with two locks; where both are held, the library lock is taken before the shared
 * one. Reports from the service pass through Sink to notify, which calls the client with no shared
 * lock held.
 */
#include "libs/ovilan/ovilan_lib.h"

#include "libs/ovilan/mbn_profile.h"
#include "libs/ovilan/mm_backend.h"
#include "libs/ovilan/ovilan_trace.h"
#include "platform/latin1.h"
#include "platform/os_version.h"
#include "platform/paths.h"
#include "platform/sysfs_usb.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ovilan {

namespace {

constexpr size_t kDeviceIdChars = 255;  // longer IDs are cut, as the buffer would

// Everything the library keeps, once per process.
struct Library {
    // Serialises the export workers and the arrival and removal handlers.
    // Re-entrant: a service may report on the calling thread during an export.
    std::recursive_mutex lock;
    // The functions below take the raw pointer out and use it after the shared lock is released,
    // so the object must stay alive until they return.
    std::unique_ptr<MbnBackend> backend;
    bool ownBackend = false;        // made by the library, not handed to it
    bool interfaceManager = false;  // g_pInterfaceMgr: set by InitNdisInterface
    // Set together with profileManager by initWinMB, before it looks for an interface; deinitWinMB
    // and SetBackend clear both.
    bool connectionManager = false;
    bool profileManager = false;
    // Result of the version test in InitMBImpl. While it is false, connect and disconnect return 0
    // and the profile update returns 1, all without asking the service.
    bool supported = false;
    // Owns the object that the backend knows by raw pointer, so it is let go only after
    // SetEventSink has replaced or cleared that pointer.
    std::shared_ptr<MbnEvents> sink;
    // The last text UpdateMBProfImpl built; a connect takes the profile name and the temporary
    // profile from it. It outlives DeinitMBImpl.
    std::optional<std::string> cachedProfile;

    // Read by the event handlers that run without the library lock.
    std::mutex shared;
    // At most kDeviceIdChars long. While it is empty, MatchNicDevice accepts no interface.
    std::string deviceId;                    // Latin-1
    // Set by a matching arrival or by InitNdisInterfaceImpl and cleared by a removal; connection
    // reports for another interface are dropped by comparing with it.
    std::optional<std::string> interfaceId;
    MBCallBack callback = nullptr;
    intptr_t userData = 0;

    // release() gives up the pointer without running the backend's destructor. While a Qt
    // application exists, the member deletes the backend as usual.
    ~Library() {
        // At unload after the program's Qt application is gone, a D-Bus
        // backend must not tear down its connection any more.
        if (QCoreApplication::instance() == nullptr)
            (void)backend.release();
    }
};

// A function-local static is built on first use, even with several threads arriving at once, and
// destroyed at exit or unload.
Library& lib() {
    static Library instance;
    return instance;
}

// The mask keeps 31 bits, so the %d in the traces prints no negative number. The value tells
// threads apart but need not be the system's thread number.
int threadId() { return static_cast<int>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0x7fffffff); }

// An empty prefix matches any text, so MatchNicDevice turns away an empty saved ID before it gets
// here.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && twl::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// UTF-16 argument → Latin-1 text; nullopt for a null pointer.
std::optional<std::string> ansi(const char16_t* text) {
    if (text == nullptr)
        return std::nullopt;
    // fromUtf16 without a length reads up to the terminating zero, so the argument must be
    // zero-terminated.
    return twl::QStringToAnsi(QString::fromUtf16(text));
}

// UTF-16 argument → UTF-8 text, as the library keeps profile texts (a name
// the user typed in any script stays whole); nullopt for a null pointer.
std::optional<std::string> utf8(const char16_t* text) {
    if (text == nullptr)
        return std::nullopt;
    return QString::fromUtf16(text).toUtf8().toStdString();
}

// The callback's 8-bit text, in the ANSI code page its contract names.
std::string utf8ToAnsi(const std::string& text) { return twl::QStringToAnsi(QString::fromUtf8(text)); }

// Hands out a copy, so the caller can compare it while a handler stores another ID.
std::optional<std::string> storedInterfaceId() {
    std::lock_guard guard(lib().shared);
    return lib().interfaceId;
}

void setInterfaceId(std::optional<std::string> id) {
    std::lock_guard guard(lib().shared);
    lib().interfaceId = std::move(id);
}

// Calls the client's callback when both the callback and the user data are set.
void notify(int32_t value, int32_t event, const std::optional<std::string>& utf8Text) {
    // Copied out so that the shared lock is free again when the client runs: its callback may call
    // exports that take this lock, which is not re-entrant.
    MBCallBack callback;
    intptr_t userData;
    {
        std::lock_guard guard(lib().shared);
        callback = lib().callback;
        userData = lib().userData;
    }
    if (callback == nullptr || userData == 0)
        return;
    // The receiver copies what it keeps: the text lives only during the call.
    std::optional<std::string> text;
    // A missing text reaches the client as a null pointer, an empty one as an empty string.
    if (utf8Text)
        text = utf8ToAnsi(*utf8Text);
    callback(value, event, text ? text->c_str() : nullptr, userData);
}

// Without a stored ID the comparison is with an empty string, so a report that carries a real
// interface name is refused.
bool onLibraryInterface(const std::string& interfaceId) {
    return interfaceId == storedInterfaceId().value_or(std::string());
}

// The event sink: turns the service's reports into callback events.
class Sink : public MbnEvents {
public:
    // Filters before it takes the library lock, so the arrival of a foreign adapter does not wait
    // for a running export. The ID is stored before the client is told, so a callback that asks
    // back finds the new state.
    void OnInterfaceArrival(const std::string& id) override {
        Trace("OvilanDLL: Interface arrival! thread: %d\n", threadId());
        if (!MatchNicDevice(id))
            return;
        std::lock_guard guard(lib().lock);
        setInterfaceId(id);
        notify(3, MB_InterfaceArrival, std::nullopt);
    }

    void OnInterfaceRemoval(const std::string& id) override {
        Trace("OvilanDLL: Interface removal! thread: %d\n", threadId());
        // A removed modem's adapter is already gone from sysfs, so the
        // stored ID identifies it as well as the adapter match.
        if (!onLibraryInterface(id) && !MatchNicDevice(id))
            return;
        std::lock_guard guard(lib().lock);
        // From here on, connect and disconnect reports for this interface are dropped until an
        // arrival or InitNdisInterfaceImpl stores an ID again.
        setInterfaceId(std::nullopt);
        notify(3, MB_InterfaceRemoval, std::nullopt);
    }

    // Does not look at which interface reported, but reads the strength of the library's own one
    // again. A report about another modem therefore still sends this modem's value.
    void OnSignalStateChange(const std::string&) override {
        if (!interfaceManager())
            return;
        auto mine = FindMbnInterface();
        uint32_t strength = 0;
        // A missing interface is handled like a failed query: kNotFound is logged and the client
        // gets no event.
        uint32_t hr = mine ? backend().GetSignalStrength(*mine, strength) : kNotFound;
        if (hr != kOk) {
            LogHr("OvilanDLL: OnSignalStateChange(), get signal strength failed. ", hr);
            return;
        }
        notify(static_cast<int32_t>(strength), MB_SignalStateChange, std::nullopt);
    }

    // The status goes to the trace alone; the client gets the state read back from the service. No
    // library lock is taken, so the report does not wait for a running export.
    void OnConnectComplete(const std::string& id, uint32_t status) override {
        if (!interfaceManager() || !onLibraryInterface(id))
            return;
        Trace("OvilanDLL: Connect complete! status: 0x%08X\n", status);
        ConnectionState state;
        // A failed read may have left values behind, so the default state is put back and the
        // client still hears that the connect has ended.
        if (backend().GetConnectionState(id, state) != kOk)
            state = ConnectionState{};
        notify(state.state, MB_ConnectComplete, state.profileName);
    }

    // Reports the deactivated state without asking the service, unlike the connect handler.
    void OnDisconnectComplete(const std::string& id, uint32_t status) override {
        if (!interfaceManager() || !onLibraryInterface(id))
            return;
        Trace("OvilanDLL: Disonnect complete! status: 0x%08X\n", status);
        notify(kDeactivated, MB_DisconnectComplete, std::nullopt);
    }

    // A failed state read ends in a trace without an event, whereas OnConnectComplete falls back
    // to a default state.
    void OnConnectionStateChange(const std::string& id) override {
        if (!interfaceManager() || !onLibraryInterface(id))
            return;
        ConnectionState state;
        uint32_t hr = backend().GetConnectionState(id, state);
        if (hr != kOk) {
            Trace("OvilanDLL: GetConnectionState failed: 0x%08X\n", hr);
            return;
        }
        notify(state.state, MB_ConnectStateChange, state.profileName);
    }

    // Applies no interface filter, as the report concerns the service and not one modem. Without a
    // backend the client is told MB_SERVICE_ABSENT.
    void OnServiceStateChange() override {
        MbnBackend* service = currentService();
        notify(service != nullptr ? service->ServiceState() : MB_SERVICE_ABSENT, MB_ServiceStateChange, std::nullopt);
    }

private:
    static MbnBackend* currentService() {
        std::lock_guard guard(lib().shared);
        return lib().backend.get();
    }
    static bool interfaceManager() {
        std::lock_guard guard(lib().shared);
        return lib().interfaceManager && lib().backend;
    }
    // Dereferences without a test, so a handler must have seen interfaceManager() return true
    // first.
    static MbnBackend& backend() { return *lib().backend; }
};

// True after a successful Open, as long as a backend is in place. FindMbnInterface relies on this
// before it dereferences the backend.
bool haveInterfaceManager() {
    std::lock_guard guard(lib().shared);
    return lib().interfaceManager && lib().backend;
}

std::string deviceId() {
    std::lock_guard guard(lib().shared);
    return lib().deviceId;
}

// A null ID is stored as empty text, and then no adapter matches. The cut comes after the
// conversion, so it counts Latin-1 bytes: of 300 characters the first 255 stay, which still serve
// as a prefix.
void saveDeviceId(const char16_t* id) {
    std::string text = ansi(id).value_or(std::string());
    if (text.size() > kDeviceIdChars)
        text.resize(kDeviceIdChars);
    std::lock_guard guard(lib().shared);
    lib().deviceId = std::move(text);
}

// The network interface names below one adapter's sysfs directory.
std::vector<std::string> netNames(const std::string& adapterPath) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw on file system errors: an adapter without a net directory
    // gives an empty list, and an error on the way ends the loop with the names found so far.
    for (std::filesystem::directory_iterator it(adapterPath + "/net", ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// Subscribes a sink once the interface manager exists, so that interfaces
// the service lists after InitNdisInterface returned still arrive. Called
// without the library lock: a handler in progress may need it before the
// service lets go of an earlier sink.
void attachSink() {
    Library& l = lib();
    std::shared_ptr<MbnEvents> sink;
    MbnBackend* backend;
    {
        std::lock_guard shared(l.shared);
        // A sink that is already subscribed stays, so repeated InitNdisInterfaceImpl calls do not
        // subscribe a second one.
        if (l.sink || !l.backend)
            return;
        sink = std::make_shared<Sink>();
        l.sink = sink;
        backend = l.backend.get();
    }
    // Comes after l.sink is stored, so the object already has its owner when the service starts to
    // use it, and after the shared lock is released, as handlers take that lock.
    backend->SetEventSink(sink.get());
}

// The pointer is not kept alive by this call; it holds until SetBackend puts another backend in
// place.
MbnBackend* currentBackend() {
    std::lock_guard shared(lib().shared);
    return lib().backend.get();
}

// The order matters: the service lets go of the pointer, then the library lock is taken and
// released to wait for its holder, and only then is the sink freed. Freeing it earlier would leave
// the service with a dangling pointer.
void detachSink() {
    Library& l = lib();
    MbnBackend* backend = currentBackend();
    if (backend)
        backend->SetEventSink(nullptr);
    { std::lock_guard wait(l.lock); }  // a handler in progress has finished
    std::lock_guard shared(l.shared);
    l.sink.reset();
}

// Needs haveInterfaceManager() to be true, which InitMBImpl checks. The two manager flags stay set
// even when the result is 0, so a connect can work once the modem arrives later.
int initWinMB() {
    Library& l = lib();
    Trace("OvilanDLL: InitWinMB()\n");
    l.connectionManager = true;
    l.profileManager = true;
    if (!FindMbnInterface()) {
        Trace("OvilanDLL: get interface failed: 0x%08X\n", kNotFound);
        return 0;
    }
    // A second initialisation replaces the sink: the service holds one, so
    // no event is delivered twice.
    auto sink = std::make_shared<Sink>();
    // The service switches to the new sink before the old one is freed by the assignment to
    // l.sink; the local pointer owns the new sink in between.
    l.backend->SetEventSink(sink.get());
    std::lock_guard shared(l.shared);
    l.sink = std::move(sink);
    return 1;
}

// Unsubscribes first, so that no new report starts, and frees the sink last. The backend itself
// stays, but interfaceManager is false afterwards, so InitNdisInterfaceImpl has to run again
// before InitMBImpl can succeed.
void deinitWinMB() {
    Library& l = lib();
    Trace("OvilanDLL: DeinitWinMB() begin\n");
    if (l.backend)
        l.backend->SetEventSink(nullptr);
    {
        std::lock_guard guard(l.shared);
        l.interfaceManager = false;
    }
    l.connectionManager = false;
    l.profileManager = false;
    { std::lock_guard wait(l.lock); }  // a handler in progress has finished
    {
        std::lock_guard shared(l.shared);
        l.sink.reset();
    }
    Trace("OvilanDLL: DeinitWinMB() end\n");
}

// Tries the service's stored profile by the name in the cached text, then the cached text itself
// as a temporary profile. If the first try gives kNotFound, for example, the result is that of the
// second and usedTemporary is true. The caller holds the library lock.
uint32_t connectAttempts(const std::string& iface, bool& usedTemporary) {
    Library& l = lib();
    std::string name = GetProfileXmlValue(l.cachedProfile, "Name");
    Trace("OvilanDLL: Connect MB: begin, with profile\n");
    uint32_t hr = l.backend->ConnectWithProfile(iface, name);
    Trace("OvilanDLL: Connect MB: end\n");
    usedTemporary = false;
    // ConnectMBImpl takes kMaxActivatedContexts as already connected, so that code must not lead
    // to a second attempt.
    if (hr != kOk && hr != kPending && hr != kMaxActivatedContexts) {
        LogHr("OvilanDLL: Connect MB failed", hr);
        usedTemporary = true;
        Trace("OvilanDLL: Connect MB: begin, with temp profile\n");
        // With no cached text there is nothing to send, so the attempt counts as kInvalidArgument
        // without a call to the service.
        hr = l.cachedProfile ? l.backend->ConnectWithTemporaryProfile(iface, *l.cachedProfile)
                             : kInvalidArgument;
        Trace("OvilanDLL: Connect MB: end\n");
    }
    Trace("OvilanDLL: Connect MB: profname = %s", name.c_str());
    // The profile text can carry the user's password, so it goes through MaskPassword before it is
    // traced.
    if (usedTemporary)
        Trace("OvilanDLL: Connect MB: profile: \n%s", MaskPassword(l.cachedProfile.value_or("")).c_str());
    return hr;
}

// The index of the first profile marked default, with its text.
std::optional<std::pair<size_t, std::string>> findDefaultProfile(const std::string& iface) {
    std::vector<std::string> profiles;
    uint32_t hr = lib().backend->GetProfiles(iface, profiles);
    if (hr != kOk) {
        // A failed read is treated as an empty list, so UpdateMBProfImpl goes on to create a
        // profile.
        LogHr("OvilanDLL: GetConnectionProfiles failed", hr);
        profiles.clear();
    }
    // Three profiles are traced as 0 to 2, an empty list as 0 to -1.
    Trace("OvilanDLL: lLower=%d,  lUpper=%d\n", 0, static_cast<int>(profiles.size()) - 1);
    std::optional<std::pair<size_t, std::string>> found;
    for (size_t i = 0; i < profiles.size() && !found; ++i) {
        std::optional<std::string> text = profiles[i];
        if (twl::EqualsNoCase(GetProfileXmlValue(text, "IsDefault"), "true")) {
            Trace("OvilanDLL: ProfileName = %s", GetProfileXmlValue(text, "Name").c_str());
            // The position is kept with the text because UpdateProfile addresses a profile by its
            // index in this list.
            found.emplace(i, *text);
        }
    }
    Trace("OvilanDLL: isDefault: %d\n", found ? 1 : 0);
    return found;
}

// The ready state is read for the trace alone and does not stop the query that follows. A pending
// or failed query gives nullopt, and the profile is then built with a null subscriber field.
std::optional<std::string> readSubscriberId(const std::string& iface) {
    MbnBackend& b = *lib().backend;
    int32_t ready = 0;
    uint32_t hr = b.GetReadyState(iface, ready);
    if (hr == kPending) {
        Trace("OvilanDLL::UpdateWinMBProf():  GetReadyState pending\n");
    } else if (hr == kOk) {
        Trace("OvilanDLL::UpdateWinMBProf():  GetReadyState OK \n");
        Trace("OvilanDLL::UpdateWinMBProf():  readystate = %d", ready);
    } else {
        Trace("OvilanDLL::UpdateWinMBProf():  GetReadyState hr=0x%08X\n", hr);
    }
    std::string id;
    hr = b.GetSubscriberId(iface, id);
    if (hr == kPending) {
        Trace("OvilanDLL::UpdateWinMBProf():  GetSubscriberInformation pending\n");
        return std::nullopt;
    }
    if (hr != kOk) {
        Trace("OvilanDLL::UpdateWinMBProf():  GetSubscriberInformation hr=0x%08X\n", hr);
        return std::nullopt;
    }
    Trace("OvilanDLL::UpdateWinMBProf():  GetSubscriberInformation OK \n");
    Trace("OvilanDLL::UpdateWinMBProf(): subscriberID='%s'\n", id.c_str());
    return id;
}

// The interface a connect or disconnect works on. Without it, or without
// the connection manager, the failure is traced and reported through the
// callback with the deactivated state.
std::optional<std::string> workerInterface(const char* getConnectionFailure, int32_t noInterfaceEvent) {
    // Searches through the service instead of using the stored ID, so a modem that is no longer
    // listed is noticed before a request is sent to it.
    auto iface = FindMbnInterface();
    if (!iface) {
        Trace("OvilanDLL: get interface failed\n");
        notify(kDeactivated, noInterfaceEvent, std::nullopt);
        return std::nullopt;
    }
    if (!lib().connectionManager) {
        LogHr(getConnectionFailure, kNotFound);
        notify(kDeactivated, MB_ConnectComplete, std::nullopt);
        return std::nullopt;
    }
    return iface;
}

}  // namespace

// Swaps the service and clears the subscription and the manager flags, so both init calls are
// needed again before a connect. The device ID, the callback and the cached profile stay.
void SetBackend(std::unique_ptr<MbnBackend> backend) {
    Library& l = lib();
    MbnBackend* current = currentBackend();
    // Without the library lock: an arrival handler in progress may need it
    // before the service lets go of the sink.
    if (current)
        current->SetEventSink(nullptr);
    // Declared outside the locked block, so the old backend and sink are destroyed after both
    // locks are released.
    std::unique_ptr<MbnBackend> old;
    std::shared_ptr<MbnEvents> oldSink;
    {
        std::lock_guard guard(l.lock);
        // Library lock first, shared lock second, as in the workers that call notify; the opposite
        // order could deadlock with them.
        std::lock_guard shared(l.shared);
        old = std::exchange(l.backend, std::move(backend));
        // A backend that was handed in survives DeinitMBImpl, which drops just the one the library
        // made.
        l.ownBackend = false;
        oldSink = std::exchange(l.sink, nullptr);
        l.interfaceManager = l.connectionManager = l.profileManager = false;
    }
}

bool MatchNicDevice(const std::string& interfaceId) {
    std::string wanted = deviceId();
    if (wanted.empty() || interfaceId.empty())
        return false;
    for (const auto& adapter : twl::EnumerateDevices(twl::DeviceSet::NetAdapters)) {
        auto names = netNames(adapter.sysfsPath);
        bool named = std::any_of(names.begin(), names.end(),
                                 [&](const std::string& n) { return twl::EqualsNoCase(n, interfaceId); });
        // Name and ID must fit the same adapter, and both comparisons ignore case. A saved "ABC"
        // accepts the instance ID "abc1" but not "AB".
        if (named && startsWithNoCase(adapter.instanceId, wanted))
            return true;
    }
    Trace("OvilanDLL: Failed to match QRV MB device!!!\n");
    return false;
}

// Asks the service anew on each call, so the answer follows arrivals and removals. A missing
// interface manager, a failed listing and a list without a match all give nullopt.
std::optional<std::string> FindMbnInterface() {
    if (!haveInterfaceManager())
        return std::nullopt;
    std::vector<std::string> ids;
    uint32_t hr = lib().backend->GetInterfaces(ids);
    if (hr != kOk) {
        LogHr("OvilanDLL: GetInterfaces failed", hr);
        return std::nullopt;
    }
    for (const auto& id : ids)
        if (MatchNicDevice(id))
            return id;
    return std::nullopt;
}

// Returns 0 when Open fails and also when no interface matches. In the second case the interface
// manager and the sink stay, so a later arrival can still supply the modem.
int InitNdisInterfaceImpl(const char16_t* id) {
    Library& l = lib();
    Trace("OvilanDLL: InitInterface()\n");
    saveDeviceId(id);
    MbnBackend* backend;
    {
        std::lock_guard shared(l.shared);
        // A backend from SetBackend or an earlier call is kept and opened again.
        if (!l.backend) {
            l.backend = MakeModemManagerBackend();
            l.ownBackend = true;
        }
        backend = l.backend.get();
    }
    // Open does not wait for the service: what it lists later comes as
    // interface arrivals through the sink.
    uint32_t hr = backend->Open();
    {
        std::lock_guard shared(l.shared);
        l.interfaceManager = hr == kOk;
    }
    if (hr != kOk) {
        LogHr("OvilanDLL: create interface manager failed", hr);
        return 0;
    }
    // Subscribing before the search leaves no gap: an interface that appears between the two is
    // reported as an arrival.
    attachSink();
    std::lock_guard guard(l.lock);
    auto found = FindMbnInterface();
    if (!found) {
        Trace("OvilanDLL: get interface failed: 0x%08X\n", kNotFound);
        return 0;
    }
    setInterfaceId(*found);
    Trace("OvilanDLL: g_pInterfaceMgr=0x%p,  g_Interface ID = %s\n", static_cast<void*>(l.backend.get()),
          found->c_str());
    return 1;
}

// Accepts version classes 4 and 5. The ID is stored just on the unsupported path; otherwise the
// one saved by InitNdisInterfaceImpl stays in force.
int InitMBImpl(const char16_t* id) {
    Library& l = lib();
    int versionClass = twl::ReadOsVersionClass(twl::ProgramDir() + "config.ini");
    if (versionClass != 4 && versionClass != 5) {
        Trace("OvilanDLL: OS less than win 7 \n");
        l.supported = false;
        saveDeviceId(id);
        return 0;
    }
    Trace(versionClass == 4 ? "OvilanDLL: win 7 \n" : "OvilanDLL: win 8 \n");
    l.supported = true;
    // The interface manager comes from a successful InitNdisInterfaceImpl, which therefore has to
    // run before this function.
    if (!haveInterfaceManager()) {
        Trace("OvilanDLL: get interface failed: 0x%08X\n", kNotFound);
        return 0;
    }
    return initWinMB();
}

// Both fields change under one lock, so notify cannot pair a new callback with the old user data.
// A null callback or a zero user data switches the events off.
int SetCallbackImpl(MBCallBack callback, intptr_t userData) {
    std::lock_guard guard(lib().shared);
    lib().callback = callback;
    lib().userData = userData;
    return 1;
}

// A result of 1 means that the service took the request or is already connected; the outcome of a
// started connect comes through OnConnectComplete. The library lock is held during the callbacks
// too, so a callback that calls another export on this thread needs the lock to be re-entrant.
int ConnectMBImpl() {
    Library& l = lib();
    if (!l.supported)
        return 0;
    std::lock_guard guard(l.lock);
    Trace("OvilanDLL: ConnectWinMB()\n");
    auto iface = workerInterface("OvilanDLL: Connect: GetConnection failed", MB_ConnectComplete);
    if (!iface)
        return 0;
    bool usedTemporary = false;
    uint32_t hr = connectAttempts(*iface, usedTemporary);
    if (hr == kOk || hr == kPending) {
        Trace("OvilanDLL: Connect MB success\n");
        notify(kActivating, MB_ConnectStateChange, std::nullopt);
        return 1;
    }
    LogHr("OvilanDLL: Connect MB failed", hr);
    if (hr == kMaxActivatedContexts) {
        notify(kActivated, MB_ConnectComplete, std::nullopt);  // already connected
        return 1;
    }
    notify(kDeactivated, MB_ConnectComplete, std::nullopt);
    return 0;
}

// A request the service takes is reported at once as deactivating, with the end following through
// OnDisconnectComplete. A refused one is reported directly as a finished disconnect.
int DisconnectMBImpl() {
    Library& l = lib();
    if (!l.supported)
        return 0;
    std::lock_guard guard(l.lock);
    Trace("OvilanDLL: DisconnectWinMB()\n");
    auto iface = workerInterface("OvilanDLL: Disconnect: GetConnection failed", MB_DisconnectComplete);
    if (!iface)
        return 0;
    uint32_t hr = l.backend->Disconnect(*iface);
    if (hr == kOk || hr == kPending) {
        notify(kDeactivating, MB_ConnectStateChange, std::nullopt);
        return 1;
    }
    Trace("OvilanDLL: Disonnect MB: 0x%08X\n", hr);
    notify(kDeactivated, MB_DisconnectComplete, std::nullopt);
    return 0;
}

// Does not test supported, so it works after InitNdisInterfaceImpl alone. A missing interface
// sends a disconnect event, while a failed state read returns 0 without one.
int ScanConnectionStateImpl() {
    Library& l = lib();
    std::lock_guard guard(l.lock);
    if (!haveInterfaceManager())
        return 0;
    auto iface = FindMbnInterface();
    if (!iface) {
        Trace("OvilanDLL: get interface failed\n");
        notify(kDeactivated, MB_DisconnectComplete, std::nullopt);
        return 0;
    }
    ConnectionState state;
    uint32_t hr = l.backend->GetConnectionState(*iface, state);
    Trace("OvilanDLL: ScanConnectionState:  mbnConnection->GetConnectionState: hr=0x%08X\n", hr);
    if (hr != kOk) {
        LogHr("OvilanDLL: ScanConnectionState GetConnectionState failed", hr);
        return 0;
    }
    // The "(null)" is for the trace, as %s needs a real string; the callback gets the optional
    // itself and so a null pointer.
    std::string name = state.profileName ? utf8ToAnsi(*state.profileName) : std::string("(null)");
    Trace("OvilanDLL: ScanConnectionState:  profilename: %s\n", name.c_str());
    notify(state.state, MB_ConnectStateChange, state.profileName);
    return 1;
}

// Cancels open connects first, then ends the subscription, then drops a backend the library made.
// The supported flag and the cached profile keep their values.
void DeinitMBImpl() {
    // The program is done with the modem's interface: a connect the service
    // has not answered must not connect the modem once nobody is there.
    if (MbnBackend* backend = currentBackend())
        backend->CancelConnects();
    if (lib().supported)
        deinitWinMB();
    else
        detachSink();  // the one InitNdisInterface subscribed
    // The service connection the library made itself goes too, while the
    // program (and its Qt application) still runs; the next InitNdisInterface
    // makes a new one.
    bool own;
    {
        std::lock_guard shared(lib().shared);
        own = lib().ownBackend;
    }
    // Uses the copied flag with no lock held, as SetBackend takes both locks itself.
    if (own)
        SetBackend(nullptr);
}

// Writes the settings into the default profile or creates one if none is marked default. The built
// text is kept in cachedProfile even when the service refuses it, and a later connect uses it.
int UpdateMBProfImpl(const char16_t* profileName, const char16_t* apn, const char16_t* userName,
                     const char16_t* password) {
    Library& l = lib();
    if (!l.supported)
        return 1;
    std::lock_guard guard(l.lock);
    Trace("OvilanDLL::UpdateWinMBProf() begin\n");
    if (!l.profileManager || !haveInterfaceManager())
        return 0;
    auto iface = FindMbnInterface();
    if (!iface) {
        Trace("OvilanDLL: get interface failed\n");
        return 0;
    }
    std::optional<std::string> subscriber = readSubscriberId(*iface);
    // These locals own the characters that ProfileFields points to, so they must live until the
    // profile is built. A null argument stays null and does not become empty text.
    auto name = utf8(profileName), a = utf8(apn), user = utf8(userName), pass = utf8(password);
    ProfileFields fields{a ? a->c_str() : nullptr, user ? user->c_str() : nullptr, nullptr,
                         subscriber ? subscriber->c_str() : nullptr, pass ? pass->c_str() : nullptr};
    uint32_t hr;
    if (auto found = findDefaultProfile(*iface)) {
        Trace("OvilanDLL::UpdateWinMBProf() : update exist profile\n");
        // The service's current text replaces the cache first, so the build starts from the stored
        // profile and not from an earlier update.
        l.cachedProfile = found->second;
        Trace("OvilanDLL: before update: line=%d, xml: \n%s", __LINE__, MaskPassword(found->second).c_str());
        fields.profileName = "";  // the profile keeps its own name
        BuildMbnProfileXml(l.cachedProfile, fields);
        Trace("OvilanDLL: line=%d, xml: \n%s", __LINE__, MaskPassword(*l.cachedProfile).c_str());
        // The index comes from the list findDefaultProfile just read, so it fits only while the
        // service keeps that order.
        hr = l.backend->UpdateProfile(*iface, found->first, *l.cachedProfile);
        if (hr != kOk)
            Trace("OvilanDLL: UpdateProfile failed: 0x%08X\n", hr);
    } else {
        Trace("OvilanDLL: cannot find default profile, create one\n");
        fields.profileName = name ? name->c_str() : nullptr;
        BuildMbnProfileXml(l.cachedProfile, fields);
        hr = l.backend->CreateProfile(*iface, *l.cachedProfile);
        if (hr != kOk)
            LogHr("OvilanDLL: CreateConnectionProfile failed", hr);
        Trace("OvilanDLL: line=%d, xml: \n%s", __LINE__, MaskPassword(*l.cachedProfile).c_str());
    }
    Trace("OvilanDLL::UpdateWinMBProf() end with hr=0x%08X\n", hr);
    return hr == kOk ? 1 : 0;
}

// The ID goes to the trace and not to the caller. The result 1 says that an interface was found;
// the codes of the two queries are traced and do not change it.
int GetSubscriberIdImpl() {
    Library& l = lib();
    if (!l.profileManager || !haveInterfaceManager())
        return 0;
    auto iface = FindMbnInterface();
    if (!iface) {
        Trace("OvilanDLL: get interface failed: 0x%08X\n", kNotFound);
        return 0;
    }
    int32_t ready = 0;
    uint32_t hr = l.backend->GetReadyState(*iface, ready);
    Trace("OvilanDLL: GetSubscriberId: ready state %d, hr=0x%08X\n", ready, hr);
    std::string id;
    hr = l.backend->GetSubscriberId(*iface, id);
    Trace("OvilanDLL: GetSubscriberId: subscriber ID '%s', hr=0x%08X\n", utf8ToAnsi(id).c_str(), hr);
    return 1;
}

// Asking creates no backend: before the first init the service counts as absent.
int ServiceStateImpl() {
    MbnBackend* backend = currentBackend();
    return backend != nullptr ? backend->ServiceState() : MB_SERVICE_ABSENT;
}

// Copies under the lock that UpdateMBProfImpl holds while it rewrites the text.
std::optional<std::string> CachedProfile() {
    std::lock_guard guard(lib().lock);
    return lib().cachedProfile;
}

// SetBackend comes first, with no lock held, because it may have to wait for a handler that needs
// the library lock.
void ResetForTests() {
    SetBackend(nullptr);
    Library& l = lib();
    std::lock_guard guard(l.lock);
    l.supported = false;
    l.cachedProfile.reset();
    std::lock_guard shared(l.shared);
    l.deviceId.clear();
    l.interfaceId.reset();
    l.callback = nullptr;
    l.userData = 0;
}

}  // namespace ovilan
