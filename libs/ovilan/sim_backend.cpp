/*
 * Simulates the mobile-broadband service in memory. Requests from the library work on a table of
 * interfaces, and some are logged as text; the control methods play the service's part by changing
 * the table and raising events. mutex_ guards the table, the flags and the log, while sinkMutex_
 * guards the sink and the count of running deliveries. Events go out after mutex_ is released, so
 * a handler may query the backend. A started connect stays activating until a control method such
 * as CompleteConnect moves it on.
 */
#include "libs/ovilan/sim_backend.h"

#include "libs/ovilan/mbn_profile.h"

#include <utility>

namespace ovilan {

// Counts itself in before the call and out after it, so SetEventSink can tell when no handler
// runs. f runs without sinkMutex_ and must return normally, as the count is lowered after it.
// Without a sink the event is dropped.
template <class F>
void SimBackend::deliver(F&& f) {
    MbnEvents* sink;
    {
        std::lock_guard guard(sinkMutex_);
        sink = sink_;
        if (sink == nullptr)
            return;
        ++delivering_;
    }
    f(*sink);
    std::lock_guard guard(sinkMutex_);
    if (--delivering_ == 0)
        sinkIdle_.notify_all();
}

// Returns once no delivery is running, so the caller may then free the earlier sink. It must not
// be called from a handler, which would wait for itself, nor with a lock held that a handler
// needs.
void SimBackend::SetEventSink(MbnEvents* sink) {
    std::unique_lock guard(sinkMutex_);
    sinkIdle_.wait(guard, [&] { return delivering_ == 0; });
    sink_ = sink;
}

std::vector<std::string> SimBackend::Requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

std::vector<std::string> SimBackend::Profiles(const std::string& id) const {
    std::lock_guard guard(mutex_);
    auto it = interfaces_.find(id);
    return it == interfaces_.end() ? std::vector<std::string>{} : it->second.profiles;
}

void SimBackend::SetAvailable(bool available) {
    {
        std::lock_guard guard(mutex_);
        available_ = available;
    }
    // Sent after mutex_ is released, because the handler may ask ServiceState, which takes it
    // again.
    deliver([](MbnEvents& s) { s.OnServiceStateChange(); });
}

// Until AnswerOpen, ServiceState says asking and GetInterfaces succeeds with an empty list.
void SimBackend::HoldOpen() {
    std::lock_guard guard(mutex_);
    held_ = true;
}

// Copies the IDs under the lock and then reports the service state, followed by one arrival per
// interface.
void SimBackend::AnswerOpen() {
    std::vector<std::string> ids;
    {
        std::lock_guard guard(mutex_);
        held_ = false;
        for (const auto& [id, _] : interfaces_)
            ids.push_back(id);
    }
    deliver([](MbnEvents& s) { s.OnServiceStateChange(); });
    for (const std::string& id : ids)
        deliver([&](MbnEvents& s) { s.OnInterfaceArrival(id); });
}

// A known ID keeps its profiles and connection and gets a new subscriber ID. Without announce, the
// interface is found just by a search.
void SimBackend::AddInterface(const std::string& id, const std::string& subscriberId, bool announce) {
    {
        std::lock_guard guard(mutex_);
        interfaces_[id].subscriberId = subscriberId;
    }
    if (announce)
        deliver([&](MbnEvents& s) { s.OnInterfaceArrival(id); });
}

// The removal is reported even if the ID was not in the table.
void SimBackend::RemoveInterface(const std::string& id) {
    {
        std::lock_guard guard(mutex_);
        interfaces_.erase(id);
    }
    deliver([&](MbnEvents& s) { s.OnInterfaceRemoval(id); });
}

void SimBackend::SetSignal(const std::string& id, uint32_t strength) {
    {
        std::lock_guard guard(mutex_);
        // The index operator creates an interface that is missing, as it does in StoreProfile.
        interfaces_[id].signal = strength;
    }
    deliver([&](MbnEvents& s) { s.OnSignalStateChange(id); });
}

void SimBackend::StoreProfile(const std::string& id, const std::string& xml) {
    std::lock_guard guard(mutex_);
    interfaces_[id].profiles.push_back(xml);
}

// Holds for one attempt, as connect puts kOk back when it reads the code. A stored profile can
// thus fail while the temporary one that follows succeeds.
void SimBackend::FailNextConnect(uint32_t hr) {
    std::lock_guard guard(mutex_);
    failNextConnect_ = hr;
}

// Ignores an unknown ID instead of creating it.
void SimBackend::setState(const std::string& id, int32_t state, bool keepName) {
    std::lock_guard guard(mutex_);
    auto it = interfaces_.find(id);
    if (it == interfaces_.end())
        return;
    it->second.connection.state = state;
    if (!keepName)
        it->second.connection.profileName.reset();
}

// Success keeps the profile name, so the handlers can read it back; failure clears it.
void SimBackend::CompleteConnect(const std::string& id, bool success) {
    setState(id, success ? kActivated : kDeactivated, success);
    deliver([&](MbnEvents& s) {
        s.OnConnectComplete(id, success ? kOk : kFail);
        s.OnConnectionStateChange(id);
    });
}

void SimBackend::CompleteDisconnect(const std::string& id) {
    setState(id, kDeactivated, false);
    deliver([&](MbnEvents& s) {
        s.OnDisconnectComplete(id, kOk);
        s.OnConnectionStateChange(id);
    });
}

void SimBackend::DropConnection(const std::string& id) {
    setState(id, kDeactivated, false);
    deliver([&](MbnEvents& s) { s.OnConnectionStateChange(id); });
}

int32_t SimBackend::ServiceState() const {
    std::lock_guard guard(mutex_);
    // Being unavailable outranks being held.
    return !available_ ? MB_SERVICE_ABSENT : held_ ? MB_SERVICE_ASKING : MB_SERVICE_READY;
}

uint32_t SimBackend::Open() {
    std::lock_guard guard(mutex_);
    // Logged before the availability test, so a refused open shows up too.
    requests_.push_back("open");
    return available_ ? kOk : kServiceUnavailable;
}

uint32_t SimBackend::GetInterfaces(std::vector<std::string>& ids) {
    std::lock_guard guard(mutex_);
    if (!available_)
        return kServiceUnavailable;
    ids.clear();
    if (held_)
        return kOk;  // the service has not listed them yet
    for (const auto& [id, _] : interfaces_)
        ids.push_back(id);
    return kOk;
}

// Runs f with mutex_ held, so f must not call a method that locks it. The request is logged before
// the lookup and so appears even for an unknown interface; a null request logs nothing.
template <class F>
uint32_t SimBackend::withInterface(const std::string& id, const char* request, F f) {
    std::lock_guard guard(mutex_);
    if (request)
        requests_.push_back(request);
    auto it = interfaces_.find(id);
    return it == interfaces_.end() ? kNotFound : f(it->second);
}

uint32_t SimBackend::GetReadyState(const std::string& id, int32_t& state) {
    return withInterface(id, nullptr, [&](Interface&) {
        state = 1;  // initialized
        return kOk;
    });
}

uint32_t SimBackend::GetSubscriberId(const std::string& id, std::string& subscriberId) {
    return withInterface(id, nullptr, [&](Interface& i) {
        subscriberId = i.subscriberId;
        return kOk;
    });
}

uint32_t SimBackend::GetSignalStrength(const std::string& id, uint32_t& strength) {
    return withInterface(id, nullptr, [&](Interface& i) {
        strength = i.signal;
        return kOk;
    });
}

uint32_t SimBackend::GetProfiles(const std::string& id, std::vector<std::string>& profiles) {
    return withInterface(id, nullptr, [&](Interface& i) {
        profiles = i.profiles;
        return kOk;
    });
}

uint32_t SimBackend::UpdateProfile(const std::string& id, size_t index, const std::string& xml) {
    std::string request = "update " + std::to_string(index);
    return withInterface(id, request.c_str(), [&](Interface& i) {
        // With two profiles, 0 and 1 are accepted and 2 gives kNotFound.
        if (index >= i.profiles.size())
            return uint32_t{kNotFound};
        i.profiles[index] = xml;
        return uint32_t{kOk};
    });
}

uint32_t SimBackend::CreateProfile(const std::string& id, const std::string& xml) {
    return withInterface(id, "create", [&](Interface& i) {
        i.profiles.push_back(xml);
        return kOk;
    });
}

uint32_t SimBackend::connect(const std::string& id, const std::string& request, const std::string& name) {
    return withInterface(id, request.c_str(), [&](Interface& i) {
        // A planned failure leaves the connection as it was.
        if (uint32_t hr = std::exchange(failNextConnect_, uint32_t{kOk}); hr != kOk)
            return hr;
        i.connection = {kActivating, name};
        return uint32_t{kOk};
    });
}

// The lookup releases mutex_ before connect, which locks it itself. A name that is not stored is
// logged as such and does not use up a planned failure.
uint32_t SimBackend::ConnectWithProfile(const std::string& id, const std::string& profileName) {
    bool stored = false;
    {
        std::lock_guard guard(mutex_);
        auto it = interfaces_.find(id);
        if (it != interfaces_.end())
            for (const auto& p : it->second.profiles)
                stored = stored || GetProfileXmlValue(p, "Name") == profileName;
    }
    if (!stored) {
        std::lock_guard guard(mutex_);
        requests_.push_back("connect profile " + profileName + " (not stored)");
        return kNotFound;
    }
    return connect(id, "connect profile " + profileName, profileName);
}

// Needs no stored profile: access point and name come from the text itself.
uint32_t SimBackend::ConnectWithTemporaryProfile(const std::string& id, const std::string& xml) {
    auto settings = ReadProfileSettings(xml);
    if (!settings) {
        std::lock_guard guard(mutex_);
        requests_.push_back("connect temporary (no profile)");
        return kInvalidArgument;
    }
    return connect(id, "connect temporary " + settings->apn, settings->name);
}

uint32_t SimBackend::Disconnect(const std::string& id) {
    return withInterface(id, "disconnect", [&](Interface& i) {
        // The profile name stays until CompleteDisconnect clears it.
        i.connection.state = kDeactivating;
        return kOk;
    });
}

uint32_t SimBackend::GetConnectionState(const std::string& id, ConnectionState& state) {
    return withInterface(id, nullptr, [&](Interface& i) {
        state = i.connection;
        return kOk;
    });
}

}  // namespace ovilan
