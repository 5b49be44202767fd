/*
 * Parses service strings such as "*43#" and carries them out on the supplementary service state
 * held in the modem's core. parseSsString splits the text into operator, code and fields;
 * runServiceString then picks barring, forwarding, call waiting or the CLIR query by the code.
 * Each service checks its fields, then changes the state or writes answer lines, and returns the
 * outcome. Barring and call waiting are kept as masks of class bits, and a class of 0 passed
 * between these functions means that none was given.
 */
#include "tools/modemsim/services.h"

#include <map>

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

// Barring facilities by service code; the groups (AB, AG, AC) stand for their members.
const std::map<std::string, std::string> kBarringCodes = {
    {"33", "AO"}, {"331", "OI"}, {"332", "OX"}, {"35", "AI"},
    {"351", "IR"}, {"330", "AB"}, {"333", "AG"}, {"353", "AC"},
};

// State is stored under the member facilities, so a group has to be expanded before the barring
// map is read or changed. A facility that is no group is its own single member.
std::vector<std::string> barringMembers(const std::string& facility) {
    if (facility == "AB") return {"AO", "OI", "OX", "AI", "IR"};
    if (facility == "AG") return {"AO", "OI", "OX"};
    if (facility == "AC") return {"AI", "IR"};
    return {facility};
}

// Forwarding reasons by service code: the reasons each code stands for.
const std::map<std::string, std::vector<int>> kForwardCodes = {
    {"21", {0}}, {"67", {1}}, {"61", {2}}, {"62", {3}}, {"002", {0, 1, 2, 3}}, {"004", {1, 2, 3}},
};

constexpr int kAllClasses = 7;  // voice, data and fax: what a service without a class covers

// One line per class bit of mask, or one "not active" line when it is empty.
void classLines(ModemCore& m, const std::string& prefix, int mask, int asked) {
    bool any = false;
    // Walks the eight bits of a mask up to 255: mask 5 gives one line for class 1 and one for
    // class 4.
    for (int bit = 1; bit <= 128; bit <<= 1) {
        if (!(mask & bit)) continue;
        m.line(prefix + ": 1," + std::to_string(bit));
        any = true;
    }
    if (!any) m.line(prefix + ": 0," + std::to_string(asked > 0 ? asked : kAllClasses));
}

// An empty field becomes 7, a number from 1 to 255 is taken as it is, and anything else gives no
// value. The result cannot tell an empty field from a typed 7, so queries look at the field itself
// as well.
std::optional<int> classField(const std::string& text) {
    if (text.empty()) return kAllClasses;
    auto v = parseInt(text);
    if (!v || *v <= 0 || *v > 255) return std::nullopt;
    return *v;
}

Outcome forwardingQuery(ModemCore& m, int reason, int asked) {
    const Forwarding& f = m.st().ss.forwarding[static_cast<size_t>(reason)];
    // A deactivated forwarding still holds its number and classes, so the active flag decides
    // first. Without a class asked for, 255 lets every stored bit through; with classes 7 and 1
    // asked for, only bit 1 is left.
    int mask = f.active ? f.classes & (asked > 0 ? asked : 255) : 0;
    bool any = false;
    for (int bit = 1; bit <= 128; bit <<= 1) {
        if (!(mask & bit)) continue;
        std::string text = "+CCFC: 1," + std::to_string(bit) + "," + inQuotes(f.number) + "," + std::to_string(f.type);
        // Only the no-reply reason has a time. The empty subaddress and its type 128 fill the
        // places that come before it in the line.
        if (reason == 2) text += ",\"\",128," + std::to_string(f.time);
        m.line(text);
        any = true;
    }
    if (!any) m.line("+CCFC: 0," + std::to_string(asked > 0 ? asked : kAllClasses));
    return Outcome::ok();
}

Outcome forwardingService(ModemCore& m, const SsRequest& r, const std::vector<int>& reasons) {
    bool withNumber = !r.field(0).empty();
    auto classes = classField(r.field(1));
    if (!classes || (withNumber && !isPhoneNumber(r.field(0)))) return Outcome::cme(4);
    // A missing class goes on as 0 rather than as the 7 from classField, so the query shows every
    // active class and not just the first three.
    if (r.op == "*#") return forwardingQuery(m, reasons.front(), r.field(1).empty() ? 0 : *classes);
    // A missing time means 20 seconds. The range of 5 to 30 is checked before any forwarding is
    // touched.
    auto time = r.field(2).empty() ? std::optional<int>(20) : parseInt(r.field(2));
    if (!time || *time < 5 || *time > 30) return Outcome::cme(4);
    for (int reason : reasons) {
        Forwarding& f = m.st().ss.forwarding[static_cast<size_t>(reason)];
        // A "*" with a number registers just as "**" does: "*21*+123#" stores +123 and activates
        // it, while "*21#" only switches on a number stored before.
        if (r.op == "**" || (r.op == "*" && withNumber)) {
            if (!withNumber) return Outcome::cme(4);
            f.number = r.field(0);
            f.type = f.number[0] == '+' ? 145 : 129;
            f.time = *time;
            f.classes = *classes;
            f.active = true;
        } else if (r.op == "*") {
            if (f.number.empty()) return Outcome::cme(3);  // nothing registered to activate
            f.active = true;
        } else if (r.op == "#") {
            // The number stays stored, so a later "*" can activate it again; "##" below erases it
            // along with the rest.
            f.active = false;
        } else if (r.op == "##") {
            f = Forwarding{};
        } else {
            return Outcome::cme(4);
        }
    }
    return Outcome::ok();
}

