// The dial-up modem port: the few commands a dialler's chat script sends,
// and a packet data call that answers CONNECT. The port then carries no
// PPP; "+++" returns it to command mode.

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

Outcome ok(ModemCore&, const AtCommand&) { return Outcome::ok(); }

Outcome dialupDial(ModemCore& m, const AtCommand& c) {
    std::string dial = toUpperAscii(c.raw);
    bool packet = dial.rfind("*99", 0) == 0 || dial.rfind("T*99", 0) == 0;
    if (!packet || !registered(m.st())) return Outcome{Outcome::Kind::NoCarrier, 0, {}};
    m.st().dataMode = true;
    return Outcome::final("CONNECT 150000000");
}

Outcome dialupHangUp(ModemCore& m, const AtCommand&) {
    m.st().dataMode = false;
    return Outcome::ok();
}

}  // namespace

std::vector<CommandEntry> dialupCommands() {
    // Identity and context definitions are the control port's own handlers.
    std::vector<CommandEntry> table = {
        {"Z", ok}, {"&F", ok}, {"&C", ok}, {"&D", ok}, {"&K", ok}, {"V", ok}, {"Q", ok}, {"S", ok}, {"X", ok},
        {"L", ok}, {"M", ok}, {"D", dialupDial}, {"H", dialupHangUp},
    };
    for (const CommandEntry& e : generalCommands()) {
        std::string name = e.name;
        if (name == "I" || name == "+CGMI" || name == "+CGMM" || name == "+CGMR" || name == "+CGSN") table.push_back(e);
    }
    for (const CommandEntry& e : packetCommands()) {
        if (std::string(e.name) == "+CGDCONT") table.push_back(e);
    }
    return table;
}

}  // namespace modemsim
