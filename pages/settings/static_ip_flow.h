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
inline constexpr unsigned kReqPppPrco = 2;

// Whether a dial-up connection gets the modem's IPv6 DNS server: config.ini
// [hardware] PPPIPTYPE (default 1) asks for IPv6, [software]
// AssistPPPIpv6DNS (default 1) is 1, and the system's version class is 3 or
// more.
bool PppIpv6DnsWanted(const QString& configPath, int versionClass);
// The wait before the setter looks at the interface: [software]
// CheckIPTimes in milliseconds (empty or not a number: none).
int CheckIpDelayMs(const QString& configPath);

class StaticIpFlow {
public:
    struct Hooks {
        // Agent requests; 0 when queued.
        std::function<int(unsigned id, int cid)> getPdpAddr;
        std::function<int(unsigned id, int cid)> getPrcoCfg;
        // Whether the connection manager drives the modem's network interface
        // as an NDIS device over the agent's commands; only then does the
        // setter run for a network-interface connection.
        std::function<bool()> ndisDevice;
        // Starts a setter run with the modem's values.
        std::function<void(const IpSet& modem)> start;
        // The dial-up step: whether it applies (PppIpv6DnsWanted), and
        // setting the connection's IPv6 DNS server.
        std::function<bool()> pppDnsWanted;
        std::function<void(const QString& dns1v6)> setPppDns;
    };
    explicit StaticIpFlow(Hooks hooks) : hooks_(std::move(hooks)) {}

    // After each row refresh of the connection list.
    void OnRecord(const ConnRecord& record);
    // The agent's replies (other ids are ignored).
    void OnReply(unsigned id, int code, const CResponse* resp);
    int LastNdisState() const { return lastNdis_; }
    int LastPppState() const { return lastPpp_; }
    // The dial-up record's text when its step began.
    const QString& PppName() const { return pppName_; }

private:
    Hooks hooks_;
    int lastNdis_ = 0;
    int lastPpp_ = 0;
    QString pppName_;
    IpSet modem_;
};

// Runs StaticIpSetter on its own thread.
class StaticIpWorker {
public:
    enum class Result { Ok, Failed, Quiet };
    struct Hooks {
        // Finds the modem's interface (FindModemNic in the program).
        std::function<std::optional<QString>()> findInterface;
        // Asks the user on the user-interface thread; true for OK. Gives up
        // (false) once stop becomes true.
        std::function<bool(const QString& question, const std::atomic<bool>& stop)> confirm;
        // Called on the worker thread when a run ends (not after a stop),
        // with the run (which command was missing or refused).
        std::function<void(Result, const SetterRun& run)> done;
        // Called on the worker thread when a dial-up DNS run ends (not after
        // a stop, nor when the interface is gone); true when the server was
        // set; run as for done.
        std::function<void(bool ok, const SetterRun& run)> pppDnsDone;
        // Waits ms or until stop; a stoppable sleep when empty.
        std::function<void(int ms, const std::atomic<bool>& stop)> sleep;
    };
    StaticIpWorker(ProcessRunner& runner, Hooks hooks) : runner_(runner), hooks_(std::move(hooks)) {}
    ~StaticIpWorker();

    // False while a run is still going (one at a time). The run waits
    // delayMs before it looks at the interface.
    bool Start(const IpSet& modem, int delayMs = 0);
    // Sets the dial-up interface's IPv6 DNS server; false while a run is
    // still going.
    bool StartPppDns(const QString& interfaceName, const QString& dns1v6);
    // Asks a run to stop and waits up to waitMs; a run that does not end in
    // time is still joined later (at the next start or at destruction).
    // True when a setter run was stopped (its outcome is then the caller's
    // to show); a stopped dial-up DNS run ends quietly.
    bool Stop(int waitMs);
    bool Running() const;

private:
    bool Launch(std::function<void()> body);
    void Join();
    ProcessRunner& runner_;
    Hooks hooks_;
    std::thread thread_;
    std::future<void> finished_;
    std::atomic<bool> stop_{false};
    bool setterRun_ = false;  // the last run started by Start
};

}  // namespace twl::conn
