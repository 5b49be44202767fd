// Packet data: context definitions, activation with +CGEV reports, addresses
// and DNS servers, quality of service and the chipset's extra settings.

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

// The highest context number, itself allowed. The +CGDCONT test answer has the range as plain text
// and must be changed along with it.
constexpr int kMaxCid = 15;

// The comparison is case-sensitive, so callers convert the type to upper case first, as cgdcont
// does.
bool validType(const std::string& t) { return t == "IP" || t == "IPV6" || t == "IPV4V6" || t == "PPP"; }
// Everything except IPV6 counts as having an IPv4 address, PPP included; IPV4V6 satisfies both
// this test and hasV6.
bool hasV4(const PdpContext& c) { return c.type != "IPV6"; }
bool hasV6(const PdpContext& c) { return c.type == "IPV6" || c.type == "IPV4V6"; }

// Addresses the network hands out; IPv6 in the chipset's dotted form of sixteen bytes.
std::string ipv4Of(int cid) { return "10.64.0." + std::to_string(cid + 2); }
// The last byte is the context number plus 2, as for IPv4: context 3 gets an address ending in 5,
// and no two contexts share one.
std::string ipv6Of(int cid) { return "254.128.0.0.0.0.0.0.0.0.0.0.0.0.0." + std::to_string(cid + 2); }
const char* const kDnsV4[2] = {"192.0.2.53", "192.0.2.54"};
const char* const kDnsV6[2] = {"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.83", "32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.84"};

// Sends the +CGEV line for a change the caller has already made. The context must exist, since the
// lookup by index would otherwise create it. On an LTE model, activating context 1 from a command
// reads "+CGEV: ME PDN ACT 1"; a drop by the network has NW and DEACT instead.
void reportContext(ModemCore& m, int cid, bool active, bool byNetwork) {
    if (m.st().settings.cgerep[0] == 0) return;
    const PdpContext& ctx = m.st().contexts[cid];
    std::string who = byNetwork ? "NW" : "ME";
    if (m.config().lte()) {
        m.report("+CGEV: " + who + (active ? " PDN ACT " : " PDN DEACT ") + std::to_string(cid));
    } else if (!active) {
        // The 3G model uses the older form, which has no activation report by the modem.
        if (m.config().standard())
            m.report("+CGEV: " + who + " DEACT " + ctx.type + ", " + ipv4Of(cid) + ", " + std::to_string(cid));
        else
            m.report("+CGEV: " + who + " DEACT " + inQuotes(ctx.type) + "," + inQuotes(ipv4Of(cid)) + "," +
                     std::to_string(cid));
    }
}

std::optional<int> cidArg(const AtCommand& c, size_t i) {
    auto cid = c.intArg(i, -1);
    // An omitted argument becomes -1 and is refused like a number above 15. A caller for which the
    // context number is optional has to test has() first, as cgdata does.
    if (!cid || *cid < 0 || *cid > kMaxCid) return std::nullopt;
    return cid;
}

Outcome cgdcont(ModemCore& m, const AtCommand& c) {
    auto& contexts = m.st().contexts;
    if (c.form == AtForm::Test) {
        for (const char* t : {"IP", "IPV6", "IPV4V6"}) m.line("+CGDCONT: (0-15)," + inQuotes(t) + ",,,(0),(0)");
        return Outcome::ok();
    }
    if (c.form == AtForm::Read) {
        for (const auto& [cid, ctx] : contexts) {
            // The address is filled in only for an active context with IPv4; a defined but
            // inactive one, or one of type IPV6, shows an empty pair of quotes.
            m.line("+CGDCONT: " + std::to_string(cid) + "," + inQuotes(ctx.type) + "," + inQuotes(ctx.apn) + "," +
                   inQuotes(ctx.active && hasV4(ctx) ? ipv4Of(cid) : "") + ",0,0");
        }
        return Outcome::ok();
    }
    auto cid = cidArg(c, 0);
    if (c.form != AtForm::Set || !cid) return Outcome::cme(4);
    // A set with the number alone deletes the definition. An active context must be deactivated
    // first (error 3), while deleting one that does not exist answers OK.
    if (c.args.size() == 1) {
        if (contexts.count(*cid) && contexts[*cid].active) return Outcome::cme(3);
        contexts.erase(*cid);  // the context is undefined
        return Outcome::ok();
    }
    std::string type = toUpperAscii(c.text(1));
    // All checks come before the indexed access below, which creates a missing context; a refused
    // command must not leave an empty one behind.
    if (!validType(type) || c.text(2).size() > 99) return Outcome::cme(4);
    PdpContext& ctx = contexts[*cid];
    // Only type and access point are replaced. Login data, quality of service and the active flag
    // of an existing context stay as they were.
    ctx.type = type;
    ctx.apn = c.text(2);
    return Outcome::ok();
}

