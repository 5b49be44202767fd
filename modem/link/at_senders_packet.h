#pragma once
// AT command senders of the packet data contexts. The parameter-block
// commands write the shortest line that carries every field that is set
// (-1 marks an absent int, an empty text an absent text). Texts placed
// between double quotes are checked with IsQuotableText; a text that could
// leave its quotes is refused with 100 and nothing is written.

#include "modem/link/at_senders.h"

#include <array>
#include <string>

constexpr int kAtPacketTimeoutMs = 180000;  // activation and data mode wait for the network

// The definition of one PDP context (AT+CGDCONT).
struct PdpContextDef {
    int cid = 0;
    std::string pdpType;     // "IP", "IPV6", "IPV4V6"
    std::string apn;
    std::string pdpAddress;
    std::array<int, 6> extra{-1, -1, -1, -1, -1, -1};  // compression and further options, in order
};

// A quality-of-service profile (AT+CGEQREQ, AT+CGEQMIN).
struct QosProfile {
    int cid = 0;
    // traffic class, maximum bit rate up/down, guaranteed bit rate up/down,
    // delivery order, maximum SDU size
    std::array<int, 7> leading{-1, -1, -1, -1, -1, -1, -1};
    std::string sduErrorRatio;
    std::string residualBer;
    // delivery of erroneous SDUs, transfer delay, traffic handling priority,
    // source statistics descriptor, signalling indication
    std::array<int, 5> trailing{-1, -1, -1, -1, -1};
};

// The protocol configuration of one context (AT+CGPRCO).
struct PrcoParams {
    int cid = 0;
    std::string user;
    std::string password;
    std::string text3;
    std::string text4;
    int auth = 0;
};

// The command lines of the parameter blocks, CR included; empty when a text
// cannot stand between quotes. Pure.
std::string BuildCgdcontLine(const PdpContextDef& def);
std::string BuildQosLine(const char* command, const QosProfile& qos);  // command "CGEQREQ" or "CGEQMIN"
std::string BuildCgprcoLine(const PrcoParams& params);
// "AT+CGDATA=", then "<l2p>" in quotes when not empty, then ",<cid>" when cid
// is not -1 and ",<x>" after it when x is not -1 too. Empty when the protocol
// text cannot stand between quotes. Pure.
std::string BuildCgdataLine(const std::string& l2p, int cid, int x);

int AtCmdCgdcont(MeDrv* me, const PdpContextDef& def, ATResult* result);
int AtCmdCgeqreq(MeDrv* me, const QosProfile& qos, ATResult* result);
int AtCmdCgeqmin(MeDrv* me, const QosProfile& qos, ATResult* result);
int AtCmdCgprco(MeDrv* me, const PrcoParams& params, ATResult* result);
int AtCmdCgprcoQuery(MeDrv* me, ATResult* result);       // one +CGPRCO line per context
int AtCmdCgpaddr(MeDrv* me, int cid, ATResult* result);  // "AT+CGPADDR=<cid>"
// "AT+CGACT=<state>", or "AT+CGACT=<state>,<cid>" when cid is not -1.
int AtCmdCgact(MeDrv* me, int state, int cid, ATResult* result);
int AtCmdCgdata(MeDrv* me, const std::string& l2p, int cid, int x, ATResult* result);
// "AT+CGEREP=<mode>", or "AT+CGEREP=<mode>,<bfr>" when bfr is 0 or more.
int AtCmdCgerep(MeDrv* me, int mode, int bfr, ATResult* result);
int AtCmdEgld(MeDrv* me, int n, ATResult* result);         // "AT+EGLD=<n>"
int AtCmdEgfb(MeDrv* me, int a, int b, ATResult* result);  // "AT+EGFB=<a>,<b>"
