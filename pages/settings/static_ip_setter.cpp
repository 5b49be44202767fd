/*
 * Reads a network interface's addresses and DNS servers, compares them with what the modem gave,
 * and runs the commands that change what differs. Both entry points of the setter follow one path:
 * read the current values, build the complete list of command lines, then run them in order until
 * one fails or a stop comes. The full setter also compares and asks the user first, while the
 * dial-up variant goes straight to the IPv6 DNS server. The SetterRun passed along collects what
 * was read, the command that failed and the outcome. Separate helpers find the interface by its
 * USB IDs and word the messages.
 */
#include "pages/settings/static_ip_setter.h"

#include "platform/sysfs_usb.h"
#include "platform/trace.h"

#include "pages/settings/settings_texts.h"

#include <QElapsedTimer>
#include <QProcess>

#include <arpa/inet.h>

#include <filesystem>
#include <system_error>

namespace twl::conn {

namespace {

bool IsAddress(const QString& text, int family) { return IsIpAddress(text, family); }

void Trace(const QString& text) { TraceWrite(text.toStdString()); }

}  // namespace

ProcessResult QProcessRunner::Run(const QStringList& argv, const std::atomic<bool>& stop) {
    ProcessResult result;
    if (argv.isEmpty())
        return result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(argv.front(), argv.mid(1));
    // A program that cannot be started leaves the default result, with started false; callers take
    // that to mean the program is missing.
    if (!process.waitForStarted(5000))
        return result;
    result.started = true;
    QElapsedTimer clock;
    clock.start();
    // Waiting in 100 ms slices gives the stop flag and the time limit a regular look. Either one
    // kills the program and sets stopped, with the output left empty and the exit code at -1.
    while (!process.waitForFinished(100)) {
        if (stop.load() || clock.elapsed() > timeLimitMs_) {
            process.kill();
            process.waitForFinished(1000);
            result.stopped = true;
            return result;
        }
    }
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // A crashed program has no usable exit code; -1 makes it fail the callers' tests for zero.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

IpMarks DecideMarks(const IpSet& modem, const IpSet& current) {
    IpMarks marks;
    // Values are compared as text, and an empty one from the modem never marks the address for
    // setting.
    marks.address = !modem.ipv4.isEmpty() && modem.ipv4 != current.ipv4;
    marks.dnsV4 = !modem.dns1v4.isEmpty() && modem.dns1v4 != current.dns1v4 && modem.dns2v4 != current.dns2v4;
    marks.dnsV6 = !modem.dns1v6.isEmpty() && modem.dns1v6 != current.dns1v6 && modem.dns2v6 != current.dns2v6;
    return marks;
}

QString SetterQuestion(const IpSet& m) {
    QString text = QStringLiteral("NDIS Connection IP information :\n\n ");
    if (!m.ipv4.isEmpty())
        text += QStringLiteral("\n IPV4 address = ") + m.ipv4;
    if (!m.ipv6.isEmpty())
        text += QStringLiteral("\n IPV6 address = ") + m.ipv6;
    // One server is enough to show the pair, so a missing one appears as a label with nothing
    // after it.
    if (!m.dns1v4.isEmpty() || !m.dns2v4.isEmpty())
        text += QStringLiteral("\n NDS address 1(IPV4)= ") + m.dns1v4 + QStringLiteral("\n NDS address 2(IPV4)= ") +
                m.dns2v4;
    if (!m.dns1v6.isEmpty() || !m.dns2v6.isEmpty())
        text += QStringLiteral("\n NDS address 1(IPV6)= ") + m.dns1v6 + QStringLiteral("\n NDS address 2(IPV6)= ") +
                m.dns2v6;
    text += QStringLiteral(
        "\n\nDo you wait tarnwell set the IP and DNS address,\nThis operation need administrator privileges. "
        "\n\nThis operation need more than a dozen seconds.\nPlease wait....");
    return text;
}

std::optional<QString> GatewayFor(const QString& ipv4) {
    // The check also guarantees that there is a dot to split at.
    if (!IsAddress(ipv4, AF_INET))
        return std::nullopt;
    const qsizetype dot = ipv4.lastIndexOf('.');
    const int last = ipv4.mid(dot + 1).toInt();
    if (last >= 255)
        return std::nullopt;
    return ipv4.left(dot + 1) + QString::number(last + 1);
}

bool IsValidInterfaceName(const QString& name) {
    // Linux limits interface names to 15 characters. The test for an empty name also has to come
    // before front() below.
    if (name.isEmpty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '_' && c != '-' && c != '.')
            return false;
    // A leading dash could be read as an option by the command that gets the name.
    return name.front() != '-';
}

QString ModemDeviceId(const QString& netCardId, const QString& productId) {
    const qsizetype at = netCardId.indexOf(QLatin1String("%s"));
    // Skipping two characters drops the "%s" itself: "A%s&B%d" with product id "12" becomes
    // "A12&B%d".
    return at < 0 ? netCardId : netCardId.left(at) + productId + netCardId.mid(at + 2);
}

std::optional<QString> FindModemNic(const QStringList& deviceIds) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path netDir = fs::path(SysfsRoot()) / "class" / "net";
    // The ids form the outer loop, so an earlier id wins over a later one whatever order the
    // directory lists the interfaces in.
    for (const QString& id : deviceIds) {
        // Every string starts with the empty string, so an empty id would match the first
        // interface with USB IDs.
        if (id.isEmpty())
            continue;
        Trace(QStringLiteral("\nNDIS Device ID: %1\n").arg(id));
        fs::directory_iterator it(netDir, ec);
        if (ec)
            return std::nullopt;
        for (const auto& entry : it) {
            std::error_code linkError;
            // The device entry is a symbolic link; canonical follows it to the real device
            // directory, where the USB IDs are looked up.
            const fs::path device = fs::canonical(entry.path() / "device", linkError);
            if (linkError)
                continue;  // a virtual interface, or one we may not read
            const auto ids = ReadUsbIds(device.string());
            if (!ids)
                continue;
            const QString instance = QString::fromStdString(BuildInstanceId(*ids));
            if (instance.startsWith(id, Qt::CaseInsensitive))
                return QString::fromStdString(entry.path().filename().string());
        }
    }
    return std::nullopt;
}

namespace {

// Notes why a command failed in run.
void NoteFault(SetterRun& run, const QStringList& argv, const ProcessResult& r) {
    run.failedCommand = argv.join(' ');
    // A program that crashed did start, so it counts as refused, with exit code -1.
    run.fault = r.started ? CommandFault::Refused : CommandFault::Missing;
    run.exitCode = r.exitCode;
}

}  // namespace

QString CommandFaultText(const SetterRun& run) {
    switch (run.fault) {
    case CommandFault::Missing:
        // The first word of the command line is the program: "ip -j addr show" gives "ip".
        return SettingsText(kStrCommandMissing).arg(run.failedCommand.section(' ', 0, 0));
    case CommandFault::Refused:
        return SettingsText(kStrCommandRefused).arg(run.failedCommand).arg(run.exitCode);
    case CommandFault::None: break;
    }
    return {};
}

bool StaticIpSetter::ReadCurrent(const QString& ifName, IpSet& current, const std::atomic<bool>& stop,
                                 SetterRun* run) {
    const QStringList show{"ip", "-j", "addr", "show", "dev", ifName};
    const ProcessResult addr = runner_.Run(show, stop);
    // Only a missing program is noted as a fault. When `ip` runs but exits with an error, the
    // fault stays None, and the callers report the interface as not found.
    if (!addr.started && !addr.stopped && run != nullptr)
        NoteFault(*run, show, addr);
    if (!addr.started || addr.stopped || addr.exitCode != 0)
        return false;
    if (!ParseIpAddrOutput(addr.output, current, run != nullptr ? &run->ipv4WithPrefix : nullptr))
        return false;
    const ProcessResult dns = runner_.Run({"resolvectl", "dns", ifName}, stop);
    // A stop is kept apart from a failed query: it ends the read, while a failure below still lets
    // the run go on without known servers.
    if (dns.stopped)
        return false;
    if (!dns.started || dns.exitCode != 0) {
        // No resolver service to ask: the current servers are unknown, so
        // any DNS servers the modem gives count as different.
        Trace(QStringLiteral("[TWL]: cannot read the DNS servers of %1\n").arg(ifName));
        return true;
    }
    ParseResolvectlDnsOutput(dns.output, current);
    return true;
}

std::optional<std::vector<QStringList>> StaticIpSetter::Commands(const QString& ifName, const IpSet& modem,
                                                                const IpSet& current, const IpMarks& marks,
                                                                const QStringList& oldIpv4) {
    // The whole list is built and checked before any of it runs, so a bad name, address or server
    // found here leaves the interface untouched.
    if (!IsValidInterfaceName(ifName))
        return std::nullopt;
    std::vector<QStringList> commands;
    if (marks.address) {
        const auto gateway = GatewayFor(modem.ipv4);
        if (!gateway)
            return std::nullopt;
        // The new address first: a refused add leaves the old ones in place.
        // Removing an old primary address may take a secondary of its subnet
        // along, so the new one is given again after the removals.
        const QString added = modem.ipv4 + QStringLiteral("/24");
        commands.push_back({"ip", "-4", "addr", "replace", added, "dev", ifName});
        bool removed = false;
        for (const QString& old : oldIpv4) {
            // Only the part before the slash is compared, so the new address is not removed even
            // if the interface already holds it with another prefix length.
            if (old.section('/', 0, 0) == modem.ipv4 || !IsAddress(old.section('/', 0, 0), AF_INET))
                continue;
            commands.push_back({"ip", "-4", "addr", "del", old, "dev", ifName});
            removed = true;
        }
        if (removed)
            commands.push_back({"ip", "-4", "addr", "replace", added, "dev", ifName});
        // The route follows the address commands because the gateway is reached through the new
        // address's subnet. On Linux a lower metric is preferred, so 0 puts this default route
        // ahead of those with higher ones.
        commands.push_back({"ip", "-4", "route", "replace", "default", "via", *gateway, "dev", ifName, "metric", "0"});
    }
    if (marks.dnsV4 || marks.dnsV6) {
        // resolvectl sets the whole list at once: the family not marked keeps
        // what the interface has.
        const IpSet& v4 = marks.dnsV4 ? modem : current;
        const IpSet& v6 = marks.dnsV6 ? modem : current;
        QStringList line{"resolvectl", "dns", ifName};
        // Each server is paired with the family it must belong to, so an IPv6 address in an IPv4
        // field is refused. Servers taken from the current values pass the same check.
        const std::pair<const QString*, int> servers[] = {
            {&v4.dns1v4, AF_INET}, {&v4.dns2v4, AF_INET}, {&v6.dns1v6, AF_INET6}, {&v6.dns2v6, AF_INET6}};
        for (auto [server, family] : servers) {
            if (server->isEmpty())
                continue;
            if (!IsAddress(*server, family))
                return std::nullopt;
            line << *server;
        }
        commands.push_back(line);
    }
    return commands;
}

SetterRun StaticIpSetter::Run(const QString& ifName, const IpSet& modem, const std::atomic<bool>& stop) {
    SetterRun run;
    // The modem's values are checked before anything shows or uses them.
    if (!IsValidIpSet(modem)) {
        Trace(QStringLiteral("[TWL]: the modem gave an address that is not one; nothing is set.\n"));
        run.outcome = SetterOutcome::Failed;
        return run;
    }
    if (!ReadCurrent(ifName, run.current, stop, &run)) {
        Trace(QStringLiteral("\n[TWL] tip: Don not find QRV NIC card ."));
        // The stop flag is tested first because a stopped read also returns false. A noted fault
        // comes next, and only then is the interface taken to be absent.
        run.outcome = stop.load()                       ? SetterOutcome::Stopped
                      : run.fault != CommandFault::None ? SetterOutcome::Failed
                                                        : SetterOutcome::NotFound;
        return run;
    }
    run.marks = DecideMarks(modem, run.current);
    // Decided before the question, so the user is not asked when nothing would change.
    if (!run.marks.Any()) {
        Trace(QStringLiteral("\n[TWL] tip: Does not need set IP and NDS address ."));
        run.outcome = SetterOutcome::NothingToSet;
        return run;
    }
    Trace(QStringLiteral("[TWL]: Before.\n"));
    // A setter built without a confirm function counts as refused here; SetIpv6Dns is the entry
    // point that works without one.
    if (!confirm_ || !confirm_(SetterQuestion(modem))) {
        Trace(QStringLiteral("\n[TWL] tip: user does not set IP and NDS address ."));
        run.outcome = SetterOutcome::Cancelled;
        return run;
    }
    const auto commands = Commands(ifName, modem, run.current, run.marks, run.ipv4WithPrefix);
    if (!commands) {
        run.outcome = SetterOutcome::Failed;
        return run;
    }
    RunCommands(*commands, stop, run);
    return run;
}

void StaticIpSetter::RunCommands(const std::vector<QStringList>& commands, const std::atomic<bool>& stop,
                                 SetterRun& run) {
    for (const QStringList& argv : commands) {
        const ProcessResult r = runner_.Run(argv, stop);
        // The flag is also tested after a command that succeeded, so a stop during the last
        // command still gives Stopped and not Done.
        if (r.stopped || stop.load()) {
            Trace(QStringLiteral("[TWL]: Setip thread exit.\n"));
            run.outcome = SetterOutcome::Stopped;
            return;
        }
        // Commands that already ran are not undone: if the third fails, the effects of the first
        // two remain.
        if (!r.started || r.exitCode != 0) {
            NoteFault(run, argv, r);
            Trace(QStringLiteral("[TWL]: command failed (%1): %2\n").arg(r.exitCode).arg(run.failedCommand));
            run.outcome = SetterOutcome::Failed;
            return;
        }
    }
    run.outcome = SetterOutcome::Done;
}

SetterRun StaticIpSetter::SetIpv6Dns(const QString& ifName, const QString& dns1v6, const std::atomic<bool>& stop) {
    SetterRun run;
    // The name is checked before it becomes an argument of `ip`; a name that fails ends as
    // NotFound unless a stop is set.
    if (!IsValidInterfaceName(ifName) || !ReadCurrent(ifName, run.current, stop, &run)) {
        run.outcome = stop.load()                       ? SetterOutcome::Stopped
                      : run.fault != CommandFault::None ? SetterOutcome::Failed
                                                        : SetterOutcome::NotFound;
        return run;
    }
    IpSet modem;
    modem.dns1v6 = dns1v6;
    // The mark is set directly, without DecideMarks, so the command runs even when the interface
    // already has this server.
    run.marks.dnsV6 = true;
    const auto commands = Commands(ifName, modem, run.current, run.marks);
    if (!commands) {
        run.outcome = SetterOutcome::Failed;
        return run;
    }
    RunCommands(*commands, stop, run);
    return run;
}

}  // namespace twl::conn
