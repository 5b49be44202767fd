#pragma once
// When the modem's network-interface connection comes up, asks the modem for
// the context's addresses and DNS servers and then runs the static address
// setter on a worker thread: one run at a time, stoppable, and always joined
// (never left running unowned).

#include "managers/conn_mgr.h"
#include "pages/settings/static_ip_setter.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

class CResponse;

namespace twl::conn {

// Request ids of the agent replies the flow handles.
inline constexpr unsigned kReqPdpAddr = 0;
inline constexpr unsigned kReqNdisPrco = 1;

class StaticIpFlow {
public:
    struct Hooks {
        // Agent requests; 0 when queued.
        std::function<int(unsigned id, int cid)> getPdpAddr;
        std::function<int(unsigned id, int cid)> getPrcoCfg;
        // Starts a setter run with the modem's values.
        std::function<void(const IpSet& modem)> start;
    };
    explicit StaticIpFlow(Hooks hooks) : hooks_(std::move(hooks)) {}

    // After each row refresh of the connection list.
    void OnRecord(const ConnRecord& record);
    // The agent's replies (other ids are ignored).
    void OnReply(unsigned id, int code, const CResponse* resp);
    int LastNdisState() const { return lastNdis_; }

private:
    Hooks hooks_;
    int lastNdis_ = 0;
    IpSet modem_;
};

// Runs StaticIpSetter on its own thread.
class StaticIpWorker {
public:
    enum class Result { Ok, Failed, Quiet };
    struct Hooks {
        // Finds the modem's interface (FindModemInterface in the program).
        std::function<std::optional<QString>()> findInterface;
        // Asks the user on the user-interface thread; true for OK. Gives up
        // (false) once stop becomes true.
        std::function<bool(const QString& question, const std::atomic<bool>& stop)> confirm;
        // Called on the worker thread when a run ends (not after a stop).
        std::function<void(Result)> done;
    };
    StaticIpWorker(ProcessRunner& runner, Hooks hooks) : runner_(runner), hooks_(std::move(hooks)) {}
    ~StaticIpWorker();

    // False while a run is still going (one at a time).
    bool Start(const IpSet& modem);
    // Asks a run to stop and waits up to waitMs; a run that does not end in
    // time is still joined later (at the next start or at destruction).
    // True when a run was stopped.
    bool Stop(int waitMs);
    bool Running() const;

private:
    void Join();
    ProcessRunner& runner_;
    Hooks hooks_;
    std::thread thread_;
    std::future<void> finished_;
    std::atomic<bool> stop_{false};
};

}  // namespace twl::conn
