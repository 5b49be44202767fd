/*
 * Checks addresses held as text and fills an IpSet from the output of two system tools. Both
 * parsers put each address through IsIpAddress before storing it, so malformed entries are passed
 * over. ParseIpAddrOutput sets the interface addresses and ParseResolvectlDnsOutput the servers;
 * together they complete one set.
 */
#include "pages/settings/ip_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>

namespace twl::conn {

bool IsIpAddress(const QString& text, int family) {
    // The longest text form of an IPv6 address is 45 characters.
    if (text.isEmpty() || text.size() > 45)
        return false;
    // Has to precede the conversion below: inet_pton stops at a NUL, so a valid address followed
    // by a NUL and more text would pass.
    for (QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false;
    // Sixteen bytes hold an IPv6 address; an IPv4 address uses four of them.
    unsigned char buf[16];
    return inet_pton(family, text.toLatin1().constData(), buf) == 1;
}

bool IsValidIpSet(const IpSet& s) {
    const std::pair<const QString*, int> fields[] = {{&s.ipv4, AF_INET},   {&s.ipv6, AF_INET6},
                                                     {&s.dns1v4, AF_INET}, {&s.dns2v4, AF_INET},
                                                     {&s.dns1v6, AF_INET6}, {&s.dns2v6, AF_INET6}};
    // An empty field counts as not given, so a set with every field empty is valid.
    for (auto [text, family] : fields)
        if (!text->isEmpty() && !IsIpAddress(*text, family))
            return false;
    return true;
}

bool ParseIpAddrOutput(const QString& output, IpSet& current, QStringList* ipv4WithPrefix) {
    const QJsonDocument doc = QJsonDocument::fromJson(output.toUtf8());
    if (!doc.isArray() || doc.array().isEmpty())
        return false;
    for (const auto& info : doc.array().first().toObject().value("addr_info").toArray()) {
        const QJsonObject a = info.toObject();
        const QString local = a.value("local").toString();
        const QString family = a.value("family").toString();
        if (family == "inet" && IsIpAddress(local, AF_INET)) {
            // A field already filled is kept, so the caller has to pass an empty set to get the
            // interface's first address.
            if (current.ipv4.isEmpty())
                current.ipv4 = local;
            // A missing prefix length becomes -1, which leaves the address out of the list but not
            // out of current.
            const int prefix = a.value("prefixlen").toInt(-1);
            if (prefix >= 0 && prefix <= 32 && ipv4WithPrefix != nullptr)
                *ipv4WithPrefix << local + QLatin1Char('/') + QString::number(prefix);
        } else if (family == "inet6" && a.value("scope").toString() == "global" && current.ipv6.isEmpty() &&
                   IsIpAddress(local, AF_INET6)) {
            current.ipv6 = local;
        }
    }
    return true;
}

void ParseResolvectlDnsOutput(const QString& output, IpSet& current) {
    // The mark ends the "Link 3 (wwan0): " heading. Without it the server list is empty and all
    // four fields are cleared below.
    const qsizetype colon = output.indexOf(QLatin1String("): "));
    const QStringList servers =
        colon < 0 ? QStringList() : output.mid(colon + 3).simplified().split(' ', Qt::SkipEmptyParts);
    QStringList v4, v6;
    for (QString s : servers) {
        // inet_pton takes no zone, so "fe80::1%wwan0" is cut to "fe80::1" first.
        if (const qsizetype zone = s.lastIndexOf('%'); zone >= 0)
            s.truncate(zone);
        if (IsIpAddress(s, AF_INET))
            v4 << s;
        else if (IsIpAddress(s, AF_INET6))
            v6 << s;
    }
    // value() gives an empty string past the end, so a single IPv4 server leaves dns2v4 empty
    // instead of keeping an old one.
    current.dns1v4 = v4.value(0);
    current.dns2v4 = v4.value(1);
    current.dns1v6 = v6.value(0);
    current.dns2v6 = v6.value(1);
}

}  // namespace twl::conn