// The common path for +CGACT and +CGDATA. An undefined context gives error 4, and activating
// without a registration gives error 30.
Outcome setContextState(ModemCore& m, int cid, bool on) {
    auto& contexts = m.st().contexts;
    if (!contexts.count(cid)) return Outcome::cme(4);
    PdpContext& ctx = contexts[cid];
    // A context already in the wanted state answers OK with no second report. This precedes the
    // registration check, so a repeated activation does not depend on it.
    if (ctx.active == on) return Outcome::ok();
    if (on && !registered(m.st())) return Outcome::cme(30);
    ctx.active = on;
    reportContext(m, cid, on, false);
    return Outcome::ok();
}

Outcome cgact(ModemCore& m, const AtCommand& c) {
    auto& contexts = m.st().contexts;
    if (c.form == AtForm::Test) {
        m.line("+CGACT: (0,1)");
        return Outcome::ok();
    }
    if (c.form == AtForm::Read) {
        for (const auto& [cid, ctx] : contexts) m.line("+CGACT: " + std::to_string(cid) + "," + (ctx.active ? "1" : "0"));
        return Outcome::ok();
    }
    auto state = c.intArg(0, -1);
    if (c.form != AtForm::Set || !state || *state < 0 || *state > 1) return Outcome::cme(4);
    // The whole list is read before any context is touched, so a malformed number later in the
    // line changes nothing.
    std::vector<int> cids;
    for (size_t i = 1; i < c.args.size(); ++i) {
        auto cid = cidArg(c, i);
        if (!cid) return Outcome::cme(4);
        cids.push_back(*cid);
    }
    // Without numbers the command applies to every defined context.
    if (cids.empty()) {
        for (const auto& [cid, ctx] : contexts) cids.push_back(cid);
    }
    for (int cid : cids) {
        Outcome o = setContextState(m, cid, *state == 1);
        // Stops at the first failure and does not undo earlier changes: "1,1,9" with only context
        // 1 defined activates 1, reports it, and then answers error 4.
        if (!o.isOk()) return o;
    }
    return Outcome::ok();
}

Outcome cgpaddr(ModemCore& m, const AtCommand& c) {
    auto& contexts = m.st().contexts;
    if (c.form == AtForm::Test) return Outcome::ok();
    std::vector<int> cids;
    for (size_t i = 0; i < c.args.size(); ++i) {
        auto cid = cidArg(c, i);
        if (!cid) return Outcome::cme(4);
        cids.push_back(*cid);
    }
    // The exec form carries no numbers and lists every defined context; the set form lists those
    // named, in the order given.
    if (c.form == AtForm::Exec) {
        for (const auto& [cid, ctx] : contexts) cids.push_back(cid);
    } else if (c.form != AtForm::Set) {
        return Outcome::error();
    }
    for (int cid : cids) {
        // The count also protects the table, because indexing an unknown number would define it.
        // Lines for contexts named earlier have already been sent when this error is returned.
        if (!contexts.count(cid)) return Outcome::cme(4);
        const PdpContext& ctx = contexts[cid];
        std::string text = "+CGPADDR: " + std::to_string(cid) + ",";
        if (!ctx.active) {
            text += "\"\"";
        } else if (hasV4(ctx)) {
            text += inQuotes(ipv4Of(cid));
            // An IPV4V6 context gives two addresses on one line, IPv4 first.
            if (hasV6(ctx)) text += "," + inQuotes(ipv6Of(cid));
        } else {
            text += inQuotes(ipv6Of(cid));
        }
        m.line(text);
    }
    return Outcome::ok();
}