Outcome waitingService(ModemCore& m, const SsRequest& r) {
    auto classes = classField(r.field(0));
    if (!classes) return Outcome::cme(4);
    // A reference into the state, so the changes below take effect directly.
    int& active = m.st().ss.waitingClasses;
    if (r.op == "*#") {
        int asked = r.field(0).empty() ? 0 : *classes;
        classLines(m, "+CCWA", active & (asked > 0 ? asked : 255), asked);
        return Outcome::ok();
    }
    if (r.op == "*") {
        active |= *classes;
    } else if (r.op == "#") {
        // Clears only the classes given: with 7 active, "#43*1#" leaves 6.
        active &= ~*classes;
    } else {
        return Outcome::cme(4);
    }
    return Outcome::ok();
}

Outcome barringService(ModemCore& m, const SsRequest& r, const std::string& facility) {
    // A missing class goes on as 0 because the two functions below read it differently:
    // barringQuery as every class, barringSet as 7.
    auto classes = r.field(1).empty() ? std::optional<int>(0) : classField(r.field(1));
    if (!classes) return Outcome::cme(4);
    if (r.op == "*#") return barringQuery(m, facility, *classes);
    if (r.op != "*" && r.op != "#") return Outcome::cme(4);
    // The first field is the network password, the second the class: "*33*1234*1#" bars AO for
    // class 1 if the password is 1234.
    return barringSet(m, facility, r.op == "*", r.field(0), *classes);
}

}  // namespace

// A field that was not sent reads the same as an empty one, so callers need no count check. The
// static string keeps the returned reference valid after the call.
const std::string& SsRequest::field(size_t i) const {
    static const std::string empty;
    return i < info.size() ? info[i] : empty;
}

std::optional<SsRequest> parseSsString(std::string_view text) {
    SsRequest r;
    // The two-character operators have to be tried first; otherwise "**21#" would match "*" and
    // leave a stray star before the code.
    for (const char* op : {"**", "##", "*#", "*", "#"}) {
        if (text.substr(0, std::string_view(op).size()) == op) {
            r.op = op;
            break;
        }
    }
    // Needs the operator, at least one character of code and the closing "#", so a bare "##" is
    // refused.
    if (r.op.empty() || text.size() < r.op.size() + 2 || text.back() != '#') return std::nullopt;
    std::string_view body = text.substr(r.op.size(), text.size() - r.op.size() - 1);
    size_t star = body.find('*');
    r.code = std::string(body.substr(0, star));
    if (r.code.empty() || !isPhoneNumber(r.code) || r.code.find_first_of("*#+") != std::string::npos) {
        return std::nullopt;
    }
    // Each star opens a field, and an empty one keeps its place: the body "21**1" gives code 21
    // with the fields "" and "1".
    while (star != std::string_view::npos) {
        body.remove_prefix(star + 1);
        star = body.find('*');
        r.info.emplace_back(body.substr(0, star));
    }
    return r;
}

bool isBarringFacility(const std::string& facility) {
    for (const auto& [code, name] : kBarringCodes) {
        if (name == facility) return true;
    }
    return false;
}

Outcome barringQuery(ModemCore& m, const std::string& facility, int classMask) {
    int mask = 0;
    // A group counts as barred for a class as soon as one member is. A facility never set before
    // gets an entry of 0 here.
    for (const std::string& member : barringMembers(facility)) mask |= m.st().ss.barring[member];
    classLines(m, "+CLCK", mask & (classMask > 0 ? classMask : 255), classMask);
    return Outcome::ok();
}

Outcome barringSet(ModemCore& m, const std::string& facility, bool on, const std::string& password, int classMask) {
    SupplementaryServices& ss = m.st().ss;
    // The password is checked before anything else, so a wrong one gives 16 whatever the facility.
    if (password != ss.networkPassword) return Outcome::cme(16);
    auto members = barringMembers(facility);
    if (on && members.size() > 1) return Outcome::cme(3);  // groups can only be lifted
    // No class means 7 when setting or lifting, while the query above takes it as every bit.
    int mask = classMask > 0 ? classMask : kAllClasses;
    for (const std::string& member : members) {
        int& active = ss.barring[member];
        active = on ? (active | mask) : (active & ~mask);
    }
    return Outcome::ok();
}

Outcome changeNetworkPassword(ModemCore& m, const std::string& old, const std::string& next) {
    SupplementaryServices& ss = m.st().ss;
    if (old != ss.networkPassword) return Outcome::cme(16);
    // Exactly four characters are accepted, and the signs *, # and + are ruled out separately.
    if (next.size() != 4 || !isPhoneNumber(next) || next.find_first_of("*#+") != std::string::npos) {
        return Outcome::cme(3);
    }
    ss.networkPassword = next;
    return Outcome::ok();
}

Outcome runServiceString(ModemCore& m, const SsRequest& r) {
    if (auto it = kBarringCodes.find(r.code); it != kBarringCodes.end()) return barringService(m, r, it->second);
    if (auto it = kForwardCodes.find(r.code); it != kForwardCodes.end()) return forwardingService(m, r, it->second);
    if (r.code == "43") return waitingService(m, r);
    // Code 31 can only be interrogated; with another operator it falls through to error 4, as an
    // unknown code does.
    if (r.code == "31" && r.op == "*#") {
        m.line("+CLIR: " + std::to_string(m.st().settings.clir) + "," + std::to_string(m.st().ss.clirProvision));
        return Outcome::ok();
    }
    return Outcome::cme(4);
}

}  // namespace modemsim
