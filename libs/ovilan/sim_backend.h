#pragma once
// A simulated mobile-broadband service for scenario tests and for trying the
// program without a modem: interfaces, stored profiles and one connection
// per interface, all in memory. Tests drive it from any thread; its events
// are delivered on the thread that causes them, never inside one of the
// library's own calls.

#include "libs/ovilan/mbn_backend.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace ovilan {

class SimBackend : public MbnBackend {
public:
    // What the library asked for, in order: "open", "connect profile <name>",
    // "connect temporary <apn>", "disconnect", "update <index>", "create".
    std::vector<std::string> Requests() const;
    // The stored profiles of an interface as they stand.
    std::vector<std::string> Profiles(const std::string& interfaceId) const;

    // --- scripting (any thread) ---
    void SetAvailable(bool available);
    // Open's answer is held: the interfaces stay unlisted until AnswerOpen,
    // which lists them and tells each as an arrival, as a slow service does.
    void HoldOpen();
    void AnswerOpen();
    void AddInterface(const std::string& interfaceId, const std::string& subscriberId, bool announce);
    void RemoveInterface(const std::string& interfaceId);
    void SetSignal(const std::string& interfaceId, uint32_t strength);
    void StoreProfile(const std::string& interfaceId, const std::string& xml);
    // The next connect request is answered with this code instead of being accepted.
    void FailNextConnect(uint32_t hr);
    // Ends the connect or disconnect in progress (a connect may fail).
    void CompleteConnect(const std::string& interfaceId, bool success);
    void CompleteDisconnect(const std::string& interfaceId);
    // The network drops the connection.
    void DropConnection(const std::string& interfaceId);

    // --- MbnBackend ---
    uint32_t Open() override;
    void SetEventSink(MbnEvents* sink) override;
    int32_t ServiceState() const override;
    uint32_t GetInterfaces(std::vector<std::string>& interfaceIds) override;
    uint32_t GetReadyState(const std::string& interfaceId, int32_t& state) override;
    uint32_t GetSubscriberId(const std::string& interfaceId, std::string& subscriberId) override;
    uint32_t GetSignalStrength(const std::string& interfaceId, uint32_t& strength) override;
    uint32_t GetProfiles(const std::string& interfaceId, std::vector<std::string>& profiles) override;
    uint32_t UpdateProfile(const std::string& interfaceId, size_t index, const std::string& xml) override;
    uint32_t CreateProfile(const std::string& interfaceId, const std::string& xml) override;
    uint32_t ConnectWithProfile(const std::string& interfaceId, const std::string& profileName) override;
    uint32_t ConnectWithTemporaryProfile(const std::string& interfaceId, const std::string& xml) override;
    uint32_t Disconnect(const std::string& interfaceId) override;
    uint32_t GetConnectionState(const std::string& interfaceId, ConnectionState& state) override;

private:
    struct Interface {
        std::string subscriberId;
        uint32_t signal = 99;
        std::vector<std::string> profiles;
        ConnectionState connection{kDeactivated, std::nullopt};
    };
    uint32_t connect(const std::string& interfaceId, const std::string& request, const std::string& name);
    // Runs f on the interface under the lock, after noting the request (when
    // given); kNotFound without the interface.
    template <class F>
    uint32_t withInterface(const std::string& interfaceId, const char* request, F f);
    // Calls the sink outside the data lock; SetEventSink(nullptr) waits for it.
    template <class F>
    void deliver(F&& f);
    void setState(const std::string& interfaceId, int32_t state, bool keepName);

    mutable std::mutex mutex_;
    std::map<std::string, Interface> interfaces_;
    std::vector<std::string> requests_;
    bool available_ = true;
    bool held_ = false;  // Open's answer not given yet
    uint32_t failNextConnect_ = kOk;

    std::mutex sinkMutex_;
    std::condition_variable sinkIdle_;
    MbnEvents* sink_ = nullptr;
    int delivering_ = 0;
};

}  // namespace ovilan