Outcome cgprco(ModemCore& m, const AtCommand& c) {
    auto& contexts = m.st().contexts;
    if (c.form == AtForm::Read) {
        for (const auto& [cid, ctx] : contexts) {
            // Servers are shown only for active contexts. The login data that the set form stores
            // is not part of this answer.
            if (!ctx.active) continue;
            std::string text = "+CGPRCO: " + std::to_string(cid) + "," + inQuotes(kDnsV4[0]) + "," + inQuotes(kDnsV4[1]);
            if (hasV6(ctx)) text += "," + inQuotes(kDnsV6[0]) + "," + inQuotes(kDnsV6[1]);
            m.line(text);
        }
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) return Outcome::ok();
    auto cid = cidArg(c, 0);
    // Authentication is the sixth argument, index 5; the ones between the password and it are not
    // looked at.
    auto auth = c.intArg(5, 0);
    // -1 is "no authentication": what the program sends for an empty LTE profile.
    if (c.form != AtForm::Set || !cid || !auth || *auth < -1 || *auth > 3) return Outcome::cme(4);
    // Indexing creates the context if needed, so login data may be set before +CGDCONT defines
    // type and access point, which then leaves it in place.
    PdpContext& ctx = contexts[*cid];
    ctx.user = c.text(1);
    ctx.password = c.text(2);
    ctx.auth = *auth;
    return Outcome::ok();
}

Outcome cgdata(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+CGDATA: (\"PPP\",\"M-MBIM\")");
        return Outcome::ok();
    }
    if (c.form != AtForm::Set) return Outcome::error();
    // Context 1 is used when none is named. The has() test is needed because cidArg refuses an
    // omitted number.
    auto cid = c.has(1) ? cidArg(c, 1) : std::optional<int>(1);
    if (!cid) return Outcome::cme(4);
    // Activates the context if it is not yet active, including the +CGEV report, and passes on the
    // errors for an undefined context or a missing registration.
    Outcome o = setContextState(m, *cid, true);
    if (!o.isOk()) return o;
    // Only the answer is played: the control port stays in command mode.
    return Outcome{Outcome::Kind::Connect, 0, {}};
}

Outcome cgerep(ModemCore& m, const AtCommand& c) {
    auto& r = m.st().settings.cgerep;
    if (c.form == AtForm::Read) {
        m.line("+CGEREP: " + std::to_string(r[0]) + "," + std::to_string(r[1]));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CGEREP: (0-2),(0,1)");
        return Outcome::ok();
    }
    // An omitted mode means 0, which silences reportContext; an omitted second value keeps the
    // current one.
    auto mode = c.intArg(0, 0);
    auto bfr = c.intArg(1, r[1]);
    if (c.form != AtForm::Set || !mode || !bfr || *mode < 0 || *mode > 2 || *bfr < 0 || *bfr > 1) {
        return Outcome::cme(4);
    }
    r = {*mode, *bfr};
    return Outcome::ok();
}

