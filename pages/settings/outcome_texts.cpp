/*
 * Turns a result code into a reason for the user by searching a small table from the top, with a
 * general text carrying the number for codes not listed.
 */
#include "pages/settings/outcome_texts.h"

#include "modem/agent/agent_types.h"
#include "modem/link/me_drv.h"
#include "pages/settings/settings_texts.h"

namespace twl::settings {

QString RefusalReason(int code) {
    // The result codes a network or SIM setting meets; any other carries its number.
    static const struct {
        int code;
        StringId text;
    } kReasons[] = {
        {RESULT_ERROR, kStrReasonModemRefused},     {RESULT_TIMEOUT, kStrReasonNoAnswer},
        {RESULT_CANCELLED, kStrReasonCancelled},    {AGENT_ERR_STATE, kStrReasonNotReady},
        {AGENT_ERR_NONEMERGENCY, kStrReasonNotReady}, {3, kStrReasonNotAllowed},
        {4, kStrReasonNotSupported},                {10, kStrReasonNoSim},
        {16, kStrReasonWrongPassword},              {30, kStrReasonNoNetworkService},
        {31, kStrReasonNetworkTimeout},             {32, kStrReasonEmergencyOnly},
    };
    // The first matching row wins, so a code entered twice would show only its first text.
    // Different codes may share a text, as the two agent errors do.
    for (const auto& r : kReasons)
        if (r.code == code) return SettingsText(r.text);
    return SettingsText(kStrReasonModemError).arg(code);
}

}  // namespace twl::settings
