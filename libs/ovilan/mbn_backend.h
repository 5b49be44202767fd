#pragma once
// The mobile-broadband service under the library: what the library asks of
// the system's modems and what the system tells it back.
//
// One backend stands for the platform's interface, connection and profile
// managers at once. The real one talks to ModemManager over D-Bus; a
// simulated one serves scenario tests. Interface IDs are the names of the
// modems' network interfaces ("wwan0"), the counterpart of an adapter's
// configuration ID, so the library matches them against sysfs.

#include "libs/ovilan/ovilan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovilan {

// Result codes, the platform's HRESULT values where the library tells them apart.
enum MbnResult : uint32_t {
    kOk = 0,
    kPending = 0x80548207,            // the answer comes later through an event
    kMaxActivatedContexts = 0x80548205,
    kFail = 0x80004005,
    kNotFound = 0x80070490,           // no such interface, profile or connection
    kInvalidArgument = 0x80070057,
    kServiceUnavailable = 0x800706BA,
};

// Activation states of a connection.
enum ActivationState : int32_t {
    kActivationNone = 0,
    kActivated = 1,
    kActivating = 2,
    kDeactivated = 3,
    kDeactivating = 4,
};

struct ConnectionState {
    int32_t state = kActivationNone;
    std::optional<std::string> profileName;  // UTF-8; none when the service gave none
};

// What the backend reports. Calls may come on any thread; a backend never
// calls it from inside one of its own methods called by the library, and
// after SetEventSink(nullptr) returns no call is running or will start.
class MbnEvents {
public:
    virtual ~MbnEvents() = default;
    virtual void OnInterfaceArrival(const std::string& interfaceId) = 0;
    virtual void OnInterfaceRemoval(const std::string& interfaceId) = 0;
    virtual void OnSignalStateChange(const std::string& interfaceId) = 0;
    virtual void OnConnectComplete(const std::string& interfaceId, uint32_t status) = 0;
    virtual void OnDisconnectComplete(const std::string& interfaceId, uint32_t status) = 0;
    virtual void OnConnectionStateChange(const std::string& interfaceId) = 0;
    // The service's state (ServiceState) changed; told before the arrivals,
    // removals and completions that follow from the change.
    virtual void OnServiceStateChange() {}
};

class MbnBackend {
public:
    virtual ~MbnBackend() = default;

    // Starts reaching the service and returns without waiting for it: the
    // interfaces it has are told through OnInterfaceArrival as its answer
    // comes (an interface already known when Open returns may be told
    // already). kServiceUnavailable when the service cannot be reached at all.
    // Callable again: a service already answered is not asked again.
    virtual uint32_t Open() = 0;
    virtual void SetEventSink(MbnEvents* sink) = 0;

    virtual uint32_t GetInterfaces(std::vector<std::string>& interfaceIds) = 0;
    // Ready state as the platform numbers it (1 initialized, 2 SIM not inserted, ...).
    virtual uint32_t GetReadyState(const std::string& interfaceId, int32_t& state) = 0;
    virtual uint32_t GetSubscriberId(const std::string& interfaceId, std::string& subscriberId) = 0;
    // 0 to 31, 99 unknown.
    virtual uint32_t GetSignalStrength(const std::string& interfaceId, uint32_t& strength) = 0;

    // Stored profiles of an interface, as XML text (UTF-8).
    virtual uint32_t GetProfiles(const std::string& interfaceId, std::vector<std::string>& profiles) = 0;
    virtual uint32_t UpdateProfile(const std::string& interfaceId, size_t index, const std::string& xml) = 0;
    virtual uint32_t CreateProfile(const std::string& interfaceId, const std::string& xml) = 0;

    // Connect with the stored profile of that name, or with a profile given
    // as text. kOk (or kPending) when the request was accepted; the outcome
    // comes as OnConnectComplete. kServiceUnavailable while the service has
    // not answered a connect it was given up on.
    virtual uint32_t ConnectWithProfile(const std::string& interfaceId, const std::string& profileName) = 0;
    virtual uint32_t ConnectWithTemporaryProfile(const std::string& interfaceId, const std::string& xml) = 0;
    virtual uint32_t Disconnect(const std::string& interfaceId) = 0;
    virtual uint32_t GetConnectionState(const std::string& interfaceId, ConnectionState& state) = 0;
    // Whether the service is there and answers (an MBServiceState).
    virtual int32_t ServiceState() const { return MB_SERVICE_READY; }
    // The client is done with the service: every connect it asked for and
    // the service has not answered yet is taken back (the service is asked
    // to take down what it makes of it), without waiting for the service.
    virtual void CancelConnects() {}
};

}  // namespace ovilan
