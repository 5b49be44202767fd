#pragma once
// Gives the modem's network interface the addresses and DNS servers the modem
// assigned: finds the interface by its USB IDs, reads what it holds now with
// `ip` and `resolvectl`, and sets what differs. Every command is started from
// an argument vector (never a shell) through a ProcessRunner, and the result
// of each is checked; the first failure ends the run with a failure.

#include "pages/settings/ip_output.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace twl::conn {

struct ProcessResult {
    bool started = false;
    bool stopped = false;  // ended by the stop flag or the time limit
    int exitCode = -1;
    QString output;  // standard output
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs argv[0] with the other elements as its arguments and waits for it,
    // giving up when *stop becomes true.
    virtual ProcessResult Run(const QStringList& argv, const std::atomic<bool>& stop) = 0;
};

// Starts the program directly (no shell), with a time limit.
class QProcessRunner final : public ProcessRunner {
public:
    explicit QProcessRunner(int timeLimitMs = 15000) : timeLimitMs_(timeLimitMs) {}
    ProcessResult Run(const QStringList& argv, const std::atomic<bool>& stop) override;

private:
    int timeLimitMs_;
};

struct IpMarks {
    bool address = false;
    bool dnsV4 = false;
    bool dnsV6 = false;
    bool Any() const { return address || dnsV4 || dnsV6; }
};

// What needs setting: the address when it differs; a DNS pair when its first
// server is given and differs and the second differs too.
IpMarks DecideMarks(const IpSet& modem, const IpSet& current);

// The question shown before anything is set.
QString SetterQuestion(const IpSet& modem);

// The IPv4 gateway: the last number of the address plus one; nullopt when the
// address is not an IPv4 address or ends in 255.
std::optional<QString> GatewayFor(const QString& ipv4);

// A Linux interface name as `ip` takes it.
bool IsValidInterfaceName(const QString& name);

// The modem's device id: NetCardID with its first "%s" replaced by a product
// id; other '%' sequences stay as they are.
QString ModemDeviceId(const QString& netCardId, const QString& productId);

// The network interface whose USB function's instance id begins with one of
// the device ids (case-insensitive), searched in /sys/class/net under the
// sysfs root. An interface without readable USB IDs is passed over.
std::optional<QString> FindModemNic(const QStringList& deviceIds);

enum class SetterOutcome { Done, NothingToSet, NotFound, Cancelled, Failed, Stopped };

// Why a command failed: its program is not there, or it ran and refused.
enum class CommandFault { None, Missing, Refused };

struct SetterRun {
    SetterOutcome outcome = SetterOutcome::Failed;
    IpMarks marks;
    IpSet current;
    QString failedCommand;  // the command line that failed
    // The interface's IPv4 addresses with their prefix length, as read.
    QStringList ipv4WithPrefix;
    CommandFault fault = CommandFault::None;
    int exitCode = -1;  // of the refused command
};

// What went wrong with the failed command, for the user: which program is
// missing, or which command was refused; empty when no command failed.
QString CommandFaultText(const SetterRun& run);

class StaticIpSetter {
public:
    // confirm: asked with the question; false cancels.
    StaticIpSetter(ProcessRunner& runner, std::function<bool(const QString&)> confirm)
        : runner_(runner), confirm_(std::move(confirm)) {}

    // Reads the interface's current values, decides, asks, and sets.
    SetterRun Run(const QString& interfaceName, const IpSet& modem, const std::atomic<bool>& stop);

    // Makes dns1v6 the interface's only IPv6 DNS server (a dial-up link);
    // its IPv4 servers stay. Asks nothing.
    SetterRun SetIpv6Dns(const QString& interfaceName, const QString& dns1v6, const std::atomic<bool>& stop);

    // Reads the current IPv4 or IPv6 address and DNS servers. When run is
    // given, a missing `ip` is noted in it, and the IPv4 addresses with
    // their prefixes are kept there.
    bool ReadCurrent(const QString& interfaceName, IpSet& current, const std::atomic<bool>& stop,
                     SetterRun* run = nullptr);

    // The command lines that set what the marks ask for; empty when a value
    // fails its check. The new address is added before the old ones are
    // removed, so a refused add leaves the interface as it was.
    // oldIpv4: the interface's IPv4 addresses with their prefixes, removed
    // once the new one is there.
    static std::optional<std::vector<QStringList>> Commands(const QString& interfaceName, const IpSet& modem,
                                                           const IpSet& current, const IpMarks& marks,
                                                           const QStringList& oldIpv4 = {});

private:
    // Runs the commands in order; the first failure or a stop ends the run.
    void RunCommands(const std::vector<QStringList>& commands, const std::atomic<bool>& stop, SetterRun& run);

    ProcessRunner& runner_;
    std::function<bool(const QString&)> confirm_;
};

}  // namespace twl::conn
