/*
 * Turns a system state number into its trace name by indexing a table, so the table's order and
 * length must follow the SysState values.
 */
#include "modem/agent/agent_types.h"

const char* SysStateName(int state) {
    static const char* const kNames[] = {
        "SYS_NODEV",          "SYS_DISC",
        "SYS_CONN",           "SYS_CMUX",
        "SYS_MODEMCHECK",     "SYS_TCMTEST",
        "SYS_ATREADY",        "SYS_NOSIM",
        "SYS_BADSIM",         "SYS_SIMOK",
        "SYS_PINREQ",         "SYS_PUKREQ",
        "SYS_PIN2REQ",        "SYS_PUK2REQ",
        "SYS_PINREADY",       "SYS_NONETWORK",
        "SYS_NETSEARCH",      "SYS_NETREADY",
        "SYS_NETHOME",        "SYS_NETHOME_SMS_ONLY",
        "SYS_NETHOME_CSFB_NOTPREFERRED", "SYS_NETROAMING",
        "SYS_NETROAMING_SMS_ONLY",       "SYS_NETROAMING_CSFB_NOTPREFERRED",
    };
    // The table has 24 names: 23 is the last valid index, while -1 and 24 get the placeholder.
    if (state < 0 || state >= static_cast<int>(std::size(kNames))) {
        return "SYS_STATE_@@";
    }
    return kNames[state];
}
