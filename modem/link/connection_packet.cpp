// Packet data contexts and their addresses.

#include "modem/link/at_senders_packet.h"
#include "modem/link/base_services.h"
#include "modem/link/connection.h"
#include "modem/link/connection_records_packet.h"

#include <algorithm>

namespace {

// Field widths of the modem's parameter blocks, terminator excluded.
constexpr size_t kPdpTypeMax = 7;
// The length checks let a full field through: an APN of 63 characters is sent, one of 64 is
// refused.
constexpr size_t kApnMax = 63;
constexpr size_t kUserMax = 63;
constexpr size_t kPasswordMax = 15;

constexpr int kIpv6Bytes = 16;
// Dot counts are lower bounds, so an IPv6 address followed by its mask, 32 numbers with 31 dots,
// still classifies by its first sixteen.
constexpr int kIpv6MinDots = 15;
constexpr int kIpv4MinDots = 3;

// Reads the sixteen dotted decimal bytes of an IPv6 address; false when
// fewer than sixteen numbers stand there.
bool ReadIpv6Bytes(const std::string& text, unsigned char (&bytes)[kIpv6Bytes]) {
    size_t pos = 0;
    for (int i = 0; i < kIpv6Bytes; ++i) {
        // A number has to start right here, so two dots in a row or a leading blank fail the whole
        // address.
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
            return false;
        unsigned value = 0;
        // Masking at each digit keeps a long run from overflowing: 300 goes 3, 30, then 300 & 255
        // = 44.
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
            value = (value * 10 + static_cast<unsigned>(text[pos] - '0')) & 0xFFu;  // keeps the low 8 bits
        bytes[i] = static_cast<unsigned char>(value);
        const size_t dot = text.find('.', pos);
        // The sixteenth number needs no dot after it, and text behind it is ignored.
        if (i + 1 < kIpv6Bytes && dot == std::string::npos)
            return false;
        pos = dot == std::string::npos ? text.size() : dot + 1;
    }
    return true;
}

// An address that fills the first of two fields, or else the second.
void FillPair(QString& first, QString& second, const QString& value) {
    (first.isEmpty() ? first : second) = value;
}

// The two families fill separate pairs, so their order in the reply does not matter. A third
// address of one family replaces the second, and text that is no address is dropped.
void AddDnsAddress(PrcoCfg& cfg, const std::string& text) {
    const PdpAddress a = ClassifyPdpAddress(text);
    if (a.kind == PdpAddressKind::IPv4)
        FillPair(cfg.dns1, cfg.dns2, a.text);
    else if (a.kind == PdpAddressKind::IPv6)
        FillPair(cfg.ipv6Dns1, cfg.ipv6Dns2, a.text);
}

// The caller keeps line within r.lines. The test for an empty line comes first, so no prefix is
// read from one.
bool IsPrcoLine(const ATResult& r, int line) {
    std::string prefix;
    return !r.lines[static_cast<size_t>(line)].empty() && r.get_string(prefix, line, 0) && prefix == "+CGPRCO";
}

// Fills cfg from the address tokens 2 to 5 of one +CGPRCO line. With
// stopAtEmptyFirst, an empty or absent token 2 ends the reading.
void FillPrcoCfg(const ATResult& r, int line, PrcoCfg& cfg, bool stopAtEmptyFirst) {
    // Token 0 is the prefix and token 1 the context id. An absent token does not end the loop, so
    // later addresses are still picked up.
    for (int t = 2; t <= 5; ++t) {
        std::string text;
        const bool present = r.get_string(text, line, t);
        if (t == 2 && stopAtEmptyFirst && (!present || text.empty()))
            return;
        if (present)
            AddDnsAddress(cfg, text);
    }
}

}  // namespace

PdpAddress ClassifyPdpAddress(const std::string& text) {
    const auto dots = std::count(text.begin(), text.end(), '.');
    PdpAddress a;
    if (dots >= kIpv6MinDots) {
        unsigned char b[kIpv6Bytes];
        // On failure a is still untouched, so the caller gets None with an empty text.
        if (!ReadIpv6Bytes(text, b))
            return a;
        a.kind = PdpAddressKind::IPv6;
        a.text = QString::asprintf("%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", b[0],
                                   b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                                   b[14], b[15]);
    } else if (dots >= kIpv4MinDots) {
        a.kind = PdpAddressKind::IPv4;
        a.text = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    return a;
}

int Connection::SetModemApn(int cid, const QString& apn, const QString& pdpType) {
    PdpContextDef def;
    def.cid = cid;
    def.pdpType = NarrowCString(pdpType);
    def.apn = NarrowCString(apn);
    // Lengths are measured on the narrowed strings, the form that is sent, and a text that is too
    // long is refused before the engine is taken.
    if (def.pdpType.size() > kPdpTypeMax || def.apn.size() > kApnMax)
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCgdcont(me.get(), def, &r);
}

int Connection::SetPdpState(int state, int cid) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCgact(me.get(), state, cid, &r);
}

