#pragma once
// Network supplementary services of the simulated modem, shared by AT+CLCK,
// AT+CPWD and the service strings that AT+ECUSD hands to the network.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modemsim/modem_core.h"

namespace modemsim {

// A 3GPP TS 22.030 service string: "**21*+123*1#" is {"**", "21", {"+123", "1"}}.
struct SsRequest {
    std::string op;                 // "*", "#", "*#", "**" or "##"
    std::string code;               // the service code
    std::vector<std::string> info;  // the supplementary information fields
    const std::string& field(size_t i) const;
};
std::optional<SsRequest> parseSsString(std::string_view text);

bool isBarringFacility(const std::string& facility);
Outcome barringQuery(ModemCore& m, const std::string& facility, int classMask);
Outcome barringSet(ModemCore& m, const std::string& facility, bool on, const std::string& password, int classMask);
Outcome changeNetworkPassword(ModemCore& m, const std::string& old, const std::string& next);

// Runs a service string the way the network would, answering interrogations
// with +CLCK, +CCFC, +CCWA and +CLIR lines.
Outcome runServiceString(ModemCore& m, const SsRequest& request);

}  // namespace modemsim
