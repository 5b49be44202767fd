#pragma once
// Addresses as the address setter takes them: the modem's values, checked in
// full before anything shows them or passes them on, and the interface's
// current values read from the output of `ip` and `resolvectl`. Plain
// functions over text, without processes or widgets.

#include <QString>
#include <QStringList>

namespace twl::conn {

// The modem's addresses (the request) or the interface's current ones.
struct IpSet {
    QString ipv4, ipv6;
    QString dns1v4, dns2v4, dns1v6, dns2v6;
};

// An address of the family (AF_INET or AF_INET6), checked in full: a text
// with a NUL or a character outside printable ASCII is none.
bool IsIpAddress(const QString& text, int family);
// Every field given holds an address of its family.
bool IsValidIpSet(const IpSet& set);

// The output of `ip -j addr show dev X`: the first IPv4 address, the first
// global IPv6 address and (in *ipv4WithPrefix, when given) every IPv4 address
// with its prefix length ("a.b.c.d/n"). Only valid addresses are taken;
// false when the output is not a list of links.
bool ParseIpAddrOutput(const QString& output, IpSet& current, QStringList* ipv4WithPrefix = nullptr);
// The output of `resolvectl dns X` ("Link 3 (wwan0): 10.0.0.1 2001:db8::1"):
// the first two servers of each family; what is not an address is passed
// over.
void ParseResolvectlDnsOutput(const QString& output, IpSet& current);

}  // namespace twl::conn
