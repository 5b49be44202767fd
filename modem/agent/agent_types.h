#pragma once
// The agent's shared numbers and small records: system states, report ids,
// window messages, result codes and the value records of its replies.

#include "platform/msg_window.h"

#include <QString>

#include <iterator>

#include <cstdint>

// Result codes the agent adds to the engine's (me_drv.h).
constexpr int AGENT_ERR_STATE = 1024;         // the agent's state does not allow the request
constexpr int AGENT_ERR_POLLKIND = 1026;      // no such poll kind
constexpr int AGENT_ERR_NONEMERGENCY = 1030;  // network not ready for a non-emergency request

// System states, compared by number.
enum SysState : int {
    SYS_NODEV = 0,
    SYS_DISC = 1,
    SYS_CONN = 2,
    SYS_CMUX = 3,
    SYS_MODEMCHECK = 4,
    SYS_TCMTEST = 5,
    SYS_ATREADY = 6,
    SYS_NOSIM = 7,
    SYS_BADSIM = 8,
    SYS_SIMOK = 9,
    SYS_PINREQ = 10,
    SYS_PUKREQ = 11,
    SYS_PIN2REQ = 12,
    SYS_PUK2REQ = 13,
    SYS_PINREADY = 14,
    SYS_NONETWORK = 15,
    SYS_NETSEARCH = 16,
    SYS_NETREADY = 17,
    SYS_NETHOME = 18,
    SYS_NETHOME_SMS_ONLY = 19,
    SYS_NETHOME_CSFB_NOTPREFERRED = 20,
    SYS_NETROAMING = 21,
    SYS_NETROAMING_SMS_ONLY = 22,
    SYS_NETROAMING_CSFB_NOTPREFERRED = 23,
};

// The second word of a PIN or PUK state when the modem tells no count of
// the attempts left (it answers neither the chipset's nor the standard
// count query): the code is asked for without one.
constexpr uint16_t kAttemptsUnknown = 0xFFFF;

// The state's name as traces print it; "SYS_STATE_@@" for an unknown value.
const char* SysStateName(int state);

// The agent's report ids (not the AT engine's report handler numbers).
enum UrcReportId : int {
    URC_ECSQ = 0,
    URC_SYSSTATE = 1,
    URC_RING = 2,
    URC_NOCARRIER = 3,
    URC_CMTI = 4,
    URC_CCWA = 5,
    URC_CSSI = 6,
    URC_CSSU = 7,
    URC_SMSREADY = 8,
    URC_PBKREADY = 9,
    URC_CGREG = 10,
    URC_CEREG = 11,
    URC_PSBEARER = 12,
    URC_CGEV = 13,
    URC_CUSD = 14,
    URC_CMEERROR = 15,
    URC_STKPCI = 16,
    URC_CCCM = 17,
    URC_CCWV = 18,
    URC_CALLLIST = 19,
    URC_CBM = 20,
    URC_ETWS = 21,
    URC_CIEV = 22,
};
constexpr int URC_COUNT = 23;

// Window messages of the agent's own window (and the usual reply messages).
constexpr twl::UINT WM_AGENT_URC = twl::WM_USER + 101;
constexpr twl::UINT WM_AGENT_POLL = 1125;
constexpr twl::UINT WM_AGENT_REPLY = 1126;
constexpr twl::UINT WM_AGENT_SELF_URC = 1127;
// A state change found on the request thread (port opened, time-outs), with
// the session it belongs to; the window applies it only if that session has
// not ended meanwhile.
constexpr twl::UINT WM_AGENT_THREAD_STATE = 1128;
// The SIM was taken out or put in (found on the serial read thread), with
// the session it belongs to.
constexpr twl::UINT WM_AGENT_SIM_CHANGED = 1129;

// Poll kinds; each is also the id of its window timer.
enum PollKind : int { POLL_CONNECT = 0, POLL_CALLLIST = 1, POLL_TEST = 2 };
constexpr int POLL_KINDS = 3;

// wParam of a reply: the low 16 bits of the code in the high word, the id in
// the low word.
constexpr twl::WPARAM MakeReplyWParam(int code, unsigned id) {
    return (static_cast<twl::WPARAM>(static_cast<uint16_t>(code)) << 16) | static_cast<uint16_t>(id);
}
constexpr int ReplyCode(twl::WPARAM w) { return static_cast<int>((w >> 16) & 0xFFFF); }
constexpr unsigned ReplyId(twl::WPARAM w) { return static_cast<unsigned>(w & 0xFFFF); }

// Two unsigned 16-bit words: the PIN replies' {code asked for, attempts
// left}, the system-state and packet-bearer report values.
struct DualWord {
    uint16_t first = 0;
    uint16_t second = 0;
    bool operator==(const DualWord&) const = default;
};

// The extended error report: cause (-1 when the reply carries none) and text.
struct ERROREX {
    int cause = -1;
    QString report;
};

// The selected operator: selection mode and name in the asked format.
struct OPERINFO {
    int mode = 0;
    QString oper;
};

// A PDP context's addresses as the modem reports them.
struct PdpAddr {
    int cid = 0;
    QString ipv4;
    QString ipv6;
};

// Modem LTE settings handed to the power-on.
struct InitPDNInfo {
    QString user;
    QString password;
    QString pdpType;
    QString apn;
};