int Connection::EnterDataMode(const QString& l2p, int cid, int x) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCgdata(me.get(), NarrowCString(l2p), cid, x, &r);
}

int Connection::SetLinkDown(int n) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdEgld(me.get(), n, &r);
}

int Connection::SetEgfb(int a, int b) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdEgfb(me.get(), a, b, &r);
}

int Connection::SetPacketEventReport(int mode, int bfr) {
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCgerep(me.get(), mode, bfr, &r);
}

// Only the context id is set; the other profile fields stay at the QosProfile defaults.
// SetQosMinimum works the same way.
int Connection::SetQosRequested(int cid) {
    QosProfile qos;
    qos.cid = cid;
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCgeqreq(me.get(), qos, &r);
}

int Connection::SetQosMinimum(int cid) {
    QosProfile qos;
    qos.cid = cid;
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCgeqmin(me.get(), qos, &r);
}

int Connection::SetPrcoCfg(int cid, const QString& user, const QString& password, int auth) {
    PrcoParams p;
    p.cid = cid;
    p.user = NarrowCString(user);
    p.password = NarrowCString(password);
    p.auth = auth;
    // The password limit is far shorter than the user limit: 16 characters are refused although a
    // user name may have 63.
    if (p.user.size() > kUserMax || p.password.size() > kPasswordMax)
        return RESULT_ERROR;
    EngineHold me = Engine();
    ATResult r;
    return AtCmdCgprco(me.get(), p, &r);
}

// ipv4 and ipv6 are written only when such an address is found, so a caller reusing its strings
// has to clear them first. A reply without addresses is still RESULT_OK.
int Connection::GetPDPAddr(int cid, int& replyCid, QString& ipv4, QString& ipv6) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCgpaddr(me.get(), cid, &r);
    if (code != RESULT_OK)
        return code;
    if (!r.check_key("+CGPADDR"))
        return RESULT_ERROR;
    replyCid = r.get_integer(0, 1);
    for (int t = 2; t <= 3; ++t) {
        std::string text;
        if (!r.get_string(text, 0, t) || text.empty())
            break;  // an empty first address hides the second
        // The kind decides the target, not the position, so an IPv6 address may come first; of two
        // IPv4 addresses the later one stays.
        const PdpAddress a = ClassifyPdpAddress(text);
        if (a.kind == PdpAddressKind::IPv4)
            ipv4 = a.text;
        else if (a.kind == PdpAddressKind::IPv6)
            ipv6 = a.text;
    }
    return RESULT_OK;
}

int Connection::GetPrcoCfg(std::vector<PrcoCfg>& list) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCgprcoQuery(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    for (int i = 0; i < static_cast<int>(r.lines.size()); ++i) {
        // One foreign line fails the call, but entries appended from earlier lines stay in list.
        if (!IsPrcoLine(r, i))
            return RESULT_ERROR;
        PrcoCfg cfg;
        cfg.cid = r.get_integer(i, 1);
        // With false, an empty token 2 is passed over and an IPv4 address in token 3 becomes dns1.
        FillPrcoCfg(r, i, cfg, false);
        list.push_back(cfg);
    }
    return RESULT_OK;
}

int Connection::GetDefcidPrcoCfg(int cid, PrcoCfg& cfg) {
    EngineHold me = Engine();
    ATResult r;
    const int code = AtCmdCgprcoQuery(me.get(), &r);
    if (code != RESULT_OK)
        return code;
    for (int i = 0; i < static_cast<int>(r.lines.size()); ++i) {
        // Checked before the id is compared, so a foreign line ahead of the wanted context fails
        // the call, while one behind it is not reached.
        if (!IsPrcoLine(r, i))
            return RESULT_ERROR;
        if (r.get_integer(i, 1) != cid)
            continue;
        // Addresses are added to what cfg holds: if dns1 is already filled, a new IPv4 address
        // lands in dns2. Pass a fresh record.
        FillPrcoCfg(r, i, cfg, true);
        cfg.cid = cid;
        break;
    }
    // Also reached when no line has the wanted id; cfg is then unchanged, so RESULT_OK alone does
    // not mean the context was found.
    return RESULT_OK;
}