// Shared by the requested and minimum profiles: the member pointer selects which string of the
// context is read or written.
Outcome qos(ModemCore& m, const AtCommand& c, const char* prefix, std::string PdpContext::*field) {
    auto& contexts = m.st().contexts;
    if (c.form == AtForm::Read) {
        for (const auto& [cid, ctx] : contexts) {
            // The stored text already begins with the context number, so only the prefix is added.
            // Contexts without a profile are skipped.
            if (!(ctx.*field).empty()) m.line(std::string(prefix) + ": " + ctx.*field);
        }
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) return Outcome::ok();
    auto cid = cidArg(c, 0);
    if (c.form != AtForm::Set || !cid) return Outcome::cme(4);
    for (size_t i = 1; i < c.args.size(); ++i) {
        // Empty and quoted arguments pass; any other must be a number. The values themselves are
        // not range-checked, only kept as text.
        if (c.has(i) && !c.args[i].quoted && !c.intArg(i, 0)) return Outcome::cme(4);
    }
    // The number alone clears the profile. Otherwise the argument text is kept as sent, so
    // "1,2,128" reads back as "+CGEQREQ: 1,2,128". A context not yet defined is created here.
    contexts[*cid].*field = c.args.size() > 1 ? c.raw : std::string();
    return Outcome::ok();
}

Outcome cgeqreq(ModemCore& m, const AtCommand& c) { return qos(m, c, "+CGEQREQ", &PdpContext::qosRequested); }
Outcome cgeqmin(ModemCore& m, const AtCommand& c) { return qos(m, c, "+CGEQMIN", &PdpContext::qosMinimum); }

Outcome egfb(ModemCore& m, const AtCommand& c) {
    auto a = c.intArg(0, -1);
    auto b = c.intArg(1, 0);
    if (c.form != AtForm::Set || !a || !b || *a < 0 || *b < 0) return Outcome::cme(4);
    m.st().egfb = {*a, *b};
    return Outcome::ok();
}

Outcome egld(ModemCore& m, const AtCommand& c) {
    auto n = c.intArg(0, -1);
    if (c.form != AtForm::Set || !n || *n < 0) return Outcome::cme(4);
    m.st().egld = *n;
    return Outcome::ok();
}

Outcome cgatt(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Read) {
        // No attach state is stored; the answer follows the registration.
        m.line(std::string("+CGATT: ") + (registered(m.st()) ? "1" : "0"));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CGATT: (0,1)");
        return Outcome::ok();
    }
    auto state = c.intArg(0, -1);
    if (c.form != AtForm::Set || !state || *state < 0 || *state > 1) return Outcome::cme(4);
    // Detaching deactivates the contexts but leaves the registration alone, so a read afterwards
    // can still answer 1.
    if (*state == 0) deactivateAllContexts(m);
    return (*state == 1 && !registered(m.st())) ? Outcome::cme(30) : Outcome::ok();
}

}  // namespace

// Used when the radio can no longer register and for +CGATT=0. Reports name the modem as the
// cause, and contexts stay defined. reportContext looks up a number that exists, so nothing is
// inserted into the table during the loop.
void deactivateAllContexts(ModemCore& m) {
    for (auto& [cid, ctx] : m.st().contexts) {
        if (!ctx.active) continue;
        ctx.active = false;
        reportContext(m, cid, false, false);
    }
}

namespace events {

// Plays a drop by the network, reported with NW as the cause. It returns false, with no report, if
// the context is undefined or inactive; find is used so that an unknown number does not define a
// context.
bool networkDeactivate(ModemCore& m, int cid) {
    auto& contexts = m.st().contexts;
    auto it = contexts.find(cid);
    if (it == contexts.end() || !it->second.active) return false;
    it->second.active = false;
    reportContext(m, cid, false, true);
    return true;
}

}  // namespace events

// The dial-up table copies the +CGDCONT entry from this list by name, so the name must stay as it
// is for that port to keep the command.
std::vector<CommandEntry> packetCommands() {
    return {
        {"+CGDCONT", cgdcont}, {"+CGACT", cgact}, {"+CGPADDR", cgpaddr}, {"+CGPRCO", cgprco},
        {"+CGDATA", cgdata}, {"+CGEREP", cgerep}, {"+CGEQREQ", cgeqreq}, {"+CGEQMIN", cgeqmin},
        {"+EGFB", egfb}, {"+EGLD", egld}, {"+CGATT", cgatt},
    };
}

}  // namespace modemsim
