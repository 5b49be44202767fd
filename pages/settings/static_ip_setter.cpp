#include "pages/settings/static_ip_setter.h"

#include "platform/sysfs_usb.h"
#include "platform/trace.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <arpa/inet.h>

#include <filesystem>
#include <system_error>

namespace twl::conn {

namespace {

bool IsAddress(const QString& text, int family) {
    if (text.isEmpty())
        return false;
    unsigned char buf[16];
    return inet_pton(family, text.toLatin1().constData(), buf) == 1;
}

void Trace(const QString& text) { TraceWrite(text.toStdString()); }

}  // namespace

ProcessResult QProcessRunner::Run(const QStringList& argv, const std::atomic<bool>& stop) {
    ProcessResult result;
    if (argv.isEmpty())
        return result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(argv.front(), argv.mid(1));
    if (!process.waitForStarted(5000))
        return result;
    result.started = true;
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(100)) {
        if (stop.load() || clock.elapsed() > timeLimitMs_) {
            process.kill();
            process.waitForFinished(1000);
            result.stopped = true;
            return result;
        }
    }
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

IpMarks DecideMarks(const IpSet& modem, const IpSet& current) {
    IpMarks marks;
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
    if (!IsAddress(ipv4, AF_INET))
        return std::nullopt;
    const qsizetype dot = ipv4.lastIndexOf('.');
    const int last = ipv4.mid(dot + 1).toInt();
    if (last >= 255)
        return std::nullopt;
    return ipv4.left(dot + 1) + QString::number(last + 1);
}

bool IsValidInterfaceName(const QString& name) {
    if (name.isEmpty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '_' && c != '-' && c != '.')
            return false;
    return name.front() != '-';
}

QString ModemDeviceId(const QString& netCardId, const QString& productId) {
    const qsizetype at = netCardId.indexOf(QLatin1String("%s"));
    return at < 0 ? netCardId : netCardId.left(at) + productId + netCardId.mid(at + 2);
}

std::optional<QString> FindModemNic(const QStringList& deviceIds) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path netDir = fs::path(SysfsRoot()) / "class" / "net";
    for (const QString& id : deviceIds) {
        if (id.isEmpty())
            continue;
        Trace(QStringLiteral("\nNDIS Device ID: %1\n").arg(id));
        fs::directory_iterator it(netDir, ec);
        if (ec)
            return std::nullopt;
        for (const auto& entry : it) {
            std::error_code linkError;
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

bool StaticIpSetter::ReadCurrent(const QString& ifName, IpSet& current, const std::atomic<bool>& stop) {
    const ProcessResult addr = runner_.Run({"ip", "-j", "addr", "show", "dev", ifName}, stop);
    if (!addr.started || addr.stopped || addr.exitCode != 0)
        return false;
    const QJsonArray links = QJsonDocument::fromJson(addr.output.toUtf8()).array();
    if (links.isEmpty())
        return false;
    for (const auto& info : links.first().toObject().value("addr_info").toArray()) {
        const QJsonObject a = info.toObject();
        const QString local = a.value("local").toString();
        if (a.value("family").toString() == "inet" && current.ipv4.isEmpty())
            current.ipv4 = local;
        else if (a.value("family").toString() == "inet6" && a.value("scope").toString() == "global" &&
                 current.ipv6.isEmpty())
            current.ipv6 = local;
    }
    const ProcessResult dns = runner_.Run({"resolvectl", "dns", ifName}, stop);
    if (dns.stopped)
        return false;
    if (!dns.started || dns.exitCode != 0) {
        // No resolver service to ask: the current servers are unknown, so
        // any DNS servers the modem gives count as different.
        Trace(QStringLiteral("[TWL]: cannot read the DNS servers of %1\n").arg(ifName));
        return true;
    }
    // "Link 3 (wwan0): 10.0.0.1 10.0.0.2 2001:db8::1"
    const qsizetype colon = dns.output.indexOf(QLatin1String("): "));
    const QStringList servers =
        colon < 0 ? QStringList() : dns.output.mid(colon + 3).simplified().split(' ', Qt::SkipEmptyParts);
    QStringList v4, v6;
    for (QString s : servers) {
        if (const qsizetype zone = s.lastIndexOf('%'); zone >= 0)
            s.truncate(zone);
        if (IsAddress(s, AF_INET))
            v4 << s;
        else if (IsAddress(s, AF_INET6))
            v6 << s;
    }
    current.dns1v4 = v4.value(0);
    current.dns2v4 = v4.value(1);
    current.dns1v6 = v6.value(0);
    current.dns2v6 = v6.value(1);
    return true;
}

std::optional<std::vector<QStringList>> StaticIpSetter::Commands(const QString& ifName, const IpSet& modem,
                                                                const IpSet& current, const IpMarks& marks) {
    if (!IsValidInterfaceName(ifName))
        return std::nullopt;
    std::vector<QStringList> commands;
    if (marks.address) {
        const auto gateway = GatewayFor(modem.ipv4);
        if (!gateway)
            return std::nullopt;
        commands.push_back({"ip", "-4", "addr", "flush", "dev", ifName});
        commands.push_back({"ip", "-4", "addr", "add", modem.ipv4 + "/24", "dev", ifName});
        commands.push_back({"ip", "-4", "route", "replace", "default", "via", *gateway, "dev", ifName, "metric", "0"});
    }
    if (marks.dnsV4 || marks.dnsV6) {
        // resolvectl sets the whole list at once: the family not marked keeps
        // what the interface has.
        const IpSet& v4 = marks.dnsV4 ? modem : current;
        const IpSet& v6 = marks.dnsV6 ? modem : current;
        QStringList line{"resolvectl", "dns", ifName};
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
    if (!ReadCurrent(ifName, run.current, stop)) {
        Trace(QStringLiteral("\n[TWL] tip: Don not find QRV NIC card ."));
        run.outcome = stop.load() ? SetterOutcome::Stopped : SetterOutcome::NotFound;
        return run;
    }
    run.marks = DecideMarks(modem, run.current);
    if (!run.marks.Any()) {
        Trace(QStringLiteral("\n[TWL] tip: Does not need set IP and NDS address ."));
        run.outcome = SetterOutcome::NothingToSet;
        return run;
    }
    Trace(QStringLiteral("[TWL]: Before.\n"));
    if (!confirm_ || !confirm_(SetterQuestion(modem))) {
        Trace(QStringLiteral("\n[TWL] tip: user does not set IP and NDS address ."));
        run.outcome = SetterOutcome::Cancelled;
        return run;
    }
    const auto commands = Commands(ifName, modem, run.current, run.marks);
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
        if (r.stopped || stop.load()) {
            Trace(QStringLiteral("[TWL]: Setip thread exit.\n"));
            run.outcome = SetterOutcome::Stopped;
            return;
        }
        if (!r.started || r.exitCode != 0) {
            run.failedCommand = argv.join(' ');
            Trace(QStringLiteral("[TWL]: command failed (%1): %2\n").arg(r.exitCode).arg(run.failedCommand));
            run.outcome = SetterOutcome::Failed;
            return;
        }
    }
    run.outcome = SetterOutcome::Done;
}

SetterRun StaticIpSetter::SetIpv6Dns(const QString& ifName, const QString& dns1v6, const std::atomic<bool>& stop) {
    SetterRun run;
    if (!IsValidInterfaceName(ifName) || !ReadCurrent(ifName, run.current, stop)) {
        run.outcome = stop.load() ? SetterOutcome::Stopped : SetterOutcome::NotFound;
        return run;
    }
    IpSet modem;
    modem.dns1v6 = dns1v6;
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
