#pragma once
// The DNS servers of one PDP context, and the address texts of the packet
// replies.

#include <QString>

#include <string>

struct PrcoCfg {
    int cid = 0;
    QString dns1;      // first IPv4 address, empty when none
    QString dns2;      // a later IPv4 address, empty when none
    QString ipv6Dns1;  // first IPv6 address in colon form, empty when none
    QString ipv6Dns2;  // a later IPv6 address in colon form, empty when none
};

// An address text of a +CGPADDR or +CGPRCO reply, classified by its dots:
// 15 or more, an IPv6 address written as sixteen decimal bytes, given in
// colon form (eight groups of four lowercase hexadecimal digits; None when
// fewer than sixteen numbers can be read); 3 to 14, an IPv4 address taken as
// it is; fewer, not an address. Pure.
enum class PdpAddressKind { None, IPv4, IPv6 };
struct PdpAddress {
    PdpAddressKind kind = PdpAddressKind::None;
    QString text;
};
PdpAddress ClassifyPdpAddress(const std::string& text);
