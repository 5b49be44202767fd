#pragma once
// The plain commands a user types on twl-modemsim's standard input: what the
// network and the device do to the modem (a message or a broadcast arrives,
// a call rings and is given up, the network answers USSD, the signal fades,
// the modem or its SIM is pulled out), run on a Simulator.
//
// A line that starts with "/" is a command ("/sms +4915550100 Hello");
// "//..." sends "/..." as a report; any other line goes out on the control
// port as an unsolicited report, as it stands ("+CMTI: \"SM\",1", "RING").
// No report starts with "/", so the two never meet.

#include <string>
#include <string_view>

namespace modemsim {

class Simulator;

struct ConsoleReply {
    bool ok = true;
    std::string text;  // what happened, or why nothing did; empty after a raw report
};

class Console {
public:
    explicit Console(Simulator& sim) : sim_(sim) {}
    ConsoleReply run(std::string_view line);
    // The commands, one or two lines each, for --help and "/help".
    static std::string help();

private:
    Simulator& sim_;
};

}  // namespace modemsim
